// Little-endian words against bytes written by hand: the top bit set in every byte position,
// unaligned positions, and each value back through its writer.
#include "tktools/byte_order.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(ByteOrder, WordsAgainstTheirBytes) {
    struct Case {
        const char* name;
        std::string bytes;  // eight bytes, least significant first
        uint16_t le16;
        uint32_t le32;
        uint64_t le64;
    } cases[] = {
        {"zero", std::string(8, '\0'), 0, 0, 0},
        {"one", std::string("\x01\0\0\0\0\0\0\0", 8), 1, 1, 1},
        {"every byte apart", "\x01\x02\x03\x04\x05\x06\x07\x08", 0x0201, 0x04030201u, 0x0807060504030201ull},
        {"top bits", "\x80\x81\x82\x83\x84\x85\x86\x87", 0x8180, 0x83828180u, 0x8786858483828180ull},
        {"all ones", std::string(8, '\xff'), 0xffff, 0xffffffffu, 0xffffffffffffffffull},
        {"sign of the last byte only", std::string("\0\0\0\x80\0\0\0\x80", 8), 0, 0x80000000u, 0x8000000080000000ull},
    };
    for (const Case& c : cases) {
        // One byte in, so that no read or write is aligned.
        unsigned char buffer[9] = {0xAA};
        std::memcpy(buffer + 1, c.bytes.data(), 8);
        EXPECT_EQ(GetLE16(buffer + 1), c.le16) << c.name;
        EXPECT_EQ(GetLE32(buffer + 1), c.le32) << c.name;
        EXPECT_EQ(GetLE64(buffer + 1), c.le64) << c.name;
        unsigned char written[9] = {0xAA};
        PutLE64(written + 1, c.le64);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(written + 1), 8), c.bytes) << c.name;
        std::memset(written + 1, 0x55, 8);
        PutLE32(written + 1, c.le32);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(written + 1), 4), c.bytes.substr(0, 4)) << c.name;
        EXPECT_EQ(written[5], 0x55) << c.name << ": a 32-bit write stays in its four bytes";
        EXPECT_EQ(written[0], 0xAA) << c.name;
    }
}

TEST(ByteOrder, DoublesLeastSignificantByteFirst) {
    unsigned char bytes[8];
    PutDoubleLE(bytes, 1.0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 8), std::string("\0\0\0\0\0\0\xf0\x3f", 8));
    EXPECT_EQ(GetDoubleLE(bytes), 1.0);
    PutDoubleLE(bytes, -2.5);
    EXPECT_EQ(GetDoubleLE(bytes), -2.5);
}

}  // namespace
