// The folder stage of the browser road (tests/e2e/ui_road_folders.py) on its own, in Debian's
// Chromium headless through lighttpd (slow: a minute and more of page loads), on an empty program
// directory that the script sets up through the pages over HTTP: folders three deep made, opened
// and closed by a user and by a guest across requests, a library in the deepest folder with its
// memo hidden, links of the user and of the library, application links added by the
// administrator and shown on the top page. Screenshots and the page bytes of every step are kept
// under the build folder (tests/e2e/ui_folders).
#include "tests/e2e/ui_road.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, FolderStageOfTheRoadInTheBrowser) {
    auto browser = e2e::RunUiRoadStage("ui_road_folders.py", Url(""), "ui_folders",
                                       {"kuro", "kuro-pw", "shiro", "shiro-pw"});
    EXPECT_EQ(browser.status, 0) << browser.out;
    EXPECT_EQ(browser.out.rfind("ok: ", 0), 0u) << browser.out;
}

}  // namespace
