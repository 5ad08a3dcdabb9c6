// The record pages of ui/page/ walked in Debian's Chromium headless through lighttpd, over a
// library prepared here with one field of each type (tests/e2e/ui_road_records.py): records
// added through the form, the list paged and sorted, a record opened, edited, locked against a
// second session, deleted, and an attachment downloaded. Screenshots and the page bytes of every
// step are kept under the build folder (tests/e2e/ui_records).
#include <filesystem>
#include <string>

#include "tests/e2e/lighttpd_fixture.h"
#include "tests/e2e/record_library.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, RecordPagesInTheBrowser) {
    const e2e::RecordLibrary library = e2e::MakeRecordLibrary(root);
    const std::string out = std::string(WEBDB_BUILD_DIR) + "/tests/e2e/ui_records";
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    std::string json = library.Json();
    // The colour chosen looks up its Japanese name, "赤" (red), in the second library.
    json.insert(json.size() - 1, ", \"second\": [\"taro\", \"taro-pw\"], "
                                 "\"relation\": {\"field\": \"Select\", \"value\": \"red\", \"shown\": \"\\u8d64\"}");
    auto browser = e2e::Run("/usr/bin/python3",
                            {e2e::SourceDir() + "/tests/e2e/ui_road_records.py", Url(""), out, json, "hanako", "hana-pw"},
                            {{"PATH", "/usr/bin:/bin"}, {"HOME", out}});
    EXPECT_EQ(browser.status, 0) << browser.out;
    EXPECT_EQ(browser.out.rfind("ok: ", 0), 0u) << browser.out;
}

}  // namespace
