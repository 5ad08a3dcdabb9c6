// A writer stopped at steps of one mirrored commit, killed with SIGKILL or losing its power:
// the store opens with the old or the new state, or is refused with cause 6 and its mirror
// restores the old state.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "crash_cases.h"
#include "objstore/store_restore.h"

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

// The step of a commit from -> to (counted on a copy of the store at path) at which the
// writer is cut with its writes under way: the store's commit-running byte set.
int FirstWriteStep(const std::string& path, const StoreState& from, const StoreState& to) {
    const std::string copy = path + ".count";
    crash::CopyStore(path, copy);
    std::vector<std::string> names = crash::StepNames(copy, from, to);
    return static_cast<int>(std::find(names.begin(), names.end(), "write") - names.begin());
}

StoreState StateOf(const std::string& path, uint32_t lastID) {
    HOdbDatabase store(0x10000, 4096);
    HFileException status;
    StoreState state;
    if (!store.Open(path.c_str(), kStoreReadOnly, &status)) return {{0, "refused"}};
    for (uint32_t id = 2; id <= lastID; ++id)
        if (TestBlob* blob = LoadBlob(store, id)) state[id] = blob->data;
    return state;
}

// A commit answered while its mirror update failed leaves the store saying that its mirror lags,
// and the mirror with the state before. The next commit of the same open brings the mirror back
// first: cut with its writes under way, it is undone to the answered state, not refused for good
// nor rolled back past the answered commit.
TEST(StoreCrash, ACommitAfterAFailedMirrorUpdateIsUndoneToTheAnsweredState) {
    TempFolder dir;
    crash::CrashStore store = crash::MakeCrashStore(dir);
    const std::string& path = store.path;
    const StoreState answered = {{2, "keep"}, {4, "answered"}};
    const std::string olderMirror = ReadFileBytes(crash::Mirror(path));
    ASSERT_GT(crash::RunWriter(path, crash::kCrashFrom, answered, -1), 0) << "answered";
    WriteFileBytes(crash::Mirror(path), olderMirror);
    std::string lagging = ReadFileBytes(path);
    lagging[3] = 1;
    WriteFileBytes(path, lagging);
    ASSERT_EQ(crash::RunWriter(path, answered, crash::kCrashTo, FirstWriteStep(path, answered, crash::kCrashTo)), -1);
    ASSERT_EQ(ReadFileBytes(path)[2], 1) << "cut with its writes under way";
    std::string how;
    EXPECT_EQ(crash::Recover(path, 6, how), answered);
    EXPECT_EQ(how, "restored");
}

// The administrator's restore of a store that does not open copies its mirror over it only when
// the mirror holds every answered commit and is shown to be the store's: a store that says its
// mirror lags (3 records in the mirror, 7 answered), or a pair without marks, is refused with
// both files as they were and no ".bak"; the store's own current mirror comes back whole, the
// replaced bytes kept as ".bak".
TEST(StoreRestore, TakesOnlyAMirrorThatHoldsEveryAnsweredCommitOfTheStore) {
    const StoreState three = {{2, "one"}, {3, std::string(3000, 't')}, {4, "three"}};
    StoreState seven = three;
    for (uint32_t id = 5; id <= 8; ++id) seven[id] = "answered " + std::to_string(id);
    struct Case {
        const char* what;
        bool mirrorOfThree;                      // the mirror put back to its state of 3 records
        std::vector<std::pair<size_t, char>> store, mirror;  // status bytes set in each file
        size_t cutTo;                            // the store cut short to this length (0: whole)
        HMirrorRestore expected;
    } cases[] = {
        {"the store says its mirror lags, its commit cut", true, {{2, 1}, {3, 1}}, {}, 0, HMirrorRestore::kMirrorBehind},
        {"the store says its mirror lags, cut short", true, {{3, 1}}, {}, 3000, HMirrorRestore::kMirrorBehind},
        {"neither file carries a pair mark", false, {{0, 0}, {1, 0}, {2, 1}}, {{0, 0}, {1, 0}}, 0,
         HMirrorRestore::kUnmarked},
        {"its own current mirror", false, {{2, 1}}, {}, 0, HMirrorRestore::kDone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        const std::string path = dir / "22.qel", mirror = crash::Mirror(path);
        crash::MakeStore(path, three);
        const std::string mirrorOfThree = ReadFileBytes(mirror);
        ASSERT_GT(crash::RunWriter(path, three, seven, -1), 0) << "the 4 later records answered";
        ASSERT_EQ(StateOf(path, 8), seven);
        if (c.mirrorOfThree) WriteFileBytes(mirror, mirrorOfThree);
        std::string damaged = ReadFileBytes(path), kept = ReadFileBytes(mirror);
        for (auto [at, value] : c.store) damaged[at] = value;
        for (auto [at, value] : c.mirror) kept[at] = value;
        if (c.cutTo) damaged.resize(c.cutTo);
        WriteFileBytes(path, damaged);
        WriteFileBytes(mirror, kept);

        EXPECT_EQ(RestoreUnopenableStore(path.c_str()), c.expected);
        EXPECT_EQ(ReadFileBytes(mirror), kept) << "the mirror is only read";
        if (c.expected != HMirrorRestore::kDone) {
            EXPECT_EQ(ReadFileBytes(path), damaged) << "a refusal changes nothing";
            EXPECT_FALSE(std::filesystem::exists(path + ".bak"));
            continue;
        }
        EXPECT_EQ(ReadFileBytes(path + ".bak"), damaged);
        EXPECT_EQ(StateOf(path, 8), seven);
    }
}

// The look that tells a restore it has nothing to do: the store and its mirror hold the same
// bytes under one mark, and the store marks nothing. Any other pair differs; a store held by a
// writer is not known from outside, but its open tells.
TEST(StoreRestore, AStoreMatchesItsMirrorOnlyByteForByte) {
    struct Case {
        const char* what;
        std::function<void(std::string& store, std::string& mirror)> change;
        HMirrorMatch expected;
    } cases[] = {
        {"a store and the mirror its commit left", [](std::string&, std::string&) {}, HMirrorMatch::kSame},
        {"the mirror differs in its last byte", [](std::string&, std::string& m) { m.back() ^= 0x5a; },
         HMirrorMatch::kDiffers},
        {"the mirror is shorter", [](std::string&, std::string& m) { m.pop_back(); }, HMirrorMatch::kDiffers},
        {"the store says its mirror lags", [](std::string& s, std::string&) { s[3] = 1; }, HMirrorMatch::kDiffers},
        {"the store's commit was cut", [](std::string& s, std::string& m) { s[2] = m[2] = 1; }, HMirrorMatch::kDiffers},
        {"another pair mark", [](std::string&, std::string& m) { m[0] ^= 1; }, HMirrorMatch::kDiffers},
        {"neither marked", [](std::string& s, std::string& m) { s[0] = s[1] = m[0] = m[1] = 0; },
         HMirrorMatch::kDiffers},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        const std::string path = dir / "22.qel";
        crash::MakeStore(path, crash::kCrashFrom);
        std::string store = ReadFileBytes(path), mirror = ReadFileBytes(crash::Mirror(path));
        c.change(store, mirror);
        WriteFileBytes(path, store);
        WriteFileBytes(crash::Mirror(path), mirror);
        EXPECT_EQ(CompareStoreWithMirror(path.c_str()), c.expected);
        HOdbDatabase held(0x10000, 4096);
        HFileException status;
        if (!held.Open(path.c_str(), kStoreReadWrite, &status)) continue;
        EXPECT_EQ(CompareStoreWithMirror(path.c_str()), HMirrorMatch::kHeld);
        EXPECT_EQ(held.MirrorHoldsStore(), c.expected == HMirrorMatch::kSame);
    }
    TempFolder dir;
    EXPECT_EQ(CompareStoreWithMirror((dir / "none.qel").c_str()), HMirrorMatch::kDiffers) << "no store";
}

// A new store made under the name of one that left its mirror (of the same length, complete)
// and cut in a later commit comes back with its own old state, never the other store's: its
// first write open, or else its next commit, rebuilds the mirror, and a restore takes only a
// mirror of its own mark.
TEST(StoreCrash, AStoreMadeOverAnotherStoresMirrorNeverComesBackAsTheOther) {
    const StoreState other = {{2, std::string(3000, 'X')}, {3, "other"}};
    const StoreState mine = {{2, "mine"}}, later = {{2, "mine"}, {3, "later"}};
    struct Case {
        const char* what;
        bool writeOpenFirst;  // the server's write open (its mirror check) before the commit
    } cases[] = {{"after a write open", true}, {"without a write open", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        const std::string path = dir / "12.qel";
        crash::MakeStore(path, other);
        std::filesystem::remove(path);
        {
            HOdbDatabase fresh(0x10000, 4096);
            HFileException status;
            ASSERT_TRUE(fresh.Create(path.c_str(), kStoreReadWrite, &status));
            ApplyChange(fresh, StoreState{}, mine);
            ASSERT_TRUE(fresh.Commit(1));
        }
        ASSERT_EQ(std::filesystem::file_size(path), std::filesystem::file_size(crash::Mirror(path)));
        if (c.writeOpenFirst) {
            HOdbDatabase opened(0x10000, 4096);
            HFileException status;
            ASSERT_TRUE(opened.Open(path.c_str(), kStoreReadWrite, &status));
            EXPECT_EQ(opened.RefreshMirror(), HRecoveryResult::kDone);
            opened.Close(nullptr);
            EXPECT_TRUE(ReadFileBytes(crash::Mirror(path)) == ReadFileBytes(path)) << "the mirror is the store's own";
        }
        ASSERT_EQ(crash::RunWriter(path, mine, later, FirstWriteStep(path, mine, later)), -1);
        EXPECT_EQ(HOdbDatabase::RestoreFromMirror(path.c_str()), HRecoveryResult::kDone);
        EXPECT_EQ(StateOf(path, 3), mine);
    }
}

}  // namespace
