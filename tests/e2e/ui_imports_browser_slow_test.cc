// The import and template stage of the browser road (tests/e2e/ui_road_imports.py) on its own, in
// Debian's Chromium headless through lighttpd, on an empty program directory that the script sets
// up through the pages over HTTP: a Shift_JIS CSV file becomes a library, a second file merges
// into it, its CSV download reads back in python3, and a template of it is downloaded, uploaded
// and used; served by the test build of `db`, a merge it killed is continued from the words of
// its stopped run. Screenshots and the page bytes of every step are kept under the build folder
// (tests/e2e/ui_imports).
#include "tests/e2e/commit_cut.h"
#include "tests/e2e/ui_road.h"

namespace {

using e2e::CommitCutTest;

TEST_F(CommitCutTest, ImportStageOfTheRoadInTheBrowser) {
    auto browser =
        e2e::RunUiRoadStage("ui_road_imports.py", Url(""), "ui_imports", {"juro", "juro-pw", "juichi", "juichi-pw", root.string()});
    EXPECT_EQ(browser.status, 0) << browser.out;
    EXPECT_EQ(browser.out.rfind("ok: ", 0), 0u) << browser.out;
}

}  // namespace
