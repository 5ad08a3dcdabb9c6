// Days and time zones for the tests of date-keyed code: a day by its numbers, its ISO text, its
// date value, and a time zone set for one test and put back afterwards.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "tktools/date_time.h"
#include "tktools/value.h"

inline HDate OnDay(int32_t y, int32_t m, int32_t d) {
    HDate date{};
    date.Set(y, m, d);
    return date;
}

inline std::string Iso(const HDate& date) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
    return text;
}

inline HValue DateValue(const HDate& date) {
    HValue value;
    value.SetDate(date);
    return value;
}

// Sets the process's time zone for one test and puts the former one back.
class ScopedZone {
public:
    explicit ScopedZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) m_old = old, m_had = true;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedZone() {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

private:
    std::string m_old;
    bool m_had = false;
};
