/*
 * Looks the parts up by name through the caller's function and builds the date and the time
 * separately. Which of the year and hour are longs then decides whether out receives a date-time,
 * a date or a time.
 */
#include "tktools/date_time_parts.h"

#include "tktools/date_time.h"
#include "tktools/exceptions.h"

bool ComposeDateTimeParts(const std::function<const HValue*(const char* part)>& part, HValue& out) {
    const HValue* yearPart = part("Year");
    const HValue* hourPart = part("Hour");
    if (yearPart == nullptr && hourPart == nullptr) return false;
    auto longPart = [&](const char* name, int32_t fallback) {
        const HValue* v = part(name);
        return v != nullptr && v->GetType() == kValueLong ? v->AsInt() : fallback;
    };
    bool yearIsLong = yearPart != nullptr && yearPart->GetType() == kValueLong;
    bool hourIsLong = hourPart != nullptr && hourPart->GetType() == kValueLong;
    int32_t year = longPart("Year", -1);
    int32_t month = longPart("Month", -1);
    int32_t day = longPart("Day", -1);
    int32_t hour = longPart("Hour", 0);
    int32_t minute = longPart("Minute", 0);
    int32_t second = longPart("Second", 0);
    int32_t hundredths = longPart("Decimal", 0);
    HDate date{HDate::kNoYear, -1, -1};
    if (yearIsLong) date.Set(year, month, day);
    HTime time{-1, -1, -1, -1};
    if (hourIsLong) {
        // Tested before Set, so 24:00:00.00 goes on as the end of a day, while 24:00:01 raises
        // instead of ending as an unset time.
        if (hour == 24 && (minute != 0 || second != 0 || hundredths != 0)) throw HServerException(HErrorCode::kInvalidTime);
        // Resets all four fields, so a rejected time is stored unset whatever Set left in them.
        if (!time.Set(hour, minute, second, hundredths)) time = HTime{-1, -1, -1, -1};
    }
    if (yearIsLong && hourIsLong) {
        HDateTime moment{date, time};
        out.SetDateTime(moment);
    } else if (yearIsLong) {
        out.SetDate(date);
    } else {
        out.SetTime(time);
    }
    return true;
}
