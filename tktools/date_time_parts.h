// A date, time or date-time put together from the parts a form sends for it.
#pragma once

#include <functional>

#include "tktools/value.h"

// A date, time or date-time that a form sends as parts ("Year", "Month", "Day", "Hour",
// "Minute", "Second", "Decimal" after "name."): part answers a part's value or null. Only long
// parts count; a missing month, day or year makes the date unset, an invalid time is unset.
// False (out unchanged) when neither a year nor an hour part is there. An hour of 24 with
// anything after it raises HServerException kInvalidTime.
bool ComposeDateTimeParts(const std::function<const HValue*(const char* part)>& part, HValue& out);
