// `db`'s entry: builds and wires the process's objects (app/wiring.h) and runs the one request
// or job; started by the web server on its SCGI socket, it keeps a warm parent of requests there
// (server/warm_parent.h) instead.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#include "app/wiring.h"
#include "platform/fork_image.h"
#include "platform/scgi.h"
#include "platform/std_output.h"
#include "server/command_line.h"
#include "server/store_open.h"
#include "server/warm_parent.h"
#include "tktools/cfxalloc.h"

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

namespace {

// A web request has written its page and closed its stores and session by now; what is left
// are the process-wide tables, the parsed templates above all, whose teardown was 7% of a
// list page's instructions: the output is flushed and the process ends without it (a warm child
// by its parent's code, which answers status).
int FinishWebRequest(int status) {
#ifdef DB_LEAK_CHECK
    // The leak check that would run at exit runs here, so the sanitized builds test this road.
    __lsan_do_leak_check();
#endif
    platform::StandardOutput().Flush();
    std::fflush(nullptr);
    return status;
}

[[noreturn]] void EndWebRequest(int status) { std::_Exit(FinishWebRequest(status)); }

// The parent builds the process's objects and parses the templates once; each child runs one
// request on them. It runs in the program's folder, as the web server runs a CGI program.
int RunWarm(int argc, char** argv) {
    std::string fileName;
    const std::string directory = ProgramDirectoryFromPath(argc > 0 ? argv[0] : nullptr, fileName);
    if (::chdir(directory.c_str()) != 0) return 1;
    // Never destroyed: the parent ends by its exit, each child by EndWebRequest. Built on a
    // thread of its own, so that what the parent keeps, and the holes its building leaves, lie in
    // that thread's heap arena: a child allocates in the main arena, from its unused end, and
    // writes into none of the parent's heap pages.
    static HProcess* process = nullptr;
    std::exception_ptr failed;
    std::thread([&] {
        try {
            process = new HProcess;
            process->script.KeepTemplates(directory + "tva/page/");
        } catch (...) {
            failed = std::current_exception();
        }
    }).join();
    if (failed) std::rethrow_exception(failed);
    platform::PrepareImageForForks();
    const int ended = RunWarmParent(STDIN_FILENO, HWarmParentLimits{}, [&] {
        PoolLeaveInheritedFreeBlocks();
        BeginChildRequest(process->system);
        SetLibraryObjectsLeftToProcessEnd(true);
        const int status = RunForExitStatus(false, [&] {
            process->server.Run(argc, argv);
            return process->system.GetError();
        });
        // The process object outlives the request here, so the uploads it did not move away go
        // now, whatever the request's end, as a CGI process's go with its objects.
        process->server.GetRequest().GetUploads().RemoveAll();
        return FinishWebRequest(status);
    });
    return ended == kWarmKeeperGone ? ReplaceWarmKeeper(argv) : ended;
}

}  // namespace

int main(int argc, char** argv) {
    ParseCommandLine(argc, argv);
    const bool commandLine = HasCommandLineJob();
    if (!commandLine && platform::IsListeningSocket(STDIN_FILENO))
        return std::getenv(kWarmParentMark) != nullptr ? RunWarm(argc, argv) : RunWarmKeeper(argv);
    // One request or job a process: what its library stores loaded goes with the process.
    SetLibraryObjectsLeftToProcessEnd(true);
    const int status = RunForExitStatus(commandLine, [&] {
        HProcess process;
        process.server.Run(argc, argv);
        return process.system.GetError();
    });
    // A command-line job keeps the ordinary exit, which closes its output file.
    if (commandLine) return status;
    EndWebRequest(status);
}
