// The wrong-password guard over its shared file: the account's and the address's limits within
// the window, the refusal's length, forgetting after a login, texts that try to break the file's
// lines, and processes that count at the same time without losing a count.
#include "server/login_guard.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace {

constexpr int64_t kT0 = 1700000000;

class LoginGuardTest : public ::testing::Test {
protected:
    std::string Path() const { return folder.path().string() + "/logins"; }
    TempFolder folder;
    HLoginGuard guard{Path()};
};

// Five wrong passwords of an account within ten minutes refuse it (from any address) for ten
// minutes; the fifth is the one that starts the refusal, and only it. Failures that fell out of
// the window do not count.
TEST_F(LoginGuardTest, AccountLimitWithinTheWindow) {
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(guard.CountFailure("u7", "10.0.0." + std::to_string(i), kT0 + i));
    EXPECT_FALSE(guard.IsRefused("u7", "10.9.9.9", kT0 + 4));
    EXPECT_TRUE(guard.CountFailure("u7", "10.0.0.4", kT0 + 4)) << "the fifth starts the refusal";
    struct Case {
        const char* account;
        const char* address;
        int64_t at;
        bool refused;
    } cases[] = {
        {"u7", "10.9.9.9", kT0 + 5, true},   {"u7", "", kT0 + 603, true},     {"u8", "10.0.0.4", kT0 + 5, false},
        {"", "10.0.0.4", kT0 + 5, false},    {"u7", "10.9.9.9", kT0 + 604, false},
    };
    for (const Case& c : cases) EXPECT_EQ(guard.IsRefused(c.account, c.address, c.at), c.refused) << c.account << " " << c.at;
    // Counting goes on while refused without starting a second refusal.
    EXPECT_FALSE(guard.CountFailure("u7", "10.0.0.5", kT0 + 10));

    // Four old failures and one new one: no refusal.
    for (int i = 0; i < 4; ++i) guard.CountFailure("u9", "", kT0 + i);
    EXPECT_FALSE(guard.CountFailure("u9", "", kT0 + 3 + HLoginGuard::kWindowSeconds));
    EXPECT_FALSE(guard.IsRefused("u9", "", kT0 + 3 + HLoginGuard::kWindowSeconds));
}

// Twenty wrong passwords from one address, over any accounts (or none), refuse that address for
// every account; a login that passed forgets the account's count, not the address's.
TEST_F(LoginGuardTest, AddressLimitAndForgetting) {
    for (int i = 0; i < 19; ++i) EXPECT_FALSE(guard.CountFailure(i % 2 ? "" : "u" + std::to_string(i), "192.0.2.1", kT0));
    EXPECT_FALSE(guard.IsRefused("", "192.0.2.1", kT0));
    EXPECT_TRUE(guard.CountFailure("u100", "192.0.2.1", kT0));
    EXPECT_TRUE(guard.IsRefused("u55", "192.0.2.1", kT0 + 1));
    EXPECT_TRUE(guard.IsRefused("", "192.0.2.1", kT0 + 1));
    EXPECT_FALSE(guard.IsRefused("u55", "192.0.2.2", kT0 + 1));

    for (int i = 0; i < 4; ++i) guard.CountFailure("u3", "198.51.100.1", kT0);
    guard.Forget("u3");
    EXPECT_FALSE(guard.CountFailure("u3", "198.51.100.1", kT0)) << "the count began again after the login";
    EXPECT_FALSE(guard.IsRefused("u3", "", kT0));
}

// Client texts become one field each: an address that holds a line of the file's own form does
// not refuse another account, and no line of the file holds more than three fields.
TEST_F(LoginGuardTest, HostileTextsStayInTheirField) {
    const std::string forged = "1.2.3.4\nR a:u1 9999999999";
    for (int i = 0; i < 20; ++i) guard.CountFailure("u2 R a:u1", forged, kT0);
    EXPECT_FALSE(guard.IsRefused("u1", "", kT0 + 1));
    EXPECT_TRUE(guard.IsRefused("", forged, kT0 + 1));
    std::ifstream in(Path());
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        EXPECT_EQ(std::count(line.begin(), line.end(), ' '), 2) << line;
    }
    EXPECT_GT(lines, 0);
}

// Processes that count at once lose no count: eight children add two failures each for one
// address, and the parent's fourth failure after them is the twentieth.
TEST_F(LoginGuardTest, ConcurrentProcessesLoseNoCount) {
    std::vector<pid_t> children;
    for (int c = 0; c < 8; ++c) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            HLoginGuard own(Path());
            for (int i = 0; i < 2; ++i) own.CountFailure("", "203.0.113.9", kT0);
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(guard.CountFailure("", "203.0.113.9", kT0)) << i;
    EXPECT_TRUE(guard.CountFailure("", "203.0.113.9", kT0));
}

}  // namespace
