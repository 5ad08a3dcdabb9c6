// Cutting texts to a byte count with dots, double-byte characters judged by JIS X 0208 leads.
#include "tktools/text_truncate.h"

#include <gtest/gtest.h>

namespace {

// "\x82\xA0" is a double-byte character; 0xF0 begins none for these helpers.
TEST(TextTruncate, TruncateWithDots) {
    struct Case {
        const char* text;
        int32_t maxBytes, dots, keepWhole;
        const char* out;
    } cases[] = {
        {"abcdef", 3, 3, 0, "abc..."},
        {"abc", 3, 3, 0, "abc"},
        {"abcdef", 3, 0, 0, "abc"},
        {"abcdef", 3, 2, 0, "abc.."},
        {"abcdef", 3, 9, 0, "abc....."},
        {"abcdef", 3, -1, 0, "abc"},
        {"ab\x82\xA0" "cd", 3, 0, 1, "ab"},
        {"ab\x82\xA0" "cd", 3, 0, 0, "ab\x82\xA0"},
        {"a\x82\xA0" "cd", 3, 3, 1, "a\x82\xA0..."},
        {"ab\xF0\xA0" "cd", 3, 0, 1, "ab\xF0"},
    };
    for (const Case& c : cases) {
        HString out;
        TruncateWithDots(c.text, c.maxBytes, out, c.dots, c.keepWhole);
        EXPECT_STREQ(out.GetText(), c.out) << c.text << " " << c.maxBytes << " " << c.keepWhole;
    }
}

TEST(TextTruncate, TruncateMiddleWithDots) {
    struct Case {
        const char* text;
        int32_t start, count, dots, dropSplit;
        const char* out;
        int32_t taken;
    } cases[] = {
        {"abcdef", 2, 2, 3, 0, "cd...", 2},
        {"abcdef", 2, 9, 3, 0, "cdef", 4},
        {"a\x82\xA0" "bcd", 2, 2, 0, 0, "bc", 2},  // start on a second byte moves on
        {"ab\x82\xA0" "cd", 1, 2, 0, 1, "b", 1},
        {"ab\x82\xA0" "cd", 1, 2, 0, 0, "b\x82\xA0", 3},
        {"a\x82\xA0", 2, 5, 0, 0, "", 0},  // the moved start is the end of the text
        {"abc", 10, 2, 3, 0, "", 0},
    };
    for (const Case& c : cases) {
        HString out;
        EXPECT_EQ(TruncateMiddleWithDots(c.text, c.start, c.count, out, c.dots, c.dropSplit), c.taken) << c.text;
        EXPECT_STREQ(out.GetText(), c.out) << c.text << " " << c.start;
    }
}

}  // namespace
