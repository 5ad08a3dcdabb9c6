// Records: numbers and their limits, numbering, hidden values and the notification address.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "model/field_types.h"
#include "model/fields.h"
#include "model/library_entries.h"
#include "model/library_root.h"
#include "model/access.h"
#include "model/record_indexes.h"
#include "model/record_maps.h"
#include "model/records.h"
#include "objstore/object_lookups.h"
#include "tests/model/model_fixture.h"
#include "tests/model/two_libraries.h"
#include "tests/support/raised_code.h"

// Gives each test a library of its own: `inner` stands for the library and `records` is its record
// map, attached under "Records". CreateRecord is handed both, while GetRecord is handed `inner`
// alone, so the attachment is what lets a test find again the records it made.
class RecordsTest : public ModelTest {
protected:
    // The base set-up has to run first, because StoredTarget and `store` come from it. Attaching
    // the map is asserted rather than expected: with no "Records" on the library every later step
    // would fail for a reason that has nothing to do with the test.
    void SetUp() override {
        ModelTest::SetUp();
        inner = StoredTarget("Database");
        records = store.CreateObject("DBRecords");
        ASSERT_EQ(AsTarget(inner)->SetObject("Records", records), 1);
    }
    // Passing 0 asks for the next free number after "LastNumber"; any other value asks for exactly
    // that number and may be refused.
    HRecord* Create(int32_t number) { return CreateRecord(inner, records, number); }

    HObject* inner = nullptr;
    HObject* records = nullptr;
};

TEST_F(RecordsTest, NumbersAndTheirLimits) {
    // Nothing has stored "LastNumber" yet, so the missing property counts as 0 and the first
    // record gets number 1.
    HRecord* first = Create(0);
    EXPECT_EQ(first->GetProperty("RNumber").AsInt(), 1);
    EXPECT_STREQ(first->GetClassTag(), "DBRecord");
    EXPECT_EQ(GetRecord(inner, 1), first);
    EXPECT_EQ(GetRecord(inner, 2), nullptr);

    // A requested number raises "LastNumber"; a smaller one leaves it.
    inner->SetProperty("LastNumber", Long(3));
    Create(5);
    EXPECT_EQ(inner->GetProperty("LastNumber").AsInt(), 5);
    Create(2);
    EXPECT_EQ(inner->GetProperty("LastNumber").AsInt(), 5);

    // `last` is stored as "LastNumber" before the creation, and `code` 0 means that it succeeds.
    // The highest number is 999999999: from 999999998 a request of 0 takes it, and from 999999999
    // the next would be 1000000000, which is refused. A negative "LastNumber" is refused even when
    // the requested number, such as 10, would be valid.
    struct Case {
        int32_t last;
        int32_t requested;
        int32_t code;
    } cases[] = {
        {999999998, 0, 0},  // takes 999999999
        {999999999, 0, Code(HErrorCode::kRecordNumberLimit)},
        {7, 1000000000, Code(HErrorCode::kRecordNumberLimit)},
        {7, -1, Code(HErrorCode::kRecordNumberLimit)},  // refused, not filed under a negative key
        {-1, 0, Code(HErrorCode::kInvalidArgument)},
        {-1, 10, Code(HErrorCode::kInvalidArgument)},
    };
    // The rows share one library. The record made by the first row stays in it, which the lookup
    // after the loop relies on, while the refused rows add nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.last) + " " + std::to_string(c.requested));
        inner->SetProperty("LastNumber", Long(c.last));
        EXPECT_EQ(RaisedCode([&] { Create(c.requested); }), c.code);
        // A refused creation must leave "LastNumber" as it was, or failed attempts would use up
        // numbers and the next record would skip them.
        if (c.code != 0) {
            EXPECT_EQ(inner->GetProperty("LastNumber").AsInt(), c.last);
        }
    }
    EXPECT_NE(GetRecord(inner, 999999999), nullptr);
    // A number already taken is refused.
    inner->SetProperty("LastNumber", Long(10));
    // Number 5 was taken near the start of the test. "LastNumber" is set back to 10 first because
    // the last row left -1 there, which raises this very code by itself and would hide whether the
    // duplicate was noticed.
    EXPECT_EQ(RaisedCode([&] { Create(5); }), Code(HErrorCode::kInvalidArgument));
}

// The text is built from the prefix, the number padded with zeros to "ZeroSuppress" digits, and
// the suffix. With "A-", 4 and 7 that makes "A-0007", and the field then moves on to 8.
TEST_F(RecordsTest, NumberingFormatsTheNextNumber) {
    HDBField* field = CreateField(inner, FieldType::kNumbering);
    const int32_t fid = static_cast<int32_t>(field->GetID());
    field->SetProperty("Prefix", Text("A-"));
    field->SetProperty("ZeroSuppress", Long(4));
    field->SetProperty("NextNumber", Long(7));
    HRecord* record = Create(0);
    AssignNextNumber(record, field);
    EXPECT_STREQ(record->GetValue(fid).AsString(), "A-0007");
    // Beside the formatted text, the bare number is kept as a long in the record's hidden value
    // for the same field, so 7 can be read back without parsing "A-0007".
    EXPECT_EQ(GetHiddenValue(record, fid).GetType(), kValueLong);
    EXPECT_EQ(GetHiddenValue(record, fid).AsInt(), 7);
    EXPECT_EQ(field->GetProperty("NextNumber").AsInt(), 8);

    // With no "ZeroSuppress" the number isn't padded. Assigning again to the same record replaces
    // its text, so 8 with the new suffix gives "A-8x".
    field->RemoveProperty("ZeroSuppress");
    field->SetProperty("Suffix", Text("x"));
    AssignNextNumber(record, field);
    EXPECT_STREQ(record->GetValue(fid).AsString(), "A-8x");

    // 1000000000 is one past the highest number. The refusal must come before the field is
    // advanced, which is why "NextNumber" is still the same afterwards.
    field->SetProperty("NextNumber", Long(1000000000));
    EXPECT_EQ(RaisedCode([&] { AssignNextNumber(record, field); }), Code(HErrorCode::kNextNumberLimit));
    EXPECT_EQ(field->GetProperty("NextNumber").AsInt(), 1000000000);
}

// Hidden values are filed in the record under a number, here 4, and no field with that id is
// created for the test. Reading a missing one gives an empty value, and removal answers 0 or 1
// according to whether there was anything to remove.
TEST_F(RecordsTest, HiddenValues) {
    HRecord* record = Create(0);
    EXPECT_TRUE(GetHiddenValue(record, 4).IsEmpty());
    EXPECT_EQ(RemoveHiddenValue(record, 4), 0);
    SetHiddenValue(record, 4, Text("alias"));
    EXPECT_STREQ(GetHiddenValue(record, 4).AsString(), "alias");
    EXPECT_EQ(RemoveHiddenValue(record, 4), 1);
    EXPECT_TRUE(GetHiddenValue(record, 4).IsEmpty());
}

TEST_F(RecordsTest, MailNotifyUrlReplacesTheBase) {
    struct Case {
        const char* notifyUrl;  // null: no "MailNotifyURL"
        int32_t on;
        const char* url;
        const char* expected;
    } cases[] = {
        {nullptr, 0, "http://in/db?page=DBRecord&did=1", "http://in/db?page=DBRecord&did=1"},
        {"http://out/x/db", 0, "http://in/db?page=DBView", "http://in/db?page=DBView"},
        {"http://out/x/db", 1, "http://in/db?page=DBView&did=2", "http://out/x/db?page=DBView&did=2"},
        {"http://out/x/db?", 1, "http://in/db?page=DBView", "http://out/x/db?page=DBView"},
        {"http://out/x/db?", 1, "http://in/db", "http://out/x/db"},
    };
    // The row without a setting has to come first, since "MailNotifyURL" stays in `db` once a
    // later row has created it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        if (c.notifyUrl) {
            // The child is reused from row to row, so both properties are written each time and no
            // switch or address is carried over from the row before.
            HObject* notify = GetOrCreateChild(db, "MailNotifyURL", "Object");
            notify->SetProperty("NotifyURL", Long(c.on));
            notify->SetProperty("NotifyURLString", Text(c.notifyUrl));
        }
        HString url(c.url);
        ApplyMailNotifyURL(url);
        EXPECT_STREQ(url.GetText(), c.expected);
    }
}

TEST_F(RecordsTest, AttachmentPaths) {
    HString path;
    // The two builders take their numbers in different orders. This one gets library 3, record 17,
    // field 5 and still writes the field before the record, giving "3/5/17"; AppendAttachmentPath
    // below takes them in path order. Swapping the last two arguments would point at another
    // record's file without any error.
    BuildAttachmentPath(path, 3, 17, 5);
    EXPECT_EQ(std::string(path.GetText()), programDirectory + "tva/file/DB/3/5/17");
    std::vector<std::string> parts{"tva"};
    AppendAttachmentPath(parts, 3, 5, 17);
    EXPECT_EQ(parts, (std::vector<std::string>{"tva", "DB", "3", "5", "17"}));
}

// An attachment is a file (not a folder) under the number of the library whose open store holds
// the record; its copy is queued for the commit and leaves the source in place, also from one
// library into another.
class AttachmentTest : public TwoLibrariesTest {};

TEST_F(AttachmentTest, FilesOfTheRecordsOwnLibraryCopiedAtTheCommit) {
    const int32_t fid = Make(C(), FieldType::kFile);
    HRecord* source = CreateRecordInDatabase(C(), 0);
    HRecord* target = CreateRecordInDatabase(O(), 0);
    // Takes number 2 in Orders, so `second` is number 3 there, while `source` and `target` are
    // both number 1 in their own libraries. The equal numbers show that the library is part of the
    // path.
    CreateRecordInDatabase(O(), 0);
    HRecord* second = CreateRecordInDatabase(O(), 0);
    const std::string from = programDirectory + "tva/file/DB/" + std::to_string(customers) + "/" + std::to_string(fid) + "/1";
    const std::string to = programDirectory + "tva/file/DB/" + std::to_string(orders) + "/" + std::to_string(fid) + "/1";
    EXPECT_EQ(RecordAttachmentPath(source, fid), from);
    EXPECT_EQ(RecordAttachmentPath(target, fid), to);
    EXPECT_FALSE(AttachmentExists(source, fid)) << "no file";
    // Makes a folder at exactly the path where the attachment file would be. It has to be removed
    // again before the file can be written under that name.
    std::filesystem::create_directories(from);
    EXPECT_FALSE(AttachmentExists(source, fid)) << "a folder is no attachment";
    std::filesystem::remove(from);
    WriteFileBytes(from, "attached");
    EXPECT_TRUE(AttachmentExists(source, fid));
    EXPECT_FALSE(AttachmentExists(target, fid)) << "the same number in the other library";

    // Queueing leaves the disk alone; the copy is made when the queued file actions run, a few
    // lines below. The target path is therefore checked once before and once after that run.
    QueueAttachmentCopy(target, source, fid);
    EXPECT_FALSE(std::filesystem::exists(to)) << "copied only at the commit";
    ASSERT_EQ(RaisedCode([&] { services.GetFileActions().Run({}); }), 0);
    EXPECT_EQ(ReadFileBytes(to), "attached");
    EXPECT_EQ(ReadFileBytes(from), "attached") << "a copy, not a move";
    EXPECT_TRUE(AttachmentExists(target, fid));
    EXPECT_FALSE(AttachmentExists(second, fid));

    // A record that no open library store holds has no attachment.
    HPersist* loose = store.CreateObject("DBRecord");
    // A loose record raises kObjectMissing instead of answering that there is no file. It was
    // created in `store`, not in either library, so there is no library number to build a path
    // from. The copy refuses such a source even though its target is a proper record.
    EXPECT_EQ(RaisedCode([&] { AttachmentExists(loose, fid); }), ToInt(HErrorCode::kObjectMissing));
    EXPECT_EQ(RaisedCode([&] { QueueAttachmentCopy(target, loose, fid); }), ToInt(HErrorCode::kObjectMissing));
}

// A library that grants rights to creators: user 10 makes a record, which must sit in exactly
// its creator's copies whatever happens to it.
class CreatorCopiesTest : public RecordsTest {
protected:
    // Grants the creator right and makes the creation-time index and the field's index by hand,
    // before any record exists, so that the update calls in NewRecord have maps to fill. User 10
    // is made the current user last.
    void SetUp() override {
        RecordsTest::SetUp();
        GetOrCreateAccess(inner)->SetProperty("Creator", Long(15));
        GetOrCreateChild(inner, "CreateTimeIndex", "DBIndexMap");
        field = CreateField(inner, FieldType::kText);
        field->SetProperty("Sort", Long(1));
        GetOrCreateChild(field, "Index", "DBIndexMap");
        // A creator's copy of a field index is looked up by the field's id written as text, so the
        // id is kept in that form too.
        fid = std::to_string(field->GetID());
        users.current = 10;
    }
    // What the record editor does for a new record.
    HRecord* NewRecord(int32_t uid, const char* value) {
        HRecord* record = CreateRecordInDatabase(inner, 0);
        record->SetProperty("CTime", Stamp(kModelNow));
        record->SetProperty("UID", Long(uid));
        record->SetValue(static_cast<int32_t>(field->GetID()), Text(value));
        // Properties and value are set before the four calls from here on, because an index files
        // a record under the key it holds at that moment. The empty HValue with true says that
        // there is no former key to take out; a later change passes the old value with false
        // instead.
        AddToCreatorRecordsIndex(inner, record);
        // No "MTime" is set above, yet the "WhatsNew" index is keyed by it. This call supplies the
        // time and the entry, so leaving it out would lose both.
        TouchRecord(inner, record, true);
        UpdateCreateTimeIndex(inner, record, HValue(), true);
        UpdateFieldIndex(inner, field, record, HValue(), true);
        return record;
    }
    // Which of the creator's copies hold the record, as "R W C F" letters.
    std::string CopiesHolding(int32_t uid, HObject* record) {
        // GetMyCreatorRecords answers for the current user, so the helper has to become that user.
        // It doesn't switch back: a test that goes on to read another user's copies must set
        // users.current itself.
        users.current = uid;
        HObject* mine = GetMyCreatorRecords(inner);
        std::string held;
        // Pairs each copy with the key the record should have in it now: its number, its change
        // time, its creation time and its field value. A record left under an outdated key
        // therefore counts as not held.
        const std::pair<const char*, HValue> copies[] = {
            {"Records", record->GetProperty("RNumber")},
            {"WhatsNew", record->GetProperty("MTime")},
            {"CreateTime", record->GetProperty("CTime")},
            {fid.c_str(), AsRecord(record)->GetValue(static_cast<int32_t>(field->GetID()))}};
        const char letters[] = "RWCF";
        for (size_t i = 0; i < 4; ++i) {
            // A copy that is missing just leaves its letter out, so "" means the record is in none
            // of the four and "RWCF" that it is in all of them.
            HCalendar* map = AsDWordMap(GetCreatorCopyIndex(mine, copies[i].first));
            if (map != nullptr && map->ContainsEntry(copies[i].second, record->GetID())) held += letters[i];
        }
        return held;
    }
    // The three lookups are joined by "or". A false answer proves that the record is in none of
    // the indexes, but a true one proves no more than that at least one of them holds it.
    bool InLibraryIndexes(HObject* record) {
        auto has = [&](HObject* map, const HValue& key) {
            return AsDWordMap(map) != nullptr && AsDWordMap(map)->ContainsEntry(key, record->GetID());
        };
        return has(inner->GetObject("WhatsNew"), record->GetProperty("MTime")) ||
               has(inner->GetObject("CreateTimeIndex"), record->GetProperty("CTime")) ||
               has(field->GetObject("Index"), AsRecord(record)->GetValue(static_cast<int32_t>(field->GetID())));
    }

    HDBField* field = nullptr;
    std::string fid;
};

TEST_F(CreatorCopiesTest, CopiesFollowTheCreator) {
    HRecord* record = NewRecord(10, "x");
    EXPECT_EQ(CopiesHolding(10, record), "RWCF");
    EXPECT_TRUE(InLibraryIndexes(record));
    EXPECT_TRUE(HasCreatorFieldIndex(inner, static_cast<int32_t>(field->GetID()), false));

    // A second add of the same record to its creator's list is refused.
    EXPECT_EQ(RaisedCode([&] { AddToCreatorRecordsIndex(inner, record); }), Code(HErrorCode::kInvalidArgument));

    // Given to user 11: the former creator keeps no copy, the creation-time one included.
    const HValue formerTime = record->GetProperty("MTime");
    // The new UID is set before the move, so the record no longer names its former creator and 10
    // has to be passed in. The former time is passed too, because the old "WhatsNew" entry is
    // filed under it.
    record->SetProperty("UID", Long(11));
    MoveRecordToCreator(inner, record, 10, formerTime);
    EXPECT_EQ(CopiesHolding(10, record), "");
    EXPECT_EQ(CopiesHolding(11, record), "RWCF");

    // A change of the value re-keys the library's index and the creator's copy.
    const HValue old = AsRecord(record)->GetValue(static_cast<int32_t>(field->GetID()));
    record->SetValue(static_cast<int32_t>(field->GetID()), Text("y"));
    UpdateFieldIndex(inner, field, record, old, false);
    EXPECT_EQ(CopiesHolding(11, record), "RWCF");
    // One entry for one record shows that the entry under "x" was moved to "y". Had the new key
    // been added beside the old one, the count would be 2.
    EXPECT_EQ(field->GetObject("Index")->GetProperty("Count").AsInt(), 1);
}

// A change of value re-keys the record's entry: an entry under the old key moves, a missing one
// is added, a value that stays leaves the entry as it is; the creator's copy follows each time.
TEST_F(CreatorCopiesTest, ReKeyingMovesOrAddsTheEntry) {
    HRecord* record = NewRecord(10, "x");
    NewRecord(10, "x");  // a neighbour under the same keys stays
    const int32_t fidNumber = static_cast<int32_t>(field->GetID());
    HCalendar* index = AsDWordMap(field->GetObject("Index"));
    ASSERT_NE(index, nullptr);
    // The rows build on each other. "x" to "y" moves an entry; "y" to "z" finds none and adds one;
    // "z" to "z" changes nothing; the last row loses the entry while the value stays, and it must
    // still come back.
    const struct {
        const char* value;
        bool dropped;  // the library's entry went missing before the change
    } cases[] = {{"y", false}, {"z", true}, {"z", false}, {"z", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.value) + (c.dropped ? " dropped" : ""));
        const HValue old = AsRecord(record)->GetValue(fidNumber);
        if (c.dropped) {
            // Takes out this record's entry in the library's index alone. The creator's copy keeps
            // its own, so the update below meets the two in different states.
            ASSERT_EQ(index->Remove(old, record->GetID()), 1);
        }
        record->SetValue(fidNumber, Text(c.value));
        UpdateFieldIndex(inner, field, record, old, false);
        EXPECT_TRUE(index->ContainsEntry(Text(c.value), record->GetID()));
        // When the value stays the same, the old and the new key are one and the entry has to be
        // there, so its absence can be asked for only after a real change.
        if (old.Compare(Text(c.value)) != 0) {
            EXPECT_FALSE(index->ContainsEntry(old, record->GetID()));
        }
        // This record and its neighbour make 2. A count of 3 would mean a leftover or doubled
        // entry, a count of 1 that the neighbour was taken out or the record wasn't put back.
        EXPECT_EQ(field->GetObject("Index")->GetProperty("Count").AsInt(), 2);
        EXPECT_EQ(CopiesHolding(10, record), "RWCF");
        users.current = 10;
        EXPECT_EQ(GetCreatorCopyIndex(GetMyCreatorRecords(inner), fid.c_str())->GetProperty("Count").AsInt(), 2);
    }
}

TEST_F(CreatorCopiesTest, DeletedRecordsLeaveEveryCopy) {
    HRecord* record = NewRecord(10, "x");
    NewRecord(10, "x");  // a neighbour under the same keys stays
    // Clears the index entries and the creator's copies but not the library's own "Records" map,
    // from which the record is removed separately further down.
    RemoveRecordFromIndexes(inner, record);
    EXPECT_EQ(CopiesHolding(10, record), "");
    EXPECT_FALSE(InLibraryIndexes(record));
    users.current = 10;
    EXPECT_EQ(GetCreatorCopyIndex(GetMyCreatorRecords(inner), "Records")->GetProperty("Count").AsInt(), 1);
    EXPECT_EQ(inner->GetObject("WhatsNew")->GetProperty("Count").AsInt(), 1);

    // The number is given again after its record left "Records": no stale entry collides.
    ASSERT_EQ(AsDWordMap(records)->RemoveKey(Long(1)), 1);
    // "LastNumber" is already 2 here, yet number 1 may be asked for because it is free again. The
    // add to the creator's list is the step that would raise kInvalidArgument if the deleted
    // record's entry were still there.
    EXPECT_EQ(RaisedCode([&] {
                  HRecord* again = CreateRecord(inner, records, 1);
                  again->SetProperty("UID", Long(10));
                  AddToCreatorRecordsIndex(inner, again);
              }),
              0);
}

// Covers the two ways to get no copies: first a record with UID 0 while creators have rights, then
// a record of user 10 after those rights are gone. The order matters, because a "CreatorIndex"
// made by the first step would spoil the second check.
TEST_F(CreatorCopiesTest, NoCopiesWithoutCreatorRightsOrCreator) {
    HRecord* guest = NewRecord(0, "x");
    EXPECT_EQ(inner->GetObject("CreatorIndex"), nullptr) << "a record without UID";
    GetOrCreateAccess(inner)->SetProperty("Creator", Long(0));
    NewRecord(10, "x");
    EXPECT_EQ(inner->GetObject("CreatorIndex"), nullptr);
    EXPECT_TRUE(InLibraryIndexes(guest));
    // From nobody to nobody only the name goes.
    guest->SetProperty("Creater", Text("visitor"));
    SetRecordCreator(inner, guest, 0);
    EXPECT_TRUE(guest->GetProperty("Creater").IsEmpty());
}

// Which map a list reads for each right and kind of user.
TEST_F(CreatorCopiesTest, RowSetRightsTable) {
    NewRecord(10, "x");
    // The expected answers are the row set objects themselves. Comparing pointers tells which map
    // a list reads, even though both maps hold the same single record.
    HObject* all = inner->GetObject("Records")->GetObject("RowSet");
    users.current = 10;
    HObject* own = GetCreatorCopyIndex(GetMyCreatorRecords(inner), "Records")->GetObject("RowSet");
    // Without this stop a missing row set would make `own` null, and the rows expecting 'O' would
    // be satisfied by a refusal.
    ASSERT_NE(own, nullptr);
    // The library's entry, which the administrator's pass looks at.
    HObject* entry = store.CreateObject("Object");
    ASSERT_TRUE(AsCollection(GetChildObject(db, "Databases", kKindCollection, "List"))->Add(entry));
    const int32_t library = static_cast<int32_t>(entry->GetID());
    // Only administrators administer it (an entry without this lets every user see all records).
    GetOrCreateAccessChild(entry, "EditAccess")->SetProperty("Guest", Long(1));
    enum Kind { kFull, kCreatorOnly, kAdministrator, kGuest };
    // Rights 1, 2 and 8 depend on who asks. Right 15 gives all records to everyone, the guest
    // included, and right 4 gives no list even to a user with full rights.
    struct Case {
        Kind kind;
        int32_t right;
        char expected;  // 'A' all records, 'O' own records, '-' none
    } cases[] = {
        {kFull, 1, 'A'},          {kFull, 2, 'A'},          {kFull, 8, 'A'},          {kFull, 15, 'A'},
        {kCreatorOnly, 1, 'O'},   {kCreatorOnly, 2, 'O'},   {kCreatorOnly, 8, 'O'},   {kCreatorOnly, 15, 'A'},
        {kAdministrator, 1, 'A'}, {kAdministrator, 2, 'A'}, {kAdministrator, 8, 'A'}, {kAdministrator, 15, 'A'},
        {kGuest, 1, '-'},         {kGuest, 2, '-'},         {kGuest, 8, '-'},         {kGuest, 15, 'A'},
        {kFull, 4, '-'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " right " + std::to_string(c.right));
        // Each row sets the user right, the administrator flag and the current user anew, so none
        // leans on the row before. The creator right of 15 from the set-up stays on throughout and
        // is what gives the kCreatorOnly rows their own records.
        GetOrCreateAccess(inner)->SetProperty("User", Long(c.kind == kFull ? 15 : 0));
        users.administrator = c.kind == kAdministrator;
        users.current = c.kind == kGuest ? 0 : 10;
        HObject* rowSet = OpenRecordRowSet(inner, library, nullptr, false, 0, 0, nullptr, nullptr, c.right, false);
        EXPECT_EQ(rowSet, c.expected == 'A' ? all : (c.expected == 'O' ? own : nullptr));
    }
    users.administrator = false;
    // Without "Fields" nothing is listed.
    HTarget* bare = StoredTarget("Bare");
    // Right 15 gave even a guest all records above, so the null here comes from the missing
    // "Fields" and not from the rights.
    EXPECT_EQ(OpenRecordRowSet(bare, 1, nullptr, false, 0, 0, nullptr, nullptr, 15, false), nullptr);
}

TEST_F(CreatorCopiesTest, ClearingEmptiesIndexesCopiesAndNumbering) {
    HDBField* numbering = CreateField(inner, FieldType::kNumbering);
    numbering->SetProperty("Start", Long(100));
    numbering->SetProperty("NextNumber", Long(150));
    for (int i = 0; i < 3; ++i) NewRecord(10, "x");
    ClearRecordsCore(1, inner, true);
    EXPECT_EQ(inner->GetObject("Records")->GetProperty("Count").AsInt(), 0);
    EXPECT_EQ(inner->GetObject("WhatsNew")->GetProperty("Count").AsInt(), 0);
    EXPECT_EQ(inner->GetObject("CreateTimeIndex")->GetProperty("Count").AsInt(), 0);
    EXPECT_EQ(field->GetObject("Index")->GetProperty("Count").AsInt(), 0);
    // The property is removed, not set to a number, so numbering starts as in a new library. The
    // numbering field goes back from 150 to its own "Start" of 100.
    EXPECT_TRUE(inner->GetProperty("LastNumber").IsEmpty());
    EXPECT_EQ(numbering->GetProperty("NextNumber").AsInt(), 100);
    users.current = 10;
    EXPECT_EQ(GetMyCreatorRecords(inner), nullptr);
    // The creator's next record takes number 1 again without meeting a stale entry.
    HRecord* next = nullptr;
    // NewRecord adds the record to its creator's list, which refuses a number that is already
    // there. Getting through without a code shows that the old entry for number 1 is gone.
    EXPECT_EQ(RaisedCode([&] { next = NewRecord(10, "y"); }), 0);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->GetProperty("RNumber").AsInt(), 1);
    EXPECT_EQ(CopiesHolding(10, next), "RWCF");
    CommitAndReload();
}

TEST_F(RecordsTest, UserRowCount) {
    // Any object takes the setting; a stored one shows it back.
    HObject* rowSet = StoredTarget("spy");
    // 50 and 100 are taken as stored, while 500 and -3 fall back to the default of 20. The last
    // row stores 50 for user 10 and then asks as user 0, who gets 20. The rows without a stored
    // value come first, because nothing removes the setting once it is stored.
    struct Case {
        int32_t user;
        int32_t stored;  // 0: none stored
        int32_t rows;
    } cases[] = {{0, 0, 20}, {10, 0, 20}, {10, 50, 50}, {10, 100, 100}, {10, 500, 20}, {10, -3, 20}, {0, 50, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.user) + " " + std::to_string(c.stored));
        // GetUserDBProfile is called as user 10, so the setting lands in that user's profile
        // whatever user the row then asks as.
        users.current = 10;
        if (c.stored != 0) GetUserDBProfile()->SetProperty("Rows", Long(c.stored));
        users.current = c.user;
        // The same row set is used for all rows, so the default has to be written too: after the
        // row with 100, the one with 500 must bring it back to 20.
        ApplyUserRowCount(rowSet);
        EXPECT_EQ(rowSet->GetProperty("Rows").AsInt(), c.rows);
    }
}
