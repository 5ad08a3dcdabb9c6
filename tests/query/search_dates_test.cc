// The date ranges of searches: the twelve relative-date words and day spans for every request
// date of 2023-2025 against python3's datetime worked one step at a time
// (tools/search_date_cases.py); the range check of day spans at its limits; the names.
#include "query/search_dates.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "query/date_calc.h"
#include "tests/model/model_fixture.h"
#include "tests/support/python_oracle.h"

namespace {

// Takes parts with or without leading zeros, so "2024-2-29" gives {2024, 2, 29}. The values pass
// through int because %d writes an int, and are then narrowed to the fields of HDate. A part that
// can't be read stays 0.
HDate FromYmd(const std::string& text) {
    int y = 0, m = 0, d = 0;
    std::sscanf(text.c_str(), "%d-%d-%d", &y, &m, &d);
    return {static_cast<int16_t>(y), static_cast<int8_t>(m), static_cast<int8_t>(d)};
}

// The month and day are int8_t; std::to_string prints them as numbers, where a stream would print
// characters. Nothing is padded, so 1 March 2024 gives "2024-3-1" and the expected texts must have
// the same form.
std::string Ymd(const HDate& d) { return std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day); }

}  // namespace

TEST(SearchDates, RangesAndSpansAgreeWithPythonDatetime) {
    const std::vector<oracle::Row> rows = oracle::Rows(oracle::Tool("search_date_cases.py"));
    // 2023 to 2025 have 365 + 366 + 365 = 1096 days, so the range rows alone number 1096 * 12 =
    // 13152. Without this check a script that printed nothing would pass the loop below unnoticed.
    ASSERT_GT(rows.size(), 1096u * 12);
    size_t ranges = 0, spans = 0;
    for (const oracle::Row& r : rows) {
        if (r[0] == "range") {
            HDate first{}, last{};
            // A range row holds the request date, the word, and the first and last day expected.
            // ASSERT stops at a refused word, because first and last could not be compared then.
            ASSERT_TRUE(GetDateKeywordRange(FromYmd(r[1]), DateKeywordFromName(r[2].c_str()), first, last)) << r[2];
            EXPECT_EQ(Ymd(first) + " " + Ymd(last), r[3] + " " + r[4]) << r[1] << " " << r[2];
            ++ranges;
        } else {
            // A span row holds the start date, the count, the name of the unit and the date
            // expected.
            const HDate moved = MoveDateBySpan(FromYmd(r[1]), std::stoi(r[2]), DaySpanUnitFromName(r[3].c_str()));
            EXPECT_EQ(Ymd(moved), r[4]) << r[1] << " " << r[2] << " " << r[3];
            ++spans;
        }
    }
    // Exactly one range for each request date and word; a row too few or too many fails here even
    // if every compared row agreed.
    EXPECT_EQ(ranges, 1096u * 12);
    EXPECT_GT(spans, 1096u * 30);
    // Words without a range.
    HDate first{}, last{};
    // The date is a valid leap day, so it is the word that makes the call return false.
    for (DateKeyword word : {DateKeyword::kDaySpan, DateKeyword::kDay, DateKeyword::kNone})
        EXPECT_FALSE(GetDateKeywordRange(FromYmd("2024-2-29"), word, first, last));
}

TEST(SearchDates, HugeSpansAreComputedNotWalked) {
    // A count near the long's limit takes no longer than a small one; the date is held at the
    // calendar's end and reported out of range.
    bool inRange = true;
    // INT32_MAX days are close to 5.9 million years, far past the last supported day, so the
    // result stops at 32766-12-31.
    EXPECT_EQ(Ymd(MoveDateBySpan(FromYmd("2024-2-29"), INT32_MAX, DaySpanUnit::kDaysAfter, &inRange)), "32766-12-31");
    EXPECT_FALSE(inRange);
    EXPECT_EQ(Ymd(MoveDateBySpan(FromYmd("2024-2-29"), INT32_MAX, DaySpanUnit::kMonthsBefore, &inRange)), "1-1-1");
    EXPECT_FALSE(inRange);
    // 6024 is a leap year too, so the 29th survives and the flag, left false by the call before,
    // must be set to true again.
    EXPECT_EQ(Ymd(MoveDateBySpan(FromYmd("2024-2-29"), 4000, DaySpanUnit::kYearsAfter, &inRange)), "6024-2-29");
    EXPECT_TRUE(inRange);
    // 31 February doesn't exist, so the day is cut to the last of the month, the 29th in 2024. The
    // flag argument may be left out.
    EXPECT_EQ(Ymd(MoveDateBySpan(FromYmd("2024-1-31"), 1, DaySpanUnit::kMonthsAfter)), "2024-2-29");
}

class DaySpanRange : public ModelTest {};

// The limits are worked out from the fixture's request date, so the cases hold whatever day that
// is.
TEST_F(DaySpanRange, AtZeroTheYearLimitsAnd40000) {
    const HDate today = services.GetRequestDateTime().date;
    const int32_t year = today.year;
    // Days from the request date to 32766-12-31 and to 0001-01-01.
    const int32_t daysToEnd = static_cast<int32_t>(DayNumber(32766, 12, 31) - DayNumber(year, today.month, today.day));
    const int32_t daysToStart = static_cast<int32_t>(DayNumber(year, today.month, today.day) - DayNumber(1, 1, 1));
    // Whole years to 32766 and then the months left to December. From May 2024 that is 30742 * 12
    // + 7 = 368911. December has 31 days, so no day of the month has to be cut there.
    const int32_t monthsToEnd = (32766 - year) * 12 + (12 - today.month);
    struct Case {
        int32_t count;
        DaySpanUnit unit;
        bool expected;
    };
    // For each unit and direction the last count accepted stands beside the first one refused.
    // Going back (year - 1) * 12 + month - 1 months reaches January of year 1, from May 2024 with
    // 24280; one more leaves the calendar. 0 and negative counts are refused. 40000 fails as years
    // but passes as days, some 109 years: the date reached decides, not the size of the count.
    const Case cases[] = {
        {0, DaySpanUnit::kDaysAfter, 0},
        {-1, DaySpanUnit::kDaysAfter, 0},
        {1, DaySpanUnit::kDaysAfter, 1},
        {daysToEnd, DaySpanUnit::kDaysAfter, 1},
        {daysToEnd + 1, DaySpanUnit::kDaysAfter, 0},
        {daysToStart, DaySpanUnit::kDaysBefore, 1},
        {daysToStart + 1, DaySpanUnit::kDaysBefore, 0},
        {monthsToEnd, DaySpanUnit::kMonthsAfter, 1},
        {monthsToEnd + 1, DaySpanUnit::kMonthsAfter, 0},
        {(year - 1) * 12 + today.month - 1, DaySpanUnit::kMonthsBefore, 1},
        {(year - 1) * 12 + today.month, DaySpanUnit::kMonthsBefore, 0},
        {32766 - year, DaySpanUnit::kYearsAfter, 1},
        {32767 - year, DaySpanUnit::kYearsAfter, 0},
        {year - 1, DaySpanUnit::kYearsBefore, 1},
        {year, DaySpanUnit::kYearsBefore, 0},
        {40000, DaySpanUnit::kYearsAfter, 0},
        {40000, DaySpanUnit::kDaysAfter, 1},
        {INT32_MAX, DaySpanUnit::kYearsAfter, 0},
        {INT32_MAX, DaySpanUnit::kDaysBefore, 0},
    };
    // The start date is checked as well: one day is a harmless count, but 30 February is no date
    // to count from.
    EXPECT_FALSE(IsDaySpanInRange(HDate{2024, 2, 30}, 1, DaySpanUnit::kDaysAfter)) << "an invalid today";
    for (const Case& c : cases)
        EXPECT_EQ(IsDaySpanInRange(today, c.count, c.unit), c.expected) << c.count << " unit " << static_cast<int>(c.unit);
}

TEST(SearchNames, LookUpWithoutCaseAndFallBack) {
    struct Case {
        const char* name;
        int32_t op, unit, word;
    };
    // Each name goes through all three lookups, so a row also shows that a name of one kind falls
    // back in the other two. The fallbacks are 0 for the operator, 0 for the unit and 15 for the
    // word. Word 0 is "today", which is why an unknown word can't be 0. "Week" alone is no word,
    // while "ThisWeek" is 3.
    const Case cases[] = {
        {"CO", 0, 0, 15},  {"co", 0, 0, 15},      {"Co", 0, 0, 15},   {"XX", 0, 0, 15},        {"", 0, 0, 15},
        {"ne", 3, 0, 15},  {"le", 9, 0, 15},      {"NO", 11, 0, 15},  {"dx", 0, 0, 15},        {"mb", 0, 3, 15},
        {"YB", 0, 5, 15},  {"today", 0, 0, 0},    {"Week", 0, 0, 15}, {"NEXTYEAR", 0, 0, 11},  {"DaySpan", 0, 0, 12},
        {"day", 0, 0, 13}, {"ThisWeek", 0, 0, 3}, {nullptr, 0, 0, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(static_cast<int32_t>(SearchOperatorFromName(c.name)), c.op);
        EXPECT_EQ(static_cast<int32_t>(DaySpanUnitFromName(c.name)), c.unit);
        EXPECT_EQ(static_cast<int32_t>(DateKeywordFromName(c.name)), c.word);
    }
}

TEST(SearchDates, ComparatorIgnoresHundredthsAndOptionalSeconds) {
    // The two times share hour and minute and differ in seconds and hundredths, so the last
    // argument alone decides: 0 makes them equal, 1 lets the seconds count.
    const HTime a{10, 15, 59, 99}, b{10, 15, 0, 0}, invalid{-1, -1, -1, -1};
    EXPECT_EQ(HDBDateTimeComparator::CompareTime(a, b, 0), 0);
    EXPECT_GT(HDBDateTimeComparator::CompareTime(a, b, 1), 0);
    // 9:59:59 has the larger minute and second but still comes first, since the hour is compared
    // before them.
    EXPECT_LT(HDBDateTimeComparator::CompareTime(HTime{9, 59, 59, 0}, b, 0), 0);
    const HDate day = FromYmd("2024-2-29");
    EXPECT_EQ(HDBDateTimeComparator::CompareDateTime({day, a}, {day, b}, 0), 0);
    EXPECT_GT(HDBDateTimeComparator::CompareDateTime({day, a}, {day, b}, 1), 0);
    EXPECT_EQ(HDBDateTimeComparator::CompareDateTime({day, invalid}, {day, b}, 1), 0) << "an invalid time: dates decide";
    // The earlier date wins although its time of day is the later one.
    EXPECT_LT(HDBDateTimeComparator::CompareDateTime({FromYmd("2024-2-28"), a}, {day, b}, 1), 0);
}
