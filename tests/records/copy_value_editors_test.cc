// The value converters and the copy value editors of a record copy, between two real libraries:
// the texts of numbers, dates, times and spans checked against python3, the converter chosen by
// the pair of types (a TimeCalc by its result kind), empty values left alone, and per
// destination type what a new record keeps, what is left empty and counted, and the attachment
// copy queued for the commit.
#include "records/copy_value_editors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "model/access.h"
#include "model/fields.h"
#include "model/library_root.h"
#include "model/records.h"
#include "query/calculators.h"
#include "records/value_converters.h"
#include "tests/model/model_fixture.h"
#include "tests/support/on_request.h"
#include "tests/support/python_oracle.h"

namespace {

// Nothing is checked, so an hour of 25 gets through for the impossible-time case. The parts are
// narrowed to 8 bits; callers must stay within -128 to 127.
HValue ClockTime(int32_t h, int32_t m, int32_t s) {
    HTime time{};
    time.hour = static_cast<int8_t>(h);
    time.minute = static_cast<int8_t>(m);
    time.second = static_cast<int8_t>(s);
    HValue value;
    value.SetTime(time);
    return value;
}

// A date as stored, without any check (an impossible day included).
HValue RawDay(int32_t y, int32_t m, int32_t d) {
    // The braces zero whatever is not set below. The year has 16 bits, which just holds the -32768
    // used for a date without a year.
    HDate date{};
    date.year = static_cast<int16_t>(y);
    date.month = static_cast<int8_t>(m);
    date.day = static_cast<int8_t>(d);
    HValue value;
    value.SetDate(date);
    return value;
}

HValue Moment(int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, int32_t s) {
    HValue value;
    // Built from the two unchecked helpers, so a date-time can carry an impossible day such as
    // 2011/2/29.
    value.SetDateTime(HDateTime{RawDay(y, mo, d).AsDate(), ClockTime(h, mi, s).AsTime()});
    return value;
}

// Puts the type's number before the text so that equal texts of different types stay apart: the
// integer 61 shows as "1:61", a real 1.239 as "2:1.239000" and a text "a" as "3:a". A value that
// is not there shows as "(none)", which also differs from an empty text, shown as "3:".
std::string ShownValue(const HValue& value) {
    if (value.GetType() == kValueUndef) return "(none)";
    return std::to_string(value.GetType()) + ":" + value.AsString();
}

// The documented text of a span: the enabled units largest first, each taking what the larger
// enabled ones left, days "%d" and the others "%02d", joined by ':'.
const char* const kSpanOracle = R"(
def span(sec, mask):
    sign = '-' if sec < 0 else ''
    rest = abs(sec)
    parts = []
    for i, size in enumerate((86400, 3600, 60, 1)):
        if mask & (8 >> i):
            count = rest // size
            rest -= count * size
            parts.append(('%d' if i == 0 else '%02d') % count)
    return sign + ':'.join(parts)
)";

}  // namespace

// Gives each test a source and a destination library with helpers that create fields in either
// one. Fields are made inside the case tables, so the helpers return the field they have just set
// up. The converter factory is shared by the converters and the editors of a test.
class CopyValueTest : public OnRequest<ModelTest> {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        source = Number(MakeLibrary("source"));
        destination = Number(MakeLibrary("destination"));
        users.current = 10;
    }

    HObject* SourceInner() { return GetDatabaseInner(source, false); }
    HObject* DestinationInner() { return GetDatabaseInner(destination, false); }
    // Applies the settings in the order given and returns the same field, so that creating and
    // configuring it fits into one table entry.
    static HDBField* With(HDBField* field, std::vector<std::pair<const char*, HValue>> settings) {
        for (auto& s : settings) field->SetProperty(s.first, s.second);
        return field;
    }
    HDBField* SourceField(FieldType type, std::vector<std::pair<const char*, HValue>> settings = {}) {
        return With(CreateField(SourceInner(), type), settings);
    }
    HDBField* DestinationField(FieldType type, std::vector<std::pair<const char*, HValue>> settings = {}) {
        return With(CreateField(DestinationInner(), type), settings);
    }
    // A TimeCalc field of the source whose calculation yields the kind of first op second
    // (operand kinds named as texts).
    HDBField* TimeCalcSource(const char* first, const char* second, const char* op,
                             std::vector<std::pair<const char*, HValue>> settings = {}) {
        HDBField* field = SourceField(FieldType::kTimeCalc, settings);
        // The calculation is an object of its own, found by the field's id, so the field must
        // exist first. Its operands and operator decide the result kind: "date" plus "timespan"
        // yields a date, "timespan" plus "timespan" a span, while "time" plus "date" yields no
        // kind and serves as the case without one.
        HObject* calc = GetOrCreateTimeCalculatorById(SourceInner(), static_cast<int32_t>(field->GetID()));
        calc->SetProperty("CalcType", Text("Operation"));
        calc->SetProperty("Operand1", Text(first));
        calc->SetProperty("Operand2", Text(second));
        calc->SetProperty("Operator", Text(op));
        return field;
    }
    static int32_t Id(HDBField* field) { return static_cast<int32_t>(field->GetID()); }

    int32_t source = 0;
    int32_t destination = 0;
    // CreateConverter hands out references and the editors take the factory by reference, so it
    // has to live as long as anything a test makes from it.
    HDBValueConverterFactory factory;
};

// Numbers, dates, times, date-times and spans written as text for a String or Text destination,
// each by the source's settings; python3 writes the expected text.
TEST_F(CopyValueTest, TextsOfNumbersDatesTimesAndSpans) {
    // The expected text is not written by hand: each case carries an expression that python3
    // evaluates, so a formatting mistake cannot be repeated in the expectation.
    struct Case {
        HDBField* from;
        FieldType to;
        HValue value;
        std::string oracle;  // a python3 expression of the expected text
    };
    // A vector, because the span cases are appended below. The real 2.5 without decimals is an
    // exact tie, which python3 prints as "2" and not "3". Months, days and hours have no leading
    // zero, minutes and seconds do: "2010/3/5" and "9:05". The TimeCalc span of 200000 seconds
    // shows hours and minutes only: 55 hours leave 2000 seconds, 33 minutes leave 20, and those
    // are cut off, giving "55:33".
    std::vector<Case> cases = {
        {SourceField(FieldType::kNumber, {{"Decimal", Long(2)}}), FieldType::kText, Real(1234.5), "'%.*f' % (2, 1234.5)"},
        {SourceField(FieldType::kNumber, {{"Decimal", Long(0)}}), FieldType::kString, Real(2.5), "'%.*f' % (0, 2.5)"},
        {SourceField(FieldType::kNumber, {{"Decimal", Long(1)}}), FieldType::kString, Long(7), "'%.*f' % (1, 7)"},
        {SourceField(FieldType::kCalc, {{"Decimal", Long(3)}}), FieldType::kText, Real(-1.0 / 3), "'%.*f' % (3, -1/3)"},
        {SourceField(FieldType::kDate), FieldType::kString, Day(2010, 3, 5),
         "(lambda d: '%d/%d/%d' % (d.year, d.month, d.day))(datetime.date(2010, 3, 5))"},
        {SourceField(FieldType::kTime), FieldType::kString, ClockTime(9, 5, 7),
         "(lambda t: '%d:%02d' % (t.hour, t.minute))(datetime.time(9, 5, 7))"},
        {SourceField(FieldType::kTime, {{"Second", Long(1)}}), FieldType::kText, ClockTime(9, 5, 7),
         "(lambda t: '%d:%02d:%02d' % (t.hour, t.minute, t.second))(datetime.time(9, 5, 7))"},
        {SourceField(FieldType::kDateTime), FieldType::kString, Moment(2010, 12, 31, 23, 59, 58),
         "(lambda m: '%d/%d/%d %d:%02d' % (m.year, m.month, m.day, m.hour, m.minute))"
         "(datetime.datetime(2010, 12, 31, 23, 59, 58))"},
        {SourceField(FieldType::kDateTime, {{"Second", Long(1)}}), FieldType::kText, Moment(1999, 1, 2, 3, 4, 5),
         "(lambda m: '%d/%d/%d %d:%02d:%02d' % (m.year, m.month, m.day, m.hour, m.minute, m.second))"
         "(datetime.datetime(1999, 1, 2, 3, 4, 5))"},
        // A TimeCalc is written as its result kind, by its own settings.
        {TimeCalcSource("date", "timespan", "Plus"), FieldType::kText, Day(2010, 3, 5),
         "(lambda d: '%d/%d/%d' % (d.year, d.month, d.day))(datetime.date(2010, 3, 5))"},
        {TimeCalcSource("time", "timespan", "Plus", {{"Second", Long(1)}}), FieldType::kString, ClockTime(9, 5, 7),
         "(lambda t: '%d:%02d:%02d' % (t.hour, t.minute, t.second))(datetime.time(9, 5, 7))"},
        {TimeCalcSource("datetime", "timespan", "Plus"), FieldType::kString, Moment(2010, 3, 5, 9, 5, 7),
         "(lambda m: '%d/%d/%d %d:%02d' % (m.year, m.month, m.day, m.hour, m.minute))"
         "(datetime.datetime(2010, 3, 5, 9, 5, 7))"},
        {TimeCalcSource("timespan", "timespan", "Plus", {{"UnitHour", Long(1)}, {"UnitMinute", Long(1)}}),
         FieldType::kText, Long(200000), "span(200000, 0b0110)"},
    };
    // Every unit mask of a span, a negative span too.
    for (int32_t mask = 0; mask < 16; ++mask) {
        // With all four units, 200000 gives "2:07:33:20", -93784 gives "-1:02:03:04" and 5 gives
        // "0:00:00:05". With fewer units the largest enabled one takes more: 200000 in seconds
        // alone stays "200000", and in days alone it is "2" with the rest dropped. The sign is
        // written once, in front.
        for (int32_t seconds : {200000, -93784, 5}) {
            // Bit 8 is days, 4 hours, 2 minutes and 1 seconds, the same order in which the python
            // function tests 8 >> i. The two must agree, or each case would be compared with the
            // text of another set of units.
            HDBField* field = SourceField(FieldType::kTimeSpan, {{"UnitDay", Long((mask >> 3) & 1)},
                                                                 {"UnitHour", Long((mask >> 2) & 1)},
                                                                 {"UnitMinute", Long((mask >> 1) & 1)},
                                                                 {"UnitSecond", Long(mask & 1)}});
            // Odd masks go to a String field and even ones to a Text field, so both destinations
            // see spans without doubling the number of cases.
            cases.push_back({field, mask % 2 ? FieldType::kString : FieldType::kText, Long(seconds),
                             "span(" + std::to_string(seconds) + ", " + std::to_string(mask) + ")"});
        }
    }
    // One python3 run serves all cases: the import and the span function come first, then one
    // print per case in table order, so that output row i belongs to case i.
    std::string script = std::string("import datetime\n") + kSpanOracle;
    for (const Case& c : cases) script += "print(" + c.oracle + ")\n";
    const std::vector<oracle::Row> expected = oracle::Rows("-", script);
    // An assertion that ends the test, because the loop below indexes the rows by case number and
    // would read past the end if the script had failed or printed less.
    ASSERT_EQ(expected.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.oracle);
        // The converter is chosen by the pair of fields, so each case gets a new destination field
        // of its own type.
        HDBValueConverter& converter = factory.CreateConverter(c.from, DestinationField(c.to));
        // A span without units prints an empty line.
        EXPECT_EQ(ShownValue(converter.Convert(c.value)), "3:" + (expected[i].empty() ? "" : expected[i][0]));
        // An empty value is handed back as it came, never formatted.
        const HValue none;
        const HValue emptyText = Text("");
        // Compares addresses, not contents: Convert has to return the very object it was given,
        // and an equal copy would fail. This holds for a missing value and for an empty text
        // alike.
        EXPECT_EQ(&converter.Convert(none), &none);
        EXPECT_EQ(&converter.Convert(emptyText), &emptyText);
    }
}

// The values that pass unchanged, and text read as a number: only a text the number input
// accepts becomes a number; anything else gives nothing (never 0 or a prefix's number).
TEST_F(CopyValueTest, PairsThatPassOrReadNumbers) {
    // Two rows are easy to misread. The real 1.239 passes whole although its source field has no
    // decimals, because this pair is not formatted; rounding shows up only with the number editor
    // further down. The TimeCalc of "time" plus "date" has no result kind, so its 3 stays the
    // integer "1:3" even for a Text destination and does not become "3:3".
    struct Case {
        const char* what;
        HDBField* from;
        FieldType to;
        HValue value;
        std::string expected;
    } cases[] = {
        {"string as number", SourceField(FieldType::kString), FieldType::kNumber, Text("1234.5"), "2:1234.500000"},
        {"negative fraction", SourceField(FieldType::kString), FieldType::kNumber, Text("-0.25"), "2:-0.250000"},
        {"letters", SourceField(FieldType::kString), FieldType::kNumber, Text("abc"), "(none)"},
        {"digits then letters", SourceField(FieldType::kString), FieldType::kNumber, Text("12abc"), "(none)"},
        {"leading blank", SourceField(FieldType::kString), FieldType::kNumber, Text(" 12"), "(none)"},
        {"string to URL unchanged", SourceField(FieldType::kString), FieldType::kURL, Text("http://a/"), "3:http://a/"},
        {"number to number unchanged", SourceField(FieldType::kNumber, {{"Decimal", Long(0)}}), FieldType::kNumber,
         Real(1.239), "2:1.239000"},
        {"date to date unchanged", SourceField(FieldType::kDate), FieldType::kDate, Day(2010, 3, 5),
         ShownValue(Day(2010, 3, 5))},
        {"TimeCalc without a result kind to text unchanged", TimeCalcSource("time", "date", "Plus"), FieldType::kText,
         Long(3), "1:3"},
        {"TimeCalc to TimeSpan unchanged", TimeCalcSource("timespan", "timespan", "Plus"), FieldType::kTimeSpan,
         Long(61), "1:61"},
        {"radio to string unchanged", SourceField(FieldType::kRadio), FieldType::kString, Text("a"), "3:a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HDBValueConverter& converter = factory.CreateConverter(c.from, DestinationField(c.to));
        EXPECT_EQ(ShownValue(converter.Convert(c.value)), c.expected);
    }
}

namespace {

using MakeCopyEditor = std::unique_ptr<HDBCopierRecordValueEditor> (*)(HDBCopyRunCounts&, HDBField*, HDBField*,
                                                                        HDBValueConverterFactory&);
// Every instance returns the base class pointer and so has the one function type MakeCopyEditor,
// which lets a table row name its editor by address. The destination field comes before the source
// field; both have the same type, so swapping them would compile without a word.
template <class Editor>
std::unique_ptr<HDBCopierRecordValueEditor> MakeEditor(HDBCopyRunCounts& counts, HDBField* to, HDBField* from,
                                                       HDBValueConverterFactory& factory) {
    return std::make_unique<Editor>(counts, to, from, factory);
}

}  // namespace

// Per destination editor: what a new record keeps from one source value (and its hidden value),
// and which values are left empty and counted. Nothing is refused, so a run never stops at a
// value.
TEST_F(CopyValueTest, EditorsKeepWhatTheDestinationTakes) {
    using S = HDBCopierRecordStringValueEditor;
    const HValue none;
    // Each row is one source value on its way through one editor. The impossible values are
    // February 30, the year -32768, 25 o'clock and February 29 of 2011, which is no leap year.
    // Numbers are rounded to the destination's decimals: 1.239 becomes 1.24 with two, and 7.5
    // becomes 8 in a field that sets none. An empty source text ends as no value, not as an empty
    // text.
    struct Case {
        const char* what;
        MakeCopyEditor make;
        HDBField* to;
        HDBField* from;
        HValue value;
        // One slot with two meanings: the alias of a URL field and the rich text of a Text field.
        // The row whose URL source also has "RichEdit" set shows that the editor goes by the
        // source's type as well; an alias must not arrive in the destination as markup.
        HValue hidden;
        std::string expected;
        std::string expectedHidden;
        // Counts values that were present and could not be kept. A source that was empty from the
        // start adds nothing, so "boolean empty" expects 0 and "impossible date" 1, though both
        // leave the field empty. The refused URL counts 1 even though its alias is kept.
        int32_t dropped;
    } cases[] = {
        {"URL", &MakeEditor<HDBCopierRecordURLValueEditor>, DestinationField(FieldType::kURL),
         SourceField(FieldType::kURL, {{"Alias", Long(1)}}), Text("http://a/"), Text("home"), "3:http://a/", "3:home", 0},
        {"URL of a refused scheme: link dropped, alias kept", &MakeEditor<HDBCopierRecordURLValueEditor>,
         DestinationField(FieldType::kURL), SourceField(FieldType::kURL, {{"Alias", Long(1)}}), Text("javascript:alert(1)"),
         Text("click"), "(none)", "3:click", 1},
        {"boolean set", &MakeEditor<HDBCopierRecordBooleanValueEditor>, DestinationField(FieldType::kBoolean),
         SourceField(FieldType::kBoolean), Long(1), none, "1:1", "(none)", 0},
        {"boolean empty", &MakeEditor<HDBCopierRecordBooleanValueEditor>, DestinationField(FieldType::kBoolean),
         SourceField(FieldType::kBoolean), none, none, "(none)", "(none)", 0},
        {"date", &MakeEditor<HDBCopierRecordDateValueEditor>, DestinationField(FieldType::kDate),
         SourceField(FieldType::kDate), Day(2010, 3, 5), none, ShownValue(Day(2010, 3, 5)), "(none)", 0},
        {"impossible date", &MakeEditor<HDBCopierRecordDateValueEditor>, DestinationField(FieldType::kDate),
         SourceField(FieldType::kDate), RawDay(2010, 2, 30), none, "(none)", "(none)", 1},
        {"date without a year", &MakeEditor<HDBCopierRecordDateValueEditor>, DestinationField(FieldType::kDate),
         SourceField(FieldType::kDate), RawDay(-32768, 2, 3), none, "(none)", "(none)", 1},
        {"mistyped date", &MakeEditor<HDBCopierRecordDateValueEditor>, DestinationField(FieldType::kDate),
         SourceField(FieldType::kDate), Text("2010/3/5"), none, "(none)", "(none)", 1},
        {"time", &MakeEditor<HDBCopierRecordTimeValueEditor>, DestinationField(FieldType::kTime),
         SourceField(FieldType::kTime), ClockTime(9, 5, 7), none, ShownValue(ClockTime(9, 5, 7)), "(none)", 0},
        {"impossible time", &MakeEditor<HDBCopierRecordTimeValueEditor>, DestinationField(FieldType::kTime),
         SourceField(FieldType::kTime), ClockTime(25, 0, 0), none, "(none)", "(none)", 1},
        {"date-time", &MakeEditor<HDBCopierRecordDateTimeValueEditor>, DestinationField(FieldType::kDateTime),
         SourceField(FieldType::kDateTime), Moment(2010, 3, 5, 9, 5, 7), none, ShownValue(Moment(2010, 3, 5, 9, 5, 7)),
         "(none)", 0},
        {"date-time of an impossible day", &MakeEditor<HDBCopierRecordDateTimeValueEditor>,
         DestinationField(FieldType::kDateTime), SourceField(FieldType::kDateTime), Moment(2011, 2, 29, 9, 5, 7), none,
         "(none)", "(none)", 1},
        {"date as date-time", &MakeEditor<HDBCopierRecordDateTimeValueEditor>, DestinationField(FieldType::kDateTime),
         SourceField(FieldType::kDateTime), Day(2010, 3, 5), none, "(none)", "(none)", 1},
        {"text abc into a number", &MakeEditor<HDBCopierRecordNumberValueEditor>, DestinationField(FieldType::kNumber),
         SourceField(FieldType::kString), Text("abc"), none, "(none)", "(none)", 1},
        {"text 12abc into a number", &MakeEditor<HDBCopierRecordNumberValueEditor>,
         DestinationField(FieldType::kNumber), SourceField(FieldType::kString), Text("12abc"), none, "(none)", "(none)",
         1},
        {"text 12.5 into a number", &MakeEditor<HDBCopierRecordNumberValueEditor>,
         DestinationField(FieldType::kNumber, {{"Decimal", Long(1)}}), SourceField(FieldType::kString), Text("12.5"),
         none, "2:12.500000", "(none)", 0},
        {"more decimals rounded", &MakeEditor<HDBCopierRecordNumberValueEditor>,
         DestinationField(FieldType::kNumber, {{"Decimal", Long(2)}}), SourceField(FieldType::kNumber, {{"Decimal", Long(3)}}),
         Real(1.239), none, "2:1.240000", "(none)", 0},
        {"text with more decimals rounded", &MakeEditor<HDBCopierRecordNumberValueEditor>,
         DestinationField(FieldType::kNumber), SourceField(FieldType::kString), Text("7.5"), none, "2:8.000000", "(none)", 0},
        {"infinity into a number", &MakeEditor<HDBCopierRecordNumberValueEditor>, DestinationField(FieldType::kNumber),
         SourceField(FieldType::kNumber), Real(HUGE_VAL), none, "(none)", "(none)", 1},
        {"number empty", &MakeEditor<HDBCopierRecordNumberValueEditor>, DestinationField(FieldType::kNumber),
         SourceField(FieldType::kNumber), none, none, "(none)", "(none)", 0},
        {"time span", &MakeEditor<HDBCopierRecordTimeSpanValueEditor>, DestinationField(FieldType::kTimeSpan),
         SourceField(FieldType::kTimeSpan), Long(3600), none, "1:3600", "(none)", 0},
        {"mistyped time span", &MakeEditor<HDBCopierRecordTimeSpanValueEditor>, DestinationField(FieldType::kTimeSpan),
         SourceField(FieldType::kTimeSpan), Text("1:00"), none, "(none)", "(none)", 1},
        {"number as text", &MakeEditor<S>, DestinationField(FieldType::kText),
         SourceField(FieldType::kNumber, {{"Decimal", Long(2)}}), Real(1234.5), none, "3:1234.50", "(none)", 0},
        {"string empty", &MakeEditor<S>, DestinationField(FieldType::kString), SourceField(FieldType::kString), Text(""),
         none, "(none)", "(none)", 0},
        // Rich text travels only from a Text field that keeps it into one that keeps it.
        {"rich text", &MakeEditor<S>, DestinationField(FieldType::kText, {{"RichEdit", Long(1)}}),
         SourceField(FieldType::kText, {{"RichEdit", Long(1)}}), Text("bold"), Text("<b>bold</b>"), "3:bold",
         "3:<b>bold</b>", 0},
        {"rich text into plain text", &MakeEditor<S>, DestinationField(FieldType::kText),
         SourceField(FieldType::kText, {{"RichEdit", Long(1)}}), Text("bold"), Text("<b>bold</b>"), "3:bold", "(none)",
         0},
        {"URL alias is no rich text", &MakeEditor<S>, DestinationField(FieldType::kText, {{"RichEdit", Long(1)}}),
         SourceField(FieldType::kURL, {{"Alias", Long(1)}, {"RichEdit", Long(1)}}), Text("http://a/"),
         Text("<img src=x onerror=alert(1)>"),
         "3:http://a/", "(none)", 0},
        {"radio into a text", &MakeEditor<S>, DestinationField(FieldType::kString), SourceField(FieldType::kRadio),
         Text("one"), none, "3:one", "(none)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HRecord* from = CreateRecordInDatabase(SourceInner(), 0);
        // Stored as it is, even when the type does not fit the field, such as a text in a Date
        // field. It is the editor that has to notice this.
        from->SetValue(Id(c.from), c.value);
        // Rows without a hidden value leave the slot untouched, so the record looks like one that
        // never had an alias or rich text.
        if (!c.hidden.IsEmpty()) SetHiddenValue(from, Id(c.from), c.hidden);
        // New counts for each row, so that the number checked below belongs to this value alone.
        HDBCopyRunCounts counts;
        std::unique_ptr<HDBCopierRecordValueEditor> editor = c.make(counts, c.to, c.from, factory);
        // Has to come before Apply, which reads from the record set here; without one the field
        // stays empty, as the next test shows.
        editor->SetSourceRecord(from);
        HRecord* to = CreateRecordInDatabase(DestinationInner(), 0);
        // A copy writes whatever the form and the defaults say.
        c.to->SetProperty("Default", Text("fallback"));
        // The destination field now has the default "fallback". Rows that expect "(none)"
        // therefore also prove that a value left out is not replaced by the default.
        editor->Apply(to, 0);
        EXPECT_EQ(ShownValue(to->GetValue(Id(c.to))), c.expected);
        EXPECT_EQ(ShownValue(GetHiddenValue(to, Id(c.to))), c.expectedHidden);
        EXPECT_EQ(counts.dropped, c.dropped);
        // None of these editors handles attachments, so the file count must not move.
        EXPECT_EQ(counts.files, 0);
    }
}

// Without a source record every editor leaves its field empty and counts nothing.
TEST_F(CopyValueTest, NoSourceRecordLeavesTheFieldEmpty) {
    HDBCopyRunCounts counts;
    // The fields are of different types, so this editor needs a conversion, while the URL editor
    // below copies between equal types. SetSourceRecord is called on neither, and both must cope
    // with that.
    HDBCopierRecordNumberValueEditor number(counts, DestinationField(FieldType::kNumber), SourceField(FieldType::kString),
                                            factory);
    HDBCopierRecordURLValueEditor url(counts, DestinationField(FieldType::kURL), SourceField(FieldType::kURL), factory);
    HRecord* to = CreateRecordInDatabase(DestinationInner(), 0);
    number.Apply(to, 1);
    url.Apply(to, 1);
    // GetField gives the destination field, whose id is the right key for reading the new record.
    EXPECT_EQ(ShownValue(to->GetValue(Id(number.GetField()))), "(none)");
    EXPECT_EQ(ShownValue(to->GetValue(Id(url.GetField()))), "(none)");
    EXPECT_EQ(counts.dropped, 0);
}

// A File: the name, and the attachment copied at the commit into the destination's path of the
// new record with its bytes counted; a missing attachment copies the name alone.
TEST_F(CopyValueTest, FileCopiesNameAndQueuesTheAttachment) {
    HDBField* from = SourceField(FieldType::kFile);
    HDBField* to = DestinationField(FieldType::kFile);
    // Records numbered apart, so that a path of the wrong record or field shows.
    CreateRecordInDatabase(DestinationInner(), 0);
    HRecord* withFile = CreateRecordInDatabase(SourceInner(), 7);
    withFile->SetValue(Id(from), Text("report.txt"));
    HString sourcePath;
    // The path is made from the library's number, the record's number and the field's id. The
    // record was therefore created with the fixed number 7, and the same three parts find the copy
    // further down.
    BuildAttachmentPath(sourcePath, source, 7, Id(from));
    // Writing the file does not create its folders, so they have to be there first.
    std::filesystem::create_directories(std::filesystem::path(sourcePath.GetText()).parent_path());
    // Ten bytes, the figure expected in the byte count below.
    WriteFileBytes(sourcePath.GetText(), "0123456789");
    // This record has a file name but nothing on disk under its path.
    HRecord* withoutFile = CreateRecordInDatabase(SourceInner(), 8);
    withoutFile->SetValue(Id(from), Text("gone.txt"));

    HDBCopyRunCounts counts;
    HDBCopierRecordFileValueEditor editor(counts, to, from, factory);
    editor.SetSourceRecord(withFile);
    HRecord* copy = CreateRecordInDatabase(DestinationInner(), 0);
    editor.Apply(copy, 1);
    // The same editor is pointed at the next record, as in a run over many records. Its counts
    // carry on from the first one.
    editor.SetSourceRecord(withoutFile);
    HRecord* nameOnly = CreateRecordInDatabase(DestinationInner(), 0);
    editor.Apply(nameOnly, 1);
    // Checked before the queue runs: the file and its 10 bytes are counted when Apply queues the
    // copy. The second record has no attachment to queue, so the totals stay at 1 and 10.
    EXPECT_EQ(counts.files, 1);
    EXPECT_EQ(counts.bytes, 10);

    // Apply has only queued the file copy. The attachment is looked for after this call, which
    // carries out the queued actions in place of a commit.
    system.GetFileQueues().RunFileActions();
    HString copyPath, nameOnlyPath;
    // The new records were created with 0 in place of a number, so the number each one got is read
    // back from "RNumber" to build its path.
    BuildAttachmentPath(copyPath, destination, copy->GetProperty("RNumber").AsInt(), Id(to));
    BuildAttachmentPath(nameOnlyPath, destination, nameOnly->GetProperty("RNumber").AsInt(), Id(to));
    EXPECT_EQ(ShownValue(copy->GetValue(Id(to))), "3:report.txt");
    EXPECT_EQ(ReadFileBytes(copyPath.GetText()), "0123456789");
    EXPECT_EQ(ReadFileBytes(sourcePath.GetText()), "0123456789") << "the source keeps its file";
    EXPECT_EQ(ShownValue(nameOnly->GetValue(Id(to))), "3:gone.txt");
    // A missing attachment must not leave an empty file behind that would pass for a real one.
    EXPECT_FALSE(std::filesystem::exists(nameOnlyPath.GetText()));
}

// A copy writes a field the user may not write and enters the record into its index; the
// other entry points of the protocol leave a record alone.
TEST_F(CopyValueTest, WritesUnwritableFieldsAndKeepsTheIndex) {
    HDBField* to = DestinationField(FieldType::kString, {{"Sort", Long(1)}});
    // The index is added by hand to the sorted field before any record is copied, so that Apply
    // has one to enter the record into.
    GetOrCreateChild(to, "Index", "DBIndexMap");
    GetOrCreateAccess(to)->SetProperty("All", Long(1));  // reading only, for everybody
    // Makes sure the access setting really took hold. If the field were writable, the copy below
    // would prove nothing about fields the user may not write.
    ASSERT_EQ(to->IsWritable(), 0);
    HDBField* from = SourceField(FieldType::kString);
    HRecord* original = CreateRecordInDatabase(SourceInner(), 0);
    original->SetValue(Id(from), Text("kept"));
    HDBCopyRunCounts counts;
    HDBCopierRecordStringValueEditor editor(counts, to, from, factory);
    editor.SetSourceRecord(original);
    HRecord* copy = CreateRecordInDatabase(DestinationInner(), 0);
    // Writes through the editor although the field is closed to the current user; the value and
    // the index entry are both checked after it.
    editor.Apply(copy, 0);
    EXPECT_EQ(ShownValue(copy->GetValue(Id(to))), "3:kept");
    HObject* index = to->GetObject("Index");
    EXPECT_EQ(index->GetProperty("Count").AsInt(), 1);

    // The source now differs from the copy, so a further copy by one of the three calls below
    // would show up as "changed".
    original->SetValue(Id(from), Text("changed"));
    // Update answers 0 and leaves the record alone, even with the source record still set.
    EXPECT_EQ(editor.Update(copy, 1), 0);
    editor.Reuse(copy, original, 1);
    // Delete removes neither the value nor the index entry: the text stays "kept" and the count
    // stays 1, where a second entry would make it 2 and a removal 0.
    editor.Delete(copy);
    EXPECT_EQ(ShownValue(copy->GetValue(Id(to))), "3:kept");
    EXPECT_EQ(index->GetProperty("Count").AsInt(), 1);
}
