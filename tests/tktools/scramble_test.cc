// Cookie scrambling: values worked out by hand from the documented steps, round trips, rejection.
#include "tktools/scramble.h"

#include <gtest/gtest.h>
#include <string>

#include "tktools/cfxstring.h"

namespace {

std::string Encode(const std::string& text, int32_t start) {
    HString out;
    EXPECT_EQ(EncodeScrambledHex(out, text.c_str(), start), 1);
    return out.GetText();
}

}  // namespace

TEST(Scramble, Alphabet) {
    std::string all;
    for (int32_t v = 0; v < 47; ++v) all += EncodeScrambleLetter(v);
    EXPECT_EQ(all, "ABCDEFGHvJKLMNwPQRSTUVWXYZabcdefghijkxmnopqrstu");
    for (int32_t v = 0; v < 47; ++v) EXPECT_EQ(DecodeScrambleLetter(all[v]), v);
    struct { char letter; int32_t value; } extra[] = {{'I', 8}, {'O', 14}, {'l', 37}, {'y', -1}, {'z', -1},
                                                    {'0', -1}, {'-', -1}, {'\0', -1}, {'\x82', -1}};
    for (auto& e : extra) EXPECT_EQ(DecodeScrambleLetter(e.letter), e.value) << e.letter;
}

// Worked by hand from the key tables: "A" is hex 41; '4' gives v = 5 and 5*5+14 = 39 -> 'n';
// '1' gives v = 2 and 17*2+3 = 37 -> 'x'; the sum 52+49 = 101 leaves 7 -> 'H'; start 0 -> 'A'.
TEST(Scramble, GoldenValues) {
    struct { std::string text; int32_t start; const char* encoded; } cases[] = {
        {"", 3, "AD"},
        {"A", 0, "nxHA"},
        {"A", 24, "nxHA"},  // the start is taken modulo 24
        {"admin", 5, "EwDkJdLdTGBF"},
        {"\x82\xa0x", 23, "rdbWQWBX"},  // a Shift_JIS character and the key index wrapping
        {"u1", 22, "NuixUW"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(Encode(c.text, c.start), c.encoded) << c.text;
        HString out;
        int32_t start = -1;
        EXPECT_EQ(DecodeScrambledHex(out, c.encoded, &start), 1) << c.encoded;
        if (!c.text.empty()) {
            EXPECT_EQ(std::string(out.GetText()), c.text);
            EXPECT_EQ(start, c.start % 24);
        }
    }
}

TEST(Scramble, RoundTripsEveryOffsetAndLength) {
    std::string text;
    for (int n = 0; n <= 300; ++n) {
        for (int32_t start = 0; start < 24; ++start) {
            std::string encoded = Encode(text, start);
            ASSERT_EQ(encoded.size(), 2 * text.size() + 2);
            HString out("before");
            int32_t got = -1;
            ASSERT_EQ(DecodeScrambledHex(out, encoded.c_str(), &got), 1) << n << " " << start;
            if (n > 0) {
                ASSERT_EQ(std::string(out.GetText()), text);
                ASSERT_EQ(got, start);
            }
        }
        text += char(1 + (n * 37) % 255);  // every non-zero byte value occurs
    }
}

TEST(Scramble, RandomStartDecodes) {
    HString out;
    ASSERT_EQ(EncodeScrambledHex(out, "user", -1), 1);
    HString back;
    int32_t start = -1;
    EXPECT_EQ(DecodeScrambledHex(back, out.GetText(), &start), 1);
    EXPECT_EQ(back.Compare("user"), 0);
    EXPECT_GE(start, 0);
    EXPECT_LT(start, 24);
}

TEST(Scramble, DifferentStartsDifferOnlyInLetters) {
    std::string a = Encode("alice", 1), b = Encode("alice", 2);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.size(), b.size());
    EXPECT_NE(a.back(), b.back());
}

TEST(Scramble, WrongCheckLetterStillDecodes) {
    std::string encoded = Encode("alice", 4);
    encoded[encoded.size() - 2] = encoded[encoded.size() - 2] == 'A' ? 'B' : 'A';
    HString out;
    EXPECT_EQ(DecodeScrambledHex(out, encoded.c_str(), nullptr), 0);
    EXPECT_EQ(out.Compare("alice"), 0);
}

TEST(Scramble, MalformedValuesAreRejected) {
    const char* cases[] = {"A", "ABC", "nx1A", "nx-A", "nxHz", "nxHY" /* start 24 */, "n!HA"};
    for (const char* c : cases) {
        HString out("kept");
        EXPECT_EQ(DecodeScrambledHex(out, c, nullptr), 0) << c;
    }
    HString out("kept");
    int32_t start = 99;
    EXPECT_EQ(DecodeScrambledHex(out, "!!", &start), 1);  // two letters: nothing to check
    EXPECT_EQ(out.Compare("kept"), 0);
    EXPECT_EQ(start, 99);
    EXPECT_EQ(DecodeScrambledHex(out, "", nullptr), 0);
    EXPECT_EQ(DecodeScrambledHex(out, nullptr, nullptr), 0);
}

// Every accepted four-letter value is exactly the encoding of what it decodes to: a forged value
// whose letters decode to digit codes that are no hex digits is refused even when its check
// letter fits.
TEST(Scramble, AcceptedValuesAreExactlyEncodings) {
    int accepted = 0;
    for (int32_t a = 0; a < 47; ++a)
        for (int32_t b = 0; b < 47; ++b)
            for (int32_t check = 0; check < 47; ++check) {
                char value[5] = {EncodeScrambleLetter(a), EncodeScrambleLetter(b), EncodeScrambleLetter(check),
                                 EncodeScrambleLetter(7), '\0'};
                HString out;
                int32_t start = -1;
                if (DecodeScrambledHex(out, value, &start) != 1) continue;
                ++accepted;
                if (out.IsEmpty()) continue;  // the byte 00 reads back as an empty text
                EXPECT_EQ(Encode(out.GetText(), start), value);
            }
    EXPECT_EQ(accepted, 256);
}

// The check sum is a 16-bit total. 250 bytes FF add 500 x 70 = 35000, read back as -30536, whose
// remainder -33 becomes 14 ('w'); 500 bytes add 70000, which wraps to 4464, remainder 46 ('u').
// Both are letters, so the value needs no escaping in a cookie, and both read back.
TEST(Scramble, CheckSumWrapsInSixteenBits) {
    struct { size_t bytes; char check; } cases[] = {{234, 'B'}, {250, 'w'}, {500, 'u'}};
    for (auto& c : cases) {
        std::string text(c.bytes, '\xff');
        std::string encoded = Encode(text, 0);
        ASSERT_EQ(encoded.size(), 2 * c.bytes + 2);
        EXPECT_EQ(encoded[2 * c.bytes], c.check) << c.bytes;
        EXPECT_EQ(encoded.back(), 'A');
        HString out;
        EXPECT_EQ(DecodeScrambledHex(out, encoded.c_str(), nullptr), 1) << c.bytes;
        EXPECT_EQ(std::string(out.GetText()), text);
    }
}
