// The record pages of ui/page/ walked in Debian's Chromium headless through lighttpd
// (tests/e2e/ui_road_records.py), on an empty program directory that the script first sets up
// through the pages over HTTP with a library of one field of each type: records added through
// the form, the list paged and sorted, a record opened, edited, locked against a second session,
// deleted, and an attachment downloaded; a double-clicked save makes one record, and a type change
// that would lose values shows them and changes nothing unconfirmed. Screenshots and the page bytes of every step are kept
// under the build folder (tests/e2e/ui_records).
#include "tests/e2e/ui_road.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, RecordPagesInTheBrowser) {
    auto browser = e2e::RunUiRoadStage("ui_road_records.py", Url(""), "ui_records",
                                       {"hanako", "hana-pw", "taro", "taro-pw"});
    EXPECT_EQ(browser.status, 0) << browser.out;
    EXPECT_EQ(browser.out.rfind("ok: ", 0), 0u) << browser.out;
}

}  // namespace
