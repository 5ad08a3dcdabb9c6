// The first user interface of ui/page/ and ui/static/, walked in Debian's Chromium headless
// through lighttpd on a fresh program directory (tests/e2e/ui_road_browser.py): the pages show
// what they should, each passes xmllint's HTML parser, and a screenshot of every step is kept
// under the build folder (tests/e2e/ui_road).
#include <filesystem>
#include <string>

#include "tests/e2e/lighttpd_fixture.h"
#include "tests/e2e/stores.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, FirstStepsOfTheUserInterfaceInTheBrowser) {
    e2e::MakeUsers(root, {{"hanako", "hana-pw"}});
    // Guests are turned away: every page but the administrator's asks for a login first.
    e2e::MakeSettings(root, [](HObject*, HObject* system) { system->SetProperty("DenyAnonymous", LongValue(1)); });
    const std::string out = std::string(WEBDB_BUILD_DIR) + "/tests/e2e/ui_road";
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);

    auto browser = e2e::Run("/usr/bin/python3",
                            {e2e::SourceDir() + "/tests/e2e/ui_road_browser.py", Url(""), root.string(), out,
                             "hanako", "hana-pw"},
                            {{"PATH", "/usr/bin:/bin"}, {"HOME", out}});
    EXPECT_EQ(browser.status, 0) << browser.out;
    EXPECT_EQ(browser.out.rfind("ok: ", 0), 0u) << browser.out;
}

}  // namespace
