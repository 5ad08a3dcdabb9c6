// Pseudo-properties of values: the display parts of dates and times ($d.Year, $t.ampm, $ts.Omit,
// $ts.TZD),
// the form helpers of numbers and texts ($n.number, $v.Selected_3, $f.checked).
#include <cstdio>
#include <cstring>
#include <ctime>
#include <strings.h>

#include "objstore/map.h"
#include "objstore/object.h"
#include "script/script.h"
#include "server/system.h"

namespace {

// A row of a pseudo-property table: exact rows match only with this very case.
struct NameRow {
    const char* name;
    bool exact;
};

// Gives the index of the first row that matches, or -1. Callers use that index directly as a
// DatePart or TimePart, so the order of a table decides both which spelling wins and what the
// result means. An empty name matches no row of the two tables.
int32_t LookupName(const NameRow* rows, int32_t count, const char* name) {
    // A first byte that differs by more than the letter case bit passes by without a compare:
    // a time part is looked for behind every date part.
    const unsigned first = static_cast<unsigned char>(*name);
    for (int32_t i = 0; i < count; ++i) {
        if (((first ^ static_cast<unsigned char>(rows[i].name[0])) & ~0x20u) != 0) continue;
        bool same = rows[i].exact ? std::strcmp(rows[i].name, name) == 0 : ::strcasecmp(rows[i].name, name) == 0;
        if (same) return i;
    }
    return -1;
}

// Each enumerator is the index of its row in kDateParts, so a part is added or moved in both
// places at once. The run from kWdayShort to kFGColor holds the parts that need a weekday, and
// DatePartValue tests it as a range.
enum DatePart : int32_t {
    kYear, kYear00, kYearCE, kMonth00, kMonthShort, kMonthName, kMonth, kDay, kDay00, kWdayShort, kWdayName,
    kWDay, kWDayNum, kBDay, kColor, kHDColor, kFGColor, kIsToday, kNextDay, kNextWeek, kNextMonth, kNextYear,
    kPrevDay, kPrevWeek, kPrevMonth, kPrevYear, kLastDay, kPrevFDay,
};

// The exact rows have to stand before the loose row of the same letters. "month" stops at row 4
// (Jan), "MONTH" at row 5 (January), and any other case such as "Month" falls through to row 6,
// the number. With the loose row first, the other two could never be reached.
const NameRow kDateParts[] = {
    {"Year", false},    {"Year00", false},   {"YearCE", false},   {"Month00", false},  {"month", true},
    {"MONTH", true},    {"Month", false},    {"Day", false},      {"Day00", false},    {"wday", true},
    {"WDAY", true},     {"WDay", false},     {"WDayNum", false},  {"BDay", false},     {"Color", false},
    {"HDColor", false}, {"FGColor", false},  {"IsToday", false},  {"NextDay", false},  {"NextWeek", false},
    {"NextMonth", false}, {"NextYear", false}, {"PrevDay", false}, {"PrevWeek", false}, {"PrevMonth", false},
    {"PrevYear", false}, {"LastDay", false}, {"PrevFDay", false},
};

enum TimePart : int32_t { kHour12, kHour12_00, kHour, kHour00, kMinute, kMinute00, kSecond, kSecond00, kAmPm };

// Runs parallel to TimePart. Here too case picks the meaning: "hour" is the 12-hour form, while
// "Hour" or "HOUR" passes the exact row and gives the 24-hour form.
const NameRow kTimeParts[] = {
    {"hour", true},    {"hour00", true},   {"Hour", false},     {"Hour00", false}, {"Minute", false},
    {"Minute00", false}, {"Second", false}, {"Second00", false}, {"ampm", false},
};

const char* const kMonthAbbr[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char* const kWdayAbbr[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kWdayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

template <class... A>
HValue Formatted(const char* format, A... args) {
    // snprintf cuts a longer result at 63 bytes, so a new format has to fit within that.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return TextValue(buffer);
}

// Wraps the outcome of a date step, giving an empty value when the step failed or left no valid
// date. The date must stay a reference: callers write DateValue(date, date.AddDay()), and the step
// changes date while the arguments are evaluated. A copy could be taken before the step and show
// the old day.
HValue DateValue(const HDate& d, int32_t ok) {
    if (!ok || !d.IsValidDate()) return HValue();
    HValue v;
    v.SetDate(d);
    return v;
}

HDate Today(HSystem* system) {
    if (system) return system->GetRequestDateTime().date;
    // Without a system there is no request time to take the day from, so the result has no year,
    // and -1 for month and day.
    HDate none{HDate::kNoYear, -1, -1};
    return none;
}

// The "Holidays" object is a map keyed by date values, and only the presence of the key counts.
// Without a system, a holiday setting or the map, no day is a holiday.
bool IsHoliday(HSystem* system, const HDate& date) {
    if (!system || !system->GetHoliday()) return false;
    HCalendar* holidays = AsDWordMap(system->GetObject("Holidays"));
    if (!holidays) return false;
    HValue key;
    key.SetDate(date);
    return holidays->Contains(key) != 0;
}

// Takes the date by value, since the next and previous parts step it in place.
HValue DatePartValue(HSystem* system, HDate date, int32_t part) {
    if (!date.IsValidDate()) return HValue();
    int32_t weekday = date.GetDayOfWeek();
    // The weekday indexes the name tables below, so a negative one must not get past this point.
    if (part >= kWdayShort && part <= kFGColor && weekday < 0) return HValue();
    switch (part) {
        case kYear: return LongValue(date.year);
        case kYear00: return Formatted("%04d", date.year);
        // The second remainder keeps the result within 0 to 99 for a negative year too: -5 % 100
        // is -5, which becomes 95.
        case kYearCE: return Formatted("%02d", ((date.year % 100) + 100) % 100);
        case kMonth00: return Formatted("%02d", date.month);
        case kMonthShort: return TextValue(kMonthAbbr[date.month - 1]);
        case kMonthName: return TextValue(kMonthNames[date.month - 1]);
        case kMonth: return LongValue(date.month);
        case kDay: return LongValue(date.day);
        case kDay00: return Formatted("%02d", date.day);
        case kWdayShort: return TextValue(kWdayAbbr[weekday]);
        case kWdayName: return TextValue(kWdayNames[weekday]);
        case kWDay: return TextValue(JapaneseWeekdayName(weekday));
        case kWDayNum: return LongValue(weekday);
        case kBDay:
            if (date.Compare(Today(system)) == 0) return Formatted("<b>%d(%s)</b>", date.day, JapaneseWeekdayName(weekday));
            return Formatted("%d(%s)", date.day, JapaneseWeekdayName(weekday));
        case kColor:
        case kHDColor:
            // Sunday and holidays are tested before Saturday, so a holiday that falls on a
            // Saturday takes the holiday colour.
            if (weekday == 0 || IsHoliday(system, date)) return TextValue("#ffcccc");
            if (weekday == 6) return TextValue("#ccffff");
            return TextValue(part == kColor ? "#ffffff" : "#ffffcc");
        case kFGColor:
            if (weekday == 0 || IsHoliday(system, date)) return TextValue("#ff0000");
            return TextValue(weekday == 6 ? "#0000ff" : "#000000");
        case kIsToday: return LongValue(date.Compare(Today(system)) == 0 ? 1 : 0);
        case kNextDay: return DateValue(date, date.AddDay());
        case kNextWeek: return DateValue(date, date.NextDayOfWeek(system ? system->GetFirstDayOfWeek() : 0));
        case kNextMonth: return DateValue(date, date.AddMonth(1));
        case kNextYear: return DateValue(date, date.AddYear(1, 1));
        case kPrevDay: return DateValue(date, date.SubtractDay());
        case kPrevWeek: return DateValue(date, date.PrevDayOfWeek(system ? system->GetFirstDayOfWeek() : 0));
        case kPrevMonth: return DateValue(date, date.SubtractMonth(1));
        case kPrevYear: return DateValue(date, date.SubtractYear(12, 31));
        case kLastDay: return LongValue(date.GetDaysInMonth());
        case kPrevFDay:
            // From the 15th this goes to the 1st of the same month. On the 1st it steps a month
            // back instead, so that repeated use keeps moving.
            if (date.day == 1) return DateValue(date, date.SubtractMonth(1));
            date.day = 1;
            return DateValue(date, 1);
        default: return HValue();
    }
}

HValue TimePartValue(const HTime& time, int32_t part) {
    if (!time.IsValid()) return HValue();
    // Only hours above 12 are reduced: 13 gives 1 and 24 gives 12, while 0 stays 0 and noon stays
    // 12.
    int32_t hour12 = time.hour > 12 ? time.hour - 12 : time.hour;
    switch (part) {
        case kHour12: return LongValue(hour12);
        case kHour12_00: return Formatted("%02d", hour12);
        case kHour: return LongValue(time.hour);
        case kHour00: return Formatted("%02d", time.hour);
        case kMinute: return LongValue(time.minute);
        case kMinute00: return Formatted("%02d", time.minute);
        case kSecond: return LongValue(time.second);
        case kSecond00: return Formatted("%02d", time.second);
        // Hour 24 counts as midnight, so it reads 12 AM together with the 12-hour form.
        case kAmPm: return TextValue(time.hour < 12 || time.hour == 24 ? "AM" : "PM");
        default: return HValue();
    }
}

// The compact text of a moment: the time on the current day, month and day within the last
// twelve months or so, else the whole date.
HValue OmitValue(HSystem* system, const HDateTime& moment) {
    if (!moment.IsValid()) return HValue();
    HDate today = Today(system);
    const HDate& d = moment.date;
    if (d.Compare(today) == 0) return Formatted("%d:%02d", moment.time.hour, moment.time.minute);
    // Last year's dates drop the year only when their month lies after the current one. With today
    // in March 2024, 15 April 2023 gives "4/15" but 31 March 2023 gives "2023/3/31", so a day
    // without its year can't be mistaken for one in the current month. Later dates of the current
    // year are shortened as well.
    if (d.year == today.year || (d.year == today.year - 1 && d.month > today.month))
        return Formatted("%d/%d", d.month, d.day);
    return Formatted("%d/%d/%d", d.year, d.month, d.day);
}

// The zone designator of local time at the moment ("+09:00", "-03:30"), as dates with a time
// carry it in feeds; empty for a moment that is no date and time.
HValue ZoneDesignator(const HDateTime& moment) {
    if (!moment.IsValid()) return HValue();
    const time_t t = moment.ToTime();
    struct tm local;
    if (!localtime_r(&t, &local)) return HValue();
    // tm_gmtoff is in seconds east of UTC and belongs to this very moment, so daylight saving time
    // is included.
    const long offset = local.tm_gmtoff;
    // The sign is taken off before dividing, or the minutes would come out negative as well:
    // -12600 seconds become 210 minutes, printed as "-03:30".
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    return Formatted("%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

// 1234567 as "1,234,567". Negative numbers keep their sign before the grouped digits.
HValue GroupedNumber(int32_t n) {
    // Widened before the sign is turned, because the lowest 32-bit number has no positive
    // counterpart in 32 bits.
    int64_t magnitude = n < 0 ? -static_cast<int64_t>(n) : n;
    const char* sign = n < 0 ? "-" : "";
    // Picks one group of three digits: for 1234567, part(1000) is 234 and part(1) is 567. Groups
    // after the first are padded with zeros, so 1000005 keeps its "000" and "005".
    auto part = [&](int64_t divisor) { return static_cast<int32_t>((magnitude / divisor) % 1000); };
    if (magnitude >= 1000000000)
        return Formatted("%s%d,%03d,%03d,%03d", sign, static_cast<int32_t>(magnitude / 1000000000), part(1000000),
                         part(1000), part(1));
    if (magnitude >= 1000000)
        return Formatted("%s%d,%03d,%03d", sign, static_cast<int32_t>(magnitude / 1000000), part(1000), part(1));
    if (magnitude >= 1000) return Formatted("%s%d,%03d", sign, static_cast<int32_t>(magnitude / 1000), part(1));
    return Formatted("%d", n);
}

// Whether the value equals the text of a Selected_ or Checked_ name: a long only a text of
// digits with the same number, a string byte for byte.
bool EqualsNamedText(const HValue& value, const char* text) {
    if (value.GetType() == kValueString) return std::strcmp(value.AsString(), text) == 0;
    if (!*text) return false;
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    int32_t n = value.AsInt();
    // The text holds digits only, so a negative number can't equal it.
    if (n < 0) return false;
    while (text[0] == '0' && text[1]) ++text;
    // The number is turned into text rather than the text into a number, so a very long run of
    // digits can't overflow. Leading zeros are already skipped except a last one: "007" equals 7
    // and "000" equals 0.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", n);
    return std::strcmp(digits, text) == 0;
}

// Sets rest only on a match. It points into name itself and may be an empty text.
bool HasPrefixNoCase(const char* name, const char* prefix, const char** rest) {
    size_t n = std::strlen(prefix);
    if (::strncasecmp(name, prefix, n) != 0) return false;
    *rest = name + n;
    return true;
}

}  // namespace

// Tries the groups that fit the value's type in turn, and the first name that matches ends the
// search. found may be null. It is set to 1 on a match and otherwise left untouched, so a caller
// that wants to tell an unknown name from a known one with an empty result has to clear it first.
HValue HScript::GetValueProperty(const HValue& value, const char* part, int32_t* found) {
    int32_t type = value.GetType();
    auto matched = [&](HValue v) {
        if (found) *found = 1;
        return v;
    };
    if (type == kValueTimeStamp || type == kValueDateTime) {
        if (::strcasecmp(part, "Date") == 0) return matched(DateValue(value.AsDate(), 1));
        if (::strcasecmp(part, "Time") == 0) {
            HTime t = value.AsTime();
            if (!t.IsValid()) return matched(HValue());
            HValue v;
            v.SetTime(t);
            return matched(v);
        }
        if (::strcasecmp(part, "Omit") == 0) return matched(OmitValue(m_system, value.AsDateTime()));
        if (::strcasecmp(part, "TZD") == 0) return matched(ZoneDesignator(value.AsDateTime()));
    }
    if (type == kValueTimeStamp || type == kValueDate || type == kValueDateTime) {
        // Date parts are tried before time parts, and a value with both a date and a time goes on
        // to the time table when no date name matches.
        int32_t i = LookupName(kDateParts, static_cast<int32_t>(std::size(kDateParts)), part);
        if (i >= 0) return matched(DatePartValue(m_system, value.AsDate(), i));
    }
    if (type == kValueTimeStamp || type == kValueTime || type == kValueDateTime) {
        int32_t i = LookupName(kTimeParts, static_cast<int32_t>(std::size(kTimeParts)), part);
        if (i >= 0) return matched(TimePartValue(value.AsTime(), i));
    }
    // An undefined value or an empty text is treated as a number here, so a form field without a
    // value still answers these names. A text with content is not.
    if (type == kValueLong || type == kValueUndef || (type == kValueString && value.IsEmpty())) {
        int32_t n = value.AsInt();
        if (::strcasecmp(part, "checked") == 0) return matched(n != 0 ? TextValue("checked") : HValue());
        if (::strcasecmp(part, "RChecked") == 0) return matched(n == 0 ? TextValue("checked") : HValue());
        if (::strcasecmp(part, "number") == 0) return matched(GroupedNumber(n));
    }
    // Undefined values are left out here, unlike above. An empty text takes part and equals only
    // an empty rest, as in a bare "Selected_".
    if (type == kValueLong || type == kValueString) {
        const char* text = nullptr;
        if (HasPrefixNoCase(part, "Selected_", &text))
            return matched(EqualsNamedText(value, text) ? TextValue("selected") : HValue());
        if (HasPrefixNoCase(part, "Checked_", &text))
            return matched(EqualsNamedText(value, text) ? TextValue("checked") : HValue());
    }
    return HValue();
}
