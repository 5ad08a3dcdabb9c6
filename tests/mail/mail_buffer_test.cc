// The mail buffer's growth, truncation and termination.
#include "mail/mail_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Room for a terminator is always kept: 3 bytes need a capacity of 4, and the fourth byte needs 5,
// which doubles it to 8.
TEST(MailBuffer, GrowsByDoublingThenByTheStepAndKeepsContent) {
    CMailBuffer b;
    EXPECT_EQ(b.Terminate(), 0);
    EXPECT_EQ(b.GetError(), MailLibError::kNothing);
    ASSERT_EQ(b.Append("abc", 3), 1);
    EXPECT_EQ(b.GetCapacity(), 4u);
    ASSERT_EQ(b.Append("d", 1), 1);
    EXPECT_EQ(b.GetCapacity(), 8u);
    std::string expected = "abcd";
    for (int i = 0; i < 20; ++i) {
        std::string piece(10000, static_cast<char>('e' + i));
        ASSERT_EQ(b.Append(piece.data(), piece.size()), 1);
        expected += piece;
        // Terminating must not count as content, or a NUL would stand before the next piece.
        ASSERT_EQ(b.Terminate(), 1);
    }
    EXPECT_EQ(std::string(b.GetData()), expected);
    // Past the grow step the capacity moves in steps of it.
    size_t capacity = b.GetCapacity();
    // Fills the capacity exactly; the terminator no longer fits, so one step is added.
    std::string fill(capacity - b.GetLength(), 'z');
    ASSERT_EQ(b.Append(fill.data(), fill.size()), 1);
    EXPECT_EQ(b.GetCapacity(), capacity + CMailBuffer::kMinGrowStep);
    std::string big(CMailBuffer::kMinGrowStep * 2, 'x');
    capacity = b.GetCapacity();
    // More than a step is needed, so the capacity grows by the appended size plus 1.
    ASSERT_EQ(b.Append(big.data(), big.size()), 1);
    EXPECT_EQ(b.GetCapacity(), capacity + big.size() + 1);
}

TEST(MailBuffer, TruncateRefusesMoreThanTheLength) {
    CMailBuffer b;
    b.Append("hello", 5);
    EXPECT_EQ(b.Truncate(6), 0);
    EXPECT_EQ(b.GetError(), MailLibError::kBadArgument);
    EXPECT_EQ(b.GetLength(), 5u);
    // The argument is the number of bytes to cut, not the new length: 5 - 2 leaves "hel".
    EXPECT_EQ(b.Truncate(2), 1);
    b.Terminate();
    EXPECT_STREQ(b.GetData(), "hel");
    b.Clear();
    EXPECT_EQ(b.GetData(), nullptr);
    EXPECT_EQ(b.GetError(), MailLibError::kNone);
}

TEST(MailBuffer, GrowStepNeverBelowTheMinimum) {
    CMailBuffer b;
    b.SetGrowStep(10);
    std::string big(CMailBuffer::kMinGrowStep, 'x');
    b.Append(big.data(), big.size());
    // The first append left exactly its size plus 1, so this byte forces a growth by the minimum,
    // not by 10.
    b.Append("a", 1);
    EXPECT_EQ(b.GetCapacity(), big.size() + 1 + CMailBuffer::kMinGrowStep);
    b.Truncate(big.size());
    EXPECT_EQ(b.Reserve(100), 0);  // already room
    // The result tells whether the buffer grew, so the 0 above is no failure.
    EXPECT_EQ(b.Reserve(CMailBuffer::kMinGrowStep * 3), 1);
    EXPECT_EQ(b.GetLength(), 1u);
    EXPECT_EQ(b.GetData()[0], 'x');
}

}  // namespace
