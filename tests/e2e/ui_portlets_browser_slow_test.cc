// The portlet stage of the browser road (tests/e2e/ui_road_portlets.py) on its own, in Debian's
// Chromium headless through lighttpd, on an empty program directory that the script sets up
// through the pages over HTTP: a view and a totaling portlet made from the library's page and
// their previews opened; a browser without a login opens their access addresses and sees the
// records and the count, and a wrong key shows nothing of the library. Screenshots and the page
// bytes of every step are kept under the build folder (tests/e2e/ui_portlets).
#include "tests/e2e/ui_road.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, PortletStageOfTheRoadInTheBrowser) {
    auto browser =
        e2e::RunUiRoadStage("ui_road_portlets.py", Url(""), "ui_portlets", {"hyakuro", "hyakuro-pw", "senro", "senro-pw"});
    EXPECT_EQ(browser.status, 0) << browser.out;
    EXPECT_EQ(browser.out.rfind("ok: ", 0), 0u) << browser.out;
}

}  // namespace
