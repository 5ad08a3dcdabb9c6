// The mail buffer's growth, truncation and termination.
#include "mail/mail_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MailBuffer, GrowsByTheStepAndKeepsContent) {
    CMailBuffer b;
    EXPECT_EQ(b.Terminate(), 0);
    EXPECT_EQ(b.GetError(), MailLibError::kNothing);
    ASSERT_EQ(b.Append("abc", 3), 1);
    EXPECT_EQ(b.GetCapacity(), CMailBuffer::kMinGrowStep);
    std::string big(CMailBuffer::kMinGrowStep * 2, 'x');
    ASSERT_EQ(b.Append(big.data(), big.size()), 1);
    EXPECT_EQ(b.GetCapacity(), CMailBuffer::kMinGrowStep + big.size() + 1);
    ASSERT_EQ(b.Terminate(), 1);
    EXPECT_EQ(std::string(b.GetData()), "abc" + big);
}

TEST(MailBuffer, TruncateRefusesMoreThanTheLength) {
    CMailBuffer b;
    b.Append("hello", 5);
    EXPECT_EQ(b.Truncate(6), 0);
    EXPECT_EQ(b.GetError(), MailLibError::kBadArgument);
    EXPECT_EQ(b.GetLength(), 5u);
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
    b.Append("a", 1);
    EXPECT_EQ(b.GetCapacity(), CMailBuffer::kMinGrowStep);
    EXPECT_EQ(b.Reserve(100), 0);  // already room
    EXPECT_EQ(b.Reserve(CMailBuffer::kMinGrowStep * 3), 1);
    EXPECT_EQ(b.GetLength(), 1u);
    EXPECT_EQ(b.GetData()[0], 'a');
}

}  // namespace
