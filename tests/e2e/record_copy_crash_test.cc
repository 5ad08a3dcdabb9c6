// A copy step of `db` killed at a few points of its commit (tests/e2e/record_copy_crash.h; the
// slow suite cuts at random steps), and a run while other requests add records to its destination:
// numbers stay unique, nothing answered is lost, and the only refusal is the busy error.
#include "tests/e2e/record_copy_crash.h"
#include "tests/e2e/record_copy_races.h"

namespace {

using e2e::RecordCopyCrash;

TEST_F(RecordCopyCrash, KilledStepLeavesTheOldOrTheNewState) {
    const std::vector<std::string> names = DryRun();
    const std::vector<int> cuts = SomeCuts(names);
    EXPECT_EQ(cuts.size(), 6u) << ::testing::PrintToString(names);
    CutEach(cuts, names);
}

class RecordCopyRaces : public e2e::RecordCopyRaceWorld {};

// Two browsers add records while a run copies thirty records step after step; the slow suite
// runs more of both.
TEST_F(RecordCopyRaces, AddsDuringARunLoseNothing) { RunWhileAdding(30, 2, 5); }

}  // namespace
