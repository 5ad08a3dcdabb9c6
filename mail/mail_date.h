// The date of a mail header: "Sun, 06 Dec 2026 09:05:03 +0900", the moment in local time with the
// zone's offset at that moment (daylight saving included).
#pragma once

#include <ctime>
#include <string>

// false (out unchanged) when the moment has no local time.
bool FormatMailDate(time_t when, std::string& out);
