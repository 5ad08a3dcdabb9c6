// Date and time arithmetic of time-calculation fields: case tables worked out by python3's
// datetime (tools/date_calc_cases.py), and the cases the system states for them.
#include "query/date_calc.h"

#include <gtest/gtest.h>

#include "tests/support/python_oracle.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using oracle::Row;

// Runs the date and time arithmetic on operands parsed from text and compares the results as text.
// Each row from the Python script starts with an operation name, followed by the operands and the
// expected result, and the name selects the function to call. Hand-written cases then cover month
// ends, leap years, invalid operands and the limits of the date type. One text form serves all
// result types, with "-" for an empty result.
std::vector<Row> OracleRows() { return oracle::Rows(oracle::Tool("date_calc_cases.py")); }

// Parts that cannot be read stay 0. The year is narrowed to 16 bits, so the text must not go
// beyond 32767.
HDate Date(const std::string& text) {
    int y = 0, m = 0, d = 0;
    std::sscanf(text.c_str(), "%d-%d-%d", &y, &m, &d);
    return {static_cast<int16_t>(y), static_cast<int8_t>(m), static_cast<int8_t>(d)};
}

HTime Time(const std::string& text) {
    int h = 0, m = 0, s = 0;
    std::sscanf(text.c_str(), "%d:%d:%d", &h, &m, &s);
    return {static_cast<int8_t>(h), static_cast<int8_t>(m), static_cast<int8_t>(s), 0};
}

// Numbers are written without leading zeros, as in "2020-3-9", and expected texts must be spelled
// the same way. A value of a type not handled here becomes "?", which keeps it apart from the "-"
// of an empty result.
std::string TextOf(const HValue& value) {
    char buf[64];
    switch (value.GetType()) {
    case kValueDate: {
        HDate d = value.AsDate();
        std::snprintf(buf, sizeof buf, "%d-%d-%d", d.year, d.month, d.day);
        return buf;
    }
    case kValueTime: {
        HTime t = value.AsTime();
        std::snprintf(buf, sizeof buf, "%d:%d:%d", t.hour, t.minute, t.second);
        return buf;
    }
    case kValueDateTime: {
        HDateTime dt = value.AsDateTime();
        std::snprintf(buf, sizeof buf, "%d-%d-%d %d:%d:%d", dt.date.year, dt.date.month, dt.date.day, dt.time.hour,
                      dt.time.minute, dt.time.second);
        return buf;
    }
    case kValueLong:
        return std::to_string(value.AsLong());
    default:
        return value.IsEmpty() ? "-" : "?";
    }
}

// Parsed wide and then narrowed, so rows must keep their seconds within 32 bits.
int32_t Seconds(const std::string& text) { return static_cast<int32_t>(std::atoll(text.c_str())); }

}  // namespace

TEST(DateCalc, AgreesWithPythonDatetime) {
    std::vector<Row> rows = OracleRows();
    // Without this check a script that printed nothing would let the loop pass without testing
    // anything.
    ASSERT_GT(rows.size(), 3000u);
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r));
        const std::string& fn = r[0];
        if (fn == "date+") {
            EXPECT_EQ(TextOf(DateAddSeconds(Date(r[1]), Seconds(r[2]))), r[3]);
        } else if (fn == "date-") {
            EXPECT_EQ(TextOf(DateSubtractSeconds(Date(r[1]), Seconds(r[2]))), r[3]);
        } else if (fn == "time+") {
            EXPECT_EQ(TextOf(TimeAddSeconds(Time(r[1]), Seconds(r[2]))), r[3]);
        } else if (fn == "time-") {
            EXPECT_EQ(TextOf(TimeSubtractSeconds(Time(r[1]), Seconds(r[2]))), r[3]);
        } else if (fn == "datetime+" || fn == "datetime-") {
            // A datetime takes two columns, date and time, which moves the seconds to the fourth
            // column and the expected result to the last two.
            HDateTime dt{Date(r[1]), Time(r[2])};
            HValue moved = fn == "datetime+" ? DateTimeAddSeconds(dt, Seconds(r[3])) : DateTimeSubtractSeconds(dt, Seconds(r[3]));
            // The expected date and time are joined by one space, the form TextOf gives a
            // datetime.
            EXPECT_EQ(TextOf(moved), r[4] + " " + r[5]);
        } else if (fn == "diff") {
            // The first pair of columns is the minuend: the result is x minus y.
            HDateTime x{Date(r[1]), Time(r[2])}, y{Date(r[3]), Time(r[4])};
            EXPECT_EQ(TextOf(DateTimeDifference(x, y)), r[5]);
        } else if (fn == "span+") {
            EXPECT_EQ(TextOf(DateAddSpan(Date(r[1]), r[2].c_str())), r[3]);
        } else if (fn == "span-") {
            EXPECT_EQ(TextOf(DateSubtractSpan(Date(r[1]), r[2].c_str())), r[3]);
        } else {
            // A name the chain does not know fails the test instead of being skipped, so a new
            // operation in the script needs a branch here.
            ADD_FAILURE() << "unknown row";
        }
    }
}

TEST(DateCalc, StatedCases) {
    HDate march10{2020, 3, 10};
    // A date counts as its midnight. An hour later is still March 10, while an hour earlier is
    // 23:00 on March 9, so the two directions are not symmetric.
    EXPECT_EQ(TextOf(DateAddSeconds(march10, 3600)), "2020-3-10");
    EXPECT_EQ(TextOf(DateSubtractSeconds(march10, 3600)), "2020-3-9");
    // A time alone has no day to carry into: 23:30 plus an hour wraps to 0:30.
    EXPECT_EQ(TextOf(TimeAddSeconds({23, 30, 0, 0}, 3600)), "0:30:0");
    EXPECT_EQ(TextOf(TimeSubtractSeconds({0, 30, 0, 0}, 3600)), "23:30:0");
    EXPECT_EQ(TextOf(DateTimeAddSeconds({{2020, 2, 28}, {23, 0, 0, 0}}, 7200)), "2020-2-29 1:0:0");
    HDateTime y2021{{2021, 1, 1}, {0, 0, 0, 0}}, y2020{{2020, 1, 1}, {0, 0, 0, 0}};
    // 2020 is a leap year: 366 days of 86400 seconds.
    EXPECT_EQ(TextOf(DateTimeDifference(y2021, y2020)), "31622400");
    EXPECT_EQ(TextOf(DateTimeDifference(y2020, y2021)), "-31622400");
    EXPECT_EQ(TextOf(TimeDifference({9, 0, 0, 0}, {17, 30, 0, 0})), "-30600");
    // February has no 31st, so the day falls back to the month's last: 28 in 2009, and 29 in the
    // leap year 2008 below.
    EXPECT_EQ(TextOf(DateAddSpan({2009, 1, 31}, "0,1,0")), "2009-2-28");
    EXPECT_EQ(TextOf(DateSubtractSpan({2008, 3, 31}, "0,1,0")), "2008-2-29");
}

TEST(DateCalc, InvalidOperandsAndLimits) {
    HDate bad{2021, 2, 29};
    EXPECT_EQ(TextOf(DateAddSeconds(bad, 1)), "-");
    EXPECT_EQ(TextOf(DateAddSeconds(kEmptyDate, 1)), "-");
    EXPECT_EQ(TextOf(TimeAddSeconds(kEmptyTime, 1)), "-");
    // One invalid half is enough to leave the whole datetime without a result.
    EXPECT_EQ(TextOf(DateTimeAddSeconds({{2021, 1, 1}, kEmptyTime}, 1)), "-");
    EXPECT_EQ(TextOf(TimeDifference({25, 0, 0, 0}, {1, 0, 0, 0})), "-");
    // The most negative long has an absolute value too.
    EXPECT_EQ(TextOf(TimeAddSeconds({0, 0, 0, 0}, INT32_MIN)), "20:45:52");
    // 2147483648 seconds are 24855 days and 11648 seconds. Going back that far from midnight ends
    // 11648 seconds before a midnight, at 20:45:52.
    EXPECT_EQ(TextOf(DateTimeAddSeconds({{2000, 1, 1}, {0, 0, 0, 0}}, INT32_MIN)), "1931-12-13 20:45:52");
    // A difference a long cannot hold is no result, not a wrapped one.
    EXPECT_EQ(TextOf(DateTimeDifference({{2100, 1, 1}, {0, 0, 0, 0}}, {{1900, 1, 1}, {0, 0, 0, 0}})), "-");
    // Moving past the last year a date holds.
    EXPECT_EQ(TextOf(DateAddSeconds({32767, 12, 31}, 86400)), "-");
    // Spans stop at the limit where seconds give no result: year 35000 becomes the last day of
    // 32767.
    EXPECT_EQ(TextOf(DateAddSpan({30000, 6, 1}, "5000,0,0")), "32767-12-31");
    EXPECT_EQ(TextOf(DateAddSpan({32766, 12, 1}, "0,0,40")), "32767-12-31");
    EXPECT_EQ(TextOf(DateAddSpan({2000, 1, 1}, "0,2147483647,2147483647")), "32767-12-31");
    // The lower end is held the same way: year 5 minus 6 would be negative and becomes 0-1-1.
    EXPECT_EQ(TextOf(DateSubtractSpan({5, 6, 1}, "6,0,0")), "0-1-1");
    EXPECT_EQ(TextOf(DateSubtractSpan({5, 6, 1}, "0,0,2147483647")), "0-1-1");
    // Subtracting negative years moves forward. Here the year stops at 32767 while month and day
    // stay as they were.
    EXPECT_EQ(TextOf(DateSubtractSpan({2000, 6, 1}, "-2147483647,0,0")), "32767-6-1");
    // Negative months and days move nothing; negative years move the other way.
    EXPECT_EQ(TextOf(DateAddSpan({2000, 3, 31}, "0,-1,-5")), "2000-3-31");
    EXPECT_EQ(TextOf(DateAddSpan({2000, 3, 31}, "-1,0,0")), "1999-3-31");
    // A span needs three parts; with fewer it cannot be parsed and the date gets no result.
    EXPECT_EQ(TextOf(DateAddSpan({2000, 3, 31}, "1,1")), "-");
    EXPECT_EQ(TextOf(DateAddSpan({2000, 3, 31}, "")), "-");
}

TEST(DateCalc, DateSpanText) {
    // The expected return value and the three numbers. Only the count of parts decides success:
    // "x,y,z" is accepted as zeros, "1,2" is refused, a fourth part is ignored, and a number too
    // large stops at INT32_MAX.
    struct Case {
        const char* text;
        int32_t ok, years, months, days;
    } cases[] = {
        {"1,2,3", 1, 1, 2, 3},          {"-1,-2,-3", 1, -1, -2, -3},      {"0,1,15", 1, 0, 1, 15},
        {"x,y,z", 1, 0, 0, 0},          {"1,2", 0, 0, 0, 0},              {"", 0, 0, 0, 0},
        {"99999999999,1,1", 1, INT32_MAX, 1, 1},                          {"1,2,3,4", 1, 1, 2, 3},
    };
    for (const Case& c : cases) {
        // Starting from 9 shows that a refused text still sets all three outputs to 0.
        int32_t y = 9, m = 9, d = 9;
        EXPECT_EQ(ParseDateSpan(c.text, y, m, d), c.ok) << c.text;
        EXPECT_EQ(y, c.years) << c.text;
        EXPECT_EQ(m, c.months) << c.text;
        EXPECT_EQ(d, c.days) << c.text;
    }
    HString text;
    EXPECT_STREQ(FormatDateSpan(-1, 0, 15, text), "-1,0,15");
    EXPECT_EQ(DayOfYear({2020, 12, 31}), 366);
    // 31 days of January, 28 of February and one more make 60.
    EXPECT_EQ(DayOfYear({2021, 3, 1}), 60);
    // A day that does not exist gives 0, which no real day of the year has.
    EXPECT_EQ(DayOfYear({2021, 2, 30}), 0);
    // Century years are leap years only when divisible by 400, so 1900 is not and 2000 is.
    EXPECT_EQ(DaysInYear(1900), 365);
    EXPECT_EQ(DaysInYear(2000), 366);
}
