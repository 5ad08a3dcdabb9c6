// Search names and the date arithmetic of searches, on day numbers so that a span of any size
// costs the same.
#include "query/search_dates.h"

#include "model/library_services.h"
#include "query/date_calc.h"
#include "tktools/char_class.h"
#include "tktools/exceptions.h"

namespace {

// Turns the short codes stored in searches into enum values, computes the dates that relative-date
// words and day spans stand for, and compares times and date-times. Names go through
// null-terminated tables whose numbers are cast straight to the enums, so a row's number must stay
// equal to its enumerator. Spans become a day number or a month index, are moved, and pass through
// one clamping step before being narrowed to a date. Keyword ranges are worked out from the date
// passed in, and both their ends belong to the range. Nothing here keeps state between calls.
constexpr HNameTableEntry kSearchOperatorNames[] = {
    {"CO", 0, 0}, {"NC", 1, 0}, {"EQ", 2, 0}, {"NE", 3, 0}, {"AE", 4, 0},  {"BE", 5, 0},
    {"GR", 6, 0}, {"GE", 7, 0}, {"LT", 8, 0}, {"LE", 9, 0}, {"ON", 10, 0}, {"NO", 11, 0},
    {nullptr, 0, 0},
};
constexpr HNameTableEntry kDaySpanUnitNames[] = {
    {"DA", 0, 0}, {"DB", 1, 0}, {"MA", 2, 0}, {"MB", 3, 0}, {"YA", 4, 0}, {"YB", 5, 0}, {nullptr, 0, 0},
};
constexpr HNameTableEntry kDateKeywordNames[] = {
    {"Today", 0, 0},     {"Yesterday", 1, 0},  {"Tomorrow", 2, 0},  {"ThisWeek", 3, 0},  {"LastWeek", 4, 0},
    {"NextWeek", 5, 0},  {"ThisMonth", 6, 0},  {"LastMonth", 7, 0}, {"NextMonth", 8, 0}, {"ThisYear", 9, 0},
    {"LastYear", 10, 0}, {"NextYear", 11, 0},  {"DaySpan", 12, 0},  {"Day", 13, 0},      {nullptr, 15, 0},
};

// Both limits fit the 16-bit year of a date, so a year checked against them survives the cast in
// MakeDate.
constexpr int64_t kFirstYear = 1;
constexpr int64_t kLastYear = 32766;

HDate MakeDate(int64_t year, int64_t month, int64_t day) {
    return {static_cast<int16_t>(year), static_cast<int8_t>(month), static_cast<int8_t>(day)};
}

// The date of a year, month and day whose day may exceed the month (it is cut to its length),
// or the nearer end of the calendar when the year is outside it.
HDate HeldDate(int64_t year, int64_t month, int64_t day, bool* inRange) {
    const bool fits = year >= kFirstYear && year <= kLastYear;
    if (inRange != nullptr) *inRange = fits;
    // This must return before DaysInMonth: a large count of years can push the 64-bit year past
    // what the int32_t cast below can hold.
    if (!fits) return year < kFirstYear ? MakeDate(kFirstYear, 1, 1) : MakeDate(kLastYear, 12, 31);
    const int64_t length = DaysInMonth(static_cast<int32_t>(year), static_cast<int32_t>(month));
    // 29 February 2024 moved one year on arrives here as day 29 of a 28-day month and becomes 28
    // February 2025.
    return MakeDate(year, month, day > length ? length : day);
}

HDate DateOfNumber(int64_t number) {
    int64_t year, month, day;
    CivilFromDayNumber(number, year, month, day);
    return MakeDate(year, month, day);
}

int64_t NumberOf(const HDate& date) { return DayNumber(date.year, date.month, date.day); }

// Floor division, for month indexes before year 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

SearchOperator SearchOperatorFromName(const char* name) {
    return static_cast<SearchOperator>(LookupNameTable(kSearchOperatorNames, name, 0));
}

DaySpanUnit DaySpanUnitFromName(const char* name) {
    return static_cast<DaySpanUnit>(LookupNameTable(kDaySpanUnitNames, name, 0));
}

DateKeyword DateKeywordFromName(const char* name) {
    // The fallback 15 matches no named row, so GetDateKeywordRange answers false for it.
    return static_cast<DateKeyword>(LookupNameTable(kDateKeywordNames, name, 15));
}

HDate MoveDateBySpan(const HDate& start, int32_t count, DaySpanUnit unit, bool* inRange) {
    // A zero or negative count does not move the date backwards; direction comes from the unit
    // alone.
    if (count <= 0) return HeldDate(start.year, start.month, start.day, inRange);
    const int64_t n = count;
    switch (unit) {
        case DaySpanUnit::kDaysAfter:
        case DaySpanUnit::kDaysBefore: {
            int64_t year, month, day;
            CivilFromDayNumber(NumberOf(start) + (unit == DaySpanUnit::kDaysAfter ? n : -n), year, month, day);
            return HeldDate(year, month, day, inRange);
        }
        case DaySpanUnit::kMonthsAfter:
        case DaySpanUnit::kMonthsBefore: {
            // Intermediate months never cut the day, so only the month reached matters.
            const int64_t index = start.year * int64_t{12} + (start.month - 1) + (unit == DaySpanUnit::kMonthsAfter ? n : -n);
            // Months are counted from zero across years: 31 January 2023 plus one month is index
            // 24277, giving year 2023 and month 2, and HeldDate cuts the day to 28.
            const int64_t year = FloorDiv(index, 12);
            return HeldDate(year, index - year * 12 + 1, start.day, inRange);
        }
        case DaySpanUnit::kYearsBefore:
            return HeldDate(start.year - n, start.month, start.day, inRange);
        case DaySpanUnit::kYearsAfter:
        default:
            return HeldDate(start.year + n, start.month, start.day, inRange);
    }
}

HDate GetRequestDate() {
    return HDBLibraryServices::Require().GetRequestDateTime().date;
}

// A result beyond the calendar comes back as its nearer end with no sign of it; IsDaySpanInRange
// tells the two cases apart.
HDate MoveRequestDateBySpan(int32_t count, DaySpanUnit unit) { return MoveDateBySpan(GetRequestDate(), count, unit); }

bool IsDaySpanInRange(const HDate& today, int32_t count, DaySpanUnit unit) {
    // Stricter than MoveDateBySpan, which accepts a count of zero or less and returns the start
    // date.
    if (count <= 0 || !today.IsValidDate()) return false;
    bool inRange = false;
    MoveDateBySpan(today, count, unit, &inRange);
    return inRange;
}

bool GetDateKeywordRange(const HDate& today, DateKeyword word, HDate& first, HDate& last) {
    const int64_t day = NumberOf(today);
    // Relies on Sunday counting as weekday 0. For day number 100 with weekday 3, this week is 97
    // to 103, last week 90 to 96 and next week 104 to 110.
    const int64_t sunday = day - GregorianDayOfWeek(today);
    auto days = [&](int64_t from, int64_t to) {
        first = DateOfNumber(from);
        last = DateOfNumber(to);
        return true;
    };
    // LastMonth in January 2024 gives index 24287, so year 2023 and month 12: 1 to 31 December
    // 2023.
    auto month = [&](int64_t offset) {
        const int64_t index = today.year * int64_t{12} + (today.month - 1) + offset;
        const int64_t year = FloorDiv(index, 12);
        const int64_t m = index - year * 12 + 1;
        first = MakeDate(year, m, 1);
        last = MakeDate(year, m, DaysInMonth(static_cast<int32_t>(year), static_cast<int32_t>(m)));
        return true;
    };
    auto year = [&](int64_t offset) {
        first = MakeDate(today.year + offset, 1, 1);
        last = MakeDate(today.year + offset, 12, 31);
        return true;
    };
    switch (word) {
        case DateKeyword::kToday: return days(day, day);
        case DateKeyword::kYesterday: return days(day - 1, day - 1);
        case DateKeyword::kTomorrow: return days(day + 1, day + 1);
        case DateKeyword::kThisWeek: return days(sunday, sunday + 6);
        case DateKeyword::kLastWeek: return days(sunday - 7, sunday - 1);
        case DateKeyword::kNextWeek: return days(sunday + 7, sunday + 13);
        case DateKeyword::kThisMonth: return month(0);
        case DateKeyword::kLastMonth: return month(-1);
        case DateKeyword::kNextMonth: return month(1);
        case DateKeyword::kThisYear: return year(0);
        case DateKeyword::kLastYear: return year(-1);
        case DateKeyword::kNextYear: return year(1);
        // "DaySpan", "Day" and unknown words have no fixed range; first and last are left
        // untouched, so callers must check the result before reading them.
        default: return false;
    }
}

int32_t HDBDateTimeComparator::CompareTime(const HTime& a, const HTime& b, int32_t withSeconds) {
    if (a.hour != b.hour) return a.hour < b.hour ? -1 : 1;
    if (a.minute != b.minute) return a.minute < b.minute ? -1 : 1;
    // With withSeconds zero, 10:30:05 and 10:30:40 compare as equal.
    if (withSeconds && a.second != b.second) return a.second < b.second ? -1 : 1;
    return 0;
}

int32_t HDBDateTimeComparator::CompareDateTime(const HDateTime& a, const HDateTime& b, int32_t withSeconds) {
    const int32_t byDate = a.date.Compare(b.date);
    if (byDate != 0) return byDate;
    // On the same day, a value without a valid time equals every time. Equality is therefore not
    // transitive: 9:00 and 10:00 both match the bare date but not each other.
    if (!a.time.IsValid() || !b.time.IsValid()) return 0;
    return CompareTime(a.time, b.time, withSeconds);
}
