// The long variants of the record-copy tests through `db`: a kill at every commit step of a copy
// step (tests/e2e/record_copy_crash.h), every refused pair of field types
// (tests/e2e/record_copy_types.h), and more adds during a longer run (record_copy_races.h).
#include "tests/e2e/record_copy_crash.h"
#include "tests/e2e/record_copy_races.h"
#include "tests/e2e/record_copy_types.h"

namespace {

class RecordCopyCrashEveryStep : public e2e::RecordCopyCrash {};

TEST_F(RecordCopyCrashEveryStep, EveryStepLeavesTheOldOrTheNewState) {
    const std::vector<std::string> names = DryRun();
    std::vector<int> cuts;
    for (int i = 0; i < static_cast<int>(names.size()); ++i) cuts.push_back(i);
    CutEach(cuts, names);
}

class RecordCopyEveryRefusedPair : public e2e::RecordCopyTypes {};

TEST_F(RecordCopyEveryRefusedPair, EachIsRefused) { ExpectRefusedPairs(true); }

class RecordCopyManyRaces : public e2e::RecordCopyRaceWorld {};

TEST_F(RecordCopyManyRaces, AddsDuringALongRunLoseNothing) { RunWhileAdding(80, 4, 15); }

}  // namespace
