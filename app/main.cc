// `db`'s entry: builds and wires the process's objects (app/wiring.h) and runs the one request
// or job.
#include "app/wiring.h"
#include "server/command_line.h"

int main(int argc, char** argv) {
    ParseCommandLine(argc, argv);
    return RunForExitStatus(HasCommandLineJob(), [&] {
        HProcess process;
        process.server.Run(argc, argv);
        return process.system.GetError();
    });
}
