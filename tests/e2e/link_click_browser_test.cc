// Link addresses written with character references ("javascript&colon;alert(1)" and the like)
// offered through the pages and clicked in Debian's Chromium headless through lighttpd
// (tests/e2e/link_click_browser.py): the script forms are refused, and no click on another
// user's top page or on one's own runs script.
#include <filesystem>
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, EncodedScriptAddressesRunNothingWhenClicked) {
    const std::string out = std::string(WEBDB_BUILD_DIR) + "/tests/e2e/link_click";
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    auto browser = e2e::Run("/usr/bin/python3", {e2e::SourceDir() + "/tests/e2e/link_click_browser.py", Url(""), out},
                            {{"PATH", "/usr/bin:/bin"}, {"HOME", out}});
    EXPECT_EQ(browser.status, 0) << browser.out;
    EXPECT_EQ(browser.out, "ok\n");
}

}  // namespace
