// The administration stage of the browser road (tests/e2e/ui_road_admin.py) on its own, in
// Debian's Chromium headless through lighttpd, on an empty program directory that the script sets
// up through the pages over HTTP: groups made and a user's group changed, users and groups
// imported from CSV files equal to what python3 reads, guests turned away, a password lifetime
// that sends a user with an old password to its change and then lets him in (the test build of
// `db` whose clock runs ahead by a file beside it), the help and the top page's login, and a
// fixture installation of the other product (its users in SQLite, found through "px.ini")
// connected and taken over.
// Screenshots and the page bytes of every step are kept under the build folder
// (tests/e2e/ui_admin).
#include <filesystem>

#include "tests/e2e/ui_road.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, AdministrationStageOfTheRoadInTheBrowser) {
    namespace fs = std::filesystem;
    fs::copy_file(WEBDB_DB_CLOCK_PATH, root / "db.clock", fs::copy_options::overwrite_existing);
    fs::rename(root / "db.clock", root / "db");
    const std::string out = e2e::RoadOut("ui_admin");
    auto browser = e2e::Run("/usr/bin/python3",
                            {e2e::SourceDir() + "/tests/e2e/ui_road_admin.py", Url(""), root.string(), out, "hanako",
                             "hana-pw", "jiro", "jiro-pw", WEBDB_SQLITE_STORE_COPY_PATH},
                            {{"PATH", "/usr/bin:/bin"}, {"HOME", out}});
    EXPECT_EQ(browser.status, 0) << browser.out;
    EXPECT_EQ(browser.out.rfind("ok: ", 0), 0u) << browser.out;
}

}  // namespace
