// Checks run in a forked child, for tests that change the process itself (mount or host-name
// namespaces, peak memory) and must leave the test process as it was.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

// The text that body answers, worked out in a child process; empty when the child died first.
template <class Body>
std::string AnswerFromChild(Body&& body) {
    int report[2];
    if (pipe(report) != 0) return "(no pipe)";
    pid_t pid = fork();
    if (pid < 0) {
        close(report[0]);
        close(report[1]);
        return "(no fork)";
    }
    if (pid == 0) {
        close(report[0]);
        std::string answer = body();
        (void)!write(report[1], answer.data(), answer.size());
        _exit(0);
    }
    close(report[1]);
    std::string answer;
    char buf[256];
    for (ssize_t n; (n = read(report[0], buf, sizeof buf)) > 0;) answer.append(buf, static_cast<size_t>(n));
    close(report[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return answer;
}
