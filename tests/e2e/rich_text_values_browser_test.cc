// Rich-text values in Debian's Chromium headless through lighttpd, in both serving modes
// (tests/e2e/rich_text_values_browser.py): hostile markup and a sample of the XSS corpus saved as
// rich text through the record form run nothing on the record pages or the list, whatever is
// hovered or clicked; kept formatting is drawn, and a long value stays inside its list cell.
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;
using e2e::LighttpdWarmTest;

// Every 50th vector of the corpus: a few of each family, in the default run's time.
const char* const kCorpusStep = "50";

std::string Corpus() { return e2e::SourceDir() + "/fuzz/corpus/html_sanitizer"; }

TEST_F(LighttpdTest, RichTextValuesRunNoScriptInTheBrowser) {
    auto browser = e2e::RunBrowserScript("rich_text_values_browser.py", Url(""), "rich_text_values_cgi",
                                         {Corpus(), kCorpusStep});
    EXPECT_EQ(browser.status, 0) << browser.out;
    EXPECT_EQ(browser.out.rfind("ok: ", 0), 0u) << browser.out;
}

TEST_F(LighttpdWarmTest, RichTextValuesRunNoScriptInTheBrowser) {
    auto browser = e2e::RunBrowserScript("rich_text_values_browser.py", Url(""), "rich_text_values_warm",
                                         {Corpus(), kCorpusStep});
    EXPECT_EQ(browser.status, 0) << browser.out;
    EXPECT_EQ(browser.out.rfind("ok: ", 0), 0u) << browser.out;
}

}  // namespace
