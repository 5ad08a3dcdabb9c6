// Every page of the gate table's walk in Debian's Chromium headless at a phone's size and a
// desktop's (tests/e2e/screen_sizes_browser.py), from an empty program directory: never wider
// than the screen, no text under 12px, no overlapping boxes; screenshots of both sizes are kept
// under the build folder (tests/e2e/screen_sizes).
#include <filesystem>
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, EveryPageFitsAPhoneAndADesktop) {
    const std::string out = std::string(WEBDB_BUILD_DIR) + "/tests/e2e/screen_sizes";
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    auto run = e2e::Run("/usr/bin/python3", {e2e::SourceDir() + "/tests/e2e/screen_sizes_browser.py", Url(""), out},
                        {{"PATH", "/usr/bin:/bin"}, {"HOME", out}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.rfind("ok: ", 0), 0u) << run.out;
}

}  // namespace
