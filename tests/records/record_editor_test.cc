// The record editor over a library on its store file: stamps, the indexes against a rebuild,
// the edit lock, the changed-field list, the log lines, deletion out of every creator's list,
// reuse of a missing or unreadable source, input errors that leave the library as it was, and
// the file actions that a notification's commit runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <set>

#include "model/index_rebuild.h"
#include "model/library_entries.h"
#include "model/record_indexes.h"
#include "records/record_log.h"
#include "server/data_stores.h"
#include "tests/records/record_editor_fixture.h"
#include "tests/support/raised_code.h"
#include "tktools/cfxfile.h"

namespace {

constexpr int32_t kLockedByOther = static_cast<int32_t>(HErrorCode::kRecordLockedByOther);
constexpr int32_t kNotHeld = static_cast<int32_t>(HErrorCode::kRecordLockNotHeld);
constexpr int32_t kMissing = static_cast<int32_t>(HErrorCode::kObjectMissing);

// The log's words, spelled out in Shift_JIS.
const std::string kAddText = "\x83\x8C\x83\x52\x81\x5B\x83\x68\x93\x6F\x98\x5E";     // レコード登録
const std::string kEditText = "\x83\x8C\x83\x52\x81\x5B\x83\x68\x95\xD2\x8F\x57";    // レコード編集
const std::string kDeleteText = "\x83\x8C\x83\x52\x81\x5B\x83\x68\x8D\xED\x8F\x9C";  // レコード削除
const std::string kRecordId = "\x83\x8C\x83\x52\x81\x5B\x83\x68" "ID";                // レコードID
const std::string kLayout =
    "\x83\x74\x83\x42\x81\x5B\x83\x8B\x83\x68\x83\x8C\x83\x43\x83\x41\x83\x45\x83\x67";  // フィールドレイアウト
const std::string kAll = "(\x82\xB7\x82\xD7\x82\xC4)";                                     // (すべて)

class RecordEditorTest : public RecordEditorFixture {
protected:
    // A form view named so, holding the fields.
    int32_t FormView(const char* title, const std::vector<int32_t>& fids) {
        HDBFormView* view = GetOrCreateFormViews(Inner())->NewFormView();
        view->SetProperty("Name", title);
        for (int32_t fid : fids) GetFieldIDList(view)->Add(Long(fid));
        return Fid(view);
    }
    // The record numbers of the map in its order, and whether each is filed under its key.
    std::vector<int32_t> Listed(HObject* map, const char* keyName = nullptr, int32_t fid = 0) {
        std::vector<int32_t> numbers;
        if (map == nullptr) return numbers;
        map->SetProperty("CanIterate", Long(1));
        for (HIterator* it = AsDWordMap(map)->Begin(); it != nullptr && it->HasMore();) {
            HObject* record = it->Next();
            numbers.push_back(record->GetProperty("RNumber").AsInt());
            const HValue key = keyName != nullptr ? record->GetProperty(keyName) : AsRecord(record)->GetValue(fid);
            EXPECT_EQ(AsDWordMap(map)->ContainsEntry(key, record->GetID()), 1) << numbers.back();
        }
        return numbers;
    }
    std::vector<int32_t> RecordNumbers() { return Listed(Inner()->GetObject("Records"), "RNumber"); }
    // The creator's copy ("Records", "WhatsNew", "CreateTime" or a field id) in record numbers.
    std::vector<int32_t> CreatorCopy(int32_t uid, const std::string& copy) {
        HObject* creators = Inner()->GetObject("CreatorIndex");
        HObject* mine = creators != nullptr ? AsDWordMap(creators)->Get(Long(uid)) : nullptr;
        HObject* index = GetCreatorCopyIndex(mine, copy.c_str());
        std::vector<int32_t> numbers;
        if (index == nullptr) return numbers;
        index->SetProperty("CanIterate", Long(1));
        for (HIterator* it = AsDWordMap(index)->Begin(); it != nullptr && it->HasMore();)
            numbers.push_back(it->Next()->GetProperty("RNumber").AsInt());
        return numbers;
    }
    // Every index of the library and every creator copy, by name.
    std::map<std::string, std::vector<int32_t>> Indexes() {
        std::map<std::string, std::vector<int32_t>> all;
        all["WhatsNew"] = Listed(Inner()->GetObject("WhatsNew"), "MTime");
        all["CreateTimeIndex"] = Listed(Inner()->GetObject("CreateTimeIndex"), "CTime");
        for (int32_t fid : {name, amount}) all["field " + std::to_string(fid)] = Listed(Field(fid)->GetObject("Index"), nullptr, fid);
        for (int32_t who : {1, 2})
            for (const std::string& copy : std::vector<std::string>{"Records", "WhatsNew", "CreateTime", std::to_string(name), std::to_string(amount)})
                all["creator " + std::to_string(who) + " " + copy] = CreatorCopy(Id(who), copy);
        return all;
    }
    int32_t AddNamed(const char* text, const char* number = "") {
        ClearForm();
        Arg(name, text);
        Arg(amount, number);
        return Add();
    }
    void UpdateNamed(int32_t record, const char* text, const char* number = "") {
        ClearForm();
        Arg(name, text);
        Arg(amount, number);
        LockForm(record);
        Update(record);
    }
};

TEST_F(RecordEditorTest, StampsOfAddUpdateAndGuest) {
    At(10);
    const int32_t first = AddNamed("a");
    EXPECT_EQ(first, 2);
    HRecord* record = Rec(first);
    for (const char* stamp : {"CTime", "MTime"}) {
        EXPECT_EQ(record->GetProperty(stamp).GetType(), kValueTimeStamp) << stamp;
        EXPECT_EQ(record->GetProperty(stamp).AsInt(), kModelNow + 10) << stamp;
    }
    EXPECT_EQ(record->GetProperty("UID").AsInt(), Id(1));
    EXPECT_STREQ(record->GetProperty("Creater").AsString(), "sato");
    EXPECT_EQ(record->GetProperty("MID").AsInt(), Id(1));
    EXPECT_STREQ(record->GetProperty("Modifier").AsString(), "sato");
    EXPECT_EQ(record->GetProperty("RNumber").AsInt(), first);
    EXPECT_EQ(Inner()->GetProperty("MTime").AsInt(), kModelNow + 10);

    // Another user changes nothing: still stamped, moved in "WhatsNew", logged.
    As(2);
    At(70);
    UpdateNamed(first, "a");
    record = Rec(first);
    EXPECT_EQ(record->GetProperty("CTime").AsInt(), kModelNow + 10);
    EXPECT_STREQ(record->GetProperty("Creater").AsString(), "sato");
    EXPECT_EQ(record->GetProperty("MTime").AsInt(), kModelNow + 70);
    EXPECT_EQ(record->GetProperty("MID").AsInt(), Id(2));
    EXPECT_STREQ(record->GetProperty("Modifier").AsString(), "suzuki");
    EXPECT_EQ(Inner()->GetProperty("MTime").AsInt(), kModelNow + 70);
    EXPECT_EQ(notifier.events.back(), "edit " + std::to_string(first) + " []");
    EXPECT_EQ(log.lines.back().key, "EditRecord");

    // A guest leaves the user columns absent.
    As(0);
    At(80);
    record = Rec(AddNamed("b"));
    EXPECT_EQ(record->GetProperty("CTime").AsInt(), kModelNow + 80);
    for (const char* user : {"UID", "Creater", "MID", "Modifier"}) EXPECT_TRUE(record->GetProperty(user).IsEmpty()) << user;
}

TEST_F(RecordEditorTest, LogLinesOfTheThreeOperations) {
    const int32_t entry = FormView("Entry", {name, amount, due, file});
    const int32_t plain = AddNamed("a");
    Arg("FVID2", std::to_string(entry));
    const int32_t viaForm = Add();
    Arg("FVID2", std::to_string(entry));
    LockForm(viaForm);
    Update(viaForm);
    ClearForm();
    Delete(plain);
    const std::string id = kRecordId + "=";
    const std::vector<LogLine> expected = {
        {library, "AddRecord", kAddText, id + std::to_string(plain)},
        {library, "AddRecord", kAddText, id + std::to_string(viaForm) + "," + kLayout + "=Entry"},
        {library, "EditRecord", kEditText, id + std::to_string(viaForm) + "," + kLayout + "=Entry"},
        {library, "DeleteRecord", kDeleteText, id + std::to_string(plain)},
    };
    EXPECT_EQ(log.lines, expected);

    // A form view that is gone meanwhile shows as all fields; record 0 has no detail.
    EXPECT_STREQ(HDBEditRecordLogWriter(library, 5, entry + 100).GetDetail().GetText(),
                 (id + "5," + kLayout + "=" + kAll).c_str());
    EXPECT_STREQ(HDBDeleteRecordLogWriter(library, 0).FormatRecordId(0).GetText(), "");
    EXPECT_STREQ(HDBDeleteRecordLogWriter(library, 0).GetDetail().GetText(), "");
}

TEST_F(RecordEditorTest, EditLockBeforeAnyValueChanges) {
    struct Case {
        const char* label;
        std::function<void(int32_t record)> lock;  // run as the request's caller
        int32_t update;                            // code of UpdateRecord
        int32_t remove;                            // code of DeleteRecord
    } cases[] = {
        {"no lock at all", [](int32_t) {}, kNotHeld, 0},
        {"mine", [&](int32_t r) { LockForm(r); }, 0, 0},
        {"another user's in force", [&](int32_t r) { As(2); LockForm(r); As(1); }, kLockedByOther, kLockedByOther},
        {"another user's expired",
         [&](int32_t r) { As(2); At(-1000); LockForm(r); At(0); As(1); }, kNotHeld, 0},
        {"my own expired", [&](int32_t r) { At(-1000); LockForm(r); At(0); }, 0, 0},
        {"another guest session's", [&](int32_t r) { GuestIn('a'); LockForm(r); ClearForm(); GuestIn('b'); },
         kLockedByOther, kLockedByOther},
        {"another guest session's with the same draft key", [&](int32_t r) {
             GuestIn('a'); Arg("SSID", "same"); LockForm(r); ClearForm(); GuestIn('b'); Arg("SSID", "same"); },
         kLockedByOther, kLockedByOther},
        {"this guest session's", [&](int32_t r) { GuestIn('a'); LockForm(r); }, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        As(1);
        At(0);
        const int32_t record = AddNamed("before");
        notifier.events.clear();
        log.lines.clear();
        for (bool deleting : {false, true}) {
            ClearForm();
            c.lock(record);
            Arg(name, "after");
            const int32_t code = RaisedCode([&] { deleting ? Delete(record) : Update(record); });
            EXPECT_EQ(code, deleting ? c.remove : c.update) << (deleting ? "delete" : "update");
            if (code != 0) {
                EXPECT_STREQ(Rec(record)->GetValue(name).AsString(), "before");
                EXPECT_EQ(Rec(record)->GetProperty("MTime").AsInt(), kModelNow);
                EXPECT_TRUE(notifier.events.empty());
                EXPECT_TRUE(log.lines.empty());
            } else if (!deleting) {
                // The update releases the caller's lock.
                EXPECT_STREQ(Rec(record)->GetValue(name).AsString(), "after");
                EXPECT_FALSE(Lockable(record)->IsLocked());
                break;  // nothing left to delete against
            }
        }
        As(1);
    }
}

TEST_F(RecordEditorTest, ChangedFieldListNamesOnlyWhatChanged) {
    HDBField* total = CreateField(Inner(), FieldType::kCalc);
    const int32_t calc = Fid(total);
    HDBCalculator* definition = GetOrCreateCalculatorById(Inner(), calc);
    definition->SetProperty("CalcType", "Operation");
    definition->SetProperty("Operand1", Long(amount));
    HValue two;
    two.SetDouble(2);
    definition->SetProperty("Number2", two);
    definition->SetProperty("Operator", "Multi");
    const int32_t record = AddNamed("a", "3");
    EXPECT_EQ(Rec(record)->GetValue(calc).AsDouble(), 6.0);
    struct Case {
        const char* label;
        const char* text;
        const char* number;
        std::string changed;
    } cases[] = {
        {"nothing", "a", "3", ""},
        {"the text", "b", "3", std::to_string(name)},
        {"the number and its calculation", "b", "4", std::to_string(amount) + "," + std::to_string(calc)},
        {"both", "c", "5", std::to_string(name) + "," + std::to_string(amount) + "," + std::to_string(calc)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        UpdateNamed(record, c.text, c.number);
        EXPECT_EQ(notifier.events.back(), "edit " + std::to_string(record) + " [" + c.changed + "]");
    }
    EXPECT_EQ(Rec(record)->GetValue(calc).AsDouble(), 10.0);
}

TEST_F(RecordEditorTest, IndexesEqualARebuildAfterAddsUpdatesReusesAndDeletes) {
    std::vector<int32_t> numbers;
    for (int32_t i = 0; i < 8; ++i) {
        As(1 + i % 2);
        At(i * 7 % 5);  // equal and out-of-order times
        numbers.push_back(AddNamed(i % 3 ? "same" : ("n" + std::to_string(i)).c_str(), std::to_string(i % 4).c_str()));
    }
    As(2);
    At(30);
    UpdateNamed(numbers[0], "z", "9");
    UpdateNamed(numbers[3], "same", "");
    At(31);
    ClearForm();
    numbers.push_back(Reuse(numbers[1]));
    ClearForm();
    Delete(numbers[4]);
    Delete(numbers[5]);
    As(1);
    UpdateNamed(numbers[2], "same", "1");

    auto kept = Indexes();
    EXPECT_EQ(kept.at("WhatsNew").size(), 7u);
    EXPECT_EQ(kept.at("creator 1 Records").size() + kept.at("creator 2 Records").size(), 7u);
    HDBLibraryAccess access = LibraryAccessOf(library);
    for (int32_t fid : {name, amount}) RebuildFieldIndex(access, fid);
    RebuildCreateTimeIndex(access);
    RebuildCreatorIndex(access, 0);
    std::signal(SIGTERM, SIG_DFL);
    auto rebuilt = Indexes();
    // Among equal keys the order is the order of entry, which a rebuild does not keep.
    for (auto* indexes : {&kept, &rebuilt})
        for (auto& [index, listed] : *indexes) std::sort(listed.begin(), listed.end());
    // "WhatsNew" has no rebuild: every record under its own "MTime" (checked by Listed) once.
    std::vector<int32_t> listed = kept.at("WhatsNew"), records = RecordNumbers();
    std::sort(listed.begin(), listed.end());
    std::sort(records.begin(), records.end());
    EXPECT_EQ(listed, records);
    EXPECT_EQ(kept, rebuilt);
}

TEST_F(RecordEditorTest, DeletedRecordIsInNoIndexAndNoCreatorsList) {
    GetOrCreateChild(Inner(), "CommentTimeIndex", "DBIndexMap");
    const int32_t kept = AddNamed("kept", "1");
    const int32_t gone = AddNamed("gone", "2");
    HRecord* record = Rec(gone);
    record->SetProperty("LatestCommentTime", Stamp(kModelNow));
    AsDWordMap(Inner()->GetObject("CommentTimeIndex"))->Add(Stamp(kModelNow), record);
    ClearForm();
    Delete(gone);
    EXPECT_EQ(RecordNumbers(), std::vector<int32_t>{kept});
    for (const auto& [index, listed] : Indexes())
        EXPECT_EQ(std::count(listed.begin(), listed.end(), gone), 0) << index;
    EXPECT_EQ(Listed(Inner()->GetObject("CommentTimeIndex"), "LatestCommentTime"), std::vector<int32_t>{});
    EXPECT_EQ(notifier.events.back(), "delete " + std::to_string(gone) + " by " + std::to_string(Id(1)));
    // The number is not used again, and a record of the next number files cleanly.
    EXPECT_EQ(AddNamed("next"), gone + 1);
    EXPECT_EQ(RaisedCode([&] { Delete(gone); }), kMissing);
    EXPECT_EQ(RaisedCode([&] { Update(gone); }), kMissing);
}

TEST_F(RecordEditorTest, ReuseOfAMissingOrUnreadableSourceIsAPlainAdd) {
    // Only the name is on the form: the amount comes from the source, or is absent on a plain add.
    const int32_t nameOnly = FormView("Name only", {name});
    const int32_t mine = AddNamed("mine", "7");
    As(2);
    const int32_t theirs = AddNamed("theirs", "8");
    // Records are readable by their creators only, and neither user edits the library.
    GetOrCreateAccess(Inner())->SetProperty("All", Long(0));
    GetOrCreateAccessChild(GetDatabaseEntry(library), "EditAccess")->SetValue(12, Long(15));
    As(1);
    struct Case {
        const char* label;
        int32_t source;
        double amount;  // 0: absent
    } cases[] = {
        {"own record", mine, 7},
        {"another creator's record", theirs, 0},
        {"no such record", 999, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ClearForm();
        Arg("FVID2", std::to_string(nameOnly));
        Arg(name, "copy");
        const int32_t made = Reuse(c.source);
        EXPECT_STREQ(Rec(made)->GetValue(name).AsString(), "copy");
        const HValue& copied = Rec(made)->GetValue(amount);
        if (c.amount == 0) {
            EXPECT_TRUE(copied.IsEmpty()) << copied.AsString();
        } else {
            EXPECT_EQ(copied.AsDouble(), c.amount);
        }
        EXPECT_EQ(notifier.events.back(), "add " + std::to_string(made));
    }
}

// Each field's bad input in turn, the others good: the operation stops there, nothing is
// notified or logged, and the library's store, as the next request opens it, is unchanged.
TEST_F(RecordEditorTest, InputErrorAtAnyFieldLeavesTheLibraryUnchanged) {
    Field(name)->SetProperty("Necessary", Long(1));
    const int32_t record = AddNamed("start", "1");
    ASSERT_NE(ReleaseDatabase(library), nullptr);
    const std::string storePath = GetStoreFilePath(library);
    const std::string before = ReadFile(storePath);
    struct Case {
        const char* label;
        std::vector<std::pair<int32_t*, std::string>> form;
        int32_t code;
    } cases[] = {
        {"first field required and empty", {{&name, ""}, {&amount, "2"}, {&due, ""}}, 10204},
        {"a number that is not one", {{&name, "x"}, {&amount, "two"}, {&due, ""}}, 13715},
        {"an impossible date", {{&name, "x"}, {&amount, "2"}, {&due, "2024/02/30"}}, 10401},
    };
    for (const Case& c : cases) {
        for (bool update : {false, true}) {
            SCOPED_TRACE(std::string(c.label) + (update ? " (update)" : " (add)"));
            notifier.events.clear();
            log.lines.clear();
            ClearForm();
            for (const auto& [fid, value] : c.form) Arg(*fid == due ? "Text" + std::to_string(due) : std::to_string(*fid), value);
            if (update) LockForm(record);
            EXPECT_EQ(RaisedCode([&] { update ? Update(record) : (void)Add(); }), c.code);
            EXPECT_TRUE(notifier.events.empty());
            EXPECT_TRUE(log.lines.empty());
            // The request ends without its commit.
            RequireDBSystem().GetDataStores().CloseDatabaseStore(library);
            EXPECT_TRUE(ReadFile(storePath) == before) << "the store file changed";
        }
    }
}

// A notification's commit runs the file actions queued for that library, and only those: the
// committed record names an attachment that is there, even when the request fails afterwards.
TEST_F(RecordEditorTest, CommitInTheMiddleRunsTheLibrarysFileActions) {
    std::string seenAtCommit;
    notifier.afterRelease = [&] { seenAtCommit = ReadFile(AttachmentPath(file, 2)); };
    HFileQueues& files = RequireDBSystem().GetFileQueues();
    const std::string otherLibrary = programDirectory + "tva/file/DB/" + std::to_string(library + 1) + "/1/1";
    files.AddFileDeleteAction(otherLibrary);
    log.fail = true;  // the log line fails after the notification
    ClearForm();
    Arg(name, "with file");
    Upload(file, "report.txt", "attached bytes");
    EXPECT_NE(RaisedCode([&] { Add(); }), 0);
    EXPECT_EQ(seenAtCommit, "attached bytes");
    EXPECT_EQ(files.GetFileActionCount(), 1u) << "another library's action waits for the request's commit";
    // What the next request finds: the record and its file.
    RequireDBSystem().GetDataStores().CloseDatabaseStore(library);
    EXPECT_STREQ(Rec(2)->GetValue(file).AsString(), "report.txt");
    EXPECT_EQ(ReadFile(AttachmentPath(file, 2)), "attached bytes");

    // Deleting: the file goes with the commit of the notification.
    log.fail = false;
    ClearForm();
    notifier.afterRelease = [&] { seenAtCommit = FileExists(AttachmentPath(file, 2).c_str()) ? "there" : "gone"; };
    Delete(2);
    EXPECT_EQ(seenAtCommit, "gone");
}

}  // namespace
