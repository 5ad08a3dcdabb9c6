// The copy stage of the browser road (tests/e2e/ui_road_copies.py) on its own, in Debian's
// Chromium headless through lighttpd, on an empty program directory that the script sets up
// through the pages over HTTP: a Calc field and a required String field duplicated from the field
// list, the Calc duplicate's values beside its source's in every record, the required duplicate
// on every form view's record form and its value on every form view's record page; then a record
// copy defined and run over a query's 25 records with attachments in steps of 10, 10 and 5, the
// destination listing the converted values and downloading the uploaded bytes. Screenshots and
// the page bytes of every step are kept under the build folder (tests/e2e/ui_copies).
#include "tests/e2e/ui_road.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, CopyStageOfTheRoadInTheBrowser) {
    auto browser = e2e::RunUiRoadStage("ui_road_copies.py", Url(""), "ui_copies",
                                       {"shichiro", "shichiro-pw", "hachiro", "hachiro-pw"});
    EXPECT_EQ(browser.status, 0) << browser.out;
    EXPECT_EQ(browser.out.rfind("ok: ", 0), 0u) << browser.out;
}

}  // namespace
