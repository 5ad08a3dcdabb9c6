// The long variants of the record-copy tests through `db`: kills at random and at every commit
// step of a copy step (tests/e2e/record_copy_crash.h; at every step also served warm), every
// refused pair of field types (tests/e2e/record_copy_types.h), and more adds during a longer run
// (record_copy_races.h).
#include <random>

#include "tests/e2e/record_copy_crash.h"
#include "tests/e2e/record_copy_races.h"
#include "tests/e2e/record_copy_types.h"

namespace {

class RecordCopyCrashAtRandom : public e2e::RecordCopyCrash {};

// Thirty cuts at random steps, the seed printed so that a failing set can be run again.
TEST_F(RecordCopyCrashAtRandom, EachLeavesTheOldOrTheNewState) {
    const std::vector<std::string> names = DryRun();
    const unsigned seed = std::random_device{}();
    std::cout << "seed " << seed << "\n";
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> step(0, static_cast<int>(names.size()) - 1);
    std::set<int> cuts;
    while (cuts.size() < std::min<size_t>(30, names.size())) cuts.insert(step(random));
    CutEach(std::vector<int>(cuts.begin(), cuts.end()), names);
}

class RecordCopyCrashAtEveryStep : public e2e::RecordCopyCrash {};

// The first step killed before each step of its commit in turn.
TEST_F(RecordCopyCrashAtEveryStep, EachLeavesTheOldOrTheNewStateWithEveryFile) { CutEvery(); }

class RecordCopyWarmCrashAtEveryStep : public e2e::RecordCopyCrashWarm {};

// The same, each step served by a child of a warm parent.
TEST_F(RecordCopyWarmCrashAtEveryStep, EachLeavesTheOldOrTheNewStateWithEveryFile) { CutEvery(); }

class RecordCopyEveryRefusedPair : public e2e::RecordCopyTypes {};

TEST_F(RecordCopyEveryRefusedPair, EachIsRefused) { ExpectRefusedPairs(true); }

class RecordCopyManyRaces : public e2e::RecordCopyRaceWorld {};

TEST_F(RecordCopyManyRaces, AddsDuringALongRunLoseNothing) { RunWhileAdding(80, 4, 15); }

}  // namespace
