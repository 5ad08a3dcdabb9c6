// Key values of each type, for the map tests.
#pragma once

#include <ctime>

#include "tktools/date_time.h"
#include "tktools/value.h"

// Wraps plain C++ values as HValue objects, one helper per value type, so that a test can pass a
// key in a single expression.
inline HValue Long(int32_t v) {
    HValue value;
    value = v;
    return value;
}
inline HValue Text(const char* text) {
    HValue value;
    value = text;
    return value;
}
inline HValue Real(double x) {
    HValue value;
    value.SetDouble(x);
    return value;
}
inline HValue Stamp(int32_t v) {
    HValue value;
    // The cast turns the 32-bit argument into the time_t of a time stamp.
    value.SetTimeStamp(static_cast<time_t>(v));
    return value;
}
inline HValue Day(int32_t y, int32_t m, int32_t d) {
    HValue value;
    HDate date{};
    date.Set(y, m, d);
    value.SetDate(date);
    return value;
}
