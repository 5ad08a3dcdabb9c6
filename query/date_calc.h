// Date and time arithmetic of time-calculation fields: seconds added to and taken from dates,
// times and date-times, differences in seconds, and date spans ("y,m,d") added and taken away.
// Every result is a value: a date, a time or a date-time (hundredths 0), a long of seconds, or
// the empty value for an invalid operand or a result the types cannot hold.
#pragma once

#include <cstdint>

#include "tktools/cfxstring.h"
#include "tktools/date_time.h"
#include "tktools/value.h"

// The Gregorian calendar.
// The day number of tktools/date_time.h (DayNumber) back to a date: date arithmetic on day
// numbers costs the same for a large count as for a small one.
void CivilFromDayNumber(int64_t number, int64_t& year, int64_t& month, int64_t& day);
bool IsLeapYear(int32_t year);
int32_t DaysInYear(int32_t year);
// The day's number in its year (1 for January 1), 0 when the day exceeds its month.
int32_t DayOfYear(const HDate& date);
// hour × 3600 + minute × 60 + second; hundredths are ignored.
int32_t TimeToSeconds(const HTime& time);

// A negative count of seconds does the opposite operation with its absolute value.
// Whole days later; the rest of a day is dropped.
HValue DateAddSeconds(const HDate& date, int32_t seconds);
// Whole days earlier, one more for a rest of a day (the date part of its midnight minus seconds).
HValue DateSubtractSeconds(const HDate& date, int32_t seconds);
// The time of day, round the clock.
HValue TimeAddSeconds(const HTime& time, int32_t seconds);
HValue TimeSubtractSeconds(const HTime& time, int32_t seconds);
// The date moves with the days that the seconds carry the time across.
HValue DateTimeAddSeconds(const HDateTime& dateTime, int32_t seconds);
HValue DateTimeSubtractSeconds(const HDateTime& dateTime, int32_t seconds);

// A count of seconds as a long value; the empty value when it does not fit a long (the error
// mark of a time span that overflowed).
HValue SecondsValue(int64_t seconds);

// x - y in seconds, as a long; empty when either is invalid or the difference exceeds a long.
HValue DateTimeDifference(const HDateTime& x, const HDateTime& y);
HValue TimeDifference(const HTime& x, const HTime& y);

// "y,m,d": 1 and the three numbers (atol of each part, held to the long's range), else 0 and
// all three 0 (an empty text, a missing ',').
int32_t ParseDateSpan(const char* text, int32_t& years, int32_t& months, int32_t& days);
// Sets text to "%d,%d,%d" and returns it.
const char* FormatDateSpan(int32_t years, int32_t months, int32_t days, HString& text);

// The date moved by the span's years, then months (the day number kept, then cut to the month's
// length), then days; negative months or days move nothing. An addition that ends past year
// 32766 gives 32767-12-31, a subtraction that ends before year 0 gives year 0, January 1.
// A text ParseDateSpan rejects gives the empty value.
HValue DateAddSpan(const HDate& date, const char* span);
HValue DateSubtractSpan(const HDate& date, const char* span);

