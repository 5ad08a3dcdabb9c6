// The whole browser road (tests/e2e/ui_road_browser.py with its stages): from the administrator's
// set-up to the libraries and fields a user designs, the records kept in them and the queries,
// totalings, lookups and bulk changes over them, in Debian's Chromium headless through lighttpd;
// every page passes xmllint's HTML parser and a screenshot of every step is kept under the build
// folder (tests/e2e/ui_road).
#include "tests/e2e/ui_road.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, WholeRoadOfTheUserInterfaceInTheBrowser) {
    auto browser = e2e::RunUiRoad(root, Url(""), "ui_road");
    EXPECT_EQ(browser.status, 0) << browser.out;
    EXPECT_EQ(browser.out.rfind("ok: ", 0), 0u) << browser.out;
}

}  // namespace
