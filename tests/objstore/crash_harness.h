// Crash tests of the file store: a forked writer commits a change and is killed (SIGKILL) at a
// chosen commit step, or loses its power there (every unsynced byte and name dropped); then the
// store's own recovery runs, as the server's next write open runs it.
#pragma once

#include <csignal>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "../support/cut_child.h"
#include "../support/power_loss_io.h"
#include "../support/temp_folder.h"
#include "blob_object.h"

namespace crash {

// How a writer is stopped at its cut point.
enum class Cut { kKill, kPowerLoss };

inline int g_killAt = -1;
inline int g_steps = 0;
// Set in a writer whose cut is a power loss.
inline HPowerLossFileIO* g_powerLoss = nullptr;

inline void StepHook(const char*) {
    if (g_steps++ != g_killAt) return;
    if (g_powerLoss) g_powerLoss->PowerCut();
    raise(SIGKILL);
}

inline std::string Mirror(const std::string& path) { return path + ".mrr"; }

inline uint32_t LastID(const StoreState& state) { return state.empty() ? 1 : state.rbegin()->first; }

// A new store holding the state (identifiers 2, 3, ... in order) with a current mirror.
inline void MakeStore(const std::string& path, const StoreState& state) {
    HOdbDatabase store(0x10000, 4096);
    HFileException status;
    if (!store.Create(path.c_str(), kStoreReadWrite, &status)) throw std::runtime_error("create failed");
    ApplyChange(store, StoreState{}, state);
    if (!store.Commit(1)) throw std::runtime_error("commit failed");
    if (store.RefreshMirror() != HRecoveryResult::kDone) throw std::runtime_error("no mirror made");
}

// Forks a writer that applies the change and commits with the mirror; killAt -1 never kills.
// Returns the number of commit steps the writer went through (through a pipe), or -1 when it
// was killed; -2 when it failed otherwise. With a power loss, the store's folder is put back to
// what was synced before the kill.
inline int RunWriter(const std::string& path, const StoreState& from, const StoreState& to, int killAt,
                     Cut cut = Cut::kKill) {
    const HCutRun run = RunCutChild([&](std::vector<int>& report) {
        g_killAt = killAt;
        g_steps = 0;
        SetCommitStepHook(StepHook);
        std::unique_ptr<HPowerLossScope> power;
        if (cut == Cut::kPowerLoss) {
            power = std::make_unique<HPowerLossScope>(std::vector<std::string>{platform::FolderOf(path)});
            g_powerLoss = &power->io();
        }
        int rc = 3;
        {
            HOdbDatabase store(0x10000, 4096);
            HFileException status;
            if (store.Open(path.c_str(), kStoreReadWrite, &status)) {
                ApplyChange(store, from, to);
                rc = store.Commit(1) ? 0 : 4;
            }
        }
        // The power goes right after a commit that returned: what it wrote must be on the disk.
        if (g_powerLoss) g_powerLoss->PowerCut();
        report.push_back(g_steps);
        return rc;
    });
    if (run.killed) return -1;
    if (!run.finished) return -2;
    return run.First();
}

// Opens the store as the server's write open does after a crash, with the store's own recovery:
// a store refused with cause 6 is replaced by its mirror (which must be complete), and a mirror
// that is not current is rebuilt. Returns the state found; 'how' tells what happened ("open",
// "restored").
inline StoreState Recover(const std::string& path, uint32_t lastID, std::string& how) {
    how = "open";
    HOdbDatabase store(0x10000, 4096);
    HFileException status;
    if (!store.Open(path.c_str(), kStoreReadWrite, &status)) {
        int32_t cause = status.GetCause();
        if (cause != kFileCauseInvalidFile) throw std::runtime_error("refused with cause " + std::to_string(cause));
        if (HOdbDatabase::CheckMirror(path.c_str()) != HMirrorState::kComplete)
            throw std::runtime_error("damaged store without a complete mirror");
        if (HOdbDatabase::RestoreFromMirror(path.c_str()) != HRecoveryResult::kDone)
            throw std::runtime_error("restore from the mirror failed");
        how = "restored";
        if (!store.Open(path.c_str(), kStoreReadWrite, &status)) throw std::runtime_error("restored store refused");
    }
    if (store.RefreshMirror() != HRecoveryResult::kDone) throw std::runtime_error("mirror not rebuilt");
    StoreState state;
    for (uint32_t id = 2; id <= lastID; ++id)
        if (TestBlob* blob = LoadBlob(store, id)) state[id] = blob->data;
    return state;
}

}  // namespace crash
