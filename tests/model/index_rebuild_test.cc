// Batched rebuilds and completeness checks of a library's indexes: batch edges at 1000 and 1001
// records, a commit and reload between batches, and the creator copies rebuilt.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "model/access.h"
#include "model/fields.h"
#include "model/index_rebuild.h"
#include "model/library_root.h"
#include "model/record_indexes.h"
#include "model/record_maps.h"
#include "model/records.h"
#include "model/stopped_work.h"
#include "objstore/object_lookups.h"
#include "tests/model/model_fixture.h"
#include "tests/support/raised_code.h"

class IndexRebuildTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // The library's own store: its reloads leave the main store's objects alone.
        ASSERT_EQ(lib.Create("lib", kStoreReadWrite, nullptr), 1);
        HPersist* inner = lib.CreateObject("Object");
        ASSERT_EQ(lib.SetRootChild("Database", inner), 1);
        ASSERT_EQ(AsTarget(inner)->SetObject("Records", lib.CreateObject("DBRecords")), 1);
        HDBField* field = CreateField(AsTarget(inner), FieldType::kText);
        fid = static_cast<int32_t>(field->GetID());
        library.fetchInner = [this] { return lib.GetRootChild("Database"); };
        library.flush = [this] {
            ASSERT_EQ(lib.Commit(0), 1);
            lib.Reload();
            ++flushes;
        };
    }
    // A rebuild of more than one batch leaves SIGTERM ignored; the next test starts as a
    // process does.
    void TearDown() override { std::signal(SIGTERM, SIG_DFL); }
    HObject* Inner() { return library.fetchInner(); }
    HDBField* Field() { return GetFieldById(Inner(), fid); }
    // count records, their field values alternating text and numbers, creators 10 and 11.
    void AddRecords(int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            HRecord* record = CreateRecordInDatabase(Inner(), 0);
            record->SetProperty("CTime", Stamp(kModelNow - i));
            record->SetProperty("UID", Long(10 + i % 2));
            record->SetValue(fid, i % 2 ? Text(std::to_string(i).c_str()) : Long(i));
        }
        ASSERT_EQ(lib.Commit(0), 1);
        lib.Reload();
    }

    // The record numbers of the list of the current user's records, every page at once.
    std::vector<int32_t> OwnNumbers() {
        // The library's entry, which the rights look at: only administrators administer it.
        HObject* entry = store.CreateObject("Object");
        EXPECT_TRUE(AsCollection(GetChildObject(db, "Databases", kKindCollection, "List"))->Add(entry));
        GetOrCreateAccessChild(entry, "EditAccess")->SetProperty("Guest", Long(1));
        std::vector<int32_t> numbers;
        HObject* rowSet = OpenRecordRowSet(Inner(), static_cast<int32_t>(entry->GetID()), nullptr, false, 0, 0,
                                           nullptr, nullptr, 1, true);
        if (rowSet == nullptr) return numbers;
        for (HIterator* it = AsCollection(rowSet)->GetIterator(); it->HasMore();)
            numbers.push_back(it->Next()->GetProperty("RNumber").AsInt());
        return numbers;
    }

    HMemoryStore lib;
    HDBLibraryAccess library;
    int32_t fid = 0;
    int32_t flushes = 0;
};

TEST_F(IndexRebuildTest, FieldIndexAtBatchEdges) {
    struct Case {
        int32_t records;
        int32_t flushes;
    } cases[] = {{0, 0}, {999, 0}, {1000, 0}, {1001, 1}, {2500, 2}};
    int32_t total = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records);
        AddRecords(c.records - total);
        total = c.records;
        flushes = 0;
        RebuildFieldIndex(library, fid);
        EXPECT_EQ(flushes, c.flushes);
        EXPECT_EQ(Field()->GetProperty("ValidIndex").AsInt(), 1);
        EXPECT_TRUE(Field()->GetProperty("Sort").IsEmpty());
        EXPECT_EQ(Field()->GetObject("Index")->GetProperty("Count").AsInt(), total);
        EXPECT_EQ(IsFieldIndexComplete(Inner(), Field()), 1);
    }
    // Index entries of every record, found under their own values.
    HCalendar* index = AsDWordMap(Field()->GetObject("Index"));
    HObject* record = GetRecord(Inner(), 1001);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(index->ContainsEntry(AsRecord(record)->GetValue(fid), record->GetID()), 1);
}

// The walk itself: 1000 records are one batch; the 1001st record opens the second batch, after
// the flush, and every record is visited once.
TEST_F(IndexRebuildTest, SecondBatchStartsAtTheNextRecord) {
    for (int32_t total : {1000, 1001}) {
        SCOPED_TRACE(total);
        AddRecords(total - (total == 1000 ? 0 : 1000));
        flushes = 0;
        std::vector<int32_t> afterFlush;
        int32_t visits = 0;
        WalkRecordsInBatches(library, [&](HObject*, HObject* record) {
            ++visits;
            if (flushes > 0) afterFlush.push_back(record->GetProperty("RNumber").AsInt());
        });
        EXPECT_EQ(visits, total);
        EXPECT_EQ(flushes, total == 1000 ? 0 : 1);
        EXPECT_EQ(afterFlush, total == 1000 ? std::vector<int32_t>{} : std::vector<int32_t>{1001});
    }
}

TEST_F(IndexRebuildTest, RepairsFindAndMendIncompleteIndexes) {
    AddRecords(30);
    Field()->SetProperty("Sort", Long(1));
    GetOrCreateChild(Field(), "Index", "DBIndexMap");
    EXPECT_EQ(AreFieldIndexesComplete(Inner()), 0);
    RepairFieldIndexes(library);
    EXPECT_EQ(AreFieldIndexesComplete(Inner()), 1);

    // A creation-time index that lacks records.
    GetOrCreateChild(Inner(), "CreateTimeIndex", "DBIndexMap");
    EXPECT_EQ(IsCreateTimeIndexComplete(Inner()), 0);
    RebuildCreateTimeIndex(library);
    EXPECT_EQ(IsCreateTimeIndexComplete(Inner()), 1);
    EXPECT_EQ(Inner()->GetObject("CreateTimeIndex")->GetProperty("Count").AsInt(), 30);
}

TEST_F(IndexRebuildTest, CreatorCopiesRebuilt) {
    AddRecords(1001);
    Field()->SetProperty("Sort", Long(1));
    RebuildFieldIndex(library, fid);
    GetOrCreateAccess(Inner())->SetProperty("Creator", Long(15));
    EXPECT_EQ(AreCreatorFieldIndexesComplete(Inner()), 0);
    flushes = 0;
    RebuildCreatorIndex(library, 0);
    EXPECT_EQ(flushes, 1);
    EXPECT_EQ(AreCreatorFieldIndexesComplete(Inner()), 1);
    for (int32_t uid : {10, 11}) {
        users.current = uid;
        HObject* mine = GetMyCreatorRecords(Inner());
        ASSERT_NE(mine, nullptr);
        EXPECT_EQ(GetCreatorCopyIndex(mine, "Records")->GetProperty("Count").AsInt(), uid == 10 ? 501 : 500);
        EXPECT_EQ(GetCreatorCopyIndex(mine, std::to_string(fid).c_str())->GetProperty("Count").AsInt(),
                  uid == 10 ? 501 : 500);
    }
    // One field's copies alone, again.
    RebuildCreatorIndex(library, fid);
    EXPECT_EQ(AreCreatorFieldIndexesComplete(Inner()), 1);
}

// A field definition change brings the field's index in step: which cases rebuild it, which only
// move "Sort", and that a rebuilt index holds every record again.
TEST_F(IndexRebuildTest, FieldDefinitionChangeKeepsIndexInStep) {
    AddRecords(30);
    constexpr int32_t kNoIndex = -1;
    struct Case {
        const char* what;
        FieldType former, now;
        int32_t sort, validIndex;  // before; an index is there (and stale) when either is set
        bool wanted;
        int32_t count, sortAfter, validAfter;  // count kNoIndex: no "Index" at all
    } cases[] = {
        {"sorting asked for", FieldType::kText, FieldType::kText, 0, 0, true, 30, 1, 1},
        {"sorting dropped keeps the index", FieldType::kText, FieldType::kText, 1, 1, false, 0, 0, 1},
        {"type changed: index rebuilt, no sorting", FieldType::kText, FieldType::kString, 0, 1, false, 30, 0, 1},
        {"type changed while sorting is asked for", FieldType::kText, FieldType::kString, 0, 1, true, 30, 1, 1},
        {"type changed while sorting is dropped", FieldType::kText, FieldType::kString, 1, 1, false, 30, 0, 1},
        {"became a number: sorted", FieldType::kString, FieldType::kNumber, 0, 0, false, 30, 1, 1},
        {"was a number: sorted", FieldType::kNumber, FieldType::kDate, 0, 0, false, 30, 1, 1},
        {"calculated: always rebuilt", FieldType::kCalc, FieldType::kCalc, 1, 1, true, 30, 1, 1},
        {"nothing asked, nothing done", FieldType::kText, FieldType::kText, 0, 0, false, kNoIndex, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HDBField* field = Field();
        field->RemoveObject("Index");
        field->RemoveProperty("Sort");
        field->RemoveProperty("ValidIndex");
        field->SetProperty("Type", FieldTypeName(c.now));
        if (c.sort) field->SetProperty("Sort", Long(1));
        if (c.validIndex) field->SetProperty("ValidIndex", Long(1));
        if (c.sort || c.validIndex) GetOrCreateChild(field, "Index", "DBIndexMap");

        UpdateFieldSortIndex(library, fid, c.wanted, c.former);

        field = Field();
        HObject* index = field->GetObject("Index");
        EXPECT_EQ(index != nullptr ? index->GetProperty("Count").AsInt() : kNoIndex, c.count);
        EXPECT_EQ(field->GetProperty("Sort").AsInt(), c.sortAfter);
        EXPECT_EQ(field->GetProperty("ValidIndex").AsInt(), c.validAfter);
    }
    EXPECT_EQ(RaisedCode([&] { UpdateFieldSortIndex(library, 987654, true, FieldType::kText); }), 501);
}

TEST_F(IndexRebuildTest, SortFlagsOfSeveralFields) {
    AddRecords(30);
    const int32_t second = static_cast<int32_t>(CreateField(Inner(), FieldType::kString)->GetID());
    const int32_t third = static_cast<int32_t>(CreateField(Inner(), FieldType::kString)->GetID());
    auto sortOf = [&](int32_t id) { return GetFieldById(Inner(), id)->GetProperty("Sort").AsInt(); };
    auto countOf = [&](int32_t id) {
        HObject* index = GetFieldById(Inner(), id)->GetObject("Index");
        return index != nullptr ? index->GetProperty("Count").AsInt() : -1;
    };
    // The second field sorts already, over a stale index.
    GetFieldById(Inner(), second)->SetProperty("Sort", Long(1));
    GetOrCreateChild(GetFieldById(Inner(), second), "Index", "DBIndexMap");

    // The first takes the flag; the others keep their own, a set one rebuilt.
    ApplyFieldSortFlags(library, {fid, second, third}, true);
    EXPECT_EQ(sortOf(fid), 1);
    EXPECT_EQ(countOf(fid), 30);
    EXPECT_EQ(sortOf(second), 1);
    EXPECT_EQ(countOf(second), 30);
    EXPECT_EQ(sortOf(third), 0);
    EXPECT_EQ(countOf(third), -1);

    ApplyFieldSortFlags(library, {fid, second}, false);
    EXPECT_EQ(sortOf(fid), 0);
    EXPECT_EQ(GetFieldById(Inner(), fid)->GetProperty("ValidIndex").AsInt(), 1) << "the index stays";
    EXPECT_EQ(sortOf(second), 1);

    ToggleFieldSortFlags(library, {second, third});
    EXPECT_EQ(sortOf(second), 0);
    EXPECT_EQ(sortOf(third), 1);
    EXPECT_EQ(countOf(third), 30);

    EXPECT_EQ(RaisedCode([&] { ToggleFieldSortFlags(library, {987654}); }), 501);
    EXPECT_EQ(RaisedCode([&] { ApplyFieldSortFlags(library, {987654}, true); }), 501);
}

TEST_F(IndexRebuildTest, RepairsOnlyWhatNeedsIt) {
    AddRecords(30);
    // No creation-time index: the repair makes none.
    RepairCreateTimeIndex(library);
    EXPECT_EQ(Inner()->GetObject("CreateTimeIndex"), nullptr);
    GetOrCreateChild(Inner(), "CreateTimeIndex", "DBIndexMap");
    RepairCreateTimeIndex(library);
    EXPECT_EQ(Inner()->GetObject("CreateTimeIndex")->GetProperty("Count").AsInt(), 30);

    // Creator copies: whole ones are left as they are, missing ones rebuilt.
    Field()->SetProperty("Sort", Long(1));
    RebuildFieldIndex(library, fid);
    RepairCreatorIndex(library);
    EXPECT_EQ(Inner()->GetObject("CreatorIndex"), nullptr) << "no creator rights, nothing to repair";
    GetOrCreateAccess(Inner())->SetProperty("Creator", Long(15));
    EXPECT_EQ(AreCreatorFieldIndexesComplete(Inner()), 0);
    RepairCreatorIndex(library);
    EXPECT_EQ(AreCreatorFieldIndexesComplete(Inner()), 1);
    users.current = 10;
    EXPECT_EQ(GetCreatorCopyIndex(GetMyCreatorRecords(Inner()), "CreateTime")->GetProperty("Count").AsInt(), 15);
}

// A rebuild stopped after its first batch reached the file (the flush after it fails, as a
// killed request's last commit would be its first) leaves an index that says it is not whole:
// the list goes by record number instead of the half index, a creator's list reads no copy but
// walks the library's records for his own, the library says a rebuild has not ended, and the
// check finds it so; the repair the check offers makes it whole and readable again.
TEST_F(IndexRebuildTest, ARebuildStoppedAfterItsFirstCommitIsNotReadUntilRepaired) {
    AddRecords(2500);
    Field()->SetProperty("Sort", Long(1));
    RebuildFieldIndex(library, fid);
    GetOrCreateChild(Inner(), "CreateTimeIndex", "DBIndexMap");
    RebuildCreateTimeIndex(library);
    GetOrCreateAccess(Inner())->SetProperty("Creator", Long(15));
    RebuildCreatorIndex(library, 0);
    users.current = 10;
    const std::string order = std::to_string(fid);
    struct Case {
        const char* what;
        std::function<void()> rebuild;
        // The list's order the index serves (null: the creator's own list).
        const char* order;
        std::function<bool()> whole;
        std::function<void()> repair;
    } cases[] = {
        {"field", [&] { RebuildFieldIndex(library, fid); }, order.c_str(),
         [&] { return AreFieldIndexesComplete(Inner()) != 0; }, [&] { RepairFieldIndexes(library); }},
        {"creation time", [&] { RebuildCreateTimeIndex(library); }, "c",
         [&] { return IsCreateTimeIndexComplete(Inner()) != 0; }, [&] { RepairCreateTimeIndex(library); }},
        {"creators", [&] { RebuildCreatorIndex(library, 0); }, nullptr,
         [&] { return AreCreatorFieldIndexesComplete(Inner()) != 0; }, [&] { RepairCreatorIndex(library); }},
        {"one field's creator copies", [&] { RebuildCreatorIndex(library, fid); }, nullptr,
         [&] { return AreCreatorFieldIndexesComplete(Inner()) != 0; }, [&] { RepairCreatorIndex(library); }},
    };
    struct Stopped {};
    const std::function<void()> commit = library.flush;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        library.flush = [&] {
            commit();
            throw Stopped();
        };
        EXPECT_THROW(c.rebuild(), Stopped);
        library.flush = commit;
        EXPECT_FALSE(c.whole());
        ASSERT_EQ(ListStoppedWork(Inner()).size(), 1u);
        EXPECT_EQ(ListStoppedWork(Inner())[0].kind, "index");
        if (c.order != nullptr) {
            EXPECT_EQ(GetRecordMap(Inner(), 0, c.order, 15), Inner()->GetObject("Records")) << "the half index";
        } else {
            EXPECT_EQ(GetMyCreatorRecords(Inner()), nullptr) << "the half creator index";
            // A user who may read only what he created still sees each of his records once.
            GetAccess(Inner())->SetProperty("All", Long(0));
            const std::vector<int32_t> his = OwnNumbers();
            GetAccess(Inner())->RemoveProperty("All");
            ASSERT_EQ(his.size(), 1250u);
            EXPECT_TRUE(std::all_of(his.begin(), his.end(), [](int32_t n) { return n % 2 == 1; }))
                << "another creator's record listed";
        }
        c.repair();
        EXPECT_TRUE(c.whole());
        EXPECT_TRUE(ListStoppedWork(Inner()).empty());
        if (c.order != nullptr) {
            HObject* map = GetRecordMap(Inner(), 0, c.order, 15);
            ASSERT_NE(map, Inner()->GetObject("Records"));
            EXPECT_EQ(map->GetProperty("Count").AsInt(), 2500);
        } else {
            HObject* mine = GetMyCreatorRecords(Inner());
            ASSERT_NE(mine, nullptr);
            EXPECT_EQ(GetCreatorCopyIndex(mine, order.c_str())->GetProperty("Count").AsInt(), 1250);
        }
    }
}
