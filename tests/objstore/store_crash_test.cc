// A writer killed with SIGKILL at every step of one mirrored commit: the store opens with the
// old or the new state, or is refused with cause 6 and its mirror restores the old state.
#include <gtest/gtest.h>

#include "crash_cases.h"

namespace {

TEST(StoreCrash, KilledAtEveryStepOfACommitLeavesOldOrNewState) {
    TempFolder dir;
    std::string path = dir / "crash.odb";
    StoreState from = {{2, "keep"}, {3, std::string(5000, 'd')}, {4, "change"}};
    // Adds records (one past the growth step), changes one, deletes one.
    StoreState to = {{2, "keep"}, {4, "changed"}, {5, std::string(70000, 'n')}, {6, "six"}};
    crash::MakeStore(path, from);
    std::string fresh = ReadFileBytes(path), freshMirror = ReadFileBytes(crash::Mirror(path));

    // A dry run on a copy counts the steps.
    std::string countPath = dir / "count.odb";
    WriteFileBytes(countPath, fresh);
    WriteFileBytes(crash::Mirror(countPath), freshMirror);
    int steps = crash::RunWriter(countPath, from, to, -1);
    ASSERT_GT(steps, 10);

    // Every outcome occurs: the old state opened, the new one opened, and a store refused as
    // damaged and restored from its mirror.
    int oldOpened = 0, newOpened = 0, restored = 0;
    for (int k = 0; k <= steps; ++k) {
        WriteFileBytes(path, fresh);
        WriteFileBytes(crash::Mirror(path), freshMirror);
        std::string how;
        StoreState found = crash::CrashRound(path, from, to, k, "step " + std::to_string(k), &how);
        if (HasFailure()) break;
        if (how == "restored") ++restored;
        else if (found == from) ++oldOpened;
        else ++newOpened;
    }
    EXPECT_GT(oldOpened, 0);
    EXPECT_GT(newOpened, 0);
    EXPECT_GT(restored, 0);
}

}  // namespace
