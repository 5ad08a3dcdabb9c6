// The date and time display forms against texts written out by hand: every format code on
// dates, times and date-times, the era boundaries (the newest era included), the 12-hour clock
// at midnight, noon and the end of the day, seconds on and off, codes that differ only by case,
// and the weekday of every date 1900-2100 against python3's calendar.
#include "records/date_time_printer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/date_calc.h"
#include "server/response_buffer.h"
#include "tests/support/python_oracle.h"
#include "tests/records/sjis_words.h"

using namespace sjis;

namespace {

struct DateCase {
    HDate date;
    const char* code;
    // A std::string and not a literal pointer, because many rows join their text from the sjis
    // words at run time.
    std::string expected;
};

struct TimeCase {
    HTime time;
    const char* code;
    // 1 writes the seconds and 0 leaves them out; the code itself has no say in this.
    int32_t seconds;
    std::string expected;
};

struct DateTimeCase {
    HDateTime dateTime;
    const char* code;
    int32_t seconds;
    std::string expected;
};

// The printer appends to the string it is given, so this helper and the two below start from an
// empty one and return just the text of a single call.
std::string Date(const HDate& date, const char* code) {
    std::string out;
    GetDateTimePrinter().AppendDate(out, date, code);
    return out;
}
std::string Time(const HTime& time, const char* code, int32_t seconds) {
    std::string out;
    GetDateTimePrinter().AppendTime(out, time, code, seconds);
    return out;
}
std::string DateTime(const HDateTime& dateTime, const char* code, int32_t seconds) {
    std::string out;
    GetDateTimePrinter().AppendDateTime(out, dateTime, code, seconds);
    return out;
}

}  // namespace

TEST(DateTimePrinter, EveryDateCode) {
    // Month and day have one digit each, so that any zero padding would show: 3/5 and not 03/05.
    const HDate d{2009, 3, 5};
    const std::vector<DateCase> cases = {
        {d, nullptr, "2009/3/5"},
        {d, "", "2009/3/5"},
        {d, "nmd", "3/5"},
        {d, "emddt", "H21.3.5"},
        {d, "emdjp", kHeisei + "21" + kNen + "3" + kGatsu + "5" + kNichi},
        {d, "emnjp", kHeisei + "21" + kNen + "3" + kGatsu},
        {d, "ymdjp", "2009" + kNen + "3" + kGatsu + "5" + kNichi},
        {d, "ymnjp", "2009" + kNen + "3" + kGatsu},
        {d, "nmdjp", "3" + kGatsu + "5" + kNichi},
        {d, "nmnjp", "3" + kGatsu},
        {d, "y", "2009"},
        {d, "ym", "2009/3"},
        {d, "ymd", "2009/3/5"},
        // Time and date-time codes and codes in another case are the default.
        {d, "12", "2009/3/5"},
        {d, "24jp", "2009/3/5"},
        {d, "24ymdjp", "2009/3/5"},
        {d, "YMD", "2009/3/5"},
        {d, "Emdjp", "2009/3/5"},
        {d, "ymd ", "2009/3/5"},
        // An invalid date is written as it stands.
        {{2009, 2, 30}, "ymdjp", "2009" + kNen + "2" + kGatsu + "30" + kNichi},
        {{-5, 13, 0}, "", "-5/13/0"},
    };
    // A null code is a valid input here, but a null char pointer must not be streamed, so the
    // message replaces it with a word.
    for (const DateCase& c : cases) EXPECT_EQ(Date(c.date, c.code), c.expected) << (c.code ? c.code : "(null)");
}

TEST(DateTimePrinter, EraBoundaries) {
    struct EraCase {
        HDate date;
        std::string jp;    // emdjp
        std::string dots;  // emddt
    };
    const std::string y = kNen, m = kGatsu, n = kNichi;
    // The rows pair the last day of an era with the first day of the next. The era year counts
    // calendar years from the starting one: 1926 - 1912 + 1 = 15 on 24 December, then year 1 of
    // the next era a day later, and 1 January 1869 is already year 2. The first year is a word in
    // the emdjp form but the digit 1 in emddt. Before 8 September 1868 the plain year stands
    // without an era.
    const std::vector<EraCase> cases = {
        {{1868, 9, 7}, "1868" + y + "9" + m + "7" + n, "1868.9.7"},
        {{1868, 9, 8}, kMeiji + kGan + y + "9" + m + "8" + n, "M1.9.8"},
        {{1868, 12, 31}, kMeiji + kGan + y + "12" + m + "31" + n, "M1.12.31"},
        {{1869, 1, 1}, kMeiji + "2" + y + "1" + m + "1" + n, "M2.1.1"},
        {{1912, 7, 29}, kMeiji + "45" + y + "7" + m + "29" + n, "M45.7.29"},
        {{1912, 7, 30}, kTaisho + kGan + y + "7" + m + "30" + n, "T1.7.30"},
        {{1926, 12, 24}, kTaisho + "15" + y + "12" + m + "24" + n, "T15.12.24"},
        {{1926, 12, 25}, kShowa + kGan + y + "12" + m + "25" + n, "S1.12.25"},
        {{1989, 1, 7}, kShowa + "64" + y + "1" + m + "7" + n, "S64.1.7"},
        {{1989, 1, 8}, kHeisei + kGan + y + "1" + m + "8" + n, "H1.1.8"},
        {{2019, 4, 30}, kHeisei + "31" + y + "4" + m + "30" + n, "H31.4.30"},
        {{2019, 5, 1}, kReiwa + kGan + y + "5" + m + "1" + n, "R1.5.1"},
        {{2024, 2, 29}, kReiwa + "6" + y + "2" + m + "29" + n, "R6.2.29"},
        {{1, 1, 1}, "1" + y + "1" + m + "1" + n, "1.1.1"},
    };
    for (const EraCase& c : cases) {
        // The casts to int make month and day print as numbers; a stream would print an int8_t as
        // a character.
        SCOPED_TRACE(testing::Message() << c.date.year << "-" << int(c.date.month) << "-" << int(c.date.day));
        EXPECT_EQ(Date(c.date, "emdjp"), c.jp);
        EXPECT_EQ(Date(c.date, "emddt"), c.dots);
    }
    // The month form keeps the era year and "元".
    EXPECT_EQ(Date({1926, 12, 25}, "emnjp"), kShowa + kGan + y + "12" + m);
    EXPECT_EQ(Date({1868, 9, 7}, "emnjp"), "1868" + y + "9" + m);
}

TEST(DateTimePrinter, EveryTimeCode) {
    // The fourth member, 55 in morning and 99 in late, appears in no expected text and rounds
    // nothing up: late stays 23:59:59. The hour 24 is a valid end of day, distinct from midnight.
    const HTime midnight{0, 0, 0, 0}, early{0, 5, 9, 0}, morning{9, 5, 7, 55}, noon{12, 0, 0, 0},
        afternoon{13, 7, 0, 0}, late{23, 59, 59, 99}, end{24, 0, 0, 0};
    // Hours are unpadded, minutes and seconds have two digits. On the 12-hour clock 0 and 24 both
    // become 12 AM, 12 becomes 12 PM and 13 becomes 1 PM, while the 24-hour forms keep 24:00. The
    // jp forms put the half of the day before the hour instead of after the time.
    const std::vector<TimeCase> cases = {
        {morning, nullptr, 0, "9:05"},
        {morning, "", 1, "9:05:07"},
        {late, "", 1, "23:59:59"},
        {end, "", 0, "24:00"},
        {early, "12", 1, "12:05:09 AM"},
        {midnight, "12", 0, "12:00 AM"},
        {noon, "12", 0, "12:00 PM"},
        {afternoon, "12", 1, "1:07:00 PM"},
        {late, "12", 1, "11:59:59 PM"},
        {end, "12", 0, "12:00 AM"},
        {morning, "24jp", 1, "9" + kJi + "05" + kFun + "07" + kByo},
        {morning, "24jp", 0, "9" + kJi + "05" + kFun},
        {end, "24jp", 0, "24" + kJi + "00" + kFun},
        {afternoon, "12jp", 0, kGogo + "1" + kJi + "07" + kFun},
        {midnight, "12jp", 1, kGozen + "12" + kJi + "00" + kFun + "00" + kByo},
        {noon, "12jp", 0, kGogo + "12" + kJi + "00" + kFun},
        {end, "12jp", 0, kGozen + "12" + kJi + "00" + kFun},
        // Date and date-time codes, and codes in another case, are the default.
        {afternoon, "ymdjp", 0, "13:07"},
        {afternoon, "12ymdjp", 0, "13:07"},
        {afternoon, "24JP", 0, "13:07"},
        {afternoon, "12JP", 1, "13:07:00"},
        // An invalid time is written as it stands.
        {{25, 61, 70, 0}, "", 1, "25:61:70"},
    };
    for (const TimeCase& c : cases)
        EXPECT_EQ(Time(c.time, c.code, c.seconds), c.expected) << (c.code ? c.code : "(null)") << " " << c.seconds;
}

TEST(DateTimePrinter, EveryDateTimeCode) {
    const HDateTime t{{2009, 3, 5}, {13, 7, 9, 0}};
    const std::string ymd = "2009" + kNen + "3" + kGatsu + "5" + kNichi, md = "3" + kGatsu + "5" + kNichi;
    // Both pieces stop at the minutes; rows with seconds on add the 09 and its word themselves.
    const std::string t24 = "13" + kJi + "07" + kFun, t12 = kGogo + "1" + kJi + "07" + kFun;
    // The codes y, ym and ymd drop the time altogether, even with seconds on. A time of 24:00 does
    // not move the date on: 7 January 1989 stays in year 64 of its era, though the next day begins
    // a new one.
    const std::vector<DateTimeCase> cases = {
        {t, nullptr, 0, "2009/3/5 13:07"},
        {t, "", 1, "2009/3/5 13:07:09"},
        {t, "y", 1, "2009"},
        {t, "ym", 1, "2009/3"},
        {t, "ymd", 1, "2009/3/5"},
        {t, "12", 0, "2009/3/5 1:07 PM"},
        {t, "12", 1, "2009/3/5 1:07:09 PM"},
        {t, "24ymdjp", 0, ymd + " " + t24},
        {t, "12ymdjp", 1, ymd + " " + t12 + "09" + kByo},
        {t, "24nmdjp", 0, md + " " + t24},
        {t, "12nmdjp", 0, md + " " + t12},
        {t, "24emdjp", 1, kHeisei + "21" + kNen + "3" + kGatsu + "5" + kNichi + " " + t24 + "09" + kByo},
        {t, "12emdjp", 0, kHeisei + "21" + kNen + "3" + kGatsu + "5" + kNichi + " " + t12},
        {{{2019, 5, 1}, {0, 0, 0, 0}}, "24emdjp", 1,
         kReiwa + kGan + kNen + "5" + kGatsu + "1" + kNichi + " 0" + kJi + "00" + kFun + "00" + kByo},
        {{{1989, 1, 7}, {24, 0, 0, 0}}, "12emdjp", 0,
         kShowa + "64" + kNen + "1" + kGatsu + "7" + kNichi + " " + kGozen + "12" + kJi + "00" + kFun},
        {{{1868, 9, 7}, {9, 5, 0, 0}}, "24emdjp", 0,
         "1868" + kNen + "9" + kGatsu + "7" + kNichi + " 9" + kJi + "05" + kFun},
        // Date codes and time codes that are not date-time codes are the default.
        {t, "nmd", 0, "2009/3/5 13:07"},
        {t, "emdjp", 0, "2009/3/5 13:07"},
        {t, "ymdjp", 0, "2009/3/5 13:07"},
        {t, "24jp", 0, "2009/3/5 13:07"},
        {t, "12jp", 0, "2009/3/5 13:07"},
        {t, "YMD", 0, "2009/3/5 13:07"},
        {t, "12YMDJP", 0, "2009/3/5 13:07"},
    };
    for (const DateTimeCase& c : cases)
        EXPECT_EQ(DateTime(c.dateTime, c.code, c.seconds), c.expected) << (c.code ? c.code : "(null)") << " " << c.seconds;
}

TEST(DateTimePrinter, WritesToThePage) {
    HResponse page;
    // The Print methods write to the page, which is buffered here so that its text can be read
    // back.
    page.BeginOutputBuffering(true, 0);
    GetDateTimePrinter().PrintDate(page, {2009, 3, 5}, "emddt");
    GetDateTimePrinter().PrintTime(page, {0, 5, 9, 0}, "12", 1);
    GetDateTimePrinter().PrintDateTime(page, {{2009, 3, 5}, {13, 7, 9, 0}}, "ymd", 0);
    // The three texts follow each other without a separator, H21.3.5 then 12:05:09 AM then
    // 2009/3/5, so spacing is left to the caller. The last has no time because of its ymd code.
    EXPECT_EQ(page.GetPageText(), "H21.3.512:05:09 AM2009/3/5");
}

// python3's calendar names the weekday of every day 1900-2100; the runtime's covers 1970-2037.
TEST(GregorianDayOfWeek, AgreesWithPythonOverTwoCenturies) {
    // The program is one double-quoted argument, so its Python uses single quotes only, and the
    // doubled backslashes let Python itself expand the tabs. Python counts Monday as 0; adding 1
    // modulo 7 turns that into Sunday 0 to Saturday 6, the numbering of GregorianDayOfWeek.
    const std::string program =
        "-c \"import datetime\n"
        "d = datetime.date(1900, 1, 1)\n"
        "while d.year <= 2100:\n"
        "    print('%d\\t%d\\t%d\\t%d' % (d.year, d.month, d.day, (d.weekday() + 1) % 7))\n"
        "    d += datetime.timedelta(days=1)\n\"";
    std::vector<oracle::Row> rows = oracle::Rows(program);
    // 201 years of 365 days are 73365, plus 49 leap days, as 1900 and 2100 have none. Stopping
    // here keeps a failed Python run with no rows from passing as a loop without errors.
    ASSERT_EQ(rows.size(), 73414u);
    int wrong = 0;
    for (const oracle::Row& r : rows) {
        HDate date{static_cast<int16_t>(std::stoi(r[0])), static_cast<int8_t>(std::stoi(r[1])),
                   static_cast<int8_t>(std::stoi(r[2]))};
        // The count rises on each mismatch, but only the first four are reported by date, so a
        // broken formula does not flood the log with thousands of lines.
        if (GregorianDayOfWeek(date) != std::stoi(r[3]) && ++wrong < 5) ADD_FAILURE() << r[0] << "-" << r[1] << "-" << r[2];
    }
    EXPECT_EQ(wrong, 0);
    // Far from the runtime's range, and dates that are not valid.
    EXPECT_EQ(GregorianDayOfWeek({1868, 9, 8}), 2);   // a Tuesday
    // Year 0 exists in this count and is a leap year: 1 January of year 1 is a Monday, 366 days
    // earlier is a Saturday, and 365 days before that is this Friday.
    EXPECT_EQ(GregorianDayOfWeek({-1, 1, 1}), 5);     // proleptic: 2 BC began on a Friday
    // Invalid dates, the empty date included, give -1, which cannot be mistaken for a weekday
    // because Sunday is 0.
    EXPECT_EQ(GregorianDayOfWeek({2001, 2, 29}), -1);
    EXPECT_EQ(GregorianDayOfWeek({2001, 13, 1}), -1);
    EXPECT_EQ(GregorianDayOfWeek(kEmptyDate), -1);
}
