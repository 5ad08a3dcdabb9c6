// The browser road, shared by its quick first steps (default tests) and the whole road with its
// stages (slow tests): tests/e2e/ui_road_browser.py run against the fixture's lighttpd on its
// empty program directory, where every store is made through the pages.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/lighttpd_fixture.h"

namespace e2e {

// The folder of a walk's screenshots and page bytes, the build folder's tests/e2e/outName, made
// empty.
inline std::string RoadOut(const std::string& outName) {
    const std::string out = std::string(WEBDB_BUILD_DIR) + "/tests/e2e/" + outName;
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    return out;
}

// Runs the road against base (lighttpd's root URL) serving the program directory root, with
// its screenshots and page bytes under the build folder's tests/e2e/OUT; extra arguments follow
// the account and password of the user the road adds.
inline Result RunUiRoad(const fs::path& root, const std::string& base, const std::string& outName,
                        const std::vector<std::string>& extra = {}) {
    const std::string out = RoadOut(outName);
    std::vector<std::string> args = {SourceDir() + "/tests/e2e/ui_road_browser.py", base, root.string(), out,
                                     "hanako", "hana-pw"};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run("/usr/bin/python3", args, {{"PATH", "/usr/bin:/bin"}, {"HOME", out}});
}

// Runs one stage of the road alone (tests/e2e/SCRIPT, which sets up the empty program directory
// behind base over HTTP) with its output under the build folder's tests/e2e/OUT and the users
// (account, password, ...) that follow.
inline Result RunUiRoadStage(const std::string& script, const std::string& base, const std::string& outName,
                             const std::vector<std::string>& users) {
    const std::string out = RoadOut(outName);
    std::vector<std::string> args = {SourceDir() + "/tests/e2e/" + script, base, out};
    args.insert(args.end(), users.begin(), users.end());
    return Run("/usr/bin/python3", args, {{"PATH", "/usr/bin:/bin"}, {"HOME", out}});
}

}  // namespace e2e
