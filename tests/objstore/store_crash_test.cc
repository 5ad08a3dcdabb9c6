// A writer stopped at steps of one mirrored commit, killed with SIGKILL or losing its power:
// the store opens with the old or the new state, or is refused with cause 6 and its mirror
// restores the old state.
#include <gtest/gtest.h>

#include <set>

#include "crash_cases.h"

namespace {

TEST(StoreCrash, KilledAtEveryStepOfACommitLeavesOldOrNewState) { crash::CutAtEveryStep(crash::Cut::kKill); }

// A long store's commit, killed at the first and the last step of each kind (the slow suite
// cuts at every step, and with power losses): the old or the new state, and a sound heap.
TEST(StoreCrash, KilledInACommitOfALongStoreLeavesASoundHeap) { crash::CutLongStoreCommit(crash::Cut::kKill, false); }

// A power loss keeps only what was synced. The cut points here are the first and the last step
// of each kind (a write, a sync, a status change, each step of the mirror update); the slow
// suite cuts at every step.
TEST(StoreCrash, PowerLossAtCommitStepsLeavesOldOrNewState) {
    TempFolder dir;
    crash::CrashStore store = crash::MakeCrashStore(dir);
    std::vector<std::string> names = crash::StepNames(store.copy, crash::kCrashFrom, crash::kCrashTo);
    ASSERT_GT(names.size(), 10u);

    std::set<int> cuts;
    for (const std::string& name : std::set<std::string>(names.begin(), names.end())) {
        cuts.insert(static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin()));
        cuts.insert(static_cast<int>(names.rend() - std::find(names.rbegin(), names.rend(), name) - 1));
    }
    cuts.insert(static_cast<int>(names.size()));  // the power goes after the commit returned
    crash::ExpectEveryOutcome(crash::CrashAtSteps(store.path, crash::kCrashFrom, crash::kCrashTo,
                                                  std::vector<int>(cuts.begin(), cuts.end()), crash::Cut::kPowerLoss));
}

// The recovery itself may lose its power at any step: a restore from the mirror, or a rebuild
// of a mirror the store marked stale. Whatever is left recovers to the same state.
TEST(StoreCrash, PowerLossDuringRecoveryLeavesARecoverableStore) {
    struct Case {
        const char* what;
        const char* damage;  // the kind of step the writer is killed before: it leaves ...
        StoreState expected;
        const char* firstHow;
    } cases[] = {
        // ... the commit-running byte set: restored from the mirror.
        {"restore", "write", crash::kCrashFrom, "restored"},
        // ... the mirror half updated and marked stale: rebuilt from the store.
        {"mirror rebuild", "mirror-write", crash::kCrashTo, "open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        crash::CrashStore store = crash::MakeCrashStore(dir);
        const std::string& path = store.path;
        std::vector<std::string> names = crash::StepNames(store.copy, crash::kCrashFrom, crash::kCrashTo);
        int damageAt = static_cast<int>(std::find(names.begin(), names.end(), c.damage) - names.begin());
        ASSERT_EQ(crash::RunWriter(path, crash::kCrashFrom, crash::kCrashTo, damageAt), -1);
        std::string damaged = ReadFileBytes(path), damagedMirror = ReadFileBytes(crash::Mirror(path));

        auto recover = [&] {
            try {
                std::string how;
                return crash::Recover(path, 6, how) == c.expected && how == c.firstHow;
            } catch (const std::exception&) {
                return false;
            }
        };
        int steps = RunUntilPowerCut({dir.path().string()}, -1, recover);
        ASSERT_GT(steps, 3);
        for (int k = 0; k <= steps; ++k) {
            SCOPED_TRACE("power cut before step " + std::to_string(k));
            WriteFileBytes(path, damaged);
            WriteFileBytes(crash::Mirror(path), damagedMirror);
            ASSERT_EQ(RunUntilPowerCut({dir.path().string()}, k, recover), k < steps ? -1 : steps);
            std::string how;
            EXPECT_EQ(crash::Recover(path, 6, how), c.expected);
            EXPECT_EQ(ReadFileBytes(crash::Mirror(path)), ReadFileBytes(path));
        }
    }
}

}  // namespace
