// Row sets in the order of the latest comment ("k"), as a feed by comment time reads them: only
// the records that have comments, the latest first (or last), and a stored query searched along
// that index even where its field's index could answer it, since that index also holds the
// records without comments.
#include <gtest/gtest.h>

#include <vector>

#include "model/record_comments.h"
#include "model/record_maps.h"
#include "query/search_conditions.h"
#include "query/value_getters.h"
#include "tests/model/indexed_library.h"
#include "tests/objstore/key_values.h"

namespace {

class CommentOrderTest : public IndexedLibraryTest {
protected:
    void SetUp() override {
        IndexedLibraryTest::SetUp();
        HDBValueGetterFactory::Slot::Install(&getters);
        HDBConditionFactory::Install(&factory);
    }
    void TearDown() override {
        HDBConditionFactory::Install(nullptr);
        HDBValueGetterFactory::Slot::Install(nullptr);
    }
    // The record numbers of the row set by latest comment, a guest's page of twenty (as a feed
    // reader is one).
    std::vector<int32_t> ByComment(bool ascending, HObject* query = nullptr) {
        users.current = 0;
        return Numbers(OpenRecordRowSet(Inner(), library, "k", ascending, 0, 0, query, nullptr, 15, false, false,
                                        !ascending));
    }

    HDBValueGetterFactory getters;
    HDBSearchConditionFactory factory;
};

TEST_F(CommentOrderTest, OnlyCommentedRecordsByTheirLatestComment) {
    const int32_t fid = AddField(FieldType::kString, true);
    std::vector<int32_t> r;
    for (const char* value : {"a", "b", "a", "a"})
        r.push_back(AddRecord(10, {{fid, Text(value)}})->GetProperty("RNumber").AsInt());
    // Record 4 has no comment; record 3 commented first, then 1, then 2.
    const std::pair<int32_t, int32_t> comments[] = {{r[2], 100}, {r[0], 200}, {r[1], 300}};
    for (const auto& [number, at] : comments) SetLatestCommentTime(Inner(), GetRecord(Inner(), number), Stamp(kModelNow + at));

    EXPECT_EQ(ByComment(false), (std::vector<int32_t>{r[1], r[0], r[2]}));
    EXPECT_EQ(ByComment(true), (std::vector<int32_t>{r[2], r[0], r[1]}));
    // A later comment moves its record to the front.
    SetLatestCommentTime(Inner(), GetRecord(Inner(), r[2]), Stamp(kModelNow + 400));
    EXPECT_EQ(ByComment(false), (std::vector<int32_t>{r[2], r[1], r[0]}));
    // A query its field's index answers: still only commented records, in comment order.
    HObject* query = Query(fid, "a");
    ASSERT_TRUE(CanUseIndexForQuery(Inner(), query));
    EXPECT_EQ(ByComment(false, query), (std::vector<int32_t>{r[2], r[0]}));
}

}  // namespace
