// The value replacers by field type, driven by request arguments over a real library: what
// matches in matching mode, what overwriting writes, the typed and text inputs and their
// errors, rich text and link aliases, Shift_JIS character boundaries, the time-span units, the
// replacers that are never made, and the calculations recomputed after a change.
#include "records/value_replacers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/access.h"
#include "model/index_rebuild.h"
#include "model/record_indexes.h"
#include "tests/records/replace_fixture.h"

namespace {

// Expected and stored times are built through the same typed setter, so the table compares time
// values and not the parsing of a text.
HValue Clock(int32_t h, int32_t m, int32_t s) {
    HValue value;
    HTime time{};
    time.Set(h, m, s, 0);
    value.SetTime(time);
    return value;
}

// Arguments run from the largest unit to the smallest; mo is the month and mi the minute.
HValue Moment(int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, int32_t s) {
    HValue value;
    HDateTime moment{};
    moment.Set(y, mo, d, h, mi, s, 0);
    value.SetDateTime(moment);
    return value;
}

// The type number is part of the text, so Long(1) and Real(1) do not compare equal. Expected and
// actual values both go through here, which keeps the table free of written-out formats.
std::string Shown(const HValue& value) {
    if (value.IsEmpty()) return "(none)";
    return std::to_string(value.GetType()) + ":" + value.AsString();
}

}  // namespace

// The fixture holds one field of each replaceable type by id. A test fills the arguments, Make
// turns them into a replacer for one field, and ReplaceIn applies it to a record and answers 1 for
// a replacement or 0 for none. Bad input can stop this at either stage, when the replacer is made
// or when it runs.
class ValueReplacerTest : public ReplaceTest {
protected:
    // The fields are added after the base fixture has made the library. Only their ids are kept,
    // and FieldOf finds the field again when it is needed.
    void SetUp() override {
        ReplaceTest::SetUp();
        str = AddField(FieldType::kString);
        url = AddField(FieldType::kURL, {{"Alias", Long(1)}});
        sel = AddField(FieldType::kSelect);
        usr = AddField(FieldType::kUser);
        img = AddField(FieldType::kImage);
        // The limit matters to overwriting as well as to typing: 100.5 has few enough decimals but
        // is above Max, so the replacement is refused and the old value stays.
        num = AddField(FieldType::kNumber, {{"Decimal", Long(2)}, {"Max", Real(100)}});
        boo = AddField(FieldType::kBoolean);
        date = AddField(FieldType::kDate);
        time = AddField(FieldType::kTime, {{"Second", Long(1)}});
        dt = AddField(FieldType::kDateTime, {{"Second", Long(1)}});
        // This field shows minutes only, so a new span is cut to whole minutes: 90 seconds become
        // 60. The field below shows every unit and keeps its seconds.
        minutes = AddField(FieldType::kTimeSpan, {{"UnitMinute", Long(1)}});
        span = AddField(FieldType::kTimeSpan, {{"UnitDay", Long(1)}, {"UnitHour", Long(1)}, {"UnitMinute", Long(1)},
                                               {"UnitSecond", Long(1)}});
    }

    // The replacer of the field for the arguments (with "ReplaceType"), or null.
    std::unique_ptr<HDBRecordValueReplacer> Make(int32_t fid, int32_t type, int32_t textMode) {
        // The replace type joins the arguments already in the request, so a test must call Args
        // before Make.
        Arg("ReplaceType", std::to_string(type).c_str());
        // The factory is gone when Make returns, while the replacer goes on to be used. A replacer
        // therefore must not keep a reference to the factory.
        HDBTolvaRecordReplacer replacer(request, library);
        // A null answer means that this field is left out of the replacement; it is not an error.
        // Bad input is raised instead.
        return replacer.CreateValueReplacer(FieldOf(fid), textMode);
    }

    int32_t str = 0, url = 0, sel = 0, usr = 0, img = 0, num = 0, boo = 0, date = 0, time = 0, dt = 0, minutes = 0,
            span = 0;
};

// One record, one replacer: the answer, the value after, or the error raised (value unchanged).
TEST_F(ValueReplacerTest, EveryTypeMatchesAndWritesAsItsRules) {
    using A = std::vector<std::pair<std::string, const char*>>;
    // An undefined value, used both as a starting value and as the expected result of clearing a
    // field.
    const HValue none;
    // String, URL and image fields replace parts of the value, while select and user fields need
    // the whole value to match, ignoring ASCII case. Numbers, dates and spans compare as values.
    // Thus "Red" does not match "Reddish" in a select field, but "a.png" matches inside an image
    // address.
    struct Case {
        const char* what;
        int32_t fid;
        HValue before;
        A args;
        // The loop passes this twice, as the "ReplaceType" argument when the replacer is made and
        // again to ReplaceIn, and the two must agree.
        int32_t type;  // 0 matching, 1 overwrite
        int32_t textMode;
        // The answer reports a match, not a difference: a minutes field holding 60 that is
        // replaced by 90 seconds ends at 60 again and still answers 1.
        int32_t answer;  // -1: an error is raised
        // For the full span, 86400 + 3600 + 60 + 1 seconds match one of each unit, and 30 hours
        // are stored as 108000. An hour count above 23 is allowed because a span is no time of
        // day.
        HValue after;    // the value after (before when nothing changes)
        // Rows that expect no error leave this out and get 0.
        int32_t code = 0;
    } cases[] = {
        {"string: every occurrence", str, TextValue("abcab"), A{{"OldStr", "ab"}, {"NewStr", "X"}}, 0, 0, 1, TextValue("XcX")},
        {"string: letter case differs", str, TextValue("abcab"), A{{"OldStr", "AB"}, {"NewStr", "X"}}, 0, 0, 0, TextValue("abcab")},
        {"string: empty value", str, none, A{{"OldStr", "ab"}, {"NewStr", "X"}}, 0, 0, 0, none},
        {"string: removal", str, TextValue("a-b-c"), A{{"OldStr", "-"}, {"NewStr", ""}}, 0, 0, 1, TextValue("abc")},
        // "＜A": the trail byte of "＜" and "A" read as the bytes of "ア".
        {"string: no match across characters", str, TextValue("\x81\x83" "A"), A{{"OldStr", "\x83\x41"}, {"NewStr", "X"}}, 0, 0, 0,
         TextValue("\x81\x83" "A")},
        {"string: a whole character matches", str, TextValue("\x81\x83" "A\x83\x41"), A{{"OldStr", "\x83\x41"}, {"NewStr", "X"}}, 0, 0,
         1, TextValue("\x81\x83" "AX")},
        {"string: overwrite", str, TextValue("abc"), A{{"NewStr", "Z"}}, 1, 0, 1, TextValue("Z")},
        {"string: overwrite an empty value", str, none, A{{"NewStr", "Z"}}, 1, 0, 1, TextValue("Z")},
        {"string: no old text", str, TextValue("abc"), A{{"NewStr", "Z"}}, 0, 0, -1, TextValue("abc"), Code(HErrorCode::kReplaceOldEmpty)},
        {"url: the link", url, TextValue("http://a.example/a"), A{{"OldStr", "/a"}, {"NewStr", "/b"}}, 0, 0, 1,
         TextValue("http://b.example/b")},
        {"url: a script scheme is refused", url, TextValue("http://a"), A{{"OldStr", "http"}, {"NewStr", "javascript"}}, 0, 0, -1,
         TextValue("http://a"), Code(HErrorCode::kRecordUrlSchemeNotAllowed)},
        {"select: ASCII case ignored", sel, TextValue("Red"), A{{"OldStr", "RED"}, {"NewStr", "Blue"}}, 0, 0, 1, TextValue("Blue")},
        {"select: the whole value", sel, TextValue("Reddish"), A{{"OldStr", "Red"}, {"NewStr", "Blue"}}, 0, 0, 0, TextValue("Reddish")},
        {"select: empty value", sel, none, A{{"OldStr", "Red"}, {"NewStr", "Blue"}}, 0, 0, 0, none},
        {"select: overwrite", sel, none, A{{"NewStr", "Blue"}}, 1, 0, 1, TextValue("Blue")},
        {"user: ASCII case ignored", usr, TextValue("ann"), A{{"OldStr", "ANN"}, {"NewStr", "bob"}}, 0, 0, 1, TextValue("bob")},
        {"image: part of the address", img, TextValue("http://x/a.png"), A{{"OldStr", "a.png"}, {"NewStr", "b.png"}}, 0, 0, 1,
         TextValue("http://x/b.png")},
        {"boolean: never matched", boo, none, A{{"OldStr", "0"}, {"NewStr", "1"}}, 0, 0, 0, none},
        {"boolean: overwrite sets", boo, none, A{{"NewStr", "1"}}, 1, 0, 1, Long(1)},
        {"boolean: overwrite clears", boo, Long(1), A{{"NewStr", "0"}}, 1, 0, 1, none},
        {"number: equal number", num, Real(12), A{{"OldStr", "12"}, {"NewStr", "13.5"}}, 0, 0, 1, Real(13.5)},
        {"number: other number", num, Real(12.5), A{{"OldStr", "12"}, {"NewStr", "13"}}, 0, 0, 0, Real(12.5)},
        {"number: empty value", num, none, A{{"OldStr", "12"}, {"NewStr", "13"}}, 0, 0, 0, none},
        {"number: overwrite", num, Real(1), A{{"NewStr", "7"}}, 1, 0, 1, Real(7)},
        {"number: overwrite with nothing clears", num, Real(1), A{{"NewStr", ""}}, 1, 0, 1, none},
        {"number: above the field's maximum", num, Real(1), A{{"NewStr", "100.5"}}, 1, 0, -1, Real(1),
         Code(HErrorCode::kNumberInputInvalid)},
        {"date: split old and new", date, Day(2024, 1, 2),
         A{{"DateOldStr.Year", "2024"}, {"DateOldStr.Month", "1"}, {"DateOldStr.Day", "2"}, {"DateNewStr.Year", "2025"},
           {"DateNewStr.Month", "2"}, {"DateNewStr.Day", "3"}},
         0, 0, 1, Day(2025, 2, 3)},
        {"date: other date", date, Day(2024, 1, 3),
         A{{"DateOldStr.Year", "2024"}, {"DateOldStr.Month", "1"}, {"DateOldStr.Day", "2"}, {"DateNewStr.Year", "2025"},
           {"DateNewStr.Month", "2"}, {"DateNewStr.Day", "3"}},
         0, 0, 0, Day(2024, 1, 3)},
        {"date: no old date", date, Day(2024, 1, 2), A{{"DateNewStr", "da.2025.2.3"}}, 0, 0, -1, Day(2024, 1, 2),
         Code(HErrorCode::kReplaceOldEmpty)},
        {"date: month 13", date, Day(2024, 1, 2),
         A{{"DateOldStr.Year", "2024"}, {"DateOldStr.Month", "13"}, {"DateOldStr.Day", "2"}}, 0, 0, -1, Day(2024, 1, 2),
         Code(HErrorCode::kReplaceDateTimeInvalid)},
        {"date: overwrite without a new date", date, Day(2024, 1, 2), A{}, 1, 0, -1, Day(2024, 1, 2),
         Code(HErrorCode::kReplaceDateTimeInvalid)},
        {"date: text mode", date, Day(2024, 1, 2), A{{"OldStr", "2024/1/2"}, {"NewStr", "2025/2/3"}}, 0, 1, 1, Day(2025, 2, 3)},
        {"date: text mode, bad new text", date, Day(2024, 1, 2), A{{"OldStr", "2024/1/2"}, {"NewStr", "2025/2/30"}}, 0, 1, -1,
         Day(2024, 1, 2), Code(HErrorCode::kReplaceDateTimeInvalid)},
        {"time: by hour, minute and second", time, Clock(9, 30, 0),
         A{{"TimeOldStr.Hour", "9"}, {"TimeOldStr.Minute", "30"}, {"TimeOldStr.Second", "0"}, {"TimeNewStr.Hour", "10"},
           {"TimeNewStr.Minute", "0"}, {"TimeNewStr.Second", "5"}},
         0, 0, 1, Clock(10, 0, 5)},
        {"time: seconds differ", time, Clock(9, 30, 1),
         A{{"TimeOldStr.Hour", "9"}, {"TimeOldStr.Minute", "30"}, {"TimeOldStr.Second", "0"}, {"TimeNewStr.Hour", "10"},
           {"TimeNewStr.Minute", "0"}, {"TimeNewStr.Second", "5"}},
         0, 0, 0, Clock(9, 30, 1)},
        {"time: text mode", time, Clock(9, 30, 0), A{{"OldStr", "9:30"}, {"NewStr", "11:15:20"}}, 0, 1, 1, Clock(11, 15, 20)},
        {"date-time: date and time", dt, Moment(2024, 1, 2, 8, 0, 0),
         A{{"DateTimeOldStr", "dt.2024.1.2.8.0.0"}, {"DateTimeNewStr", "dt.2024.1.3.9.10.11"}}, 0, 0, 1,
         Moment(2024, 1, 3, 9, 10, 11)},
        {"date-time: other time", dt, Moment(2024, 1, 2, 8, 0, 1),
         A{{"DateTimeOldStr", "dt.2024.1.2.8.0.0"}, {"DateTimeNewStr", "dt.2024.1.3.9.10.11"}}, 0, 0, 0,
         Moment(2024, 1, 2, 8, 0, 1)},
        {"date-time: text mode", dt, Moment(2024, 1, 2, 8, 0, 0), A{{"OldStr", "2024/1/2 8:00"}, {"NewStr", "2024/1/3 9:10:11"}},
         0, 1, 1, Moment(2024, 1, 3, 9, 10, 11)},
        {"time span: 90 seconds in minutes", minutes, Long(60), A{{"MinuteOldStr", "1"}, {"SecondNewStr", "90"}}, 0, 0, 1, Long(60)},
        {"time span: other span", minutes, Long(120), A{{"MinuteOldStr", "1"}, {"SecondNewStr", "90"}}, 0, 0, 0, Long(120)},
        {"time span: every unit", span, Long(86400 + 3600 + 60 + 1),
         A{{"DayOldStr", "1"}, {"HourOldStr", "1"}, {"MinuteOldStr", "1"}, {"SecondOldStr", "1"}, {"HourNewStr", "30"}}, 0, 0, 1,
         Long(30 * 3600)},
        {"time span: not digits", span, Long(60), A{{"MinuteOldStr", "1"}, {"SecondOldStr", "x"}}, 0, 0, -1, Long(60),
         Code(HErrorCode::kReplaceTimeSpanInvalid)},
        {"time span: no old unit", span, Long(60), A{{"SecondNewStr", "5"}}, 0, 0, -1, Long(60), Code(HErrorCode::kReplaceOldEmpty)},
        {"time span: text mode", span, Long(60), A{{"OldStr", "1:00"}, {"NewStr", "1:02:03"}}, 0, 1, 1, Long(3723)},
        {"time span: text mode, bad new text", span, Long(60), A{{"OldStr", "1:00"}, {"NewStr", "1h"}}, 0, 1, -1, Long(60),
         Code(HErrorCode::kReplaceTimeSpanInvalid)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Args(c.args);
        HRecord* record = NewRecord();
        // The value is set straight on the record, without the field's own checks, so each case
        // starts exactly from its "before".
        record->SetValue(c.fid, c.before);
        // The answer keeps -1 unless ReplaceIn returns, so an error at either stage leaves the -1
        // that the table expects.
        int32_t answer = -1;
        // Making and running are caught together, so the table does not say which of the two
        // raises the code.
        const int32_t code = RaisedCode([&] {
            auto replacer = Make(c.fid, c.type, c.textMode);
            // A failed assertion leaves only this lambda. The checks after it still run, and the
            // answer of -1 shows up there as well.
            ASSERT_NE(replacer, nullptr);
            answer = replacer->ReplaceIn(record, c.type);
        });
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(answer, c.answer);
        // This is checked after errors too: a refused replacement must leave the record with its
        // old value.
        EXPECT_EQ(Shown(record->GetValue(c.fid)), Shown(c.after));
    }
}

// The factory's refusals: fields that are not replaced, unwritable fields, a Number matched with
// a text that is no number, text-mode inputs that are no value of the type; and the typo that
// would clear every value.
TEST_F(ValueReplacerTest, ReplacersThatAreNeverMade) {
    using A = std::vector<std::pair<std::string, const char*>>;
    const int32_t file = AddField(FieldType::kFile);
    // A Calc field that doubles the number field. Its value is derived, so a replacement would be
    // lost at the next recalculation.
    const int32_t calc = AddTimesField(num, 2);
    const int32_t numbering = AddField(FieldType::kNumbering);
    const int32_t readOnly = AddField(FieldType::kString);
    // Access for everybody is cut down to reading, so the factory answers null for an ordinary
    // string field with good arguments.
    GetOrCreateAccess(FieldOf(readOnly))->SetProperty("All", Long(1));
    struct Case {
        const char* what;
        int32_t fid;
        A args;
        int32_t type;
        int32_t textMode;
        // When matching, an old or new text that is no number gives null, so the field is passed
        // over. When overwriting there is no old value to protect the records, so "12,5" is raised
        // as an error.
        int32_t code;  // 0: null answered
    } cases[] = {
        {"file", file, A{{"OldStr", "a"}}, 0, 0, 0},
        {"calc", calc, A{{"OldStr", "1"}, {"NewStr", "2"}}, 1, 0, 0},
        {"numbering", numbering, A{{"OldStr", "1"}}, 1, 0, 0},
        {"not writable", readOnly, A{{"OldStr", "a"}, {"NewStr", "b"}}, 0, 0, 0},
        {"number matched with a new text that is no number", num, A{{"OldStr", "1"}, {"NewStr", "abc"}}, 0, 0, 0},
        {"number matched with nothing new", num, A{{"OldStr", "1"}}, 0, 0, 0},
        {"number matched with an old text that is no number", num, A{{"OldStr", "x"}, {"NewStr", "1"}}, 0, 0, 0},
        {"date, text mode, no date", date, A{{"OldStr", "soon"}, {"NewStr", "2024/1/1"}}, 0, 1, 0},
        {"date, text mode, day 30 of February", date, A{{"OldStr", "2024/2/30"}, {"NewStr", "2024/1/1"}}, 0, 1, 0},
        {"time, text mode", time, A{{"OldStr", "25:00"}}, 0, 1, 0},
        {"date-time, text mode", dt, A{{"OldStr", "x 8:00"}}, 0, 1, 0},
        {"time span, text mode", span, A{{"OldStr", "1 day"}}, 0, 1, 0},
        {"number overwritten with a typo", num, A{{"NewStr", "12,5"}}, 1, 0, Code(HErrorCode::kReplaceNumberInvalid)},
        {"number overwritten with a typo, every field", num, A{{"NewStr", "abc"}}, 1, 1,
         Code(HErrorCode::kReplaceNumberInvalid)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Args(c.args);
        // Declared outside the lambda so that it can be checked after an error. It has to be null
        // in both outcomes, an answer of null and a raised code.
        std::unique_ptr<HDBRecordValueReplacer> replacer;
        EXPECT_EQ(RaisedCode([&] { replacer = Make(c.fid, c.type, c.textMode); }), c.code);
        EXPECT_EQ(replacer, nullptr);
    }
}

// A Text field holding rich text keeps it when matched and loses it when overwritten; a link's
// alias takes the same replacement as the link, or alone.
TEST_F(ValueReplacerTest, RichTextAndAliases) {
    const int32_t text = AddField(FieldType::kText, {{"RichEdit", Long(1)}});
    HRecord* rich = NewRecord();
    rich->SetValue(text, TextValue("bold words"));
    // A rich text is held twice, as plain text in the value and as HTML in the hidden value, and
    // the two must stay in step.
    SetHiddenValue(rich, text, TextValue("<b>bold</b> words"));
    // The word occurs in the plain text and in the HTML, so the answer of 0 comes from the rich
    // text being there and not from a missing match.
    Args({{"OldStr", "words"}, {"NewStr", "text"}});
    EXPECT_EQ(Make(text, 0, 0)->ReplaceIn(rich, 0), 0);
    EXPECT_EQ(Shown(rich->GetValue(text)), Shown(TextValue("bold words")));
    EXPECT_EQ(Shown(GetHiddenValue(rich, text)), Shown(TextValue("<b>bold</b> words")));
    Args({{"NewStr", "plain"}});
    // Overwriting needs no match and puts plain text in place of everything, so the HTML is
    // removed too; otherwise it would still show the old words.
    EXPECT_EQ(Make(text, 1, 0)->ReplaceIn(rich, 1), 1);
    EXPECT_EQ(Shown(rich->GetValue(text)), Shown(TextValue("plain")));
    EXPECT_TRUE(GetHiddenValue(rich, text).IsEmpty()) << "the rich text is gone";

    HRecord* link = NewRecord();
    link->SetValue(url, TextValue("http://old.example/"));
    // For a link field the hidden value is the alias, the text shown for the link.
    SetHiddenValue(link, url, TextValue("old site"));
    Args({{"OldStr", "old"}, {"NewStr", "new"}});
    // Link and alias both contain "old" and both change, but the answer counts the record once.
    EXPECT_EQ(Make(url, 0, 0)->ReplaceIn(link, 0), 1);
    EXPECT_EQ(Shown(link->GetValue(url)), Shown(TextValue("http://new.example/")));
    EXPECT_EQ(Shown(GetHiddenValue(link, url)), Shown(TextValue("new site")));
    Args({{"OldStr", "site"}, {"NewStr", "page"}});
    EXPECT_EQ(Make(url, 0, 0)->ReplaceIn(link, 0), 1) << "a match in the alias alone";
    EXPECT_EQ(Shown(GetHiddenValue(link, url)), Shown(TextValue("new page")));
    // The new text is a link, so it replaces only the address. Writing it to the alias as well
    // would lose the text shown for the link.
    Args({{"NewStr", "http://other/"}});
    EXPECT_EQ(Make(url, 1, 0)->ReplaceIn(link, 1), 1);
    EXPECT_EQ(Shown(link->GetValue(url)), Shown(TextValue("http://other/")));
    EXPECT_EQ(Shown(GetHiddenValue(link, url)), Shown(TextValue("new page"))) << "overwriting keeps the alias";
}

// A changed number recomputes the Calc fields after it that read it, a chain in field order,
// with their sorted index kept; a changed date recomputes a TimeCalc that reads it.
TEST_F(ValueReplacerTest, DependentCalculationsFollow) {
    const int32_t doubled = AddTimesField(num, 2);
    const int32_t plusOne = AddField(FieldType::kCalc, {{"Decimal", Long(2)}});
    HDBCalculator* calc = GetOrCreateCalculator(FieldOf(plusOne));
    calc->SetProperty("CalcType", "Operation");
    // The first operand is the doubled field, not the number itself, which makes a chain: number,
    // doubled, plusOne. The second operand is the constant in Number2 instead of a field.
    calc->SetProperty("Operand1", Long(doubled));
    calc->SetProperty("Number2", Real(1));
    calc->SetProperty("Operator", "Plus");
    const int32_t other = AddField(FieldType::kDate);
    const int32_t days = AddField(FieldType::kTimeCalc);
    // The date difference is set up on its own calculator type, reached by database and field id.
    // It reads both date fields, though only the first is replaced later.
    HObject* timeCalc = GetOrCreateTimeCalculatorById(Inner(), days);
    timeCalc->SetProperty("CalcType", "Operation");
    timeCalc->SetProperty("Operand1", Long(date));
    timeCalc->SetProperty("Operand2", Long(other));
    timeCalc->SetProperty("Operator", "Minus");

    HRecord* record = NewRecord();
    // SetValue stores the operands without recomputing anything, so the calculated fields are
    // brought up to date separately below.
    record->SetValue(num, Real(5));
    record->SetValue(date, Day(2024, 1, 10));
    record->SetValue(other, Day(2024, 1, 1));
    // The starting state is 5 * 2 = 10 and 10 + 1 = 11. The list names doubled before plusOne, the
    // order in which the chain has to be worked out.
    RecalculateFields(LibraryAccessOf(library), {doubled, plusOne, days});
    // The index is built after the values are in place, so it starts with the key 11 that the
    // replacement must later remove.
    RebuildFieldSortIndex(LibraryAccessOf(library), plusOne);
    // The record is fetched again after the recalculation, and the steps below work on this
    // pointer.
    record = Record(1);
    const HValue daysBefore = record->GetValue(days);
    // A difference must exist beforehand, or the later check that it changed would also pass when
    // it had merely been empty.
    ASSERT_FALSE(daysBefore.IsEmpty());

    Args({{"OldStr", "5"}, {"NewStr", "20"}});
    // Only the number field is replaced; the calculations follow within this one call.
    EXPECT_EQ(Make(num, 0, 0)->ReplaceIn(record, 0), 1);
    EXPECT_EQ(record->GetValue(doubled).AsDouble(), 40.0);
    // 41 is reached only if doubled was written as 40 before plusOne was computed. In the other
    // order plusOne would read the old 10 and stay at 11.
    EXPECT_EQ(record->GetValue(plusOne).AsDouble(), 41.0);
    EXPECT_EQ(IsFieldIndexComplete(Inner(), FieldOf(plusOne)), 1);
    // The new key must be in the index and the old one gone. A leftover 11 would let a sorted list
    // find the record at its former place.
    EXPECT_TRUE(AsDWordMap(FieldOf(plusOne)->GetObject("Index"))->Contains(Real(41)));
    EXPECT_FALSE(AsDWordMap(FieldOf(plusOne)->GetObject("Index"))->Contains(Real(11)));

    // The first date moves ten days on, so the distance to the second date grows from 9 days to
    // 19.
    Args({{"DateOldStr", "da.2024.1.10"}, {"DateNewStr", "da.2024.1.20"}});
    EXPECT_EQ(Make(date, 0, 0)->ReplaceIn(record, 0), 1);
    const HValue daysAfter = record->GetValue(days);
    EXPECT_NE(Shown(daysAfter), Shown(daysBefore));
    // The stored result is compared with a fresh evaluation of the same field, so the test does
    // not depend on how the difference is represented.
    EXPECT_EQ(Shown(daysAfter), Shown(calculators.EvaluateTimeCalc(Inner(), record, days)));
}
