// The date of a mail header ("Sun, 06 Dec 2026 09:05:03 +0900"): written by the SMTP client's
// Date field and the notification writer's date field, read back from received mail.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// The time as local time with the offset east of UTC in force at that time (daylight saving
// included), so that the text names the instant it carries. Empty when the time cannot be
// broken down.
std::string FormatMailDate(std::time_t when);

// A zone name of received Date headers and its offset in minutes east of UTC.
struct MailTimeZone {
    const char* name;
    int32_t minutes;
};
// The names ParseMailDate knows, searched in this order (the first equal name wins). The
// offsets are those received mail has always been read with, signs included.
extern const MailTimeZone MailTimeZones[];
extern const int32_t kMailTimeZoneCount;

// Reads a Date header text ("Tue, 8 Dec 2026 19:42:01 +0900"; the weekday, the seconds and the
// zone are optional; a two-digit year 70-99 is 19xx, 0-38 20xx) into seconds since 1970 UTC. A
// day past the month's end rolls over into the next month; an unknown zone counts as UTC.
// 1 with *seconds set; 0 (seconds untouched) for a text of another shape, a year outside
// 1970-2038, or an instant the system's 32-bit timestamps cannot hold.
int32_t ParseMailDate(const char* text, int64_t* seconds);
