// Bulk replacement killed at a representative step of each page commit: before anything was
// committed, just after each page's commit stands, and at the request's last step; and a
// replacement stopped so, sent again.
#include "model/stopped_work.h"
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

// A replacement whose new text holds the old one, killed once its first page's commit stands:
// the library says how far it got, and the same replacement sent again takes only the records it
// had not reached, so that every record is changed exactly once and nothing is said after.
TEST_F(ReplaceCrashTest, AStoppedReplacementSentAgainChangesEveryRecordOnce) {
    ASSERT_GT(Run(-1, "item x"), 0);
    const std::vector<int> standing = g_standing;
    ASSERT_EQ(standing.size(), 3u);
    ASSERT_EQ(Run(standing[0] + 1, "item x"), -1) << "the request was killed";
    auto stopped = [&](const std::function<void(HObject*)>& check) {
        HOdbDatabase lib(0x10000, 4096);
        OpenAfterCrash(lib, storePath);
        HObject* inner = lib.GetRootChild("Database");
        ASSERT_NE(inner, nullptr);
        check(inner);
        lib.Close(nullptr);
    };
    stopped([&](HObject* inner) {
        const std::vector<HDBStoppedWork> said = ListStoppedWork(inner);
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0].kind, kReplaceRun);
        EXPECT_EQ(said[0].count, 1000);
    });
    ASSERT_GT(Run(-1, "item x", false, kRecords - 1000), 0) << "sent again, it changes the rest";
    stopped([&](HObject* inner) {
        EXPECT_TRUE(ListStoppedWork(inner).empty());
        for (int32_t i = 1; i <= kRecords; ++i)
            ASSERT_STREQ(AsRecord(GetRecord(inner, i))->GetValue(field).AsString(), ("item x " + std::to_string(i)).c_str());
    });
}

}  // namespace replace_crash
