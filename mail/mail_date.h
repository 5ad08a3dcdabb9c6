// The date of a mail header ("Sun, 06 Dec 2026 09:05:03 +0900"), shared by the SMTP client's
// Date field and the notification writer's date field.
#pragma once

#include <ctime>
#include <string>

// The time as local time with the offset east of UTC in force at that time (daylight saving
// included), so that the text names the instant it carries. Empty when the time cannot be
// broken down.
std::string FormatMailDate(std::time_t when);
