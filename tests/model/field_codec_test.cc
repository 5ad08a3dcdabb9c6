// The field value codec against case tables worked out by python3 (tools/field_codec_cases.py),
// and the edge cases that the system states for it.
#include "model/field_codec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tktools/exceptions.h"

namespace {

using Row = std::vector<std::string>;

// The oracle's rows; the time-stamp rows follow the TZ this process has set.
std::vector<Row> OracleRows() {
    const char* source = std::getenv("WEBDB_SOURCE_DIR");
    std::string cmd = std::string("python3 ") + (source ? source : ".") + "/tools/field_codec_cases.py";
    FILE* pipe = popen(cmd.c_str(), "r");
    std::vector<Row> rows;
    if (pipe == nullptr) return rows;
    std::string text;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
    EXPECT_EQ(pclose(pipe), 0);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        Row row;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '\t')) row.push_back(field);
        if (line.back() == '\t') row.push_back("");
        rows.push_back(row);
    }
    return rows;
}

double D(const std::string& text) { return std::strtod(text.c_str(), nullptr); }
int I(const std::string& text) { return std::atoi(text.c_str()); }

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

TEST_F(FieldCodecOracle, EveryRowAgrees) {
    std::vector<Row> rows = OracleRows();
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
    EXPECT_EQ(value, 12.3);
}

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
    FormatTimeSpan(-93784, text, true, true, true, true);
    EXPECT_STREQ(text.GetText(), "-1:02:03:04");
    FormatTimeSpan(93784, text, false, true, true, false);
    EXPECT_STREQ(text.GetText(), "26:03");
    FormatTimeSpan(INT32_MIN, text, false, false, false, true);
    EXPECT_STREQ(text.GetText(), "-2147483648");
}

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
