// A copy step of `db` killed at a few points of its commit (tests/e2e/record_copy_crash.h; the
// slow suite cuts at random steps), as a CGI program and served by a warm parent; and a run
// while other requests add records to its destination: numbers stay unique, nothing answered is
// lost, and the only refusal is the busy error.
#include "tests/e2e/record_copy_crash.h"
#include "tests/e2e/record_copy_races.h"

namespace {

using e2e::RecordCopyCrash;

TEST_F(RecordCopyCrash, KilledStepLeavesTheOldOrTheNewState) { CutSome(); }

using e2e::RecordCopyCrashWarm;

// The same cuts, the step served by a child of a warm parent.
TEST_F(RecordCopyCrashWarm, KilledStepLeavesTheOldOrTheNewState) { CutSome(); }

class RecordCopyRaces : public e2e::RecordCopyRaceWorld {};

// Two browsers add records while a run copies thirty records step after step; the slow suite
// runs more of both.
TEST_F(RecordCopyRaces, AddsDuringARunLoseNothing) { RunWhileAdding(30, 2, 5); }

}  // namespace
