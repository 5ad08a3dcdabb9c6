// The settings stage of the browser road (tests/e2e/ui_road_settings.py) on its own, in Debian's
// Chromium headless through lighttpd, on an empty program directory that the script sets up
// through the pages over HTTP: a library's header customised and shown, a preset put into its
// menu through the draft and used, the library renamed, a second user's rights without one
// field, the default view, the index repair and the deletion. Screenshots and the page bytes of
// every step are kept under the build folder (tests/e2e/ui_settings). It walks a minute and more,
// so it runs with the slow tests.
#include "tests/e2e/ui_road.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, SettingsStageOfTheRoadInTheBrowser) {
    auto browser = e2e::RunUiRoadStage("ui_road_settings.py", Url(""), "ui_settings",
                                       {"kuro", "kuro-pw", "shiro", "shiro-pw"});
    EXPECT_EQ(browser.status, 0) << browser.out;
    EXPECT_EQ(browser.out.rfind("ok: ", 0), 0u) << browser.out;
}

}  // namespace
