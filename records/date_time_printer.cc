// The date and time display forms. A code picks a date form and a time form from small tables;
// the forms are then written part by part.
#include "records/date_time_printer.h"

#include <cstring>

#include "server/response_buffer.h"
#include <charconv>

namespace {

// Shift_JIS units and words.
constexpr const char* kYear = "\x94\x4E";        // 年
// Hex escapes keep these bytes in Shift_JIS whatever encoding the source file is saved in.
constexpr const char* kMonth = "\x8C\x8E";       // 月
constexpr const char* kDay = "\x93\xFA";         // 日
constexpr const char* kHour = "\x8E\x9E";        // 時
constexpr const char* kMinute = "\x95\xAA";      // 分
constexpr const char* kSecond = "\x95\x62";      // 秒
constexpr const char* kFirstYear = "\x8C\xB3";   // 元
constexpr const char* kMorning = "\x8C\xDF\x91\x4F";    // 午前
constexpr const char* kAfternoon = "\x8C\xDF\x8C\xE3";  // 午後

}  // namespace

// Stands outside the unnamed namespace because the member function AppendDateForm takes it as a
// parameter.
enum class HDateForm : int32_t { kYmd, kMd, kEraDots, kEraJp, kEraMonthJp, kYmdJp, kYmJp, kMdJp, kMonthJp, kY, kYm };
namespace {

using DateForm = HDateForm;

// kNone is for date-time codes that show the date alone.
enum class TimeForm { kNone, k24, k12, k24Jp, k12Jp };

struct DateRow {
    const char* code;
    DateForm form;
};
struct TimeRow {
    const char* code;
    TimeForm form;
};
struct DateTimeRow {
    const char* code;
    DateForm date;
    TimeForm time;
};

// Codes are matched whole, so the order of rows does not matter. A code not listed gets kYmd in
// AppendDate, which makes "ymd" the spelled-out default.
constexpr DateRow kDateRows[] = {
    {"nmd", DateForm::kMd},         {"emddt", DateForm::kEraDots}, {"emdjp", DateForm::kEraJp},
    {"emnjp", DateForm::kEraMonthJp}, {"ymdjp", DateForm::kYmdJp}, {"ymnjp", DateForm::kYmJp},
    {"nmdjp", DateForm::kMdJp},     {"nmnjp", DateForm::kMonthJp}, {"y", DateForm::kY},
    {"ym", DateForm::kYm},          {"ymd", DateForm::kYmd},
};
// There is no row for the plain 24-hour form: AppendTime falls back to it.
constexpr TimeRow kTimeRows[] = {{"12", TimeForm::k12}, {"24jp", TimeForm::k24Jp}, {"12jp", TimeForm::k12Jp}};
// A separate set of codes, not a combination of the two tables above: "12" here means the full
// date with a 12-hour time, and "nmd" is unknown and gets the default form.
constexpr DateTimeRow kDateTimeRows[] = {
    {"y", DateForm::kY, TimeForm::kNone},          {"ym", DateForm::kYm, TimeForm::kNone},
    {"ymd", DateForm::kYmd, TimeForm::kNone},      {"12", DateForm::kYmd, TimeForm::k12},
    {"24emdjp", DateForm::kEraJp, TimeForm::k24Jp}, {"12emdjp", DateForm::kEraJp, TimeForm::k12Jp},
    {"24ymdjp", DateForm::kYmdJp, TimeForm::k24Jp}, {"12ymdjp", DateForm::kYmdJp, TimeForm::k12Jp},
    {"24nmdjp", DateForm::kMdJp, TimeForm::k24Jp},  {"12nmdjp", DateForm::kMdJp, TimeForm::k12Jp},
};

// The first row whose code equals the code exactly; null for none (also for a null code).
template <class Row, size_t N>
const Row* FindCode(const Row (&rows)[N], const char* code) {
    // strcmp must not be given a null pointer, so a null code counts as unknown.
    if (code == nullptr) return nullptr;
    for (const Row& row : rows)
        if (std::strcmp(row.code, code) == 0) return &row;
    return nullptr;
}

void Number(std::string& out, int32_t n) {
    // The longest int32_t, -2147483648, takes 11 characters, so the conversion always fits.
    // to_chars writes no terminating zero, which is why the text is appended up to end.
    char buffer[12];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, n);
    out.append(buffer, end);
}

// Minutes and seconds: a leading "0" below 10.
void TwoDigits(std::string& out, int32_t n) {
    // 5 becomes "05", while a negative number gets no zero.
    if (n >= 0 && n < 10) out += '0';
    Number(out, n);
}

// The hour of a 12-hour clock: 0 (and 24, the end of a day) is 12.
int32_t TwelveHour(int32_t hour) {
    // 13 gives 1, and 12 gives 0 and so 12.
    int32_t h = hour % 12;
    return h == 0 ? 12 : h;
}
// Hour 24 is left out on purpose of the range: with TwelveHour it prints as 12 AM, the same as
// hour 0.
bool IsAfternoon(int32_t hour) { return hour >= 12 && hour <= 23; }

void AppendTimeForm(std::string& out, const HTime& time, TimeForm form, int32_t seconds) {
    switch (form) {
        case TimeForm::kNone: return;
        case TimeForm::k24:
        case TimeForm::k12:
            // The hour has no leading zero, unlike the minutes: 9:05.
            Number(out, form == TimeForm::k12 ? TwelveHour(time.hour) : time.hour);
            out += ':';
            TwoDigits(out, time.minute);
            if (seconds) {
                out += ':';
                TwoDigits(out, time.second);
            }
            // 13:05:09 with seconds gives "1:05:09 PM"; the mark follows the time here.
            if (form == TimeForm::k12) out += IsAfternoon(time.hour) ? " PM" : " AM";
            return;
        case TimeForm::k24Jp:
        case TimeForm::k12Jp:
            // In the Japanese form the morning or afternoon word comes before the hour, so it is
            // written first.
            if (form == TimeForm::k12Jp) out += IsAfternoon(time.hour) ? kAfternoon : kMorning;
            Number(out, form == TimeForm::k12Jp ? TwelveHour(time.hour) : time.hour);
            out += kHour;
            TwoDigits(out, time.minute);
            out += kMinute;
            if (seconds) {
                TwoDigits(out, time.second);
                out += kSecond;
            }
            return;
    }
}

}  // namespace

// The eras must stay in order from newest to oldest, because FindEra takes the first that has
// begun. A new era goes at the top.
HDBDateTimePrinter::HDBDateTimePrinter()
    : m_eras{
          {{2019, 5, 1}, "\x97\xDF\x98\x61", 'R'},   // 令和
          {{1989, 1, 8}, "\x95\xBD\x90\xAC", 'H'},   // 平成
          {{1926, 12, 25}, "\x8F\xBA\x98\x61", 'S'},  // 昭和
          {{1912, 7, 30}, "\x91\xE5\x90\xB3", 'T'},  // 大正
          {{1868, 9, 8}, "\x96\xBE\x8E\xA1", 'M'},   // 明治
      } {}

// The start day belongs to the new era: 1989-01-08 finds 'H' and 1989-01-07 still finds 'S'. Null
// means the date lies before the oldest start.
const HDBDateTimePrinter::Era* HDBDateTimePrinter::FindEra(const HDate& date) const {
    for (const Era& era : m_eras)
        if (era.start.Compare(date) <= 0) return &era;
    return nullptr;
}

void HDBDateTimePrinter::AppendEraYear(std::string& out, const HDate& date, bool letter) const {
    const Era* era = FindEra(date);
    // Without an era the plain calendar year is written, with no letter or name.
    if (era == nullptr) {
        Number(out, date.year);
        return;
    }
    // Years are counted by calendar year, and the starting year is 1: 2019-05-01 gives 1 and 2024
    // gives 6, while 2019-04-30 is still in the era from 1989 and gives 31.
    int32_t year = date.year - era->start.year + 1;
    if (letter) {
        out += era->letter;
        Number(out, year);
        return;
    }
    out += era->name;
    // Only the named form has a word for the first year; the letter form writes "R1".
    if (year == 1)
        out += kFirstYear;
    else
        Number(out, year);
}

void HDBDateTimePrinter::AppendDate(std::string& out, const HDate& date, const char* code) const {
    const DateRow* row = FindCode(kDateRows, code);
    // An unknown or null code still prints a date, in the year/month/day form.
    AppendDateForm(out, date, row != nullptr ? row->form : DateForm::kYmd);
}

void HDBDateTimePrinter::AppendDateForm(std::string& out, const HDate& date, HDateForm form) const {
    switch (form) {
        case DateForm::kYmd:
        case DateForm::kYm:
        case DateForm::kY:
            Number(out, date.year);
            // The three forms are one sequence cut short at different points: 2024, 2024/5 or
            // 2024/5/1.
            if (form == DateForm::kY) return;
            out += '/';
            Number(out, date.month);
            if (form == DateForm::kYm) return;
            out += '/';
            Number(out, date.day);
            return;
        case DateForm::kMd:
            Number(out, date.month);
            out += '/';
            Number(out, date.day);
            return;
        case DateForm::kEraDots:
            // 2024-05-01 gives "R6.5.1".
            AppendEraYear(out, date, true);
            out += '.';
            Number(out, date.month);
            out += '.';
            Number(out, date.day);
            return;
        case DateForm::kEraJp:
        case DateForm::kEraMonthJp:
        case DateForm::kYmdJp:
        case DateForm::kYmJp:
            if (form == DateForm::kEraJp || form == DateForm::kEraMonthJp)
                AppendEraYear(out, date, false);
            else
                Number(out, date.year);
            out += kYear;
            // The forms with a year go on into the month and day below, which kMdJp and kMonthJp
            // enter directly.
            [[fallthrough]];
        case DateForm::kMdJp:
        case DateForm::kMonthJp:
            Number(out, date.month);
            out += kMonth;
            // The forms that end at the month stop here; a new month-only form has to be added to
            // this test.
            if (form == DateForm::kEraMonthJp || form == DateForm::kYmJp || form == DateForm::kMonthJp) return;
            Number(out, date.day);
            out += kDay;
            return;
    }
}

void HDBDateTimePrinter::AppendTime(std::string& out, const HTime& time, const char* code, int32_t seconds) const {
    const TimeRow* row = FindCode(kTimeRows, code);
    AppendTimeForm(out, time, row != nullptr ? row->form : TimeForm::k24, seconds);
}

// The date form and the time form come from one row, so a code sets both or, when unknown,
// neither.
void HDBDateTimePrinter::AppendDateTime(std::string& out, const HDateTime& dateTime, const char* code,
                                        int32_t seconds) const {
    const DateTimeRow* row = FindCode(kDateTimeRows, code);
    // The empty code in the default row is never read; only the two forms are used.
    DateTimeRow chosen = row != nullptr ? *row : DateTimeRow{"", DateForm::kYmd, TimeForm::k24};
    AppendDateForm(out, dateTime.date, chosen.date);
    // Returns before the blank is added, so a date-only form has no trailing space.
    if (chosen.time == TimeForm::kNone) return;
    out += ' ';
    AppendTimeForm(out, dateTime.time, chosen.time, seconds);
}

void HDBDateTimePrinter::PrintDate(HResponse& page, const HDate& date, const char* code) const {
    std::string text;
    AppendDate(text, date, code);
    page.PutPageText(text);
}

void HDBDateTimePrinter::PrintTime(HResponse& page, const HTime& time, const char* code, int32_t seconds) const {
    std::string text;
    AppendTime(text, time, code, seconds);
    page.PutPageText(text);
}

void HDBDateTimePrinter::PrintDateTime(HResponse& page, const HDateTime& dateTime, const char* code,
                                       int32_t seconds) const {
    std::string text;
    AppendDateTime(text, dateTime, code, seconds);
    page.PutPageText(text);
}

namespace {
// Made with the program rather than at its first use, which in a warm child was a write into a
// page of the parent's.
const HDBDateTimePrinter kPrinter;
}  // namespace

// The printer is built during static initialisation, so other files' static initialisers must not
// rely on it being ready: the order between files is not fixed.
const HDBDateTimePrinter& GetDateTimePrinter() { return kPrinter; }
