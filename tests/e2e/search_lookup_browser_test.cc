// The search lookup of the record form in Debian's Chromium headless through lighttpd
// (tests/e2e/search_lookup_browser.py): a key typed in Japanese, the lookup window opened by the
// search button, a record chosen there, the form filled from it and saved. Screenshots are kept
// under the build folder (tests/e2e/search_lookup).
#include <filesystem>
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, SearchLookupWindowFillsTheFormInTheBrowser) {
    const std::string out = std::string(WEBDB_BUILD_DIR) + "/tests/e2e/search_lookup";
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    auto browser = e2e::Run("/usr/bin/python3",
                            {e2e::SourceDir() + "/tests/e2e/search_lookup_browser.py", Url(""), out, "hanako", "hana-pw"},
                            {{"PATH", "/usr/bin:/bin"}, {"HOME", out}});
    EXPECT_EQ(browser.status, 0) << browser.out;
    EXPECT_EQ(browser.out, "ok\n");
}

}  // namespace
