// The secret source: distinct draws and bounded numbers.
#include "platform/random.h"

#include <cstring>
#include <gtest/gtest.h>
#include <set>

// Checks that two 32-byte draws differ and that bounded draws stay below their bound.
TEST(SecureRandom, DrawsDiffer) {
    unsigned char a[32], b[32];
    platform::SecureRandomBytes(a, sizeof a);
    platform::SecureRandomBytes(b, sizeof b);
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
}

TEST(SecureRandom, BelowStaysInRangeAndCoversIt) {
    std::set<uint32_t> seen;
    // Over 2000 draws a given value is missed with probability 0.9^2000, practically zero.
    for (int i = 0; i < 2000; ++i) {
        uint32_t v = platform::SecureRandomBelow(10);
        ASSERT_LT(v, 10u);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 10u);
}
