// The names by which stored queries and request arguments give search operators, day-span units
// and relative dates, and the date arithmetic of searches: a day span moved from the request
// date, the range of a relative-date word, and the time comparisons that the value replacers
// share with the conditions.
#pragma once

#include <cstdint>

#include "tktools/date_time.h"

// The code is also the operator's place in a value condition's table of operations.
enum class SearchOperator : int32_t {
    kContains = 0,      // "CO"
    kNotContains = 1,   // "NC"
    kEqual = 2,         // "EQ": equal, or empty
    kNotEqual = 3,      // "NE"
    kOnOrAfter = 4,     // "AE"
    kOnOrBefore = 5,    // "BE"
    kGreater = 6,       // "GR"
    kGreaterEqual = 7,  // "GE"
    kLess = 8,          // "LT"
    kLessEqual = 9,     // "LE"
    kOn = 10,           // "ON": check box set
    kOff = 11,          // "NO"
};
inline constexpr int32_t kSearchOperatorCount = 12;

enum class DaySpanUnit : int32_t {
    kDaysAfter = 0,    // "DA"
    kDaysBefore = 1,   // "DB"
    kMonthsAfter = 2,  // "MA"
    kMonthsBefore = 3, // "MB"
    kYearsAfter = 4,   // "YA"
    kYearsBefore = 5,  // "YB"
};

enum class DateKeyword : int32_t {
    kToday = 0,
    kYesterday = 1,
    kTomorrow = 2,
    kThisWeek = 3,
    kLastWeek = 4,
    kNextWeek = 5,
    kThisMonth = 6,
    kLastMonth = 7,
    kNextMonth = 8,
    kThisYear = 9,
    kLastYear = 10,
    kNextYear = 11,
    kDaySpan = 12,  // the value is a day span, not a word
    kDay = 13,
    kNone = 15,
};

// Names compare with ASCII case ignored. An unknown name, and null, gives CO, DA and kNone.
SearchOperator SearchOperatorFromName(const char* name);
DaySpanUnit DaySpanUnitFromName(const char* name);
DateKeyword DateKeywordFromName(const char* name);

// A date moved from start by count units, each step as a calendar step (days roll over months
// and years; month and year steps keep start's day and cut it to the last month's length only
// at the end, so 29 February moved by years lands on the last day of February). Computed in one
// step whatever the count. A count of 0 or less leaves start unchanged. inRange is false when
// the year reached is outside 1 to 32766; the date is then held at that limit's end.
HDate MoveDateBySpan(const HDate& start, int32_t count, DaySpanUnit unit, bool* inRange = nullptr);
// MoveDateBySpan from the request date (the system object's request time; kNotWired without a
// system object).
HDate MoveRequestDateBySpan(int32_t count, DaySpanUnit unit);
// Whether count (> 0) units away from today lands in a year from 1 to 32766; false for a count
// of 0 or less and for an invalid today (the form readers refuse such spans).
bool IsDaySpanInRange(const HDate& today, int32_t count, DaySpanUnit unit);

// The first and last day of the word's range around today (weeks run Sunday to Saturday);
// false for a word without a range (kDaySpan, kDay, kNone).
bool GetDateKeywordRange(const HDate& today, DateKeyword word, HDate& first, HDate& last);

// The request date: the date of the system object's request time (kNotWired without one).
HDate GetRequestDate();

// Orders of times and date-times that ignore hundredths: negative, 0 or positive.
struct HDBDateTimeComparator {
    // By hour, minute, and second only when withSeconds is set.
    static int32_t CompareTime(const HTime& a, const HTime& b, int32_t withSeconds);
    // By date; for equal dates CompareTime when both times are valid, else 0.
    static int32_t CompareDateTime(const HDateTime& a, const HDateTime& b, int32_t withSeconds);
};
