// The result collection of index searches: row order and tie-break in both directions, the
// pages and their links, and the collection operations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/search_results.h"
#include "tests/model/indexed_library.h"
#include "tests/support/raised_code.h"

class SearchResultsTest : public IndexedLibraryTest {
protected:
    // The record numbers of the rows in list order.
    static std::vector<int32_t> RowNumbers(HDBSearchResultCollection* result) {
        std::vector<int32_t> numbers;
        for (const HDBSearchResult& row : result->Rows()) numbers.push_back(row.number);
        return numbers;
    }
};

TEST_F(SearchResultsTest, OrderAndTieBreak) {
    const int32_t fid = AddField(FieldType::kString, false);
    // Records 1-6: "b", "A", "", "a", "b", none; the ids grow with the numbers.
    const char* const values[] = {"b", "A", "", "a", "b", nullptr};
    std::vector<HRecord*> records;
    for (const char* v : values) records.push_back(AddRecord(10, v ? std::vector<std::pair<int32_t, HValue>>{{fid, Text(v)}}
                                                              : std::vector<std::pair<int32_t, HValue>>{}));
    for (bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "reverse" : "forward");
        HDBSearchResultCollection* result =
            HDBSearchResultCollection::Create(Inner(), Text(std::to_string(fid).c_str()), reverse);
        // Added in a scattered order: the place comes from the keys, not from the order added.
        for (int32_t i : {4, 0, 5, 2, 1, 3}) EXPECT_TRUE(result->Add(records[static_cast<size_t>(i)]));
        // Without reverse: the empty keys last, the texts ascending with letters without case
        // (A and a equal, the larger id first), b twice with the larger id first.
        const std::vector<int32_t> forward{6, 3, 4, 2, 5, 1};
        EXPECT_EQ(RowNumbers(result), reverse ? std::vector<int32_t>(forward.rbegin(), forward.rend()) : forward);
        EXPECT_EQ(Numbers(result), RowNumbers(result));
    }
    // Record numbers and last change as keys: numbers descending without reverse.
    HDBSearchResultCollection* byNumber = HDBSearchResultCollection::Create(Inner(), HValue(), false);
    for (HRecord* r : records) byNumber->Add(r);
    EXPECT_EQ(RowNumbers(byNumber), (std::vector<int32_t>{6, 5, 4, 3, 2, 1}));
    SetRequestTime(kModelNow + 100);
    TouchRecord(Inner(), records[1], false);
    HDBSearchResultCollection* byChange = HDBSearchResultCollection::Create(Inner(), Text("M"), false);
    for (HRecord* r : records) byChange->Add(r);
    EXPECT_EQ(RowNumbers(byChange)[0], 2) << "the latest change first";
    // "c", the row sets' creation-time order, reads "CTime" (not a field 0 that no record has).
    for (size_t i = 0; i < records.size(); ++i) {
        HDateTime created;
        created.SetFromTime(kModelNow + (i == 2 ? 500 : static_cast<int32_t>(i)));
        HValue stamp;
        stamp.SetDateTime(created);
        records[i]->SetProperty("CTime", stamp);
    }
    HDBSearchResultCollection* byCreation = HDBSearchResultCollection::Create(Inner(), Text("c"), false);
    for (HRecord* r : records) byCreation->Add(r);
    EXPECT_EQ(RowNumbers(byCreation)[0], 3) << "the latest creation first";
}

TEST_F(SearchResultsTest, Pages) {
    // 25 records; by record number with reverse the rows run 1-25 in order.
    std::vector<HRecord*> records;
    for (int32_t i = 0; i < 25; ++i) records.push_back(AddRecord(10, {}));
    HDBSearchResultCollection* result = HDBSearchResultCollection::Create(Inner(), HValue(), true);
    for (HRecord* r : records) result->Add(r);
    auto id = [&](int32_t number) { return static_cast<int32_t>(records[static_cast<size_t>(number - 1)]->GetID()); };
    auto range = [](int32_t from, int32_t to) {
        std::vector<int32_t> v;
        for (int32_t n = from; n <= to; ++n) v.push_back(n);
        return v;
    };
    struct Case {
        const char* what;
        int32_t rows;
        HValue head;
        HValue hid;
        std::vector<int32_t> page;
        HValue prev, next, pid, nid;
    } cases[] = {
        {"first page", 10, HValue(), HValue(), range(1, 10), HValue(), Long(11), HValue(), Long(id(11))},
        {"from the key of row 15", 10, Long(15), HValue(), range(15, 24), Long(5), Long(25), Long(id(5)), Long(id(25))},
        {"fewer rows before than a page", 10, Long(4), HValue(), range(4, 13), Long(1), Long(14), Long(id(1)), Long(id(14))},
        {"the last page", 10, Long(21), HValue(), range(21, 25), Long(11), HValue(), Long(id(11)), HValue()},
        {"a head past every key", 10, Long(99), HValue(), range(1, 10), HValue(), Long(11), HValue(), Long(id(11))},
        {"no limit", 0, HValue(), HValue(), range(1, 25), HValue(), HValue(), HValue(), HValue()},
        {"no limit from row 15", 0, Long(15), HValue(), range(15, 25), Long(1), HValue(), Long(id(1)), HValue()},
        {"negative rows", -1, HValue(), HValue(), {}, HValue(), HValue(), HValue(), HValue()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        result->SetProperty("Rows", Long(c.rows));
        result->SetProperty("Head", c.head);
        result->SetProperty("HID", c.hid);
        EXPECT_EQ(Numbers(result), c.page);
        EXPECT_EQ(result->GetProperty("Prev").Compare(c.prev), 0) << result->GetProperty("Prev").AsInt();
        EXPECT_EQ(result->GetProperty("Next").Compare(c.next), 0) << result->GetProperty("Next").AsInt();
        EXPECT_EQ(result->GetProperty("PID").Compare(c.pid), 0);
        EXPECT_EQ(result->GetProperty("NID").Compare(c.nid), 0);
        EXPECT_TRUE(result->GetProperty("Last").IsEmpty());
        EXPECT_TRUE(result->GetProperty("LID").IsEmpty());
        EXPECT_TRUE(result->GetProperty("Anything").IsEmpty());
        EXPECT_EQ(result->GetProperty("HitCount").AsInt(), 25) << "every row, not the page";
    }
    // Past the page's end, and a row whose record is gone.
    result->SetProperty("Rows", Long(1));
    result->SetProperty("Head", HValue());
    HIterator* it = result->GetIterator();
    EXPECT_EQ(it->Next()->GetProperty("RNumber").AsInt(), 1);
    EXPECT_FALSE(it->HasMore());
    EXPECT_EQ(RaisedCode([&] { it->Next(); }), 501);
    AsDWordMap(Inner()->GetObject("Records"))->RemoveKey(Long(1));
    it = result->GetIterator();
    EXPECT_EQ(RaisedCode([&] { it->Next(); }), 501);
}

TEST_F(SearchResultsTest, EqualKeysPageByObjectId) {
    const int32_t fid = AddField(FieldType::kString, false);
    std::vector<HRecord*> records;
    for (int32_t i = 0; i < 5; ++i) records.push_back(AddRecord(10, {{fid, Text("same")}}));
    HDBSearchResultCollection* result = HDBSearchResultCollection::Create(Inner(), Text(std::to_string(fid).c_str()), false);
    for (HRecord* r : records) result->Add(r);
    EXPECT_EQ(RowNumbers(result), (std::vector<int32_t>{5, 4, 3, 2, 1}));
    // Head with HID starts at the row of that id; without HID at the first row of the key.
    result->SetProperty("Rows", Long(2));
    result->SetProperty("Head", Text("same"));
    result->SetProperty("HID", Long(static_cast<int32_t>(records[2]->GetID())));
    EXPECT_EQ(Numbers(result), (std::vector<int32_t>{3, 2}));
    EXPECT_EQ(result->GetProperty("Prev").AsInt(), 5);
    result->SetProperty("HID", HValue());
    EXPECT_EQ(Numbers(result), (std::vector<int32_t>{5, 4}));
}

TEST_F(SearchResultsTest, CollectionOperations) {
    std::vector<HRecord*> records;
    for (int32_t i = 0; i < 4; ++i) records.push_back(AddRecord(10, {}));
    HDBSearchResultCollection* result = HDBSearchResultCollection::Create(Inner(), HValue(), false);
    EXPECT_TRUE(result->IsEmpty());
    EXPECT_EQ(result->GetHead(), nullptr);
    EXPECT_FALSE(result->Contains(records[0]));
    for (HRecord* r : records) result->Add(r);
    EXPECT_EQ(result->QueryKind(kKindCollection), static_cast<HCollection*>(result));
    EXPECT_EQ(result->QueryKind(kKindRecord), nullptr);
    // A non-record is no row.
    HObject* other = CreateObjectOfClass("Object", Inner());
    EXPECT_FALSE(result->Add(other));
    EXPECT_FALSE(result->Remove(other));
    EXPECT_FALSE(result->Contains(other));
    EXPECT_EQ(result->GetCount(), 4);
    EXPECT_EQ(result->GetHead(), records[3]);
    EXPECT_EQ(result->GetTail(), records[0]);
    EXPECT_TRUE(result->ContainsID(2));
    EXPECT_EQ(result->GetByID(2), records[1]);
    EXPECT_EQ(result->GetByID(9), nullptr);
    EXPECT_TRUE(result->Contains(records[2]));
    // Removals change the page.
    result->SetProperty("Rows", Long(2));
    EXPECT_EQ(Numbers(result), (std::vector<int32_t>{4, 3}));
    EXPECT_TRUE(result->Remove(records[2]));
    EXPECT_FALSE(result->Remove(records[2]));
    EXPECT_EQ(Numbers(result), (std::vector<int32_t>{4, 2}));
    EXPECT_TRUE(result->RemoveByID(4));
    EXPECT_FALSE(result->RemoveByID(4));
    EXPECT_TRUE(result->RemoveHead());
    EXPECT_EQ(RowNumbers(result), std::vector<int32_t>{1});
    EXPECT_TRUE(result->RemoveTail());
    EXPECT_FALSE(result->RemoveTail());
    EXPECT_FALSE(result->RemoveHead());
    // Rows added after a read join the rows already in order.
    result->Add(records[0]);
    result->Add(records[2]);
    EXPECT_EQ(RowNumbers(result), (std::vector<int32_t>{3, 1}));
    result->Add(records[3]);
    result->Add(records[1]);
    EXPECT_EQ(RowNumbers(result), (std::vector<int32_t>{4, 3, 2, 1}));
    result->RemoveAll();
    EXPECT_EQ(Numbers(result), std::vector<int32_t>{});
    // The collection goes with the request.
    const size_t before = services.GetCreatedObjects().GetCount();
    HDBSearchResultCollection::Create(Inner(), HValue(), false);
    EXPECT_EQ(services.GetCreatedObjects().GetCount(), before + 1);
}
