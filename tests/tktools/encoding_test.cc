// Encoding detection, JIS/EUC-JP to Shift_JIS, vendor codes and the UTF-8 primitives.
#include "tktools/encoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// A heap copy of exactly the given bytes with no terminator, so that AddressSanitizer reports
// any read or write past the bound.
std::unique_ptr<char[]> Exact(const std::string& bytes) {
    std::unique_ptr<char[]> p(new char[bytes.size() ? bytes.size() : 1]);
    std::memcpy(p.get(), bytes.data(), bytes.size());
    return p;
}

std::string HexList(const std::string& s) {
    std::string out;
    char buf[4];
    for (unsigned char c : s) {
        std::snprintf(buf, sizeof buf, "%02X ", c);
        out += buf;
    }
    return out;
}

TEST(DetectJapaneseEncoding, Cases) {
    struct Case { std::string text; int32_t want; } cases[] = {
        {"plain ascii", kEncodingAscii},
        {"\x1B$B\x24\x22\x1B(B", kEncodingJis},
        {"a\x1B$@", kEncodingJis},
        {"\x1B(J", kEncodingJis},
        {"\x1BK", kEncodingJis},
        {"\x1B(Xabc", kEncodingAscii},          // another escape: go on
        {"\xA4\xA2", kEncodingSjis},            // EUC or Shift_JIS: taken as Shift_JIS
        {"\xE0\xFE", kEncodingEuc},
        {"\x82\xA0", kEncodingSjis},
        {"\xFD", kEncodingEuc},
        {"\x8E\xB1", kEncodingSjis},            // half-width kana either way: flag only
        {"\x8E\x41", kEncodingSjis},
        {"\xB1\xB2", kEncodingSjis},
        {"\xFF\xA0", kEncodingAscii},
        {"abc\x1B", kEncodingAscii},            // escapes cut by the end
        {"abc\x1B$", kEncodingAscii},
        {"abc\x1B(", kEncodingAscii},
        {"\xE0", kEncodingAscii},               // a look-ahead at the NUL ends the scan
        {"\xB1\x8E", kEncodingSjis},
        {"\xB1\xE0", kEncodingSjis},
    };
    for (const auto& c : cases) EXPECT_EQ(DetectJapaneseEncoding(c.text.c_str()), c.want) << HexList(c.text);
    EXPECT_EQ(DetectJapaneseEncoding(nullptr), kEncodingAscii);
}

struct InPlaceCase {
    std::string in;
    std::string want;
};

// Runs an in-place converter both NUL-terminated and on an exact unterminated buffer.
template <typename F>
void CheckInPlace(F convert, const InPlaceCase& c) {
    std::string buf = c.in;
    int32_t n = convert(buf.data(), -1);
    EXPECT_EQ(std::string(buf.data(), n), c.want) << "terminated: " << HexList(c.in);
    EXPECT_EQ(std::strlen(buf.c_str()), static_cast<size_t>(n)) << "terminator: " << HexList(c.in);

    auto exact = Exact(c.in);
    n = convert(exact.get(), static_cast<int32_t>(c.in.size()));
    EXPECT_EQ(std::string(exact.get(), n), c.want) << "bounded: " << HexList(c.in);
}

TEST(JisToSjis, Cases) {
    const InPlaceCase cases[] = {
        {"\x1B$B\x24\x22\x1B(Ba", "\x82\xA0" "a"},                  // あa
        {"x\x1B$B\x30\x21\x34\x41\x1B(Jy", "x\x88\x9F\x8A\xBF" "y"},  // 亜漢 between ASCII
        {"\x1BK\x24\x22", "\x82\xA0"},
        {"\x1B$B\x24\x22\n\x24\x22", "\x82\xA0\n\x24\x22"},        // a line end returns to ASCII
        {"\x1B$B\x25\x3D", "\x83\x5C"},                             // ソ: trail byte 0x5C
        {"a\x1Bz", "az"},                                           // a stray ESC is dropped alone
        {"ab\x1B", "ab"},                                           // escapes cut by the end
        {"ab\x1B$", "ab"},
        {"ab\x1B(", "ab"},
        {"\x1B$B\x24\x22\x24", "\x82\xA0"},                         // half a pair at the end
        {"", ""},
    };
    for (const auto& c : cases) CheckInPlace([](char* t, int32_t n) { return JisToSjis(t, n); }, c);
    EXPECT_EQ(JisToSjis(nullptr, -1), -1);
}

TEST(JisToSjis, ExplicitLengthStopsBeforeTheRest) {
    std::string buf = "\x1B$B\x24\x22\x24\x24";
    EXPECT_EQ(JisToSjis(buf.data(), 5), 2);
    EXPECT_EQ(buf.substr(0, 2), "\x82\xA0");
    EXPECT_EQ(buf[2], '\0');
    EXPECT_EQ(buf.substr(5), "\x24\x24");  // bytes past the bound untouched
}

TEST(EucToSjis, Cases) {
    const InPlaceCase cases[] = {
        {"\xA4\xA2", "\x82\xA0"},                 // あ
        {"\x8E\xB1", "\xB1"},                     // half-width ｱ
        {"a\xB0\xA1z", "a\x88\x9F" "z"},          // 亜
        {"\xA5\xBD", "\x83\x5C"},                 // ソ: trail byte 0x5C
        {"ab\xA4", "ab"},                         // half a character at the end
        {"ab\x8E", "ab"},
        {"", ""},
    };
    for (const auto& c : cases) CheckInPlace([](char* t, int32_t n) { return EucToSjis(t, n); }, c);
    EXPECT_EQ(EucToSjis(nullptr, -1), -1);
}

TEST(JisToSjisChar, Arithmetic) {
    struct Case { int first, second; uint16_t want; } cases[] = {
        {0x24, 0x22, 0x82A0}, {0x21, 0x21, 0x8140}, {0x21, 0x60, 0x8180}, {0x30, 0x21, 0x889F},
        {0x5F, 0x21, 0xE040}, {0x74, 0x26, 0xEAA4}, {0x25, 0x3D, 0x835C},
    };
    for (const auto& c : cases) EXPECT_EQ(JisToSjisChar(c.first, c.second), c.want) << std::hex << c.first << " " << c.second;
}

TEST(NormalizeSjisVendorChars, Cases) {
    struct Case { std::string in, want; } cases[] = {
        {"\xED\x40", "\xFA\x5C"},
        {"\x87\x90", "\x81\xE0"},
        {"\xEE\xEF", "\xFA\x40"},
        {"\xFA\x4A", "\x87\x54"},
        {"\xFA\x54", "\x81\xCA"},
        {"\xED\x5C", "\xFA\x78"},                 // trail byte 0x5C
        {"\x95\xED\x40", "\x95\xED\x40"},         // 0xED here is the second byte of a character
        {"\x83\x5C\x87\x90", "\x83\x5C\x81\xE0"},
        {"\xFA\x5C\xFA\x40", "\xFA\x5C\xFA\x40"}, // already the kept codes
        {"ab\xED", "ab\xED"},                     // a lead byte at the end stays
    };
    for (const auto& c : cases) {
        std::string buf = c.in;
        NormalizeSjisVendorChars(buf.data());
        EXPECT_EQ(buf, c.want) << HexList(c.in);
    }
    NormalizeSjisVendorChars(nullptr);
}

TEST(ConvertTextToSjis, DetectsConvertsAndNormalises) {
    struct Case { std::string in, want; } cases[] = {
        {"plain \x1B text", "plain \x1B text"},         // plain ASCII is left as it is
        {"\x1B$B\x24\x22\x1B(Bx", "\x82\xA0x"},
        {"\xE0\xFE\xAD\xF0", "\xE0\xFC\x81\xE0"},      // EUC; NEC row 13's 0x8790 becomes 0x81E0
        {"\x82\xA0\xED\x40", "\x82\xA0\xFA\x5C"},
    };
    for (const auto& c : cases) {
        std::string buf = c.in;
        int32_t n = ConvertTextToSjis(buf.data());
        EXPECT_EQ(std::string(buf.data(), n), c.want) << HexList(c.in);
    }
    EXPECT_EQ(ConvertTextToSjis(nullptr), -1);
}

TEST(Utf8Encode, Lengths) {
    struct Case { uint32_t cp; std::string want; } cases[] = {
        {0x41, "A"}, {0xA9, "\xC2\xA9"}, {0x3042, "\xE3\x81\x82"}, {0x1F600, "\xF0\x9F\x98\x80"},
        {0x1FFFFF, "\xF7\xBF\xBF\xBF"}, {0x200000, ""},
    };
    for (const auto& c : cases) {
        char out[5] = {'x', 'x', 'x', 'x', 'x'};
        int32_t n = Utf8Encode(c.cp, out);
        EXPECT_EQ(std::string(out, n), c.want) << std::hex << c.cp;
        if (n) {
            EXPECT_EQ(out[n], '\0');
        }
        else {
            EXPECT_EQ(out[0], 'x');
        }
    }
}

TEST(Utf8Decode, WellFormedAndMalformed) {
    struct Case { std::string bytes; int32_t want, count; } cases[] = {
        {"A", 0x41, 1},
        {"\xC2\xA9", 0xA9, 2},
        {"\xE3\x81\x82", 0x3042, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"\x80", -1, 1},                    // lone continuation byte
        {"\xF8\x88\x80\x80\x80", -1, 5},    // five-byte lead
        {"\xFF", -1, 8},
        {"\xE3\x41\x82", -1, 1},            // bad continuation
        {"\xE3\x81\x41", -1, 2},
        {"\xC0\x80", -1, 2},                // overlong forms
        {"\xC1\xBF", -1, 2},
        {"\xE0\x80\xAF", -1, 3},
        {"\xF0\x8F\xBF\xBF", -1, 4},
        {"\xED\xA0\x80", -1, 3},            // surrogates
        {"\xED\xBF\xBF", -1, 3},
        {"\xF4\x90\x80\x80", -1, 4},        // above U+10FFFF
        {"\xF7\xBF\xBF\xBF", -1, 4},
    };
    for (const auto& c : cases) {
        int32_t count = -7;
        EXPECT_EQ(Utf8Decode(c.bytes.c_str(), count), c.want) << HexList(c.bytes);
        EXPECT_EQ(count, c.count) << HexList(c.bytes);
    }
    int32_t count = -7;
    EXPECT_EQ(Utf8Decode(nullptr, count), -1);
    EXPECT_EQ(count, 0);
}

TEST(Utf8Decode, StaysWithinTheLimit) {
    struct Case { std::string bytes; int32_t want, count; } cases[] = {
        {"\xE3\x81", -1, 3},                // cut: the full length tells the caller
        {"\xF0\x9F\x98", -1, 4},
        {"\xC2", -1, 2},
        {"\xE3\x41", -1, 1},                // malformed inside the bound
        {"\xC2\xA9", 0xA9, 2},
    };
    for (const auto& c : cases) {
        auto exact = Exact(c.bytes);
        int32_t count = -7;
        EXPECT_EQ(Utf8Decode(exact.get(), count, static_cast<int32_t>(c.bytes.size())), c.want) << HexList(c.bytes);
        EXPECT_EQ(count, c.count) << HexList(c.bytes);
    }
    // A NUL inside a sequence is a bad continuation, so a terminated text is never overrun.
    int32_t count = -7;
    EXPECT_EQ(Utf8Decode("\xE3\x81", count), -1);
    EXPECT_EQ(count, 2);
}

}  // namespace
