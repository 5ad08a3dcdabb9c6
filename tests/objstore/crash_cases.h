// One crash round: a writer killed (or losing its power) at a commit step, then recovery; the
// state found must be the old or the new one, and the store and mirror usable for the next round.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "crash_harness.h"
#include "heap_bytes.h"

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

// A store longer than one read of its free list (a large record first) with every other one of
// forty small records deleted, and a change that rewrites records beside the freed blocks and
// adds two: its commit takes blocks from the part of the list it reads and releases blocks
// beside free ones beyond that part.
struct LongStore {
    std::string path;
    std::string copy;
    StoreState from;
    StoreState to;
};
inline LongStore MakeLongStore(const TempFolder& dir) {
    LongStore made{dir / "long.odb", dir / "count.odb", {}, {}};
    StoreState first = {{2, std::string(600000, 'L')}};
    for (uint32_t id = 3; id < 43; ++id) first[id] = std::string(20 + (id * 397) % 3000, static_cast<char>('a' + id % 26));
    MakeStore(made.path, first);
    made.from = first;
    for (uint32_t id = 4; id < 43; id += 2) made.from.erase(id);
    if (RunWriter(made.path, first, made.from, -1) < 0) throw std::runtime_error("deleting failed");
    made.to = made.from;
    for (uint32_t id = 5; id < 43; id += 4) made.to[id] = std::string(made.to[id].size() / 2 + 10, 'x');
    for (uint32_t id = 7; id < 43; id += 8) made.to[id] = std::string(made.to[id].size() + 700, 'y');
    made.to[43] = std::string(300, 'n');
    made.to[44] = std::string(5000, 'm');
    CopyStore(made.path, made.copy);
    return made;
}

// The commit of a long store's change cut at its steps: every one, or the first and the last of
// each kind and once after it. Each recovery finds the old or the new state, and a heap that
// tiles the file with a list naming exactly its free blocks.
inline void CutLongStoreCommit(Cut cut, bool everyStep) {
    TempFolder dir;
    LongStore store = MakeLongStore(dir);
    const std::vector<std::string> names = StepNames(store.copy, store.from, store.to);
    ASSERT_GT(names.size(), 10u);
    std::set<int> cuts;
    for (int k = 0; k < static_cast<int>(names.size()); ++k)
        if (everyStep || std::find(names.begin(), names.end(), names[k]) - names.begin() == k ||
            names.rend() - std::find(names.rbegin(), names.rend(), names[k]) - 1 == k)
            cuts.insert(k);
    cuts.insert(static_cast<int>(names.size()));
    const std::string fresh = ReadFileBytes(store.path), freshMirror = ReadFileBytes(Mirror(store.path));
    ASSERT_GT(fresh.size(), 1u << 20);
    for (int k : cuts) {
        WriteFileBytes(store.path, fresh);
        WriteFileBytes(Mirror(store.path), freshMirror);
        CrashRound(store.path, store.from, store.to, k, "step " + std::to_string(k), nullptr, cut);
        ExpectSoundHeap(ReadFileBytes(store.path), {}, true);
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace crash
