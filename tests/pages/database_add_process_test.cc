// "Database"."Add" in forked processes: kills at a representative few commit steps, and a few
// requests at once (the slow suite runs every step and more requests).
#include "tests/pages/database_add_process.h"

namespace {

using database_add::DatabaseAddProcessTest;

TEST_F(DatabaseAddProcessTest, AKillAtAStepLeavesNoLibraryOrACompleteOneAndTheNextAddWorks) { CheckKills(8); }

TEST_F(DatabaseAddProcessTest, RequestsAtOnceEachGetTheirOwnNumberOrTheBusyError) {
    std::set<int32_t> numbers = CheckAtOnce(4, "Lib");
    CheckListed(numbers, "Lib");
}

}  // namespace
