// A library's records through its views over HTTP (tests/e2e/view_show_http.py): from an empty
// program directory, the list with the view's style sheet and condition classes, the month grid
// and list calendar against python3's calendar, the category groups, the print versions and the
// refusal of a reader the view's rights leave out.
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, ViewPagesShowListsCalendarsAndCategories) {
    auto run = e2e::Run("/usr/bin/python3",
                        {e2e::SourceDir() + "/tests/e2e/view_show_http.py", Url(""), "hanako", "hana-pw", "taro",
                         "taro-pw"},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

}  // namespace
