// Calendar dates, times of day and their pair, independent of any time zone; conversion to and
// from the runtime's time goes through local time. The field layouts are also the stored form.
#pragma once

#include <cstdint>
#include <ctime>

// Days of the month in the Gregorian calendar (negative years likewise); 0 for a month outside 1-12.
int32_t DaysInMonth(int32_t year, int32_t month);

// The same for 1970-2037 only, February measured through the runtime's local time; 0 otherwise.
int32_t DaysInMonth1970(int32_t year, int32_t month);

// Days since 0000-03-01 of the proleptic Gregorian calendar: the difference of two is the count
// of calendar days between them, whatever the clocks did in between.
int64_t DayNumber(int64_t year, int64_t month, int64_t day);

// Local time to the runtime's time for 1970-2037; 24:00:00 rolls over to the next day.
// The result goes to out even when the conversion fails; returns whether it succeeded.
int32_t SetTimeStamp(time_t& out, int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                     int32_t second);

// The one-kanji Japanese name of a weekday (0 Sunday to 6 Saturday) in Shift_JIS, "" for any
// other number.
const char* JapaneseWeekdayName(int32_t weekday);

struct HDate {
    static constexpr int16_t kNoYear = -32768;

    int16_t year;
    int8_t month;
    int8_t day;

    int16_t GetYear() const { return year; }
    int8_t GetMonth() const { return month; }
    int8_t GetDay() const { return day; }

    bool IsSet() const { return year != kNoYear; }
    bool IsMonthValid() const { return month >= 1 && month <= 12; }
    bool IsValid() const;
    bool IsValidDate() const { return IsSet() && IsMonthValid() && IsValid(); }
    int32_t GetDaysInMonth() const { return IsSet() ? DaysInMonth(year, month) : 0; }

    int32_t Set(int32_t y, int32_t m, int32_t d);
    int32_t SetAndValidate(const HDate& other);
    int32_t SetToday();

    int32_t Compare(const HDate& other) const;

    int32_t AddDay();
    int32_t SubtractDay();
    int32_t AddMonth(int32_t newDay);
    int32_t SubtractMonth(int32_t newDay);
    int32_t AddYear(int32_t newMonth, int32_t newDay);
    int32_t SubtractYear(int32_t newMonth, int32_t newDay);

    // 0 (Sunday) to 6 for a valid date of 1970-2037, else -1.
    int32_t GetDayOfWeek() const;
    // Step 1 to 7 days until the weekday is reached; -1 steps a whole week.
    int32_t NextDayOfWeek(int32_t weekday);
    int32_t PrevDayOfWeek(int32_t weekday);
};

inline int64_t DayNumber(const HDate& date) { return DayNumber(date.year, date.month, date.day); }
// 0 (Sunday) to 6 for every valid date of the proleptic Gregorian calendar, -1 for any other
// (HDate::GetDayOfWeek covers only what the runtime's local time reaches).
int32_t GregorianDayOfWeek(const HDate& date);

struct HTime {
    int8_t hour;
    int8_t minute;
    int8_t second;
    int8_t hundredths;

    int8_t GetHour() const { return hour; }
    int8_t GetMinute() const { return minute; }
    int8_t GetSecond() const { return second; }
    int8_t GetHundredths() const { return hundredths; }

    // 24:00:00.00 is the one valid time past 23:59:59.99 (the end of a day).
    bool IsHourValid() const;
    bool IsMinuteValid() const { return minute >= 0 && minute <= 59; }
    bool IsSecondValid() const { return second >= 0 && second <= 59; }
    bool IsHundredthsValid() const { return hundredths >= 0 && hundredths <= 99; }
    bool IsValid() const;

    int32_t Set(int32_t h, int32_t m, int32_t s, int32_t hs);
    int32_t SetAndValidate(const HTime& other);

    int32_t Compare(const HTime& other) const;
};

struct HDateTime {
    HDate date;
    HTime time;

    int16_t GetYear() const { return date.year; }
    int8_t GetMonth() const { return date.month; }
    int8_t GetDay() const { return date.day; }
    int8_t GetHour() const { return time.hour; }
    int8_t GetMinute() const { return time.minute; }
    int8_t GetSecond() const { return time.second; }

    bool IsTimeValid() const { return time.IsValid(); }
    bool IsValid() const { return date.IsValidDate() && IsTimeValid(); }

    int32_t Set(int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, int32_t s, int32_t hs);
    int32_t SetAndValidate(const HDateTime& other);
    // Local time of the instant, hundredths 0; unchanged when the runtime cannot convert it.
    int32_t SetFromTime(time_t t);
    // The fields as local time (the runtime decides on daylight saving); hundredths ignored.
    time_t ToTime() const;

    int32_t Compare(const HDateTime& other) const;
};

static_assert(sizeof(HDate) == 4 && sizeof(HTime) == 4 && sizeof(HDateTime) == 8);

inline constexpr HDate kEmptyDate{HDate::kNoYear, -1, -1};
inline constexpr HTime kEmptyTime{-1, -1, -1, -1};
inline constexpr HDateTime kEmptyDateTime{kEmptyDate, kEmptyTime};
