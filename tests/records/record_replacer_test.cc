// Bulk replacement over a real library store: 2500 records in three pages with the store
// committed between them, dependent calculations and indexes kept as a rebuild makes them, the
// selection modes, the notification and the log line, a failure on a later page, the typo that
// would clear a number everywhere, the texts of the confirmation page, and the records an open
// edit form holds.
#include "records/record_replacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "model/access.h"
#include "model/index_map.h"
#include "model/index_rebuild.h"
#include "model/library_services.h"
#include "model/library_store.h"
#include "model/stopped_work.h"
#include "query/stored_queries.h"
#include "server/data_stores.h"
#include "server/db_system.h"
#include "tests/query/saved_search.h"
#include "tests/records/replace_fixture.h"

namespace {

constexpr int32_t kRecords = 2500;

std::string ShownText(const HValue& value) { return value.IsEmpty() ? "(none)" : value.AsString(); }

}  // namespace

class RecordReplacerTest : public ReplaceTest {
protected:
    void SetUp() override {
        ReplaceTest::SetUp();
        name = AddField(FieldType::kString, {{"Sort", Long(1)}});
        amount = AddField(FieldType::kNumber, {{"Decimal", Long(2)}});
        doubled = AddTimesField(amount, 2);
        factory.fid = name;
    }

    // count records: name "item <i>" ("odd"/"even" after it), amount i.
    void AddRecords(int32_t count) {
        for (int32_t i = 1; i <= count; ++i) {
            HRecord* record = NewRecord();
            record->SetValue(name, TextValue(("item " + std::to_string(i) + (i % 2 ? " odd" : " even")).c_str()));
            record->SetValue(amount, Real(i));
        }
        RecalculateFields(LibraryAccessOf(library), {doubled});
        RebuildFieldSortIndex(LibraryAccessOf(library), name);
        RebuildFieldSortIndex(LibraryAccessOf(library), doubled);
        ASSERT_EQ(FlushDatabase(library), 1);
    }
    int32_t Replace(std::vector<std::pair<std::string, const char*>> args) {
        Args(std::move(args));
        return ReplaceRecords(request, library);
    }
    // The field's index entries, key and record, in an order of their own.
    std::vector<std::string> IndexEntries(int32_t fid) {
        auto* map = dynamic_cast<HDBIndexMap*>(FieldOf(fid)->GetObject("Index"));
        std::vector<std::string> entries;
        if (map == nullptr) return entries;
        HBTreeWalk walk;
        map->FindAll(walk);
        while (map->Settle(walk, map->m_reverse)) {
            HDBIndexItem& item = map->StepForward(walk);
            entries.push_back(ShownText(item.m_key) + "@" + std::to_string(item.GetID()));
        }
        std::sort(entries.begin(), entries.end());
        return entries;
    }
    // The index as the request left it equals the index a rebuild makes.
    void ExpectIndexAsRebuilt(int32_t fid) {
        const std::vector<std::string> kept = IndexEntries(fid);
        EXPECT_EQ(kept.size(), static_cast<size_t>(kRecords));
        RebuildFieldSortIndex(LibraryAccessOf(library), fid);
        EXPECT_EQ(IndexEntries(fid), kept) << "field " << fid;
    }
    std::string Fid(int32_t fid) { return std::to_string(fid); }

    int32_t name = 0, amount = 0, doubled = 0;
};

TEST_F(RecordReplacerTest, ThreePagesKeepCalculationsAndIndexes) {
    AddRecords(kRecords);
    system.SetRequestTime(kModelNow + 60);
    const std::string fid = Fid(amount);
    EXPECT_EQ(Replace({{"FID", fid.c_str()}, {"ReplaceType", "1"}, {"NewStr", "3"}}), kRecords);
    for (int32_t number : {1, 1000, 1001, 2000, 2001, kRecords}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(Record(number)->GetValue(amount).AsDouble(), 3.0);
        EXPECT_EQ(Record(number)->GetValue(doubled).AsDouble(), 6.0);
        EXPECT_EQ(Record(number)->GetProperty("MTime").AsInt(), kModelNow + 60);
    }
    EXPECT_EQ(Inner()->GetProperty("MTime").AsInt(), kModelNow + 60);
    ExpectIndexAsRebuilt(doubled);
    const std::string lib = std::to_string(library);
    EXPECT_EQ(notifier.sent, std::vector<std::string>{lib + " " + fid + " '' '3' 2500 1"});
    const std::string line = lib + " " + fid + " old='' new='3' query=0 text='' overwrite=1";
    EXPECT_EQ(log.lines, (std::vector<std::string>{line, line + " count=2500"}))
        << "a line at the first commit, the count at the end";

    // Matching text over every field: each occurrence, the sorted name index kept.
    notifier.sent.clear();
    log.lines.clear();
    EXPECT_EQ(Replace({{"FID", "0"}, {"OldStr", "odd"}, {"NewStr", "\x8A\xEF"}}), kRecords / 2);  // "奇"
    EXPECT_EQ(ShownText(Record(1)->GetValue(name)), "item 1 \x8A\xEF");
    EXPECT_EQ(ShownText(Record(2)->GetValue(name)), "item 2 even");
    ExpectIndexAsRebuilt(name);
    const std::string every = lib + " 0 old='odd' new='\x8A\xEF' query=0 text='' overwrite=0";
    EXPECT_EQ(log.lines, (std::vector<std::string>{every, every + " count=1250"}));
}

// The store is committed after each full page that has a successor, never after the last one:
// closing the store without the request's commit keeps exactly the first two pages.
TEST_F(RecordReplacerTest, PagesBeforeTheLastAreCommitted) {
    AddRecords(kRecords);
    const std::string fid = Fid(name);
    EXPECT_EQ(Replace({{"FID", fid.c_str()}, {"OldStr", "item"}, {"NewStr", "thing"}}), kRecords);
    ASSERT_TRUE(RequireDBSystem().GetDataStores().CloseDatabaseStore(library));
    for (int32_t number : {1, 2000, 2001, kRecords}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(ShownText(Record(number)->GetValue(name)).substr(0, 5), number <= 2000 ? "thing" : "item ");
    }
}

// A replacement stopped just after its first page reached the file (its selection cannot be
// built for the second page) has its line without a count, written before that page went in;
// sent again it changes only the rest, and its end's line counts the records of both runs.
TEST_F(RecordReplacerTest, AStoppedReplacementIsCountedOnceAtItsEnd) {
    AddRecords(kRecords);
    const std::string fid = Fid(name);
    const std::vector<std::pair<std::string, const char*>> args = {
        {"FID", fid.c_str()}, {"Text", "item"}, {"OldStr", "item"}, {"NewStr", "item x"}};
    log.onWrite = [] { HDBConditionFactory::Install(nullptr); };
    EXPECT_EQ(RaisedCode([&] { Replace(args); }), Code(HErrorCode::kNotWired));
    log.onWrite = nullptr;
    HDBConditionFactory::Install(&factory);
    ASSERT_TRUE(RequireDBSystem().GetDataStores().CloseDatabaseStore(library));
    const std::string line =
        std::to_string(library) + " " + fid + " old='item' new='item x' query=0 text='item' overwrite=0";
    EXPECT_EQ(log.lines, std::vector<std::string>{line});
    EXPECT_EQ(Replace(args), kRecords - 1000);
    for (int32_t number : {1, 1000, 1001, kRecords})
        EXPECT_EQ(ShownText(Record(number)->GetValue(name)),
                  "item x " + std::to_string(number) + (number % 2 ? " odd" : " even"));
    EXPECT_EQ(log.lines.back(), line + " count=2500");
}

// While nobody waits for the library, pages are held uncommitted up to the walk's bound: with
// the bound as shipped nothing of three pages is committed before the request's commit.
TEST_F(RecordReplacerTest, PagesAreHeldWhileNobodyWaits) {
    SetBatchesHeldAtMost(0);
    AddRecords(kRecords);
    ASSERT_EQ(FlushDatabase(library), 1);
    const std::string fid = Fid(name);
    EXPECT_EQ(Replace({{"FID", fid.c_str()}, {"OldStr", "item"}, {"NewStr", "thing"}}), kRecords);
    ASSERT_TRUE(RequireDBSystem().GetDataStores().CloseDatabaseStore(library));
    for (int32_t number : {1, 1000, 1001, kRecords}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(ShownText(Record(number)->GetValue(name)).substr(0, 5), "item ");
    }
}

// A selection that an index answers is walked over its own records only, 1000 of them to a
// page with the store committed between pages: closing the store without the request's commit
// keeps exactly the first page of the selection.
TEST_F(RecordReplacerTest, AnIndexedSelectionIsPagedOverItsOwnRecords) {
    static auto* queryClasses = new HDBQueryRegistrars;
    (void)queryClasses;
    constexpr int32_t kMany = 4400;
    AddRecords(kMany);
    RebuildFieldSortIndex(LibraryAccessOf(library), amount);
    HSavedSearch search;
    HCountingConditionFactory counting(search.conditions);
    // The amounts from 3302 on: 1099 records, a quarter of the library less one.
    HDBQuery* query = GetOrCreateQueries(Inner())->NewQuery();
    HObject* item = query->AddConditionItem(1);
    item->SetProperty("FID", Long(amount));
    item->SetProperty("Text", "3302");
    item->SetProperty("Expr", "GE");
    const std::string queryId = std::to_string(Number(query));
    ASSERT_EQ(FlushDatabase(library), 1);
    const std::string fid = Fid(name);
    EXPECT_EQ(Replace({{"FID", fid.c_str()}, {"QID", queryId.c_str()}, {"OldStr", "item"}, {"NewStr", "thing"}}), 1099);
    EXPECT_EQ(counting.asked, 1099);
    ASSERT_TRUE(RequireDBSystem().GetDataStores().CloseDatabaseStore(library));
    for (int32_t number : {1, 3301, 3302, 4301, 4302, kMany}) {
        SCOPED_TRACE(number);
        const bool firstPage = number >= 3302 && number <= 4301;
        EXPECT_EQ(ShownText(Record(number)->GetValue(name)).substr(0, 5), firstPage ? "thing" : "item ");
    }
}

TEST_F(RecordReplacerTest, SelectionsAndWhatIsLogged) {
    AddRecords(30);
    HObject* queries = GetOrCreateChild(Inner(), "Queries", "List");
    HObject* query = CreateObjectOfClass("Object", queries);
    AsCollection(queries)->AddTail(query);
    query->SetProperty("Text", "item 2");
    const std::string queryId = std::to_string(Number(query));
    const std::string fid = Fid(name);
    const std::string lib = std::to_string(library);
    using A = std::vector<std::pair<std::string, const char*>>;
    struct Case {
        const char* what;
        A args;
        int32_t count;
        std::string logged;  // empty: no line, no notification
    } cases[] = {
        {"all records", A{{"OldStr", "item"}, {"NewStr", "x"}}, 30, "old='item' new='x' query=0 text='' overwrite=0"},
        // A search text picks word by word: "item" and "1" anywhere (1, 10-19, 21).
        {"search text", A{{"Text", "item 1"}, {"OldStr", "item"}, {"NewStr", "x"}}, 12,
         "old='item' new='x' query=0 text='item 1' overwrite=0"},
        {"stored query", A{{"QID", queryId.c_str()}, {"OldStr", "item"}, {"NewStr", "x"}}, 11,
         "old='item' new='x' query=" + queryId + " text='' overwrite=0"},
        // The search text picks the records; the log names the query all the same.
        {"search text before query", A{{"QID", queryId.c_str()}, {"Text", "item 3"}, {"OldStr", "item"}, {"NewStr", "x"}},
         4, "old='item' new='x' query=" + queryId + " text='' overwrite=0"},
        {"overwrite: no old text, the new one", A{{"Text", "item 7"}, {"ReplaceType", "1"}, {"OldStr", "z"}, {"NewStr", "x"}}, 3,
         "old='z' new='x' query=0 text='item 7' overwrite=1"},
        {"no such query", A{{"QID", "4242"}, {"OldStr", "item"}, {"NewStr", "x"}}, 0, ""},
        {"query id 0 is no query", A{{"QID", "0"}, {"OldStr", "item"}, {"NewStr", "x"}}, 0, ""},
        {"draft key without a draft", A{{"SSID", "1abcdef"}, {"OldStr", "item"}, {"NewStr", "x"}}, 0, ""},
        {"nothing matches", A{{"OldStr", "zzz"}, {"NewStr", "x"}}, 0, ""},
        {"no such field", A{{"FID", "4242"}, {"OldStr", "item"}, {"NewStr", "x"}}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        notifier.sent.clear();
        log.lines.clear();
        for (int32_t r = 1; r <= 30; ++r)
            Record(r)->SetValue(name, TextValue(("item " + std::to_string(r)).c_str()));
        A args = c.args;
        if (std::none_of(args.begin(), args.end(), [](auto& a) { return a.first == "FID"; })) args.push_back({"FID", fid.c_str()});
        EXPECT_EQ(Replace(args), c.count);
        int32_t changed = 0;
        for (int32_t r = 1; r <= 30; ++r) changed += ShownText(Record(r)->GetValue(name))[0] == 'x' ? 1 : 0;
        EXPECT_EQ(changed, c.count);
        if (c.logged.empty()) {
            EXPECT_TRUE(log.lines.empty());
            EXPECT_TRUE(notifier.sent.empty());
        } else {
            EXPECT_EQ(log.lines,
                      std::vector<std::string>{lib + " " + fid + " " + c.logged + " count=" + std::to_string(c.count)});
            EXPECT_EQ(notifier.sent.size(), 1u);
        }
    }
}

// A draft saved as the search form saves it, read through the process's draft loader and
// condition factory: the records it picks are replaced and no others; the log names no
// selection. Another user's key picks nothing and changes nothing.
TEST_F(RecordReplacerTest, ASavedSearchDraftPicksItsRecords) {
    AddRecords(30);
    HSavedSearch search;
    HPersist* user = store.CreateObject("Object");
    ASSERT_EQ(store.SetRootChild("User", user), 1);
    request.SetLogin(user, "");
    const std::string key = "1-draft-u" + std::to_string(user->GetID());
    const std::string others = "1-draft-u" + std::to_string(user->GetID() + 1);
    HSavedSearch::SaveDraft(key.c_str(), name, "item 1", "CO");
    std::filesystem::copy_file(RequireDBSystem().GetDrafts().GetDraftContext().GetSlotFolder(1) + "/" + key,
                               RequireDBSystem().GetDrafts().GetDraftContext().GetSlotFolder(1) + "/" + others);
    const std::string fid = Fid(name);
    EXPECT_EQ(Replace({{"FID", fid.c_str()}, {"SSID", others.c_str()}, {"OldStr", "item"}, {"NewStr", "x"}}), 0);
    for (int32_t r = 1; r <= 30; ++r) EXPECT_EQ(ShownText(Record(r)->GetValue(name)).front(), 'i') << r;
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(Replace({{"FID", fid.c_str()}, {"SSID", key.c_str()}, {"OldStr", "item"}, {"NewStr", "x"}}), 11);
    for (int32_t r = 1; r <= 30; ++r) {
        const bool picked = std::to_string(r).front() == '1';
        EXPECT_EQ(ShownText(Record(r)->GetValue(name)).front(), picked ? 'x' : 'i') << r;
    }
    EXPECT_EQ(log.lines, std::vector<std::string>{std::to_string(library) + " " + fid +
                                                  " old='item' new='x' query=0 text='' overwrite=0 count=11"});
    EXPECT_EQ(notifier.sent.size(), 1u);
}

// Every field at once: a record changed in two fields counts once.
TEST_F(RecordReplacerTest, TwoFieldsOfOneRecordCountOnce) {
    const int32_t second = AddField(FieldType::kText);
    AddRecords(4);
    Record(1)->SetValue(second, TextValue("item too"));
    Record(2)->SetValue(name, TextValue("none"));
    EXPECT_EQ(Replace({{"OldStr", "item"}, {"NewStr", "x"}}), 3);
    EXPECT_EQ(ShownText(Record(1)->GetValue(second)), "x too");
    EXPECT_EQ(notifier.sent, std::vector<std::string>{std::to_string(library) + " 0 'item' 'x' 3 0"});
}

// A page that fails keeps the pages committed before it, and only those are announced: the
// failing page is dropped, not committed with the announcement.
TEST_F(RecordReplacerTest, AFailureOnALaterPageAnnouncesTheCommittedPages) {
    AddRecords(kRecords);
    FieldOf(name)->SetProperty("Necessary", Long(1));
    const HValue former = Record(1500)->GetValue(name);
    Record(1500)->SetValue(name, TextValue("odd"));
    FieldOf(name)->UpdateIndexEntry(Record(1500), former);
    ASSERT_EQ(FlushDatabase(library), 1);
    const std::string fid = Fid(name);
    system.SetRequestTime(kModelNow + 60);
    EXPECT_EQ(RaisedCode([&] { Replace({{"FID", fid.c_str()}, {"OldStr", "odd"}, {"NewStr", ""}}); }),
              Code(HErrorCode::kNameEmpty));
    const std::string lib = std::to_string(library);
    EXPECT_EQ(notifier.sent, std::vector<std::string>{lib + " " + fid + " 'odd' '' 500 0"});
    EXPECT_EQ(log.lines, std::vector<std::string>{lib + " " + fid + " old='odd' new='' query=0 text='' overwrite=0"});
    EXPECT_EQ(Inner()->GetProperty("MTime").AsInt(), kModelNow + 60);
    EXPECT_EQ(ShownText(Record(999)->GetValue(name)), "item 999 ");
    EXPECT_EQ(ShownText(Record(1001)->GetValue(name)), "item 1001 odd") << "the failing page is not committed";
    EXPECT_EQ(ShownText(Record(1500)->GetValue(name)), "odd");
    ExpectIndexAsRebuilt(name);

    // A failure on the first page announces nothing.
    notifier.sent.clear();
    log.lines.clear();
    Record(3)->SetValue(name, TextValue("odd"));
    EXPECT_EQ(RaisedCode([&] { Replace({{"FID", fid.c_str()}, {"OldStr", "odd"}, {"NewStr", ""}}); }),
              Code(HErrorCode::kNameEmpty));
    EXPECT_TRUE(notifier.sent.empty());
    EXPECT_TRUE(log.lines.empty());
}

// Overwriting a number with a text that is not one is refused before any record changes; only an
// empty text clears.
TEST_F(RecordReplacerTest, ANumberTypoChangesNoRecord) {
    AddRecords(kRecords);
    const std::string fid = Fid(amount);
    for (const char* typo : {"1O", "abc", "3,5"}) {
        SCOPED_TRACE(typo);
        EXPECT_EQ(RaisedCode([&] { Replace({{"FID", fid.c_str()}, {"ReplaceType", "1"}, {"NewStr", typo}}); }),
                  Code(HErrorCode::kReplaceNumberInvalid));
        EXPECT_EQ(Record(1)->GetValue(amount).AsDouble(), 1.0);
        EXPECT_EQ(Record(kRecords)->GetValue(amount).AsDouble(), static_cast<double>(kRecords));
    }
    EXPECT_TRUE(notifier.sent.empty());
    EXPECT_EQ(Replace({{"FID", fid.c_str()}, {"ReplaceType", "1"}, {"NewStr", ""}}), kRecords);
    EXPECT_TRUE(Record(7)->GetValue(amount).IsEmpty());
    EXPECT_TRUE(Record(7)->GetValue(doubled).IsEmpty() || Record(7)->GetValue(doubled).AsDouble() == 0);
}

// The confirmation page's texts: canonical by the field's type, "OldStr" only when matching.
TEST_F(RecordReplacerTest, ConfirmationTexts) {
    const int32_t flag = AddField(FieldType::kBoolean);
    const int32_t span = AddField(FieldType::kTimeSpan, {{"UnitDay", Long(1)}, {"UnitHour", Long(1)}});
    const int32_t day = AddField(FieldType::kDate);
    using A = std::vector<std::pair<std::string, const char*>>;
    const std::string f = Fid(flag), s = Fid(span), d = Fid(day);
    struct Case {
        const char* what;
        A args;
        const char* oldText;  // null: not written back
        const char* newText;
    } cases[] = {
        {"boolean", A{{"FID", f.c_str()}, {"OldStr", "5"}, {"NewStr", ""}}, "1", "0"},
        {"time span", A{{"FID", s.c_str()}, {"DayOldStr", "1"}, {"HourOldStr", "2"}, {"HourNewStr", "27"}}, "1:02", "1:03"},
        {"date", A{{"FID", d.c_str()}, {"DateOldStr.Year", "2024"}, {"DateOldStr.Month", "3"}, {"DateOldStr.Day", "4"},
                   {"DateNewStr", "da.2025.12.31"}},
         "2024/3/4", "2025/12/31"},
        {"overwrite", A{{"FID", f.c_str()}, {"ReplaceType", "1"}, {"NewStr", "1"}}, nullptr, "1"},
        {"every field", A{{"OldStr", "\x8C\xC3"}, {"NewStr", "new"}}, "\x8C\xC3", "new"},  // "古"
        {"no such field", A{{"FID", "4242"}, {"OldStr", "a"}, {"NewStr", "b"}}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Args(c.args);
        MakeReplaceStrings(request, library);
        const HValue* oldText = request.GetArgs().FindValue("OldStr");
        if (c.oldText != nullptr) {
            ASSERT_NE(oldText, nullptr);
            EXPECT_EQ(ShownText(*oldText) == "(none)" ? "" : ShownText(*oldText), c.oldText);
        } else {
            EXPECT_EQ(oldText, nullptr);
        }
        EXPECT_EQ(std::string(request.GetArgs().FindValue("NewStr")->AsString()), c.newText);
    }
}

// Who may replace what: a user whose write right comes from the creator mask changes only his own
// records; a guest under creator rights and a user without any write right change nothing.
TEST_F(RecordReplacerTest, OnlyTheRecordsTheUserMayWrite) {
    AddRecords(6);
    for (int32_t r : {2, 5}) Record(r)->SetProperty("UID", Long(10));
    Record(3)->SetProperty("UID", Long(11));
    HDBAccess* access = GetOrCreateAccess(Inner());
    access->SetProperty("All", Long(1));
    access->SetProperty("Creator", Long(15));
    const std::string fid = Fid(name);
    const std::vector<std::pair<std::string, const char*>> args = {{"FID", fid.c_str()}, {"OldStr", "item"}, {"NewStr", "x"}};
    users.current = 0;
    EXPECT_EQ(Replace(args), 0) << "a guest owns nothing";
    users.current = 10;
    EXPECT_EQ(Replace(args), 2);
    for (int32_t r = 1; r <= 6; ++r) EXPECT_EQ(ShownText(Record(r)->GetValue(name))[0] == 'x', r == 2 || r == 5) << r;
    GetAccess(Inner())->SetProperty("Creator", Long(1));
    EXPECT_EQ(Replace({{"FID", fid.c_str()}, {"OldStr", "x"}, {"NewStr", "y"}}), 0) << "no write right at all";
    EXPECT_TRUE(notifier.sent.size() == 1 && log.lines.size() == 1);
}

// An open edit form would save its values back over the replacement: the records under a current
// lock (a guest's here; a user's is the same lock) are left alone and listed, in record order;
// a lock that ran out holds nothing.
TEST_F(RecordReplacerTest, RecordsUnderAnEditLockAreLeftAloneAndListed) {
    AddRecords(6);
    HValue expired;
    expired.SetTimeStamp(HDBLibraryServices::Require().GetRequestTime() - 3600);
    for (int32_t r : {2, 4, 5}) {
        StampMTime(Record(r), "ETime");
        Record(r)->SetProperty("SSID", "an open form");
    }
    Record(4)->SetProperty("ETime", expired);
    const std::string fid = Fid(name);
    Args({{"FID", fid.c_str()}, {"OldStr", "item"}, {"NewStr", "x"}});
    std::vector<int32_t> locked;
    EXPECT_EQ(ReplaceRecords(request, library, &locked), 4);
    EXPECT_EQ(locked, (std::vector<int32_t>{2, 5}));
    for (int32_t r = 1; r <= 6; ++r) EXPECT_EQ(ShownText(Record(r)->GetValue(name))[0] == 'x', r != 2 && r != 5) << r;
}

// The same replacement over the same selection after a stop, by the user whose own records it
// reached or by one who may change every record, in either order: each record is replaced once,
// no mark is left once a run over every record ended, and the end lines of the log count each
// record once.
TEST_F(RecordReplacerTest, AStoppedRunIsFinishedOverEveryReachOnce) {
    // The writer (user 10) may change only his own records; the manager (user 1) every record.
    struct Run {
        int32_t user;
        bool stops;
    };
    struct Case {
        const char* what;
        std::vector<Run> runs;
    };
    const Case cases[] = {
        {"the writer stopped, the manager over every record", {{10, true}, {1, false}}},
        {"the manager stopped, the writer his own, the manager again", {{1, true}, {10, false}, {1, false}}},
        {"the writer stopped, the manager stopped, the manager again", {{10, true}, {1, true}, {1, false}}},
        {"the writer stopped, the manager stopped, the writer again, the manager again",
         {{10, true}, {1, true}, {10, false}, {1, false}}},
    };
    const std::string fid = Fid(name);
    const std::vector<std::pair<std::string, const char*>> args = {
        {"FID", fid.c_str()}, {"Text", "item"}, {"OldStr", "item"}, {"NewStr", "item x"}};
    auto reach = [&](int32_t user) {
        users.current = user;
        HDBAccess* access = GetOrCreateAccess(Inner());
        access->SetProperty("All", Long(user == 1 ? 3 : 1));
        access->SetProperty("Creator", Long(15));
    };
    AddRecords(kRecords);
    // The writer's records: the first 500 and the last 500.
    for (int32_t number = 1; number <= kRecords; ++number)
        if (number <= 500 || number > 2000) Record(number)->SetProperty("UID", Long(10));
    ASSERT_EQ(FlushDatabase(library), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.lines.clear();
        for (const Run& run : c.runs) {
            reach(run.user);
            if (!run.stops) {
                Replace(args);
                continue;
            }
            // Stopped once its first page is in: the second page's selection cannot be built.
            log.onWrite = [] { HDBConditionFactory::Install(nullptr); };
            EXPECT_EQ(RaisedCode([&] { Replace(args); }), Code(HErrorCode::kNotWired));
            log.onWrite = nullptr;
            HDBConditionFactory::Install(&factory);
            ASSERT_TRUE(RequireDBSystem().GetDataStores().CloseDatabaseStore(library));
        }
        int32_t twice = 0, never = 0;
        for (int32_t number = 1; number <= kRecords; ++number) {
            const std::string value = ShownText(Record(number)->GetValue(name));
            twice += value.rfind("item x x", 0) == 0;
            never += value.rfind("item x", 0) != 0;
        }
        EXPECT_EQ(twice, 0);
        EXPECT_EQ(never, 0);
        EXPECT_TRUE(ListStoppedWork(Inner()).empty());
        int32_t counted = 0;
        for (const std::string& line : log.lines)
            if (const size_t at = line.find(" count="); at != std::string::npos)
                counted += std::stoi(line.substr(at + 7));
        EXPECT_EQ(counted, kRecords) << "the end lines count each record once";
        // The values as they were, for the next case.
        reach(1);
        Replace({{"FID", fid.c_str()}, {"OldStr", "item x"}, {"NewStr", "item"}});
    }
}

// The confirming form's one-time key: posted again after its run ended it changes nothing and
// answers what the run answered; a stopped run is taken up by its key, whatever the selection's
// text (a new form over the same selection takes it up by the selection), and either is done once.
TEST_F(RecordReplacerTest, TheConfirmingFormActsOnce) {
    AddRecords(kRecords);
    const std::string fid = Fid(name);
    auto form = [&](const char* key) {
        return std::vector<std::pair<std::string, const char*>>{
            {"FID", fid.c_str()}, {"Text", "item"}, {"OldStr", "item"}, {"NewStr", "item x"}, {"RunKey", key}};
    };
    EXPECT_EQ(Replace(form("k-1")), kRecords);
    const size_t lines = log.lines.size();
    EXPECT_EQ(Replace(form("k-1")), kRecords) << "the first post's count";
    EXPECT_EQ(ShownText(Record(7)->GetValue(name)), "item x 7 odd");
    EXPECT_EQ(log.lines.size(), lines) << "nothing logged for the second post";
    EXPECT_EQ(notifier.sent.size(), 1u);

    // Stopped, then its form sent again twice and a new form once: the rest is done once.
    log.onWrite = [] { HDBConditionFactory::Install(nullptr); };
    EXPECT_EQ(RaisedCode([&] { Replace(form("k-2")); }), Code(HErrorCode::kNotWired));
    log.onWrite = nullptr;
    HDBConditionFactory::Install(&factory);
    ASSERT_TRUE(RequireDBSystem().GetDataStores().CloseDatabaseStore(library));
    EXPECT_EQ(Replace(form("k-2")), kRecords - 1000);
    EXPECT_EQ(Replace(form("k-2")), kRecords - 1000);
    for (int32_t number : {1, 1000, 1001, kRecords})
        EXPECT_EQ(ShownText(Record(number)->GetValue(name)),
                  "item x x " + std::to_string(number) + (number % 2 ? " odd" : " even"));
}
