// Date and time arithmetic on day numbers, so that a large count costs no more than a small one.
#include "query/date_calc.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {
constexpr int64_t kDay = 86400;
}  // namespace

// The day number (tktools/date_time.h) back to a date.
void CivilFromDayNumber(int64_t number, int64_t& year, int64_t& month, int64_t& day) {
    int64_t era = (number >= 0 ? number : number - 146096) / 146097;
    int64_t doe = number - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = yoe + era * 400 + (month <= 2);
}

namespace {

// The date of a day number, or false when its year is not one a date can hold.
bool DateOfDayNumber(int64_t number, HDate& out) {
    int64_t year, month, day;
    CivilFromDayNumber(number, year, month, day);
    if (year < -32767 || year > 32767) return false;
    out = {static_cast<int16_t>(year), static_cast<int8_t>(month), static_cast<int8_t>(day)};
    return true;
}

HValue DateValue(const HDate& date) {
    HValue value;
    value.SetDate(date);
    return value;
}

HValue TimeValue(int64_t seconds) {
    HTime time{static_cast<int8_t>(seconds / 3600), static_cast<int8_t>(seconds / 60 % 60),
               static_cast<int8_t>(seconds % 60), 0};
    HValue value;
    value.SetTime(time);
    return value;
}

// The date moved by a number of days, as a value; empty outside the dates' years.
HValue MovedDate(const HDate& date, int64_t days) {
    HDate out;
    return DateOfDayNumber(DayNumber(date) + days, out) ? DateValue(out) : HValue();
}

HValue MovedDateTime(const HDateTime& dateTime, int64_t days, int64_t timeSeconds) {
    HDateTime out;
    if (!DateOfDayNumber(DayNumber(dateTime.date) + days, out.date)) return HValue();
    out.time = TimeValue(timeSeconds).AsTime();
    HValue value;
    value.SetDateTime(out);
    return value;
}

int32_t ReadSpanPart(const char* begin) {
    errno = 0;
    long long n = std::strtoll(begin, nullptr, 10);
    if (n > INT32_MAX) return INT32_MAX;
    if (n < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(n);
}

// Months moved from a year and month, the day cut to the length of the month reached.
void MoveMonths(int64_t& year, int64_t& month, int64_t& day, int64_t months) {
    int64_t index = year * 12 + (month - 1) + months;
    year = index >= 0 ? index / 12 : -((-index + 11) / 12);
    month = index - year * 12 + 1;
    int64_t length = DaysInMonth(static_cast<int32_t>(year), static_cast<int32_t>(month));
    if (day > length) day = length;
}

// The four seconds operations for a count that is not negative.
HValue DateForward(const HDate& date, int64_t s) {
    return date.IsValidDate() ? MovedDate(date, s / kDay) : HValue();
}

HValue DateBack(const HDate& date, int64_t s) {
    return date.IsValidDate() ? MovedDate(date, -((s + kDay - 1) / kDay)) : HValue();
}

HValue TimeForward(const HTime& time, int64_t s) {
    return time.IsValid() ? TimeValue((TimeToSeconds(time) + s) % kDay) : HValue();
}

HValue TimeBack(const HTime& time, int64_t s) {
    if (!time.IsValid()) return HValue();
    int64_t t = TimeToSeconds(time);
    int64_t r = s % kDay;
    return TimeValue(t < r ? t - r + kDay : t - r);
}

HValue DateTimeForward(const HDateTime& dateTime, int64_t s) {
    if (!dateTime.IsValid()) return HValue();
    int64_t t = TimeToSeconds(dateTime.time);
    int64_t r = s % kDay;
    return MovedDateTime(dateTime, s / kDay + (t + r >= kDay ? 1 : 0), (t + r) % kDay);
}

HValue DateTimeBack(const HDateTime& dateTime, int64_t s) {
    if (!dateTime.IsValid()) return HValue();
    int64_t t = TimeToSeconds(dateTime.time);
    int64_t r = s % kDay;
    return MovedDateTime(dateTime, -(s / kDay + (t < r ? 1 : 0)), t < r ? t - r + kDay : t - r);
}

}  // namespace

HValue SecondsValue(int64_t seconds) {
    HValue value;
    if (seconds >= INT32_MIN && seconds <= INT32_MAX) value.SetLong(static_cast<int32_t>(seconds));
    return value;
}

bool IsLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t DaysInYear(int32_t year) { return IsLeapYear(year) ? 366 : 365; }

int32_t DayOfYear(const HDate& date) {
    if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > DaysInMonth(date.year, date.month)) return 0;
    return static_cast<int32_t>(DayNumber(date) - DayNumber(date.year, 1, 1) + 1);
}

int32_t TimeToSeconds(const HTime& time) { return time.hour * 3600 + time.minute * 60 + time.second; }

// A negative count is handed to the opposite operation with its absolute value (in 64 bits, so
// the most negative long has one too).
HValue DateAddSeconds(const HDate& date, int32_t seconds) {
    return seconds < 0 ? DateBack(date, -static_cast<int64_t>(seconds)) : DateForward(date, seconds);
}

HValue DateSubtractSeconds(const HDate& date, int32_t seconds) {
    return seconds < 0 ? DateForward(date, -static_cast<int64_t>(seconds)) : DateBack(date, seconds);
}

HValue TimeAddSeconds(const HTime& time, int32_t seconds) {
    return seconds < 0 ? TimeBack(time, -static_cast<int64_t>(seconds)) : TimeForward(time, seconds);
}

HValue TimeSubtractSeconds(const HTime& time, int32_t seconds) {
    return seconds < 0 ? TimeForward(time, -static_cast<int64_t>(seconds)) : TimeBack(time, seconds);
}

HValue DateTimeAddSeconds(const HDateTime& dateTime, int32_t seconds) {
    return seconds < 0 ? DateTimeBack(dateTime, -static_cast<int64_t>(seconds)) : DateTimeForward(dateTime, seconds);
}

HValue DateTimeSubtractSeconds(const HDateTime& dateTime, int32_t seconds) {
    return seconds < 0 ? DateTimeForward(dateTime, -static_cast<int64_t>(seconds)) : DateTimeBack(dateTime, seconds);
}

HValue DateTimeDifference(const HDateTime& x, const HDateTime& y) {
    if (!x.IsValid() || !y.IsValid()) return HValue();
    int64_t a = DayNumber(x.date) * kDay + TimeToSeconds(x.time);
    int64_t b = DayNumber(y.date) * kDay + TimeToSeconds(y.time);
    return SecondsValue(a - b);
}

HValue TimeDifference(const HTime& x, const HTime& y) {
    if (!x.IsValid() || !y.IsValid()) return HValue();
    return SecondsValue(TimeToSeconds(x) - TimeToSeconds(y));
}

int32_t ParseDateSpan(const char* text, int32_t& years, int32_t& months, int32_t& days) {
    years = months = days = 0;
    if (text == nullptr || *text == '\0') return 0;
    const char* comma1 = std::strchr(text, ',');
    if (comma1 == nullptr) return 0;
    const char* comma2 = std::strchr(comma1 + 1, ',');
    if (comma2 == nullptr) return 0;
    years = ReadSpanPart(text);
    months = ReadSpanPart(comma1 + 1);
    days = ReadSpanPart(comma2 + 1);
    return 1;
}

const char* FormatDateSpan(int32_t years, int32_t months, int32_t days, HString& text) {
    text.Format("%d,%d,%d", years, months, days);
    return text.GetText();
}

HValue DateAddSpan(const HDate& date, const char* span) {
    int32_t years, months, days;
    if (!date.IsValidDate() || !ParseDateSpan(span, years, months, days)) return HValue();
    int64_t year = date.year + static_cast<int64_t>(years);
    if (year > 32767) year = 32767;
    int64_t month = date.month, day = date.day;
    // Past the last year only the end of it can be given.
    // The day is cut to the month reached even when no month is added (Feb 29 a year on).
    MoveMonths(year, month, day, months > 0 ? months : 0);
    if (year <= 32766) {
        int64_t number = DayNumber(year, month, day) + (days > 0 ? days : 0);
        CivilFromDayNumber(number, year, month, day);
    }
    if (year > 32766) return DateValue({32767, 12, 31});
    if (year < -32767) return HValue();
    return DateValue({static_cast<int16_t>(year), static_cast<int8_t>(month), static_cast<int8_t>(day)});
}

HValue DateSubtractSpan(const HDate& date, const char* span) {
    int32_t years, months, days;
    if (!date.IsValidDate() || !ParseDateSpan(span, years, months, days)) return HValue();
    if (date.year < years) return DateValue({0, 1, 1});
    int64_t year = date.year - static_cast<int64_t>(years);
    int64_t month = date.month, day = date.day;
    // A negative year count would carry the year past the last one: held there.
    if (year > 32767) year = 32767;
    MoveMonths(year, month, day, months > 0 ? -static_cast<int64_t>(months) : 0);
    if (year >= 0) {
        int64_t number = DayNumber(year, month, day) - (days > 0 ? days : 0);
        CivilFromDayNumber(number, year, month, day);
    }
    if (year < 0) return DateValue({0, 1, 1});
    return DateValue({static_cast<int16_t>(year), static_cast<int8_t>(month), static_cast<int8_t>(day)});
}

