// `db`'s entry: builds and wires the process's objects (app/wiring.h) and runs the one request
// or job.
#include <cstdio>

#include "app/wiring.h"
#include "server/command_line.h"
#include "tktools/error_codes.h"

int main(int argc, char** argv) {
    ParseCommandLine(argc, argv);
    bool commandLine = HasCommandLineJob();
    try {
        HProcess process;
        process.server.Run(argc, argv);
        if (commandLine) return ExitStatusForCode(process.system.GetError());
        return 0;
    } catch (...) {
        // A failure that escaped the request: a web request has no response to give, but a
        // command-line job must not report success.
        if (commandLine) {
            std::printf("Error (code:%d)\n", ToInt(HErrorCode::kInvalidArgument));
            return ExitStatusForCode(ToInt(HErrorCode::kInvalidArgument));
        }
        return 0;
    }
}
