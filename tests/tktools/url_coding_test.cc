#include "tktools/url_coding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct UrlCase {
    std::string input;
    std::string expected;
};

TEST(UrlDecode, Table) {
    const UrlCase cases[] = {
        {"a+b", "a b"},
        {"%41%62c", "Abc"},
        {"%e3%81%82", "\xe3\x81\x82"},
        {"%00x", std::string("\0x", 2)},
        {"100%", "100%"},           // '%' at the end
        {"%4", "%4"},               // one digit before the end
        {"%zz%41", "%zzA"},         // no hex digits
        {"%%41", "%A"},
        {"%4G", "%4G"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string s = c.input;
        UrlDecodeString(s);
        EXPECT_EQ(s, c.expected) << c.input;
    }
}

TEST(UrlDecode, BufferStopsAtTheBound) {
    // The digits behind the bound belong to the next piece and must not be read.
    char text[] = "ab%4142";
    EXPECT_EQ(UrlDecodeBuffer(text, 4), 4);
    EXPECT_EQ(std::string(text, 4), "ab%4");
    char whole[] = "x%41y";
    EXPECT_EQ(UrlDecodeBuffer(whole, -1), 3);
    EXPECT_STREQ(whole, "xAy");
    char nul[] = "a\0%41";
    EXPECT_EQ(UrlDecodeBuffer(nul, 5), 1);
}

TEST(UrlEncode, Table) {
    const UrlCase cases[] = {
        {"abcXYZ019", "abcXYZ019"},
        {"a b", "a+b"},
        {"a.b-c_d~", "a%2Eb%2Dc%5Fd%7E"},
        {"\x82\xa0", "%82%A0"},
        {"\x83\x41", "%83A"},  // byte by byte: a trail byte that is a letter stays
        {std::string("\0", 1), "%00"},
    };
    for (const auto& c : cases) {
        std::string s = c.input;
        UrlEncodeString(s);
        EXPECT_EQ(s, c.expected) << c.input;
    }
}

TEST(UrlEncode, DecodeUndoesEncode) {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    std::string s = all;
    UrlEncodeString(s);
    UrlDecodeString(s);
    EXPECT_EQ(s, all);
}

TEST(UrlEncode, TextByCharacters) {
    struct Case {
        std::string in;
        const char* out;
    } cases[] = {
        {"a b/c", "a+b%2Fc"},
        {"\x82\x60" "Z", "%82%60Z"},  // both bytes escaped, also a trail byte that is a letter
        {"\x83\x41", "%83%41"},       // the trail byte 'A' goes with its lead
        {"\xF0\x41", "%F0A"},         // 0xF0 leads no character for this encoder
        {std::string("x\0y", 3), "x%00y"},
        {"~-_.", "%7E%2D%5F%2E"},
    };
    for (const Case& c : cases) {
        std::vector<char> out(c.in.size() * 3 + 1);
        UrlEncodeText(c.in.data(), out.data(), static_cast<int32_t>(c.in.size()));
        EXPECT_STREQ(out.data(), c.out);
    }
}

TEST(HtmlEscape, Flags) {
    struct {
        std::string text;
        bool amp, apos;
        std::string expected;
    } cases[] = {
        {"<a href=\"x\">&'", false, false, "&lt;a href=&quot;x&quot;&gt;&amp;'"},
        {"&'", true, false, "&amp;'"},
        {"&'", false, true, "&amp;&#39;"},
        // With "&" kept, only complete references keep it; a bare one would break the page or,
        // followed by letters, show a character nobody wrote.
        {"&#9829;&#x2665;&hearts;", false, false, "&#9829;&#x2665;&hearts;"},
        {"&#9829;", true, false, "&amp;#9829;"},
        {"a & b &copy &#; &#x; &9; &#12a; &", false, false,
         "a &amp; b &amp;copy &amp;#; &amp;#x; &amp;9; &amp;#12a; &amp;"},
        {"a\r\nb\rc", false, false, "a\nb\rc"},
        // Control bytes stored before the input checks are left out;
        // tabs, line feeds, Shift_JIS and UTF-8 characters stay, and what follows a lone lead
        // byte is escaped as ever.
        {"\x95\x5c\x83\x7c\xb1\t\n\xe3\x81\x82", false, false, "\x95\x5c\x83\x7c\xb1\t\n\xe3\x81\x82"},
        {std::string("a\x01\x1f\x7f\0b\x1b", 7), false, false, "ab"},
        {"\x81<\x88\"", false, false, "\x81&lt;\x88&quot;"},
    };
    for (const auto& c : cases) {
        std::string out = "pre:";
        AppendHtmlEscaped(out, c.text, c.amp, c.apos);
        EXPECT_EQ(out, "pre:" + c.expected) << c.text;
    }
}

}  // namespace
