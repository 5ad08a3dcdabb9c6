// Calendar arithmetic of dates and times, and their conversion through the runtime's local time.
#include "tktools/date_time.h"

#include <limits>

namespace {

const int8_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool IsLeapYear(int32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool FitsInt8(int32_t v) {
    return v >= -128 && v <= 127;
}

// A number too wide for a byte field is held at the field's limit, which no rule accepts.
int8_t SaturateInt8(int32_t v) {
    return static_cast<int8_t>(v < -128 ? -128 : (v > 127 ? 127 : v));
}

int32_t Sign(int32_t a, int32_t b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Local midnight of a day as the runtime's time; the daylight-saving flag follows the caller.
time_t LocalMidnight(int32_t year, int32_t month, int32_t day, int isdst) {
    struct tm tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_isdst = isdst;
    return mktime(&tm);
}

}  // namespace

int64_t DayNumber(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2;
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    int64_t yoe = year - era * 400;
    int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
}

int32_t DaysInMonth(int32_t year, int32_t month) {
    if (month < 1 || month > 12) return 0;
    if (month == 2 && IsLeapYear(year)) return 29;
    return kMonthDays[month - 1];
}

int32_t DaysInMonth1970(int32_t year, int32_t month) {
    if (year < 1970 || year > 2037 || month < 1 || month > 12) return 0;
    if (month != 2) return kMonthDays[month - 1];
    time_t march1 = LocalMidnight(year, 3, 1, 0);
    if (march1 == static_cast<time_t>(-1)) return 0;
    time_t before = march1 - 86400;
    struct tm tm;
    if (!localtime_r(&before, &tm)) return 0;
    return tm.tm_mday;
}

int32_t SetTimeStamp(time_t& out, int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                     int32_t second) {
    int32_t days = DaysInMonth1970(year, month);
    if (days == 0) return 0;
    if (hour == 24 && minute == 0 && second == 0 && day >= 1 && day <= days) {
        hour = 0;
        if (++day > days) {
            day = 1;
            if (++month > 12) {
                month = 1;
                if (++year > 2037) return 0;
            }
        }
    } else if (day < 1 || day > days || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
               second > 59) {
        return 0;
    }
    struct tm tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // Let the runtime decide on daylight saving, as for every other local time: a fixed "standard
    // time" would put summer times an hour off where the zone has daylight saving.
    tm.tm_isdst = -1;
    out = mktime(&tm);
    return out != static_cast<time_t>(-1);
}

const char* JapaneseWeekdayName(int32_t weekday) {
    static const char* const kNames[7] = {
        "\x93\xFA",  // 日 Sunday
        "\x8C\x8E",  // 月
        "\x89\xCE",  // 火
        "\x90\x85",  // 水
        "\x96\xD8",  // 木
        "\x8B\xE0",  // 金
        "\x93\x79",  // 土 Saturday
    };
    return weekday >= 0 && weekday <= 6 ? kNames[weekday] : "";
}

// ---- HDate ----

bool HDate::IsValid() const {
    return year != kNoYear && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

int32_t HDate::Set(int32_t y, int32_t m, int32_t d) {
    // Numbers too wide for their fields must not turn into some other, valid date once cut to
    // fit: a year outside 16 bits is stored as no date, a month or day at the byte's limit.
    year = y >= -32768 && y <= 32767 ? static_cast<int16_t>(y) : kNoYear;
    month = SaturateInt8(m);
    day = SaturateInt8(d);
    return FitsInt8(m) && FitsInt8(d) && IsValid();
}

int32_t HDate::SetAndValidate(const HDate& other) {
    *this = other;
    return IsValid();
}

int32_t HDate::SetToday() {
    time_t now = ::time(nullptr);
    struct tm tm;
    if (!localtime_r(&now, &tm)) return 0;
    return Set(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

int32_t HDate::Compare(const HDate& other) const {
    if (year != other.year) return Sign(year, other.year);
    if (month != other.month) return Sign(month, other.month);
    return Sign(day, other.day);
}

int32_t HDate::AddDay() {
    if (day >= 30 || (month == 2 && day >= 28)) {
        if (year == kNoYear) return 0;
        if (day == DaysInMonth(year, month)) return AddMonth(0);
    }
    day = static_cast<int8_t>(day + 1);
    return IsValid();
}

int32_t HDate::SubtractDay() {
    if (day == 1) return SubtractMonth(0);
    day = static_cast<int8_t>(day - 1);
    return IsValid();
}

int32_t HDate::AddMonth(int32_t newDay) {
    if (month == 12) {
        // Past the last year the year field would wrap into "no date" or a negative year.
        if (year == std::numeric_limits<int16_t>::max()) return 0;
        month = 1;
        ++year;
    } else {
        ++month;
    }
    day = static_cast<int8_t>(newDay > 0 ? newDay : 1);
    return IsValid();
}

int32_t HDate::SubtractMonth(int32_t newDay) {
    if (month == 1) {
        // Below the first year the year would become "no date" or wrap to the last year.
        if (year <= kNoYear + 1) return 0;
        month = 12;
        --year;
    } else {
        --month;
    }
    day = static_cast<int8_t>(newDay > 0 ? newDay : DaysInMonth(year, month));
    return IsValid();
}

int32_t HDate::AddYear(int32_t newMonth, int32_t newDay) {
    if (year == std::numeric_limits<int16_t>::max()) return 0;
    ++year;
    month = static_cast<int8_t>(newMonth > 0 ? newMonth : 1);
    if (newDay <= 0) newDay = 1;
    if (newMonth == 2 && newDay == 29) newDay = 28;
    day = static_cast<int8_t>(newDay);
    return 1;
}

int32_t HDate::SubtractYear(int32_t newMonth, int32_t newDay) {
    // The empty year is refused too: one below it would wrap to the last year.
    if (year <= kNoYear + 1) return 0;
    --year;
    month = static_cast<int8_t>(newMonth > 0 ? newMonth : 12);
    if (newDay <= 0) newDay = 31;
    if (newMonth == 2 && newDay == 29) newDay = 28;
    day = static_cast<int8_t>(newDay);
    return 1;
}

int32_t HDate::GetDayOfWeek() const {
    // The years of a 32-bit clock, as ever; the weekday by arithmetic rather than by mktime,
    // which looks at the time zone file again on every call (a month grid asks for hundreds).
    if (!IsValid() || year < 1970 || year > 2037) return -1;
    return GregorianDayOfWeek(*this);
}

int32_t GregorianDayOfWeek(const HDate& date) {
    if (!date.IsValidDate()) return -1;
    // Day 719468 is 1970-01-01, a Thursday.
    return static_cast<int32_t>(((DayNumber(date) - 719468 + 4) % 7 + 7) % 7);
}

int32_t HDate::NextDayOfWeek(int32_t weekday) {
    for (int i = 0; i < 7; ++i) {
        AddDay();
        if (GetDayOfWeek() == weekday) break;
    }
    return IsValid();
}

int32_t HDate::PrevDayOfWeek(int32_t weekday) {
    for (int i = 0; i < 7; ++i) {
        SubtractDay();
        if (GetDayOfWeek() == weekday) break;
    }
    return IsValid();
}

// ---- HTime ----

bool HTime::IsHourValid() const {
    if (hour == 24) return minute == 0 && second == 0 && hundredths == 0;
    return hour >= 0 && hour <= 23;
}

bool HTime::IsValid() const {
    return IsHourValid() && IsMinuteValid() && IsSecondValid() && IsHundredthsValid();
}

int32_t HTime::Set(int32_t h, int32_t m, int32_t s, int32_t hs) {
    hour = SaturateInt8(h);
    minute = SaturateInt8(m);
    second = SaturateInt8(s);
    hundredths = SaturateInt8(hs);
    return IsValid();
}

int32_t HTime::SetAndValidate(const HTime& other) {
    *this = other;
    return IsValid();
}

int32_t HTime::Compare(const HTime& other) const {
    if (hour != other.hour) return Sign(hour, other.hour);
    if (minute != other.minute) return Sign(minute, other.minute);
    if (second != other.second) return Sign(second, other.second);
    return Sign(hundredths, other.hundredths);
}

// ---- HDateTime ----

int32_t HDateTime::Set(int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, int32_t s, int32_t hs) {
    int32_t dateOk = date.Set(y, mo, d);
    int32_t timeOk = time.Set(h, mi, s, hs);
    return dateOk && timeOk;
}

int32_t HDateTime::SetAndValidate(const HDateTime& other) {
    *this = other;
    return IsValid();
}

int32_t HDateTime::SetFromTime(time_t t) {
    struct tm tm;
    if (!localtime_r(&t, &tm)) return 0;
    return Set(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0);
}

time_t HDateTime::ToTime() const {
    struct tm tm = {};
    tm.tm_year = date.year - 1900;
    tm.tm_mon = date.month - 1;
    tm.tm_mday = date.day;
    tm.tm_hour = time.hour;
    tm.tm_min = time.minute;
    tm.tm_sec = time.second;
    tm.tm_isdst = -1;
    return mktime(&tm);
}

int32_t HDateTime::Compare(const HDateTime& other) const {
    int32_t c = date.Compare(other.date);
    return c != 0 ? c : time.Compare(other.time);
}
