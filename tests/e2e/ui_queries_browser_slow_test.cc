// The query stage of the browser road (tests/e2e/ui_road_queries.py) on its own, in Debian's
// Chromium headless through lighttpd, on an empty program directory that the script sets up
// through the pages over HTTP (both users, two libraries, 300 records): stored queries and their
// rights, a totaling against sqlite3, the record form's lookups, relation links, the search
// across libraries and bulk changes over a saved search. Screenshots and the page bytes of every
// step are kept under the build folder (tests/e2e/ui_queries).
#include "tests/e2e/ui_road.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, QueryStageOfTheRoadInTheBrowser) {
    auto browser = e2e::RunUiRoadStage("ui_road_queries.py", Url(""), "ui_queries",
                                       {"saburo", "saburo-pw", "shiro", "shiro-pw"});
    EXPECT_EQ(browser.status, 0) << browser.out;
    EXPECT_EQ(browser.out.rfind("ok: ", 0), 0u) << browser.out;
}

}  // namespace
