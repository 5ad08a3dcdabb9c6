// Linked only into db_commit_cut, the test build of `db`: a process started while the file
// "commit-cut" lies beside the program takes it (deletes it, so only that one request is cut)
// and ends itself with SIGKILL, as a crash would, just before commit step N (the number in the
// file; -1 never). Such a process writes the names of its steps, one a line, to "commit-steps"
// beside the program, so that a test learns how many steps one request takes. Served warm, the
// parent and its keeper run no request: each child takes the file at its first commit step
// instead, since it was forked before its request came.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "objstore/commit_log.h"
#include "platform/scgi.h"

namespace {

int g_cutAt = -1;
int g_steps = 0;
int g_log = -1;

void Step(const char* name) {
    if (g_log >= 0) {
        std::string line = std::string(name) + "\n";
        if (::write(g_log, line.data(), line.size()) < 0) {
        }
    }
    if (g_steps++ == g_cutAt) ::raise(SIGKILL);
}

std::string ProgramFolder() {
    char path[4096];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    std::string exe(path, static_cast<size_t>(n));
    return exe.substr(0, exe.rfind('/') + 1);
}

// Takes the control file, if it lies there and no other process took it first.
bool TakeCut() {
    std::string folder = ProgramFolder();
    std::string control = folder + "commit-cut";
    FILE* file = std::fopen(control.c_str(), "r");
    if (file == nullptr) return false;
    int at = -1;
    if (std::fscanf(file, "%d", &at) != 1) at = -1;
    std::fclose(file);
    if (::unlink(control.c_str()) != 0) return false;  // another process took it first
    g_cutAt = at;
    g_log = ::open((folder + "commit-steps").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    SetCommitStepHook(Step);
    return true;
}

// The hook of a warm parent's children until the first step of a child's request.
void FirstStepOfWarmChild(const char* name) {
    SetCommitStepHook(nullptr);
    if (TakeCut()) Step(name);
}

struct CutInstaller {
    CutInstaller() {
        if (platform::IsListeningSocket(STDIN_FILENO))
            SetCommitStepHook(FirstStepOfWarmChild);
        else
            TakeCut();
    }
} g_installer;

}  // namespace
