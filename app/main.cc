// `db`'s entry: builds and wires the process's objects (app/wiring.h) and runs the one request
// or job.
#include <cstdio>
#include <cstdlib>

#include "app/wiring.h"
#include "platform/std_output.h"
#include "server/command_line.h"

#if defined(__SANITIZE_ADDRESS__)
#define DB_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DB_LEAK_CHECK 1
#endif
#endif
#ifdef DB_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
    ParseCommandLine(argc, argv);
    const bool commandLine = HasCommandLineJob();
    const int status = RunForExitStatus(commandLine, [&] {
        HProcess process;
        process.server.Run(argc, argv);
        return process.system.GetError();
    });
    if (commandLine) return status;
    // A web request has written its page and closed its stores and session by now; what is left
    // are the process-wide tables, the parsed templates above all, whose teardown was 7% of a
    // list page's instructions: the output is flushed and the process ends without it. (A
    // command-line job keeps the ordinary exit, which closes its output file.)
#ifdef DB_LEAK_CHECK
    // The leak check that would run at exit runs here, so the sanitized builds test this road.
    __lsan_do_leak_check();
#endif
    platform::StandardOutput().Flush();
    std::fflush(nullptr);
    std::_Exit(status);
}
