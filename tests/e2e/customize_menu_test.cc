// A library's menu switches, help switch and design on its list page over HTTP
// (tests/e2e/customize_menu_http.py): from an empty program directory, each switch saved on its
// own shows or hides its part of the page; the design's icon and background image are written
// only for what cannot break out of where they go.
#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, LibraryPageFollowsItsMenuSwitchesAndDesign) {
    auto run = e2e::Run("/usr/bin/python3",
                        {e2e::SourceDir() + "/tests/e2e/customize_menu_http.py", Url(""), "hanako", "hana-pw"},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

}  // namespace
