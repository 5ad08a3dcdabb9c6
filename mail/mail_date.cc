// The header date text, written and read.
#include "mail/mail_date.h"

#include <cstdio>
#include <string_view>

#include "tktools/cfxstring.h"
#include "tktools/date_time.h"

namespace {

// Turns a time into mail header date text and turns such text back into seconds since 1970.
// Writing relies on the C library's local time breakdown. Reading eats the text from the left:
// CutAt splits off one token at a time, ReadNumber checks it, and what remains after the time goes
// to ZoneMinutes. Both directions share the month names, so their order must stay that of the
// calendar.
const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::string FormatMailDate(std::time_t when) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::tm local{};
    // The range checks guard the two name arrays, which are indexed with these fields below.
    if (!localtime_r(&when, &local) || local.tm_wday < 0 || local.tm_wday > 6 || local.tm_mon < 0 ||
        local.tm_mon > 11)
        return {};
    long offset = local.tm_gmtoff;
    // Division truncates toward zero, so both parts carry the offset's sign: -12600 gives -3 and
    // -30, printed as -0330. The sign character comes from the whole offset because -1800 has an
    // hour part of 0.
    long hours = offset / 3600;
    long minutes = offset % 3600 / 60;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[local.tm_wday],
                  local.tm_mday, kMonthNames[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min,
                  local.tm_sec, offset < 0 ? '-' : '+', hours < 0 ? -hours : hours, minutes < 0 ? -minutes : minutes);
    return text;
}

const MailTimeZone MailTimeZones[] = {
    {"JST", 540},
    {"GMT", 0}, {"WET", 0}, {"UT", 0},
    {"IDL", -720}, {"IDLW", -720},
    {"NT", -660}, {"AEDT", -660},
    {"ACDT", -630},
    {"HST", -600}, {"BDT", -600}, {"CAT", -600}, {"AHST", -600},
    {"ACST", -570},
    {"YST", -540}, {"HDT", -540}, {"AKST", -540},
    {"PST", -480}, {"YDT", -480},
    {"MST", -420}, {"PDT", -420},
    {"CST", -360}, {"MDT", -360},
    {"EST", -300}, {"CDT", -300},
    {"AST", -240}, {"EDT", -240},
    {"ADT", -180},
    {"AT", -120},
    {"WAT", -60},
    {"CET", 60}, {"MET", 60}, {"MEWT", 60}, {"SWT", 60}, {"FWT", 60},
    {"EET", 120}, {"MEST", 120}, {"FST", 120},
    {"MSK", 180},
    {"IT", 210},
    {"ZP4", 240},
    {"ZP5", 300},
    {"IST", 330},
    {"ZP6", 360},
    {"SST", 420}, {"WAST", 420},
    {"JT", 450},
    {"CCT", 480}, {"WST", 480}, {"WADT", 480},
    {"KST", 540},
    {"CAST", 570}, {"SAST", 570},
    {"JDT", 600}, {"EAST", 600}, {"AEST", 600},
    {"CADT", 630}, {"SADT", 630},
    {"EADT", 660},
    {"NZT", 720}, {"NZST", 720}, {"IDLE", 720},
    {"NZDT", 780},
};
// Counted here because the header declares the array without a bound, so sizeof cannot work
// elsewhere.
const int32_t kMailTimeZoneCount = static_cast<int32_t>(sizeof MailTimeZones / sizeof MailTimeZones[0]);

namespace {

bool IsDateBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view SkipBlanks(std::string_view text) {
    while (!text.empty() && IsDateBlank(text.front())) text.remove_prefix(1);
    return text;
}

// The token before the first c; rest becomes what follows it, leading blanks removed. False,
// rest unchanged, when c does not occur.
bool CutAt(std::string_view& rest, char c, std::string_view& token) {
    // The token may be empty when c comes first; ReadNumber and the month's length check refuse
    // that.
    const size_t at = rest.find(c);
    if (at == std::string_view::npos) return false;
    token = rest.substr(0, at);
    rest = SkipBlanks(rest.substr(at + 1));
    return true;
}

// A token of digits only, not above max.
bool ReadNumber(std::string_view token, int64_t max, int64_t& out) {
    if (token.empty()) return false;
    int64_t value = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        // Checked after each digit, so a long run of digits is refused before value can overflow.
        if (value > max) return false;
    }
    out = value;
    return true;
}

// The leading digits of at most two characters (none: 0), as the zone's hours and minutes.
int64_t TwoDigits(std::string_view text, size_t at) {
    // A start past the end gives 0, so "+9" reads as 9 hours and 0 minutes.
    int64_t value = 0;
    for (size_t i = at; i < at + 2 && i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

int64_t ZoneMinutes(std::string_view zone) {
    if (zone.empty()) return 0;
    if (zone.front() == '+' || zone.front() == '-') {
        // The sign applies to the sum: "-0330" gives -(3 * 60 + 30) = -210. Text after the four
        // digits, such as "(JST)", is ignored.
        const int64_t minutes = TwoDigits(zone, 1) * 60 + TwoDigits(zone, 3);
        return zone.front() == '-' ? -minutes : minutes;
    }
    // Copied because a view into the header text is not null-terminated at its end.
    const std::string name(zone);
    for (int32_t i = 0; i < kMailTimeZoneCount; ++i)
        if (StrCompareNoCaseLen(name.c_str(), MailTimeZones[i].name, -1) == 0) return MailTimeZones[i].minutes;
    return 0;
}

}  // namespace

int32_t ParseMailDate(const char* text, int64_t* seconds) {
    if (text == nullptr) return 0;
    std::string_view rest(text);
    while (!rest.empty() && IsSpaceChar(static_cast<unsigned char>(rest.front()))) rest.remove_prefix(1);
    while (!rest.empty() && IsSpaceChar(static_cast<unsigned char>(rest.back()))) rest.remove_suffix(1);
    // The weekday is optional and not checked.
    if (const size_t comma = rest.find(','); comma != std::string_view::npos) rest = SkipBlanks(rest.substr(comma + 1));

    std::string_view token;
    int64_t day, year, hour, minute, second = 0;
    if (!CutAt(rest, ' ', token) || !ReadNumber(token, 59, day)) return 0;
    if (!CutAt(rest, ' ', token)) return 0;
    int64_t month = 0;
    for (int i = 0; i < 12 && month == 0; ++i)
        if (token.size() == 3 && StrCompareNoCaseLen(std::string(token).c_str(), kMonthNames[i], -1) == 0) month = i + 1;
    if (month == 0) return 0;
    if (!CutAt(rest, ' ', token) || !ReadNumber(token, 9999, year)) return 0;
    // 85 becomes 1985 and 26 becomes 2026; 39 to 69 stay as they are and fail the window check
    // below.
    if (year >= 70 && year <= 99)
        year += 1900;
    else if (year <= 38)
        year += 2000;
    if (year < 1970 || year > 2038) return 0;
    if (!CutAt(rest, ':', token) || !ReadNumber(token, 23, hour)) return 0;
    const size_t colon = rest.find(':');
    const size_t blank = rest.find(' ');
    // Seconds are present only if a colon comes before the next blank. Without a blank, npos is
    // the largest size_t, so "42:01" still takes this branch.
    if (colon != std::string_view::npos && colon < blank) {
        CutAt(rest, ':', token);
        if (!ReadNumber(token, 59, minute)) return 0;
        if (!CutAt(rest, ' ', token)) {
            // Without a blank the time ends the text, and the emptied rest makes ZoneMinutes
            // answer 0.
            token = rest;
            rest = {};
        }
        if (!ReadNumber(token, 59, second)) return 0;
    } else {
        if (!CutAt(rest, ' ', token)) {
            token = rest;
            rest = {};
        }
        if (!ReadNumber(token, 59, minute)) return 0;
    }
    // Computed in 64 bits: the year window reaches past what a 32-bit timestamp holds.
    const int64_t days = DayNumber(year, month, day) - DayNumber(1970, 1, 1);
    // Local time east of UTC is ahead, so the zone is subtracted: 8 Dec 2026 19:42:01 +0900 is
    // 20795 days plus 70921 seconds minus 32400, or 1796726521.
    const int64_t result = days * 86400 + hour * 3600 + minute * 60 + second - ZoneMinutes(rest) * 60;
    if (result < INT32_MIN || result > INT32_MAX) return 0;
    *seconds = result;
    return 1;
}
