// The comment and feed stage of the browser road (tests/e2e/ui_road_feeds.py) on its own, in
// Debian's Chromium headless through lighttpd, on an empty program directory that the script sets
// up through the pages over HTTP: comments switched on from the library's page, two users
// commenting, a guest refused every deletion and the manager deleting another's comment; a feed
// made from the library's page and its address fetched by a feed reader. Screenshots and the page
// bytes of every step are kept under the build folder (tests/e2e/ui_feeds).
#include "tests/e2e/ui_road.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, FeedStageOfTheRoadInTheBrowser) {
    auto browser = e2e::RunUiRoadStage("ui_road_feeds.py", Url(""), "ui_feeds", {"kyuro", "kyuro-pw", "juro", "juro-pw"});
    EXPECT_EQ(browser.status, 0) << browser.out;
    EXPECT_EQ(browser.out.rfind("ok: ", 0), 0u) << browser.out;
}

}  // namespace
