// The view stage of the browser road (tests/e2e/ui_road_views.py) on its own, in Debian's
// Chromium headless through lighttpd, on an empty program directory that the script sets up
// through the pages over HTTP (both users, a library with records on the edges of the months
// its calendars show): a view's columns, format and condition format as the browser computes
// them, the month grid and list calendar against python3's calendar, a category page, a form
// view's side-by-side fields and scriptless divider, the conversions, a view's refusal and a
// refused field order. Screenshots and the page bytes of every step are kept under the build
// folder (tests/e2e/ui_views).
#include "tests/e2e/ui_road.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, ViewStageOfTheRoadInTheBrowser) {
    auto browser = e2e::RunUiRoadStage("ui_road_views.py", Url(""), "ui_views",
                                       {"goro", "goro-pw", "rokuro", "rokuro-pw"});
    EXPECT_EQ(browser.status, 0) << browser.out;
    EXPECT_EQ(browser.out.rfind("ok: ", 0), 0u) << browser.out;
}

}  // namespace
