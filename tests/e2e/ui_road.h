// The browser road, shared by its quick first steps (default tests) and the whole road with its
// stages (slow tests): tests/e2e/ui_road_browser.py run against the fixture's lighttpd on its
// empty program directory, where every store is made through the pages.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/lighttpd_fixture.h"

namespace e2e {

// Runs the road against base (lighttpd's root URL) serving the program directory root, with
// its screenshots and page bytes under the build folder's tests/e2e/OUT; extra arguments follow
// the account and password of the user the road adds.
inline Result RunUiRoad(const fs::path& root, const std::string& base, const std::string& outName,
                        const std::vector<std::string>& extra = {}) {
    const std::string out = std::string(WEBDB_BUILD_DIR) + "/tests/e2e/" + outName;
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    std::vector<std::string> args = {SourceDir() + "/tests/e2e/ui_road_browser.py", base, root.string(), out,
                                     "hanako", "hana-pw"};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run("/usr/bin/python3", args, {{"PATH", "/usr/bin:/bin"}, {"HOME", out}});
}

}  // namespace e2e
