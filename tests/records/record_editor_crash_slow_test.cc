// The record editor's add, update and delete with an attachment, killed or its power cut at
// every step of the request's commit (the stores' steps and the file actions).
#include "tests/records/editor_crash.h"

namespace {

using editor_crash::Cut;
using editor_crash::EditorCrashTest;
using editor_crash::Operation;

TEST_F(EditorCrashTest, StoppedAtEveryStepLeavesOldOrNewWithWholeFiles) {
    for (Operation operation : {Operation::kAdd, Operation::kUpdate, Operation::kDelete}) {
        SCOPED_TRACE(editor_crash::NameOf(operation));
        Restore();
        const int total = Run(operation, -1);
        ASSERT_GT(total, 4);
        for (Cut how : {Cut::kKill, Cut::kPowerLoss}) {
            SCOPED_TRACE(how == Cut::kKill ? "killed" : "power cut");
            int news = 0;
            for (int cut = 0; cut < total; ++cut) {
                SCOPED_TRACE("at step " + std::to_string(cut) + " of " + std::to_string(total));
                Restore();
                ASSERT_EQ(Run(operation, cut, how), -1) << "the request was stopped";
                news += Check(operation).newState;
            }
            // The store's last steps come after its new state is durable.
            EXPECT_GE(news, 1);
        }
    }
}

}  // namespace
