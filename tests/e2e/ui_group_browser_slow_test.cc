// The work-group stage of the browser road (tests/e2e/ui_road_group.py) on its own, in Debian's
// Chromium headless through lighttpd, on an empty program directory that the script sets up
// through the pages over HTTP: one library filled by the record form, a CSV merge and a record
// copy, shared with a second user in a second browser (the edit lock, the refused save, the
// retry) and with guests; its CSV download compared with what went in, optimised, its store file
// kept, written back and restored, its log download read; then every store of the program
// directory checked by the store_check tool. Screenshots and the page bytes of every step are
// kept under the build folder (tests/e2e/ui_group).
#include "tests/e2e/ui_road.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, GroupStageOfTheRoadInTheBrowser) {
    const std::string out = e2e::RoadOut("ui_group");
    auto browser = e2e::Run("/usr/bin/python3",
                            {e2e::SourceDir() + "/tests/e2e/ui_road_group.py", Url(""), root.string(), out, "ichiro",
                             "ichiro-pw", "jiro", "jiro-pw", WEBDB_STORE_CHECK_PATH},
                            {{"PATH", "/usr/bin:/bin"}, {"HOME", out}});
    EXPECT_EQ(browser.status, 0) << browser.out;
    EXPECT_EQ(browser.out.rfind("ok: ", 0), 0u) << browser.out;
}

}  // namespace
