// The exit status of `db`: a web request ends with 0, a command-line job with its error code,
// and a failure that escapes the job never reads as success.
#include "server/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <new>
#include <stdexcept>
#include <unistd.h>

#include "tests/support/child_answer.h"
#include "tktools/exceptions.h"

namespace {

// The status and what was written to standard output, as "status|output"; run in a child so
// that the test's own standard output stays as it is.
std::string StatusAndOutput(bool commandLine, std::function<int32_t()> run) {
    return AnswerFromChild([&] {
        FILE* out = std::tmpfile();
        std::fflush(stdout);
        ::dup2(fileno(out), STDOUT_FILENO);
        int status = RunForExitStatus(commandLine, run);
        std::fflush(stdout);
        std::string text(4096, '\0');
        ssize_t n = ::pread(fileno(out), text.data(), text.size(), 0);
        text.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return std::to_string(status) + "|" + text;
    });
}

TEST(ExitStatus, EscapedFailuresOfAJobAreNeverSuccess) {
    struct Case {
        const char* what;
        bool commandLine;
        std::function<int32_t()> run;
        const char* expected;
    } cases[] = {
        {"job done", true, [] { return 0; }, "0|"},
        {"job with its error", true, [] { return 10603; }, "255|"},
        {"job with a small code", true, [] { return 102; }, "102|"},
        {"application error escaped", true, []() -> int32_t { throw HServerException(501); }, "101|Error (code:101)\n"},
        {"no memory escaped", true, []() -> int32_t { throw std::bad_alloc(); }, "101|Error (code:101)\n"},
        {"anything escaped", true, []() -> int32_t { throw std::runtime_error("x"); }, "101|Error (code:101)\n"},
        // A web request answered with a page already; the web server wants no status.
        {"web request with an error", false, [] { return 501; }, "0|"},
        {"web request failure escaped", false, []() -> int32_t { throw 7; }, "0|"},
    };
    for (const Case& c : cases) EXPECT_EQ(StatusAndOutput(c.commandLine, c.run), c.expected) << c.what;
}

}  // namespace
