// Operations over every record of a library: deletion by selection and rights in batches with
// commits between (files of earlier batches gone at once, kills at those commits), clearing,
// numbering existing records, removing refused addresses, the field's index operations, and
// the creator index that creator rights build.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "model/access.h"
#include "model/bulk_deletion.h"
#include "model/fields.h"
#include "model/index_rebuild.h"
#include "model/library_log.h"
#include "model/library_root.h"
#include "model/library_services.h"
#include "model/notification.h"
#include "model/record_indexes.h"
#include "model/record_maps.h"
#include "model/records.h"
#include "model/stopped_work.h"
#include "objstore/commit_log.h"
#include "objstore/object_lookups.h"
#include "objstore/odb_database.h"
#include "server/drafts.h"
#include "server/drafts_area.h"
#include "tests/model/model_fixture.h"
#include "tests/model/text_condition_factory.h"
#include "tests/support/cut_child.h"
#include "tests/support/quiet_services.h"
#include "tests/support/raised_code.h"

namespace {

// Bulk deletion builds its searches with the field rights honoured.
class ValueFactory : public HPrefixConditionFactoryDouble {
public:
    ValueFactory() { expectedAccess = 1; }
};

// The deletions of all records sent and logged; every other event is quiet (the settings
// removals do nothing here).
class NotifierDouble : public HDBQuietNotifier {
public:
    void SendDeleteAllNotification(int32_t library) override {
        deleteAll.push_back(library);
        if (onDeleteAll) onDeleteAll();
    }
    void RemoveNotificationConf(HObject*) override {}
    void RemoveMailRecordConf(HObject*) override {}

    std::vector<int32_t> deleteAll;
    std::function<void()> onDeleteAll;
};

class LogDouble : public HDBQuietOperationLog {
public:
    // count=N only on the line of a deletion's end.
    void WriteDeleteAll(int32_t library, int32_t queryId, const char* searchText, int32_t count) override {
        lines.push_back(std::to_string(library) + " " + std::to_string(queryId) + " '" + searchText + "'" +
                        (count >= 0 ? " count=" + std::to_string(count) : ""));
        if (onWrite) onWrite();
    }

    std::vector<std::string> lines;
    std::function<void()> onWrite;
};

int g_commits = 0;
void CountCommits(const char* step) {
    if (std::strcmp(step, "synced") == 0) ++g_commits;
}

}  // namespace

// A library on its own store file: a sorted Text field, a File field with a file on disk per
// record, a Numbering field; creator rights on, everybody may do everything.
class BulkRecordsTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        HDBConditionFactory::Install(&factory);
        HDBNotifier::Install(&notifier);
        HDBOperationLog::Install(&log);
        library = Number(MakeLibrary("lib"));
        HObject* inner = Inner();
        HDBAccess* access = GetOrCreateAccess(inner);
        access->SetProperty("All", Long(15));
        access->SetProperty("Creator", Long(15));
        HDBField* text = CreateField(inner, FieldType::kText);
        text->SetProperty("Sort", Long(1));
        GetOrCreateChild(text, "Index", "DBIndexMap");
        textFid = Number(text);
        factory.fid = textFid;
        fileFid = Number(CreateField(inner, FieldType::kFile));
        HDBField* numbering = CreateField(inner, FieldType::kNumbering);
        numbering->SetProperty("Start", Long(100));
        numbering->SetProperty("NextNumber", Long(100));
        numberingFid = Number(numbering);
        GetOrCreateChild(inner, "CreateTimeIndex", "DBIndexMap");
        users.current = 10;
    }
    void TearDown() override {
        SetCommitStepHook(nullptr);
        HDBConditionFactory::Install(nullptr);
        HDBNotifier::Install(nullptr);
        HDBOperationLog::Install(nullptr);
        ModelTest::TearDown();
    }

    HObject* Inner() { return GetDatabaseInner(library, false); }
    HDBField* Field(int32_t fid) { return GetFieldById(Inner(), fid); }
    std::string FilePath(int32_t record) {
        HString path;
        BuildAttachmentPath(path, library, record, fileFid);
        return path.GetText();
    }
    // count records made as the record editor makes them, by users 10 and 11 in turn, the
    // text value picked by the record number, each with its attachment (on disk with files);
    // committed.
    void AddRecords(int32_t count, const std::function<std::string(int32_t)>& text, bool files = true) {
        std::filesystem::create_directories(std::filesystem::path(FilePath(1)).parent_path());
        for (int32_t i = 0; i < count; ++i) {
            HObject* inner = Inner();
            HRecord* record = CreateRecordInDatabase(inner, 0);
            const int32_t number = record->GetProperty("RNumber").AsInt();
            record->SetProperty("CTime", Stamp(kModelNow - number));
            record->SetProperty("UID", Long(10 + number % 2));
            // Apart in time, as records made one by one are.
            SetRequestTime(kModelNow - number);
            record->SetValue(textFid, Text(text(number).c_str()));
            record->SetValue(fileFid, Text("a.txt"));
            AddToCreatorRecordsIndex(inner, record);
            TouchRecord(inner, record, true);
            UpdateCreateTimeIndex(inner, record, HValue(), true);
            Field(textFid)->AddIndexEntry(record);
            if (files) WriteFileBytes(FilePath(number), "x");
        }
        SetRequestTime(kModelNow);
        ASSERT_EQ(FlushDatabase(library), 1);
    }
    int32_t Count(HObject* map) { return map != nullptr ? map->GetProperty("Count").AsInt() : -1; }
    int32_t CopyCount(int32_t uid, const char* copy) {
        HCalendar* creators = AsDWordMap(Inner()->GetObject("CreatorIndex"));
        HObject* mine = creators != nullptr ? creators->Get(Long(uid)) : nullptr;
        return mine != nullptr ? Count(GetCreatorCopyIndex(mine, copy)) : 0;
    }
    // Every index and creator copy holds exactly the records (all copies summed over users).
    void ExpectIndexesMatchRecords() {
        HObject* inner = Inner();
        const int32_t records = Count(inner->GetObject("Records"));
        EXPECT_EQ(Count(inner->GetObject("WhatsNew")), records);
        EXPECT_EQ(Count(inner->GetObject("CreateTimeIndex")), records);
        EXPECT_EQ(Count(Field(textFid)->GetObject("Index")), records);
        const std::string field = std::to_string(textFid);
        for (const char* copy : {"Records", "WhatsNew", "CreateTime", field.c_str()})
            EXPECT_EQ(CopyCount(10, copy) + CopyCount(11, copy), records) << copy;
        EXPECT_EQ(IsCreateTimeIndexComplete(Inner()), 1);
        EXPECT_EQ(AreFieldIndexesComplete(Inner()), 1);
        EXPECT_EQ(AreCreatorFieldIndexesComplete(Inner()), 1);
    }
    int32_t FilesPresent(int32_t from, int32_t to) {
        int32_t present = 0;
        for (int32_t n = from; n <= to; ++n) present += std::filesystem::exists(FilePath(n)) ? 1 : 0;
        return present;
    }

    ValueFactory factory;
    NotifierDouble notifier;
    LogDouble log;
    int32_t library = 0;
    int32_t textFid = 0;
    int32_t fileFid = 0;
    int32_t numberingFid = 0;
};

TEST_F(BulkRecordsTest, DeletingSelectedRecordsRunsInBatchesAndDropsFilesEarly) {
    AddRecords(2500, [](int32_t n) { return "gone-" + std::to_string(n); });
    int32_t earlyFiles = -1, lateFiles = -1;
    notifier.onDeleteAll = [&] {
        earlyFiles = FilesPresent(1, 2000);
        lateFiles = FilesPresent(2001, 2500);
    };
    g_commits = 0;
    SetCommitStepHook(CountCommits);
    DeleteAllRecords(library, "gone", nullptr, 0);
    SetCommitStepHook(nullptr);
    // Three batches: two commits inside, the last batch left to the request's commit.
    EXPECT_EQ(g_commits, 2);
    EXPECT_EQ(earlyFiles, 0) << "the first two batches' files went with their commits";
    EXPECT_EQ(lateFiles, 500) << "the last batch's files wait for the request's commit";
    EXPECT_EQ(Count(Inner()->GetObject("Records")), 0);
    ExpectIndexesMatchRecords();
    EXPECT_EQ(Inner()->GetProperty("LastNumber").AsInt(), 2500) << "a selection keeps the numbering";
    EXPECT_EQ(notifier.deleteAll, std::vector<int32_t>{library});
    const std::string line = std::to_string(library) + " 0 'gone'";
    EXPECT_EQ(log.lines, (std::vector<std::string>{line, line + " count=2500"}))
        << "a line at the first commit, the count at the end";
    EXPECT_TRUE(factory.owned.empty()) << "every batch's condition released";
    services.Commit();
    EXPECT_EQ(FilesPresent(1, 2500), 0);
}

// A batch whose commit fails keeps its records' files: they still belong to stored records.
TEST_F(BulkRecordsTest, AFailedBatchCommitKeepsTheFiles) {
    AddRecords(1001, [](int32_t n) { return "gone-" + std::to_string(n); });
    ReleaseDatabase(library);
    GetDatabaseInner(library, true);  // the store stays open for reading only
    EXPECT_EQ(RaisedCode([&] { DeleteAllRecords(library, "gone", nullptr, 0); }),
              static_cast<int32_t>(HErrorCode::kStoreOpenedForReading));
    EXPECT_EQ(FilesPresent(1, 1001), 1001);
    EXPECT_TRUE(notifier.deleteAll.empty());
}

TEST_F(BulkRecordsTest, DeletingWithoutSelectionClearsTheLibrary) {
    AddRecords(5, [](int32_t) { return "x"; });
    Field(numberingFid)->SetProperty("NextNumber", Long(150));
    DeleteAllRecords(library, "", "", 0);
    HObject* inner = Inner();
    EXPECT_EQ(Count(inner->GetObject("Records")), 0);
    EXPECT_TRUE(inner->GetProperty("LastNumber").IsEmpty());
    EXPECT_EQ(Field(numberingFid)->GetProperty("NextNumber").AsInt(), 100);
    EXPECT_EQ(inner->GetObject("CreatorIndex")->GetProperty("Count").AsInt(), 0);
    EXPECT_EQ(log.lines, std::vector<std::string>{std::to_string(library) + " 0 '' count=5"});
    // The attachment folder goes after the commit, with whatever it holds.
    EXPECT_TRUE(std::filesystem::exists(FilePath(1)));
    services.Commit();
    EXPECT_FALSE(std::filesystem::exists(programDirectory + "tva/file/DB/" + std::to_string(library)));
    // The creator's next record meets no stale copy entry.
    AddRecords(1, [](int32_t) { return "y"; });
    ExpectIndexesMatchRecords();
}

// A search text of several words picks what the list of that search showed: the records that
// hold every word, wherever each stands, not only those that hold the words as one run.
TEST_F(BulkRecordsTest, ASearchTextOfWordsPicksWordByWord) {
    AddRecords(12, [](int32_t n) { return n % 4 == 0 ? "red apple" : n % 4 == 1 ? "apple red" : "red"; });
    DeleteAllRecords(library, "red apple", nullptr, 0);
    EXPECT_EQ(Count(Inner()->GetObject("Records")), 6) << "records 1, 4, 5, 8, 9 and 12 deleted";
    for (int32_t n = 1; n <= 12; ++n) EXPECT_EQ(GetRecord(Inner(), n) == nullptr, n % 4 <= 1) << n;
    ExpectIndexesMatchRecords();
}

TEST_F(BulkRecordsTest, SelectionsAndRights) {
    // Odd numbers belong to user 11, even ones to user 10.
    AddRecords(12, [](int32_t n) { return n % 3 == 0 ? "three" : "other"; });
    HObject* queries = GetOrCreateChild(Inner(), "Queries", "List");
    HObject* query = CreateObjectOfClass("Object", queries);
    query->SetProperty("Text", Text("three"));
    ASSERT_TRUE(AsCollection(queries)->Add(query));
    const int32_t queryId = Number(query);
    auto remaining = [&] { return Count(Inner()->GetObject("Records")); };

    // Only his own records for a user whose delete right comes from the creator mask.
    GetAccess(Inner())->SetProperty("All", Long(1));
    DeleteAllRecords(library, "three", nullptr, 0);
    EXPECT_EQ(remaining(), 10) << "records 6 and 12";
    EXPECT_EQ(GetRecord(Inner(), 3) != nullptr, true);
    // A guest owns nothing, not even the records that nobody owns.
    users.current = 0;
    DeleteAllRecords(library, "other", nullptr, 0);
    EXPECT_EQ(remaining(), 10);
    // Without creator delete, a denied delete right deletes nothing: the selection path runs.
    users.current = 10;
    GetAccess(Inner())->SetProperty("Creator", Long(1));
    DeleteAllRecords(library, nullptr, nullptr, 0);
    EXPECT_EQ(remaining(), 10);
    ExpectIndexesMatchRecords();

    GetAccess(Inner())->SetProperty("All", Long(15));
    // A stored query by its id.
    DeleteAllRecords(library, nullptr, nullptr, queryId);
    EXPECT_EQ(remaining(), 8) << "records 3 and 9";
    EXPECT_EQ(log.lines.back(), std::to_string(library) + " " + std::to_string(queryId) + " '' count=2");
    const std::string draftKey = OwnDraftKey("abc");
    struct Case {
        const char* what;
        std::function<void()> run;
        int32_t code;
    } cases[] = {
        {"no such query", [&] { DeleteAllRecords(library, nullptr, nullptr, 99999); }, 501},
        {"a query that builds no condition",
         [&] {
             GetListItemById(Inner()->GetObject("Queries"), queryId, 0)->SetProperty("Broken", Long(1));
             DeleteAllRecords(library, nullptr, nullptr, queryId);
         },
         static_cast<int32_t>(HErrorCode::kNotWired)},
        {"no factory",
         [&] {
             HDBConditionFactory::Install(nullptr);
             DeleteAllRecords(library, "other", nullptr, 0);
         },
         static_cast<int32_t>(HErrorCode::kNotWired)},
        {"no operation log",
         [&] {
             HDBOperationLog::Install(nullptr);
             DeleteAllRecords(library, "other", nullptr, 0);
         },
         static_cast<int32_t>(HErrorCode::kNotWired)},
        // A key without a draft file deletes nothing; the drafts themselves are not wired yet.
        {"a key without draft", [&] { DeleteAllRecords(library, nullptr, draftKey.c_str(), 0); }, 0},
        {"a draft without its reader",
         [&] {
             DraftKey key(services.GetDraftContext(), draftKey.c_str());
             std::string path;
             ASSERT_TRUE(key.GetFilePath(path));
             std::filesystem::create_directories(std::filesystem::path(path).parent_path());
             WriteFileBytes(path, "draft");
             DeleteAllRecords(library, nullptr, draftKey.c_str(), 0);
         },
         static_cast<int32_t>(HErrorCode::kNotWired)},
        // Another user's search is not this user's to delete by: it selects nothing.
        {"another user's draft",
         [&] {
             const std::string others = draftKey + "1";
             DraftKey key(services.GetDraftContext(), others.c_str());
             std::string path;
             ASSERT_TRUE(key.GetFilePath(path));
             WriteFileBytes(path, "draft");
             DeleteAllRecords(library, nullptr, others.c_str(), 0);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RaisedCode(c.run), c.code);
        EXPECT_EQ(remaining(), 8) << "nothing deleted";
        HDBConditionFactory::Install(&factory);
        HDBOperationLog::Install(&log);
    }
    ExpectIndexesMatchRecords();
}

// The writer is killed at each commit between batches: at its first step, once its data are
// synced (the store still marked as committing: its mirror restores the batch before), and as
// its mirror update begins (the batch is in). Reopened with the store's own recovery, the
// library holds the records of a batch boundary with indexes and copies to match, and the
// rebuilds leave them equal to the records.
TEST_F(BulkRecordsTest, KilledAtABatchCommitLeavesIndexesMatchingTheRecords) {
    AddRecords(2500, [](int32_t n) { return "gone-" + std::to_string(n); }, false);
    ReleaseDatabase(library);
    const std::string store = GetStoreFilePath(library);
    const std::string kept = ReadFileBytes(store), keptMirror = ReadFileBytes(store + ".mrr");
    static int s_commit, s_killCommit;
    static const char* s_killStep;  // null: the commit's first step
    static bool s_inCommit;
    struct Cut {
        int commit;  // 1-based
        const char* step;
        int32_t records;
    } cuts[] = {{1, nullptr, 2500}, {1, "mirror-begin", 1500}, {2, "synced", 1500}};
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(std::to_string(cut.commit) + " " + (cut.step ? cut.step : "first step"));
        WriteFileBytes(store, kept);
        WriteFileBytes(store + ".mrr", keptMirror);
        s_commit = 1;
        s_killCommit = cut.commit;
        s_killStep = cut.step;
        s_inCommit = false;
        const HCutRun run = RunCutChild([&](std::vector<int>&) {
            SetCommitStepHook([](const char* step) {
                const bool at = s_killStep ? std::strcmp(step, s_killStep) == 0 : !s_inCommit;
                if (s_commit == s_killCommit && at) raise(SIGKILL);
                s_inCommit = true;
                if (std::strcmp(step, "mirror-end") == 0) {
                    ++s_commit;
                    s_inCommit = false;
                }
            });
            try {
                DeleteAllRecords(library, "gone", nullptr, 0);
            } catch (...) {
            }
            return 3;
        });
        ASSERT_TRUE(run.killed);
        // What the next request's open does with a store left marked as committing.
        {
            HOdbDatabase probe(0x80000, 4096);
            HFileException refused;
            if (!probe.Open(store.c_str(), kStoreReadWrite, &refused)) {
                ASSERT_EQ(refused.GetCause(), kFileCauseInvalidFile);
                ASSERT_EQ(HOdbDatabase::RestoreFromMirror(store.c_str()), HRecoveryResult::kDone);
            }
        }
        EXPECT_EQ(Count(Inner()->GetObject("Records")), cut.records);
        ExpectIndexesMatchRecords();
        const HDBLibraryAccess access = LibraryAccessOf(library);
        RebuildCreateTimeIndex(access);
        RebuildFieldIndex(access, textFid);
        RebuildCreatorIndex(access, 0);
        EXPECT_EQ(Count(Inner()->GetObject("Records")), cut.records);
        ExpectIndexesMatchRecords();
        ReleaseDatabase(library);
    }
}

TEST_F(BulkRecordsTest, NumberingExistingRecordsAcrossABatch) {
    AddRecords(1001, [](int32_t) { return "x"; });
    HDBField* numbering = Field(numberingFid);
    numbering->SetProperty("Prefix", Text("N-"));
    numbering->SetProperty("ZeroSuppress", Long(4));
    numbering->SetProperty("Sort", Long(1));
    GetOrCreateChild(numbering, "Index", "DBIndexMap");
    g_commits = 0;
    SetCommitStepHook(CountCommits);
    NumberExistingRecords(library, numberingFid);
    SetCommitStepHook(nullptr);
    EXPECT_EQ(g_commits, 1);
    HObject* inner = Inner();
    for (int32_t n : {1, 1000, 1001}) {
        HRecord* record = AsRecord(GetRecord(inner, n));
        char text[16];
        std::snprintf(text, sizeof text, "N-%04d", 99 + n);
        EXPECT_STREQ(record->GetValue(numberingFid).AsString(), text);
        EXPECT_EQ(GetHiddenValue(record, numberingFid).AsInt(), 99 + n);
        EXPECT_EQ(record->GetProperty("MTime"), Stamp(kModelNow));
        EXPECT_EQ(AsDWordMap(Field(numberingFid)->GetObject("Index"))
                      ->ContainsEntry(record->GetValue(numberingFid), record->GetID()),
                  1);
    }
    EXPECT_EQ(Field(numberingFid)->GetProperty("NextNumber").AsInt(), 1101);
    EXPECT_EQ(Count(Field(numberingFid)->GetObject("Index")), 1001);
    ExpectIndexesMatchRecords();
    // A field that is gone numbers nothing.
    EXPECT_EQ(RaisedCode([&] { NumberExistingRecords(library, 99999); }), 0);
}

// A bulk deletion stopped just after its first batch reached the file (its selection cannot be
// built for the second batch) has its line in the log, written before that batch went in, and
// says how many records it deleted; the same deletion sent again deletes the rest, says nothing,
// and its end's line counts the records of both runs.
TEST_F(BulkRecordsTest, AStoppedDeletionIsLoggedAndSaysHowFarItGot) {
    AddRecords(2500, [](int32_t) { return "gone"; });
    int32_t deletedWhenLogged = -1;
    log.onWrite = [&] {
        deletedWhenLogged = 2500 - Count(Inner()->GetObject("Records"));
        HDBConditionFactory::Install(nullptr);
    };
    EXPECT_EQ(RaisedCode([&] { DeleteAllRecords(library, "gone", nullptr, 0); }),
              static_cast<int32_t>(HErrorCode::kNotWired));
    log.onWrite = nullptr;
    HDBConditionFactory::Install(&factory);
    HDBLibraryServices::Require().CloseLibraryStore(library);
    EXPECT_EQ(log.lines, std::vector<std::string>{std::to_string(library) + " 0 'gone'"})
        << "logged with the first batch";
    EXPECT_EQ(deletedWhenLogged, 1000) << "the line goes before the batch it logs is committed";
    EXPECT_EQ(Count(Inner()->GetObject("Records")), 1500);
    const std::vector<HDBStoppedWork> said = ListStoppedWork(Inner());
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].kind, kDeleteRun);
    EXPECT_EQ(said[0].count, 1000);
    DeleteAllRecords(library, "gone", nullptr, 0);
    EXPECT_EQ(Count(Inner()->GetObject("Records")), 0);
    EXPECT_TRUE(ListStoppedWork(Inner()).empty());
    EXPECT_EQ(log.lines.back(), std::to_string(library) + " 0 'gone' count=2500");
    ExpectIndexesMatchRecords();
}

// The confirming form of a deletion posted again (Back and resend, a second tab) once its deletion
// ended deletes nothing more, also records of its selection added since; it answers the first
// post's count and neither notifies nor logs again. A form without a key is a new deletion.
TEST_F(BulkRecordsTest, ADeletionsFormPostedAgainDeletesNothingMore) {
    AddRecords(1500, [](int32_t) { return "gone"; });
    EXPECT_EQ(DeleteAllRecords(library, "gone", nullptr, 0, "k-1"), 1500);
    AddRecords(3, [](int32_t) { return "gone"; });
    const std::vector<std::string> lines = log.lines;
    EXPECT_EQ(DeleteAllRecords(library, "gone", nullptr, 0, "k-1"), 1500);
    EXPECT_EQ(Count(Inner()->GetObject("Records")), 3);
    EXPECT_EQ(log.lines, lines);
    EXPECT_EQ(notifier.deleteAll.size(), 1u);
    EXPECT_EQ(DeleteAllRecords(library, "gone", nullptr, 0, "k-2"), 3);
    EXPECT_EQ(Count(Inner()->GetObject("Records")), 0);
}

// A numbering stopped after its first batch reached the file says so, with the records it did;
// a record added meanwhile gets its number from the counter when it is made. Sent again (the
// field's form, or the finish the pages offer) the numbering numbers only the records it had not
// reached, on from where its counter stood: the added record keeps its number, every record has
// one, and no number is given twice. Both a first numbering and one that numbers anew records
// that already had numbers (their old numbers are replaced, the added record's is not).
TEST_F(BulkRecordsTest, AStoppedNumberingFinishesOnlyTheRecordsItHadNotReached) {
    struct Case {
        const char* what;
        bool numberedBefore;
    } cases[] = {{"first numbering", false}, {"numbering anew", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearRecords(library, true);
        AddRecords(2500, [](int32_t) { return "x"; });
        const int32_t first = Field(numberingFid)->GetProperty("NextNumber").AsInt();
        if (c.numberedBefore) NumberExistingRecords(library, numberingFid);
        // Numbered anew, the records get the numbers after their old ones.
        const int32_t from = c.numberedBefore ? first + 2500 : first;
        struct Stopped {};
        HDBLibraryAccess stopping = LibraryAccessOf(library);
        stopping.flush = [commit = stopping.flush] {
            commit();
            throw Stopped();
        };
        EXPECT_THROW(NumberExistingRecords(stopping, numberingFid), Stopped);
        const std::vector<HDBStoppedWork> said = ListStoppedWork(Inner());
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0].kind, kNumberingRun);
        EXPECT_EQ(said[0].fid, numberingFid);
        EXPECT_EQ(said[0].count, 1000);
        EXPECT_EQ(GetHiddenValue(AsRecord(GetRecord(Inner(), 1)), numberingFid).AsInt(), from);
        EXPECT_EQ(GetHiddenValue(AsRecord(GetRecord(Inner(), 1001)), numberingFid).IsEmpty(), !c.numberedBefore);

        // A record made after the stop, numbered as a new record is.
        AddRecords(1, [](int32_t) { return "added"; }, false);
        HRecord* added = AsRecord(GetRecord(Inner(), 2501));
        ASSERT_NE(added, nullptr);
        AssignNextNumber(added, Field(numberingFid));
        const int32_t addedNumber = GetHiddenValue(added, numberingFid).AsInt();
        EXPECT_EQ(addedNumber, from + 1000);
        ASSERT_EQ(FlushDatabase(library), 1);

        NumberExistingRecords(library, numberingFid);
        EXPECT_TRUE(ListStoppedWork(Inner()).empty());
        EXPECT_EQ(GetHiddenValue(AsRecord(GetRecord(Inner(), 2501)), numberingFid).AsInt(), addedNumber)
            << "a number once given never changes";
        std::set<int32_t> numbers;
        for (int32_t n = 1; n <= 2501; ++n) {
            const int32_t number = GetHiddenValue(AsRecord(GetRecord(Inner(), n)), numberingFid).AsInt();
            ASSERT_GE(number, from) << n;
            ASSERT_TRUE(numbers.insert(number).second) << "number " << number << " given twice, at record " << n;
        }
        // The records the stopped run had not reached follow the added one, in record order.
        for (int32_t n : {1, 1000}) EXPECT_EQ(GetHiddenValue(AsRecord(GetRecord(Inner(), n)), numberingFid).AsInt(), from + n - 1);
        for (int32_t n : {1001, 2500})
            EXPECT_EQ(GetHiddenValue(AsRecord(GetRecord(Inner(), n)), numberingFid).AsInt(), from + n) << n;
        EXPECT_EQ(Field(numberingFid)->GetProperty("NextNumber").AsInt(), from + 2501);
        ExpectIndexesMatchRecords();
    }
    // With nothing stopped, the numbering asked for again numbers every record anew.
    const int32_t next = Field(numberingFid)->GetProperty("NextNumber").AsInt();
    NumberExistingRecords(library, numberingFid);
    EXPECT_EQ(GetHiddenValue(AsRecord(GetRecord(Inner(), 1)), numberingFid).AsInt(), next);
    EXPECT_EQ(GetHiddenValue(AsRecord(GetRecord(Inner(), 2501)), numberingFid).AsInt(), next + 2500);
    EXPECT_TRUE(ListStoppedWork(Inner()).empty());
}

TEST_F(BulkRecordsTest, RefusedAddressesLeaveRecordsAndIndex) {
    HDBField* url = CreateField(Inner(), FieldType::kURL);
    const int32_t urlFid = Number(url);
    url->SetProperty("Sort", Long(1));
    GetOrCreateChild(url, "Index", "DBIndexMap");
    const char* addresses[] = {"http://ok/", "javascript:alert(1)", "", "vbscript:x", "mailto:a@b"};
    for (const char* address : addresses) {
        HRecord* record = CreateRecordInDatabase(Inner(), 0);
        record->SetValue(urlFid, Text(address));
        url->AddIndexEntry(record);
    }
    RemoveDisallowedUrlValues(LibraryAccessOf(library));
    HObject* inner = Inner();
    HCalendar* index = AsDWordMap(Field(urlFid)->GetObject("Index"));
    for (int32_t n = 1; n <= 5; ++n) {
        SCOPED_TRACE(addresses[n - 1]);
        HRecord* record = AsRecord(GetRecord(inner, n));
        const bool refused = n == 2 || n == 4;
        EXPECT_EQ(std::string(record->GetValue(urlFid).AsString()), refused ? "" : addresses[n - 1]);
        EXPECT_EQ(index->ContainsEntry(record->GetValue(urlFid), record->GetID()), 1) << "the index follows";
    }
    EXPECT_EQ(Count(Field(urlFid)->GetObject("Index")), 5);
}

TEST_F(BulkRecordsTest, FieldIndexOperationsKeepTheCreatorCopy) {
    HObject* inner = Inner();
    HRecord* record = CreateRecordInDatabase(inner, 0);
    record->SetProperty("UID", Long(10));
    HDBField* text = Field(textFid);
    const std::string copy = std::to_string(textFid);
    auto held = [&](const HValue& key) {
        HCalendar* mine = AsDWordMap(GetCreatorCopyIndex(GetMyCreatorRecords(inner), copy.c_str()));
        const int32_t inIndex = AsDWordMap(text->GetObject("Index"))->ContainsEntry(key, record->GetID());
        const int32_t inCopy = mine != nullptr ? mine->ContainsEntry(key, record->GetID()) : 0;
        return std::to_string(inIndex) + std::to_string(inCopy);
    };
    record->SetValue(textFid, Text("a"));
    text->AddIndexEntry(record);
    EXPECT_EQ(held(Text("a")), "11");
    record->SetValue(textFid, Text("b"));
    text->UpdateIndexEntry(record, Text("a"));
    EXPECT_EQ(held(Text("a")), "00");
    EXPECT_EQ(held(Text("b")), "11");
    text->RemoveRecordFromIndex(record);
    EXPECT_EQ(held(Text("b")), "00");
    text->RemoveRecordFromIndex(record);  // not there: passed over
    // A field without an index is left alone.
    HDBField* plain = CreateField(inner, FieldType::kString);
    plain->AddIndexEntry(record);
    EXPECT_EQ(plain->GetObject("Index"), nullptr);
}

TEST_F(BulkRecordsTest, CreatorRightsBuildTheCreatorIndex) {
    AddRecords(4, [](int32_t) { return "x"; });
    SetDatabaseAccessEntry(library, Text("Creator"), false, false, false, false);
    EXPECT_EQ(Inner()->GetObject("CreatorIndex"), nullptr);
    SetDatabaseAccessEntry(library, Text("Creator"), true, true, false, false);
    ASSERT_NE(Inner()->GetObject("CreatorIndex"), nullptr);
    ExpectIndexesMatchRecords();
    EXPECT_EQ(CopyCount(10, "Records"), 2);
}

// Record and library addresses from the request's base address, through the notification address.
TEST_F(ModelTest, RecordAndLibraryUrls) {
    struct Case {
        const char* base;    // null: the request gives none
        const char* notify;  // null: no notification address
        const char* record;
        const char* library;
    } cases[] = {
        {nullptr, nullptr, "", ""},
        {"http://h:8080/cgi-bin/", nullptr, "http://h:8080/cgi-bin/db?page=DBRecord&did=3&rid=7",
         "http://h:8080/cgi-bin/db?page=DBView&did=3"},
        {"http://h:8080/cgi-bin/", "https://out/x/db?", "https://out/x/db?page=DBRecord&did=3&rid=7",
         "https://out/x/db?page=DBView&did=3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base ? c.base : "(none)");
        services.baseURL = c.base ? c.base : "";
        HObject* notify = GetOrCreateChild(db, "MailNotifyURL", "Object");
        notify->SetProperty("NotifyURL", Long(c.notify ? 1 : 0));
        notify->SetProperty("NotifyURLString", Text(c.notify ? c.notify : ""));
        HString url;
        BuildRecordURL(3, 7, url);
        EXPECT_STREQ(url.GetText(), c.record);
        BuildDatabaseURL(3, url);
        EXPECT_STREQ(url.GetText(), c.library);
    }
}
