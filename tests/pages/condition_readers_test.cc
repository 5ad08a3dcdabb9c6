// The condition-format and notification readers over a request: comparison values typed by the
// field, the name checks, the plain settings and the walks over repeated arguments.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "model/condition_formats.h"
#include "pages/form_readers.h"
#include "server/cgi_args.h"
#include "tests/pages/field_fixture.h"
#include "tests/pages/relation_libraries.h"
#include "tests/support/raised_code.h"
#include "tktools/collection.h"

namespace {

using pagetest::Arguments;
using T = FieldType;

// A typed value as "type:content", so a table can say what kind of value came back.
std::string CondReaderShown(const HValue& value) {
    char text[64];
    switch (value.GetType()) {
        case kValueUndef: return "none";
        // The type prefix is what the tests check as much as the content: a long 7 shows as
        // "long:7", while the same 7 read for a number field shows as "real:7".
        case kValueLong: return "long:" + std::to_string(value.AsInt());
        // %g drops trailing zeros, so 7.0 prints as "real:7" and 1.25 as "real:1.25"; expected
        // strings in the tables must be written in that short form.
        case kValueDouble: std::snprintf(text, sizeof text, "real:%g", value.AsDouble()); return text;
        case kValueDate: {
            const HDate d = value.AsDate();
            std::snprintf(text, sizeof text, "date:%d/%d/%d", d.year, d.month, d.day);
            return text;
        }
        case kValueTime: {
            const HTime t = value.AsTime();
            // Only minute and second are padded to two digits: nine o'clock and five minutes is
            // "time:9:05:00", not "time:09:05:00". The date-time form below follows the same
            // pattern.
            std::snprintf(text, sizeof text, "time:%d:%02d:%02d", t.hour, t.minute, t.second);
            return text;
        }
        case kValueDateTime: {
            const HDateTime dt = value.AsDateTime();
            std::snprintf(text, sizeof text, "datetime:%d/%d/%d %d:%02d:%02d", dt.date.year, dt.date.month,
                          dt.date.day, dt.time.hour, dt.time.minute, dt.time.second);
            return text;
        }
        // Other kinds are shown through their string form. An empty text gives "text:" with
        // nothing after it, which keeps it apart from "none" for an undefined value.
        default: return std::string("text:") + value.AsString();
    }
}

// One row of a table: the field in "FID", the further arguments, and the outcome. A code of 0
// means the read must succeed and give the shown text; with another code the shown text is not
// compared, so those rows leave it empty.
struct CondReaderCase {
    const char* why;
    HValue fid;
    Arguments args;
    int32_t code;
    const char* shown;
};

// A library with one field of each kind the readers type differently.
class ConditionReadersTest : public fieldtest::FieldPageTest {
protected:
    int32_t Id(HDBField* field) { return static_cast<int32_t>(field->GetID()); }
    // A TimeCalc field whose result is of the kind the operands and operator give.
    int32_t TimeCalcField(const char* first, const char* second, const char* op) {
        // The field itself carries no result kind; the operand kinds and the operator set below
        // decide it. For example "date" Plus "timespan" is read as a date, and "datetime" Minus
        // "datetime" as a span in seconds.
        HDBField* field = Field(T::kTimeCalc);
        HObject* calculator = GetOrCreateChild(field, "TimeCalc", "Object");
        calculator->SetProperty("CalcType", "Operation");
        calculator->SetProperty("Operand1", first);
        calculator->SetProperty("Operand2", second);
        calculator->SetProperty("Operator", op);
        return Id(field);
    }
    // The fields both forms type, the number field with the decimals.
    void MakeColumns(int32_t decimals) {
        // The number of decimals is a parameter because the refusals depend on it: with 2 decimals
        // "1.25" is accepted and "1.255" raises, with 1 decimal "2.5" is accepted and "2.55"
        // raises.
        number = Id(Field(T::kNumber, {{"Decimal", LongValue(decimals)}}));
        date = Id(Field(T::kDate));
        time = Id(Field(T::kTime));
        dateTime = Id(Field(T::kDateTime));
        span = Id(Field(T::kTimeSpan));
    }
    // Each case's arguments, with "DID" and its "FID", through read.
    template <class Read>
    void ExpectValues(const std::vector<CondReaderCase>& cases, Read read) {
        for (const CondReaderCase& c : cases) {
            // The row is const and tables are reused, so the common arguments go into a copy.
            Arguments args = c.args;
            args.insert(args.begin(), {{"DID", LongValue(library)}, {"FID", c.fid}});
            SetArgs(args);
            // Declared outside the lambda so that the text is still there for the comparison after
            // the read. When the read raises, the assignment never happens and it stays empty.
            std::string shown;
            // The read has to run inside the lambda, since that is where a raised code is caught
            // and turned into a number; 0 means nothing was raised.
            const int32_t code = RaisedCode([&] { shown = CondReaderShown(read()); });
            EXPECT_EQ(code, c.code) << c.why;
            // The content is compared only after a successful read. If a row expected an error and
            // the read succeeded, the code check above has already failed, and this comparison
            // then shows which value came back.
            if (code == 0) {
                EXPECT_EQ(shown, c.shown) << c.why;
            }
        }
    }

    // Field numbers, 0 until MakeColumns runs. A test must call it before building its table,
    // because the rows copy these numbers when the table is built.
    int32_t number = 0, date = 0, time = 0, dateTime = 0, span = 0;
};

TEST_F(ConditionReadersTest, ConditionFormatValueTypedByTheColumn) {
    MakeColumns(2);
    // Made without a "Decimal" setting, so the field takes whole numbers only and "0.5" raises
    // 13754. The record number behaves alike: "1.5" for "rnumber" raises the same code.
    const int32_t calc = Id(Field(T::kCalc));
    const int32_t text = Id(Field(T::kString));
    const int32_t dateCalc = TimeCalcField("date", "timespan", "Plus");
    const int32_t spanCalc = TimeCalcField("datetime", "datetime", "Minus");
    // With "day" as the value the date is taken from the DateCond parts. With a word such as
    // "Today" the word itself comes back and the parts are not looked at, which the row with the
    // year "x" shows.
    const HValue day = TextValue("day");
    // 29 February exists in 2024 but not in 2023, so the same day and month pass here and raise
    // 10401 in the row for 2023. Used for a date-time field or "CTime", these arguments lack the
    // time parts and raise 10415.
    const Arguments leapDay = {{"Value", day}, {"DateCond.Year", LongValue(2024)}, {"DateCond.Month", LongValue(2)},
                               {"DateCond.Day", LongValue(29)}};
    // Some rows mark a boundary. Without any date part the value is undefined, but a partly filled
    // date raises 10401. Seconds may be left out of a time, minutes may not. Hour 24 with minute 1
    // raises 10404, while the notification test below accepts 24:00:00. The span of 1 day and 2
    // hours is 86400 + 7200 = 93600 seconds. A field number that does not exist gives no value
    // rather than an error.
    const std::vector<CondReaderCase> cases = {
        {"a number at the field's decimals", LongValue(number), {{"Value", TextValue("1.25")}}, 0, "real:1.25"},
        {"a long typed into the form", LongValue(number), {{"Value", LongValue(7)}}, 0, "real:7"},
        {"one decimal too many", LongValue(number), {{"Value", TextValue("1.255")}}, 13754, ""},
        {"not a number", LongValue(number), {{"Value", TextValue("abc")}}, 13754, ""},
        {"an empty number is no value", LongValue(number), {{"Value", TextValue("")}}, 0, "text:"},
        {"a Calc field without decimals", LongValue(calc), {{"Value", TextValue("0.5")}}, 13754, ""},
        {"a date word passes through", LongValue(date), {{"Value", TextValue("Today")}, {"DateCond.Year", TextValue("x")}},
         0, "text:Today"},
        {"a date composed", LongValue(date), leapDay, 0, "date:2024/2/29"},
        {"no date part given", LongValue(date), {{"Value", day}}, 0, "none"},
        {"a day past the month",
         LongValue(date),
         {{"Value", day}, {"DateCond.Year", LongValue(2023)}, {"DateCond.Month", LongValue(2)}, {"DateCond.Day", LongValue(29)}},
         10401, ""},
        {"one date part empty", LongValue(date), {{"Value", day}, {"DateCond.Year", LongValue(2024)}, {"DateCond.Month", LongValue(2)}},
         10401, ""},
        {"a signed date part", LongValue(date),
         {{"Value", day}, {"DateCond.Year", TextValue("+2024")}, {"DateCond.Month", LongValue(2)}, {"DateCond.Day", LongValue(1)}},
         10401, ""},
        {"a time without seconds", LongValue(time), {{"Value.Hour", LongValue(9)}, {"Value.Minute", LongValue(5)}}, 0,
         "time:9:05:00"},
        {"a time's minute missing", LongValue(time), {{"Value.Hour", LongValue(9)}}, 10404, ""},
        {"a time past the day", LongValue(time), {{"Value.Hour", LongValue(24)}, {"Value.Minute", LongValue(1)}}, 10404, ""},
        {"a date-time composed",
         LongValue(dateTime),
         {{"Value", day}, {"DateCond.Year", LongValue(2024)}, {"DateCond.Month", LongValue(2)}, {"DateCond.Day", LongValue(29)},
          {"TimeCond.Hour", LongValue(23)}, {"TimeCond.Minute", LongValue(59)}, {"TimeCond.Second", LongValue(58)}},
         0, "datetime:2024/2/29 23:59:58"},
        {"a date-time without its time", LongValue(dateTime), leapDay, 10415, ""},
        {"a date-time word passes through", LongValue(dateTime), {{"Value", TextValue("ThisWeek")}}, 0, "text:ThisWeek"},
        {"a span in seconds", LongValue(span), {{"ValueDay", LongValue(1)}, {"ValueHour", LongValue(2)}}, 0, "long:93600"},
        {"a span part not digits", LongValue(span), {{"ValueMinute", TextValue("x")}}, 13911, ""},
        {"a text field takes the value as it is", LongValue(text), {{"Value", TextValue("1.255")}}, 0, "text:1.255"},
        {"a TimeCalc date", LongValue(dateCalc), leapDay, 0, "date:2024/2/29"},
        {"a TimeCalc span", LongValue(spanCalc), {{"ValueHour", LongValue(1)}}, 0, "long:3600"},
        {"a missing field", LongValue(9999), {{"Value", TextValue("x")}}, 0, "none"},
        {"the record number", TextValue("rnumber"), {{"Value", TextValue("1.5")}}, 13754, ""},
        {"the creation time", TextValue("CTime"), leapDay, 10415, ""},
        {"the modifier", TextValue("Modifier"), {{"Value", TextValue("sato")}}, 0, "text:sato"},
        {"an unknown record-info name", TextValue("Nothing"), {{"Value", TextValue("x")}}, 0, "none"},
    };
    // One reader serves the whole table although it is built before any arguments are set, so
    // GetValue has to look at the request current at each call.
    HDBTolvaConditionFormatParameter reader(process.system);
    ExpectValues(cases, [&] { return reader.GetValue(); });
}

// A Relation field's condition is typed by the field it looks up; the notification form leaves it
// untyped.
TEST_F(ConditionReadersTest, RelationTypedByItsRelatedField) {
    const int32_t other = HRelationLibraries::MakeLibrary("Other");
    const int32_t otherKey = HRelationLibraries::AddField(other, T::kString);
    const int32_t otherDay = HRelationLibraries::AddField(other, T::kDate);
    const int32_t key = Id(Field(T::kString));
    const int32_t relation = Id(Field(T::kRelation));
    // The relation is made through the page command, joining the key fields of both libraries. The
    // pair lfid1 and rlfid1 makes the Relation field show the other library's date field, whose
    // type the condition should then follow.
    const pagetest::PageResult made =
        Run("'$r = $Command.Relation.Add\n[$r]",
            {{"DID", LongValue(library)}, {"Name", TextValue("Other")}, {"FID", LongValue(key)}, {"RDID", LongValue(other)},
             {"RFID", LongValue(otherKey)}, {"Count", LongValue(1)}, {"lfid1", LongValue(relation)},
             {"rlfid1", LongValue(otherDay)}});
    ASSERT_EQ(made.error, 0) << made.page;
    // Stops the test here if the field was not linked; otherwise the checks below would run on a
    // Relation field that has no related field to take a type from.
    ASSERT_NE(GetFieldById(inner, relation)->GetLookupRelation(), nullptr);
    // 30 February is chosen because it tells the two readings apart: typed as a date it raises
    // 10401, left untyped the parts are ignored and the text "Day" comes back.
    const Arguments typed = {{"Value", TextValue("Day")}, {"DateCond.Year", LongValue(2024)},
                             {"DateCond.Month", LongValue(2)}, {"DateCond.Day", LongValue(30)}};
    HDBTolvaConditionFormatParameter format(process.system);
    ExpectValues({{"typed as the related date", LongValue(relation), typed, 10401, ""}},
                 [&] { return format.GetValue(); });
    HDBTolvaNotificationCGIParameter notification(process.system, false);
    ExpectValues({{"not followed", LongValue(relation), typed, 0, "text:Day"}}, [&] { return notification.GetValue(); });
}

TEST_F(ConditionReadersTest, ConditionFormatNamesAndSettings) {
    // Two named conditions are stored first, so that the name check has both an item's own name
    // and another item's name to meet.
    HDBConditionFormats* list = GetOrCreateFormatConditions(GetOrCreateChild(inner, "Format", "Object"));
    ASSERT_NE(list, nullptr);
    HDBConditionFormat* first = list->NewConditionFormat();
    first->SetName("Late");
    HDBConditionFormat* second = list->NewConditionFormat();
    second->SetName("Early");
    HDBTolvaConditionFormatParameter reader(process.system);

    SetArgs({{"Name", TextValue(" \x81\x40 ")}});  // blanks and a full-width space
    // A name of nothing but blanks, the full-width one included, is empty after trimming and
    // raises 10204.
    EXPECT_EQ(RaisedCode([&] { reader.GetName(); }), 10204);
    SetArgs({{"Name", TextValue(" Late ")}});
    EXPECT_STREQ(reader.GetName().GetText(), "Late") << "no list bound: any name";
    // The second argument is the number of the condition being changed. 0 stands for a new one, so
    // no item is exempt and "Late" collides with the first condition.
    reader.Bind(list, 0);
    EXPECT_EQ(RaisedCode([&] { reader.GetName(); }), 13752) << "a new condition may not take a name";
    reader.Bind(list, static_cast<int32_t>(first->GetID()));
    EXPECT_STREQ(reader.GetName().GetText(), "Late") << "the changed item keeps its own name";
    // Now the second condition is the one being changed, so "Late" belongs to another item and is
    // refused again.
    reader.Bind(list, static_cast<int32_t>(second->GetID()));
    EXPECT_EQ(RaisedCode([&] { reader.GetName(); }), 13752);

    SetArgs({{"FID", TextValue("CTime")}, {"loginusr", LongValue(1)}, {"Expr", TextValue("GR")},
             {"BgColor", TextValue("#fff")}, {"Color", TextValue("red")}, {"Size", TextValue("3px")},
             {"Bold", LongValue(1)}, {"Underline", LongValue(1)}, {"Value", TextValue("dayspan")},
             {"DaySpanValue", LongValue(3)}, {"DaySpanExpr", TextValue("DB")}});
    EXPECT_STREQ(reader.GetFID().AsString(), "CTime");
    EXPECT_EQ(reader.GetLogin(), 1);
    EXPECT_STREQ(reader.GetExpr().GetText(), "GR");
    EXPECT_STREQ(reader.GetBgColor().GetText(), "#fff");
    EXPECT_STREQ(reader.GetColor().GetText(), "red");
    // The size was given as "3px"; the leading number is read and the unit after it dropped.
    EXPECT_EQ(reader.GetSize(), 3);
    EXPECT_EQ(reader.GetBold(), 1);
    EXPECT_EQ(reader.GetItalic(), 0) << "missing";
    EXPECT_EQ(reader.GetUnderline(), 1);
    EXPECT_EQ(reader.GetDaySpanValue(), 3);
    EXPECT_STREQ(reader.GetDaySpanExpr().GetText(), "DB");
    SetArgs({{"Value", TextValue("DaySpan")}, {"DaySpanValue", LongValue(0)}});
    // A day span of 0 is refused with 13912, whereas the 3 in the request before was accepted.
    EXPECT_EQ(RaisedCode([&] { reader.GetDaySpanValue(); }), 13912);
}

TEST_F(ConditionReadersTest, NotificationValueTypedByTheField) {
    // One decimal here, so "-2.5" passes and "2.55" raises. The code is 13898, not the 13754 of
    // the condition format form.
    MakeColumns(1);
    const int32_t relation = Id(Field(T::kRelation));
    // A time minus a span is again a time, so this field asks for the same parts as a Time field:
    // an hour without its minute raises 10404.
    const int32_t timeCalc = TimeCalcField("time", "timespan", "Minus");
    // Not const, because the expected outcomes are overwritten below to run the same arguments a
    // second time.
    std::vector<CondReaderCase> cases = {
        {"a number", LongValue(number), {{"Value", TextValue("-2.5")}}, 0, "real:-2.5"},
        {"a number past the decimals", LongValue(number), {{"Value", TextValue("2.55")}}, 13898, ""},
        {"a date word", LongValue(date), {{"DateExpr", TextValue("Today")}, {"value.Year", TextValue("x")}}, 0, "text:Today"},
        {"a date typed", LongValue(date),
         {{"value.Year", LongValue(2024)}, {"value.Month", LongValue(12)}, {"value.Day", LongValue(31)}}, 0,
         "date:2024/12/31"},
        {"a date with month 13", LongValue(date),
         {{"value.Year", LongValue(2024)}, {"value.Month", LongValue(13)}, {"value.Day", LongValue(1)}}, 10401, ""},
        {"a time typed", LongValue(time),
         {{"value.Hour", LongValue(24)}, {"value.Minute", LongValue(0)}, {"value.Second", LongValue(0)}}, 0, "time:24:00:00"},
        {"a time with a blank", LongValue(time), {{"value.Hour", TextValue(" 9")}, {"value.Minute", LongValue(0)}}, 10404, ""},
        {"a date-time typed", LongValue(dateTime),
         {{"value.Year", LongValue(2024)}, {"value.Month", LongValue(1)}, {"value.Day", LongValue(2)},
          {"value.Hour", LongValue(3)}, {"value.Minute", LongValue(4)}}, 0, "datetime:2024/1/2 3:04:00"},
        {"a date-time without minutes", LongValue(dateTime),
         {{"value.Year", LongValue(2024)}, {"value.Month", LongValue(1)}, {"value.Day", LongValue(2)},
          {"value.Hour", LongValue(3)}}, 10415, ""},
        {"a span", LongValue(span), {{"ValueSecond", LongValue(5)}}, 0, "long:5"},
        {"a Relation field is not followed", LongValue(relation), {{"Value", TextValue("1.25")}}, 0, "text:1.25"},
        {"a TimeCalc time", LongValue(timeCalc), {{"value.Hour", LongValue(9)}}, 10404, ""},
        {"a missing field", LongValue(9999), {{"Value", TextValue("x")}}, 0, "none"},
    };
    HDBTolvaNotificationCGIParameter reader(process.system, false);
    ExpectValues(cases, [&] { return reader.GetValue(); });
    // The no-value flag reads nothing, whatever the form holds.
    HDBTolvaNotificationCGIParameter empty(process.system, true);
    // Rows that raised before, such as month 13 or too many decimals, must now succeed with no
    // value, which shows that the arguments are not even checked.
    for (CondReaderCase& c : cases) c.code = 0, c.shown = "none";
    ExpectValues(cases, [&] { return empty.GetValue(); });
}

// The list object a preview page hands in: a vector of field numbers.
class CondReaderFieldList : public HObject, public HVector, public HVectorIterator {
public:
    explicit CondReaderFieldList(std::vector<HValue> values) : m_values(std::move(values)) {}
    // The cast matters: the object has several bases, and a void pointer keeps no type. The caller
    // must get the address of the HVector part, not that of the whole object.
    void* QueryKind(int32_t kind) override { return kind == kKindVector ? static_cast<HVector*>(this) : nullptr; }
    HVectorIterator* GetIterator() override {
        // The list is its own iterator, so asking for one starts from the beginning again. Only
        // one walk can be under way at a time, and the returned pointer must not be deleted.
        m_next = 0;
        return this;
    }
    bool HasMore() override { return m_next < m_values.size(); }
    // Call HasMore first, as there is no range check here. The reference points into the list's
    // own values and lasts no longer than the list.
    const HValue& Next() override { return m_values[m_next++]; }

private:
    std::vector<HValue> m_values;
    size_t m_next = 0;
};

std::vector<std::string> CondReaderWalk(HVectorIterator* it) {
    // A null iterator gives an empty result like a walk with no items, so a comparison fails with
    // a readable difference instead of a crash. Numbers are collected as text, 3 as "3".
    std::vector<std::string> out;
    while (it != nullptr && it->HasMore()) out.push_back(it->Next().AsString());
    return out;
}

TEST_F(ConditionReadersTest, NotificationSettingsAndRepeatedArguments) {
    HDBTolvaNotificationCGIParameter reader(process.system, false);
    struct TypeCase {
        HValue given;
        int32_t type;
    };
    // Types 0 to 10 are kept, as the rows at both ends show. Values just outside, 11 and -1,
    // become 1, and an undefined value counts as 0. Digits given as text are read as a number.
    for (const TypeCase& c : std::vector<TypeCase>{{LongValue(0), 0}, {LongValue(10), 10}, {LongValue(11), 1},
                                                   {LongValue(-1), 1}, {TextValue("4"), 4}, {HValue(), 0}}) {
        SetArgs({{"Type", c.given}});
        EXPECT_EQ(reader.GetType(), c.type) << CondReaderShown(c.given);
    }
    // "UID" and "uid" differ in case on purpose, and "NFID" is given twice: the walks below must
    // collect such repeats in request order. These arguments stay set until the end of the test.
    SetArgs({{"Name", TextValue(" Due ")}, {"FID", TextValue("12abc")}, {"Expr", TextValue("EQ")},
             {"Creator", LongValue(1)}, {"UID", TextValue("sato")}, {"Address", TextValue("a@example.com")},
             {"uid", TextValue("kato")}, {"Subject", TextValue("S")}, {"MailFooter", TextValue("F")},
             {"NFID", LongValue(3)}, {"NFID", LongValue(4)}, {"Event", LongValue(2)}, {"URL", LongValue(1)},
             {"Record", LongValue(1)}, {"RecordComment", LongValue(1)}, {"DateExpr", TextValue("DaySpan")},
             {"DaySpanValue", LongValue(2)}, {"DaySpanExpr", TextValue("MA")}});
    EXPECT_STREQ(reader.GetName().GetText(), " Due ") << "not trimmed";
    // The field number is read from the leading digits, so "12abc" gives 12. The condition format
    // reader instead hands back "FID" as given, since it may be a name such as "CTime".
    EXPECT_EQ(reader.GetFID(), 12);
    EXPECT_STREQ(reader.GetExpr().GetText(), "EQ");
    EXPECT_EQ(reader.GetCreator(), 1);
    EXPECT_STREQ(reader.GetSubject().GetText(), "S");
    EXPECT_STREQ(reader.GetMailFooter().GetText(), "F");
    // Four settings in one check: event 2 and three flags of 1 add up to 5.
    EXPECT_EQ(reader.GetEvent() + reader.GetURL() + reader.GetRecord() + reader.GetRecordComment(), 5);
    EXPECT_EQ(reader.GetDaySpanValue(), 2);
    EXPECT_STREQ(reader.GetDaySpanExpr().GetText(), "MA");
    EXPECT_EQ(CondReaderWalk(reader.GetUIDs()), (std::vector<std::string>{"sato", "kato"}));
    EXPECT_EQ(CondReaderWalk(reader.GetAddresses()), (std::vector<std::string>{"a@example.com"}));
    EXPECT_EQ(CondReaderWalk(reader.GetNFIDs()), (std::vector<std::string>{"3", "4"}));

    // The preview lists the fields of its bound vector, not the request's.
    CondReaderFieldList list({LongValue(7), LongValue(8), LongValue(9)});
    HDBTolvaNotificationMailPreviewParameter preview(process.system, &list);
    EXPECT_EQ(CondReaderWalk(preview.GetNFIDs()), (std::vector<std::string>{"7", "8", "9"}));
    // Without a vector the preview falls back to the request, whose two "NFID" arguments are still
    // the ones set above.
    HDBTolvaNotificationMailPreviewParameter unbound(process.system, nullptr);
    EXPECT_EQ(CondReaderWalk(unbound.GetNFIDs()), (std::vector<std::string>{"3", "4"}));
}

}  // namespace
