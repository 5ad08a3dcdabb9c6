// The time-span display against texts written out by hand: the Japanese and English styles
// (any case), other styles through the field codec's text, units switched off, negative spans
// and the most negative long.
#include "records/time_span_writer.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "server/response_buffer.h"
#include "tests/objstore/key_values.h"
#include "tests/records/sjis_words.h"

using namespace sjis;

namespace {

struct SpanCase {
    HValue value;
    const char* style;
    int32_t d, h, m, s;
    std::string expected;
};

}  // namespace

TEST(TimeSpanDisplay, StylesUnitsAndSigns) {
    const std::vector<SpanCase> cases = {
        {Long(93784), "jp", 1, 1, 1, 1, "1" + kNichi + "2" + kJikan + "3" + kFun + "4" + kByo},
        {Long(93784), "JP", 0, 1, 1, 1, "26" + kJikan + "3" + kFun + "4" + kByo},
        {Long(93784), "jp", 1, 0, 0, 1, "1" + kNichi + "7384" + kByo},
        {Long(93784), "jp", 0, 0, 1, 0, "1563" + kFun},
        {Long(0), "jp", 1, 1, 1, 1, "0" + kNichi + "0" + kJikan + "0" + kFun + "0" + kByo},
        {Long(-90), "jp", 0, 0, 1, 1, "-1" + kFun + "30" + kByo},
        {Long(-90), "en", 0, 0, 1, 1, "-1m30s"},
        {Long(93784), "En", 1, 1, 1, 1, "1d2h3m4s"},
        {Long(93784), "en", 1, 1, 0, 0, "1d2h"},
        {Long(59), "en", 0, 1, 1, 0, "0h0m"},
        {Long(INT_MIN), "en", 1, 1, 1, 1, "-24855d3h14m8s"},
        {Long(INT_MAX), "jp", 0, 1, 0, 0, "596523" + kJikan},
        // No unit at all: only the sign.
        {Long(-5), "en", 0, 0, 0, 0, "-"},
        {Long(5), "jp", 0, 0, 0, 0, ""},
        // The value is read as whole seconds.
        {Text("3661"), "en", 0, 1, 1, 1, "1h1m1s"},
        // Any other style: the field codec's text.
        {Long(93784), "", 1, 1, 1, 1, "1:02:03:04"},
        {Long(93784), nullptr, 0, 1, 1, 0, "26:03"},
        {Long(-90), "japan", 0, 0, 1, 1, "-01:30"},
        {Long(3600), "e n", 0, 1, 1, 1, "01:00:00"},
    };
    for (const SpanCase& c : cases) {
        std::string out;
        AppendTimeSpan(out, c.value, c.style, c.d, c.h, c.m, c.s);
        EXPECT_EQ(out, c.expected) << c.value.AsInt() << " " << (c.style ? c.style : "(null)") << " " << c.d << c.h << c.m
                                   << c.s;
    }
}

TEST(TimeSpanDisplay, WritesToThePage) {
    HResponse page;
    page.BeginOutputBuffering(true, 0);
    WriteTimeSpan(page, Long(-90), "en", 0, 0, 1, 1);
    WriteTimeSpan(page, Long(90), "", 0, 0, 1, 1);
    EXPECT_EQ(page.GetPageText(), "-1m30s01:30");
}
