// The display forms of dates, times and date-times, chosen by a format code ("ymdjp", "12" ...),
// with the Japanese era names and kanji units; shared by the date and time viewers and the page
// helper's date methods.
#pragma once

#include <cstdint>
#include <string>

#include "tktools/date_time.h"

class HResponse;
enum class HDateForm : int32_t;

class HDBDateTimePrinter {
public:
    HDBDateTimePrinter();

    // Each appends the value in the form that the code names (exact, case-sensitive; a null,
    // empty or unknown code is the default form "y/m/d", "h:mm[:ss]"). Invalid values are
    // written number by number as they stand; nothing raises. Hundredths are never shown;
    // seconds only when the flag is nonzero.
    void AppendDate(std::string& out, const HDate& date, const char* code) const;
    void AppendTime(std::string& out, const HTime& time, const char* code, int32_t seconds) const;
    void AppendDateTime(std::string& out, const HDateTime& dateTime, const char* code, int32_t seconds) const;

    // The same, written to the page output.
    void PrintDate(HResponse& page, const HDate& date, const char* code) const;
    void PrintTime(HResponse& page, const HTime& time, const char* code, int32_t seconds) const;
    void PrintDateTime(HResponse& page, const HDateTime& dateTime, const char* code, int32_t seconds) const;

private:
    struct Era {
        HDate start;
        const char* name;  // Shift_JIS
        char letter;
    };
    void AppendDateForm(std::string& out, const HDate& date, HDateForm form) const;
    // The era of the date, or null before the first.
    const Era* FindEra(const HDate& date) const;
    // The era name (or letter), its year ("元" for the first year in the named form), and the
    // year's separator; the plain year before the first era.
    void AppendEraYear(std::string& out, const HDate& date, bool letter) const;

    static constexpr int32_t kEraCount = 5;
    Era m_eras[kEraCount];  // newest first
};

// The printer of the process; it holds only the era table.
const HDBDateTimePrinter& GetDateTimePrinter();
