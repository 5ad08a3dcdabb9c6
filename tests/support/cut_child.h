// A commit cut short: the work runs in a forked child whose commit-step hook may SIGKILL it at a
// chosen step; what the child reports (the steps it went through, and more where a test needs it)
// comes back through a pipe. One harness for every crash test of a store, a request or a walk.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

// How the child ended: killed by SIGKILL (the cut), or finished with exit code 0; report holds
// the numbers it wrote before it ended (none when it was killed before writing them).
struct HCutRun {
    bool killed = false;
    bool finished = false;
    std::vector<int> report;
    // The first reported number (the steps gone through), -2 when none came.
    int First() const { return report.empty() ? -2 : report.front(); }
};

// Runs body in a forked child: body(report) fills the numbers to send back and answers the
// child's exit code (0 when the work ran to its end). Any exception the body lets out ends the
// child with code 4. The test process is left as it was.
template <class Body>
HCutRun RunCutChild(Body&& body) {
    HCutRun run;
    int fds[2];
    if (pipe(fds) != 0) return run;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return run;
    }
    if (pid == 0) {
        close(fds[0]);
        int rc = 3;
        std::vector<int> report;
        try {
            rc = body(report);
        } catch (...) {
            rc = 4;
        }
        for (int value : report)
            if (write(fds[1], &value, sizeof value) != sizeof value) rc = 5;
        _exit(rc);
    }
    close(fds[1]);
    for (int value = 0; read(fds[0], &value, sizeof value) == sizeof value;) run.report.push_back(value);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    run.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}
