// Runs arbitrary value bytes and display settings through the record display writers (date and
// time forms, the number chain, the time-span styles): nothing may fail, and the text written
// may hold no markup of its own making, since the value and the unit come from users.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_target.h"
#include "records/date_time_printer.h"
#include "records/number_chain.h"
#include "records/time_span_writer.h"
#include "tktools/value.h"

namespace fuzz_record_values {

[[noreturn]] void Fail() { std::abort(); }

const char* const kCodes[] = {"", "nmd", "emddt", "emdjp", "emnjp", "ymdjp", "ymnjp", "nmdjp", "nmnjp", "y", "ym",
                              "ymd", "12", "24jp", "12jp", "24emdjp", "12emdjp", "24ymdjp", "12ymdjp", "24nmdjp",
                              "12nmdjp", "YMD", nullptr};
const char* const kStyles[] = {"jp", "en", "JP", "", "x", nullptr};

void CheckNoMarkup(const std::string& out) {
    if (out.find_first_of("<>\"") != std::string::npos) Fail();
}

}  // namespace fuzz_record_values

FUZZ_TARGET(record_values) {
    using namespace fuzz_record_values;
    if (size < 6 || size > 4096) return 0;
    // Bytes 0-5 are the settings; the rest is the value's text, and after the first NUL the unit.
    const int32_t code = data[0] % (sizeof kCodes / sizeof kCodes[0]);
    const int32_t flags = data[1];
    const int32_t decimals = static_cast<int8_t>(data[2]) % 24;  // negative decimals too
    std::string rest(reinterpret_cast<const char*>(data) + 6, size - 6);
    std::string unit;
    size_t nul = rest.find('\0');
    if (nul != std::string::npos) {
        unit = rest.substr(nul + 1);
        rest.resize(nul);
    }
    HValue value;
    value.Parse(rest.c_str(), static_cast<int32_t>(rest.size()));

    std::string out;
    const HDBDateTimePrinter& printer = GetDateTimePrinter();
    printer.AppendDate(out, value.AsDate(), kCodes[code]);
    printer.AppendTime(out, value.AsTime(), kCodes[code], flags & 1);
    printer.AppendDateTime(out, value.AsDateTime(), kCodes[code], flags & 2);
    // Dates, times and date-times with every field taken from the input bytes.
    HDate date{static_cast<int16_t>(data[3] << 8 | data[4]), static_cast<int8_t>(data[5]), static_cast<int8_t>(data[2])};
    HTime time{static_cast<int8_t>(data[3]), static_cast<int8_t>(data[4]), static_cast<int8_t>(data[5]), 0};
    printer.AppendDate(out, date, kCodes[code]);
    printer.AppendDateTime(out, HDateTime{date, time}, kCodes[code], 1);
    CheckNoMarkup(out);

    out.clear();
    HDBNumberValueFormat format;
    format.SetMinusMark(flags & 3);
    format.SetUnitPosition((flags >> 2) % 3);
    format.SetUnit(HString(unit.c_str(), static_cast<int32_t>(unit.size())));
    format.SetDecimals(decimals);
    format.SetComma(flags & 16);
    HDBNumberValueChain chain(format);
    chain.Write(value.AsDouble(), out);
    if (size >= sizeof(double)) {
        double raw;  // every bit pattern: infinities, NaNs, subnormals
        std::memcpy(&raw, data, sizeof raw);
        chain.Write(raw, out);
    }
    CheckNoMarkup(out);

    out.clear();
    AppendTimeSpan(out, value, kStyles[data[3] % (sizeof kStyles / sizeof kStyles[0])], flags & 32, flags & 64,
                   flags & 128, flags & 1);
    CheckNoMarkup(out);
    return 0;
}
