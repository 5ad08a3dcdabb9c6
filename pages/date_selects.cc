// The date and time select lists; their bytes are what the forms' scripts and readers expect.
#include "pages/date_selects.h"

#include <string>

#include "server/response_buffer.h"
#include "tktools/url_coding.h"
#include "tktools/value.h"

namespace {
// Shift_JIS suffixes of the parts.
constexpr const char* kYear = "\x94\x4E";    // 年
// As in the other suffixes, both bytes are hex escapes, so the page gets the same Shift_JIS
// whatever encoding this source file is saved in.
constexpr const char* kMonth = "\x8C\x8E";   // 月
constexpr const char* kDay = "\x93\xFA";     // 日
constexpr const char* kHour = "\x8E\x9E";    // 時
constexpr const char* kMinute = "\x95\xAA";  // 分
constexpr const char* kSecond = "\x95\x62";  // 秒

// The value is empty and only the label varies: "--" with kMonth shows "--月".
void WriteEmptyOption(HResponse& page, const char* dashes, const char* suffix) {
    page.PutPageText(std::string("<option value=\"\">") + dashes + suffix + "\n");
}
}  // namespace

void WriteSelectOpen(HResponse& page, const char* base, const char* part, const char* onChange) {
    // The part comes after the base in the name but before it in the id: base "F12" and part
    // "Year" give name "F12.Year" and id "tv_fldYearF12".
    std::string text = std::string("<select name=\"") + base + "." + part + "\" id=\"tv_fld" + part + base + "\"";
    if (onChange != nullptr) {
        text += " onChange=\"";
        AppendHtmlEscaped(text, onChange, false, false);
        text += "\"";
    }
    text += ">\n";
    page.PutPageText(text);
}

void WriteNumberOptions(HResponse& page, int32_t first, int32_t last, int32_t current, const char* suffix,
                        bool zeroPad, int32_t step) {
    // A step of 0 would keep the loop at first forever, and a negative one would walk away from
    // last.
    if (step < 1) step = 1;
    std::string text;
    // n is 64 bits wide so that the addition can pass a last close to the int32_t limit without
    // overflow. With first above last no option is written.
    for (int64_t n = first; n <= last; n += step) {
        text += "<option value=\"" + std::to_string(n) + "\"";
        // A current that the steps miss selects nothing: 7 with step 5 falls between 5 and 10. An
        // unset part, -1, also matches no option.
        text += n == current ? " selected>" : ">";
        // Only the label is padded; the minute 5 is sent as "5" and shown as "05分".
        if (zeroPad && n < 10) text += "0";
        text += std::to_string(n) + suffix + "\n";
    }
    page.PutPageText(text);
}

void WriteDateSelects(HResponse& page, const char* base, const HDate& date, bool emptyChoice, int32_t firstYear,
                      int32_t lastYear, const char* onChange) {
    if (firstYear < lastYear) {
        WriteSelectOpen(page, base, "Year", onChange);
        // A set year outside the range gets its own option ahead of the range. For 1995 in 2000 to
        // 2010 no number is marked selected, so the browser shows that first option and the form
        // keeps 1995.
        if (date.IsSet() && (date.year < firstYear || date.year > lastYear)) {
            std::string y = std::to_string(date.year);
            page.PutPageText("<option value=" + y + ">" + y + kYear + "\n");
            if (emptyChoice) WriteEmptyOption(page, "----", kYear);
            else page.PutPageText("<option value=" + y + ">----" + kYear + "\n");
        } else if (emptyChoice) {
            WriteEmptyOption(page, "----", kYear);
        }
        WriteNumberOptions(page, firstYear, lastYear, date.year, kYear, false, 1);
        page.PutPageText("</select>");
    }
    WriteSelectOpen(page, base, "Month", onChange);
    if (emptyChoice) WriteEmptyOption(page, "--", kMonth);
    WriteNumberOptions(page, 1, 12, date.month, kMonth, false, 1);
    page.PutPageText("</select>");
    WriteSelectOpen(page, base, "Day", onChange);
    if (emptyChoice) WriteEmptyOption(page, "--", kDay);
    // The day list does not follow the month, so a reader of the form can receive day 31 with
    // month 2.
    WriteNumberOptions(page, 1, 31, date.day, kDay, false, 1);
    page.PutPageText("</select>");
}

void WriteTimeSelects(HResponse& page, const char* base, const HTime& time, bool emptyChoice, bool no24,
                      int32_t minuteStep, const char* onChange, bool seconds) {
    WriteSelectOpen(page, base, "Hour", onChange);
    if (emptyChoice) WriteEmptyOption(page, "--", kHour);
    WriteNumberOptions(page, 0, no24 ? 23 : 24, time.hour, kHour, false, 1);
    page.PutPageText("</select>");
    WriteSelectOpen(page, base, "Minute", onChange);
    if (emptyChoice) WriteEmptyOption(page, "--", kMinute);
    // minuteStep thins out the minutes only, so 15 offers 0, 15, 30 and 45; the seconds below go
    // by 1.
    WriteNumberOptions(page, 0, 59, time.minute, kMinute, true, minuteStep);
    page.PutPageText("</select>");
    if (!seconds) return;
    WriteSelectOpen(page, base, "Second", onChange);
    if (emptyChoice) WriteEmptyOption(page, "--", kSecond);
    WriteNumberOptions(page, 0, 59, time.second, kSecond, true, 1);
    page.PutPageText("</select>");
}

HDateTime ValueToDateTime(const HValue& value) {
    // Starting from the empty date-time lets each case fill just what it has: a date leaves the
    // time empty, and a time leaves the date empty.
    HDateTime out = kEmptyDateTime;
    switch (value.GetType()) {
        case kValueTimeStamp:
        case kValueDateTime: out = value.AsDateTime(); break;
        case kValueDate: out.date = value.AsDate(); break;
        case kValueTime: {
            HTime t = value.AsTime();
            out.time.Set(t.hour, t.minute, t.second, t.hundredths);
            break;
        }
        default: break;
    }
    return out;
}
