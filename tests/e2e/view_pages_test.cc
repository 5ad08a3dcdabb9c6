// The view design pages over HTTP (tests/e2e/view_pages_http.py): from an empty program
// directory, views made, ordered, formatted, turned into calendars, categories and form views
// through the pages' forms; refused names, views, fields and month counts say their words and
// change nothing.
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, ViewPagesMakeAndRefuseThroughTheirForms) {
    auto run = e2e::Run("/usr/bin/python3",
                        {e2e::SourceDir() + "/tests/e2e/view_pages_http.py", Url(""), "hanako", "hana-pw"},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

}  // namespace
