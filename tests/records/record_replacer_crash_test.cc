// Bulk replacement killed at a representative step of each page commit: before anything was
// committed, just after each page's commit stands, and at the request's last step.
#include "tests/records/replace_crash.h"

namespace replace_crash {

TEST_F(ReplaceCrashTest, AKillAtAPageCommitLeavesWholePages) {
    const int total = Run(-1);
    ASSERT_GT(total, 0);
    EXPECT_EQ(Check(), kRecords);
    const std::vector<int> standing = g_standing;
    ASSERT_EQ(standing.size(), 3u) << "two page commits and the request's";
    const std::set<int32_t> seen = KillAt({0, standing[0], standing[1], total - 1});
    EXPECT_EQ(seen, (std::set<int32_t>{0, 1000, 2000, kRecords}));
}

}  // namespace replace_crash
