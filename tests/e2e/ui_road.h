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
inline std::string RoadOut(const std::string& outName) { return BrowserOut(outName); }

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
    return RunBrowserScript(script, base, outName, users);
}

}  // namespace e2e

namespace e2e {

// The first steps of the road against the server at base, which serves root; screenshots under
// the build folder's tests/e2e/outName.
inline void ExpectFirstSteps(const fs::path& root, const std::string& base, const std::string& outName) {
    auto browser = RunUiRoad(root, base, outName, {"first-steps"});
    EXPECT_EQ(browser.status, 0) << browser.out;
    EXPECT_EQ(browser.out.rfind("ok: ", 0), 0u) << browser.out;
}

// Who may do what over every page of the templates folder (tests/e2e/gate_table_http.py),
// against the server at base.
inline void ExpectGateTable(const std::string& base) {
    auto run = Run("/usr/bin/python3", {SourceDir() + "/tests/e2e/gate_table_http.py", base, SourceDir() + "/ui/page"},
                   {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

}  // namespace e2e
