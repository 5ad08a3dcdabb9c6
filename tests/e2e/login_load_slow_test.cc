// A team's morning on the optimised `db` through lighttpd, in both serving modes: 60 clients of
// 20 users, 40 of them logging in while the others add records to one library
// (bench/login_load.py, a fixed number of adds each). Every add answered is stored once, no
// client is answered as a guest after its login, every login takes, and no request answers busy
// (a wait that ran out: a store held by requests that wait for one another). And busy answers
// that keep the login and the session.
#include <filesystem>
#include <iostream>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

class LoginLoad : public e2e::LighttpdTest, public ::testing::WithParamInterface<const char*> {
protected:
    LoginLoad() {
        mode = GetParam();
        program = e2e::OptimisedProgram();
    }
    void SetUp() override {
        if (program.empty()) GTEST_SKIP() << "no optimised db: build build/release or set WEBDB_OPTIMISED_DB";
        e2e::LighttpdTest::SetUp();
    }
};

TEST_P(LoginLoad, LoginsWhileOthersAddLoseNothingAndLeaveNobodyLoggedOut) {
    const e2e::Result run = e2e::Run("/usr/bin/python3",
                                     {e2e::SourceDir() + "/bench/login_load.py", Url(""), root.string(), "60", "60",
                                      "20", "during", "6"},
                                     {{"PATH", "/usr/bin:/bin"}});
    std::cout << run.out;
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("\nbusy answers: 0 of "), std::string::npos) << run.out;
}

// Stores held past the wait (tests/e2e/login_busy_http.py): a login whose page finds the user's
// own store held still takes; a page and a record's post whose users' store is held answer busy
// with its words, keep the session and store nothing.
TEST_P(LoginLoad, BusyAnswersKeepTheLoginAndTheSession) {
    const e2e::Result run = e2e::Run("/usr/bin/python3",
                                     {e2e::SourceDir() + "/tests/e2e/login_busy_http.py", Url(""), root.string()},
                                     {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("ok"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(BothModes, LoginLoad, ::testing::Values("warm", "cgi"));

}  // namespace
