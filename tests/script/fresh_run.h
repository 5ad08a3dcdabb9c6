// Runs the current test again in a fresh process of this test program, with extra environment:
// for answers that the program keeps for the whole process (the browser tests).
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

// True inside the fresh process: the test checks what needs the fresh start there.
inline bool IsFreshRun() { return std::getenv("WEBDB_FRESH_RUN") != nullptr; }

// The exit status of the current test run alone in a fresh process (0: it passed); -1 when it
// could not be started.
inline int RunTestFreshly(const std::vector<std::pair<const char*, const char*>>& environment) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        ::setenv("WEBDB_FRESH_RUN", "1", 1);
        for (const auto& [name, value] : environment) ::setenv(name, value, 1);
        const char* argv[] = {"fresh_run", filter.c_str(), nullptr};
        ::execv("/proc/self/exe", const_cast<char* const*>(argv));
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}
