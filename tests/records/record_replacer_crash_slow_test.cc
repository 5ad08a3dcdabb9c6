// Bulk replacement killed at many steps of its commits: around the step from which each commit
// stands and at steps spread evenly over the whole run; every kill leaves whole pages, in order,
// with the index in step.
#include "tests/records/replace_crash.h"

namespace replace_crash {

TEST_F(ReplaceCrashTest, AKillAtManyStepsLeavesWholePages) {
    const int total = Run(-1);
    ASSERT_GT(total, 0);
    const std::vector<int> standing = g_standing;
    std::set<int> cuts;
    for (int step : standing)
        for (int near : {step - 1, step, step + 1})
            if (near >= 0 && near < total) cuts.insert(near);
    for (int k = 0; k < 100; ++k) cuts.insert(static_cast<int>(static_cast<int64_t>(total) * k / 100));
    cuts.insert(total - 1);
    const std::set<int32_t> seen = KillAt(std::vector<int>(cuts.begin(), cuts.end()));
    EXPECT_EQ(seen, (std::set<int32_t>{0, 1000, 2000, kRecords}));
}

}  // namespace replace_crash
