// Notification conditions: which events each kind answers, field-value conditions per field
// type, duplicates and names, the recipient limit, collecting recipients across the conditions
// of one change, validity against the connect time, the address set, and the settings form.
#include "mail/notification_conditions.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "model/library_root.h"
#include "model/lookup.h"
#include "model/relations.h"
#include "model/time_kinds.h"
#include "pages/form_readers.h"
#include "query/condition_format_conditions.h"
#include "tests/mail/notify/notify_fixture.h"
#include "tests/support/raised_code.h"

namespace notifytest {
namespace {

using T = FieldType;
using C = NotificationConditionType;

// Whether the condition answers an edit that changed the fields.
bool Edited(HDBNotificationCondition* condition, HObject* record, const std::vector<int32_t>& changed) {
    // The ids go in as unsigned words because that is what the array holds. MatchEdited gets the
    // list beside the record, so a test can claim any set of changed fields without really editing
    // the record.
    HDWordArray array;
    for (int32_t id : changed) array.Add(static_cast<uint32_t>(id));
    return condition->MatchEdited(record, array);
}

// Builds a value of the time type, with seconds and the last part zero. The time rows of the field
// type table need it, because a time field compared with a text such as "12:00" gets no condition
// at all.
HValue TimeOfDay(int32_t hour, int32_t minute) {
    HValue value;
    HTime time{};
    time.Set(hour, minute, 0, 0);
    value.SetTime(time);
    return value;
}

// Adds to the common fixture a way to write a condition's answers as one string. The position of a
// digit is the event number, so "0100110000" means that events 1, 4 and 5 are answered and the
// others are not.
class ConditionsTest : public NotifyTest {
protected:
    // "1" or "0" for events 0 to 9: added and edited through the record (with fid changed),
    // the others by the kind alone.
    std::string Events(HDBNotificationCondition* condition, HObject* record, int32_t fid) {
        std::string out;
        out += condition->MatchAdded(record) ? '1' : '0';
        out += Edited(condition, record, {fid}) ? '1' : '0';
        // Events from 2 on go through MatchEvent, which gets no record, so a field's value cannot
        // influence them. That is why kind 8 ends in eight zeros even though its field matches.
        for (int32_t event = 2; event <= 9; ++event)
            out += condition->MatchEvent(static_cast<NotificationEvent>(event)) ? '1' : '0';
        return out;
    }
};

TEST_F(ConditionsTest, KindsAgainstEvents) {
    HDBField* text = Field(T::kString, "Text");
    HRecord* record = Record({{Id(text), Text("xaby")}});
    struct Case {
        int32_t stored;
        const char* events;  // 0 added .. 9 comment
    };
    const Case cases[] = {
        {0, "1000001110"},   // read as 1
        {1, "1000001110"},   // added, CSV import, copy, mail import
        {2, "0100110000"},   // edited, bulk replace, re-lookup
        {3, "0011000000"},   // deleted, all deleted
        {4, "0000000000"},   // 4 to 7 mean nothing
        {7, "0000000000"},
        {8, "1100000000"},   // the field's value, on add and edit
        {9, "0100000000"},   // the field changed by an edit
        {10, "0000000001"},  // a comment
        {11, "1000001110"},  // read as 1
    };
    for (const Case& c : cases) {
        // The type is set as a plain number on a new condition, so that stored values such as 0, 7
        // and 11 can be tried as they might stand in a library.
        HDBNotificationCondition* condition = Conditions()->AddNew();
        condition->SetType(c.stored);
        // Every row gets the same field, operator and value, so a difference between two result
        // strings can come only from the stored type. For type 8, "xaby" contains "ab", which
        // gives 1 for events 0 and 1.
        condition->SetFieldId(Id(text));
        condition->SetExpr("CO");
        condition->SetValue(Text("ab"));
        EXPECT_EQ(Events(condition, record, Id(text)), c.events) << "stored type " << c.stored;
    }

    // An edit that left the watched field alone concerns neither kind 8 nor kind 9.
    HDBField* other = Field(T::kString, "Other");
    // The record still holds "xaby", so kind 8 would match by value. The false answer for the
    // other field therefore comes from the list of changed ids alone, and adding the watched id to
    // that list turns it to true.
    for (C type : {C::kFieldValue, C::kFieldUpdated}) {
        HDBNotificationCondition* condition = Condition(type, Id(text));
        condition->SetExpr("CO");
        condition->SetValue(Text("ab"));
        EXPECT_FALSE(Edited(condition, record, {Id(other)})) << static_cast<int>(type);
        EXPECT_TRUE(Edited(condition, record, {Id(other), Id(text)})) << static_cast<int>(type);
    }
}

TEST_F(ConditionsTest, FieldValueConditionsByFieldType) {
    HDBField* text = Field(T::kString, "Text");
    HDBField* number = Field(T::kNumber, "Number");
    HDBField* flag = Field(T::kBoolean, "Flag");
    HDBField* user = Field(T::kUser, "User");
    HDBField* date = Field(T::kDate, "Date");
    HDBField* time = Field(T::kTime, "Time");
    HDBField* url = Field(T::kURL, "URL");
    HDBField* numbering = Field(T::kNumbering, "No");
    struct Case {
        const char* what;
        // A null pointer stands for a field that no longer exists. The loop then uses the id
        // 987654 for both the condition and the record.
        HDBField* field;
        const char* expr;
        HValue value;
        std::vector<HValue> rows;
        // One digit for each entry of rows, in the same order. "number above" shows the pattern:
        // 11 is greater than 10, 10 is not, and an empty value is not, which gives "100".
        const char* answers;
    };
    // The rows take the day from the request, as the conditions do, so that the word "Today" and
    // the row's value name the same day.
    const HDate today = GetRequestDate();
    const std::vector<Case> cases = {
        {"text contains", text, "CO", Text("ab"), {Text("xaby"), Text("zz"), HValue()}, "100"},
        {"an empty Expr is EQ", text, "", Text("ab"), {Text("ab"), Text("abc")}, "10"},
        {"text empty", text, "EQ", HValue(), {HValue(), Text("x")}, "10"},
        {"text takes no GR", text, "GR", Text("a"), {Text("b")}, "0"},
        {"number above", number, "GR", LongValue(10), {LongValue(11), LongValue(10), HValue()}, "100"},
        {"check box set", flag, "ON", HValue(), {LongValue(1), HValue()}, "10"},
        {"a user compared as text", user, "EQ", Text("sato"), {Text("sato"), Text("suzuki")}, "10"},
        {"date word", date, "EQ", Text("Today"), {DateValue(today), HValue()}, "10"},
        {"date word Day builds nothing", date, "EQ", Text("Day"), {DateValue(today)}, "0"},
        {"time by value", time, "BE", TimeOfDay(12, 0), {TimeOfDay(9, 0), TimeOfDay(13, 0)}, "10"},
        {"time by a text builds nothing", time, "EQ", Text("12:00"), {TimeOfDay(12, 0)}, "0"},
        {"URL contains", url, "CO", Text("example"), {Text("http://example.com/"), Text("http://x/")}, "10"},
        {"numbering empty", numbering, "EQ", HValue(), {HValue(), Text("A-1")}, "10"},
        {"a deleted field", nullptr, "EQ", HValue(), {HValue()}, "0"},
    };
    for (const Case& c : cases) {
        std::string answers;
        // Each row works on a condition of its own, so no operator or value is carried over from
        // the row before.
        HDBNotificationCondition* condition = Condition(C::kFieldValue, c.field != nullptr ? Id(c.field) : 987654);
        condition->SetExpr(c.expr);
        condition->SetValue(c.value);
        for (const HValue& value : c.rows)
            answers += condition->MatchAdded(Record({{c.field != nullptr ? Id(c.field) : 987654, value}})) ? '1' : '0';
        EXPECT_EQ(answers, c.answers) << c.what;
    }

    // A day span counts from the request date by the condition's unit.
    HDBNotificationCondition* span = Condition(C::kFieldValue, Id(date));
    // The word "DaySpan" as the value makes the condition use the count and unit set next. With 3
    // and "DB", a request date of 14 December gives 11 December, so the record three days back
    // matches and today's does not.
    span->SetValue(Text("DaySpan"));
    span->SetDaySpanValue(3);
    span->SetDaySpanExpr("DB");
    EXPECT_TRUE(span->MatchAdded(Record({{Id(date), DateValue(MoveDateBySpan(today, 3, DaySpanUnit::kDaysBefore))}})));
    EXPECT_FALSE(span->MatchAdded(Record({{Id(date), DateValue(today)}})));
}

// Where notification and the condition formats part: a Relation field is not read through its
// relation. A time calculation without a date, time or span result has no condition either (no
// calculation here gives a date span, which would be one of them).
TEST_F(ConditionsTest, RelationAndDateSpanNeverMatch) {
    // Ids only: making a relation commits the libraries, and their objects are gone.
    const int32_t key = Id(Field(T::kString, "Key"));
    const int32_t shown = Id(Field(T::kRelation, "Shown"));
    const int32_t other = MakeLibrary("Other");
    const int32_t otherKey = Id(Field(T::kString, "Key", {}, other));
    const int32_t otherName = Id(Field(T::kString, "Name", {}, other));
    Record({{otherKey, Text("k1")}, {otherName, Text("Acme")}}, other);
    // Joins the two libraries on their key fields. A record here with the key "k1" thereby leads
    // to the record of the other library named "Acme", which the next call makes the field show.
    const int32_t relation = CreateFieldRelation("rel", library, key, other, otherKey, 0, 0, 0);
    SetFieldLookup(library, shown, relation, otherName);
    // The field is fetched by its id only now, after the relation has been committed, because a
    // pointer taken earlier would no longer be valid.
    HDBField* field = GetFieldById(Inner(), shown);
    // Without a working lookup the false answer below would prove nothing, so the test stops here
    // if the field has no related field.
    ASSERT_NE(field->GetRelatedField(), nullptr);
    // Only the key is set. The shown field holds nothing of its own, so "Acme" can be reached
    // through the relation and in no other way.
    HRecord* record = Record({{key, Text("k1")}});

    HDBNotificationCondition* condition = Condition(C::kFieldValue, shown);
    condition->SetValue(Text("Acme"));
    EXPECT_FALSE(condition->MatchAdded(record));
    // The counterpart to the check above: the same field, value and record, built as a condition
    // format, do match. This shows that the relation itself works and that only the notification
    // side leaves it unread.
    HDBFieldValueCondition followed{Text("Acme"), SearchOperator::kEqual, 0, "", true};
    auto format = BuildFieldValueCondition(*field, followed);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->Match(record), 1) << "a condition format reads the related value";

    HDBField* days = Field(T::kTimeCalc, "Days");
    HObject* calculator = GetOrCreateChild(days, "TimeCalc", "Object");
    calculator->SetProperty("CalcType", "Operation");
    calculator->SetProperty("Operand1", "date");
    calculator->SetProperty("Operand2", "time");
    calculator->SetProperty("Operator", "Plus");
    // A date plus a time has no kind of result, which is the case wanted here. The check keeps the
    // test from passing for another reason if the calculation ever gains a kind.
    ASSERT_EQ(GetFieldTimeCalcKind(*days), TimeKind::kNone);
    HDBNotificationCondition* spanCondition = Condition(C::kFieldValue, Id(days));
    // An empty value is the telling choice: on a text field it matches an empty record, as the
    // table in the test above shows. A false answer here therefore means that no condition was
    // built, not that the values differed.
    spanCondition->SetValue(HValue());
    EXPECT_FALSE(spanCondition->MatchAdded(Record({})));
}

TEST_F(ConditionsTest, DuplicatesAndNames) {
    HDBField* a = Field(T::kString, "A");
    HDBField* b = Field(T::kString, "B");
    HDBNotificationConditionList* list = Conditions();
    HDBNotificationCondition* added = Condition(C::kAdded);
    // Asked while this is the only condition of its kind. CheckDuplicate returns 0 when it finds
    // nothing and raises a code otherwise, so the failing calls are wrapped in RaisedCode, which
    // gives 0 when nothing was raised.
    EXPECT_EQ(list->CheckDuplicate(Id(added)), 0);
    HDBNotificationCondition* second = Condition(C::kAdded);
    EXPECT_EQ(RaisedCode([&] { list->CheckDuplicate(Id(second)); }), 13896);
    EXPECT_EQ(RaisedCode([&] { list->CheckDuplicate(987654); }), 501);

    HDBNotificationCondition* onA = Condition(C::kFieldUpdated, Id(a));
    HDBNotificationCondition* onB = Condition(C::kFieldUpdated, Id(b));
    EXPECT_EQ(list->CheckDuplicate(Id(onA)), 0) << "kind 9 on different fields";
    EXPECT_EQ(list->CheckDuplicate(Id(onB)), 0);
    // The last argument is the id of a condition to pass over. With 0 none is passed over, so the
    // stored condition on field A is found. With that condition's own id, as in the next call, the
    // same proposal is accepted.
    EXPECT_EQ(RaisedCode([&] { list->CheckDuplicateOfProposal(9, Id(a), HValue(), SearchOperator::kEqual, 0); }), 13896);
    EXPECT_EQ(list->CheckDuplicateOfProposal(9, Id(a), HValue(), SearchOperator::kEqual, Id(onA)), 0)
        << "the condition being edited is passed over";

    HDBNotificationCondition* value = Condition(C::kFieldValue, Id(a));
    value->SetValue(Text("x"));
    value->SetExpr("CO");
    struct Proposal {
        int32_t fid;
        HValue value;
        SearchOperator op;
        int32_t code;
    };
    // For kind 8, the field, the value and the operator must all agree to make a duplicate. The
    // first proposal repeats the stored condition and raises 13896; each of the others changes one
    // of the three parts and passes.
    for (const Proposal& p : std::vector<Proposal>{{Id(a), Text("x"), SearchOperator::kContains, 13896},
                                                   {Id(a), Text("y"), SearchOperator::kContains, 0},
                                                   {Id(a), Text("x"), SearchOperator::kEqual, 0},
                                                   {Id(b), Text("x"), SearchOperator::kContains, 0}})
        EXPECT_EQ(RaisedCode([&] { list->CheckDuplicateOfProposal(8, p.fid, p.value, p.op, 0); }), p.code)
            << p.value.AsString() << " " << static_cast<int>(p.op);

    // Names: trimmed, never empty, unique in the list.
    added->SetName("  Due  ");
    EXPECT_STREQ(added->GetName(), "Due");
    // The two-byte character between the blanks is trimmed like a blank, so nothing is left and
    // the name counts as empty.
    EXPECT_EQ(RaisedCode([&] { added->SetName(" \x81\x40 "); }), 10204);
    EXPECT_EQ(RaisedCode([&] { CheckConditionName(list, "\t", 0); }), 10204);
    // The name is trimmed before it is compared, so " Due" collides with the stored "Due". The
    // next check passes the id of the condition that owns the name, which may keep it.
    EXPECT_EQ(RaisedCode([&] { CheckConditionName(list, " Due", Id(second)); }), 13895);
    EXPECT_EQ(RaisedCode([&] { CheckConditionName(list, "Due", Id(added)); }), 0);
    EXPECT_EQ(RaisedCode([&] { added->SetSubject(""); }), 13897);
    EXPECT_EQ(RaisedCode([&] { added->SetSubject(nullptr); }), 13897);

    // A settings draft keeps what the form held, even an empty subject.
    second->SetDraft(true);
    // The draft flag has to be set before these calls: on a condition that is not a draft, a blank
    // name raises 10204 and an empty subject raises 13897, as shown above.
    second->SetName("  ");
    second->SetSubject("");
    EXPECT_STREQ(second->GetName(), "  ");
    EXPECT_STREQ(second->GetSubject(), "");
}

// The creator, the users and the addresses share one limit of 100. Each case fills it exactly, in
// a different mix, and then checks that one more of either sort is refused.
TEST_F(ConditionsTest, RecipientLimit) {
    struct Case {
        bool creator;
        int32_t users, addresses;  // added before the one that is refused
    };
    // The sums are 1 + 99 + 0, 0 + 100 + 0, 1 + 50 + 49 and 0 + 0 + 100. The creator takes a place
    // although it stands in neither list.
    for (const Case& c : {Case{true, 99, 0}, Case{false, 100, 0}, Case{true, 50, 49}, Case{false, 0, 100}}) {
        HDBNotificationCondition* condition = Condition(C::kAdded);
        condition->SetCreator(c.creator ? 1 : 0);
        for (int32_t i = 1; i <= c.users; ++i) condition->AddUserId(1000 + i);
        for (int32_t i = 1; i <= c.addresses; ++i) condition->AddAddress(("u" + std::to_string(i) + "@x").c_str());
        EXPECT_EQ(RaisedCode([&] { condition->AddUserId(5000); }), 13894) << c.creator << c.users;
        EXPECT_EQ(RaisedCode([&] { condition->AddAddress("new@x"); }), 13894) << c.creator << c.users;
        // One already listed is no new recipient.
        if (c.users > 0) {
            // User 1001 was the first one added. That it passes on a full condition shows that the
            // search for an existing entry comes before the limit check.
            EXPECT_EQ(RaisedCode([&] { condition->AddUserId(1001); }), 0);
        }
        // The refused calls must have left nothing behind. The creator is missing from this sum
        // because it is a setting and not an entry of a list.
        EXPECT_EQ(condition->GetUserIds().GetCount() + condition->GetAddresses().GetCount(), c.users + c.addresses);
    }
}

TEST_F(ConditionsTest, RecipientsAcrossTheConditionsOfOneChange) {
    HDBNotificationCondition* first = Condition(C::kEdited);
    first->SetCreator(1);
    first->AddUserId(ids["suzuki"]);
    first->AddUserId(ids["nomail"]);  // adds nobody
    first->AddUserId(987654);         // no such user
    first->AddAddress("ext@example.com");
    HDBNotificationCondition* second = Condition(C::kFieldUpdated, 1);
    second->AddAddress("ext@example.com");
    second->AddAddress("EXT@example.com");  // letter case counts
    second->AddUserId(ids["sato"]);
    HDBNotificationCondition* third = Condition(C::kComment);
    third->AddAddress("ext@example.com");

    // The set of addresses already told, shared by the three calls below. The list is emptied
    // between them but this set is not, and that is what keeps a person from getting several mails
    // about one change.
    HDBStringBinarySearchTree sent(true);
    std::vector<std::string> list;
    first->CollectRecipients(ids["sato"], list, sent);
    // The order is the creator, then the users, then the addresses. The user without a mail
    // address and the unknown id 987654 are passed over without an error.
    EXPECT_EQ(list, (std::vector<std::string>{"sato@example.com", "suzuki@example.com", "ext@example.com"}));
    list.clear();
    second->CollectRecipients(0, list, sent);
    EXPECT_EQ(list, (std::vector<std::string>{"EXT@example.com"})) << "the users first, then the addresses";
    list.clear();
    third->CollectRecipients(0, list, sent);
    EXPECT_TRUE(list.empty()) << "everybody was told already: the sender sends nothing for it";

    // A guest creator (0) and "Creator" off add nobody.
    HDBStringBinarySearchTree fresh(true);
    // The first condition still has "Creator" on, but the creator id 0 stands for nobody, so the
    // first user now leads the list.
    first->CollectRecipients(0, list, fresh);
    EXPECT_EQ(list.front(), "suzuki@example.com");

    // One mail carries at most 100 addresses, the creator counted.
    HDBNotificationCondition* many = Condition(C::kDeleted);
    for (int32_t i = 1; i <= 99; ++i) many->AddAddress(("a" + std::to_string(i) + "@x").c_str());
    many->SetCreator(1);
    HDBStringBinarySearchTree all(true);
    list.clear();
    many->CollectRecipients(ids["sato"], list, all);
    // Stops the test on a wrong size, since front and back must not be called on an empty list.
    // The 99 addresses and the creator make exactly 100, so the last address, "a99@x", still has
    // to be there.
    ASSERT_EQ(list.size(), 100u);
    EXPECT_EQ(list.front(), "sato@example.com");
    EXPECT_EQ(list.back(), "a99@x");
}

TEST_F(ConditionsTest, ValidOnlyWhenSavedSinceTheConnectTime) {
    HDBNotificationCondition* condition = Condition(C::kAdded);
    EXPECT_TRUE(condition->IsValid()) << "no connect time";
    HObject* root = GetDBRoot();
    struct Case {
        time_t changed, connected;
        bool valid;
    };
    // A condition stamped before the connect time is not valid; one stamped at the same second or
    // later is. The first case lies 60 seconds before it, the second exactly on it and the third
    // 60 seconds after.
    for (const Case& c : {Case{kNotifyNow, kNotifyNow + 60, false}, Case{kNotifyNow, kNotifyNow, true},
                          Case{kNotifyNow + 60, kNotifyNow, true}}) {
        condition->SetProperty("MTime", c.changed);
        root->SetProperty("ConnectTime", c.connected);
        EXPECT_EQ(condition->IsValid(), c.valid) << c.changed - c.connected;
        // "isvalid" is worked out when asked for and is empty when the condition is not valid, so
        // a template can test it like any other property.
        EXPECT_EQ(condition->GetProperty("isvalid").IsEmpty(), !c.valid) << "the template property";
    }
    // The connect time of the last case is still set, so this answer rests on the missing stamp
    // alone and not on a missing connect time as at the start of the test.
    condition->RemoveProperty("MTime");
    EXPECT_TRUE(condition->IsValid()) << "never stamped";
    EXPECT_EQ(condition->GetProperty("Name").IsEmpty(), true) << "other names are stored properties";
}

TEST_F(ConditionsTest, AddressSetAgainstStdSet) {
    // The fixed seed makes every run draw the same strings, so a failure can be repeated.
    std::mt19937 random(55);
    // Both cases of one letter show that case counts. The byte above 127 checks that the tree
    // orders bytes as unsigned, as std::string does; with signed bytes it would sort before the
    // letters.
    const char letters[] = {'a', 'B', 'b', '@', '.', '\x82', 'z'};
    // The constructor's flag decides about repeated strings: with true a second insert is refused
    // and returns 0, with false every insert is kept and returns 1.
    HDBStringBinarySearchTree unique(true);
    HDBStringBinarySearchTree all(false);
    std::set<std::string> reference;
    std::multiset<std::string> everything;
    for (int i = 0; i < 2000; ++i) {
        std::string text;
        // Strings have 0 to 3 characters out of seven, so at most 1 + 7 + 49 + 343 = 400 differ.
        // With 2000 draws, repeats are certain, and the empty string is among the possible ones.
        for (size_t n = random() % 4; n > 0; --n) text += letters[random() % sizeof letters];
        bool fresh = reference.insert(text).second;
        everything.insert(text);
        // Has to be asked before the insert below, after which the answer is true in either case.
        EXPECT_EQ(unique.Contains(text.c_str()), !fresh) << text;
        EXPECT_EQ(unique.Insert(text.c_str()), fresh ? 1 : 0) << text;
        EXPECT_EQ(all.Insert(text.c_str()), 1);
        EXPECT_TRUE(unique.Contains(text.c_str()));
    }
    ASSERT_EQ(unique.GetCount(), static_cast<int32_t>(reference.size()));
    int32_t at = 0;
    // GetAt counts in sorted order, not in order of insertion, so the index can run along with the
    // std::set. In the tree that keeps repeats, equal strings stand next to each other as in the
    // multiset.
    for (const std::string& text : reference) EXPECT_EQ(unique.GetAt(at++), text);
    ASSERT_EQ(all.GetCount(), static_cast<int32_t>(everything.size()));
    at = 0;
    for (const std::string& text : everything) EXPECT_EQ(all.GetAt(at++), text);
    EXPECT_FALSE(unique.Contains("never@there"));
    // Uses a new, empty tree because the one filled above may well hold the empty string.
    EXPECT_FALSE(HDBStringBinarySearchTree(true).Contains(""));
}

TEST_F(ConditionsTest, SetFromFormThroughTheReader) {
    HDBField* number = Field(T::kNumber, "Amount");
    HDBField* listed = Field(T::kString, "Listed");
    // A list of pairs and not a map, because a form may send one name several times: here UID
    // twice with the same user and NFID twice with different fields.
    pagetest::Arguments form = {{"DID", LongValue(library)},
                                {"Name", Text("  Large  ")},
                                {"Type", LongValue(8)},
                                {"FID", LongValue(Id(number))},
                                {"Value", Text("1000")},
                                {"Expr", Text("GE")},
                                {"Creator", LongValue(1)},
                                {"UID", LongValue(ids["suzuki"])},
                                {"UID", LongValue(ids["suzuki"])},
                                {"Address", Text("boss@example.com")},
                                {"Subject", Text("[%L] %E")},
                                {"MailFooter", Text("--")},
                                {"NFID", LongValue(Id(listed))},
                                {"NFID", LongValue(Id(number))},
                                {"Event", LongValue(1)},
                                {"URL", LongValue(1)},
                                {"Record", LongValue(0)},
                                {"RecordComment", LongValue(1)}};
    SetArgs(form);
    process.system.SetRequestTime(kNotifyNow + 5);
    // The same reader serves all three forms of this test. It must therefore take the arguments at
    // the time of the call, after each SetArgs.
    HDBTolvaNotificationCGIParameter reader(process.system, false);
    HDBNotificationCondition* condition = Conditions()->AddNew();
    condition->SetFromForm(reader);
    EXPECT_STREQ(condition->GetName(), "Large");
    EXPECT_EQ(condition->GetType(), 8);
    EXPECT_EQ(condition->GetFieldId(), Id(number));
    EXPECT_DOUBLE_EQ(condition->GetValue().AsDouble(), 1000.0);
    EXPECT_EQ(condition->GetOperator(), SearchOperator::kGreaterEqual);
    EXPECT_EQ(condition->GetCreator(), 1);
    EXPECT_EQ(condition->GetUserIds().GetCount(), 1) << "a user listed twice is one recipient";
    EXPECT_STREQ(condition->GetAddresses().GetAt(0).AsString(), "boss@example.com");
    EXPECT_STREQ(condition->GetSubject(), "[%L] %E");
    EXPECT_STREQ(condition->GetFooter(), "--");
    EXPECT_EQ(condition->GetFieldIds().GetCount(), 2);
    EXPECT_EQ(condition->GetFieldIds().GetAt(0).AsInt(), Id(listed));
    // Packs the four switches into one number, so that a single check covers them: 1 * 1000 + 1 *
    // 100 + 0 * 10 + 1 = 1101.
    EXPECT_EQ(condition->GetEvent() * 1000 + condition->GetURL() * 100 + condition->GetRecord() * 10 +
                  condition->GetRecordComment(),
              1101);
    // Taking over a form also stamps the condition. This is the time that IsValid compares with
    // the connect time.
    EXPECT_EQ(condition->GetProperty("MTime").GetType(), kValueTimeStamp);
    // The form sends the value as text, yet on a number field it compares as a number: 1500 is at
    // least 1000 and 999 is not. Compared as text, "999" would come after "1000".
    EXPECT_TRUE(condition->MatchAdded(Record({{Id(number), LongValue(1500)}})));
    EXPECT_FALSE(condition->MatchAdded(Record({{Id(number), LongValue(999)}})));

    // The form replaces the lists; the limit counts in form order, the creator included.
    pagetest::Arguments crowded = form;
    for (int32_t i = 1; i <= 99; ++i) crowded.push_back({"Address", Text("p" + std::to_string(i) + "@x")});
    SetArgs(crowded);
    EXPECT_EQ(RaisedCode([&] { condition->SetFromForm(reader); }), 13894);
    EXPECT_EQ(condition->GetAddresses().GetCount(), 98) << "creator + one user + 98 addresses";

    // An empty subject is refused after the settings before it were stored.
    pagetest::Arguments noSubject = form;
    // Changes the copy in place, so the arguments keep their order and differ from the first form
    // only in the name and the subject.
    for (auto& [name, value] : noSubject)
        if (name == "Subject") value = Text("");
        else if (name == "Name") value = Text("Renamed");
    SetArgs(noSubject);
    EXPECT_EQ(RaisedCode([&] { condition->SetFromForm(reader); }), 13897);
    // The new name shows that a raised error does not undo the settings already made; a caller has
    // to reckon with a condition that is partly changed.
    EXPECT_STREQ(condition->GetName(), "Renamed");
}

}  // namespace
}  // namespace notifytest
