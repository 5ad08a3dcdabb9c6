// The drop-down lists of a date and a time on the system's forms, one list per part, named by a
// base name followed by ".Year", ".Month", ".Day", ".Hour", ".Minute" or ".Second" (the names
// the form readers and value editors read back). An option of value "" leaves its part unset.
#pragma once

#include <cstdint>

#include "tktools/date_time.h"

class HResponse;
class HValue;

// `<select name="{base}.{part}" id="tv_fld{part}{base}"`, the escaped onChange attribute when
// onChange is not null, `>` and a line feed. Base and part are written as they are.
void WriteSelectOpen(HResponse& page, const char* base, const char* part, const char* onChange);
// The options first..last by step (a step below 1 counts as 1); current is selected; zeroPad
// writes numbers below 10 with a leading 0.
void WriteNumberOptions(HResponse& page, int32_t first, int32_t last, int32_t current, const char* suffix,
                        bool zeroPad, int32_t step);
// The year list (only when firstYear < lastYear), month and day lists.
void WriteDateSelects(HResponse& page, const char* base, const HDate& date, bool emptyChoice, int32_t firstYear,
                      int32_t lastYear, const char* onChange);
// The hour list (to 23 with no24, else to 24), the minute list by minuteStep and, with seconds,
// the second list.
void WriteTimeSelects(HResponse& page, const char* base, const HTime& time, bool emptyChoice, bool no24,
                      int32_t minuteStep, const char* onChange, bool seconds);
// A timestamp, date, time or date-time as a date-time; every other value, and every part not
// filled, is empty (year -32768, the other parts -1).
HDateTime ValueToDateTime(const HValue& value);
