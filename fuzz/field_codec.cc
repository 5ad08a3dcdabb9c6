// Runs the field value codec's parsers on arbitrary bytes; every text a parser accepts must
// format and parse back to the same value.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_target.h"
#include "model/field_codec.h"
#include "tktools/exceptions.h"

namespace fuzz_field_codec {
[[noreturn]] void Fail() { std::abort(); }
}  // namespace fuzz_field_codec

FUZZ_TARGET(field_codec) {
    using namespace fuzz_field_codec;
    if (size < 1 || size > 4096) return 0;
    // The first byte picks the decimals; the rest is the text (exactly its bytes for the number
    // parser, NUL-terminated for the others).
    int32_t decimals = data[0] % 12;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    HString printed;

    double number = 0;
    if (ParseNumberText(text.data(), static_cast<int32_t>(text.size()), decimals, number)) {
        // Printed with the text's own decimals, the value gives a text of the same digits
        // (doubles keep 15 of them), which reads back as the same value.
        size_t point = text.find('.');
        int32_t own = point == std::string::npos ? 0 : static_cast<int32_t>(text.size() - point - 1);
        printed.Format("%.*f", own, number);
        double back = 0;
        if (!ParseNumberText(printed.GetText(), printed.GetLength(), decimals, back) || back != number) Fail();
    }
    RoundToDecimals(number, decimals, data[0] & 0x80);

    HDate date = kEmptyDate;
    if (ParseDate(text.c_str(), date)) {
        FormatDate(date, printed);
        HDate back = kEmptyDate;
        if (!ParseDate(printed.GetText(), back) || back.Compare(date) != 0) Fail();
    }
    HTime time = kEmptyTime;
    bool seconds = false;
    if (ParseTime(text.c_str(), time, &seconds)) {
        FormatTime(time, printed, true);
        HTime back = kEmptyTime;
        if (!ParseTime(printed.GetText(), back) || back.Compare(time) != 0) Fail();
    }
    HDateTime dateTime = kEmptyDateTime;
    if (ParseDateTime(text.c_str(), dateTime, data[0] & 1, &seconds)) {
        HDateTime back = kEmptyDateTime;
        if (dateTime.time.IsValid()) {
            FormatDateTime(dateTime, printed, true);
            if (!ParseDateTime(printed.GetText(), back, true) || back.Compare(dateTime) != 0) Fail();
        } else {
            FormatDate(dateTime.date, printed);
            if (!ParseDateTime(printed.GetText(), back, false) || back.date.Compare(dateTime.date) != 0) Fail();
        }
        DateTimeToTimeStamp(dateTime);
    }
    int32_t span = 0;
    if (ParseTimeSpan(text.c_str(), span)) {
        FormatTimeSpan(span, printed, true, true, true, true);
        int32_t back = -1;
        if (!ParseTimeSpan(printed.GetText(), back) || back != span) Fail();
    }
    for (int32_t kind : {8, 9, 10, 15}) {
        HValue value;
        try {
            ParseValueOfKind(text.c_str(), kind, value, data[0] & 2);
        } catch (const HServerException&) {
        }
    }
    // A typed moment the form takes is brought to the system's own text, which then parses alone
    // (or is refused) exactly as the typed text does.
    for (int32_t kind : {8, 9, 10}) {
        HString normal;
        if (!NormalizeTypedMoment(text.c_str(), kind, normal)) continue;
        HValue typed, direct;
        const int32_t typedOk = ParseTypedMoment(text.c_str(), kind, typed, false);
        if (ParseValueOfKind(normal.GetText(), kind, direct, false) != typedOk) Fail();
        if (typedOk && typed.Compare(direct) != 0) Fail();
    }
    NormalizeToCRLF(text.data(), static_cast<int32_t>(text.size()), printed);
    InsertThousandsSeparators(printed);
    return 0;
}
