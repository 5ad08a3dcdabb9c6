// The pages of accounts over HTTP (tests/e2e/account_pages_http.py) from an empty program
// directory: groups, a user's groups, the CSV import of users and groups, the settings, a user's
// own password, the pages of a run-out password (with the test build whose clock runs ahead by a
// file beside it), the help, the top page's login and deleting every user; served as a CGI
// program and by a warm parent alike.
#include "tests/e2e/lighttpd_fixture.h"

namespace {

class AccountPagesTest : public e2e::LighttpdTest, public ::testing::WithParamInterface<const char*> {
protected:
    AccountPagesTest() {
        mode = GetParam();
        program = WEBDB_DB_CLOCK_PATH;
    }
};

TEST_P(AccountPagesTest, AccountPagesChangeOnlyWhatTheyAreAskedTo) {
    auto run = e2e::Run("/usr/bin/python3",
                        {e2e::SourceDir() + "/tests/e2e/account_pages_http.py", Url(""), root.string()},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

INSTANTIATE_TEST_SUITE_P(Modes, AccountPagesTest, ::testing::Values("cgi", "warm"));

}  // namespace
