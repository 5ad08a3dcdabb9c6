// What depends on the request's time, through the pages of an installation made through them
// (tests/e2e/request_clock_http.py), while the test moves the clock of the test build of `db`
// (clock_hook.cc): served as a CGI program and by a warm parent alike, the parent living on from
// before the first move.
#include "tests/e2e/lighttpd_fixture.h"

namespace {

class RequestClockTest : public e2e::LighttpdTest, public ::testing::WithParamInterface<const char*> {
protected:
    RequestClockTest() {
        mode = GetParam();
        program = WEBDB_DB_CLOCK_PATH;
    }
};

TEST_P(RequestClockTest, TimesDefaultsLocksLoginRefusalsAndSessionsFollowTheClock) {
    auto run = e2e::Run("/usr/bin/python3",
                        {e2e::SourceDir() + "/tests/e2e/request_clock_http.py", Url(""), root.string()},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

INSTANTIATE_TEST_SUITE_P(Modes, RequestClockTest, ::testing::Values("cgi", "warm"));

}  // namespace
