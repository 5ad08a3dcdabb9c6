// Byte classes, Shift_JIS-aware text tests and searches, the fold key and name tables.
#include "tktools/char_class.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(TextTests, Cases) {
    struct Case { const char* text; bool digits, decimal, scheme, blank; int32_t leading; } cases[] = {
        {"", false, false, false, true, 0},
        {"0123", true, true, false, false, 0},
        {"-1.5", false, true, false, false, 0},
        {"1-5", false, false, false, false, 0},
        {"svn+ssh", false, false, true, false, 0},
        {"x-a.b1", false, false, true, false, 0},
        {"1http", false, false, false, false, 0},
        {"ht tp", false, false, false, false, 0},
        {" \t\r\n", false, false, false, true, 1},
        {"\x81\x40 \x81\x40", false, false, false, true, 5},          // full-width spaces
        {"\x81\x41", false, false, false, false, 0},                   // 、 is not blank
        {"  \x81\x40x", false, false, false, false, 4},
        {"\x81", false, false, false, false, 0},                       // a lead byte alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsDigits(c.text), c.digits);
        EXPECT_EQ(IsDecimalText(c.text), c.decimal);
        EXPECT_EQ(IsUrlScheme(c.text), c.scheme);
        EXPECT_EQ(IsBlankText(c.text), c.blank);
        EXPECT_EQ(CountLeadingBlanks(c.text), c.leading);
    }
    EXPECT_EQ(CountLeadingBlanks(nullptr), 0);
    EXPECT_FALSE(IsDigits(nullptr));
}

// The two lead-byte ranges at their edges, also for a char that is signed.
TEST(LeadBytes, FullAndJisX0208Ranges) {
    struct Case { int byte; bool full, jis; } cases[] = {
        {0x40, false, false}, {0x80, false, false}, {0x81, true, true},  {0x9F, true, true},
        {0xA0, false, false}, {0xA1, false, false}, {0xDF, false, false}, {0xE0, true, true},
        {0xEF, true, true},   {0xF0, true, false},  {0xFC, true, false},  {0xFD, false, false},
        {0xFF, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.byte);
        EXPECT_EQ(IsSjisLeadByte(c.byte), c.full);
        EXPECT_EQ(IsJisLeadByte(c.byte), c.jis);
        char asChar = static_cast<char>(c.byte);
        EXPECT_EQ(IsSjisLeadByte(asChar), c.full);
        EXPECT_EQ(IsJisLeadByte(asChar), c.jis);
    }
}

TEST(StrFindLastChar, SkipsSecondBytesOfJisX0208Characters) {
    struct Case { const char* text; int byte; int32_t want; } cases[] = {
        {"a\\b\\c", '\\', 3},
        {"\x95\x5C", '\\', -1},               // 表: 0x5C is its second byte
        {"\x95\x5C\\", '\\', 2},
        {"\xE0\x5C", '\\', -1},               // lead from the upper range
        {"\xFA\x5C", '\\', 1},                // 0xF0-0xFC count as single bytes here
        {"\x95", 0x95, 0},                    // a lead byte at the end stands alone
        {"", 'a', -1},
    };
    for (const auto& c : cases) EXPECT_EQ(StrFindLastChar(c.text, c.byte), c.want) << c.text;
    EXPECT_EQ(StrFindLastChar(nullptr, 'a'), -1);
}

TEST(CompareCharNoCase, Order) {
    struct Case { int a, b, sign; } cases[] = {
        {'a', 'A', 0}, {'a', 'B', -1}, {'Z', 'y', 1}, {'a', '0', -1}, {'0', 'a', 1},
        {'z', 0xB1, -1}, {'1', '1', 0}, {'1', '2', -1}, {0xB1, 0x31, 1}, {'[', 'a', 1},
    };
    for (const auto& c : cases) {
        int32_t r = CompareCharNoCase(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b;
    }
}

TEST(StrFindNoCase, Cases) {
    struct Case { const char* text; const char* pattern; int32_t tl, pl, want; } cases[] = {
        {"Hello World", "WORLD", -1, -1, 6},
        {"\x82\x61" "a", "a", -1, -1, 2},                  // Ｂ's second byte is 'a'
        {"\x95\x5C\\", "\\", -1, -1, 2},                   // 表 then a backslash
        {"\xE0\x5C\\", "\\", -1, -1, 2},
        {"x\x95\x5Cy", "\x95\x5CY", -1, -1, 1},            // double-byte exactly, ASCII folded
        {"\x82\xA0", "\x82\xA1", -1, -1, -1},
        {"abcdef", "def", 5, -1, -1},                      // the match would pass the text length
        {"abcdef", "dexx", -1, 2, 3},
        {"abc", "", -1, -1, -1},
        {"", "a", -1, -1, -1},
        {"aaa", "b", 0, -1, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrFindNoCase(c.text, c.pattern, c.tl, c.pl), c.want) << c.text << " / " << c.pattern;
    EXPECT_EQ(StrFindNoCase(nullptr, "a"), -1);
}

TEST(StrFindNoCase, UnterminatedTextIsReadOnlyToItsLength) {
    std::vector<char> text = {'x', 'y', '\x95'};  // a lead byte is the last byte
    EXPECT_EQ(StrFindNoCase(text.data(), "Y", static_cast<int32_t>(text.size()), 1), 1);
    EXPECT_EQ(StrFindNoCase(text.data(), "\x95", static_cast<int32_t>(text.size()), 1), 2);
}

TEST(ByteSearches, Cases) {
    EXPECT_EQ(StrFindCharAt("a/b/c", '/', 0), 1);
    EXPECT_EQ(StrFindCharAt("a/b/c", '/', 2), 3);
    EXPECT_EQ(StrFindCharAt("a/b/c", '/', 5), -1);
    EXPECT_EQ(StrFindCharAt("a/b/c", '/', 99), -1);
    EXPECT_EQ(StrFindCharAt("a/b", '/', -1), -1);
    EXPECT_EQ(FindTextAt("abcabc", "bc", 2), 4);
    EXPECT_EQ(FindTextAt("abcabc", "bc", 99), -1);
    EXPECT_EQ(FindTextAt("abc", "x", 0), -1);
    EXPECT_EQ(StrCompareNoCaseLen("ABC", "abc", -1), 0);
    EXPECT_LT(StrCompareNoCaseLen("abc", "ABD", -1), 0);
    EXPECT_EQ(StrCompareNoCaseLen("abcX", "ABCy", 3), 0);
    EXPECT_GT(StrCompareNoCaseLen("abcd", "abc", -1), 0);
}

TEST(LookupNameTable, ExactAndFoldedEntries) {
    const HNameTableEntry table[] = {
        {"Text", 1, 0}, {"LONG", 2, 1}, {"date", 3, 0}, {nullptr, 0, 0}, {"after", 9, 0},
    };
    struct Case { const char* name; int32_t count, want; } cases[] = {
        {"text", -1, 1}, {"TEXT", -1, 1}, {"LONG", -1, 2}, {"long", -1, -5},
        {"Date", -1, 3}, {"Date", 2, -5}, {"after", -1, -5}, {"", -1, -5},
    };
    for (const auto& c : cases) EXPECT_EQ(LookupNameTable(table, c.name, -5, c.count), c.want) << c.name;
}

std::string Fold(const std::string& text) {
    std::string out(text.size() + 1, '#');
    FoldSjisToHalfWidth(out.data(), text.c_str());
    EXPECT_LE(std::strlen(out.c_str()), text.size());
    return out.c_str();
}

TEST(FoldSjisToHalfWidth, Cases) {
    struct Case { std::string text, want; } cases[] = {
        {"\x82\x60\x82\x61\x82\x62\x82\x50", "ABC1"},          // ＡＢＣ１
        {"abc1", "ABC1"},
        {"\x82\x81\x82\x9A", "AZ"},                             // ａｚ
        {"\x83\x4B", "\xB6\xDE"},                               // ガ
        {"\x82\xAA", "\xB6\xDE"},                               // が
        {"\x83\x4A\x81\x5B", "\xB6"},                           // カー: the long mark is dropped
        {"\xB6\xB0", "\xB6"},                                   // ｶｰ
        {"\x83\x70\x82\xCF", "\xCA\xDF\xCA\xDF"},              // パぱ
        {"\x83\x40\x83\x62\x83\x8E\x83\x95\x83\x96", "\xB1\xC2\xDC\xB6\xB9"},  // ァッヮヵヶ
        {"\x83\x90\x83\x91\x83\x92\x83\x93\x83\x94", "\xB2\xB4\xA6\xDD\xB3\xDE"},  // ヰヱヲンヴ
        {"\x82\xF1", "\xDD"},                                   // ん
        {"\x81\x40\x81\x45\x81\x4A\x81\x4B", " \xA5\xDE\xDF"},
        {"\x83\x5C", "\xBF"},                                   // ソ: trail byte 0x5C
        {"\x95\x5Cz", "\x95\x5CZ"},                             // 表 is kept as it is
        {"\xE0\x61", "\xE0\x61"},                               // upper-range lead keeps its 'a'
        {"\xFA\x61", "\xFA\x41"},                               // 0xFA is a single byte here
        {"\xB1\xDE", "\xB1\xDE"},                               // half-width stays
        {"x\x83", "X\x83"},                                     // lead byte at the end
    };
    for (const auto& c : cases) EXPECT_EQ(Fold(c.text), c.want) << c.text;
}

TEST(IsKanaLetterText, Cases) {
    struct Case { std::string text; bool want; } cases[] = {
        {"\x82\xA0\x83\x41\xB1" "Ab\x82\x60\x82\x81", true},   // あアｱAbＡａ
        {"\x83\x4A\x81\x5B", true},                            // カー
        {"\x83\x5C\x82\x5C", false},                           // ソ then a byte pair that is no kana
        {"\x83\x5C\x83\x5C", true},                            // ソソ: trail byte 0x5C
        {"\x81\x5B\x83\x4A", false},                           // ー first
        {"\xB6\xB0", true},
        {"\xB0\xB6", false},                                   // ｰ first
        {"a b\x81\x40" "c\x81\x45\xA5\xDE", true},
        {" a", false},
        {"a1", false},
        {"\x88\x9F", false},                                   // 亜 is no kana
        {"a\x82", false},                                      // lead byte alone at the end
        {"", true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsKanaLetterText(c.text.c_str()), c.want) << c.text;
    EXPECT_TRUE(IsKanaLetterText("ab\x88\x9F", 2));
}

}  // namespace

#include "tktools/cfxstring.h"

namespace {

TEST(SplitAtFirstSpace, Cases) {
    struct Case { std::string text, head, rest; } cases[] = {
        {"  abc def", "abc", "def"},
        {"abc\x81\x40\x81\x40 def ghi", "abc", "def ghi"},
        {"\x81\x41x\x81\x40y", "\x81\x41x", "y"},        // 、x　y: the space after another 0x81 byte
        {"\x88\x81@z", "\x88\x81@z", ""},               // 0x81 0x40 inside 0x8881 and '@' is no space
        {"\x95\x5C \x95\x5C", "\x95\x5C", "\x95\x5C"},   // 表 表
        {"\xE0\x5C\xFA\x5C\x81\x40\xE0\x5C", "\xE0\x5C\xFA\x5C", "\xE0\x5C"},
        {"abc", "abc", ""},
        {"abc   ", "abc", ""},
        {"   ", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        HString head("old"), rest("old");
        SplitAtFirstSpace(c.text.c_str(), head, rest);
        EXPECT_EQ(std::string(head.GetText()), c.head) << c.text;
        EXPECT_EQ(std::string(rest.GetText()), c.rest) << c.text;
    }
    HString head("old"), rest("old");
    SplitAtFirstSpace(nullptr, head, rest);
    EXPECT_TRUE(head.IsEmpty() && rest.IsEmpty());
}

}  // namespace
