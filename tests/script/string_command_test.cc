// The 33 functions of the template object "String", one table per group with the expected
// values written out by hand; base64 against the RFC 4648 vectors, URL coding against python3's
// urllib, the Shift_JIS/UTF-8 conversions against iconv over every double-byte code, "Capital"
// over all its numbers, and the object reached from a template as $Command.String.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pages/page_objects.h"
#include "script/string_command.h"
#include "server/cgi_args.h"
#include "tests/script/fresh_run.h"
#include "tests/script/test_system.h"
#include "tests/support/temp_folder.h"
#include "tktools/args.h"
#include "tktools/digest.h"

namespace {

HValue S(const std::string& text) {
    HValue v;
    v.SetString(text.c_str(), static_cast<int32_t>(text.size()));
    return v;
}

HValue L(int32_t n) {
    HValue v;
    v.SetLong(n);
    return v;
}

// The value and its text, as the function answers them.
struct CallAnswer {
    int32_t type;
    std::string text;
};

CallAnswer CallString(const char* function, const std::vector<HValue>& values) {
    HArgs args;
    for (const HValue& v : values) args.Add(v);
    const HValue& result = GetStringCommand().Call(function, args);
    return {result.GetType(), result.AsString()};
}

struct Case {
    const char* function;
    std::vector<HValue> args;
    int32_t type;
    std::string text;
};

void ExpectCases(const std::vector<Case>& cases) {
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        CallAnswer a = CallString(c.function, c.args);
        EXPECT_EQ(a.type, c.type) << c.function << " case " << i;
        EXPECT_EQ(a.text, c.text) << c.function << " case " << i;
    }
}

constexpr int32_t kNone = kValueUndef;
constexpr int32_t kLong = kValueLong;
constexpr int32_t kStr = kValueString;

// Shift_JIS: 日本語 and the katakana ア (second byte 'A') and ソ (second byte a backslash).
const std::string kNihongo = "\x93\xfa\x96\x7b\x8c\xea";
const std::string kKatakanaA = "\x83\x41";
const std::string kKatakanaSo = "\x83\x5c";

// The functions run for the request of this server (its arguments take "len").
class StringCommand : public ::testing::Test {
protected:
    void SetUp() override {
        GetScript().m_server = &server;
        ::unsetenv("SERVER_SOFTWARE");
    }
    void TearDown() override {
        GetScript().m_server = nullptr;
        ::unsetenv("SERVER_SOFTWARE");
    }
    HCGIArgs& Args() { return server.GetRequest().GetArgs(); }

    testsys::TestServer server;
};

TEST_F(StringCommand, LengthsAndCuts) {
    ExpectCases({
        {"StrLen", {}, kNone, ""},
        {"StrLen", {S("abc")}, kLong, "3"},
        {"StrLen", {S(kNihongo.substr(0, 4))}, kLong, "4"},
        {"StrLen", {L(-12345)}, kLong, "6"},
        {"StrLen", {S("")}, kLong, "0"},
        {"StrHead", {S("abcdef"), L(3)}, kStr, "abc..."},
        {"StrHead", {S("abcdef"), L(10)}, kStr, "abcdef"},
        {"StrHead", {S("abcdef"), L(6)}, kStr, "abcdef"},
        {"StrHead", {S("abcdef")}, kNone, ""},
        {"StrHead", {S("abcdef"), L(0), L(2)}, kStr, "ab..."},
        // A cut inside a character keeps the character whole.
        {"StrHead", {S(kNihongo), L(3)}, kStr, kNihongo.substr(0, 4) + "..."},
        // 0xF0 starts a user-defined character, which the cut counts as single bytes.
        {"StrHead", {S("\xf0\x40xyz"), L(1)}, kStr, "\xf0..."},
        // The HTML form counts each entity as one character and writes every blank as &nbsp;.
        {"StrHead", {S("&lt;b&gt; x&quot;y"), L(5), L(0), L(1)}, kStr, "&lt;b&gt;&nbsp;x..."},
        {"StrHead", {S("a&amp;lt;b"), L(9), L(0), L(1)}, kStr, "a&amp;lt;b"},
        {"StrTail", {S("abcdef"), L(2)}, kStr, "ef"},
        {"StrTail", {S("abcdef"), L(10)}, kStr, "abcdef"},
        {"StrTail", {S("abcdef"), L(0)}, kNone, ""},
        {"StrTail", {S("abcdef"), L(-1)}, kNone, ""},
        {"StrTail", {S("abc")}, kNone, ""},
        // The start falls on the second byte of 日 and moves past it.
        {"StrTail", {S("a" + kNihongo.substr(0, 4)), L(3)}, kStr, kNihongo.substr(2, 2)},
        {"StrMid", {S("abcdefgh"), L(2), L(3)}, kStr, "cde..."},
        {"StrMid", {S("abcdefgh"), L(2), L(3), L(0)}, kStr, "cde"},
        {"StrMid", {S("abcdefgh"), L(2), L(3), L(2)}, kStr, "cde.."},
        {"StrMid", {S("abcdefgh"), L(2), L(3), L(9)}, kStr, "cde....."},
        {"StrMid", {S("abcdefgh"), L(5), L(3)}, kStr, "fgh"},
        {"StrMid", {S("abcdefgh"), L(2)}, kNone, ""},
        {"StrMid", {S("abc"), L(10), L(2)}, kStr, ""},
        {"StrMidLong", {S("ab 123x"), L(2)}, kLong, "123"},
        {"StrMidLong", {S("x-45"), L(1)}, kLong, "-45"},
        {"StrMidLong", {S("abc"), L(0)}, kLong, "0"},
        {"StrMidLong", {S("12"), L(5)}, kLong, "0"},
        {"StrMidLong", {S("12"), L(-1)}, kLong, "0"},
        {"StrMidLong", {S("99999999999")}, kLong, "2147483647"},
        {"StrMidLong", {}, kLong, "0"},
    });
}

TEST_F(StringCommand, StrMidStoresTheBytesTakenInLen) {
    struct MidCase {
        std::string text;
        int32_t offset, count;
        std::string result;
        int32_t len;
    };
    const MidCase cases[] = {
        {"abcdefgh", 2, 3, "cde...", 3},
        {"abcdefgh", 5, 9, "fgh", 3},
        // From the second byte of 日: 本 and the first byte of 語 would be taken; one fewer.
        {kNihongo, 1, 3, kNihongo.substr(2, 2) + "...", 2},
        {"abc", 10, 2, "", 0},
    };
    for (const MidCase& c : cases) {
        CallAnswer a = CallString("StrMid", {S(c.text), L(c.offset), L(c.count)});
        EXPECT_EQ(a.text, c.result) << c.text;
        const HValue* len = Args().FindValue("len");
        ASSERT_NE(len, nullptr);
        EXPECT_EQ(len->GetType(), kValueLong);
        EXPECT_EQ(len->AsInt(), c.len) << c.text;
    }
    EXPECT_EQ(Args().GetCount(), 1u) << "one variable len, found again on each call";
}

TEST_F(StringCommand, SearchReplaceCompareAndJoin) {
    ExpectCases({
        {"StrFind", {S("Hello World"), S("world")}, kNone, ""},
        {"StrFind", {S("Hello World"), S("world"), L(1)}, kLong, "1"},
        {"StrFind", {S("Hello World"), S("lo W")}, kLong, "1"},
        {"StrFind", {S("Hello")}, kNone, ""},
        // Double-byte characters compare exactly: ア's second byte 'A' is no letter to fold.
        {"StrFind", {S(kKatakanaA), S("\x83\x61"), L(1)}, kNone, ""},
        {"StrFind", {S(kKatakanaA), S("a"), L(1)}, kNone, ""},
        {"StrFind", {S(kKatakanaA), S("A")}, kNone, ""},
        {"StrReplace", {S("a-b-c"), S("-"), S("+")}, kStr, "a+b+c"},
        {"StrReplace", {S("a-b-c"), S("-"), S("")}, kStr, "abc"},
        {"StrReplace", {S("abc"), S(""), S("x")}, kStr, "abc"},
        {"StrReplace", {S("a-b"), S("-")}, kNone, ""},
        {"StrReplace", {S(kKatakanaSo + "\\"), S("\\"), S("/")}, kStr, kKatakanaSo + "/"},
        {"StrCat", {S("1"), S("2")}, kLong, "12"},
        {"StrCat", {S("a"), S("1")}, kStr, "a1"},
        {"StrCat", {S("-"), L(7)}, kLong, "-7"},
        {"StrCat", {S("da.2009.4"), S(".1")}, kValueDate, "da.2009.4.1"},
        {"StrCat", {}, kStr, ""},
        {"CompareNoCase", {S("abc"), S("ABC")}, kLong, "0"},
        {"CompareNoCase", {S("abcX"), S("ABCY"), L(3)}, kLong, "0"},
        {"CompareNoCase", {S("a")}, kNone, ""},
    });
    EXPECT_LT(std::atoi(CallString("CompareNoCase", {S("abc"), S("ABD")}).text.c_str()), 0);
    EXPECT_GT(std::atoi(CallString("CompareNoCase", {S("abcX"), S("ABCW")}).text.c_str()), 0);
    EXPECT_NE(std::atoi(CallString("CompareNoCase", {S(kKatakanaA), S("\x83\x61")}).text.c_str()), 0);
}

TEST_F(StringCommand, Escapes) {
    ExpectCases({
        {"Encode", {S("a b&" + kNihongo.substr(0, 2) + kKatakanaA)}, kStr, "a+b%26%93%FA%83%41"},
        {"EncodeURLEncode", {S("a b&" + kNihongo.substr(0, 2) + kKatakanaA)}, kStr, "a+b%26%93%FA%83A"},
        {"Encode", {}, kNone, ""},
        {"JSEscape", {S("a b/")}, kStr, "a+b%2F"},
        {"JSEncode", {S("a\\b\r\n\"c'</script>")}, kStr, "a\\\\b\\n\\\"c\\'\\x3c/script>"},
        {"JSEncode", {}, kNone, ""},
        {"EscapeQuote", {S("a\\\"b")}, kStr, "a\\\\\\\"b"},
        {"StrSanitize", {S("<a href=\"x\">&'\r\n")}, kStr, "&lt;a href=&quot;x&quot;&gt;&'\r\n"},
        {"StrEscSingleQuot", {S("it's")}, kStr, "it&#39;s"},
        {"StrEscapeDoubleQuote", {S("say \"x\"\r\n\\")}, kStr, "say \\\"x\\\"\\r\\n\\"},
        {"StrEscAmpersand", {S("a&b&amp;")}, kStr, "a&amp;b&amp;amp;"},
        {"CensorURLFileName", {S("50% #1?\"x\".txt")}, kStr, "50%25 %231__x_.txt"},
        {"CensorURLFileName", {S(kKatakanaSo + ".txt")}, kStr, kKatakanaSo + ".txt"},
        {"FileNameEncode", {S("a b#.txt")}, kStr, "/a b%23.txt"},
    });
    // Behind Apache a double-byte character ending in a backslash becomes "_".
    ::setenv("SERVER_SOFTWARE", "Apache/2.4", 1);
    ExpectCases({{"CensorURLFileName", {S(kKatakanaSo + "a.txt")}, kStr, "_a.txt"},
                 {"FileNameEncode", {S(kNihongo + kKatakanaSo)}, kStr, "/" + kNihongo + "_"}});
    HString all("a b.c.txt");
    EncodeFileNameForURL(all, 1);
    EXPECT_STREQ(all.GetText(), "a+b%2Ec.txt");
    HString spaced("a b\tc");
    SpacesToUnderscores(spaced);
    EXPECT_STREQ(spaced.GetText(), "a_b_c");
}

TEST_F(StringCommand, FileNamesForSafariAreEmpty) {
    if (!IsFreshRun()) {
        EXPECT_EQ(RunTestFreshly({{"HTTP_USER_AGENT", "Mozilla/5.0 (Macintosh) Version/3.0 Safari/523"}}), 0);
        return;
    }
    ExpectCases({{"FileNameEncode", {S("a.txt")}, kStr, ""}});
    EXPECT_STREQ(HStringCommand::MakeFileNamePath("a.txt").GetText(), "");
}

TEST_F(StringCommand, PackAndUnpackTheRfc4648Vectors) {
    struct Vector {
        const char* plain;
        const char* base64;
    };
    const Vector vectors[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                              {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const Vector& v : vectors) {
        std::string packed = v.base64;
        for (size_t at; (at = packed.find('=')) != std::string::npos;) packed.replace(at, 1, "%3D");
        EXPECT_EQ(CallString("Pack", {S(v.plain)}).text, packed) << v.plain;
        EXPECT_EQ(CallString("Unpack", {S(packed)}).text, v.plain) << v.plain;
        EXPECT_EQ(CallString("Unpack", {S(v.base64)}).text, v.plain) << v.plain;
    }
    ExpectCases({
        // "+" and "/" of the alphabet are URL-encoded too, and decoded back.
        {"Pack", {S("\xfb\xff")}, kStr, "%2B%2F8%3D"},
        {"Unpack", {S("%2B%2F8%3D")}, kStr, "\xfb\xff"},
        // The results are read back as values: packed digits come back as a long.
        {"Unpack", {S("MTI%3D")}, kLong, "12"},
        {"Pack", {S("Hello, World!")}, kStr, "SGVsbG8sIFdvcmxkIQ%3D%3D"},
        {"DecodeURLEncode", {S("a+b%41%2")}, kStr, "a bA%2"},
        {"DecodeURLEncode", {S("%2D5")}, kLong, "-5"},
        {"EncodeURLEncode", {S("")}, kStr, ""},
    });
    // Pack then Unpack gives back every text without a zero byte.
    std::mt19937 random(4648);
    for (int i = 0; i < 200; ++i) {
        std::string text(random() % 40, ' ');
        for (char& c : text) c = static_cast<char>(1 + random() % 255);
        if (text.size() > 2 && text[2] == '.') continue;  // could read back as a time value
        HValue packed;
        packed.SetString(CallString("Pack", {S(text)}).text.c_str());
        CallAnswer back = CallString("Unpack", {packed});
        HValue expected;
        expected.Parse(text.c_str(), static_cast<int32_t>(text.size()));
        EXPECT_EQ(back.text, std::string(expected.AsString())) << i;
    }
}

// Writes lines, runs the command on them and returns its output lines.
std::vector<std::string> Piped(const std::string& command, const std::vector<std::string>& lines) {
    TempFolder folder;
    {
        std::ofstream in(folder / "in", std::ios::binary);
        for (const std::string& line : lines) in << line << '\n';
    }
    std::string cmd = command + " < '" + (folder / "in") + "' > '" + (folder / "out") + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream out(folder / "out", std::ios::binary);
    std::vector<std::string> result;
    for (std::string line; std::getline(out, line);) result.push_back(line);
    return result;
}

// Random printable and control ASCII texts without line breaks, and every such byte alone.
std::vector<std::string> AsciiTexts() {
    std::vector<std::string> texts;
    for (int c = 1; c < 128; ++c)
        if (c != '\n' && c != '\r') texts.emplace_back(1, static_cast<char>(c));
    std::mt19937 random(1738);
    while (texts.size() < 600) {
        std::string text(1 + random() % 30, ' ');
        for (char& c : text) {
            do c = static_cast<char>(1 + random() % 127);
            while (c == '\n' || c == '\r');
        }
        texts.push_back(text);
    }
    return texts;
}

std::string Hex(const std::string& bytes) { return BytesToLowerHex(bytes.data(), bytes.size()); }

// The text form in which a result is compared: what parsing the expected text gives.
std::string AsParsed(const std::string& text) {
    HValue v;
    v.Parse(text.c_str(), static_cast<int32_t>(text.size()));
    return v.AsString();
}

TEST_F(StringCommand, UrlCodingAgreesWithPythonUrllib) {
    const std::vector<std::string> texts = AsciiTexts();
    std::vector<std::string> hexTexts;
    for (const std::string& t : texts) hexTexts.push_back(Hex(t));
    // Per text: quote_plus with nothing safe, then quote (blanks as %20) of the same text.
    const std::string python =
        "python3 -c 'import sys, urllib.parse as u\n"
        "for line in sys.stdin:\n"
        "    s = bytes.fromhex(line.strip()).decode(\"ascii\")\n"
        "    print(u.quote_plus(s, safe=\"\"))\n"
        "    print(u.quote(s, safe=\"\"))\n'";
    std::vector<std::string> oracle = Piped(python, hexTexts);
    ASSERT_EQ(oracle.size(), 2 * texts.size()) << "python3 is needed";
    for (size_t i = 0; i < texts.size(); ++i) {
        // urllib leaves "-", ".", "_" and "~" as they are; the system encodes every byte but
        // letters and digits.
        std::string plus = oracle[2 * i];
        std::string expected;
        for (char c : plus) {
            if (c == '-' || c == '.' || c == '_' || c == '~') {
                char buffer[4];
                std::snprintf(buffer, sizeof buffer, "%%%02X", static_cast<unsigned char>(c));
                expected += buffer;
            } else {
                expected.push_back(c);
            }
        }
        EXPECT_EQ(CallString("Encode", {S(texts[i])}).text, expected) << Hex(texts[i]);
        EXPECT_EQ(CallString("EncodeURLEncode", {S(texts[i])}).text, AsParsed(expected)) << Hex(texts[i]);
        EXPECT_EQ(CallString("DecodeURLEncode", {S(plus)}).text, AsParsed(texts[i])) << Hex(texts[i]);
        EXPECT_EQ(CallString("DecodeURLEncode", {S(oracle[2 * i + 1])}).text, AsParsed(texts[i])) << Hex(texts[i]);
    }
}

// Every double-byte code of the Shift_JIS lead rows, one per line.
std::vector<std::string> EveryDoubleByteCode() {
    std::vector<std::string> codes;
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (lead > 0x9F && lead < 0xE0) continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail)
            if (trail != 0x7F) codes.push_back({static_cast<char>(lead), static_cast<char>(trail)});
    }
    return codes;
}

TEST_F(StringCommand, CP932ToUtf8AgreesWithIconv) {
    const std::vector<std::string> codes = EveryDoubleByteCode();
    // iconv -c drops what it cannot convert; for an unmapped code that leaves nothing or the
    // second byte read on its own (an ASCII character or a half-width katakana).
    std::vector<std::string> oracle = Piped("iconv -c -f CP932 -t UTF-8", codes);
    std::vector<std::string> singles;
    for (int c = 0; c < 256; ++c) singles.push_back(c == '\n' ? std::string() : std::string(1, static_cast<char>(c)));
    std::vector<std::string> singleOracle = Piped("iconv -c -f CP932 -t UTF-8", singles);
    ASSERT_EQ(oracle.size(), codes.size()) << "iconv is needed";
    ASSERT_EQ(singleOracle.size(), singles.size());
    int32_t mapped = 0, userDefined = 0;
    std::string row;
    std::string rowUtf8;
    for (size_t i = 0; i < codes.size(); ++i) {
        unsigned char lead = static_cast<unsigned char>(codes[i][0]);
        unsigned char trail = static_cast<unsigned char>(codes[i][1]);
        bool unmapped = oracle[i].empty() || oracle[i] == singleOracle[trail];
        CallAnswer a = CallString("CP932ToUTF8", {S(codes[i])});
        if (lead >= 0xF0 && lead <= 0xF9) {
            // The user-defined rows: iconv gives private-use characters; the system's code
            // page tables carry no character for them, so the text cannot be converted.
            EXPECT_FALSE(unmapped) << Hex(codes[i]);
            EXPECT_EQ(a.type, kNone) << Hex(codes[i]);
            ++userDefined;
            continue;
        }
        if (unmapped) {
            EXPECT_EQ(a.type, kNone) << Hex(codes[i]);
            continue;
        }
        ++mapped;
        EXPECT_EQ(a.text, oracle[i]) << Hex(codes[i]);
        // Back again: iconv and the system pick the same code, or both codes are the same
        // character (the duplicates of the NEC and IBM rows).
        CallAnswer back = CallString("UTF8ToCP932", {S(oracle[i])});
        EXPECT_EQ(back.type, kStr) << Hex(codes[i]);
        if (back.text != codes[i]) {
            EXPECT_EQ(CallString("CP932ToUTF8", {S(back.text)}).text, oracle[i]) << Hex(codes[i]);
        }
        row += codes[i];
        rowUtf8 += oracle[i];
    }
    // Rows of JIS X 0208 and the NEC and IBM extensions are all there.
    EXPECT_GT(mapped, 7700);
    EXPECT_EQ(userDefined, 10 * 188);
    EXPECT_EQ(CallString("CP932ToUTF8", {S(row)}).text, rowUtf8);
    EXPECT_EQ(CallString("UTF8ToCP932", {S(rowUtf8)}).type, kStr);
    EXPECT_EQ(CallString("CP932ToUTF8", {S("a\xf0\x40")}).type, kNone);
}

TEST_F(StringCommand, Utf8ToCP932AgreesWithIconv) {
    // Mixed texts of ASCII, half-width katakana and characters of every row, made in UTF-8
    // by iconv from Shift_JIS, then converted back by both.
    std::vector<std::string> sjis;
    std::mt19937 random(932);
    const std::vector<std::string> codes = EveryDoubleByteCode();
    std::vector<std::string> decoded = Piped("iconv -c -f CP932 -t UTF-8", codes);
    std::vector<std::string> usable;
    for (size_t i = 0; i < codes.size(); ++i)
        if (CallString("CP932ToUTF8", {S(codes[i])}).text == decoded[i] && !decoded[i].empty()) usable.push_back(codes[i]);
    ASSERT_GT(usable.size(), 7700u);
    for (int i = 0; i < 200; ++i) {
        std::string text;
        for (int k = 0, n = 1 + static_cast<int>(random() % 20); k < n; ++k) {
            switch (random() % 3) {
                case 0: text.push_back(static_cast<char>(0x20 + random() % 0x5F)); break;
                case 1: text.push_back(static_cast<char>(0xA1 + random() % 0x3F)); break;
                default: text += usable[random() % usable.size()];
            }
        }
        sjis.push_back(text);
    }
    std::vector<std::string> utf8 = Piped("iconv -f CP932 -t UTF-8", sjis);
    std::vector<std::string> back = Piped("iconv -f UTF-8 -t CP932", utf8);
    ASSERT_EQ(utf8.size(), sjis.size());
    ASSERT_EQ(back.size(), sjis.size());
    for (size_t i = 0; i < sjis.size(); ++i) {
        EXPECT_EQ(CallString("CP932ToUTF8", {S(sjis[i])}).text, AsParsed(utf8[i])) << Hex(sjis[i]);
        CallAnswer ours = CallString("UTF8ToCP932", {S(utf8[i])});
        if (ours.text == back[i]) continue;
        // Only the choice between duplicate codes may differ: both read back the same.
        EXPECT_EQ(Piped("iconv -f CP932 -t UTF-8", {ours.text}), std::vector<std::string>{utf8[i]}) << Hex(sjis[i]);
    }
}

TEST_F(StringCommand, ConversionsRefuseWhatTheyCannotConvert) {
    ExpectCases({
        {"CP932ToUTF8", {S("abc\x82")}, kNone, ""},      // a lead byte without its second byte
        {"CP932ToUTF8", {S("\x85\x40")}, kNone, ""},     // a code without a character
        {"UTF8ToCP932", {S("a\xc3\x28")}, kNone, ""},    // a broken sequence
        {"UTF8ToCP932", {S("\xed\xa0\x80")}, kNone, ""}, // a surrogate
        {"UTF8ToCP932", {S("\xf0\x9f\x98\x80")}, kNone, ""},  // a character without a code
        {"UTF8ToCP932", {S("\xe6\x97\xa5")}, kStr, "\x93\xfa"},
        {"CP932ToUTF8", {S("\x93\xfa")}, kStr, "\xe6\x97\xa5"},
        {"CP932ToUTF8", {}, kStr, ""},
    });
}

TEST_F(StringCommand, TextForms) {
    ExpectCases({
        {"Normalize", {S("abc\x82\x60")}, kStr, "ABCA"},  // full-width Ａ is 0x82 0x60
        {"Normalize", {S("\x82\x50\x82\x51")}, kLong, "12"},  // full-width １２
        {"DevideBySpace", {S("  head rest of it")}, kStr, "head"},
        {"DevideBySpace", {S("  head rest of it"), L(1)}, kStr, "rest of it"},
        {"DevideBySpace", {S("a\x81\x40" "b")}, kStr, "a"},  // a full-width space
        {"DevideBySpace", {S("a\x81\x40" "b"), L(1)}, kStr, "b"},
        {"DevideBySpace", {S("single"), L(1)}, kStr, ""},
        {"DevideBySpace", {S("")}, kNone, ""},
        {"LineFeed", {}, kStr, "\n"},
        {"ConvertStrDate", {S("da.2009/04/01")}, kValueDate, "da.2009.4.1"},
        {"ConvertStrDate", {S("dt.2009/04/01 10:20")}, kValueDateTime, "dt.2009.4.1.10.20.0"},
        {"ConvertStrDate", {S("a/b")}, kStr, "a.b"},
        {"ConvertStrDate", {S("")}, kNone, ""},
        {"LineMemo", {S("a\r\nb\rc\nd")}, kStr, "a b c d"},
        {"LineMemo", {S("1\r\n2")}, kStr, "1 2"},
        {"StrTrim", {S(" \t\r\n\v\f x y \n")}, kStr, "x y"},
        {"StrTrim", {S("  42 ")}, kLong, "42"},
        {"ShortenSpace", {S("  a   b  ")}, kStr, " a b"},
        // A lead byte takes the blank after it as its second byte.
        {"ShortenSpace", {S("\x83   x")}, kStr, "\x83  x"},
        {"ShortenSpace", {S("a\x83")}, kStr, "a\x83"},
        {"NoSuchFunction", {S("x")}, kNone, ""},
        {"strlen", {S("xy")}, kLong, "2"},
    });
}

TEST_F(StringCommand, CapitalFrom0To62) {
    // Hiragana in Shift_JIS.
    const char* rows[] = {"\x82\xa0", "\x82\xa9", "\x82\xb3", "\x82\xbd", "\x82\xc8",   // あかさたな
                          "\x82\xcd", "\x82\xdc", "\x82\xe2", "\x82\xe7", "\x82\xed"};  // はまやらわ
    const char* kana[] = {
        "\x82\xa0", "\x82\xa2", "\x82\xa4", "\x82\xa6", "\x82\xa8",  // あいうえお
        "\x82\xa9", "\x82\xab", "\x82\xad", "\x82\xaf", "\x82\xb1",  // かきくけこ
        "\x82\xb3", "\x82\xb5", "\x82\xb7", "\x82\xb9", "\x82\xbb",  // さしすせそ
        "\x82\xbd", "\x82\xbf", "\x82\xc2", "\x82\xc4", "\x82\xc6",  // たちつてと
        "\x82\xc8", "\x82\xc9", "\x82\xca", "\x82\xcb", "\x82\xcc",  // なにぬねの
        "\x82\xcd", "\x82\xd0", "\x82\xd3", "\x82\xd6", "\x82\xd9",  // はひふへほ
        "\x82\xdc", "\x82\xdd", "\x82\xde", "\x82\xdf", "\x82\xe0",  // まみむめも
        "\x82\xe2", "\x82\xe4", "\x82\xe6", nullptr,    nullptr,     // やゆよ
        "\x82\xe7", "\x82\xe8", "\x82\xe9", "\x82\xea", "\x82\xeb",  // らりるれろ
        "\x82\xed", "\x82\xf0", "\x82\xf1", nullptr,    nullptr,     // わをん
    };
    const std::string all = "\x82\xb7\x82\xd7\x82\xc4";  // すべて
    std::vector<Case> cases;
    cases.push_back({"Capital", {L(0)}, kStr, all});
    for (int n = 1; n <= 10; ++n) cases.push_back({"Capital", {L(n)}, kStr, rows[n - 1]});
    for (int n = 11; n <= 60; ++n) {
        const char* k = kana[n - 11];
        cases.push_back({"Capital", {L(n)}, k ? kStr : kNone, k ? k : ""});
    }
    cases.push_back({"Capital", {L(61)}, kStr, "ABC"});
    cases.push_back({"Capital", {L(62)}, kStr, "\x8b\x4c\x8d\x86"});  // 記号
    cases.push_back({"Capital", {L(63)}, kStr, all});
    cases.push_back({"Capital", {L(-1)}, kStr, all});
    cases.push_back({"Capital", {}, kStr, all});
    ASSERT_EQ(cases.size(), 63u + 3u);
    ExpectCases(cases);
}

TEST_F(StringCommand, TemplatesReachItAsCommandString) {
    testsys::ResetTemplateState(server);
    testsys::CommandSystem system;
    TempFolder folder;
    std::ofstream(folder / "page.html", std::ios::binary)
        << "'$h = $Command.String.StrHead \"abcdef\" 3\n"
           "'$m = $Command.string.strmid \"abcdefgh\" 2 3 0\n"
           "'$n = $Command.String.StrCat 4 2\n"
           "'$x = $Command.String.NoSuch 1\n"
           // Numbers given to one call each keep their own text.
           "'$r = $Command.String.StrReplace \"x10y10\" 10 7\n"
           "'$s = $Command.String.StrReplace 1212 12 3\n"
           "$h|$m|$len|$n|$x|$r|$s|\n";
    testsys::RunResult r = testsys::RunPage(server, system, folder.path().string(), "page.html");
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.page, "abc...|cde|3|42||x7y7|33|\n");
    testsys::ResetTemplateState(server);
}

}  // namespace
