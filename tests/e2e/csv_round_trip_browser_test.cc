// The UTF-8 CSV round trip in Debian's Chromium headless through lighttpd
// (tests/e2e/csv_round_trip_browser.py), on an empty program directory: a file with a byte-order
// mark imported, downloaded through the form in UTF-8 and in Shift_JIS and read back by python3,
// a record with spreadsheet formulas downloaded guarded and merged back unchanged. Screenshots and
// the page bytes of every step are kept under the build folder (tests/e2e/csv_round_trip).
#include "tests/e2e/ui_road.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, CsvRoundTripInTheBrowser) {
    auto browser =
        e2e::RunUiRoadStage("csv_round_trip_browser.py", Url(""), "csv_round_trip", {"juro", "juro-pw", "juichi", "juichi-pw"});
    EXPECT_EQ(browser.status, 0) << browser.out;
    EXPECT_EQ(browser.out.rfind("ok: ", 0), 0u) << browser.out;
}

}  // namespace
