// Linked only into db_commit_cut, the test build of `db`: a process started while the file
// "commit-cut" lies beside the program takes it (deletes it, so only that one request is cut)
// and ends itself with SIGKILL, as a crash would, just before commit step N (the number in the
// file; -1 never), or before the K-th step of a name (the file holds "NAME K", K 1 when not given:
// a step that other steps of uncounted number precede). Such a process writes the names of its steps, one a line, to "commit-steps"
// beside the program, so that a test learns how many steps one request takes. Served warm, the
// parent and its keeper run no request: each child takes the file at its first commit step
// instead, since it was forked before its request came.
// Likewise a process that takes "commit-pause" (a step name, and which of its steps of that name,
// 1 when not given; further such lines for pauses after it, their steps counted from the pause
// before) stops at that step: it makes "commit-paused" beside the program and goes on once a
// test has removed it, so that the test's own requests come while this one stands there.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "objstore/commit_log.h"
#include "platform/scgi.h"

namespace {

int g_cutAt = -1;
int g_steps = 0;
// The cut by a step's name: its name and how many steps of it are still to pass.
std::string g_cutName;
int g_cutNamed = 0;
int g_log = -1;
// The pauses still to come, in their order, with the steps of that name to pass before each.
std::vector<std::pair<std::string, int>> g_pauses;
size_t g_nextPause = 0;
std::string g_pausedFile;

// Stands at the step until the test removes the marker; a test that went away releases it
// after ten minutes, so that no server child is left behind for good.
void Pause() {
    int marker = ::open(g_pausedFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (marker < 0) return;
    ::close(marker);
    struct stat info {};
    for (int i = 0; i < 60000 && ::stat(g_pausedFile.c_str(), &info) == 0; ++i) ::usleep(10000);
}

void Step(const char* name) {
    if (g_log >= 0) {
        std::string line = std::string(name) + "\n";
        if (::write(g_log, line.data(), line.size()) < 0) {
        }
    }
    if (g_nextPause < g_pauses.size() && g_pauses[g_nextPause].first == name && --g_pauses[g_nextPause].second == 0) {
        ++g_nextPause;
        Pause();
    }
    if (g_steps++ == g_cutAt) ::raise(SIGKILL);
    if (g_cutNamed > 0 && g_cutName == name && --g_cutNamed == 0) ::raise(SIGKILL);
}

std::string ProgramFolder() {
    char path[4096];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    std::string exe(path, static_cast<size_t>(n));
    return exe.substr(0, exe.rfind('/') + 1);
}

// The step names and counts in the file, when this process took the file first.
std::vector<std::pair<std::string, int>> TakePauseSteps(const std::string& folder) {
    std::string control = folder + "commit-pause";
    FILE* file = std::fopen(control.c_str(), "r");
    if (file == nullptr) return {};
    std::vector<std::pair<std::string, int>> pauses;
    char line[128];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        char name[64] = "";
        int count = 1;
        if (std::sscanf(line, "%63s %d", name, &count) >= 1) pauses.emplace_back(name, count);
    }
    std::fclose(file);
    if (::unlink(control.c_str()) != 0) return {};
    return pauses;
}

// Takes the control files, if they lie there and no other process took them first; true when
// this process takes a cut or a pause.
bool TakeCut() {
    std::string folder = ProgramFolder();
    g_pauses = TakePauseSteps(folder);
    g_nextPause = 0;
    if (!g_pauses.empty()) {
        g_pausedFile = folder + "commit-paused";
        SetCommitStepHook(Step);
    }
    std::string control = folder + "commit-cut";
    FILE* file = std::fopen(control.c_str(), "r");
    if (file == nullptr) return !g_pauses.empty();
    int at = -1;
    char name[64] = "";
    int count = 1;
    if (std::fscanf(file, "%d", &at) != 1) {
        at = -1;
        if (std::fscanf(file, "%63s %d", name, &count) < 1) name[0] = '\0';
    }
    std::fclose(file);
    if (::unlink(control.c_str()) != 0) return !g_pauses.empty();  // another process took it first
    g_cutAt = at;
    g_cutName = name;
    g_cutNamed = name[0] != '\0' ? count : 0;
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
