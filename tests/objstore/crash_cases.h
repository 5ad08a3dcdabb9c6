// One crash round: a writer killed (or losing its power) at a commit step, then recovery; the
// state found must be the old or the new one, and the store and mirror usable for the next round.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crash_harness.h"

namespace crash {

// Returns the state after recovery (old or new), failing the test otherwise.
inline StoreState CrashRound(const std::string& path, const StoreState& from, const StoreState& to, int killAt,
                             const std::string& label, std::string* howOut = nullptr, Cut cut = Cut::kKill) {
    int result = RunWriter(path, from, to, killAt, cut);
    EXPECT_NE(result, -2) << label << ": writer failed";
    std::string how;
    StoreState found;
    try {
        found = Recover(path, std::max(LastID(from), LastID(to)), how);
        if (howOut) *howOut = how;
    } catch (const std::exception& e) {
        ADD_FAILURE() << label << ": " << e.what();
        return from;
    }
    bool old = found == from, now = found == to;
    if (!old && !now) {
        std::string diff;
        for (const auto& [id, data] : to)
            if (!found.count(id) || found.at(id) != data) diff += " new:" + std::to_string(id) + "/" + std::to_string(data.size()) + (found.count(id) ? "=" + std::to_string(found.at(id).size()) : "-");
        for (const auto& [id, data] : found)
            if (!to.count(id)) diff += " extra:" + std::to_string(id) + (from.count(id) ? "(old)" : "");
        ADD_FAILURE() << label << " (" << how << ", writer " << result << ", kill " << killAt << "):" << diff;
    }
    if (result >= 0) {
        EXPECT_TRUE(now) << label << ": a finished commit was lost";
    }
    // A store refused as damaged was cut inside its own writes: its mirror holds the old state.
    if (how == "restored") {
        EXPECT_TRUE(old) << label << ": the mirror did not hold the old state";
    }
    return now ? to : from;
}

}  // namespace crash

namespace crash {

// The names of the steps of one commit of the change, in order, from a run on a copy of the store.
inline std::vector<std::string> StepNames(const std::string& copyPath, const StoreState& from, const StoreState& to) {
    static std::vector<std::string>* names = nullptr;
    std::vector<std::string> out;
    names = &out;
    HOdbDatabase store(0x10000, 4096);
    HFileException status;
    if (!store.Open(copyPath.c_str(), kStoreReadWrite, &status)) return out;
    ApplyChange(store, from, to);
    SetCommitStepHook([](const char* step) { names->push_back(step); });
    store.Commit(1);
    SetCommitStepHook(nullptr);
    return out;
}

// What the recoveries of a series of crash rounds found.
struct Outcomes {
    int oldOpened = 0;
    int newOpened = 0;
    int restored = 0;
};

// One crash round per cut point, each on the store put back to its first bytes and mirror.
inline Outcomes CrashAtSteps(const std::string& path, const StoreState& from, const StoreState& to,
                             const std::vector<int>& cuts, Cut cut) {
    std::string fresh = ReadFileBytes(path), freshMirror = ReadFileBytes(Mirror(path));
    Outcomes outcomes;
    for (int k : cuts) {
        WriteFileBytes(path, fresh);
        WriteFileBytes(Mirror(path), freshMirror);
        std::string how;
        StoreState found = CrashRound(path, from, to, k, "step " + std::to_string(k), &how, cut);
        if (::testing::Test::HasFailure()) break;
        if (how == "restored") ++outcomes.restored;
        else if (found == from) ++outcomes.oldOpened;
        else ++outcomes.newOpened;
    }
    WriteFileBytes(path, fresh);
    WriteFileBytes(Mirror(path), freshMirror);
    return outcomes;
}

// The change the crash tests commit: adds records (one past the growth step), changes one,
// deletes one.
inline const StoreState kCrashFrom = {{2, "keep"}, {3, std::string(5000, 'd')}, {4, "change"}};
inline const StoreState kCrashTo = {{2, "keep"}, {4, "changed"}, {5, std::string(70000, 'n')}, {6, "six"}};

// A store and its mirror copied to another path, for a dry run that must not touch the first.
inline void CopyStore(const std::string& from, const std::string& to) {
    WriteFileBytes(to, ReadFileBytes(from));
    WriteFileBytes(Mirror(to), ReadFileBytes(Mirror(from)));
}

// The store of kCrashFrom at dir/crash.odb, with a copy at dir/count.odb for dry runs.
struct CrashStore {
    std::string path;
    std::string copy;
};
inline CrashStore MakeCrashStore(const TempFolder& dir) {
    CrashStore made{dir / "crash.odb", dir / "count.odb"};
    MakeStore(made.path, kCrashFrom);
    CopyStore(made.path, made.copy);
    return made;
}

// Every outcome occurred: the old state opened, the new one opened, and a store refused as
// damaged and restored from its mirror.
inline void ExpectEveryOutcome(const Outcomes& found) {
    EXPECT_GT(found.oldOpened, 0);
    EXPECT_GT(found.newOpened, 0);
    EXPECT_GT(found.restored, 0);
}

// The commit of kCrashFrom to kCrashTo cut at each of its steps in turn (and once after it).
inline void CutAtEveryStep(Cut cut) {
    TempFolder dir;
    CrashStore store = MakeCrashStore(dir);
    // A dry run on a copy counts the steps.
    int steps = RunWriter(store.copy, kCrashFrom, kCrashTo, -1);
    ASSERT_GT(steps, 10);
    std::vector<int> cuts;
    for (int k = 0; k <= steps; ++k) cuts.push_back(k);
    ExpectEveryOutcome(CrashAtSteps(store.path, kCrashFrom, kCrashTo, cuts, cut));
}

}  // namespace crash
