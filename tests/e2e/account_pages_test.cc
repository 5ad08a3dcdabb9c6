// The pages of accounts over HTTP (tests/e2e/account_pages_http.py) from an empty program
// directory: groups, a user's groups, the CSV import of users and groups, the settings, a user's
// own password, the pages of a run-out password (with the test build whose clock runs ahead by a
// file beside it), the help, the top page's login and deleting every user.
#include <filesystem>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, AccountPagesChangeOnlyWhatTheyAreAskedTo) {
    // The server runs the program it copied in; a new file renamed over it answers the next request.
    namespace fs = std::filesystem;
    fs::copy_file(WEBDB_DB_CLOCK_PATH, root / "db.clock", fs::copy_options::overwrite_existing);
    fs::rename(root / "db.clock", root / "db");
    auto run = e2e::Run("/usr/bin/python3",
                        {e2e::SourceDir() + "/tests/e2e/account_pages_http.py", Url(""), root.string()},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

}  // namespace
