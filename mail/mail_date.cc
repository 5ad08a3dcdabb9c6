// The mail header date.
#include "mail/mail_date.h"

#include <cstdio>
#include <cstdlib>

namespace {
const char* const kMailWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMailMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}  // namespace

bool FormatMailDate(time_t when, std::string& out) {
    struct tm local {};
    if (localtime_r(&when, &local) == nullptr) return false;
    if (local.tm_wday < 0 || local.tm_wday > 6 || local.tm_mon < 0 || local.tm_mon > 11) return false;
    // The offset of this moment, not of the zone's standard time.
    long offset = local.tm_gmtoff;
    char sign = offset < 0 ? '-' : '+';
    offset = std::labs(offset);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kMailWeekdays[local.tm_wday],
                  local.tm_mday, kMailMonths[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min,
                  local.tm_sec, sign, offset / 3600, offset % 3600 / 60);
    out = text;
    return true;
}
