// Rich text through the record form, in both serving modes (tests/e2e/rich_text_values_http.py):
// readable markup stored filtered and shown with its formatting, hostile markup defused, markup
// the filter cannot read refused beside its field with the text kept and nothing stored.
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;
using e2e::LighttpdWarmTest;

e2e::Result RunRichTextValues(const std::string& base) {
    return e2e::Run("/usr/bin/python3", {e2e::SourceDir() + "/tests/e2e/rich_text_values_http.py", base},
                    {{"PATH", "/usr/bin:/bin"}});
}

TEST_F(LighttpdTest, RichTextIsShownFilteredOrRefusedAsTyped) {
    auto run = RunRichTextValues(Url(""));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

TEST_F(LighttpdWarmTest, RichTextIsShownFilteredOrRefusedAsTyped) {
    auto run = RunRichTextValues(Url(""));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

}  // namespace
