// Dates and times: validity and stepping rules, and the calendar and local-time conversions
// checked against python3's datetime under fixed time zones.
#include "tktools/date_time.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs a python3 script with the process's TZ and returns its standard output.
std::string RunPython(const std::string& script) {
    // The shell gets the script inside single quotes and passes backslashes and double quotes
    // through unchanged, so a script must hold no single quote itself.
    std::string cmd = "python3 -c '" + script + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {};
    std::string out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // pclose waits for the child and gives its exit status. A Python exception, or a shell that
    // finds no python3, fails the test here with the script shown, yet the output read so far is
    // still returned.
    EXPECT_EQ(pclose(p), 0) << script;
    return out;
}

// Turns each line into one row of its whitespace-separated integers. Reading a line stops at the
// first field that is no integer, so the scripts print plain numbers and the tests address the
// columns by position.
std::vector<std::vector<long long>> Rows(const std::string& text) {
    std::vector<std::vector<long long>> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<long long> row;
        long long v;
        while (fields >> v) row.push_back(v);
        rows.push_back(row);
    }
    return rows;
}

// The time zone belongs to the whole process, and a child started by popen inherits TZ. Setting it
// before the script starts puts the C library and Python under the same rules.
class ZoneTest : public ::testing::Test {
protected:
    void UseZone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    // Switches this process and the oracle to the zone and runs the oracle's script.
    std::vector<std::vector<long long>> OracleIn(const char* tz, const std::string& script) {
        UseZone(tz);
        return Rows(RunPython(script));
    }
    void TearDown() override {
        // TZ is removed rather than put back to an earlier value, so later tests in this process
        // run under the system's default zone.
        unsetenv("TZ");
        tzset();
    }
};

// POSIX zone strings, where the number is what must be added to local time to reach UTC: JST-9 is
// nine hours ahead. M3.5.0 is the last Sunday of March, M11.1.0 the first Sunday of November.
// Tests pick entries by index, so the order matters.
const char* const kZones[] = {
    "JST-9",                          // the system's home: no daylight saving
    "CET-1CEST,M3.5.0,M10.5.0/3",     // daylight saving, east of UTC
    "EST5EDT,M3.2.0,M11.1.0",         // daylight saving, west of UTC
};

// std::to_string promotes the one-byte month and day to int, so they come out as numbers, not
// characters. The tests also compare dates through this text, invalid ones such as 2024-2-31
// included.
std::string Ymd(const HDate& d) {
    return std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day);
}

TEST(DateTest, Validity) {
    // 1900 and -100 are divisible by 100 but not by 400 and have no 29 February, while 2000 and -4
    // have one. The year -32768 is refused even with a good month and day, because it stands for
    // "no date".
    struct Case { int y, m, d; bool valid; } cases[] = {
        {2000, 2, 29, true}, {2024, 2, 29, true}, {1900, 2, 29, false}, {2023, 2, 29, false},
        {-4, 2, 29, true},   {-100, 2, 29, false}, {2024, 4, 31, false}, {2024, 12, 31, true},
        {2024, 0, 1, false}, {2024, 13, 1, false}, {2024, 1, 0, false},  {-32768, 1, 1, false},
        {32767, 12, 31, true},
    };
    for (auto& c : cases) {
        HDate d;
        EXPECT_EQ(d.Set(c.y, c.m, c.d), c.valid ? 1 : 0) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(d.IsValidDate(), c.valid) << c.y << "-" << c.m << "-" << c.d;
    }
    // Numbers too wide for their fields must not turn into a valid date when stored
    // (month 257 cut to a byte would be 1, year 67304 cut to 16 bits 1768).
    struct Wide { int y, m, d; } wide[] = {{2024, 257, 1}, {2024, 1, 257}, {67304, 1, 1}, {-98304, 1, 1}};
    // Day 257 would also become 1 as a byte, and -98304 cut to 16 bits is -32768. Set must judge
    // the numbers as passed, and what it leaves in the fields must still fail IsValidDate.
    for (auto& w : wide) {
        HDate d;
        EXPECT_EQ(d.Set(w.y, w.m, w.d), 0) << w.y << "-" << w.m << "-" << w.d;
        EXPECT_FALSE(d.IsValidDate()) << w.y << "-" << w.m << "-" << w.d;
    }
    EXPECT_FALSE(kEmptyDate.IsValidDate());
    EXPECT_FALSE(kEmptyDate.IsSet());
    EXPECT_EQ(kEmptyDate.GetDaysInMonth(), 0);
    EXPECT_EQ(DaysInMonth(2024, 13), 0);
}

TEST(TimeTest, Validity) {
    // Hour 24 is allowed only as exactly 24:00:00.00; one hundredth more is refused. Hour 268 is
    // 256 + 12 and would pass as 12 if it were cut to a byte before the check.
    struct Case { int h, m, s, hs; bool valid; } cases[] = {
        {24, 0, 0, 0, true},   {24, 0, 0, 1, false},  {24, 1, 0, 0, false}, {23, 59, 59, 99, true},
        {0, 0, 0, 0, true},    {-1, 0, 0, 0, false},  {12, 60, 0, 0, false}, {12, 0, 60, 0, false},
        {12, 0, 0, 100, false}, {12, -1, 0, 0, false}, {268, 0, 0, 0, false},
    };
    for (auto& c : cases) {
        HTime t;
        EXPECT_EQ(t.Set(c.h, c.m, c.s, c.hs), c.valid ? 1 : 0) << c.h << ":" << c.m << ":" << c.s << "." << c.hs;
    }
    HDateTime dt;
    EXPECT_EQ(dt.Set(2024, 2, 29, 24, 0, 0, 0), 1);
    EXPECT_EQ(dt.Set(2024, 2, 30, 12, 0, 0, 0), 0);
    EXPECT_EQ(dt.Set(2024, 2, 29, 12, 61, 0, 0), 0);
    EXPECT_FALSE(kEmptyDateTime.IsValid());
}

TEST(DateTest, CompareIsSignedAndOrdered) {
    HDate a{2024, 3, 1}, b{2024, 2, 29};
    EXPECT_EQ(a.Compare(b), 1);
    EXPECT_EQ(b.Compare(a), -1);
    EXPECT_EQ(a.Compare(a), 0);
    // Empty values sort first: -32767-1-1 is the earliest valid date and 0:00 the earliest time,
    // and both still come after them.
    EXPECT_EQ(kEmptyDate.Compare(HDate{-32767, 1, 1}), -1);
    HTime t1{24, 0, 0, 0}, t2{23, 59, 59, 99};
    EXPECT_EQ(t1.Compare(t2), 1);
    EXPECT_EQ(kEmptyTime.Compare(HTime{0, 0, 0, 0}), -1);
    // The date decides before the time: d1 is 29 February with 24:00, d2 is 1 March with
    // 23:59:59.99, so d1 is smaller although its time is the larger.
    HDateTime d1{b, t1}, d2{a, t2};
    EXPECT_EQ(d1.Compare(d2), -1);
    EXPECT_EQ(d2.Compare(HDateTime{a, t2}), 0);
}

TEST(DateTest, SteppingRules) {
    enum Op { kAddDay, kSubDay, kAddMonth, kSubMonth, kAddYear, kSubYear };
    // m and d are the month and day arguments, 0 meaning none given: stepping forward then lands
    // on the first day of the new month or year, stepping back on the last. A year step turns 29
    // February into the 28th where needed, but AddMonth with day 31 from January leaves 2024-2-31
    // and returns 0. At the ends of the year range the date stays untouched and the result is 0.
    struct Case { HDate from; Op op; int m, d; HDate to; int result; } cases[] = {
        {{2023, 12, 31}, kAddDay, 0, 0, {2024, 1, 1}, 1},
        {{2024, 2, 28}, kAddDay, 0, 0, {2024, 2, 29}, 1},
        {{2023, 2, 28}, kAddDay, 0, 0, {2023, 3, 1}, 1},
        {{2024, 4, 30}, kAddDay, 0, 0, {2024, 5, 1}, 1},
        {{-32768, 2, 28}, kAddDay, 0, 0, {-32768, 2, 28}, 0},
        {{2024, 3, 1}, kSubDay, 0, 0, {2024, 2, 29}, 1},
        {{2024, 1, 1}, kSubDay, 0, 0, {2023, 12, 31}, 1},
        {{2024, 1, 31}, kAddMonth, 0, 31, {2024, 2, 31}, 0},
        {{2024, 12, 5}, kAddMonth, 0, 0, {2025, 1, 1}, 1},
        {{2024, 3, 5}, kSubMonth, 0, 0, {2024, 2, 29}, 1},
        {{2024, 1, 5}, kSubMonth, 0, 10, {2023, 12, 10}, 1},
        {{2024, 6, 1}, kAddYear, 2, 29, {2025, 2, 28}, 1},
        {{2024, 6, 1}, kAddYear, 0, 0, {2025, 1, 1}, 1},
        {{2024, 6, 1}, kSubYear, 0, 0, {2023, 12, 31}, 1},
        {{2024, 6, 1}, kSubYear, 2, 29, {2023, 2, 28}, 1},
        {{32767, 6, 1}, kAddYear, 0, 0, {32767, 6, 1}, 0},
        {{-32767, 6, 1}, kSubYear, 0, 0, {-32767, 6, 1}, 0},
        // The year field must not wrap into "no date" or to the other end of its range.
        {{32767, 12, 31}, kAddDay, 0, 0, {32767, 12, 31}, 0},
        {{32767, 12, 1}, kAddMonth, 0, 1, {32767, 12, 1}, 0},
        {{-32767, 1, 1}, kSubDay, 0, 0, {-32767, 1, 1}, 0},
        {{-32768, -1, -1}, kSubYear, 0, 0, {-32768, -1, -1}, 0},
    };
    for (auto& c : cases) {
        HDate d = c.from;
        int r = 0;
        switch (c.op) {
            case kAddDay: r = d.AddDay(); break;
            case kSubDay: r = d.SubtractDay(); break;
            case kAddMonth: r = d.AddMonth(c.d); break;
            case kSubMonth: r = d.SubtractMonth(c.d); break;
            case kAddYear: r = d.AddYear(c.m, c.d); break;
            case kSubYear: r = d.SubtractYear(c.m, c.d); break;
        }
        EXPECT_EQ(Ymd(d), Ymd(c.to)) << "from " << Ymd(c.from) << " op " << c.op;
        EXPECT_EQ(r, c.result) << "from " << Ymd(c.from) << " op " << c.op;
    }
}

TEST(DateTest, DayOfWeekStepping) {
    // Weekdays count from 0 for Sunday. The step is at least one day, so asking for the current
    // weekday moves a whole week. 1 March 2024 is a Friday, so the previous Thursday (4) is one
    // day back, across the month end.
    struct Case { HDate from; int weekday; bool next; HDate to; } cases[] = {
        {{2024, 6, 2}, 0, true, {2024, 6, 9}},     // a Sunday to the next Sunday
        {{2024, 6, 2}, -1, true, {2024, 6, 9}},    // -1 is one whole week
        {{2024, 6, 2}, 3, true, {2024, 6, 5}},
        {{2024, 6, 2}, 0, false, {2024, 5, 26}},
        {{2024, 3, 1}, 4, false, {2024, 2, 29}},
        {{2037, 12, 30}, 0, true, {2038, 1, 6}},   // past 2037 no weekday is known: a full week
    };
    for (auto& c : cases) {
        HDate d = c.from;
        int r = c.next ? d.NextDayOfWeek(c.weekday) : d.PrevDayOfWeek(c.weekday);
        EXPECT_EQ(Ymd(d), Ymd(c.to)) << Ymd(c.from) << " weekday " << c.weekday;
        EXPECT_EQ(r, 1);
    }
    // -1 means no weekday is known: outside 1970 to 2037, or for a day that does not exist. The
    // first and last days of that span still have one, and both are Thursdays.
    EXPECT_EQ((HDate{1969, 12, 31}).GetDayOfWeek(), -1);
    EXPECT_EQ((HDate{2038, 1, 1}).GetDayOfWeek(), -1);
    EXPECT_EQ((HDate{2024, 2, 30}).GetDayOfWeek(), -1);
    EXPECT_EQ((HDate{1970, 1, 1}).GetDayOfWeek(), 4);
    EXPECT_EQ((HDate{2037, 12, 31}).GetDayOfWeek(), 4);
}

// Walks every day from 1600 to 2400 forwards and backwards, against python's calendar:
// month lengths and leap years, day of year, and the weekday within 1970-2037.
TEST_F(ZoneTest, CalendarWalkMatchesPython) {
    for (const char* tz : {kZones[0], kZones[2]}) {
        auto rows = OracleIn(tz,
            "import datetime\n"
            "d = datetime.date(1600, 1, 1); e = datetime.date(2400, 12, 31); one = datetime.timedelta(1)\n"
            "out = []\n"
            "while d <= e:\n"
            "    w = d.isoweekday() % 7 if 1970 <= d.year <= 2037 else -1\n"
            "    out.append(\"%d %d %d %d %d\" % (d.year, d.month, d.day, w, d.timetuple().tm_yday))\n"
            "    d += one\n"
            "print(\"\\n\".join(out))\n");
        // 801 years: the first 800 are two Gregorian cycles of 146097 days, 292194 in all, and the
        // leap year 2400 adds 366.
        ASSERT_EQ(rows.size(), 292560u);
        HDate d{1600, 1, 1};
        int yday = 1;
        int mismatches = 0;
        // One wrong step shifts the days after it too, so the walk stops after five mismatches
        // instead of reporting thousands.
        for (size_t i = 0; i < rows.size() && mismatches < 5; ++i) {
            const auto& r = rows[i];
            if (i > 0) {
                EXPECT_EQ(d.AddDay(), 1);
                yday = (d.month == 1 && d.day == 1) ? 1 : yday + 1;
            }
            bool same = d.year == r[0] && d.month == r[1] && d.day == r[2] && d.GetDayOfWeek() == r[3] && yday == r[4];
            if (!same) {
                ++mismatches;
                ADD_FAILURE() << tz << ": at " << Ymd(d) << " weekday " << d.GetDayOfWeek() << " yday " << yday
                              << ", python " << r[0] << "-" << r[1] << "-" << r[2] << " " << r[3] << " " << r[4];
            }
        }
        // d still holds the last day of the forward walk and goes back from there. The index is
        // unsigned, so it is tested before it is decremented; at row 0 the date is compared
        // without a further step.
        for (size_t i = rows.size(); i-- > 0 && mismatches < 5;) {
            const auto& r = rows[i];
            if (!(d.year == r[0] && d.month == r[1] && d.day == r[2])) {
                ++mismatches;
                ADD_FAILURE() << tz << ": backwards at " << Ymd(d) << ", python " << r[0] << "-" << r[1] << "-" << r[2];
            }
            if (i > 0) {
                EXPECT_EQ(d.SubtractDay(), 1);
            }
        }
    }
}

// AddMonth and SubtractMonth from every month of 1999-2025 with day arguments around the
// month ends, against python's idea of which dates exist.
TEST(DateTest, MonthSteppingMatchesPython) {
    auto rows = Rows(RunPython(
        "import calendar, datetime\n"
        "def ok(y, m, d):\n"
        "    try:\n"
        "        datetime.date(y, m, d); return 1\n"
        "    except ValueError:\n"
        "        return 0\n"
        "for y in range(1999, 2026):\n"
        "    for m in range(1, 13):\n"
        "        for a in (-1, 0, 1, 15, 28, 29, 30, 31):\n"
        "            ny, nm = (y + 1, 1) if m == 12 else (y, m + 1)\n"
        "            nd = a if a > 0 else 1\n"
        "            py, pm = (y - 1, 12) if m == 1 else (y, m - 1)\n"
        "            pd = a if a > 0 else calendar.monthrange(py, pm)[1]\n"
        "            print(y, m, a, ny, nm, nd, ok(ny, nm, nd), py, pm, pd, ok(py, pm, pd))\n"));
    // 27 years, 12 months and 8 day arguments. Columns 3 to 6 hold the expected date and validity
    // for AddMonth, columns 7 to 10 those for SubtractMonth.
    ASSERT_EQ(rows.size(), 27u * 12 * 8);
    for (const auto& r : rows) {
        // Both start on the 15th, so a start day wrongly carried into the result shows for the
        // other arguments. An argument of 0 or -1 asks for the first day going up and the last
        // going down.
        HDate up{static_cast<int16_t>(r[0]), static_cast<int8_t>(r[1]), 15};
        HDate down = up;
        int upOk = up.AddMonth(static_cast<int32_t>(r[2]));
        int downOk = down.SubtractMonth(static_cast<int32_t>(r[2]));
        EXPECT_TRUE(up.year == r[3] && up.month == r[4] && up.day == r[5] && upOk == r[6])
            << r[0] << "-" << r[1] << " AddMonth(" << r[2] << ") gave " << Ymd(up) << " " << upOk;
        EXPECT_TRUE(down.year == r[7] && down.month == r[8] && down.day == r[9] && downOk == r[10])
            << r[0] << "-" << r[1] << " SubtractMonth(" << r[2] << ") gave " << Ymd(down) << " " << downOk;
    }
}

// Local date-times to timestamps and back, under zones with and without daylight saving:
// ToTime, SetTimeStamp, SetFromTime, the weekday and the distance between samples.
TEST_F(ZoneTest, TimestampsMatchPython) {
    for (const char* tz : kZones) {
        // Noon and midnight every 11 days (clear of the small-hours daylight-saving switches).
        auto rows = OracleIn(tz,
            "import datetime\n"
            "d = datetime.datetime(1970, 1, 2); e = datetime.datetime(2037, 12, 30)\n"
            "while d <= e:\n"
            "    for h, mi, s in ((0, 0, 0), (12, 34, 56)):\n"
            "        t = d.replace(hour=h, minute=mi, second=s)\n"
            "        print(t.year, t.month, t.day, h, mi, s, int(t.timestamp()), t.isoweekday() % 7)\n"
            "    d += datetime.timedelta(11)\n");
        // 2258 sampled days with two times each give 4516 rows. Starting on 2 January keeps the
        // stamps positive: midnight on 1 January 1970 in Japan lies nine hours before the epoch.
        ASSERT_GT(rows.size(), 4000u);
        long long prev = 0;
        int mismatches = 0;
        for (size_t i = 0; i < rows.size() && mismatches < 5; ++i) {
            const auto& r = rows[i];
            HDateTime dt;
            // The 7 hundredths have no place in a time_t of whole seconds: ToTime must still match
            // Python's seconds, and the value read back is compared with 0 hundredths.
            ASSERT_EQ(dt.Set(r[0], r[1], r[2], r[3], r[4], r[5], 7), 1);
            time_t stamp = 0;
            int ok = SetTimeStamp(stamp, r[0], r[1], r[2], r[3], r[4], r[5]);
            HDateTime back;
            back.SetFromTime(static_cast<time_t>(r[6]));
            bool same = dt.ToTime() == r[6] && ok == 1 && stamp == r[6] && dt.date.GetDayOfWeek() == r[7] &&
                        back.Compare(HDateTime{dt.date, HTime{dt.time.hour, dt.time.minute, dt.time.second, 0}}) == 0 &&
                        (i == 0 || dt.ToTime() - prev == r[6] - rows[i - 1][6]);
            if (!same) {
                ++mismatches;
                ADD_FAILURE() << tz << ": " << Ymd(dt.date) << " " << r[3] << ":" << r[4] << ":" << r[5] << " ToTime "
                              << dt.ToTime() << " SetTimeStamp " << ok << "/" << stamp << " weekday "
                              << dt.date.GetDayOfWeek() << " back " << Ymd(back.date) << " " << int(back.time.hour)
                              << "; python " << r[6] << " weekday " << r[7];
            }
            prev = dt.ToTime();
        }
    }
}

// Instants spread over the 32-bit range (both signs) to local fields, against python.
TEST_F(ZoneTest, SetFromTimeMatchesPython) {
    for (const char* tz : kZones) {
        // The step is 88 days, 14 hours, 12 minutes and 1 second, so the samples drift through the
        // seasons and the times of day. The extra values add the top of the range and the seconds
        // around the epoch.
        auto rows = OracleIn(tz,
            "import datetime\n"
            "for t in list(range(-2147483648, 2147483647, 7654321)) + [2147483647, -1, 0, 1]:\n"
            "    d = datetime.datetime.fromtimestamp(t)\n"
            "    print(t, d.year, d.month, d.day, d.hour, d.minute, d.second)\n");
        ASSERT_GT(rows.size(), 500u);
        for (const auto& r : rows) {
            HDateTime dt = kEmptyDateTime;
            EXPECT_EQ(dt.SetFromTime(static_cast<time_t>(r[0])), 1);
            HDateTime want;
            want.Set(r[1], r[2], r[3], r[4], r[5], r[6], 0);
            EXPECT_EQ(dt.Compare(want), 0) << tz << " t=" << r[0] << " gave " << Ymd(dt.date) << " "
                                           << int(dt.time.hour) << ":" << int(dt.time.minute);
        }
    }
}

TEST_F(ZoneTest, SetTimeStampLimits) {
    UseZone(kZones[0]);
    // 24:00 becomes 0:00 of the next day, across a month or year end as well, but not on 31
    // December 2037, where the result would lie in 2038. For refused input, local is not looked
    // at.
    struct Case { int y, m, d, h, mi, s; bool ok; HDateTime local; } cases[] = {
        {2024, 2, 29, 24, 0, 0, true, {{2024, 3, 1}, {0, 0, 0, 0}}},
        {2024, 12, 31, 24, 0, 0, true, {{2025, 1, 1}, {0, 0, 0, 0}}},
        {2037, 12, 31, 24, 0, 0, false, {}},
        {2037, 12, 31, 23, 59, 59, true, {{2037, 12, 31}, {23, 59, 59, 0}}},
        {1970, 1, 1, 9, 0, 0, true, {{1970, 1, 1}, {9, 0, 0, 0}}},
        {1969, 12, 31, 12, 0, 0, false, {}},
        {2038, 1, 1, 0, 0, 0, false, {}},
        {2023, 2, 29, 12, 0, 0, false, {}},
        {2024, 2, 29, 24, 0, 1, false, {}},
        {2024, 5, 1, 12, 60, 0, false, {}},
    };
    for (auto& c : cases) {
        // 12345 is 12:25:45 on 1 January 1970 in Japan, which matches none of the expected values,
        // so a call that returned 1 without storing a stamp would be noticed.
        time_t t = 12345;
        EXPECT_EQ(SetTimeStamp(t, c.y, c.m, c.d, c.h, c.mi, c.s), c.ok ? 1 : 0) << c.y << "-" << c.m << "-" << c.d;
        if (!c.ok) continue;
        HDateTime back;
        back.SetFromTime(t);
        EXPECT_EQ(back.Compare(c.local), 0) << c.y << "-" << c.m << "-" << c.d << " " << c.h;
    }
    time_t t;
    SetTimeStamp(t, 1970, 1, 1, 9, 0, 0);
    EXPECT_EQ(t, 0);  // 09:00 in Japan is the epoch
    EXPECT_EQ(DaysInMonth1970(2024, 2), 29);
    EXPECT_EQ(DaysInMonth1970(2100, 2), 0);
    EXPECT_EQ(DaysInMonth1970(1969, 12), 0);
}

}  // namespace
