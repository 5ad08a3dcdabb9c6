// The whole XSS corpus as rich-text values in Debian's Chromium headless, in both serving modes
// (tests/e2e/rich_text_values_browser.py): no vector saved through the record form runs script
// on its record page or in the list.
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;
using e2e::LighttpdWarmTest;

std::string Corpus() { return e2e::SourceDir() + "/fuzz/corpus/html_sanitizer"; }

TEST_F(LighttpdTest, EveryCorpusVectorAsARichTextValueRunsNoScript) {
    auto browser = e2e::RunBrowserScript("rich_text_values_browser.py", Url(""), "rich_text_corpus_cgi", {Corpus(), "1"});
    EXPECT_EQ(browser.status, 0) << browser.out;
    EXPECT_EQ(browser.out.rfind("ok: ", 0), 0u) << browser.out;
}

TEST_F(LighttpdWarmTest, EveryCorpusVectorAsARichTextValueRunsNoScript) {
    auto browser = e2e::RunBrowserScript("rich_text_values_browser.py", Url(""), "rich_text_corpus_warm", {Corpus(), "1"});
    EXPECT_EQ(browser.status, 0) << browser.out;
    EXPECT_EQ(browser.out.rfind("ok: ", 0), 0u) << browser.out;
}

}  // namespace
