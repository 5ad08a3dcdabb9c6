// The record editor's add, update and delete with an attachment, killed at every step of the
// request's commit (the stores' steps and the file actions), and its power cut at 30 steps of
// each chosen at random (a fixed seed, so that a failure repeats).
#include <algorithm>
#include <random>

#include "tests/records/editor_crash.h"

namespace {

using editor_crash::Cut;
using editor_crash::EditorCrashTest;
using editor_crash::Operation;

TEST_F(EditorCrashTest, StoppedAtEveryStepLeavesOldOrNewWithWholeFiles) {
    std::mt19937 random(32150);
    for (Operation operation : {Operation::kAdd, Operation::kUpdate, Operation::kDelete}) {
        SCOPED_TRACE(editor_crash::NameOf(operation));
        Restore();
        const int total = Run(operation, -1);
        ASSERT_GT(total, 4);
        for (Cut how : {Cut::kKill, Cut::kPowerLoss}) {
            SCOPED_TRACE(how == Cut::kKill ? "killed" : "power cut");
            std::vector<int> cuts;
            for (int step = 0; step < total; ++step) cuts.push_back(step);
            if (how == Cut::kPowerLoss) {
                std::shuffle(cuts.begin(), cuts.end(), random);
                cuts.resize(std::min<size_t>(cuts.size(), 30));
            }
            int news = 0;
            for (int cut : cuts) {
                SCOPED_TRACE("at step " + std::to_string(cut) + " of " + std::to_string(total));
                Restore();
                ASSERT_EQ(Run(operation, cut, how), -1) << "the request was stopped";
                const editor_crash::Found found = Check(operation);
                news += found.newState;
                EXPECT_FALSE(found.window) << "a committed store without its file action";
            }
            // Every step is cut when killing: the store's last steps come after its new state.
            if (how == Cut::kKill) {
                EXPECT_GE(news, 1);
            }
        }
    }
}

}  // namespace
