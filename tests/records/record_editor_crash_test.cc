// The record editor's add, update and delete with an attachment, killed (or its power cut) at
// representative steps of the request's commit: the first, two in the middle, the store's last,
// and the file action. The next opening puts the files of a committed store in place.
#include "tests/records/editor_crash.h"

namespace {

using editor_crash::Cut;
using editor_crash::EditorCrashTest;
using editor_crash::Operation;

TEST_F(EditorCrashTest, StoppedAtRepresentativeStepsLeavesOldOrNewWithWholeFiles) {
    for (Operation operation : {Operation::kAdd, Operation::kUpdate, Operation::kDelete}) {
        SCOPED_TRACE(editor_crash::NameOf(operation));
        Restore();
        const int total = Run(operation, -1);
        ASSERT_GT(total, 4);
        const editor_crash::Found done = Check(operation);
        EXPECT_TRUE(done.newState && !done.window) << "a request run to its end";
        for (Cut how : {Cut::kKill, Cut::kPowerLoss}) {
            SCOPED_TRACE(how == Cut::kKill ? "killed" : "power cut");
            int windows = 0, olds = 0;
            for (int cut : {0, total / 3, 2 * total / 3, total - 2, total - 1}) {
                SCOPED_TRACE("at step " + std::to_string(cut) + " of " + std::to_string(total));
                Restore();
                ASSERT_EQ(Run(operation, cut, how), -1) << "the request was stopped";
                const editor_crash::Found found = Check(operation);
                windows += found.window;
                olds += !found.newState;
            }
            EXPECT_GE(olds, 1);
            // Stopped between the store's commit and its file actions: finished at the opening.
            EXPECT_EQ(windows, 0);
        }
    }
}

}  // namespace
