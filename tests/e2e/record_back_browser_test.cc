// Back after a record's save in Debian's Chromium headless through lighttpd
// (tests/e2e/record_back_browser.py): the edit form, never the browser's offer to post again,
// then the record page with the value stored, also when it comes back from the browser's cache.
#include <filesystem>
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, BackAfterASaveShowsTheStoredValue) {
    const std::string out = std::string(WEBDB_BUILD_DIR) + "/tests/e2e/record_back";
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    auto browser = e2e::Run("/usr/bin/python3", {e2e::SourceDir() + "/tests/e2e/record_back_browser.py", Url(""), out},
                            {{"PATH", "/usr/bin:/bin"}, {"HOME", out}});
    EXPECT_EQ(browser.status, 0) << browser.out;
    EXPECT_EQ(browser.out, "ok\n");
}

}  // namespace
