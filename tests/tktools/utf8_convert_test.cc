// UTF-8 <-> Shift_JIS conversions into strings, numeric references and ConvertToSjis.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "tktools/cfxstring.h"
#include "tktools/encoding.h"

namespace {

std::string BytesOf(const HString& s) { return std::string(s.GetText(), s.GetLength()); }

// A heap copy without a terminator, so that AddressSanitizer reports reads past the bound.
std::unique_ptr<char[]> Unterminated(const std::string& bytes) {
    std::unique_ptr<char[]> p(new char[bytes.size() ? bytes.size() : 1]);
    std::memcpy(p.get(), bytes.data(), bytes.size());
    return p;
}

TEST(ConvertUtf8ToSjis, OptionsForCharactersWithoutACode) {
    const std::string wave = "a\xE3\x80\x9C" "b";  // a〜b: the wave dash has no code
    struct Case { int32_t option; std::string want; int32_t result; } cases[] = {
        {kUnmappedFails, "", 0},
        {kUnmappedAsReference, "a&#x301C;b", 0},
        {kUnmappedAsGeta, "a\x81\xAC" "b", 0},
        {kUnmappedKeepUtf8, wave, 0},
        {9, "", 0},  // unknown options count as 0
    };
    for (const auto& c : cases) {
        HString out("stale");
        EXPECT_EQ(ConvertUtf8ToSjis(wave.c_str(), -1, out, c.option), c.result) << c.option;
        EXPECT_EQ(BytesOf(out), c.want) << c.option;
    }
}

TEST(ConvertUtf8ToSjis, MappedText) {
    struct Case { std::string utf8, sjis; } cases[] = {
        {"a\xE3\x81\x82", "a\x82\xA0"},               // aあ
        {"\xEF\xBD\x9E", "\x81\x60"},                 // ～ U+FF5E
        {"\xE2\x89\x92", "\x81\xE0"},                 // ≒ U+2252: the JIS X 0208 code
        {"\xE2\x85\xB0", "\xFA\x40"},                 // ⅰ U+2170: the IBM code
        {"\xE7\xBA\x8A", "\xFA\x5C"},                 // U+7E8A: IBM code, trail byte 0x5C
        {"\xE8\xA1\xA8\\", "\x95\x5C\\"},             // 表 then a backslash
        {"\xEF\xBD\xB1", "\xB1"},                     // half-width ｱ
        {"", ""},
    };
    for (const auto& c : cases) {
        HString out;
        EXPECT_EQ(ConvertUtf8ToSjis(c.utf8.c_str(), -1, out, kUnmappedFails), 1) << c.utf8;
        EXPECT_EQ(BytesOf(out), c.sjis) << c.utf8;
    }
}

TEST(ConvertUtf8ToSjis, MalformedInputEmptiesWithEveryOption) {
    const std::string cases[] = {
        "a\xC0\x80",             // overlong NUL
        "a\xE0\x80\xAF",         // overlong '/'
        "a\xED\xA0\x80",         // surrogate
        "a\xF4\x90\x80\x80",     // above U+10FFFF
        "a\xE3\x41\x82",         // bad continuation
        "a\x80",                 // stray continuation
        "a\xFE",
    };
    for (const auto& bytes : cases)
        for (int32_t option = 0; option <= 3; ++option) {
            HString out;
            EXPECT_EQ(ConvertUtf8ToSjis(bytes.c_str(), -1, out, option), 0) << bytes << " " << option;
            EXPECT_TRUE(out.IsEmpty()) << bytes << " " << option;
        }
}

TEST(ConvertUtf8ToSjis, SequenceCutByTheLengthEndsTheText) {
    struct Case { std::string bytes; std::string want; } cases[] = {
        {"a\xE3\x81", "a"},
        {"ab\xF0\x9F\x98", "ab"},
        {"\xC3", ""},
    };
    for (const auto& c : cases) {
        auto exact = Unterminated(c.bytes);
        HString out;
        EXPECT_EQ(ConvertUtf8ToSjis(exact.get(), static_cast<int32_t>(c.bytes.size()), out, 0), 1);
        EXPECT_EQ(BytesOf(out), c.want);
    }
    // Also when the length cuts a longer text.
    HString out;
    EXPECT_EQ(ConvertUtf8ToSjis("\xE3\x81\x82\xE3\x81\x84", 5, out, 0), 1);
    EXPECT_EQ(BytesOf(out), "\x82\xA0");
}

TEST(Utf8ToSjis, ByteOrderMarkAndEmptyInput) {
    HString out("stale");
    EXPECT_EQ(Utf8ToSjis("\xEF\xBB\xBF\xE3\x81\x82", -1, out), 1);
    EXPECT_EQ(BytesOf(out), "\x82\xA0");
    EXPECT_EQ(Utf8ToSjis("\xEF\xBB\xBF" "abc", 3, out), 1);  // the mark alone
    EXPECT_EQ(BytesOf(out), "");
    out = "stale";
    EXPECT_EQ(Utf8ToSjis(nullptr, -1, out), 0);
    EXPECT_TRUE(out.IsEmpty());
    out = "stale";
    EXPECT_EQ(Utf8ToSjis("abc", 0, out), 0);
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_EQ(Utf8ToSjis("\xE3\x80\x9C", -1, out, kUnmappedAsGeta), 0);
    EXPECT_EQ(BytesOf(out), "\x81\xAC");
}

TEST(SjisToUtf8, Cases) {
    struct Case { std::string sjis; std::string utf8; int32_t result; } cases[] = {
        {"a\x82\xA0", "a\xE3\x81\x82", 1},
        {"\x95\x5C\\", "\xE8\xA1\xA8\\", 1},          // 表: trail byte 0x5C, then a backslash
        {"\xFA\x5C", "\xE7\xBA\x8A", 1},              // upper-range lead, trail byte 0x5C
        {"\xED\x40", "\xE7\xBA\x8A", 1},              // NEC-selected code of the same kanji
        {"\x87\x90", "\xE2\x89\x92", 1},
        {"\xB1\xDF", "\xEF\xBD\xB1\xEF\xBE\x9F", 1},
        {"", "", 1},
        {"a\x80", "", 0},                              // unmapped single bytes
        {"a\xA0", "", 0},
        {"a\xFD", "", 0},
        {"\x85\x40", "", 0},                           // unmapped double-byte codes
        {"\xF0\x40", "", 0},                           // user-defined area
        {"\x81\x7F", "", 0},
        {"a\x82", "", 0},                              // lead byte at the end
    };
    for (const auto& c : cases) {
        HString out("stale");
        EXPECT_EQ(SjisToUtf8(c.sjis.c_str(), -1, out), c.result) << c.sjis;
        EXPECT_EQ(BytesOf(out), c.utf8) << c.sjis;
        auto exact = Unterminated(c.sjis);
        HString bounded;
        EXPECT_EQ(SjisToUtf8(exact.get(), static_cast<int32_t>(c.sjis.size()), bounded), c.result) << c.sjis;
        EXPECT_EQ(BytesOf(bounded), c.utf8) << c.sjis;
    }
}

TEST(SjisToUtf8, RoundTripOfEveryEncodableCharacter) {
    // Each code point with a code converts to it and back to the same UTF-8.
    std::string utf8;
    for (uint32_t cp = 1; cp <= 0xFFFF; ++cp) {
        if (!UnicodeToSjisCode(cp)) continue;
        char buf[5];
        utf8.append(buf, Utf8Encode(cp, buf));
    }
    HString sjis, back;
    ASSERT_EQ(Utf8ToSjis(utf8.c_str(), -1, sjis), 1);
    ASSERT_EQ(SjisToUtf8(sjis.GetText(), sjis.GetLength(), back), 1);
    EXPECT_TRUE(BytesOf(back) == utf8);
}

TEST(Utf8ToNumericReferences, Cases) {
    struct Case { std::string bytes; int32_t length; std::string want; int32_t result; } cases[] = {
        {"A\xE3\x81\x82", -1, "&#x41;&#x3042;", 1},
        {"\xEF\xBB\xBF" "a", -1, "&#x61;", 1},
        {"\xF0\x9F\x98\x80", -1, "&#x1F600;", 1},
        {"a\xC0\x80", -1, "", 0},
        {"a\xE3\x81\x82", 3, "", 0},  // cut by the length
        {"", -1, "", 0},
        {"a", 0, "", 0},
    };
    for (const auto& c : cases) {
        HString out("stale");
        EXPECT_EQ(Utf8ToNumericReferences(c.bytes.c_str(), c.length, out), c.result) << c.bytes;
        EXPECT_EQ(BytesOf(out), c.want) << c.bytes;
    }
}

TEST(ConvertToSjis, ConvertsAPrivateCopy) {
    HString jis("\x1B$B\x24\x22\x1B(Ba");
    HString shared(jis);
    jis.ConvertToSjis();
    EXPECT_EQ(BytesOf(jis), "\x82\xA0" "a");
    EXPECT_EQ(jis.GetLength(), 3);
    EXPECT_EQ(BytesOf(shared), "\x1B$B\x24\x22\x1B(Ba");  // the other string keeps its text

    HString euc("\xE0\xFE\xAD\xF0");  // 0xFE marks it as EUC-JP
    euc.ConvertToSjis();
    EXPECT_EQ(BytesOf(euc), "\xE0\xFC\x81\xE0");
    HString either("\xA4\xA2");  // could be either: taken as Shift_JIS and left alone
    either.ConvertToSjis();
    EXPECT_EQ(BytesOf(either), "\xA4\xA2");
    HString sjis("\x82\xA0\xED\x40");
    sjis.ConvertToSjis();
    EXPECT_EQ(BytesOf(sjis), "\x82\xA0\xFA\x5C");

    HString ascii("plain");
    HString other(ascii);
    ascii.ConvertToSjis();
    EXPECT_EQ(ascii.GetRefCount(), 2);  // nothing to do: still shared
    HString empty;
    empty.ConvertToSjis();
    EXPECT_TRUE(empty.IsEmpty());
}

}  // namespace
