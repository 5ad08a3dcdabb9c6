// The browser road's set-up, shared by its quick first steps (default tests) and the whole road
// with its stages (slow tests): a users store with one user, guests turned away, and
// tests/e2e/ui_road_browser.py run against the fixture's lighttpd.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/lighttpd_fixture.h"
#include "tests/e2e/stores.h"

namespace e2e {

// Runs the road against base (lighttpd's root URL) serving the program directory root, with
// its screenshots and page bytes under the build folder's tests/e2e/OUT; extra arguments follow
// the user's account and password.
inline Result RunUiRoad(const fs::path& root, const std::string& base, const std::string& outName,
                        const std::vector<std::string>& extra = {}) {
    MakeUsers(root, {{"hanako", "hana-pw"}});
    // Guests are turned away: every page but the administrator's asks for a login first.
    MakeSettings(root, [](HObject*, HObject* system) { system->SetProperty("DenyAnonymous", LongValue(1)); });
    const std::string out = std::string(WEBDB_BUILD_DIR) + "/tests/e2e/" + outName;
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    std::vector<std::string> args = {SourceDir() + "/tests/e2e/ui_road_browser.py", base, root.string(), out,
                                     "hanako", "hana-pw"};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run("/usr/bin/python3", args, {{"PATH", "/usr/bin:/bin"}, {"HOME", out}});
}

}  // namespace e2e
