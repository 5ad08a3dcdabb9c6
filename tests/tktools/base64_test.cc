#include "tktools/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    std::string plain;
    std::string coded;
};

// Golden pairs written out by hand from the alphabet.
const Case kPairs[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foobar", "Zm9vYmFy"},
    {std::string("\0\0\0", 3), "AAAA"},
    {std::string("a\0b", 3), "YQBi"},
    {"\xff\xfe\xfd", "//79"},
    {"\xfb\xef", "++8="},
};

TEST(Base64, EncodeAndDecodeGoldenPairs) {
    for (const auto& c : kPairs) {
        std::string s = c.plain;
        Base64EncodeString(s);
        EXPECT_EQ(s, c.coded);
        Base64DecodeString(s);
        EXPECT_EQ(s, c.plain) << c.coded;
    }
}

TEST(Base64, DecodeKeepsZeroBytesAndSkipsForeignCharacters) {
    const Case cases[] = {
        {std::string("a\0b", 3), "YQ\r\nBi"},
        {"foobar", " Zm9v\tYmFy\n"},
        {"foo", "Zm*9v!"},
        {"", "Zm9"},          // fewer than four characters
        {"foo", "Zm9vYg"},    // an incomplete last group is dropped
        {"", "=Zm9"},         // padding at the front makes the group void
        {"fofoo", "Zm8=Zm9v"},  // a second group after padding
    };
    for (const auto& c : cases) {
        std::string s = c.coded;
        Base64DecodeString(s);
        EXPECT_EQ(s, c.plain) << c.coded;
    }
}

TEST(Base64, AllBytesRoundTrip) {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    for (size_t cut = 0; cut < 4; ++cut) {
        std::string part = all.substr(cut);
        std::string s = part;
        Base64EncodeString(s);
        EXPECT_EQ(s.size() % 4, 0u);
        Base64DecodeString(s);
        EXPECT_EQ(s, part);
    }
}

}  // namespace
