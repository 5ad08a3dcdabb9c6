// Crash tests of the file store: a forked writer commits a change and is killed (SIGKILL) at a
// chosen commit step; recovery does what the server does at its next write open.
#pragma once

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "../support/temp_folder.h"
#include "blob_object.h"

namespace crash {

inline int g_killAt = -1;
inline int g_steps = 0;

inline void StepHook(const char*) {
    if (g_steps++ == g_killAt) raise(SIGKILL);
}

inline std::string Mirror(const std::string& path) { return path + ".mrr"; }

// The mirror as the server rebuilds it: the store's bytes with the mirror-stale byte cleared.
inline void RebuildMirror(const std::string& path) {
    std::string bytes = ReadFileBytes(path);
    if (bytes.size() >= 4) bytes[3] = 0;
    WriteFileBytes(Mirror(path) + ".tmp", bytes);
    std::filesystem::rename(Mirror(path) + ".tmp", Mirror(path));
    std::string store = ReadFileBytes(path);
    if (store.size() >= 4 && store[3]) {
        store[3] = 0;
        WriteFileBytes(path, store);
    }
}

inline uint32_t LastID(const StoreState& state) { return state.empty() ? 1 : state.rbegin()->first; }

// A new store holding the state (identifiers 2, 3, ... in order) with a current mirror.
inline void MakeStore(const std::string& path, const StoreState& state) {
    HOdbDatabase store(0x10000, 4096);
    HFileException status;
    if (!store.Create(path.c_str(), kStoreReadWrite, &status)) throw std::runtime_error("create failed");
    ApplyChange(store, StoreState{}, state);
    if (!store.Commit(1)) throw std::runtime_error("commit failed");
    store.Close();
    RebuildMirror(path);
}

// Forks a writer that applies the change and commits with the mirror; killAt -1 never kills.
// Returns the number of commit steps the writer went through (through a pipe), or -1 when it
// was killed; -2 when it failed otherwise.
inline int RunWriter(const std::string& path, const StoreState& from, const StoreState& to, int killAt) {
    int fds[2];
    if (pipe(fds) != 0) return -2;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        g_killAt = killAt;
        g_steps = 0;
        SetCommitStepHook(StepHook);
        int rc = 3;
        {
            HOdbDatabase store(0x10000, 4096);
            HFileException status;
            if (store.Open(path.c_str(), kStoreReadWrite, &status)) {
                ApplyChange(store, from, to);
                rc = store.Commit(1) ? 0 : 4;
            }
        }
        if (write(fds[1], &g_steps, sizeof g_steps) != sizeof g_steps) rc = 5;
        _exit(rc);
    }
    close(fds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    int steps = -2;
    if (read(fds[0], &steps, sizeof steps) != sizeof steps) steps = -2;
    close(fds[0]);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -2;
    return steps;
}

// Opens the store as the server would after a crash: a store refused with cause 6 is replaced
// by its mirror (which must be complete), and a stale mirror is rebuilt. Returns the state
// found; 'how' tells what happened ("open", "restored").
inline StoreState Recover(const std::string& path, uint32_t lastID, std::string& how) {
    StoreState state;
    int32_t cause = 0;
    how = "open";
    if (!ReadState(path, state, cause, lastID)) {
        if (cause != kFileCauseInvalidFile) throw std::runtime_error("refused with cause " + std::to_string(cause));
        std::string mirror = ReadFileBytes(Mirror(path));
        if (mirror.size() < 4 || mirror[2]) throw std::runtime_error("damaged store without a complete mirror");
        WriteFileBytes(path, mirror);
        how = "restored";
        if (!ReadState(path, state, cause, lastID)) throw std::runtime_error("restored store refused");
    }
    std::string bytes = ReadFileBytes(path);
    std::string mirror = ReadFileBytes(Mirror(path));
    if (bytes[3] || mirror.size() != bytes.size() || mirror[2]) RebuildMirror(path);
    return state;
}

}  // namespace crash
