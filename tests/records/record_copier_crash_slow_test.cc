// A record copy's step with attachments killed at every step of its request's commit.
#include "tests/records/record_copier_fixture.h"

TEST_F(RecordCopierTest, AStepKilledAtEveryCommitStepLeavesOldOrNewWithEveryFile) {
    CheckAStepKilledAt([](int total) {
        std::vector<int> every;
        for (int step = 0; step < total; ++step) every.push_back(step);
        return every;
    });
}
