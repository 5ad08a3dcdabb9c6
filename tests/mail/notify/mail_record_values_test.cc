// Record values as mail text, golden per field type: units before and after, the calculation
// error, date words and day spans, link titles on their own line, and relations, including one
// to the library itself and a cycle between two libraries.
#include "mail/mail_record_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/library_root.h"
#include "model/lookup.h"
#include "model/relations.h"
#include "tests/mail/notify/notify_fixture.h"

namespace notifytest {
namespace {

using T = FieldType;

HValue Real(double d) {
    HValue value;
    value.SetDouble(d);
    return value;
}

// The parts go in as given, with the last argument of Set at zero. OnDay supplies the date half,
// so a date-and-time case and a plain date case build their day the same way.
HValue At(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second) {
    HValue value;
    HDateTime when{};
    when.date = OnDay(year, month, day);
    when.time.Set(hour, minute, second, 0);
    value.SetDateTime(when);
    return value;
}

// No range check here: the table passes hour 25 through it to get a time past the day, whose
// expected text is empty.
HValue Clock(int32_t hour, int32_t minute, int32_t second) {
    HValue value;
    HTime time{};
    time.Set(hour, minute, second, 0);
    value.SetTime(time);
    return value;
}

using ValuesTest = NotifyTest;

// Runs each row through both entry points, RecordValueText with a stored record and ValueText with
// the value alone, and expects the same text from both. That holds only for types whose text needs
// nothing else from the record, so links and relations have tests of their own.
TEST_F(ValuesTest, GoldenTextPerFieldType) {
    // The texts below are spelt through the C library's converter; two written out by hand pin it.
    ASSERT_EQ(Sjis("顧客"), "\x8C\xDA\x8B\x71");
    ASSERT_EQ(Sjis("日前"), "\x93\xFA\x91\x4F");
    // Serves both as a switched-on setting, such as UnitPos or Second, and as the value of a
    // ticked check box.
    const HValue on = LongValue(1);
    struct Case {
        // Doubles as the name of the field made for the row and as the label of a failure.
        const char* what;
        FieldType type;
        std::vector<std::pair<const char*, HValue>> settings;
        HValue value;
        std::string text;
    };
    // An empty value gives empty text for text and check box fields, but "Error!!" for the two
    // calculation types. Rounding comes before the unit: 2.26 with one decimal and "kg" gives
    // "2.3kg". A time pads its minutes but not its hour, "9:05", while a time span pads both: 3661
    // seconds are 1 hour, 1 minute and 1 second, and with only hour and minute units on the text
    // is "01:01".
    const std::vector<Case> cases = {
        {"text", T::kString, {}, Text("abc"), "abc"},
        {"empty text", T::kText, {}, HValue(), ""},
        {"unit after", T::kNumber, {{"Unit", Text(Sjis("円"))}}, LongValue(1200), "1200" + Sjis("円")},
        {"unit before", T::kNumber, {{"Unit", Text(Sjis("円"))}, {"UnitPos", on}}, LongValue(1200),
         Sjis("円") + "1200"},
        {"decimals", T::kNumber, {{"Decimal", LongValue(2)}}, Real(3.14159), "3.14"},
        {"check box on", T::kBoolean, {}, on, "on"},
        {"check box never set", T::kBoolean, {}, HValue(), ""},
        {"date", T::kDate, {}, DateValue(OnDay(2026, 3, 4)), "2026/3/4"},
        {"date word", T::kDate, {}, Text("Yesterday"), Sjis("昨日")},
        {"every date word", T::kDate, {}, Text("NextYear"), Sjis("来年")},
        {"unknown date word", T::kDate, {}, Text("Someday"), ""},
        {"a day span needs a condition", T::kDate, {}, Text("DaySpan"), ""},
        {"time", T::kTime, {}, Clock(9, 5, 7), "9:05"},
        {"time with seconds", T::kTime, {{"Second", on}}, Clock(9, 5, 7), "9:05:07"},
        {"time past the day", T::kTime, {}, Clock(25, 0, 0), ""},
        {"date and time", T::kDateTime, {}, At(2026, 12, 14, 12, 34, 56), "2026/12/14 12:34"},
        {"date and time word", T::kDateTime, {}, Text("ThisWeek"), Sjis("今週")},
        {"calculation", T::kCalc, {{"Decimal", LongValue(1)}, {"Unit", Text("kg")}}, Real(2.26), "2.3kg"},
        {"calculation without value", T::kCalc, {}, HValue(), "Error!!"},
        {"time calculation without value", T::kTimeCalc, {}, HValue(), "Error!!"},
        {"time span", T::kTimeSpan, {{"UnitHour", on}, {"UnitMinute", on}}, LongValue(3661), "01:01"},
        {"numbering", T::kNumbering, {}, Text("A-7"), "A-7"},
        {"file name", T::kFile, {}, Text("a.pdf"), "a.pdf"},
    };
    for (const Case& c : cases) {
        HDBField* field = Field(c.type, c.what, c.settings);
        HRecord* record = Record({{Id(field), c.value}});
        HDBMailRecordValueGenerator values(Inner());
        EXPECT_EQ(values.RecordValueText(record, *field), c.text) << c.what;
        EXPECT_EQ(values.ValueText(c.value, *field), c.text) << c.what << " (value alone)";
    }
}

TEST_F(ValuesTest, LinkTitleAndDaySpan) {
    HDBField* url = Field(T::kURL, "Site");
    HRecord* titled = Record({{Id(url), Text("http://example.com/")}});
    // The title is a hidden value kept under the same field id as the address, so only a caller
    // that has the record can reach it.
    SetHiddenValue(titled, Id(url), Text(Sjis("見本")));
    // Without a hidden title the address must stand alone, with no empty line before it.
    HRecord* bare = Record({{Id(url), Text("http://example.com/")}});
    HDBMailRecordValueGenerator values(Inner());
    EXPECT_EQ(std::string(values.RecordValueText(titled, *url)), Sjis("見本") + "\nhttp://example.com/");
    EXPECT_EQ(std::string(values.RecordValueText(bare, *url)), "http://example.com/");
    EXPECT_EQ(std::string(values.ValueText(Text("http://example.com/"), *url)), "http://example.com/")
        << "a value alone has no title";

    HDBField* date = Field(T::kDate, "Due");
    // The word "DaySpan" carries no number itself; count and unit come from this condition. That
    // is why the plain generator gives empty text for the same word in the table above.
    HDBNotificationCondition* condition = Condition(NotificationConditionType::kFieldValue, Id(date));
    struct Span {
        int32_t count;
        const char* unit;
        std::string text;
    };
    for (const Span& s : {Span{3, "DB", "3" + Sjis("日前")}, Span{2, "MA", "2" + Sjis("月後")},
                          Span{1, "YB", "1" + Sjis("年前")}, Span{5, "??", "5" + Sjis("日後")}}) {
        condition->SetDaySpanValue(s.count);
        condition->SetDaySpanExpr(s.unit);
        // Built anew in each turn, after the condition has its new count and unit, so the result
        // does not depend on when the generator reads them.
        HDBNotificationMailRecordValueGenerator spans(Inner(), *condition);
        EXPECT_EQ(std::string(spans.ValueText(Text("DaySpan"), *date)), s.text) << s.unit;
        // A span set on the condition must leave the other date words alone.
        EXPECT_EQ(std::string(spans.ValueText(Text("Today"), *date)), Sjis("今日"));
    }
}

TEST_F(ValuesTest, RelationsFollowedOnceAndNeverToTheLibraryItself) {
    // 顧客.Key -> Other.Key; 顧客.Shown shows Other.Name, 顧客.Loop shows Other.Back, which shows
    // 顧客.Loop again; 顧客.Mirror shows 顧客.Self through a relation to 顧客 itself. Ids only:
    // making a relation commits the libraries, and their objects are gone.
    const int32_t key = Id(Field(T::kString, "Key"));
    const int32_t self = Id(Field(T::kString, "Self"));
    const int32_t shown = Id(Field(T::kRelation, "Shown"));
    const int32_t loop = Id(Field(T::kRelation, "Loop"));
    const int32_t mirror = Id(Field(T::kRelation, "Mirror"));
    const int32_t other = MakeLibrary("Other");
    const int32_t otherKey = Id(Field(T::kString, "Key", {}, other));
    const int32_t otherName = Id(Field(T::kString, "Name", {}, other));
    const int32_t otherBack = Id(Field(T::kRelation, "Back", {}, other));
    Record({{otherKey, Text("k1")}, {otherName, Text("Acme")}}, other);
    // Made before the relations, whose key indexes then hold them.
    const int32_t withKey = Record({{key, Text("k1")}, {self, Text("k1")}})->GetProperty("RNumber").AsInt();
    // No record of Other has the key "none", so this one has no partner through "there".
    const int32_t withoutKey = Record({{key, Text("none")}})->GetProperty("RNumber").AsInt();
    const int32_t there = CreateFieldRelation("there", library, key, other, otherKey, 0, 0, 0);
    const int32_t back = CreateFieldRelation("back", other, otherKey, library, key, 0, 0, 0);
    // Joins Key to Self within one library. The first record holds "k1" in both, so it does have a
    // match, and the empty text expected for Mirror cannot come from a missing partner.
    const int32_t itself = CreateFieldRelation("itself", library, key, library, self, 0, 0, 0);
    SetFieldLookup(library, shown, there, otherName);
    // The settings refuse a Relation field showing a Relation field, but a store may hold such a
    // chain: linked here as the setter would link it.
    auto chain = [&](int32_t in, int32_t fid, int32_t relation, int32_t rfid) {
        // Field and relation are both looked up in the library "in", so the relation passed must
        // start from the library that holds the showing field. The field is fetched by id on each
        // call because earlier objects do not outlive a commit.
        HDBField* field = GetFieldById(Inner(in), fid);
        field->SetProperty("RFID", LongValue(rfid));
        LinkFieldToRelation(GetFieldRelationById(Inner(in), relation), *field);
    };
    chain(other, otherBack, back, loop);
    chain(library, loop, there, otherBack);
    SetFieldLookup(library, mirror, itself, self);
    // Fetched by number only now that the last relation is made; the pointers Record returned
    // earlier are no longer usable.
    HObject* record = GetRecord(Inner(), withKey);
    HObject* unrelated = GetRecord(Inner(), withoutKey);

    HDBMailRecordValueGenerator values(Inner());
    auto field = [&](int32_t fid) { return GetFieldById(Inner(), fid); };
    EXPECT_STREQ(values.RecordValueText(record, *field(shown)), "Acme");
    // The path is Loop, through "there" to Other.Back, through "back" to Loop again. The keys
    // match at both steps, so it is the repeated field that ends it, with empty text.
    EXPECT_STREQ(values.RecordValueText(record, *field(loop)), "") << "a cycle ends at the field met again";
    EXPECT_STREQ(values.RecordValueText(unrelated, *field(shown)), "") << "no related record";
    // The text passed in is not echoed: a Relation field's text comes from the related record,
    // which cannot be found without a record to start from.
    EXPECT_STREQ(values.ValueText(Text("Acme"), *field(shown)), "") << "a value alone has no relation";
    EXPECT_STREQ(values.RecordValueText(record, *field(mirror)), "") << "a relation to the library itself";
}

}  // namespace
}  // namespace notifytest
