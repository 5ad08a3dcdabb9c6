// "Database"."Add" in forked processes, the long runs: a kill at every commit step, and rounds
// of more requests at once on a list that grows.
#include "tests/pages/database_add_process.h"

namespace {

using database_add::DatabaseAddProcessTest;

TEST_F(DatabaseAddProcessTest, AKillAtAnyStepLeavesNoLibraryOrACompleteOneAndTheNextAddWorks) {
    CheckKills(1000);
}

TEST_F(DatabaseAddProcessTest, RoundsOfManyRequestsAtOnceEachGetTheirOwnNumberOrTheBusyError) {
    std::set<int32_t> all;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (int32_t number : CheckAtOnce(8, "Lib" + std::to_string(round) + "-"))
            EXPECT_TRUE(all.insert(number).second) << "number " << number << " given again";
        CheckListed(all, "Lib");
    }
}

}  // namespace
