// The maintenance stage of the browser road (tests/e2e/ui_road_maint.py), in Debian's Chromium
// headless through lighttpd: on an empty program directory set up through the pages, the window
// set, a second browser shut out while the first downloads a store file, repairs the indexes and
// cancels; then, after the test gave the main store and the libraries the layout of earlier
// versions (which this version's pages cannot make), the conversion run to its end in the first
// browser while the second sees the busy page, and the converted library shown. Screenshots and
// the page bytes of every step are kept under the build folder (tests/e2e/ui_maint).
#include <filesystem>
#include <fstream>

#include "app/wiring.h"
#include "tests/e2e/ui_road.h"
#include "tests/support/old_installation.h"

namespace {

using e2e::LighttpdTest;

// The installation's main store turned into one of an earlier version, with a library without a
// version, one newer than the program and an old template; their numbers and versions go to
// the file "old-installation" beside the program, a line each.
void LayOutOldData(const std::filesystem::path& root) {
    HProcess process;
    process.server.SetProgramDirectory(root.string() + "/");
    process.system.Attach(process.server);
    process.system.SetRequestTime(::time(nullptr));
    process.system.OpenForWriting(StoreWriteSlot::DB);
    process.system.OpenForWriting(StoreWriteSlot::Libraries);
    const oldstores::OldInstallation made = oldstores::WriteOldInstallation(process.system, "", {"", "9"}, "3");
    process.system.Commit();
    process.system.Close();
    std::ofstream list(root / "old-installation");
    for (const oldstores::OldLibrary& library : made.libraries)
        list << library.number << ' ' << (library.version.empty() ? "none" : library.version) << '\n';
}

TEST_F(LighttpdTest, MaintenanceStageOfTheRoadInTheBrowser) {
    const std::string out = e2e::RoadOut("ui_maint");
    auto stage = [&](const char* name) {
        return e2e::Run("/usr/bin/python3",
                        {e2e::SourceDir() + "/tests/e2e/ui_road_maint.py", name, Url(""), root.string(),
                         out + "/" + name, "hanako", "hana-pw"},
                        {{"PATH", "/usr/bin:/bin"}, {"HOME", out}});
    };
    auto window = stage("window");
    EXPECT_EQ(window.status, 0) << window.out;
    EXPECT_EQ(window.out.rfind("ok: ", 0), 0u) << window.out;

    LayOutOldData(root);
    auto convert = stage("convert");
    EXPECT_EQ(convert.status, 0) << convert.out;
    EXPECT_EQ(convert.out.rfind("ok: ", 0), 0u) << convert.out;
}

}  // namespace
