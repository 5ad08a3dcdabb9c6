// The field value codec against case tables worked out by python3 (tools/field_codec_cases.py),
// and the edge cases that the system states for it.
#include "model/field_codec.h"

#include <gtest/gtest.h>

#include "tests/support/python_oracle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "model/fields.h"
#include "tests/support/model_services.h"
#include "tests/objstore/key_values.h"
#include "tests/objstore/memory_store.h"
#include "tktools/exceptions.h"

namespace {

using oracle::Row;

// The oracle's rows; the time-stamp rows follow the TZ this process has set.
std::vector<Row> OracleRows() { return oracle::Rows(oracle::Tool("field_codec_cases.py")); }

// Both helpers give 0 for text that is no number instead of failing. strtod yields the double
// nearest to the text, so results can be compared exactly with EXPECT_EQ.
double D(const std::string& text) { return std::strtod(text.c_str(), nullptr); }
int I(const std::string& text) { return std::atoi(text.c_str()); }

// Runs in the zone JST-9, which in POSIX notation lies nine hours ahead of UTC. It is set before
// the rows are made, so the oracle and the codec count their time stamps from the same midnight.
class FieldCodecOracle : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "JST-9", 1);
        tzset();
    }
    void TearDown() override {
        unsetenv("TZ");
        tzset();
    }
};

}  // namespace

// A row names a function in its first column, and the branches below read the remaining columns as
// that function's arguments and expected results. Where a date or time text is accepted, the
// parsed value is formatted again and compared with the oracle's text, which checks the parser and
// the formatter together.
TEST_F(FieldCodecOracle, EveryRowAgrees) {
    std::vector<Row> rows = OracleRows();
    // Output that is empty or cut short would otherwise let the loop pass with little or nothing
    // checked.
    ASSERT_GT(rows.size(), 10000u);
    int checked = 0;
    for (const Row& r : rows) {
        const std::string& fn = r[0];
        HString text;
        SCOPED_TRACE(testing::PrintToString(r));
        if (fn == "number") {
            double value = -12345;
            int ok = ParseNumberText(r[2].c_str(), static_cast<int32_t>(r[2].size()), I(r[1]), value);
            EXPECT_EQ(ok, I(r[3]));
            // A refused text leaves the output alone.
            EXPECT_EQ(value, ok ? D(r[4]) : -12345);
        } else if (fn == "round") {
            EXPECT_EQ(RoundToDecimals(D(r[2]), I(r[1]), I(r[3]) != 0), D(r[4]));
        } else if (fn == "separators") {
            text = r[1].c_str();
            InsertThousandsSeparators(text);
            EXPECT_STREQ(text.GetText(), r[2].c_str());
        } else if (fn == "integer") {
            FormatIntegerWithSeparators(static_cast<int32_t>(std::atoll(r[1].c_str())), text);
            EXPECT_STREQ(text.GetText(), r[2].c_str());
        } else if (fn == "date") {
            HDate date;
            int ok = ParseDate(r[1].c_str(), date);
            EXPECT_EQ(ok, I(r[2]));
            if (ok) {
                FormatDate(date, text);
                EXPECT_STREQ(text.GetText(), r[3].c_str());
            }
        } else if (fn == "time") {
            HTime time;
            bool seconds = false;
            int ok = ParseTime(r[1].c_str(), time, &seconds);
            EXPECT_EQ(ok, I(r[2]));
            EXPECT_EQ(seconds, I(r[3]) != 0);
            if (ok) {
                FormatTime(time, text, seconds);
                EXPECT_STREQ(text.GetText(), r[4].c_str());
            }
        } else if (fn == "datetime") {
            HDateTime dateTime;
            bool seconds = false;
            int ok = ParseDateTime(r[1].c_str(), dateTime, true, &seconds);
            EXPECT_EQ(ok, I(r[2]));
            if (ok) {
                EXPECT_EQ(seconds, I(r[3]) != 0);
                FormatDateTime(dateTime, text, seconds);
                EXPECT_STREQ(text.GetText(), r[4].c_str());
            }
        } else if (fn == "span") {
            int mask = I(r[2]);
            // The mask's bits stand for day, hour, minute and second, from 8 down to 1; a mask of
            // 6 asks for hours and minutes.
            FormatTimeSpan(static_cast<int32_t>(std::atoll(r[1].c_str())), text, mask & 8, mask & 4, mask & 2,
                           mask & 1);
            EXPECT_STREQ(text.GetText(), r[3].c_str());
        } else if (fn == "stamp") {
            HDateTime dateTime;
            dateTime.Set(I(r[1]), I(r[2]), I(r[3]), I(r[4]), I(r[5]), I(r[6]), 0);
            EXPECT_EQ(DateTimeToTimeStamp(dateTime), std::atoll(r[7].c_str()));
            EXPECT_EQ(DateToTimeStamp(dateTime.date), std::atoll(r[8].c_str()));
            dateTime.time = kEmptyTime;  // a date with no time counts from its midnight
            EXPECT_EQ(DateTimeToTimeStamp(dateTime), std::atoll(r[8].c_str()));
        } else {
            ADD_FAILURE() << "unknown row " << fn;
            continue;
        }
        ++checked;
    }
    EXPECT_EQ(checked, static_cast<int>(rows.size()));
}

// The text has to be in plain decimal form: no plus sign, blanks, separators, exponent or needless
// leading zeros, and no minus before a bare zero. Surplus decimals are refused, not rounded, so
// 1.234 fails with 2 decimals and 1.0 with 0. Fifteen digits pass and sixteen do not.
TEST(FieldCodec, NumberTextEdgeCases) {
    struct Case {
        const char* text;
        int32_t decimals;
        int32_t ok;
        double value;
    } cases[] = {
        {"0", 2, 1, 0},          {"-0.25", 2, 1, -0.25},      {".5", 2, 1, 0.5},
        {"007", 2, 0, 0},        {"1.", 2, 0, 0},             {"1.234", 2, 0, 0},
        {"-0", 2, 0, 0},         {"123456789012345", 2, 1, 123456789012345.0},
        {"1234567890123456", 2, 0, 0},                        {"12345678901234.5", 2, 1, 12345678901234.5},
        {"1.0", 0, 0, 0},        {"1,000", 2, 0, 0},          {"+1", 2, 0, 0},
        {" 1", 2, 0, 0},         {"0x1A", 2, 0, 0},           {"inf", 2, 0, 0},
        {"nan", 2, 0, 0},        {"1e5", 2, 0, 0},            {"-", 2, 0, 0},
    };
    for (const Case& c : cases) {
        double value = 99;
        EXPECT_EQ(ParseNumberText(c.text, static_cast<int32_t>(strlen(c.text)), c.decimals, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    double value = 99;
    EXPECT_EQ(ParseNumberText(nullptr, 3, 2, value), 0);
    EXPECT_EQ(ParseNumberText("5", 0, 2, value), 0);
    // The length bounds the text: the digits after it are never read.
    EXPECT_EQ(ParseNumberText("12.345", 4, 2, value), 1);
    // The whole text has three decimals and would be refused with 2 allowed; a length of four ends
    // it at 12.3.
    EXPECT_EQ(value, 12.3);
}

// The number of decimals binds texts but not doubles: 1.23456 passes with 0 decimals, while the
// text 3.25 is refused with 1. In the other direction it pads a double, 3.5 to 3.50, and leaves a
// long as it is.
TEST(FieldCodec, ValuesToNumbersAndTexts) {
    HValue value;
    double out = 99;
    EXPECT_EQ(ValueToNumber(value, 2, out), 0);
    value.SetLong(-7);
    EXPECT_EQ(ValueToNumber(value, 2, out), 1);
    EXPECT_EQ(out, -7);
    value.SetDouble(1.23456);
    EXPECT_EQ(ValueToNumber(value, 0, out), 1);  // a double is taken as it is
    EXPECT_EQ(out, 1.23456);
    value.SetString("3.25");
    EXPECT_EQ(ValueToNumber(value, 2, out), 1);
    EXPECT_EQ(out, 3.25);
    EXPECT_EQ(ValueToNumber(value, 1, out), 0);
    HDate date = {2024, 3, 5};
    value.SetDate(date);
    EXPECT_EQ(ValueToNumber(value, 2, out), 0);

    HString text;
    value.SetDouble(3.5);
    ValueToText(value, 2, text);
    EXPECT_STREQ(text.GetText(), "3.50");
    value.SetLong(42);
    ValueToText(value, 2, text);
    EXPECT_STREQ(text.GetText(), "42");
    value.SetDate(date);
    ValueToText(value, 2, text);
    EXPECT_STREQ(text.GetText(), "");
}

namespace {

// RoundToDecimals by its rule, through glibc's printf and strtod.
double RoundedByText(double x, int32_t decimals, bool roundDown) {
    decimals = std::clamp(decimals, 0, 40);
    // Room for the longest case: a sign, 309 digits before the point, the point, 40 decimals and
    // the final zero make 352.
    char text[400];
    // Rounding down first prints 11 decimals and then cuts the text, so a value stored a hair
    // under its decimal form is not lowered by a step: 0.29 is held as about 0.28999999999999998,
    // prints as 0.29000000000 and stays 0.29 at two decimals. Cutting text goes towards zero, so
    // negative values shrink in size too.
    std::snprintf(text, sizeof text, "%.*f", roundDown ? 11 : decimals, x);
    if (roundDown) {
        char* point = std::strchr(text, '.');
        if (decimals == 0)
            *point = 0;
        else if (std::strlen(point + 1) > static_cast<size_t>(decimals))
            point[1 + decimals] = 0;
    }
    return std::strtod(text, nullptr);
}

// Equality would take 0.0 and -0.0 for the same number; their bytes differ.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// Every double and every number of decimals rounds to the bits that printing and reading back
// give, the sign of a zero included: halves exactly between two results (odd multiples of
// 2^-(d+1)) and their neighbours, values at the edges of what a double holds exactly, and random
// values over many magnitudes.
TEST(FieldCodec, RoundingGivesTheBitsOfItsText) {
    // Includes both zeros, values too small for full precision, and decimals that are stored
    // slightly low: 2.675 is held as a double just below it, so it rounds to 2.67 at two decimals
    // and not to 2.68.
    std::vector<double> values = {0.0, -0.0, 1e-320, -1e-320, 1e-9, 0.004999999999999999, 0.005, 2.675, 1.005,
                                  9.995, 1125899906842623.5, 1125899906842624.0, 4503599627370497.0, 1e15, 1e16,
                                  1e22, 1e23, 1.7976931348623157e308};
    for (int32_t d = 0; d <= 12; ++d)
        for (int64_t k = 0; k < 64; ++k) {
            // An odd multiple of 2^-(d+1) has exactly d+1 decimals and ends in 5, a true tie at d
            // decimals. For d = 2 and k = 0 it is 0.125, which printf sends to the even neighbour,
            // 0.12.
            const double half = std::ldexp(static_cast<double>(2 * k + 1), -(d + 1));
            // Next to the tie come the doubles directly below and above it, which must round to
            // different sides, and a tie further up, such as 12345.125.
            for (double x : {half, std::nextafter(half, 0.0), std::nextafter(half, 1e300), half + 12345.0})
                values.insert(values.end(), {x, -x});
        }
    std::mt19937_64 random(20261214);
    for (int i = 0; i < 4000; ++i) {
        const double x = std::ldexp(std::uniform_real_distribution<double>(0.5, 1.0)(random),
                                    std::uniform_int_distribution<int>(-45, 56)(random));
        values.insert(values.end(), {x, -x});
    }
    // Some 14,700 values, 19 numbers of decimals and both directions make over 550,000
    // comparisons; the assertion stops at the first difference instead of printing them all.
    for (double x : values)
        for (int32_t d : {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 22, 23, 40, 41})
            for (bool down : {false, true})
                ASSERT_TRUE(SameBits(RoundToDecimals(x, d, down), RoundedByText(x, d, down)))
                    << x << " to " << d << (down ? " down: " : ": ") << RoundToDecimals(x, d, down) << " against "
                    << RoundedByText(x, d, down);
}

// A part may have one digit on input, and formatting pads the minute but not the hour: 7:5 comes
// back as 7:05. A colon after the minutes announces seconds even when none follow, and they then
// count as 0.
TEST(FieldCodec, DateAndTimeEdgeCases) {
    HTime time;
    bool seconds = true;
    EXPECT_EQ(ParseTime("24:00", time, &seconds), 0);
    EXPECT_EQ(ParseTime("7:5", time, &seconds), 1);
    EXPECT_FALSE(seconds);
    HString text;
    FormatTime(time, text, false);
    EXPECT_STREQ(text.GetText(), "7:05");
    EXPECT_EQ(ParseTime("7:05:", time, &seconds), 1);
    EXPECT_TRUE(seconds);
    EXPECT_EQ(time.second, 0);
    for (const char* bad : {":05", "7:", "7::5", "7:x5", "7:05:06:07", "", "99999999999999999999:00"})
        EXPECT_EQ(ParseTime(bad, time), 0) << bad;

    HDateTime dateTime;
    EXPECT_EQ(ParseDateTime(" 2024/3/5 9:30", dateTime, true), 1);
    FormatDateTime(dateTime, text, false);
    EXPECT_STREQ(text.GetText(), "2024/3/5 9:30");
    // The third argument says whether the time is required. Where it may be missing, a bare date
    // is accepted and the hour is that of the empty time.
    EXPECT_EQ(ParseDateTime("2024/3/5", dateTime, true), 0);
    EXPECT_EQ(ParseDateTime("2024/3/5 ", dateTime, false), 1);
    EXPECT_EQ(dateTime.time.hour, kEmptyTime.hour);

    HDate date;
    for (const char* bad : {"2024/2/30", "2024/13/1", "2024//1", "2024/1/1/1", "-1/1/1", "2024/1", "99999/1/1"}) {
        EXPECT_EQ(ParseDate(bad, date), 0) << bad;
    }
    // The parts that were read are kept; a year too wide for its field is not.
    EXPECT_EQ(ParseDate("2024/2/30", date), 0);
    EXPECT_EQ(date.year, 2024);
    EXPECT_EQ(date.day, 30);
    EXPECT_EQ(ParseDate("99999/1/1", date), 0);
    EXPECT_EQ(date.year, HDate::kNoYear);
}

// Bad text gives 0, or raises a code that depends on the kind when the last argument asks for it.
// Kind 15 yields no value here: x and bad are both refused, and the code raised is 101.
TEST(FieldCodec, ValueOfKindRaisesItsCodeWhenAsked) {
    struct Case {
        const char* text;
        int32_t kind;
        int32_t type;  // of the value on success
        int32_t code;  // raised for bad text
    } cases[] = {
        {"2024/3/5", 8, kValueDate, 10401},
        {"9:30", 9, kValueTime, 10404},
        {"2024/3/5 9:30", 10, kValueDateTime, 10415},
        {"x", 15, 0, 101},
    };
    for (const Case& c : cases) {
        HValue value;
        EXPECT_EQ(ParseValueOfKind(c.text, c.kind, value, false), c.code == 101 ? 0 : 1) << c.text;
        if (c.code != 101) {
            EXPECT_EQ(value.GetType(), c.type);
        }
        EXPECT_EQ(ParseValueOfKind("bad", c.kind, value, false), 0);
        try {
            ParseValueOfKind("bad", c.kind, value, true);
            ADD_FAILURE() << "no error for kind " << c.kind;
        } catch (const HServerException& e) {
            EXPECT_EQ(e.GetCode(), c.code);
        }
        value.SetLong(1);
        EXPECT_EQ(ParseValueOfKind("", c.kind, value, true), 1);  // the empty text is the empty value
        EXPECT_TRUE(value.IsEmpty());
    }
    HValue value;
    EXPECT_EQ(ParseValueOfKind("2024/3/5", 10, value, false), 0);  // a date-time needs its time
}

// Parts are read from the right as seconds, minutes, hours and days. The largest span is 24855
// days, 3 hours, 14 minutes and 7 seconds: 2147472000 + 10800 + 840 + 7 = 2147483647, the top of a
// signed 32-bit number.
TEST(FieldCodec, TimeSpans) {
    struct Case {
        const char* text;
        int32_t ok;
        int32_t seconds;
    } cases[] = {
        {"90", 1, 90},
        {"1:30", 1, 90},
        {"2:00:00", 1, 7200},
        {"1:0:0:0", 1, 86400},
        {"24855:3:14:7", 1, 2147483647},
        {"24855:3:14:8", 0, 0},  // one past the largest long: refused, not wrapped
        {"99999999999999999999", 0, 0},
        {"4294967386", 0, 0},    // wraps to 90 in 32 bits
        {"1:2:3:4:5", 0, 0},
        {"1::2", 0, 0},
        {":1", 0, 0},
        {"1:", 0, 0},
        {"-5", 0, 0},
        {"", 0, 0},
        {"1 ", 0, 0},
    };
    for (const Case& c : cases) {
        int32_t out = -1;
        EXPECT_EQ(ParseTimeSpan(c.text, out), c.ok) << c.text;
        EXPECT_EQ(out, c.ok ? c.seconds : -1) << c.text;
    }
    HValue value;
    EXPECT_EQ(ParseTimeSpanValue("1:30", value), 1);
    EXPECT_EQ(value.GetType(), kValueLong);
    EXPECT_EQ(value.AsLong(), 90);

    HString text;
    // 93784 seconds are 1 day, 2 hours, 3 minutes and 4 seconds. The sign is written once in
    // front. Without the day unit its 24 hours go into the hours, giving 26, and the 4 seconds are
    // dropped when their unit is off.
    FormatTimeSpan(-93784, text, true, true, true, true);
    EXPECT_STREQ(text.GetText(), "-1:02:03:04");
    FormatTimeSpan(93784, text, false, true, true, false);
    EXPECT_STREQ(text.GetText(), "26:03");
    // The smallest 32-bit number has no positive counterpart of that width, so its size cannot be
    // had by plain negation there.
    FormatTimeSpan(INT32_MIN, text, false, false, false, true);
    EXPECT_STREQ(text.GetText(), "-2147483648");
}

// Separators are set in the digits before the point, counted back from it, and digits after the
// point stay whole. For line ends, an LF without a CR before it gets one, an existing pair is
// kept, and a lone CR stays alone.
TEST(FieldCodec, SeparatorsAndLineEnds) {
    struct Case {
        const char* in;
        const char* out;
    } separators[] = {{"-1234567.891", "-1,234,567.891"}, {"123", "123"}, {"-123", "-123"}, {"", ""},
                      {"abc1234", "abc1,234"}};
    for (const Case& c : separators) {
        HString text(c.in);
        InsertThousandsSeparators(text);
        EXPECT_STREQ(text.GetText(), c.out);
    }
    Case lineEnds[] = {{"a\nb", "a\r\nb"}, {"a\r\nb", "a\r\nb"}, {"\n\n", "\r\n\r\n"}, {"\r", "\r"}, {"", ""}};
    for (const Case& c : lineEnds) {
        HString text;
        NormalizeToCRLF(c.in, -1, text);
        EXPECT_STREQ(text.GetText(), c.out);
    }
}

namespace {

HDBFieldRegistrars g_codecFieldClasses;

// Fields of one library, each made with its settings.
class FieldCodecByField : public ::testing::Test {
protected:
    // Builds a library by hand in a memory store: the object under the root's Database child
    // serves as the library's inner object, and fields are created in it.
    void SetUp() override {
        ASSERT_EQ(store.Create("mem", kStoreReadWrite, nullptr), 1);
        inner = store.CreateObject("Object");
        ASSERT_EQ(store.SetRootChild("Database", inner), 1);
    }
    HDBField* Field(FieldType type, std::initializer_list<std::pair<const char*, HValue>> settings = {}) {
        HDBField* field = CreateField(inner, type);
        for (const auto& [name, value] : settings) field->SetProperty(name, value);
        return field;
    }
    // A Calc field whose calculator rounds down when roundDown is not empty.
    HDBField* CalcField(int32_t decimals, const HValue& roundDown) {
        HDBField* field = Field(FieldType::kCalc, {{"Decimal", Long(decimals)}});
        HPersist* calculator = store.CreateObject("Object");
        EXPECT_EQ(field->SetObject("Calc", calculator), 1);
        calculator->SetProperty("RoundDown", roundDown);
        return field;
    }
    HMemoryStore store;
    HObject* inner = nullptr;
};

TEST_F(FieldCodecByField, RoundingAndFormsFollowTheSettings) {
    HDBField* number = Field(FieldType::kNumber, {{"Decimal", Long(2)}});
    HDBField* calc = CalcField(2, Long(1));
    HDBField* calcEmptyFlag = CalcField(1, Text(""));
    EXPECT_DOUBLE_EQ(RoundForField(1.239, *number), 1.24);
    EXPECT_DOUBLE_EQ(RoundForField(1.239, *calc), 1.23);
    EXPECT_DOUBLE_EQ(RoundForField(-1.239, *calc), -1.23);
    EXPECT_DOUBLE_EQ(RoundForField(1.26, *calcEmptyFlag), 1.3) << "an empty RoundDown rounds";
    EXPECT_DOUBLE_EQ(RoundForField(2.5, *Field(FieldType::kNumber)), 2) << "no Decimal: whole numbers";
    // RoundDown counts only on a Calc field.
    HDBField* numberWithCalc = Field(FieldType::kNumber, {{"Decimal", Long(1)}});
    ASSERT_EQ(numberWithCalc->SetObject("Calc", store.CreateObject("Object")), 1);
    AsPersist(numberWithCalc->GetObject("Calc"))->SetProperty("RoundDown", Long(1));
    EXPECT_DOUBLE_EQ(RoundForField(1.26, *numberWithCalc), 1.3);

    HString text;
    HTime time{};
    time.Set(9, 5, 7, 0);
    HDateTime dateTime{};
    dateTime.date.Set(2024, 3, 5);
    dateTime.time = time;
    HDBField* withSeconds = Field(FieldType::kTime, {{"Second", Long(1)}});
    HDBField* without = Field(FieldType::kDateTime);
    FormatTimeOfField(time, text, *withSeconds);
    EXPECT_STREQ(text.GetText(), "9:05:07");
    FormatTimeOfField(time, text, *without);
    EXPECT_STREQ(text.GetText(), "9:05");
    // A Time field formats a date-time here: the Second setting decides about the seconds, not the
    // field's type.
    FormatDateTimeOfField(dateTime, text, *withSeconds);
    EXPECT_STREQ(text.GetText(), "2024/3/5 9:05:07");
    FormatDateTimeOfField(dateTime, text, *without);
    EXPECT_STREQ(text.GetText(), "2024/3/5 9:05");

    HDBField* span = Field(FieldType::kTimeSpan, {{"UnitHour", Long(1)}, {"UnitMinute", Long(1)}});
    FormatTimeSpanOfField(93784, text, *span);
    EXPECT_STREQ(text.GetText(), "26:03");
    span->SetProperty("UnitDay", Long(1));
    span->SetProperty("UnitSecond", Long(1));
    FormatTimeSpanOfField(-93784, text, *span);
    EXPECT_STREQ(text.GetText(), "-1:02:03:04");

    // Has to come before the services object below is built, since without one there is no request
    // time and the call raises.
    try {
        FormatRequestDateTime(text, true);
        ADD_FAILURE() << "a request time without a request";
    } catch (const HServerException& e) {
        EXPECT_EQ(e.GetCode(), static_cast<int32_t>(HErrorCode::kNotWired));
    }
    setenv("TZ", "JST-9", 1);
    tzset();
    // Building the object is enough to supply the request time; it is not passed on. 1709597107 is
    // 00:05:07 in UTC, nine hours earlier than the text expected in Japan.
    HModelServices services{"", 1709597107};  // 2024-03-05 09:05:07 in Japan
    FormatRequestDateTime(text, true);
    EXPECT_STREQ(text.GetText(), "2024/3/5 9:05:07");
    FormatRequestDateTime(text, false);
    EXPECT_STREQ(text.GetText(), "2024/3/5 9:05");
}

// Empty values, the empty text among them, sort before others. After that the field type decides:
// strings by bytes, texts as if their LF line ends were CR LF, numbers after rounding by their own
// field. So 1.04 with one decimal is 1.0 and lies below 1.04 with two, and 10 sorts before 9 in a
// String field.
TEST_F(FieldCodecByField, CompareByTheFirstFieldsType) {
    HDBField* string = Field(FieldType::kString);
    HDBField* text = Field(FieldType::kText);
    HDBField* number1 = Field(FieldType::kNumber, {{"Decimal", Long(1)}});
    HDBField* number2 = Field(FieldType::kNumber, {{"Decimal", Long(2)}});
    HDBField* calc = CalcField(0, Long(1));
    HDBField* date = Field(FieldType::kDate);
    HDBField* boolean = Field(FieldType::kBoolean);
    HValue empty, emptyText = Text("");
    struct Case {
        const char* what;
        HValue a;
        HDBField* fieldA;
        HValue b;
        HDBField* fieldB;
        int32_t order;
    } cases[] = {
        {"two empties", empty, string, emptyText, string, 0},
        {"empty first", empty, number1, Long(-5), number1, -1},
        {"empty text first", emptyText, text, Text("a"), text, -1},
        {"empty second", Day(2024, 1, 1), date, empty, date, 1},
        {"bytes, not locale", Text("B"), string, Text("a"), string, -1},
        {"double-byte above ASCII", Text("\x82\xa0"), string, Text("z"), string, 1},
        {"a prefix first", Text("ab"), string, Text("abc"), string, -1},
        {"string field keeps line ends", Text("a\nb"), string, Text("a\r\nb"), string, -1},
        {"LF equals CR LF", Text("a\nb\n"), text, Text("a\r\nb\r\n"), text, 0},
        {"text after normalising", Text("a\nc"), text, Text("a\r\nb"), text, 1},
        {"a lone LF reads as CR LF", Text("a\nb"), text, Text("a\rc"), text, -1},
        {"the LF after the added CR", Text("a\n"), text, Text("a\r"), text, 1},
        {"a leading LF", Text("\n"), text, Text("\r\n"), text, 0},
        {"CR CR LF keeps its one CR before LF", Text("\r\r\n"), text, Text("\r\n"), text, 1},
        {"a prefix of the text first", Text("ab\n"), text, Text("ab\r\nx"), text, -1},
        {"equal after rounding", Real(1.04), number1, Real(1.0), number1, 0},
        {"each by its own decimals", Real(1.04), number1, Real(1.04), number2, -1},
        {"numbers in order", Real(-3), number1, Real(2), number1, -1},
        {"calc rounds down", Real(2.9), calc, Real(2.1), calc, 0},
        {"long in a number field", Long(3), number1, Real(2.96), number1, 0},
        {"dates by value", Day(2024, 3, 5), date, Day(2023, 12, 31), date, 1},
        {"longs by value", Long(0), boolean, Long(1), boolean, -1},
        {"numbers as text in a string field", Long(10), string, Long(9), string, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareFieldValues(c.a, *c.fieldA, c.b, *c.fieldB), c.order) << c.what;
        // Swapping the sides has to flip the sign, or a sort would depend on which value is passed
        // first.
        EXPECT_EQ(CompareFieldValues(c.b, *c.fieldB, c.a, *c.fieldA), -c.order) << c.what << " (swapped)";
    }
}

// Text values order exactly as their NormalizeToCRLF copies do, over every text of up to four
// bytes from a, CR and LF.
TEST_F(FieldCodecByField, TextOrderIsThatOfTheNormalisedCopies) {
    HDBField* text = Field(FieldType::kText);
    std::vector<std::string> texts{""};
    // Each round appends the three characters to the texts of the previous length, which lie
    // between begin and end. This gives 1 + 3 + 9 + 27 + 81 = 121 texts.
    for (size_t begin = 0, length = 0; length < 4; ++length) {
        // Fixed before the loop adds to the vector; otherwise the round would go on extending its
        // own results.
        size_t end = texts.size();
        for (size_t i = begin; i < end; ++i)
            for (char c : {'a', '\r', '\n'}) texts.push_back(texts[i] + c);
        begin = end;
    }
    auto normalised = [](const std::string& t) {
        HString out;
        NormalizeToCRLF(t.c_str(), static_cast<int32_t>(t.size()), out);
        return std::string(out.GetText());
    };
    for (const std::string& a : texts)
        for (const std::string& b : texts) {
            if (a.empty() || b.empty()) continue;  // empties are ordered first, not by their text
            int expected = normalised(a).compare(normalised(b));
            // compare may return any number of the right sign, so it is reduced to -1, 0 or 1
            // first.
            expected = expected < 0 ? -1 : expected > 0 ? 1 : 0;
            ASSERT_EQ(CompareFieldValues(Text(a.c_str()), *text, Text(b.c_str()), *text), expected);
        }
}

}  // namespace
