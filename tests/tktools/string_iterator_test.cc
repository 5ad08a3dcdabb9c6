/*
 * Checks a cursor that steps through a text byte by byte, holds at both ends and answers 0 where
 * there is no byte.
 */
#include "tktools/string_iterator.h"

#include <gtest/gtest.h>

namespace {

TEST(StringInputIterator, WalksBothWaysAndStopsAtTheEnds) {
    HString text("a\x82\xA0z");
    HStringInputIterator it(text);
    text.Assign("changed", -1);  // the cursor keeps the text it was built from
    EXPECT_TRUE(it.IsAtBegin());
    EXPECT_EQ(it.GetLength(), 4);
    EXPECT_EQ(it.PeekPrevious(), 0);
    EXPECT_EQ(it.GetCurrent(), 'a');
    EXPECT_EQ(it.PeekNext(), 0x82);  // bytes come back unsigned
    it.Next().Next().Next();
    EXPECT_EQ(it.GetPosition(), 3);
    EXPECT_EQ(it.GetCurrent(), 'z');
    EXPECT_EQ(it.PeekNext(), 0);  // the last byte has no next
    EXPECT_EQ(it.PeekPrevious(), 0xA0);
    // Two steps from position 3 would reach 5; the cursor holds at the length, 4, where the
    // current byte reads as 0.
    it.Next().Next();
    EXPECT_TRUE(it.IsAtEnd());
    EXPECT_FALSE(it.HasMore());
    EXPECT_EQ(it.GetCurrent(), 0);
    EXPECT_EQ(it.GetPosition(), 4);
    // Six steps back from 4 are two more than the text has, so this also exercises the stop at 0.
    for (int i = 0; i < 6; ++i) it.Previous();
    EXPECT_TRUE(it.IsAtBegin());
    EXPECT_EQ(it.GetPosition(), 0);
}

TEST(StringInputIterator, EmptyString) {
    HString empty;
    HStringInputIterator it(empty);
    EXPECT_TRUE(it.IsAtBegin());
    EXPECT_TRUE(it.IsAtEnd());
    EXPECT_FALSE(it.HasMore());
    EXPECT_EQ(it.GetCurrent(), 0);
    EXPECT_EQ(it.PeekNext(), 0);
    it.Next();
    EXPECT_EQ(it.GetPosition(), 0);
}

}  // namespace
