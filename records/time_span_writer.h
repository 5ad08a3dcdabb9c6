// The display of a time span (a count of seconds) in the units and style that a TimeSpan field
// or a template asks for; shared by the time-span viewer and the page helper.
#pragma once

#include <cstdint>
#include <string>

#include "tktools/value.h"

class HResponse;

// Appends the span (the value's AsInt, whole seconds) by style, compared without case:
// "jp" writes "-" for a negative span, then each enabled unit's count followed by 日, 時間, 分
// or 秒 (Shift_JIS); "en" the same with "d", "h", "m", "s"; any other style (null too) the
// field codec's FormatTimeSpan text. A unit counts what the enabled larger units left, so with
// days off the hours count the whole span. Never raises.
void AppendTimeSpan(std::string& out, const HValue& value, const char* style, int32_t days, int32_t hours,
                    int32_t minutes, int32_t seconds);
// The same, written to the page output.
void WriteTimeSpan(HResponse& page, const HValue& value, const char* style, int32_t days, int32_t hours,
                   int32_t minutes, int32_t seconds);
