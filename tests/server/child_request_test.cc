// A warm parent's child starts its request where a fresh CGI process would: each value of the
// moment that the parent took while it built its objects is taken anew (BeginChildRequest). The
// list is the one docs/architecture.md keeps under "The warm parent"; a value added there is
// added here.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

#include "platform/clock.h"
#include "server/session.h"
#include "server/system.h"

namespace {

time_t g_now = 0;
time_t TestNow() { return g_now; }

// What a child found stale, one bit per value.
enum Stale { kRequestTime = 1, kRequestDateTime = 2, kSessionNow = 4, kTimeZone = 8 };

TEST(ChildRequestTest, AChildTakesTheMomentAndTimeZoneOfItsOwnRequest) {
    platform::SetNowHook(TestNow);
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    // The parent builds its objects at its start, and a session manager is made then too.
    g_now = 1700000000;  // 2023-11-14 22:13:20 UTC
    HSystem system;
    GetSessionManager()->now = 1;
    // Hours later the parent forks the child of a request whose environment names another zone.
    g_now += 5 * 3600 + 17;
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("TZ", "JST-9", 1);
        BeginChildRequest(system);
        int stale = 0;
        if (system.GetRequestTime() != g_now) stale |= kRequestTime;
        const HDateTime& moment = system.GetRequestDateTime();
        // 03:13:37 UTC of the 15th is 12:13:37 of the 15th in the request's zone.
        if (moment.date.day != 15 || moment.time.minute != 13 || moment.time.second != 37) stale |= kRequestDateTime;
        if (moment.time.hour != 12) stale |= kTimeZone;
        // Sessions age by the request clock, the one a test build moves, not the wall clock.
        if (GetSessionManager()->now != g_now) stale |= kSessionNow;
        ::_exit(stale);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const int stale = WEXITSTATUS(status);
    EXPECT_EQ(stale & kRequestTime, 0) << "the request time is the parent's";
    EXPECT_EQ(stale & kRequestDateTime, 0) << "the request's date and time are the parent's";
    EXPECT_EQ(stale & kTimeZone, 0) << "the time zone is the parent's, not the request's";
    EXPECT_EQ(stale & kSessionNow, 0) << "the sessions' now is the parent's";
    platform::SetNowHook(nullptr);
    ::unsetenv("TZ");
    ::tzset();
}

}  // namespace
