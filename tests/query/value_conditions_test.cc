// Search conditions over records of a library kept in memory: which operators each class is made
// for, and the matching rules of text (Shift_JIS characters, width, case), URLs with aliases,
// numbers and numbering, dates, times and date-times, relative dates and day spans, check
// boxes, empties, record comments and the OR and AND sets.
#include "query/value_conditions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "model/fields.h"
#include "model/library_root.h"
#include "model/record_comments.h"
#include "model/records.h"
#include "query/value_getters.h"
#include "tests/model/model_fixture.h"
#include "tests/support/python_oracle.h"

namespace {

// The length given is in bytes, not characters: the three full-width letters of fullAbc below make
// a value of 6 bytes.
HValue SjisText(const std::string& s) {
    HValue v;
    v.SetString(s.c_str(), static_cast<int32_t>(s.size()));
    return v;
}
HValue Double(double d) {
    HValue v;
    v.SetDouble(d);
    return v;
}
// Hundredths default to 0, so only the case about hundredths has to name them. The casts are
// needed because brace initialisation refuses to narrow an int to int8_t.
HValue ClockValue(int h, int m, int s, int hs = 0) {
    HValue v;
    v.SetTime(HTime{static_cast<int8_t>(h), static_cast<int8_t>(m), static_cast<int8_t>(s), static_cast<int8_t>(hs)});
    return v;
}
HValue DateTimeValue(int y, int mo, int d, int h, int mi, int s) {
    HDateTime dt{};
    dt.Set(y, mo, d, h, mi, s, 0);
    HValue v;
    v.SetDateTime(dt);
    return v;
}
HDate DayOf(int y, int m, int d) { return {static_cast<int16_t>(y), static_cast<int8_t>(m), static_cast<int8_t>(d)}; }

// Two-letter names keep the case tables narrow. They stand in the order of the operator codes 0 to
// 11, and their first letters form the column heading CNENABGGLLON in the operator table. Mind the
// last two: kON is the operator for a ticked box, and kNO is kOff, not a general negation.
constexpr SearchOperator kCO = SearchOperator::kContains, kNC = SearchOperator::kNotContains,
                         kEQ = SearchOperator::kEqual, kNE = SearchOperator::kNotEqual,
                         kAE = SearchOperator::kOnOrAfter, kBE = SearchOperator::kOnOrBefore,
                         kGR = SearchOperator::kGreater, kGE = SearchOperator::kGreaterEqual,
                         kLT = SearchOperator::kLess, kLE = SearchOperator::kLessEqual, kON = SearchOperator::kOn,
                         kNO = SearchOperator::kOff;

// Shared ground of the tests. A test makes fields in inner, takes a getter over a field from
// getters, stores a value with Record and asks a condition through Matches. GoogleTest builds a
// new fixture object for each test, so the getter count and the record numbering start afresh
// every time.
class Conditions : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        inner = StoredTarget("Database");
    }
    HDBField* Field(FieldType type) { return CreateField(inner, type); }
    // A record holding value under the field (an undefined value: none).
    HObject* Record(HDBField* field, const HValue& value) {
        // The counter rises before it is used, giving the names r1, r2 and so on. Each call thus
        // asks for a name of its own, and a value stored for one case cannot show up in the next.
        HRecord* record = AsRecord(StoredTarget(("r" + std::to_string(++records)).c_str(), "Record"));
        // An undefined value is left out rather than stored, so the HValue() cases test a record
        // with nothing under the field. A null field gives a bare record, as the comment and set
        // tests need.
        if (field != nullptr && !value.IsEmpty()) record->SetValue(static_cast<int32_t>(field->GetID()), value);
        return record;
    }
    // A null condition is reported here and then answered with -1, which is no case's expected
    // result. The caller's own check therefore fails too and prints which case it was, and the
    // test goes on instead of dereferencing null. ASSERT_NE cannot be used because it returns void
    // from the function.
    int32_t Matches(const HDBConditionPtr& condition, HObject* record) {
        EXPECT_NE(condition, nullptr);
        return condition != nullptr ? condition->Match(record) : -1;
    }

    HTarget* inner = nullptr;
    // The tests take its getters by reference and never delete them. As a member it outlives the
    // conditions, which are local to the test bodies.
    HDBValueGetterFactory getters;
    int records = 0;
};

}  // namespace

// One row per class: the operators it is made for ("x"), the others giving null.
TEST_F(Conditions, OperatorTableOfEveryClass) {
    HDBField* url = Field(FieldType::kURL);
    HDBField* numbering = Field(FieldType::kNumbering);
    // One getter over a text field serves every class that takes a plain getter, even those for
    // dates and numbers: whether a condition is made depends here on the operator alone. Only the
    // URL and numbering classes ask for getter types of their own.
    HDBValueGetter& g = *getters.CreateFieldGetter(*Field(FieldType::kString));
    HDBURLValueGetter& u = *getters.CreateURLGetter(*url);
    HDBNumberingValueGetter& n = *getters.CreateNumberingGetter(*numbering);
    using Make = std::function<HDBConditionPtr(SearchOperator)>;
    // One class under test. The function fixes every argument of Create except the operator, so a
    // single loop can try all codes on classes whose Create functions have different parameters.
    struct Row {
        const char* name;
        Make make;
        const char* made;  // per code 0-11: x made, . null
    };
    //                                                                                    CNENABGGLLON
    const Row rows[] = {
        {"String", [&](SearchOperator op) { return HDBStringSearchCondition::Create("a", op, g); }, "xxxx........"},
        {"URL", [&](SearchOperator op) { return HDBURLSearchCondition::Create("a", op, u); }, "xxxx........"},
        {"Empty", [&](SearchOperator op) { return HDBEmptySearchCondition::Create(op, g); }, "..xx........"},
        {"Number", [&](SearchOperator op) { return HDBNumberSearchCondition::Create(1, op, g); }, "xxxx..xxxx.."},
        {"Numbering", [&](SearchOperator op) { return HDBNumberingSearchCondition::Create(1, op, n); }, "..xx..xxxx.."},
        {"Date", [&](SearchOperator op) { return HDBDateSearchCondition::Create(DayOf(2024, 1, 1), op, g); }, "xxxxxx......"},
        {"Time", [&](SearchOperator op) { return HDBTimeSearchCondition::Create(HTime{1, 2, 3, 0}, 1, op, g); }, "xxxxxx......"},
        {"DateTime",
         [&](SearchOperator op) { return HDBDateTimeSearchCondition::Create(HDateTime{DayOf(2024, 1, 1), {1, 2, 3, 0}}, 0, op, g); },
         "xxxxxx......"},
        {"DateExpr", [&](SearchOperator op) { return HDBDateExprSearchCondition::Create(DateKeyword::kToday, op, g); }, "xxxxxx......"},
        {"DaySpan",
         [&](SearchOperator op) { return HDBDateDaySpanSearchCondition::Create(3, DaySpanUnit::kDaysAfter, op, g); },
         "xxxxxx......"},
        {"Boolean", [&](SearchOperator op) { return HDBBooleanSearchCondition::Create(op, g); }, "..........xx"},
        {"Comment", [&](SearchOperator op) { return HDBRecordCommentSearchCondition::Create("a", op); }, "xxxx........"},
        {"EmptyComment", [&](SearchOperator op) { return HDBEmptyRecordCommentSearchCondition::Create(op); }, "..xx........"},
    };
    // Builds one character per operator code and compares the whole string, so a failure shows the
    // full pattern of the class. For "Empty" only codes 2 and 3, kEQ and kNE, give a condition,
    // hence "..xx........". A new operator would lengthen the built string and fail every row
    // until the patterns are extended.
    for (const Row& row : rows) {
        std::string made;
        for (int32_t code = 0; code < kSearchOperatorCount; ++code) made += row.make(static_cast<SearchOperator>(code)) ? 'x' : '.';
        EXPECT_EQ(made, row.made) << row.name;
        // 12 is the first code past the table and -1 the last one before it, so both ends of the
        // range check are covered.
        EXPECT_EQ(row.make(static_cast<SearchOperator>(12)), nullptr) << row.name;
        EXPECT_EQ(row.make(static_cast<SearchOperator>(-1)), nullptr) << row.name;
    }
    // The three are g, u and n from the start of the test. By now 13 classes have been asked for a
    // condition 14 times each, and the count must not have moved.
    EXPECT_EQ(getters.GetCount(), 3u) << "conditions make no getters";
    // A stored operator code outside the table matches nothing, whatever the value.
    HObject* record = Record(nullptr, HValue());
    // The constructor is called directly because Create gives null for such codes. The record has
    // no value, which kEQ would answer with 1, so the 0 can only come from the unknown operator.
    for (int32_t code : {12, -1, 1000})
        EXPECT_EQ(HDBEmptySearchCondition(static_cast<SearchOperator>(code), g).Match(record), 0) << code;
}

// Rules of text: characters, width and case; the empty value and the empty search text.
TEST_F(Conditions, TextSearchByShiftJisCharacters) {
    HDBField* field = Field(FieldType::kString);
    HDBValueGetter& getter = *getters.CreateFieldGetter(*field);
    // Written as byte escapes so that the test data does not depend on the encoding of the source
    // file. Each letter is two bytes, with 0x82 as the lead byte.
    const std::string fullAbc = "\x82\x81\x82\x82\x82\x83";  // ａｂｃ
    // The bytes are 83 41, and 0x41 is also the code of 'A'. A search by bytes would find "A" in
    // it, and a search that ignores case would find "a" as well.
    const std::string a = "\x83\x41";                         // ア: its trail byte is 'A'
    struct Case {
        std::string text;
        SearchOperator op;
        HValue value;
        int32_t expected;
    };
    // Case is ignored but width is not: "abc" finds "ABC" and never the full-width letters.
    // Matches start only at character boundaries. In a + "a", the bytes 83 41 61, the hit is the
    // third byte; in a + a, the bytes 83 41 83 41, the pair 41 83 lies at offset 1, inside a
    // character, and does not count. An empty search text is contained only in an empty value, not
    // in every value as in a usual substring search. "12" is found in 3124 from its second digit
    // on.
    const Case cases[] = {
        {"abc", kCO, SjisText("xABCx"), 1},
        {fullAbc, kCO, SjisText("xABCx"), 0},
        {"abc", kCO, SjisText("x" + fullAbc), 0},
        {fullAbc, kCO, SjisText("x" + fullAbc + "x"), 1},
        {"A", kCO, SjisText(a), 0},
        {"a", kCO, SjisText(a + "a"), 1},
        {"\x41\x83", kCO, SjisText(a + a), 0},  // across two characters, starting inside the first
        {"", kCO, HValue(), 1},
        {"", kCO, SjisText(""), 1},
        {"", kCO, SjisText("x"), 0},
        {"", kNC, SjisText("x"), 1},
        {"", kNC, HValue(), 0},
        {"x", kCO, HValue(), 0},
        {"x", kNC, HValue(), 1},
        {"abc", kEQ, SjisText("ABC"), 1},
        {"abc", kEQ, SjisText("abcd"), 0},
        {"abc", kEQ, SjisText(fullAbc), 0},
        {"", kEQ, HValue(), 1},
        {"", kEQ, SjisText("x"), 0},
        {"x", kEQ, HValue(), 0},
        {"abc", kNE, SjisText("ABC"), 0},
        {"", kNE, SjisText("x"), 1},
        {"12", kCO, Long(3124), 1},  // a number is searched as its text
    };
    // The search text is printed as hex because it may hold Shift_JIS bytes that would be
    // unreadable in the test output.
    for (const Case& c : cases) {
        EXPECT_EQ(Matches(HDBStringSearchCondition::Create(c.text.c_str(), c.op, getter), Record(field, c.value)), c.expected)
            << oracle::Hex(c.text) << " op " << static_cast<int>(c.op) << " value " << c.value.AsString();
    }
}

// URLs: the alias counts only where the field has the option and the record an alias.
TEST_F(Conditions, UrlAliases) {
    // Two fields that differ only in the Alias option, so the same record content can be tried
    // with the alias in force and ignored.
    HDBField* plain = Field(FieldType::kURL);
    HDBField* aliased = Field(FieldType::kURL);
    aliased->SetProperty("Alias", Long(1));
    struct Case {
        bool option;
        const char* url;
        const char* alias;  // null: none kept
        const char* text;
        SearchOperator op;
        int32_t expected;
    };
    // With an alias in force, kCO and kEQ need a hit in either the URL or the alias, while kNC and
    // kNE are satisfied as soon as one of the two does not fit. The negative operators are thus
    // not the opposite of the positive ones: for "example" with alias "Home", kCO gives 1 through
    // the URL and kNC gives 1 through the alias. An alias stored as empty text does not count for
    // kNC. An empty search text gives 0 for both kCO and kNC, unlike in the plain text search.
    const Case cases[] = {
        {true, "http://a.example/", "Home", "home", kCO, 1},
        {false, "http://a.example/", "Home", "home", kCO, 0},
        {true, "http://a.example/", "Home", "example", kCO, 1},
        {true, "http://a.example/", "Home", "", kCO, 0},
        {true, "", nullptr, "", kCO, 0},
        {true, "http://a.example/", "Home", "x", kNC, 1},
        {true, "http://a.example/", "Home", "example", kNC, 1},  // the alias lacks it
        {false, "http://a.example/", "Home", "example", kNC, 0},
        {true, "http://a.example/", "", "example", kNC, 0},
        {true, "http://a.example/", "Home", "", kNC, 0},
        {true, "http://a.example/", "Home", "HTTP://A.EXAMPLE/", kEQ, 1},
        {true, "http://a.example/", "Home", "HOME", kEQ, 1},
        {false, "http://a.example/", "Home", "Home", kEQ, 0},
        {true, "http://a.example/", nullptr, "", kEQ, 1},  // no alias: equal to the empty text
        {true, "http://a.example/", nullptr, "x", kEQ, 0},
        {true, "", nullptr, "", kEQ, 1},
        {true, "http://a.example/", "Home", "x", kNE, 1},
        {true, "http://a.example/", "Home", "http://a.example/", kNE, 1},  // the alias differs
        {false, "http://a.example/", "Home", "http://a.example/", kNE, 0},
        {true, "http://a.example/", nullptr, "http://a.example/", kNE, 0},
    };
    for (const Case& c : cases) {
        HDBField* field = c.option ? aliased : plain;
        HDBURLValueGetter& getter = *getters.CreateURLGetter(*field);
        HObject* record = Record(field, Text(c.url));
        // The alias is a hidden value under the same field ID as the URL itself. A null alias
        // stores nothing, whereas "" stores an empty text, and the cases use both.
        if (c.alias != nullptr) SetHiddenValue(record, static_cast<int32_t>(field->GetID()), Text(c.alias));
        EXPECT_EQ(Matches(HDBURLSearchCondition::Create(c.text, c.op, getter), record), c.expected)
            << c.url << " alias " << (c.alias ? c.alias : "-") << " text " << c.text << " op " << static_cast<int>(c.op);
    }
}

// Numbers as doubles, numbering by the bare number, check boxes, empties.
TEST_F(Conditions, NumbersNumberingCheckBoxesAndEmpties) {
    HDBField* number = Field(FieldType::kNumber);
    HDBValueGetter& numbers = *getters.CreateFieldGetter(*number);
    struct Case {
        double n;
        SearchOperator op;
        HValue value;
        int32_t expected;
    };
    // The record's value stands on the left of the comparison and the searched number on the
    // right: {5, kGR, 5.01} asks whether 5.01 > 5, and {-1.5, kLT, -2} whether -2 < -1.5. A
    // missing value is not read as 0, since then kLE with 5 would match. It satisfies only the
    // negative operators kNE and kNC.
    const Case cases[] = {
        {5, kEQ, HValue(), 0}, {5, kNE, HValue(), 1},  {5, kNC, HValue(), 1},     {5, kCO, Long(5), 1},
        {5, kEQ, Text("5"), 1}, {5, kGR, HValue(), 0}, {5, kLE, HValue(), 0},     {5, kGR, Double(5.01), 1},
        {5, kGE, Long(5), 1},  {5, kLT, Text("4.5"), 1}, {5, kLE, Double(5.5), 0}, {-1.5, kLT, Double(-2), 1},
        {0, kEQ, Text("abc"), 1},  // text that is no number reads as 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(Matches(HDBNumberSearchCondition::Create(c.n, c.op, numbers), Record(number, c.value)), c.expected)
            << c.n << " op " << static_cast<int>(c.op) << " " << c.value.AsString();

    // The formatted text is not compared: A-0012 is the number 12.
    HDBField* numbering = Field(FieldType::kNumbering);
    HDBNumberingValueGetter& bare = *getters.CreateNumberingGetter(*numbering);
    HObject* numbered = Record(numbering, Text("A-0012"));
    // The number is kept as a hidden value under the field's ID, beside the visible text "A-0012".
    // This is what the numbering getter gives to the comparison.
    SetHiddenValue(numbered, static_cast<int32_t>(numbering->GetID()), Long(12));
    // Has a formatted text but no hidden number, so it behaves like a missing value: kNE matches
    // and every other operator tried below does not, not even kLT with 13.
    HObject* unnumbered = Record(numbering, Text("A-0099"));
    struct Numbered {
        int32_t n;
        SearchOperator op;
        int32_t withNumber, without;
    };
    // Each condition is asked about both records, the numbered one first. With 12 stored, kGE 10
    // holds because 12 >= 10, and kGR 13 fails because 12 is not above 13.
    for (const Numbered& c : {Numbered{10, kGE, 1, 0}, Numbered{12, kEQ, 1, 0}, Numbered{12, kNE, 0, 1},
                              Numbered{13, kGR, 0, 0}, Numbered{13, kLT, 1, 0}, Numbered{12, kLE, 1, 0}}) {
        auto condition = HDBNumberingSearchCondition::Create(c.n, c.op, bare);
        EXPECT_EQ(Matches(condition, numbered), c.withNumber) << c.n << " op " << static_cast<int>(c.op);
        EXPECT_EQ(Matches(condition, unnumbered), c.without) << c.n << " op " << static_cast<int>(c.op);
    }

    HDBField* check = Field(FieldType::kBoolean);
    HDBValueGetter& checks = *getters.CreateFieldGetter(*check);
    struct Flag {
        HValue value;
        int32_t on, empty;
    };
    // Off is simply not on, so the expected answer for kNO is 1 - on. A box never set therefore
    // matches both kNO and the empty condition, while a stored 0 matches kNO but is not empty.
    for (const Flag& f : {Flag{Long(1), 1, 0}, Flag{Long(0), 0, 0}, Flag{Text("1"), 1, 0}, Flag{HValue(), 0, 1},
                          Flag{Text(""), 0, 1}}) {
        HObject* record = Record(check, f.value);
        EXPECT_EQ(Matches(HDBBooleanSearchCondition::Create(kON, checks), record), f.on);
        EXPECT_EQ(Matches(HDBBooleanSearchCondition::Create(kNO, checks), record), 1 - f.on);
        EXPECT_EQ(Matches(HDBEmptySearchCondition::Create(kEQ, checks), record), f.empty);
        EXPECT_EQ(Matches(HDBEmptySearchCondition::Create(kNE, checks), record), 1 - f.empty);
    }
}

// Dates, times and date-times: seconds only when asked, hundredths never, the empty value
// before everything but never on or after.
TEST_F(Conditions, DatesTimesAndDateTimes) {
    // All cases share this date-time field, though the values stored under it are dates, clock
    // times, date-times and text. The condition has to take the part it needs from whatever kind
    // of value it finds.
    HDBField* field = Field(FieldType::kDateTime);
    HDBValueGetter& getter = *getters.CreateFieldGetter(*field);
    // A leap day at the end of its month, so the day after is 1 March. A comparison that looked at
    // the day number before the month would put 1 before 29 and fail "date AE".
    const HDate day = DayOf(2024, 2, 29);
    // The condition is held ready made because the three classes take different arguments: the
    // time and date-time ones have an extra flag for comparing seconds.
    struct Case {
        const char* name;
        HDBConditionPtr condition;
        HValue value;
        int32_t expected;
    };
    // With the seconds flag 0, 10:15:59 equals 10:15:00; with 1 it does not, and 10:15:01 is no
    // longer on or before 10:15:00. Date-times compare the day first: 1 March 0:00 is after 29
    // February 10:15 despite the earlier hour. In the rows without a value kNE gives 1, and kEQ,
    // kAE and kBE give 0, even against 0:00:00, so a missing time is not taken for midnight. A
    // date written as text is not parsed.
    Case cases[] = {
        {"date EQ", HDBDateSearchCondition::Create(day, kEQ, getter), Day(2024, 2, 29), 1},
        {"date EQ of a date-time", HDBDateSearchCondition::Create(day, kEQ, getter), DateTimeValue(2024, 2, 29, 23, 59, 59), 1},
        {"date CO", HDBDateSearchCondition::Create(day, kCO, getter), Day(2024, 2, 29), 1},
        {"date NC", HDBDateSearchCondition::Create(day, kNC, getter), Day(2024, 2, 28), 1},
        {"date EQ empty", HDBDateSearchCondition::Create(day, kEQ, getter), HValue(), 0},
        {"date NE empty", HDBDateSearchCondition::Create(day, kNE, getter), HValue(), 1},
        {"date AE", HDBDateSearchCondition::Create(day, kAE, getter), Day(2024, 3, 1), 1},
        {"date AE same", HDBDateSearchCondition::Create(day, kAE, getter), Day(2024, 2, 29), 1},
        {"date AE before", HDBDateSearchCondition::Create(day, kAE, getter), Day(2024, 2, 28), 0},
        {"date BE", HDBDateSearchCondition::Create(day, kBE, getter), Day(2024, 2, 28), 1},
        {"date BE empty", HDBDateSearchCondition::Create(day, kBE, getter), HValue(), 0},
        {"date of text", HDBDateSearchCondition::Create(day, kEQ, getter), Text("2024/2/29"), 0},
        {"time EQ without seconds", HDBTimeSearchCondition::Create(HTime{10, 15, 0, 0}, 0, kEQ, getter), ClockValue(10, 15, 59), 1},
        {"time EQ with seconds", HDBTimeSearchCondition::Create(HTime{10, 15, 0, 0}, 1, kEQ, getter), ClockValue(10, 15, 59), 0},
        {"time EQ hundredths", HDBTimeSearchCondition::Create(HTime{10, 15, 59, 0}, 1, kEQ, getter), ClockValue(10, 15, 59, 99), 1},
        {"time of a date-time", HDBTimeSearchCondition::Create(HTime{23, 59, 0, 0}, 0, kEQ, getter),
         DateTimeValue(2024, 2, 29, 23, 59, 1), 1},
        {"time AE", HDBTimeSearchCondition::Create(HTime{10, 15, 0, 0}, 0, kAE, getter), ClockValue(10, 16, 0), 1},
        {"time BE", HDBTimeSearchCondition::Create(HTime{10, 15, 0, 0}, 1, kBE, getter), ClockValue(10, 15, 1), 0},
        {"time BE empty", HDBTimeSearchCondition::Create(HTime{10, 15, 0, 0}, 1, kBE, getter), HValue(), 0},
        {"time EQ empty", HDBTimeSearchCondition::Create(HTime{0, 0, 0, 0}, 1, kEQ, getter), HValue(), 0},
        {"time NE empty", HDBTimeSearchCondition::Create(HTime{0, 0, 0, 0}, 1, kNE, getter), HValue(), 1},
        {"date-time EQ without seconds", HDBDateTimeSearchCondition::Create({day, {10, 15, 0, 0}}, 0, kEQ, getter),
         DateTimeValue(2024, 2, 29, 10, 15, 59), 1},
        {"date-time EQ with seconds", HDBDateTimeSearchCondition::Create({day, {10, 15, 0, 0}}, 1, kEQ, getter),
         DateTimeValue(2024, 2, 29, 10, 15, 59), 0},
        {"date-time other day", HDBDateTimeSearchCondition::Create({day, {10, 15, 0, 0}}, 0, kEQ, getter),
         DateTimeValue(2024, 2, 28, 10, 15, 0), 0},
        {"date-time AE next day earlier hour", HDBDateTimeSearchCondition::Create({day, {10, 15, 0, 0}}, 0, kAE, getter),
         DateTimeValue(2024, 3, 1, 0, 0, 0), 1},
        {"date-time BE", HDBDateTimeSearchCondition::Create({day, {10, 15, 0, 0}}, 0, kBE, getter),
         DateTimeValue(2024, 2, 29, 10, 14, 0), 1},
        {"date-time AE empty", HDBDateTimeSearchCondition::Create({day, {0, 0, 0, 0}}, 0, kAE, getter), HValue(), 0},
        {"date-time NE empty", HDBDateTimeSearchCondition::Create({day, {0, 0, 0, 0}}, 0, kNE, getter), HValue(), 1},
    };
    for (Case& c : cases) EXPECT_EQ(Matches(c.condition, Record(field, c.value)), c.expected) << c.name;
}

// Relative dates from the request date, read at every match; day spans fixed when made.
TEST_F(Conditions, RelativeDatesAndDaySpans) {
    HDBField* field = Field(FieldType::kDate);
    HDBValueGetter& getter = *getters.CreateFieldGetter(*field);
    // Today comes from the request time of the services, not from the machine's clock, so the test
    // can move it further down.
    const HDate today = services.GetRequestDateTime().date;
    HDate first{}, last{};
    // An assertion that ends the test, because every value below is worked out from first and
    // last.
    ASSERT_TRUE(GetDateKeywordRange(today, DateKeyword::kThisMonth, first, last));
    HValue monthStart, monthEnd, before, after;
    monthStart.SetDate(first);
    monthEnd.SetDate(last);
    // The days just outside the range. For a request in February 2024 the range is 1 to 29
    // February, with 31 January before it and 1 March after it. Deriving them from the range keeps
    // the cases right for any request date.
    before.SetDate(MoveDateBySpan(first, 1, DaySpanUnit::kDaysBefore));
    after.SetDate(MoveDateBySpan(last, 1, DaySpanUnit::kDaysAfter));
    struct Case {
        DateKeyword word;
        SearchOperator op;
        HValue value;
        int32_t expected;
    };
    // A keyword stands for a range with both ends included. kEQ and kCO ask whether the date lies
    // inside it and kNC whether it lies outside. kAE measures from the first day, so the last day
    // and the day after the month both match and the day before does not. A missing value fails
    // kEQ, kAE and kBE for a keyword with a range; only kNone lets it match kEQ.
    const Case cases[] = {
        {DateKeyword::kThisMonth, kEQ, monthStart, 1}, {DateKeyword::kThisMonth, kEQ, monthEnd, 1},
        {DateKeyword::kThisMonth, kEQ, before, 0},     {DateKeyword::kThisMonth, kCO, after, 0},
        {DateKeyword::kThisMonth, kNC, after, 1},      {DateKeyword::kThisMonth, kAE, after, 1},
        {DateKeyword::kThisMonth, kAE, monthEnd, 1},   {DateKeyword::kThisMonth, kAE, before, 0},
        {DateKeyword::kThisMonth, kAE, HValue(), 0},   {DateKeyword::kThisMonth, kBE, before, 1},
        {DateKeyword::kThisMonth, kBE, monthStart, 1}, {DateKeyword::kThisMonth, kBE, HValue(), 0},
        {DateKeyword::kToday, kNE, HValue(), 1},       {DateKeyword::kToday, kEQ, HValue(), 0},
        {DateKeyword::kDay, kEQ, before, 1},           {DateKeyword::kNone, kEQ, HValue(), 1},  // no range: all inside
    };
    for (const Case& c : cases)
        EXPECT_EQ(Matches(HDBDateExprSearchCondition::Create(c.word, c.op, getter), Record(field, c.value)), c.expected)
            << static_cast<int>(c.word) << " op " << static_cast<int>(c.op);

    // The day span's target is fixed when the condition is made.
    auto span = HDBDateDaySpanSearchCondition::Create(3, DaySpanUnit::kDaysAfter, kEQ, getter);
    auto spanOnOrAfter = HDBDateDaySpanSearchCondition::Create(3, DaySpanUnit::kDaysAfter, kAE, getter);
    auto spanContains = HDBDateDaySpanSearchCondition::Create(3, DaySpanUnit::kDaysAfter, kCO, getter);
    auto spanNotContains = HDBDateDaySpanSearchCondition::Create(3, DaySpanUnit::kDaysAfter, kNC, getter);
    HValue target;
    // Worked out from the old request date, like the four conditions above. Both must stay ahead
    // of the SetRequestTime call.
    target.SetDate(MoveDateBySpan(today, 3, DaySpanUnit::kDaysAfter));
    // Moves the request date 40 days on, 86400 seconds each. A condition that worked out its
    // target at match time would now look for the old date plus 43 days, and both kEQ and kAE
    // would fail on a value of plus 3 days.
    SetRequestTime(services.GetRequestTime() + 86400 * 40);
    HObject* onTarget = Record(field, target);
    EXPECT_EQ(Matches(span, onTarget), 1);
    EXPECT_EQ(Matches(spanOnOrAfter, onTarget), 1);
    EXPECT_EQ(Matches(spanOnOrAfter, Record(field, HValue())), 0);
    // Made after the move, so its target is the old date plus 43 days. The stored date differs
    // from that, and kNE matches.
    EXPECT_EQ(Matches(HDBDateDaySpanSearchCondition::Create(3, DaySpanUnit::kDaysAfter, kNE, getter), onTarget), 1)
        << "a condition made now has the new request date";
    // The value is exactly the target that kEQ has just matched, so these zeros come from the
    // operators. Create accepts kCO and kNC for a day span all the same, as the operator table
    // shows.
    EXPECT_EQ(Matches(spanContains, onTarget), 0) << "CO never matches a day span";
    EXPECT_EQ(Matches(spanNotContains, onTarget), 0) << "nor does NC";
}

// Comments: any comment of the list, in list order; a record without a list.
TEST_F(Conditions, RecordComments) {
    HObject* none = Record(nullptr, HValue());
    HObject* emptyList = Record(nullptr, HValue());
    // Creates the list without adding to it, which separates a record with an empty list from one
    // with no list at all.
    ASSERT_NE(GetOrCreateRecordComments(emptyList), nullptr);
    HObject* commented = Record(nullptr, HValue());
    HDBRecordComments* list = GetOrCreateRecordComments(commented);
    ASSERT_NE(list, nullptr);
    list->AddComment(1, "First look");
    // The bytes 83 41 83 43 end in the codes of 'A' and 'C'. The space before Done matters: a hex
    // escape takes in every hex digit that follows, and D is one.
    list->AddComment(2, "\x83\x41\x83\x43 Done");  // アイ Done
    // A list of another class is not the comments.
    HObject* foreign = Record(nullptr, HValue());
    // The child has the name "Comments" but the class "Object". The record must answer just like
    // one without a list, so the loop below checks it against the same expected column.
    ASSERT_NE(GetOrCreateChild(foreign, "Comments", "Object"), nullptr);
    struct Case {
        const char* text;
        SearchOperator op;
        int32_t none, emptyList, commented;
    };
    // kNC means that no comment holds the text: "look" gives 0 although the second comment lacks
    // it. kEQ needs one whole comment to be equal, ignoring case, so "first" alone does not equal
    // "First look". Neither comment has a letter c, so a hit for "C" could only come from the
    // trail byte.
    const Case cases[] = {
        {"look", kCO, 0, 0, 1},       {"done", kCO, 0, 0, 1}, {"C", kCO, 0, 0, 0},  // 'C' is the trail byte of イ
        {"look", kNC, 1, 1, 0},       {"first LOOK", kEQ, 0, 0, 1},
        {"first", kEQ, 0, 0, 0},      {"first", kNE, 1, 1, 1},
    };
    for (const Case& c : cases) {
        auto condition = HDBRecordCommentSearchCondition::Create(c.text, c.op);
        EXPECT_EQ(Matches(condition, none), c.none) << c.text;
        EXPECT_EQ(Matches(condition, foreign), c.none) << c.text;
        EXPECT_EQ(Matches(condition, emptyList), c.emptyList) << c.text;
        EXPECT_EQ(Matches(condition, commented), c.commented) << c.text;
    }
    // kEQ asks for records without comments and kNE for records with some. A missing list and an
    // empty one count alike.
    auto noComment = HDBEmptyRecordCommentSearchCondition::Create(kEQ);
    auto someComment = HDBEmptyRecordCommentSearchCondition::Create(kNE);
    EXPECT_EQ(Matches(noComment, none), 1);
    EXPECT_EQ(Matches(noComment, emptyList), 1);
    EXPECT_EQ(Matches(noComment, commented), 0);
    EXPECT_EQ(Matches(someComment, commented), 1);
    EXPECT_EQ(Matches(someComment, emptyList), 0);
}

// Sets ask their members in order, stop when the answer is known, and delete them in order.
TEST_F(Conditions, OrAndSets) {
    // Declared outside the inner block because the destructors of the logged conditions still
    // write to it when the sets go out of scope.
    std::vector<std::string> log;
    // A condition with a fixed answer that logs its name when asked and "~" plus its name when
    // destroyed. The log thus shows which members a set asked, in what order, and when it let go
    // of them.
    struct Logged : HDBSearchCondition {
        Logged(std::vector<std::string>& log, std::string name, int32_t answer) : log(log), name(name), answer(answer) {}
        ~Logged() override { log.push_back("~" + name); }
        int32_t Match(HObject*) override {
            log.push_back(name);
            return answer;
        }
        std::vector<std::string>& log;
        std::string name;
        int32_t answer;
    };
    HObject* record = Record(nullptr, HValue());
    EXPECT_EQ(HDBOrSearchConditionSet::Create()->Match(record), 0) << "an empty OR set matches nothing";
    EXPECT_EQ(HDBAndSearchConditionSet::Create()->Match(record), 1) << "an empty AND set matches everything";
    {
        auto any = HDBOrSearchConditionSet::Create();
        any->Add(std::make_unique<Logged>(log, "a", 0));
        any->Add(std::make_unique<Logged>(log, "b", 1));
        any->Add(std::make_unique<Logged>(log, "c", 1));
        // A null member is dropped: the count stays at 3, and Match has no null to call.
        any->Add(nullptr);
        EXPECT_EQ(any->Count(), 3);
        EXPECT_EQ(any->Match(record), 1);
        // "b" answers 1 and settles the OR, so "c" is never asked.
        EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
        log.clear();
        auto all = HDBAndSearchConditionSet::Create();
        all->Add(std::make_unique<Logged>(log, "d", 1));
        all->Add(std::make_unique<Logged>(log, "e", 0));
        all->Add(std::make_unique<Logged>(log, "f", 1));
        EXPECT_EQ(all->Match(record), 0);
        // "e" answers 0 and settles the AND, so "f" is never asked.
        EXPECT_EQ(log, (std::vector<std::string>{"d", "e"}));
        // Ownership passes to the outer set, and any is null from here on. Its own checks
        // therefore have to come before this line.
        all->Add(std::move(any));  // a set inside a set
        // Cleared so that the last check sees only the destructor entries written at the end of
        // the block.
        log.clear();
        EXPECT_EQ(HDBFalseSearchCondition().Match(record), 0);
    }
    // The outer set deletes d, e and f and then its fourth member, the OR set, which in turn
    // deletes a, b and c. Deleting members from last to first would fail here.
    EXPECT_EQ(log, (std::vector<std::string>{"~d", "~e", "~f", "~a", "~b", "~c"}));
}
