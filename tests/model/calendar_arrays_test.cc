// Calendar record arrays: grid shapes against python3's calendar, records filed on the right day
// also across daylight-saving changes, list calendars across a year end and longer than a year,
// and the bounds of the template methods.
#include "model/calendar_arrays.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "tests/support/days_and_zones.h"
#include "tests/support/python_oracle.h"
#include "tests/support/raised_code.h"
#include "tktools/args.h"
#include "tktools/exceptions.h"

namespace {

// Far beyond the years the runtime's local time reaches (1970-2037) too.
TEST(CalendarGridTest, ShapesMatchPythonsCalendarForEveryMonthOf1900To2100) {
    const auto rows = oracle::Rows(oracle::Tool("calendar_grid_cases.py"));
    ASSERT_EQ(rows.size(), 201u * 12u);
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 5u);
        HDBCalendarRecordIDArray grid(OnDay(std::stoi(row[0]), std::stoi(row[1]), 15));
        SCOPED_TRACE(row[0] + "-" + row[1]);
        EXPECT_EQ(Iso(grid.GetStartDate()), row[2]);
        EXPECT_EQ(Iso(grid.GetEndDate()), row[3]);
        EXPECT_EQ(grid.GetCellCount(), std::stoi(row[4]));
    }
}

// Every day of the grid gets its own record; each must be found on its day and nowhere else.
void FileEveryDay(int32_t year, int32_t month) {
    HDBCalendarRecordIDArray grid(OnDay(year, month, 1));
    HDate day = grid.GetStartDate();
    for (int32_t n = 1; n <= grid.GetCellCount(); ++n, day.AddDay()) ASSERT_TRUE(grid.File(day, n)) << Iso(day);
    day = grid.GetStartDate();
    for (int32_t n = 1; n <= grid.GetCellCount(); ++n, day.AddDay()) {
        EXPECT_EQ(grid.GetRecordCount(day), 1) << Iso(day);
        EXPECT_EQ(grid.GetRecordID(day, 0), n) << Iso(day);
    }
    EXPECT_FALSE(grid.File(day, 99));  // the Sunday after the grid
}

TEST(CalendarGridTest, RecordsLandOnTheirDayWithAndWithoutDaylightSaving) {
    for (const char* zone : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0"}) {
        ScopedZone scoped(zone);
        SCOPED_TRACE(zone);
        // The change months of both zones, and a month without a change.
        for (int32_t month : {3, 10, 11, 6}) FileEveryDay(2026, month);
    }
}

TEST(CalendarGridTest, BoundsOfTheTemplateMethods) {
    HDBCalendarRecordIDArray grid(OnDay(2026, 3, 10));
    ASSERT_TRUE(grid.File(OnDay(2026, 4, 4), 7));  // a day of the next month on the grid
    ASSERT_TRUE(grid.File(OnDay(2026, 4, 4), 8));
    EXPECT_FALSE(grid.File(OnDay(2026, 4, 5), 9));
    EXPECT_FALSE(grid.File(OnDay(2026, 2, 28), 9));

    const struct {
        HDate day;
        int32_t position;
        int32_t id;
    } cases[] = {
        {OnDay(2026, 4, 4), 0, 7}, {OnDay(2026, 4, 4), 1, 8}, {OnDay(2026, 4, 4), 2, 0},
        {OnDay(2026, 4, 4), -1, 0}, {OnDay(2026, 4, 5), 0, 0}, {OnDay(2026, 3, 1), 0, 0},
    };
    for (const auto& c : cases) {
        HArgs args;
        args.Add(DateValue(c.day));
        args.Add(LongValue(c.position));
        EXPECT_EQ(grid.Call("getrecordid", args).AsInt(), c.id) << Iso(c.day) << " " << c.position;
    }
    HArgs count;
    count.Add(DateValue(OnDay(2026, 4, 4)));
    EXPECT_EQ(grid.Call("GetRecordCount", count).AsInt(), 2);
    EXPECT_TRUE(grid.Call("Other", count).IsEmpty());
}

TEST(CalendarListTest, SlotsCountMonthsSinceTheStart) {
    HDBCalendarListRecordIDArray three(OnDay(2025, 11, 20), 3);
    EXPECT_EQ(Iso(three.GetStartDate()), "2025-11-01");
    EXPECT_EQ(Iso(three.GetEndDate()), "2026-02-01");
    ASSERT_TRUE(three.File(OnDay(2026, 1, 31), 5));
    EXPECT_FALSE(three.File(OnDay(2026, 2, 1), 6));
    EXPECT_FALSE(three.File(OnDay(2025, 10, 31), 6));
    EXPECT_EQ(three.GetRecordCount(2), 1);
    EXPECT_EQ(three.GetRecordID(2, 0), 5);

    // Fourteen months: November and December of both years keep their own slots.
    HDBCalendarListRecordIDArray fourteen(OnDay(2025, 11, 1), 14);
    const struct {
        HDate day;
        int32_t slot;
    } cases[] = {{OnDay(2025, 11, 3), 0}, {OnDay(2025, 12, 3), 1}, {OnDay(2026, 1, 3), 2},
                 {OnDay(2026, 11, 3), 12}, {OnDay(2026, 12, 31), 13}};
    int32_t record = 0;
    for (const auto& c : cases) ASSERT_TRUE(fourteen.File(c.day, ++record)) << Iso(c.day);
    record = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(fourteen.GetRecordCount(c.slot), 1) << c.slot;
        EXPECT_EQ(fourteen.GetRecordID(c.slot, 0), ++record) << c.slot;
    }
    EXPECT_FALSE(fourteen.File(OnDay(2027, 1, 1), 9));
}

TEST(CalendarListTest, BoundsOfTheTemplateMethods) {
    HDBCalendarListRecordIDArray list(OnDay(2026, 1, 1), 2);
    ASSERT_TRUE(list.File(OnDay(2026, 2, 2), 4));
    HArgs none;
    EXPECT_EQ(list.Call("GetMonthCount", none).AsInt(), 2);
    const struct {
        int32_t month, position, id;
    } cases[] = {{1, 0, 4}, {2, 0, 0}, {-1, 0, 0}};
    for (const auto& c : cases) {
        HArgs args;
        args.Add(LongValue(c.month));
        args.Add(LongValue(c.position));
        EXPECT_EQ(list.Call("GetRecordID", args).AsInt(), c.id) << c.month;
    }
    // Inside the months, a position past the month's records is an error, unlike on the grid.
    EXPECT_THROW(list.GetRecordID(1, 1), HInvalidArgumentException);
    EXPECT_THROW(list.GetRecordID(0, 0), HInvalidArgumentException);
    EXPECT_EQ(list.GetRecordCount(5), 0);
}

// A slot is made per month, so the count is refused before any is: below 1, or reaching past
// December 32767, the last month a date holds. A list that ends in that month still files it.
TEST(CalendarListTest, MonthCountsOutOfRangeAreRefusedBeforeAnySlotIsMade) {
    const int32_t refused = Code(HErrorCode::kInvalidArgument);
    const struct {
        HDate start;
        int32_t months;
        int32_t code;
    } cases[] = {{OnDay(2026, 1, 1), 0, refused},          {OnDay(2026, 1, 1), -1, refused},
                 {OnDay(2026, 1, 1), INT32_MIN, refused},  {OnDay(2026, 1, 1), 2000000000, refused},
                 {OnDay(2026, 1, 1), INT32_MAX, refused},  {OnDay(32767, 11, 5), 3, refused},
                 {OnDay(32767, 11, 5), 2, 0},              {OnDay(2026, 1, 1), 1, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(RaisedCode([&] { HDBCalendarListRecordIDArray list(c.start, c.months); }), c.code)
            << Iso(c.start) << " + " << c.months;
        EXPECT_EQ(RaisedCode([&] { CheckCalendarMonthCount(c.start, c.months); }), c.code);
    }
    HDBCalendarListRecordIDArray last(OnDay(32767, 11, 5), 2);
    ASSERT_TRUE(last.File(OnDay(32767, 12, 31), 8));
    EXPECT_EQ(last.GetRecordID(1, 0), 8);
}

}  // namespace
