// Record comments: numbering, the latest comment time and its index, the log lines and the
// notification (whose sender commits and releases the library's store, as the real one does),
// the switch and the rights, the readability of the record, and the users' last looks.
#include "model/record_comments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/access.h"
#include "model/library_entries.h"
#include "model/library_log.h"
#include "model/notification.h"
#include "objstore/map.h"
#include "objstore/object_lookups.h"
#include "server/cgi_args.h"
#include "server/store_open.h"
#include "tests/model/record_fixture.h"
#include "tests/support/raised_code.h"

namespace {

// Every call as a line of text, in the order made.
using CallList = std::vector<std::string>;

// Both recorders build their lines here, for example "log-add 5 1 2" for library 5, record 1 and
// number 2. The expected list in the tests is compared as exact text, so a change of spacing or
// order has to be made there too.
std::string Line(const char* what, int32_t a, int32_t b, int32_t c) {
    return std::string(what) + " " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c);
}

// Stands in for the operation log. A call that has nothing to do with comments leaves "log-other"
// in the list, so a test that compares or counts the calls fails on it. The list is held by
// reference and must outlive this object.
class CommentLog : public HDBOperationLog {
public:
    explicit CommentLog(CallList& calls) : m_calls(calls) {}
    bool WriteLine(int32_t, const char*, const char*, const char*) override {
        Unexpected();
        return false;
    }
    void WriteReplace(int32_t, int32_t, const HDBReplaceLogDetails&) override { Unexpected(); }
    void WriteDeleteAll(int32_t, int32_t, const char*, int32_t) override { Unexpected(); }
    void WriteReLookup(int32_t, int32_t, int32_t, const char*, int32_t) override { Unexpected(); }
    void WriteAddRecordComment(int32_t library, int32_t record, int32_t comment) override {
        m_calls.push_back(Line("log-add", library, record, comment));
    }
    // The last value is the comment's "Number" (1, 2, 3 in list order of adding), not its object
    // identifier; the notification below carries the identifier.
    void WriteDeleteRecordComment(int32_t library, int32_t record, int32_t comment) override {
        m_calls.push_back(Line("log-delete", library, record, comment));
    }
    void WriteExportQel(int32_t) override { Unexpected(); }
    void WriteImportCSV(int32_t, int32_t) override { Unexpected(); }
    void WriteImportCommandLineCSV(int32_t, int32_t) override { Unexpected(); }

private:
    void Unexpected() { m_calls.push_back("log-other"); }
    CallList& m_calls;
};

// Commits and releases the library's store as every sender does, so that an object of that store
// used after the call is freed memory (reported by the address sanitizer).
class CommentNotifier : public HDBNotifier {
public:
    explicit CommentNotifier(CallList& calls) : m_calls(calls) {}
    void SendAddNotification(int32_t, int32_t) override { Unexpected(); }
    void SendEditNotification(int32_t, int32_t, const HDWordArray&) override { Unexpected(); }
    void SendDeleteNotification(int32_t, int32_t, int32_t) override { Unexpected(); }
    void SendDeleteAllNotification(int32_t) override { Unexpected(); }
    void SendReplaceNotification(int32_t, int32_t, const char*, const char*, int32_t, int32_t) override {
        Unexpected();
    }
    void SendReLookupNotification(int32_t, int32_t) override { Unexpected(); }
    void SendCopyNotification(int32_t, int32_t, int32_t) override { Unexpected(); }
    void SendImportNotification(int32_t, int32_t) override { Unexpected(); }
    void SendMailImportNotification(int32_t, int32_t) override { Unexpected(); }
    void SendCommentNotification(int32_t library, int32_t record, int32_t comment) override {
        // Written before the release, after the log line of the same comment, so the shared list
        // shows the order log first, notification second.
        m_calls.push_back(Line("notify", library, record, comment));
        ReleaseDatabase(library);
    }
    void RemoveNotificationConf(HObject*) override { Unexpected(); }
    void RemoveMailRecordConf(HObject*) override { Unexpected(); }

private:
    void Unexpected() { m_calls.push_back("notify-other"); }
    CallList& m_calls;
};

class RecordCommentsTest : public RecordFixture {
protected:
    // The base set-up comes first because it makes the library that the toggle needs. A new
    // library has comments off, so one toggle turns them on for the tests.
    void SetUp() override {
        RecordFixture::SetUp();
        HDBOperationLog::Install(&log);
        HDBNotifier::Install(&notifier);
        ToggleRecordComments(library);
    }
    // The installed log and notifier are members of this fixture, so they are taken out before it
    // is destroyed; otherwise later calls would reach dead objects.
    void TearDown() override {
        HDBNotifier::Install(nullptr);
        HDBOperationLog::Install(nullptr);
        RecordFixture::TearDown();
    }
    // Answers the new comment's object identifier, which is what deleting and finding take. A
    // successful call ends in the notifier's release, so pointers from Inner(), Record() or
    // Comment() taken before it must be fetched again. A refused call raises before that.
    int32_t Add(const char* text) { return AddRecordComment(library, 1, text); }
    HObject* Comment(int32_t id) { return FindRecordComment(Inner(), 1, id); }
    // The numbers of the record's comments in list order (newest first).
    std::vector<int32_t> Numbers() {
        // A record without a comment list and one with an empty list both give an empty vector; a
        // test that cares about the difference has to look at the list itself.
        std::vector<int32_t> numbers;
        HDBRecordComments* list = GetRecordComments(Record());
        for (int32_t i = 0; list != nullptr && i < list->GetCount(); ++i)
            numbers.push_back(list->GetByID(static_cast<int32_t>(list->GetIDAt(i)))->GetProperty("Number").AsInt());
        return numbers;
    }
    // The seconds after kModelNow (0-100) under which the index holds the record.
    std::vector<int32_t> IndexTimes() {
        std::vector<int32_t> times;
        HCalendar* index = AsDWordMap(Inner()->GetObject("CommentTimeIndex"));
        const uint32_t id = Record()->GetID();
        // The index is keyed by time, so each second of the window is asked in turn for this
        // record's identifier. A stale entry left at an older time shows up as an extra offset;
        // times outside the window go unseen, so tests must stay within it.
        for (int32_t offset = 0; index != nullptr && offset <= 100; ++offset)
            if (index->ContainsEntry(Stamp(kModelNow + offset), id)) times.push_back(offset);
        return times;
    }
    int32_t Latest() {
        const HValue& latest = Record()->GetProperty("LatestCommentTime");
        // Offset 0 is a real answer (a comment made at kModelNow), so -1 stands for no time
        // stored.
        return latest.IsEmpty() ? -1 : latest.AsInt() - kModelNow;
    }
    int32_t Next() { return Record()->GetProperty("NextCommentNumber").AsInt(); }
    bool IsOpen() { return services.IsLibraryStoreOpen(library); }
    // Only administrators of the library may administer it: in force for guests only.
    HDBAccess* RestrictAdministration() {
        // The one entry puts the access in force without giving any user a right. The answered
        // object lets a test make a user an administrator later, with SetValue under his id.
        HDBAccess* access = GetOrCreateAccessChild(GetDatabaseEntry(library), "EditAccess");
        access->SetProperty("Guest", Long(1));
        return access;
    }

    // Must stay declared before the two recorders: members are initialised in declaration order,
    // and both bind a reference to it.
    CallList calls;
    CommentLog log{calls};
    CommentNotifier notifier{calls};
};

// Follows one record through adds at 0, 10, 20 and 30 seconds and deletions in between, checking
// after each stage that the next number, the latest time and the index agree with the list. The
// names first to fourth and again hold object identifiers, not numbers.
TEST_F(RecordCommentsTest, NumbersLatestTimeAndIndex) {
    As(1);
    const int32_t first = Add("a");
    EXPECT_FALSE(IsOpen()) << "the sender released the store";
    // The store was released by the add, so this lookup opens it again and sees what was
    // committed.
    HObject* comment = Comment(first);
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(comment->GetProperty("Number"), Long(1));
    EXPECT_EQ(comment->GetProperty("UID"), Long(Id(1)));
    EXPECT_EQ(comment->GetProperty("Creator"), Text("sato"));
    EXPECT_EQ(comment->GetProperty("CTime"), Stamp(kModelNow));
    EXPECT_EQ(comment->GetProperty("Comment"), Text("a"));
    EXPECT_EQ(Next(), 2);
    EXPECT_EQ(Latest(), 0);
    EXPECT_EQ(IndexTimes(), std::vector<int32_t>{0});

    At(10);
    const int32_t second = Add("b");
    At(20);
    const int32_t third = Add("c");
    EXPECT_EQ(Numbers(), (std::vector<int32_t>{3, 2, 1}));
    // The name is matched without regard to case. Comparing pointers works because no add, and so
    // no release, comes between the two lookups.
    EXPECT_EQ(GetRecordComments(Record())->GetObject("latestcomment"), Comment(third));
    EXPECT_EQ(GetRecordComments(Record())->GetObject("Comments"), nullptr);
    EXPECT_EQ(Latest(), 20);
    // Had the entries of the earlier comments stayed, this would be 0, 10, 20.
    EXPECT_EQ(IndexTimes(), std::vector<int32_t>{20}) << "moved, not added again";

    // Deleting the first of three keeps the numbers and the next number.
    DeleteRecordComment(library, 1, first);
    // The counter stays at 4 although two comments are left: it follows the numbers given out, not
    // the length of the list. The latest time stays too, as the newest comment is untouched.
    EXPECT_EQ(Numbers(), (std::vector<int32_t>{3, 2}));
    EXPECT_EQ(Next(), 4);
    EXPECT_EQ(Latest(), 20);
    // Deleting the latest: the time of the one before it.
    DeleteRecordComment(library, 1, third);
    EXPECT_EQ(Latest(), 10);
    EXPECT_EQ(IndexTimes(), std::vector<int32_t>{10});
    At(30);
    const int32_t fourth = Add("d");
    // Number 3 was the highest and is deleted by now, yet it is not given out again while another
    // comment remains.
    EXPECT_EQ(Comment(fourth)->GetProperty("Number"), Long(4));

    // Deleting the only one left starts numbering again and leaves the index.
    DeleteRecordComment(library, 1, second);
    // Number 2 went first, leaving number 4; only this second deletion empties the list and sets
    // the counter back to 1.
    DeleteRecordComment(library, 1, fourth);
    EXPECT_EQ(Numbers(), std::vector<int32_t>{});
    EXPECT_EQ(Next(), 1);
    EXPECT_EQ(Latest(), -1);
    EXPECT_EQ(IndexTimes(), std::vector<int32_t>{});
    // IndexTimes() is also empty when there is no index at all, so the count shows that the index
    // object stays and has merely lost its entry.
    EXPECT_EQ(Inner()->GetObject("CommentTimeIndex")->GetProperty("Count"), Long(0));
    EXPECT_EQ(GetRecordComments(Record())->GetObject("LatestComment"), nullptr);
    const int32_t again = Add("e");
    EXPECT_EQ(Comment(again)->GetProperty("Number"), Long(1));
    EXPECT_EQ(Next(), 2);

    const std::string l = std::to_string(library);
    // Log lines end in the number and notifications in the identifier. Deletions are logged but
    // send no notification, and the last add is logged as number 1 because the numbering began
    // again.
    EXPECT_EQ(calls, (CallList{
                         "log-add " + l + " 1 1", "notify " + l + " 1 " + std::to_string(first),
                         "log-add " + l + " 1 2", "notify " + l + " 1 " + std::to_string(second),
                         "log-add " + l + " 1 3", "notify " + l + " 1 " + std::to_string(third),
                         "log-delete " + l + " 1 1", "log-delete " + l + " 1 3",
                         "log-add " + l + " 1 4", "notify " + l + " 1 " + std::to_string(fourth),
                         "log-delete " + l + " 1 2", "log-delete " + l + " 1 4",
                         "log-add " + l + " 1 1", "notify " + l + " 1 " + std::to_string(again),
                     }));
}

// Adding: the text, the switch, the write right on comments, and the record the user must be
// able to read.
TEST_F(RecordCommentsTest, AddIsRefused) {
    As(1);
    EXPECT_EQ(RaisedCode([&] { Add(""); }), Code(HErrorCode::kNameEmpty));
    ToggleRecordComments(library);
    EXPECT_EQ(RaisedCode([&] { Add("x"); }), Code(HErrorCode::kCommentsDisabled));
    GetRecordCommentConfig(library)->SetProperty("IsValid", Long(0));
    EXPECT_EQ(RaisedCode([&] { Add("x"); }), Code(HErrorCode::kCommentsDisabled));
    // The checks below need the switch on, since otherwise they would end in kCommentsDisabled
    // before any right is looked at.
    ToggleRecordComments(library);
    ToggleRecordComments(library);
    EXPECT_EQ(IsRecordCommentEnabled(Inner()), 1);

    // Everybody may read comments, only users with an entry write them.
    SetRecordCommentAccessEntry(library, Text("All"), true, false);
    // User 1 has no entry of his own yet, so "All" decides for him; with his own entry below the
    // write right is no longer what stops him.
    EXPECT_EQ(RaisedCode([&] { Add("x"); }), Code(HErrorCode::kCommentWriteDenied));
    SetRecordCommentAccessEntry(library, Long(Id(1)), true, true);
    EXPECT_EQ(RaisedCode([&] { AddRecordComment(library, 99, "x"); }), Code(HErrorCode::kObjectMissing));

    // Records readable by their creators only: user 1 may not see user 2's record, so for him it
    // is missing, and nothing is written, logged or sent.
    HDBRecord* record = Record();
    record->SetProperty("UID", Long(Id(2)));
    HDBAccess* records = GetOrCreateAccess(Inner());
    records->SetProperty("All", Long(0));
    records->SetProperty("Creator", Long(kRightsFull));
    // Administrators read every record, so user 1 must not count as one here, or the creator rule
    // would not hold him back.
    RestrictAdministration();
    EXPECT_EQ(RaisedCode([&] { Add("x"); }), Code(HErrorCode::kObjectMissing));
    // The refusal comes before the comment list is made, so not even an empty one is left on the
    // record.
    EXPECT_EQ(GetRecordComments(Record()), nullptr);
    EXPECT_TRUE(calls.empty());
    // His own record he may comment on.
    Record()->SetProperty("UID", Long(Id(1)));
    EXPECT_GT(Add("mine"), 0);
    // One log line and one notification; the refused adds before it contributed nothing.
    EXPECT_EQ(calls.size(), 2u);
}

// Nobody may read records through "All", and the administration entry is the one thing that
// changes between the two adds, so it alone turns the missing record into a readable one.
TEST_F(RecordCommentsTest, AdministratorsReadEveryRecord) {
    GetOrCreateAccess(Inner())->SetProperty("All", Long(0));
    HDBAccess* administration = RestrictAdministration();
    As(2);
    EXPECT_EQ(RaisedCode([&] { Add("x"); }), Code(HErrorCode::kObjectMissing));
    administration->SetValue(Id(2), Long(kRightsFull));
    EXPECT_EQ(RaisedCode([&] { Add("x"); }), 0);
}

// Guests comment when the rights let them; only an administrator of the library deletes their
// comments, and a user deletes only his own.
TEST_F(RecordCommentsTest, GuestsAndWhoDeletes) {
    SetRecordCommentAccessEntry(library, Text("All"), true, false);
    As(0);
    EXPECT_EQ(RaisedCode([&] { Add("x"); }), Code(HErrorCode::kCommentWriteDenied));
    SetRecordCommentAccessEntry(library, Text("Guest"), true, true);
    const int32_t guest = Add("from a guest");
    // Without a user id the comment belongs to nobody, which is why even a guest is refused when
    // deleting it in the first case below.
    EXPECT_TRUE(Comment(guest)->GetProperty("UID").IsEmpty());
    EXPECT_TRUE(Comment(guest)->GetProperty("Creator").IsEmpty());
    // "All" still withholds writing; this entry is what lets a logged-in user write without one of
    // his own.
    SetRecordCommentAccessEntry(library, Text("User"), true, true);
    As(1);
    const int32_t mine = Add("from sato");

    HDBAccess* administration = RestrictAdministration();
    // The code is what the deletion raises, 0 for none. The successful deletion has to stay last,
    // as the cases before it need that comment to exist.
    struct Case {
        int32_t who;
        int32_t comment;
        int32_t code;
    } cases[] = {
        {0, guest, Code(HErrorCode::kCommentDeleteDenied)},
        {0, mine, Code(HErrorCode::kCommentDeleteDenied)},
        {2, mine, Code(HErrorCode::kCommentDeleteDenied)},
        {1, guest, Code(HErrorCode::kCommentDeleteDenied)},
        {1, guest + mine + 1000, Code(HErrorCode::kObjectMissing)},
        {1, mine, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.who) + " deletes " + std::to_string(c.comment));
        As(c.who);
        EXPECT_EQ(RaisedCode([&] { DeleteRecordComment(library, 1, c.comment); }), c.code);
    }
    administration->SetValue(Id(2), Long(kRightsFull));
    As(2);
    ToggleRecordComments(library);
    // The switch applies to administrators as well: user 2 is refused here and succeeds with the
    // same call once comments are on again.
    EXPECT_EQ(RaisedCode([&] { DeleteRecordComment(library, 1, guest); }), Code(HErrorCode::kCommentsDisabled));
    ToggleRecordComments(library);
    EXPECT_EQ(RaisedCode([&] { DeleteRecordComment(library, 1, guest); }), 0);
    EXPECT_EQ(Numbers(), std::vector<int32_t>{});
    EXPECT_EQ(RaisedCode([&] { DeleteRecordComment(library, 1, guest); }), Code(HErrorCode::kObjectMissing));
}

TEST_F(RecordCommentsTest, RightsEntries) {
    std::vector<HValue> users;
    // The users are handed over as decimal text, yet their entries are found below under the
    // numeric id.
    for (int32_t id : {Id(1), Id(2)}) users.emplace_back() = std::to_string(id).c_str();
    AddRecordCommentAccessUsers(library, users);
    HDBAccess* access = GetAccess(GetRecordCommentConfig(library));
    ASSERT_NE(access, nullptr);
    // The qualified call reads the property as HTarget holds it, past any override in HDBAccess.
    // The value 3 is reading (1) plus writing (2).
    EXPECT_EQ(access->HTarget::GetProperty("All"), Long(3)) << "made with everything allowed";
    EXPECT_EQ(access->GetValue(Id(1)), Long(3));
    EXPECT_EQ(access->GetValue(Id(2)), Long(3));
    // Two users, two values: "All" is kept as a property and is not counted among them.
    EXPECT_EQ(access->GetValueCount(), 2);
    SetRecordCommentAccessEntry(library, Long(Id(2)), true, false);
    EXPECT_EQ(access->GetValue(Id(2)), Long(1));
    RemoveRecordCommentAccessEntry(library, Long(Id(2)));
    // Removing leaves no value at all, which differs from an entry holding 0: the user falls back
    // to the general entries.
    EXPECT_TRUE(access->GetValue(Id(2)).IsEmpty());
    // Reading comments: guests barred once "All" no longer holds reading.
    As(0);
    EXPECT_EQ(CanReadRecordComments(Inner()), 1);
    SetRecordCommentAccessEntry(library, Text("All"), false, false);
    EXPECT_EQ(CanReadRecordComments(Inner()), 0);
    As(1);
    // User 1 still has his own entry of 3, and that outweighs the emptied "All" that bars the
    // guest.
    EXPECT_EQ(CanReadRecordComments(Inner()), 1);
}

TEST_F(RecordCommentsTest, ListOfAnotherClassAndIndexRefusal) {
    HDBRecord* record = Record();
    // A plain list under the name "Comments" is not taken for the record's comment list: the
    // getter answers null, and the creating call raises instead of replacing the object.
    HObject* stray = CreateObjectOfClass("List", record);
    ASSERT_EQ(record->SetObject("Comments", stray), 1);
    EXPECT_EQ(GetRecordComments(record), nullptr);
    EXPECT_EQ(RaisedCode([&] { GetOrCreateRecordComments(record); }), Code(HErrorCode::kObjectMissing));
    // An object the store has not given an identifier is refused by the index.
    HObject* loose = CreateObjectOfClass(HDBRecord::kClassTag, Inner());
    EXPECT_EQ(RaisedCode([&] { SetLatestCommentTime(Inner(), loose, Stamp(kModelNow)); }),
              Code(HErrorCode::kInvalidArgument));
    // The index is asked before the property is written, so a refusal leaves the record without a
    // time the index does not know.
    EXPECT_TRUE(loose->GetProperty("LatestCommentTime").IsEmpty());
    EXPECT_FALSE(HasCommentTimeIndex(StoredTarget("Bare")));
}

// Last looks are kept in the user's profile under "CommentAccessTime", then the library number as
// text, then a record keyed by record number. The releases in between make the following stamp
// open the library anew.
TEST_F(RecordCommentsTest, LastLookAtTheComments) {
    As(0);
    StampCommentAccessTime(library, 1);
    EXPECT_EQ(profile->GetObject("DB"), nullptr) << "a guest has no profile";
    As(1);
    ToggleRecordComments(library);
    ReleaseDatabase(library);
    StampCommentAccessTime(library, 1);
    EXPECT_EQ(profile->GetObject("DB"), nullptr) << "comments off";
    ReleaseDatabase(library);
    ToggleRecordComments(library);
    ReleaseDatabase(library);
    At(42);
    StampCommentAccessTime(library, 1);
    At(43);
    // The library holds only record 1, so this shows that the stamp is taken without the record
    // having to exist, and that it leaves the time of record 1 at 42.
    StampCommentAccessTime(library, 7);
    ASSERT_EQ(store.Commit(0), 1);
    HObject* looks = GetUserDBProfile()->GetObject("CommentAccessTime");
    ASSERT_NE(looks, nullptr);
    HRecord* ofLibrary = AsRecord(looks->GetObject(std::to_string(library).c_str()));
    ASSERT_NE(ofLibrary, nullptr);
    EXPECT_STREQ(AsPersist(ofLibrary)->GetClassTag(), "LargeRecord");
    EXPECT_EQ(ofLibrary->GetValue(1), Stamp(kModelNow + 42));
    EXPECT_EQ(ofLibrary->GetValue(7), Stamp(kModelNow + 43));
}

}  // namespace
