// The time-span display: the Japanese and English unit styles, else the field codec's text.
#include "records/time_span_writer.h"

#include <charconv>

#include "model/field_codec.h"
#include "objstore/dispatch.h"
#include "server/response_buffer.h"

namespace {

// Renders a count of seconds as text for a page or a string. AppendTimeSpan picks the path by
// style: "jp" and "en" write the sign, split the absolute value over the enabled units and append
// count and unit name pairs; another style is left to the field codec. WriteTimeSpan builds the
// same text, then puts it out in one call.
struct SpanUnit {
    const char* jp;  // Shift_JIS
    const char* en;
};

// Same order as the enabled flags and counts, since one index reads all three.
constexpr SpanUnit kUnits[] = {
    {"\x93\xFA", "d"},          // 日
    {"\x8E\x9E\x8A\xD4", "h"},  // 時間
    {"\x95\xAA", "m"},          // 分
    {"\x95\x62", "s"},          // 秒
};

}  // namespace

void AppendTimeSpan(std::string& out, const HValue& value, const char* style, int32_t days, int32_t hours,
                    int32_t minutes, int32_t seconds) {
    const int32_t span = value.AsInt();
    const bool jp = IsName(style, "jp");
    if (!jp && !IsName(style, "en")) {
        HString text;
        FormatTimeSpan(span, text, days != 0, hours != 0, minutes != 0, seconds != 0);
        out.append(text.GetText(), static_cast<size_t>(text.GetLength()));
        return;
    }
    // In 64 bits, so that the most negative long has an absolute value.
    int64_t rest = span;
    if (rest < 0) {
        out += '-';
        rest = -rest;
    }
    const bool enabled[4] = {days != 0, hours != 0, minutes != 0, seconds != 0};
    int64_t counts[4];
    SplitTimeSpan(rest, enabled, counts);
    // Enabled units are written even when zero. With hours and minutes on, -90060 in "en" gives
    // "-25h1m".
    for (size_t i = 0; i < 4; ++i) {
        if (!enabled[i]) continue;
        char buffer[24];
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, counts[i]);
        out.append(buffer, end);
        out += jp ? kUnits[i].jp : kUnits[i].en;
    }
}

void WriteTimeSpan(HResponse& page, const HValue& value, const char* style, int32_t days, int32_t hours,
                   int32_t minutes, int32_t seconds) {
    std::string text;
    AppendTimeSpan(text, value, style, days, hours, minutes, seconds);
    page.PutPageText(text);
}
