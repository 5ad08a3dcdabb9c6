// The serialisation buffer: byte forms, bounds on both sides, strict and lenient reads.
#include "objstore/database_buffer.h"

#include <gtest/gtest.h>

#include <vector>

#include "tktools/exceptions.h"

namespace {

// Copies the bytes from the start up to the cursor, so it shows what was written and leaves out
// the unused rest of the allocation.
std::vector<unsigned char> Written(HDatabaseBuffer& b) {
    return std::vector<unsigned char>(b.GetData(), b.GetData() + b.GetPosition());
}

// Turns strict reads off until the end of the enclosing scope. The setting is shared by all
// buffers, and the destructor sets it to 1 without remembering an earlier value, so these must not
// be nested: the inner one would end leniency for the outer.
struct StrictOff {
    StrictOff() { SetStrictStoredReads(0); }
    ~StrictOff() { SetStrictStoredReads(1); }
};

TEST(DatabaseBuffer, WritesLittleEndianForms) {
    HDatabaseBuffer b;
    b.Allocate(64);
    EXPECT_EQ(b.WriteInt16(0x1234), 1);
    EXPECT_EQ(b.WriteInt32(-2), 1);
    EXPECT_EQ(b.WriteUInt32(0x89ABCDEFu), 1);
    EXPECT_EQ(b.WriteDouble(1.0), 1);
    // A length of -1 means the text is measured up to its NUL, here 2. An explicit 0 further down
    // stores an empty string although the text has three characters.
    EXPECT_EQ(b.WriteString("ab", -1), 1);
    EXPECT_EQ(b.WriteString(nullptr, -1), 1);
    EXPECT_EQ(b.WriteString("xyz", 0), 1);
    EXPECT_EQ(b.WriteBytes("\x01\x02", 2), 1);
    std::vector<unsigned char> want = {
        0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0xEF, 0xCD, 0xAB, 0x89,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F,  // 1.0
        0x02, 0x00, 0x00, 0x00, 'a',  'b',               // "ab"
        0x00, 0x00, 0x00, 0x00,                          // null text
        0x00, 0x00, 0x00, 0x00,                          // length 0
        0x01, 0x02,
    };
    EXPECT_EQ(Written(b), want);
}

TEST(DatabaseBuffer, ReadsBackWhatWasWritten) {
    HDatabaseBuffer w;
    w.Allocate(64);
    // Distinguishes zero from sign extension: the value has to come back as 65535, not -1.
    w.WriteInt16(0xFFFF);
    w.WriteInt32(-7);
    w.WriteUInt32(4000000000u);
    w.WriteDouble(-2.5);
    w.WriteString("text", 4);
    w.WriteString("", 0);
    std::vector<unsigned char> bytes = Written(w);

    HDatabaseBuffer r;
    // The buffer reads directly from the vector's memory, so the vector must outlive it.
    r.Attach(bytes.data(), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(r.ReadInt16(), 0xFFFF);  // zero-extended
    EXPECT_EQ(r.ReadInt32(), -7);
    EXPECT_EQ(r.ReadUInt32(), 4000000000u);
    EXPECT_EQ(r.ReadDouble(), -2.5);
    // Starts non-empty so that the reads are seen to replace the old text, the second one with an
    // empty string.
    HString s("old");
    r.ReadString(s);
    EXPECT_STREQ(s.GetText(), "text");
    r.ReadString(s);
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_EQ(r.GetRemaining(), 0);
}

TEST(DatabaseBuffer, Utf8MarkedStringIsConvertedToShiftJis) {
    // Count with 0xFFFE in the high half and 3 in the low half, an int16 high half 0, then
    // "あ" in UTF-8 (E3 81 82), which is 82 A0 in Shift_JIS.
    const unsigned char bytes[] = {0x03, 0x00, 0xFE, 0xFF, 0x00, 0x00, 0xE3, 0x81, 0x82};
    HDatabaseBuffer r;
    // Nine bytes: the marked count takes 4, the high half 2 and the text 3. The count is of UTF-8
    // bytes, so the result is one byte shorter than the stored text.
    r.Attach(bytes, sizeof bytes);
    HString s;
    r.ReadString(s);
    EXPECT_STREQ(s.GetText(), "\x82\xA0");  // あ
    EXPECT_EQ(r.GetRemaining(), 0);
}

TEST(DatabaseBuffer, ReadsPastTheEndRaiseInStrictModeAndYieldZeroOtherwise) {
    const unsigned char bytes[] = {1, 2, 3};
    struct Case {
        const char* name;
        void (*read)(HDatabaseBuffer&);
    } cases[] = {
        {"int32", [](HDatabaseBuffer& b) { EXPECT_EQ(b.ReadInt32(), 0); }},
        {"uint32", [](HDatabaseBuffer& b) { EXPECT_EQ(b.ReadUInt32(), 0u); }},
        {"double", [](HDatabaseBuffer& b) { EXPECT_EQ(b.ReadDouble(), 0.0); }},
        {"bytes", [](HDatabaseBuffer& b) {
             // The nines are a sentinel: a refused read must leave the caller's memory alone, not
             // fill it with the one to three bytes that were there.
             char out[4] = {9, 9, 9, 9};
             b.ReadBytes(out, 4);
             EXPECT_EQ(out[0], 9);
         }},
    };
    for (const Case& c : cases) {
        HDatabaseBuffer b;
        b.Attach(bytes, sizeof bytes);
        // Strict pass. The read raises before the expectation inside the lambda is evaluated, so
        // that expectation counts only in the lenient pass below.
        try {
            c.read(b);
            ADD_FAILURE() << c.name << " did not raise";
        } catch (const HToolsException& e) {
            EXPECT_EQ(e.GetCode(), 3) << c.name;
        }
        // A refused read consumes nothing, so all three bytes are still there for the second pass
        // on the same buffer.
        EXPECT_EQ(b.GetRemaining(), 3) << c.name;
        // Declared inside the loop body so that strict mode is back before the next case begins.
        StrictOff lenient;
        c.read(b);
        EXPECT_EQ(b.GetRemaining(), 3) << c.name;
    }
}

TEST(DatabaseBuffer, StringLongerThanTheBytesLeftIsRefusedBeforeCopying) {
    // A count of 0x7FFFFFF0 with two bytes behind it: nothing may be allocated for it.
    const unsigned char bytes[] = {0xF0, 0xFF, 0xFF, 0x7F, 'a', 'b'};
    HDatabaseBuffer b;
    b.Attach(bytes, sizeof bytes);
    HString s("keep");
    EXPECT_THROW(b.ReadString(s), HToolsException);
    StrictOff lenient;
    // A second buffer begins at the count again, wherever the refused read left the first one's
    // cursor.
    HDatabaseBuffer c;
    c.Attach(bytes, sizeof bytes);
    c.ReadString(s);
    EXPECT_EQ(s.GetLength(), 0);
}

// Runs in strict mode and still must not raise. CDataFile::ReadString differs: it refuses the same
// four bytes with code 3.
TEST(DatabaseBuffer, NegativeStringLengthReadsAsEmpty) {
    const unsigned char bytes[] = {0xFF, 0xFF, 0xFF, 0xFF};
    HDatabaseBuffer b;
    b.Attach(bytes, sizeof bytes);
    HString s("x");
    b.ReadString(s);
    EXPECT_EQ(s.GetLength(), 0);
}

TEST(DatabaseBuffer, StoredStringLimitRefusesLongerTexts) {
    // The limit is inclusive and shared by all buffers: 3 bytes pass, 4 are refused on writing as
    // well as on reading.
    SetStoredStringLimit(3);
    HDatabaseBuffer w;
    w.Allocate(32);
    EXPECT_EQ(w.WriteString("abc", 3), 1);
    EXPECT_THROW(w.WriteString("abcd", 4), HToolsException);
    // The text is complete, so only the limit can be the reason for the refusal.
    const unsigned char bytes[] = {4, 0, 0, 0, 'a', 'b', 'c', 'd'};
    HDatabaseBuffer r;
    r.Attach(bytes, sizeof bytes);
    HString s;
    EXPECT_THROW(r.ReadString(s), HToolsException);
    // Lifts the limit again; left at 3, it would make the 10-byte strings of later tests fail.
    SetStoredStringLimit(-1);
}

// Every write that does not fit is an error; the cursor stays where it was, so a record can
// never be stored with values quietly left out.
TEST(DatabaseBuffer, WritesPastTheEndRaiseAndLeaveTheCursor) {
    // The string needs 4 + 10 = 14 bytes. Room for 8 would take the count but not the text, and
    // room for 2 not even the count.
    struct Case {
        const char* name;
        int32_t room;
        int32_t (*write)(HDatabaseBuffer&);
    } cases[] = {
        {"int16 in 1", 1, [](HDatabaseBuffer& b) { return b.WriteInt16(1); }},
        {"int32 in 3", 3, [](HDatabaseBuffer& b) { return b.WriteInt32(1); }},
        {"uint32 in 3", 3, [](HDatabaseBuffer& b) { return b.WriteUInt32(1); }},
        {"double in 7", 7, [](HDatabaseBuffer& b) { return b.WriteDouble(1); }},
        {"10-byte string in 8", 8, [](HDatabaseBuffer& b) { return b.WriteString("0123456789", 10); }},
        {"10-byte string in 2", 2, [](HDatabaseBuffer& b) { return b.WriteString("0123456789", 10); }},
        {"5 bytes in 4", 4, [](HDatabaseBuffer& b) { return b.WriteBytes("abcde", 5); }},
    };
    for (const Case& c : cases) {
        HDatabaseBuffer b;
        b.Allocate(c.room);
        EXPECT_THROW(c.write(b), HToolsException) << c.name;
        EXPECT_EQ(b.GetPosition(), 0) << c.name;
        // Zeros throughout show that the room is checked before the first byte goes out: with 8
        // bytes, a count written ahead of the check would leave a 10 here.
        for (int32_t i = 0; i < c.room; ++i) EXPECT_EQ(b.GetData()[i], 0) << c.name;
    }
}

// Stored values as the store's files hold them (type code, then content), whether written in one
// step or piece by piece through HValue::Write, and refused whole when they do not fit.
TEST(DatabaseBuffer, WritesValuesInTheirStoredForm) {
    HValue text;
    // The length is given because measuring the text would stop at the NUL and store 1 byte
    // instead of 3.
    text.SetString("a\0b", 3);  // a NUL inside a text is part of it
    HValue empty;
    empty.SetString("", 0);
    HValue number;
    number.SetDouble(-2.5);
    HValue stamp;
    stamp.SetTimeStamp(0x01020304);
    HValue date;
    date.SetDate(HDate{2024, 2, 29});
    struct Case {
        const char* name;
        HValue value;
        std::vector<unsigned char> bytes;
    };
    const std::vector<Case> cases = {
        {"undefined", HValue(), {0, 0, 0, 0}},
        {"long", LongValue(-2), {1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}},
        {"double", number, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0xC0}},
        {"text", text, {3, 0, 0, 0, 3, 0, 0, 0, 'a', 0, 'b'}},
        {"empty text", empty, {3, 0, 0, 0, 0, 0, 0, 0}},
        {"time stamp", stamp, {4, 0, 0, 0, 0x04, 0x03, 0x02, 0x01}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HDatabaseBuffer b;
        // Room for exactly the expected bytes, so a value that wrote more than its stored form
        // would raise here.
        b.Allocate(static_cast<int32_t>(c.bytes.size()));
        b.WriteValue(c.value);
        EXPECT_EQ(Written(b), c.bytes);
        EXPECT_EQ(c.value.GetStoredSize(), static_cast<int32_t>(c.bytes.size()));
        // One byte short: refused as a write past the end.
        HDatabaseBuffer small;
        small.Allocate(static_cast<int32_t>(c.bytes.size()) - 1);
        EXPECT_THROW(small.WriteValue(c.value), HToolsException);
    }
    // Types written piece by piece give the bytes of HValue::Write.
    HDatabaseBuffer direct, pieces;
    direct.Allocate(8);
    pieces.Allocate(8);
    direct.WriteValue(date);
    date.Write(pieces);
    EXPECT_EQ(Written(direct), Written(pieces));
    // Equal bytes alone would also hold if both had written nothing; the position rules that out.
    EXPECT_EQ(direct.GetPosition(), 8);
}

TEST(DatabaseBuffer, ExactFitSucceeds) {
    HDatabaseBuffer b;
    // The 4-byte count and 10 characters fill the buffer to its last byte, which guards against a
    // bounds check that is one too strict.
    b.Allocate(14);
    EXPECT_EQ(b.WriteString("0123456789", 10), 1);
    EXPECT_EQ(b.GetRemaining(), 0);
}

TEST(DatabaseBuffer, CountsAreCheckedAgainstTheBytesLeft) {
    const unsigned char bytes[16] = {};
    HDatabaseBuffer b;
    b.Attach(bytes, sizeof bytes);
    EXPECT_TRUE(b.CheckCount(0, 4));
    // 4 items of 4 bytes use up the 16 exactly and pass; 5 would need 20.
    EXPECT_TRUE(b.CheckCount(4, 4));
    EXPECT_THROW(b.CheckCount(5, 4), HToolsException);
    EXPECT_THROW(b.CheckCount(-1, 4), HToolsException);
    StrictOff lenient;
    // In 32 bits, 0x7FFFFFFF * 8 wraps to -8, which would seem to fit into 16 bytes. The answer
    // must still be false.
    EXPECT_FALSE(b.CheckCount(0x7FFFFFFF, 8));
}

TEST(DatabaseBuffer, AllocateZeroFillsAndReleaseLeavesBorrowedMemory) {
    HDatabaseBuffer b;
    b.Allocate(8);
    b.WriteInt32(-1);
    // Allocating again over a used buffer must clear the old -1 bytes and bring the cursor back
    // from 4 to 0.
    b.Allocate(16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(b.GetData()[i], 0);
    EXPECT_EQ(b.GetPosition(), 0);

    unsigned char outside[4] = {7, 7, 7, 7};
    b.Attach(outside, 4);
    EXPECT_TRUE(b.IsBorrowed());
    // The attached memory is a local array, so releasing may only forget the pointer; it must
    // neither free nor clear the bytes.
    b.Release();
    EXPECT_EQ(b.GetData(), nullptr);
    EXPECT_EQ(outside[0], 7);
}

}  // namespace
