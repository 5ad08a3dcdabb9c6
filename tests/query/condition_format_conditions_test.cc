// The condition of a condition format, built by the process's factory: the table by
// record-info column and field type, time calculations by their result kind, the date words and
// day spans, "Login" for a user and for a guest, and a deleted field that never matches.
#include "query/condition_format_conditions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/condition_formats.h"
#include "model/fields.h"
#include "model/library_root.h"
#include "objstore/object_lookups.h"
#include "query/search_conditions.h"
#include "query/search_dates.h"
#include "query/value_getters.h"
#include "tests/model/model_fixture.h"
#include "tests/objstore/key_values.h"
#include "tests/support/days_and_zones.h"

namespace {

// Each check builds a condition format on one list, gives it a column, an expression and a value,
// and asks it about freshly made records, so a whole case reads as a string of 1 and 0. The
// fixture installs the getter and condition factories before a format is asked to match and
// removes them afterwards. Columns travel as values: a text names a record-info property, a number
// is a field id, and both the record and the format choose their setter by that. The viewer in the
// shared users object decides what "Login" compares with, so it is set before the matching.
HValue TimeValue(int32_t hour, int32_t minute, int32_t second) {
    HValue value;
    HTime time{};
    time.Set(hour, minute, second, 0);
    value.SetTime(time);
    return value;
}

// The two factories are members that the process-wide slots only point to. They must therefore be
// installed after the base set-up and taken out in TearDown, while the fixture object still
// exists.
class FormatConditions : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        inner = StoredTarget("Database");
        HDBValueGetterFactory::Slot::Install(&getters);
        HDBConditionFactory::Install(&factory);
        list = GetOrCreateFormatConditions(StoredTarget("Format"));
        alice = StoredTarget("Alice");
        alice->SetProperty("Name", "alice");
        // Taken from the request, so that the dates stored in rows and the word "Today" mean the
        // same day.
        today = GetRequestDate();
    }
    void TearDown() override {
        // Both slots are cleared before the base tear-down. A pointer left behind would outlive
        // the fixture and reach the next test as a dangling one.
        HDBConditionFactory::Install(nullptr);
        HDBValueGetterFactory::Slot::Install(nullptr);
        ModelTest::TearDown();
    }
    // Returns the id rather than the field, because formats and records address a field by its
    // number.
    int32_t Field(FieldType type) { return static_cast<int32_t>(CreateField(inner, type)->GetID()); }
    // A record with the value under the column: a field id, or a record-info name.
    HObject* Row(const HValue& column, const HValue& value) {
        // The counter gives every row a record name of its own (r1, r2, ...), so a value set for
        // one row is not looked for in the record of another.
        HRecord* record = AsRecord(StoredTarget(("r" + std::to_string(++records)).c_str(), "Record"));
        // An empty value is not stored at all: the record simply lacks it, which is what the
        // "empty" cases ask about.
        if (value.IsEmpty()) return record;
        if (column.GetType() == kValueString)
            record->SetProperty(column.GetString(), value);
        else
            record->SetValue(column.AsInt(), value);
        return record;
    }
    // Makes a new format for each call, so a login or day-span setting made for one case does not
    // carry over to the next. The column's type picks the setter just as in Row, which keeps the
    // format looking where the row stored its value.
    HDBConditionFormat* Format(const HValue& column, const char* expr, const HValue& value) {
        HDBConditionFormat* format = list->NewConditionFormat();
        if (column.GetType() == kValueString)
            format->SetFIDName(column.GetString());
        else
            format->SetFID(column.AsInt());
        format->SetExpr(expr);
        format->SetValue(value);
        return format;
    }
    // "1" or "0" per row, the format asked about each in turn.
    std::string Answers(HDBConditionFormat* format, const HValue& column, const std::vector<HValue>& values) {
        // Position i of the result belongs to values[i]. For "GR" 100 over 100, 101 and 250 it
        // gives "011": the bound itself does not match.
        std::string out;
        for (const HValue& value : values) out += format->Match(Row(column, value)) != 0 ? '1' : '0';
        return out;
    }

    HTarget* inner = nullptr;
    HDBConditionFormats* list = nullptr;
    HTarget* alice = nullptr;
    HDate today{};
    HDBValueGetterFactory getters;
    HDBSearchConditionFactory factory;
    int32_t records = 0;
};

TEST_F(FormatConditions, TableByColumnAndType) {
    HDate yesterday = MoveDateBySpan(today, 1, DaySpanUnit::kDaysBefore);
    // Seven days ahead, the same distance as the day span set in "Date a week on".
    HDate weekAhead = MoveDateBySpan(today, 7, DaySpanUnit::kDaysAfter);
    int32_t text = Field(FieldType::kString);
    int32_t number = Field(FieldType::kNumber);
    int32_t url = Field(FieldType::kURL);
    int32_t flag = Field(FieldType::kBoolean);
    int32_t user = Field(FieldType::kUser);
    int32_t date = Field(FieldType::kDate);
    int32_t time = Field(FieldType::kTime);
    int32_t timeToSecond = Field(FieldType::kTime);
    // Makes seconds count for this field. Against 10:20:30, a row of 10:20:00 matches in the plain
    // time field ("11") but not in this one ("10").
    GetFieldById(inner, timeToSecond)->SetProperty("Second", Long(1));
    int32_t numbering = Field(FieldType::kNumbering);
    int32_t relation = Field(FieldType::kRelation);
    // The viewer's object and number are set together; the "Login" cases compare with this
    // object's "Name". The row "ALICE" matches as well, so letter case does not count there.
    users.currentObject = alice;
    users.current = 10;

    // One row of the table. The answers hold one character per record, and the optional function
    // sets what Format does not take, such as the login flag or the day span.
    struct Case {
        const char* what;
        HValue column;
        const char* expr;
        HValue value;
        std::vector<HValue> rows;
        const char* answers;
        std::function<void(HDBConditionFormat&)> more = nullptr;
    };
    // An empty value in the fourth place leaves the condition without a value, while HValue()
    // among the rows is a record without one. Several refused combinations use a row that an
    // ordinary comparison would accept, such as "b" greater than "a" for a String or 10:20 given
    // as text for a Time, so their "0" shows that no condition applies.
    const std::vector<Case> cases = {
        {"RNumber above 100", Text("RNumber"), "GR", Long(100), {Long(100), Long(101), Long(250)}, "011"},
        {"RNumber without value", Text("RNumber"), "GR", {}, {Long(100), Long(101)}, "00"},
        {"Creater is the viewer", Text("Creater"), "EQ", {}, {Text("alice"), Text("bob"), Text("ALICE")}, "101",
         [](HDBConditionFormat& f) { f.SetLogin(1); }},
        {"Modifier empty", Text("Modifier"), "EQ", {}, {HValue(), Text("bob")}, "10"},
        {"CTime today", Text("CTime"), "EQ", Text("Today"), {Stamp(kModelNow), Stamp(kModelNow - 3 * 86400)}, "10"},
        {"MTime on a date", Text("MTime"), "BE", DateValue(today), {Stamp(kModelNow), Stamp(kModelNow + 3 * 86400)}, "10"},
        {"CTime without value", Text("CTime"), "EQ", {}, {Stamp(kModelNow), HValue()}, "00"},
        {"LRCTime is no column here", Text("LRCTime"), "EQ", Text("Today"), {Stamp(kModelNow)}, "0"},
        {"String contains", Long(text), "CO", Text("ab"), {Text("xaby"), Text("zz"), HValue()}, "100"},
        {"String empty", Long(text), "EQ", {}, {HValue(), Text("x")}, "10"},
        {"String takes no GR", Long(text), "GR", Text("a"), {Text("b")}, "0"},
        {"Number below 0", Long(number), "LT", Long(0), {Long(-1), Long(5), HValue()}, "100"},
        {"Number not empty", Long(number), "NE", {}, {Long(0), HValue()}, "10"},
        {"URL contains", Long(url), "CO", Text("example"), {Text("http://example.com/"), Text("http://other/")}, "10"},
        {"Boolean on", Long(flag), "ON", {}, {Long(1), Long(0)}, "10"},
        {"Boolean takes no EQ", Long(flag), "EQ", {}, {Long(1)}, "0"},
        {"User is the viewer", Long(user), "EQ", {}, {Text("alice"), Text("carol")}, "10",
         [](HDBConditionFormat& f) { f.SetLogin(1); }},
        {"User as text", Long(user), "CO", Text("car"), {Text("alice"), Text("carol")}, "01"},
        {"Date today", Long(date), "EQ", Text("Today"), {DateValue(today), DateValue(yesterday)}, "10"},
        {"Date a week on", Long(date), "EQ", Text("DaySpan"), {DateValue(weekAhead), DateValue(today)}, "10",
         [](HDBConditionFormat& f) {
             // Seven with "DA" counts forward from the request's day, so the row a week ahead
             // matches and today's does not.
             f.SetDaySpanValue(7);
             f.SetDaySpanExpr("DA");
         }},
        {"Date by value", Long(date), "AE", DateValue(today), {DateValue(weekAhead), DateValue(yesterday)}, "10"},
        {"Date word Day", Long(date), "EQ", Text("Day"), {DateValue(today)}, "0"},
        {"Date no word", Long(date), "EQ", Text("Someday"), {DateValue(today)}, "0"},
        {"Time to the minute", Long(time), "EQ", TimeValue(10, 20, 30), {TimeValue(10, 20, 30), TimeValue(10, 20, 0)}, "11"},
        {"Time to the second", Long(timeToSecond), "EQ", TimeValue(10, 20, 30),
         {TimeValue(10, 20, 30), TimeValue(10, 20, 0)}, "10"},
        {"Time by a text", Long(time), "EQ", Text("10:20"), {TimeValue(10, 20, 0)}, "0"},
        {"Numbering empty", Long(numbering), "EQ", {}, {HValue(), Text("A-1")}, "10"},
        {"Relation without related field", Long(relation), "EQ", {}, {HValue()}, "0"},
        {"Deleted field", Long(987654), "EQ", {}, {HValue(), Text("x")}, "00"},
    };
    for (const Case& c : cases) {
        HDBConditionFormat* format = Format(c.column, c.expr, c.value);
        // The extra settings must be in place before Answers runs, since the rows are matched
        // there.
        if (c.more) c.more(*format);
        // The same column goes to the format and to the rows. The label is printed on failure
        // because all cases share this one line.
        EXPECT_EQ(Answers(format, c.column, c.rows), c.answers) << c.what;
    }

    // The form views' spelling names the same record-info column.
    EXPECT_EQ(Answers(Format(Text("Creator"), "CO", Text("li")), Text("Creater"), {Text("alice"), Text("bob")}), "10");

    // A guest viewer has no name: "Login" never matches.
    users.currentObject = nullptr;
    // Number and object are both cleared; together they stand for the guest.
    users.current = 0;
    // The second row has no creater at all. It must not match either, so a missing viewer name is
    // not treated as equal to a missing value.
    HDBConditionFormat* mine = Format(Text("Creater"), "EQ", {});
    mine->SetLogin(1);
    EXPECT_EQ(Answers(mine, Text("Creater"), {Text("alice"), HValue()}), "00");
    // "NE" is checked too: without a viewer name the condition fails as a whole, instead of
    // turning true for every record that differs from nothing.
    HDBConditionFormat* field = Format(Long(user), "NE", {});
    field->SetLogin(1);
    EXPECT_EQ(Answers(field, Long(user), {Text("alice"), HValue()}), "00");
}

// The operand kinds and the operator settle what kind of value the result is, and with it which
// comparison values the format accepts. The rows store the results directly, so the arithmetic
// itself is not tested here.
TEST_F(FormatConditions, TimeCalculationsByTheirResultKind) {
    // A time calculation of two operand kinds and an operator.
    auto timeCalc = [&](const char* first, const char* second, const char* op) {
        HDBField* field = CreateField(inner, FieldType::kTimeCalc);
        // The calculation is described on a child object of the field, not on the field itself;
        // the field without this child is a case of its own below.
        HObject* calculator = GetOrCreateChild(field, "TimeCalc", "Object");
        calculator->SetProperty("CalcType", "Operation");
        calculator->SetProperty("Operand1", first);
        calculator->SetProperty("Operand2", second);
        calculator->SetProperty("Operator", op);
        return static_cast<int32_t>(field->GetID());
    };
    HDate yesterday = MoveDateBySpan(today, 1, DaySpanUnit::kDaysBefore);
    // Date plus span gives a date, datetime minus datetime a span, and time minus span a time.
    // Date plus time gives no result kind.
    int32_t dateKind = timeCalc("date", "timespan", "Plus");
    int32_t spanKind = timeCalc("datetime", "datetime", "Minus");
    int32_t timeKind = timeCalc("time", "timespan", "Minus");
    int32_t noKind = timeCalc("date", "time", "Plus");
    int32_t withoutCalculator = Field(FieldType::kTimeCalc);

    EXPECT_EQ(Answers(Format(Long(dateKind), "EQ", Text("Yesterday")), Long(dateKind),
                      {DateValue(yesterday), DateValue(today)}),
              "10")
        << "a date result takes the date words";
    // The span is held as a plain number, so 120 is above 60 and 30 is not.
    EXPECT_EQ(Answers(Format(Long(spanKind), "GR", Long(60)), Long(spanKind), {Long(120), Long(30)}), "10")
        << "a span compares as a number";
    EXPECT_EQ(Answers(Format(Long(timeKind), "BE", TimeValue(12, 0, 0)), Long(timeKind),
                      {TimeValue(9, 0, 0), TimeValue(13, 0, 0)}),
              "10");
    // "EQ" without a value matches an empty String field, yet here the same question answers "0":
    // with no result kind there is no condition to match. The field without a calculator behaves
    // alike.
    EXPECT_EQ(Answers(Format(Long(noKind), "EQ", {}), Long(noKind), {HValue()}), "0");
    EXPECT_EQ(Answers(Format(Long(withoutCalculator), "EQ", {}), Long(withoutCalculator), {HValue()}), "0");
}

}  // namespace
