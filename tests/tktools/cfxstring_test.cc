// Strings: sharing and copy on write, growth, Shift_JIS-aware search and compare, formatting.
#include "tktools/cfxstring.h"

#include "tktools/cfxalloc.h"
#include "tktools/exceptions.h"
#include "tktools/kept_strings.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <gtest/gtest.h>

namespace {

// One change to a string and the text it should leave.
struct EditCase {
    // Most tables use this only to name the case in a failure message; the Trimming test also
    // feeds it in as the starting text.
    const char* label;
    std::function<void(HString&)> edit;
    const char* after;
};

// A pattern searched for in a text from a start index, and the index expected.
struct SearchCase {
    // Tests pass this on through c_str(), so a NUL inside the text would cut it short.
    std::string text;
    const char* pattern;
    // A negative start means different things to the two searches: Find returns -1 for it, while
    // ReverseFind takes it as the whole text.
    int32_t start;
    int32_t want;
};

// Takes the length from GetLength() and not from the NUL, so a comparison also catches a stored
// length that disagrees with the bytes.
std::string StdString(const HBaseString& s) { return std::string(s.GetText(), static_cast<size_t>(s.GetLength())); }

// A text in a heap block of exactly its own size, so the sanitizer sees any read past the NUL.
class ExactText {
public:
    // Allocates size() + 1 bytes and fills each one: the text first, then the NUL in the last
    // place. A one-byte overrun by a routine under test therefore leaves the heap block.
    explicit ExactText(const std::string& s) : m_buf(new char[s.size() + 1]) {
        std::memcpy(m_buf.get(), s.data(), s.size());
        m_buf[s.size()] = '\0';
    }
    const char* get() const { return m_buf.get(); }

private:
    std::unique_ptr<char[]> m_buf;
};

}  // namespace

// An empty string holds no allocation and points at one common empty text, so the pointer itself
// can be compared. Compare treats null like "" and gives exactly -1, 0 or 1 here.
TEST(HString, EmptyStringHasNoBuffer) {
    HString s;
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_EQ(s.GetCapacity(), 0);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.GetText(), HBaseString::EmptyText());
    EXPECT_STREQ(s.GetText(), "");
    EXPECT_EQ(s.Compare(""), 0);
    EXPECT_EQ(s.Compare(nullptr), 0);
    EXPECT_EQ(s.Compare("a"), -1);
    HString t("abc");
    EXPECT_EQ(t.Compare(""), 1);
    EXPECT_EQ(t.Compare(s), 1);
    EXPECT_EQ(s.Compare(t), -1);
    // Building from "" must take the same path as the default constructor and allocate nothing.
    HString fromEmpty("");
    EXPECT_EQ(fromEmpty.GetCapacity(), 0);
}

TEST(HString, CopySharesUntilEitherSideWrites) {
    // Every writing operation must give the writer a private buffer and leave the other alone.
    const EditCase cases[] = {
        {"Append", [](HString& s) { s.Append("x"); }, "hello worldx"},
        {"AppendChar", [](HString& s) { s.AppendChar('!'); }, "hello world!"},
        {"Insert", [](HString& s) { s.Insert(0, ">"); }, ">hello world"},
        {"InsertChar", [](HString& s) { s.Insert(5, ','); }, "hello, world"},
        {"Delete", [](HString& s) { s.Delete(0, 6); }, "world"},
        {"DeleteTail", [](HString& s) { s.Delete(5, 100); }, "hello"},
        {"Truncate", [](HString& s) { s.Truncate(4); }, "hell"},
        {"SetLength", [](HString& s) { s.SetLength(2); }, "he"},
        {"SetAt", [](HString& s) { s.SetAt(0, 'H'); }, "Hello world"},
        {"SetAtBeyond", [](HString& s) { s.SetAt(13, '!'); }, "hello world  !"},
        {"MakeUpper", [](HString& s) { s.MakeUpper(); }, "HELLO WORLD"},
        {"Replace", [](HString& s) { s.Replace("o", "0"); }, "hell0 w0rld"},
        {"ReplaceShorter", [](HString& s) { s.Replace("world", "w"); }, "hello w"},
        {"Remove", [](HString& s) { s.Remove("l"); }, "heo word"},
        {"ReplaceChar", [](HString& s) { s.ReplaceChar('l', 'L'); }, "heLLo worLd"},
        {"RemoveChar", [](HString& s) { s.RemoveChar('o'); }, "hell wrld"},
        {"TrimRightChar", [](HString& s) { s.TrimRight('d'); }, "hello worl"},
        {"Format", [](HString& s) { s.Format("%d", 42); }, "42"},
        {"AssignText", [](HString& s) { s = "bye"; }, "bye"},
        {"GetBuffer", [](HString& s) { s.GetBuffer(20)[0] = 'j'; s.ReleaseBuffer(); }, "jello world"},
    };
    for (const auto& c : cases) {
        HString a("hello world");
        HString b(a);
        ASSERT_EQ(a.GetText(), b.GetText()) << c.label;
        // The checks after the edit mean nothing unless the two strings really shared at first, so
        // these two conditions stop the test instead of only recording a failure.
        ASSERT_EQ(a.GetRefCount(), 2) << c.label;
        c.edit(b);
        EXPECT_EQ(StdString(b), c.after) << c.label;
        EXPECT_EQ(StdString(a), "hello world") << c.label;
        // This matters even for edits that only shorten. Truncate(4) has to put a NUL at index 4,
        // and in a shared buffer that would cut the other string as well.
        EXPECT_NE(a.GetText(), b.GetText()) << c.label;
        // The writer must give up its share exactly once. A count still at 2 would mean the old
        // buffer can no longer be freed; 0 would mean it was dropped while still in use.
        EXPECT_EQ(a.GetRefCount(), 1) << c.label;
        EXPECT_EQ(b.GetRefCount(), 1) << c.label;
    }
}

TEST(HString, AKeptBufferIsSharedWithoutCountingAndNeverWritten) {
    // A forked child copies and drops its parent's kept strings; a count written there, or a
    // writer that changed the kept buffer in place, would change the parent's page.
    const EditCase cases[] = {
        {"Append", [](HString& s) { s.Append("x"); }, "hello worldx"},
        {"Truncate", [](HString& s) { s.Truncate(4); }, "hell"},
        {"SetLength", [](HString& s) { s.SetLength(2); }, "he"},
        {"SetAt", [](HString& s) { s.SetAt(0, 'H'); }, "Hello world"},
        {"MakeUpper", [](HString& s) { s.MakeUpper(); }, "HELLO WORLD"},
        {"ReplaceShorter", [](HString& s) { s.Replace("world", "w"); }, "hello w"},
        {"RemoveChar", [](HString& s) { s.RemoveChar('o'); }, "hell wrld"},
        {"AssignText", [](HString& s) { s = "bye"; }, "bye"},
        {"Release", [](HString& s) { s.Release(); }, ""},
    };
    for (const auto& c : cases) {
        auto* kept = new HString("hello world");  // kept strings live as long as the process
        KeepStringForProcess(*kept);
        ASSERT_TRUE(IsStringKeptForProcess(*kept)) << c.label;
        const char* text = kept->GetText();
        // The count of a kept buffer is recorded, not assumed, because the test only requires that
        // copying leaves it unchanged.
        const int32_t count = kept->GetRefCount();
        {
            HString copy(*kept);
            HString assigned;
            // Assigning to a string without a buffer shares just as the copy constructor does, so
            // both ways of sharing are run before the count is compared.
            assigned = *kept;
            EXPECT_EQ(copy.GetText(), text) << c.label;
            EXPECT_EQ(kept->GetRefCount(), count) << c.label << ": a copy counted on the kept buffer";
            c.edit(copy);
            EXPECT_EQ(StdString(copy), c.after) << c.label;
            // Release leaves the copy empty, with no text of its own whose address could be
            // compared.
            if (!copy.IsEmpty()) {
                EXPECT_NE(copy.GetText(), text) << c.label;
            }
        }
        // The copies are gone and the owner drops it too: the buffer stays as it was kept.
        kept->Release();
        // The pointer is read after its owner has released it, which is valid only because keeping
        // the string exempts the buffer from being freed. Releasing an ordinary last owner would
        // leave this pointer dangling.
        EXPECT_STREQ(text, "hello world") << c.label;
        HString again;
        again.Assign(text);
        EXPECT_EQ(StdString(again), "hello world") << c.label;
        delete kept;
    }
    // A string without a buffer has nothing to keep, so the call is accepted and the string still
    // reports as not kept.
    HString empty;
    KeepStringForProcess(empty);
    EXPECT_FALSE(IsStringKeptForProcess(empty));
}

TEST(HString, ReadingNeverCopies) {
    HString a("Path\\to\\file");
    HString b(a);
    const char* shared = a.GetText();
    (void)b.Find("to");
    (void)b.ReverseFind('\\');
    (void)b.CompareNoCase("PATH");
    (void)b.GetLastChar();
    // Left(100) is clamped to the length and Mid(0) starts at the front, so both ask for the whole
    // string and can share it instead of copying.
    HString left = b.Left(100);
    HString mid = b.Mid(0);
    EXPECT_EQ(b.GetText(), shared);
    EXPECT_EQ(left.GetText(), shared);
    EXPECT_EQ(mid.GetText(), shared);
    // The four owners are a, b, left and mid. The searches and the comparison above must not have
    // added or dropped a share.
    EXPECT_EQ(a.GetRefCount(), 4);
}

TEST(HString, AssignmentReusesAPrivateBufferAndSharesIntoAnEmptyOne) {
    HString big("a text of some thirty bytes...");
    // Capacity and address are noted before the assignment, to prove afterwards that the same
    // buffer was reused and not replaced by one of equal size.
    int32_t cap = big.GetCapacity();
    const char* buf = big.GetText();
    HString small("short");
    big = small;  // copies into the existing buffer
    EXPECT_EQ(StdString(big), "short");
    EXPECT_EQ(big.GetText(), buf);
    EXPECT_EQ(big.GetCapacity(), cap);
    // The text was copied into big, so small must still be the sole owner of its buffer. Sharing
    // here would have thrown away big's larger allocation.
    EXPECT_EQ(small.GetRefCount(), 1);

    HString empty;
    empty = small;  // an empty target shares
    EXPECT_EQ(empty.GetText(), small.GetText());
    EXPECT_EQ(small.GetRefCount(), 2);

    HString none;
    HString target;
    target = none;  // empty source: target stays without a buffer
    EXPECT_EQ(target.GetCapacity(), 0);
    big = none;  // a target with a buffer keeps it, empty
    EXPECT_EQ(big.GetLength(), 0);
    EXPECT_EQ(big.GetCapacity(), cap);
}

TEST(HString, CapacityGrowsByDoubling) {
    HString s("1234567");
    // Capacity counts the NUL: seven characters and the NUL fill 8 bytes exactly. The eighth
    // character needs 9 bytes, so the buffer doubles to 16.
    ASSERT_EQ(s.GetCapacity(), 8);
    s.AppendChar('8');
    EXPECT_EQ(s.GetCapacity(), 16);

    HString t;
    t = "twenty bytes of text";
    // A first buffer is not doubled up from 8: 20 characters and the NUL need 21 bytes, and the
    // result is 24, not 32. Compare the shared case below, where the same text ends at 32.
    EXPECT_EQ(t.GetCapacity(), 24);

    HString u("1234567");
    HString other(u);
    ASSERT_EQ(u.GetCapacity(), 8);
    u = "twenty bytes of text";  // shared buffer of 8: doubled until it holds 21
    // The doubling starts from the capacity of the buffer being left, 8 to 16 to 32, although that
    // buffer stays with the other string.
    EXPECT_EQ(u.GetCapacity(), 32);
    EXPECT_EQ(StdString(other), "1234567");

    HString built;
    for (int i = 0; i < 1000; ++i) built.AppendChar(static_cast<char>('a' + i % 26));
    EXPECT_EQ(built.GetLength(), 1000);
    // 1000 characters and the NUL need 1001 bytes, and doubling from a power of two first reaches
    // that at 1024.
    EXPECT_EQ(built.GetCapacity(), 1024);
}

TEST(HString, WritingFromItsOwnText) {
    HString s("abcdef");
    // The source lies inside the buffer being grown. Nine characters and the NUL no longer fit in
    // the 8 bytes that hold "abcdef", so the old bytes must stay readable until they have been
    // copied.
    s.Append(s.GetText() + 3);  // its own second half
    EXPECT_EQ(StdString(s), "abcdefdef");

    HString t("abcdef");
    t.Append(t.GetText(), t.GetLength());
    EXPECT_EQ(StdString(t), "abcdefabcdef");

    HString u("abcdef");
    // Source and target overlap in one buffer: bytes 2 to 4 move to the front, and the NUL may be
    // written only after they have moved.
    u.Assign(u.GetText() + 2, 3);
    EXPECT_EQ(StdString(u), "cde");

    HString v("abcdef");
    // Opening the gap at index 1 moves the "ef" that is being inserted. The result needs 9 bytes
    // with its NUL, so the buffer is outgrown too; the source has to survive both.
    v.Insert(1, v.GetText() + 4);
    EXPECT_EQ(StdString(v), "aefbcdef");

    HString w("a-b-c");
    // Pattern "-" and replacement "a-b" both point into the text being rewritten. Each dash in
    // "a-b-c" becomes "a-b", giving a, a-b, b, a-b, c. Reading either argument after the first
    // replacement could yield changed bytes.
    w.Replace(w.GetText() + 1, 1, w.GetText(), 3);
    EXPECT_EQ(StdString(w), "aa-bba-bc");

    HString x("xyxyxy");
    // The pattern is the string's own first two bytes, so removing the first match must not alter
    // what the next ones are compared with.
    x.Remove(x.GetText(), 2);
    EXPECT_EQ(StdString(x), "");
}

TEST(HString, LengthLimits) {
    HString s("abcd");
    ASSERT_EQ(s.GetCapacity(), 8);
    s.SetLength(5);
    EXPECT_EQ(s.GetLength(), 5);
    try {
        // The highest length allowed is capacity - 1, here 7, because the NUL needs the last byte.
        // A try block is used because the exception's contents are checked, not just its type.
        s.SetLength(8);
        FAIL() << "SetLength(8) on capacity 8";
    } catch (const HInvalidArgumentException& e) {
        EXPECT_STREQ(e.GetSourceFile(), "cfxstring");
        EXPECT_EQ(e.GetLine(), 1188);
    }
    EXPECT_THROW(s.SetLength(-1), HInvalidArgumentException);
    HString empty;
    // Length 0 is already true of a string without a buffer, so it is accepted; any positive
    // length has nowhere to go and throws.
    empty.SetLength(0);
    try {
        empty.SetLength(1);
        FAIL() << "SetLength(1) without a buffer";
    } catch (const HInvalidArgumentException& e) {
        EXPECT_EQ(e.GetLine(), 1182);
    }
}

TEST(HString, OperatorsAppendAndCompare) {
    HString a("ab");
    a += 'c';
    a += "de";
    a += HString("fg");
    EXPECT_TRUE(a == "abcdefg");
    EXPECT_TRUE(a != "abcdef");
    HString b("abcdefg");
    EXPECT_TRUE(a == b);
    // Assigning a char replaces the whole text with that one character, unlike += above.
    b = 'z';
    EXPECT_TRUE(b == "z");
    EXPECT_TRUE(HString() == "");
}

// Shift_JIS: a trail byte may look like an ASCII character ('\\' 0x5C, 'A' 0x41, '|' 0x7C).
TEST(SjisSearch, FindSkipsSecondBytes) {
    // Literals are split where a hex escape is followed by a letter such as 'a' or 'c', since the
    // compiler would read that letter as another hex digit. In the fifth case the characters start
    // at 0, 2, 4 and 5. The backslash values at 1 and 3 are trail bytes, so the match is at 5.
    const SearchCase cases[] = {
        {"\x82\x41" "A", "A", 0, 2},                 // first lead range
        {"\x95\x5C" "\\", "\\", 0, 2},               // 0x95 0x5C: the trail byte is a backslash
        {"\xE0\x5C" "\\", "\\", 0, 2},               // second lead range
        {"\xFC\x7C" "|", "|", 0, 2},                 // last lead byte
        {"\x9F\x5C\xE0\x5C" "a\\", "\\", 0, 5},
        {"\xA0\x5C", "\\", 0, 1},                    // 0xA0 is no lead byte
        {"\xDF\x41", "A", 0, 1},                     // half-width kana before 'A'
        {"ab\x95\x5C" "cd", "\x5C" "c", 0, -1},      // a pattern may not start on a trail byte
        {"ab\x95\x5C" "cd", "\x95\x5C" "c", 0, 2},
        {"xx\x82\xA0" "abc", "abc", 0, 4},
        {"abcabc", "abc", 1, 3},
        {"abcabc", "abc", 6, -1},                    // start at the length
        {"abcabc", "abc", -1, -1},
        {"abc", "", 0, -1},
        {"abc", "abcd", 0, -1},
        {"abc\x82", "A", 0, -1},                     // lead byte before the NUL
        {"abc\x82", "\x82", 0, 3},
    };
    for (const auto& c : cases) {
        HString s(c.text.c_str());
        EXPECT_EQ(s.Find(c.pattern, c.start), c.want) << c.text << " / " << c.pattern;
    }
    HString s("abc");
    // Searching a string for its own text compares a buffer with itself and matches at once. A
    // null pattern is found nowhere, just like an empty one.
    EXPECT_EQ(s.Find(s.GetText()), 0);
    EXPECT_EQ(s.Find(static_cast<const char*>(nullptr)), -1);
    EXPECT_EQ(HString().Find("a"), -1);
}

// Once a candidate starts on a character boundary, each byte is folded, trail bytes included, so
// 0x82 0x61 matches 0x82 0x41. CompareNoCase is stricter and treats those two as different
// characters; do not unify the two rules.
TEST(SjisSearch, FindNoCaseFoldsEveryComparedByte) {
    struct Case {
        const char* text;
        const char* pattern;
        int32_t want;
    } cases[] = {
        {"Hello World", "WORLD", 6},
        {"\x82\x41" "a", "A", 2},           // folding never makes a second byte a candidate
        {"\x82\x61", "\x82\x41", 0},        // second bytes fold too
        {"ABC", "abd", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(HString(c.text).FindNoCase(c.pattern), c.want) << c.text;
}

TEST(SjisSearch, FindCharSkipsSecondBytes) {
    struct Case {
        const char* text;
        char c;
        int32_t start;
        int32_t want;
        // Each row runs through both searches. With 0xE0 0x41 'a' and the wanted 'A', the exact
        // search skips the trail byte 0x41 and finds nothing, while the folding search finds the
        // 'a' at 2.
        int32_t wantNoCase;
    } cases[] = {
        {"\x95\x5C\\", '\\', 0, 2, 2},
        {"\xE0\x41" "a", 'A', 0, -1, 2},
        {"\x82\x61" "a", 'a', 0, 2, 2},
        {"abc", 'c', 1, 2, 2},
        {"abc", 'C', 0, -1, 2},
        {"abc", 'c', 3, -1, -1},
        {"ab\x82", 'z', 0, -1, -1},         // lead byte before the NUL ends the scan
    };
    for (const auto& c : cases) {
        HString s(c.text);
        EXPECT_EQ(s.Find(c.c, c.start), c.want) << c.text;
        EXPECT_EQ(s.FindNoCase(c.c, c.start), c.wantNoCase) << c.text;
    }
}

// The start is an exclusive bound on where a match begins, not on where it ends. In "abcabc" the
// pattern "bc" stands at 1 and 4: start 4 rules out the second and gives 1, start 5 allows it
// although its last byte is at 5. A start beyond the length gives -1.
TEST(SjisSearch, ReverseFindSkipsSecondBytes) {
    const SearchCase cases[] = {
        {"dir\\\x95\x5C", "\\", -1, 3},             // the last character's trail byte is 0x5C
        {"dir\\\xE0\x5C", "\\", -1, 3},
        {"\x95\x5C", "\\", -1, -1},
        {"a\\b\\c", "\\", -1, 3},
        {"a\\b\\c", "\\", 3, 1},                     // begins before the start
        {"abcabc", "bc", -1, 4},
        {"abcabc", "bc", 4, 1},
        {"abcabc", "bc", 5, 4},                      // may run past the start
        {"abcabc", "bc", 7, -1},
        {"\x82\xA0\x82\xA0", "\x82\xA0", -1, 2},
        {"x\x82\xA0\x82", "\xA0\x82", -1, -1},       // never from a second byte
    };
    for (const auto& c : cases) {
        HString s(c.text.c_str());
        EXPECT_EQ(s.ReverseFind(c.pattern, c.start), c.want) << c.text << " / " << c.pattern << " @" << c.start;
    }
    EXPECT_EQ(HString("ABCabc").ReverseFindNoCase("AB"), 3);
    // Both 0x5C bytes here are trail bytes, so no backslash exists. In the next text the one at
    // index 0 is real and the later one is not.
    EXPECT_EQ(HString("\x95\x5C" "a\x95\x5C").ReverseFind('\\'), -1);
    EXPECT_EQ(HString("\\\x95\x5C").ReverseFind('\\'), 0);
    EXPECT_EQ(HString("a\\b\\").ReverseFind('\\', 3), 1);
    EXPECT_EQ(HString("aBc").ReverseFindNoCase('b'), 1);
}

TEST(SjisCompare, CompareEdgesAndOrder) {
    struct Case {
        const char* a;
        const char* b;
        // For Compare a limit of 0 means no limit, as "abc" against "abd" giving -1 shows.
        // StrCompareNoCaseN differs: there a limit of 0 compares nothing and gives 0.
        int32_t n;
        int32_t want;
    } cases[] = {
        {"abc", "abc", 0, 0},
        {"abc", "abd", 0, -1},
        {"abd", "abc", 0, 1},
        {"ab", "abc", 0, -1},
        {"\x82\xA0", "a", 0, 1},       // unsigned bytes: 0x82 orders after 'a'
        {"abcX", "abcY", 3, 0},
        {"", "", 0, 0},
        {"a", "", 0, 1},
        {"", "a", 0, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(HString(c.a).Compare(c.b, c.n), c.want) << c.a << " / " << c.b;
}

TEST(SjisCompare, CompareNoCaseFoldsLettersButNotSecondBytes) {
    struct Case {
        const char* a;
        const char* b;
        // Only the sign is fixed, because the routines may return a byte difference instead of -1
        // or 1.
        int sign;
    } cases[] = {
        {"abc", "ABD", -1},
        {"ABC", "abc", 0},
        {"abc", "ABC", 0},
        {"\x82\x60", "\x82\x80", -1},   // differ only in the second byte
        {"\x82\x41", "\x82\x61", -1},   // second bytes 'A' and 'a' are different characters
        {"\xE0\x5A", "\xE0\x7A", -1},
        {"a\x82\x41", "A\x82\x41", 0},
        {"[", "a", -1},                 // '[' 0x5B sorts before 'a' once 'A'-'Z' fold down
    };
    for (const auto& c : cases) {
        auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
        EXPECT_EQ(sign(HString(c.a).CompareNoCase(c.b)), c.sign) << c.a << " / " << c.b;
        // Swapping the operands must flip the sign, so an order that holds in one direction only
        // is caught; equal texts stay at 0.
        EXPECT_EQ(sign(HString(c.b).CompareNoCase(c.a)), -c.sign) << c.b << " / " << c.a;
        EXPECT_EQ(sign(StrCompareNoCase(c.a, c.b)), c.sign) << c.a << " / " << c.b;
    }
}

TEST(SjisCompare, NoCaseRoutinesOnNullAndBounds) {
    EXPECT_EQ(StrCompareNoCase(nullptr, nullptr), 0);
    // Null compares as an empty text, and the result is the difference of the folded bytes: 0
    // minus 'b', since 'B' is folded down first.
    EXPECT_EQ(StrCompareNoCase(nullptr, "B"), -'b');
    EXPECT_EQ(StrCompareNoCase("B", nullptr), 'b');
    EXPECT_EQ(StrCompareNoCaseN("abcX", "ABCY", 3), 0);
    EXPECT_LT(StrCompareNoCaseN("abcX", "ABCY", 4), 0);
    // The limit counts bytes, not characters, so it may fall in the middle of a two-byte
    // character. Here 'a' and 0x82 are compared, but 0x41 against 0x42 is not.
    EXPECT_EQ(StrCompareNoCaseN("a\x82\x41", "A\x82\x42", 2), 0);  // stops before the second byte
    EXPECT_EQ(StrCompareNoCaseN("abc", "xyz", 0), 0);
    // Texts that end in a lead byte: nothing past the NUL is read.
    ExactText a("ab\x82"), b("AB\x82"), c("AB\x83");
    // A lead byte directly before the NUL has to count as a single byte. Stepping over a pair
    // there would jump the NUL and leave the block.
    EXPECT_EQ(StrCompareNoCase(a.get(), b.get()), 0);
    EXPECT_LT(StrCompareNoCase(a.get(), c.get()), 0);
    EXPECT_EQ(StrCompareNoCaseN(a.get(), b.get(), 10), 0);
}

TEST(HString, GetLastChar) {
    struct Case {
        const char* text;
        // For a two-byte character the lead byte is returned. A text ending in 0x95 0x5C gives
        // 0x95, so a caller testing for a closing backslash is not misled by the trail byte.
        char want;
    } cases[] = {
        {"C:\\dir\\", '\\'},
        {"\x95\x5C", '\x95'},
        {"a\xE0\x5C", '\xE0'},
        {"\x82\xA0" "b", 'b'},
        {"\x82\x82\x82", '\x82'},       // the last 0x82 stands alone
        {"", '\0'},
    };
    // The answer depends on pairing from the front: 0x82 0x82 0x82 splits into a pair at 0 and a
    // single byte at 2.
    for (const auto& c : cases) EXPECT_EQ(HString(c.text).GetLastChar(), c.want) << c.text;
}

namespace {

// Runs the same format and arguments through snprintf and through Format and compares the texts.
// Expected output is thus not written out, so details that differ between runtimes, such as the
// text for a null %s or %p, still agree.
template <typename... Args>
::testing::AssertionResult FormatsLikeTheRuntime(const char* format, Args... args) {
    char want[2048];
    int n = std::snprintf(want, sizeof want, format, args...);
    // snprintf returns the length it needed, even when it had to cut the text. A result of 2048 or
    // more would leave a truncated expectation, so it is reported instead of compared.
    if (n < 0 || n >= static_cast<int>(sizeof want)) return ::testing::AssertionFailure() << "oracle too long";
    // The three rounds start from a string with no buffer, from one with its own text, and from
    // one whose buffer is shared, since Format has to get its room differently in each.
    for (int preset = 0; preset < 3; ++preset) {
        HString s;
        if (preset == 1) s = "previous text";
        HString other;
        if (preset == 2) {
            s = "xy";
            // The second owner lives until the end of the round, so the buffer is still shared
            // while Format runs.
            other = s;  // a shared buffer
        }
        s.Format(format, args...);
        if (StdString(s) != std::string(want, std::strlen(want)))
            return ::testing::AssertionFailure()
                   << format << " gave \"" << StdString(s) << "\" not \"" << want << "\"";
        // A non-empty text must leave at least one byte for the NUL. Empty results are left out
        // because a string without a buffer has capacity 0 and length 0.
        if (s.GetLength() > 0 && s.GetCapacity() <= s.GetLength())
            return ::testing::AssertionFailure() << format << ": capacity " << s.GetCapacity();
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(HStringFormat, MatchesTheRuntimePrintf) {
    // Widths and precisions well beyond any fixed estimate must still fit.
    EXPECT_TRUE(FormatsLikeTheRuntime("plain text, 100%% sure"));
    EXPECT_TRUE(FormatsLikeTheRuntime("%d|%5d|%-5d|%05d|%+d|% d", 42, 42, 42, 42, 42, 42));
    EXPECT_TRUE(FormatsLikeTheRuntime("%d %d", INT32_MIN, INT32_MAX));
    // The alternate forms add characters beyond the digits: 255 with %#x gives 0xff, and 8 with
    // %#o gives 010.
    EXPECT_TRUE(FormatsLikeTheRuntime("%u %x %X %o %#x %#o", 4294967295u, 0xBEEFu, 0xBEEFu, 8u, 255u, 8u));
    EXPECT_TRUE(FormatsLikeTheRuntime("%lld %llu %llx", INT64_MIN, UINT64_MAX, 0x123456789ABCDEFull));
    EXPECT_TRUE(FormatsLikeTheRuntime("%ld", static_cast<long>(-7)));
    EXPECT_TRUE(FormatsLikeTheRuntime("%c%c%c", 'a', '\x82', '\xA0'));
    EXPECT_TRUE(FormatsLikeTheRuntime("[%300c]", 'x'));
    // The width comes from the argument list. The '*' must take the 500 before the 7 is read; with
    // the brackets the result is 502 bytes.
    EXPECT_TRUE(FormatsLikeTheRuntime("[%*d]", 500, 7));
    EXPECT_TRUE(FormatsLikeTheRuntime("[%-*s]", 200, "left"));
    EXPECT_TRUE(FormatsLikeTheRuntime("[%.3s]", "truncated"));
    // The precision is read from the arguments as well, and only two bytes of the text may be
    // used: "[tr]".
    EXPECT_TRUE(FormatsLikeTheRuntime("[%.*s]", 2, "truncated"));
    EXPECT_TRUE(FormatsLikeTheRuntime("%s", static_cast<const char*>(nullptr)));
    // Widths count bytes, not characters: the four-byte text gets six spaces in front and the
    // two-byte one gets eight behind.
    EXPECT_TRUE(FormatsLikeTheRuntime("%10s|%-10s|", "\x93\xFA\x96\x7B", "\x8C\xEA"));  // 日本 / 語
    EXPECT_TRUE(FormatsLikeTheRuntime("%f %.2f %10.4f %-10.1f|", 3.14159, 2.5, -1.0 / 3, 1e10));
    // Size depends on the value and not only on the format: 1e300 has 301 digits before the point,
    // and with the point and six decimals takes 308 bytes.
    EXPECT_TRUE(FormatsLikeTheRuntime("%f", 1e300));
    EXPECT_TRUE(FormatsLikeTheRuntime("%.400f", 1.0 / 3));
    EXPECT_TRUE(FormatsLikeTheRuntime("%e %E %g %G %.10g", 12345.678, 0.000123, 1e-10, 1e20, 2.0 / 3));
    // The number itself takes 306 bytes, made up of "1.", 300 decimals and "e+00", and is then
    // padded to 350. Precision and width both have to enter the size.
    EXPECT_TRUE(FormatsLikeTheRuntime("%350.300e", 1.5));
    EXPECT_TRUE(FormatsLikeTheRuntime("%a", 1.0));
    // A long double must be fetched from the arguments as its own type; reading it as a double
    // would give a wrong value and misplace what follows.
    EXPECT_TRUE(FormatsLikeTheRuntime("%Lf", 1.25L));
    EXPECT_TRUE(FormatsLikeTheRuntime("%p", static_cast<void*>(nullptr)));
    // The length modifiers narrow the values after they are fetched as int: 70000 becomes 4464 as
    // a 16-bit short and 300 becomes 44 as an unsigned char.
    EXPECT_TRUE(FormatsLikeTheRuntime("%hd %hhu", 70000, 300));
    // A percent sign with a width takes no argument. If it did, the %c after it would no longer
    // get the 'q'.
    EXPECT_TRUE(FormatsLikeTheRuntime("%5%|%c|", 'q'));
    EXPECT_TRUE(FormatsLikeTheRuntime("X-Torvik-Error: %d\r\n", 102));
    EXPECT_TRUE(FormatsLikeTheRuntime("%04x%08x%08x%08X", 0x1234u, 0xDEADBEEFu, 7u, 0xCAFEu));
}

TEST(HStringFormat, EmptyFormatAndOwnText) {
    HString s("keep");
    s.Format("%s", "");
    EXPECT_EQ(s.GetLength(), 0);
    s = "again";
    const char* none = nullptr;
    // A null format empties the string; the earlier "again" must not remain.
    s.Format(none);
    EXPECT_EQ(s.GetLength(), 0);
    HString t("abc");
    // All three arguments point into the buffer that receives the result. The 11-byte output must
    // be complete, or the old text kept aside, before that buffer is overwritten or released.
    t.Format("%s-%s-%s", t.GetText(), t.GetText(), t.GetText());  // its own text as the argument
    EXPECT_EQ(StdString(t), "abc-abc-abc");
    HString u;
    u.Format("%s", "");
    // An empty result on a string without a buffer must not allocate one.
    EXPECT_EQ(u.GetCapacity(), 0);
}

namespace {

// Character starts of a text by a plain forward walk: the reference for the backward walks.
std::vector<int32_t> CharStarts(const std::string& t) {
    std::vector<int32_t> starts;
    for (size_t i = 0; i < t.size();) {
        starts.push_back(static_cast<int32_t>(i));
        // A lead byte takes whatever byte follows it, and a lead byte at the very end counts as
        // one character. So 0x82 0x82 0x82 starts at 0 and 2. Texts compared with this walk need
        // valid trail bytes: 0x95 followed by '/' is one pair here but two characters to
        // SjisPrevChar.
        i += (IsSjisLeadByte(t[i]) && i + 1 < t.size()) ? 2 : 1;
    }
    return starts;
}

}  // namespace

// Going backward, a byte such as 0x81 cannot be classed by its neighbour alone; the length of the
// run before it decides. In 'a' followed by five 0x81 the starts are 0, 1, 3 and 5, so the last
// byte stands alone, while six 0x81 without the 'a' form three pairs.
TEST(SjisPrevChar, BackwardWalkFindsEveryCharacterStart) {
    // Runs of bytes that can be both lead and second bytes are where a naive step back fails.
    std::vector<std::string> texts = {
        "plain ascii",
        "\x95\x5C\x95\x5C\x95\x5C",
        "\x82\xA0\x82\xA0" "a" "\x82\xA0",
        "a\x81\x81\x81\x81\x81",
        "\x81\x81\x81\x81\x81\x81",
        "\xE0\x40\xFC\xFC\x9F\x9F\xE0\xE0",
        "\xA0\x82\x82\xDF\x82\x41",
        "\x82",
        "\x82\x82\x82",
        std::string(80, '\x81'),          // one run of 40 characters: more than the history holds
        "a" + std::string(81, '\x81'),
        std::string(71, '\xE0') + "\\",
    };
    // Long mixed texts also exercise the 32-entry history ring. Trail bytes are drawn from
    // values that are also lead bytes or ASCII, where a step back by one byte goes wrong.
    uint32_t seed = 12345;
    // A small linear congruential generator with a fixed seed, so each run builds the same texts
    // and a failure can be repeated. The upper 16 bits are used because the low bits of such a
    // generator repeat after a short period.
    auto next = [&seed](size_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    // None of these is a lead byte, so each is a character by itself. 0x40 and 0x5C are also trail
    // values, which forces the backward walk to look at what stands before them.
    const unsigned char singles[] = {'a', '\\', 0x40, 0x5C, 0x7F, 0xA0, 0xDF, 0xFD};
    // The values include the ends of both lead ranges, 0x81 to 0x9F and 0xE0 to 0xFC, where a
    // wrong bound would show.
    const unsigned char leads[] = {0x81, 0x95, 0x9F, 0xE0, 0xFC};
    const unsigned char trails[] = {0x40, 0x5C, 0x7E, 0x80, 0x81, 0x95, 0x9F, 0xA0, 0xE0, 0xFC};
    for (int n = 0; n < 60; ++n) {
        std::string t;
        // Texts grow from 1 character to 119, so the later ones go well past the 32 entries of the
        // history.
        for (int i = 0; i < 1 + n * 2; ++i) {
            if (next(2)) {
                t.push_back(static_cast<char>(singles[next(sizeof singles)]));
            } else {
                t.push_back(static_cast<char>(leads[next(sizeof leads)]));
                t.push_back(static_cast<char>(trails[next(sizeof trails)]));
            }
        }
        // This must come after the loop: followed by any further byte, the lead byte would form a
        // pair and no longer stand alone.
        if (n % 7 == 0) t.push_back('\x95');  // a lone lead byte at the end
        texts.push_back(t);
    }
    for (const auto& t : texts) {
        ExactText text(t);
        std::vector<int32_t> want = CharStarts(t);
        std::vector<int32_t> got;
        // Each text gets a fresh history, which is then handed through all steps of that one walk.
        // It may carry positions found earlier, so it belongs to a single text.
        HSjisHistory history;
        const char* pos = text.get() + t.size();
        // Each start found becomes the end for the next step. The walk finishes when the position
        // reaches the beginning of the text and null comes back.
        while (const char* s = SjisPrevChar(pos, text.get(), history)) {
            // Starts are found from last to first, so inserting at the front puts them in the
            // ascending order of the reference.
            got.insert(got.begin(), static_cast<int32_t>(s - text.get()));
            pos = s;
        }
        EXPECT_EQ(got, want) << ::testing::PrintToString(t);
    }
    HSjisHistory h;
    const char* t = "ab";
    EXPECT_EQ(SjisPrevChar(t, t, h), nullptr);
    // A byte that cannot be a second byte starts a character, whatever stands before it.
    const char* odd = "\x95/";
    EXPECT_EQ(SjisPrevChar(odd + 2, odd, h), odd + 1);
}

TEST(SjisSearch, ReverseFindTextMatchesAForwardReference) {
    // Last match at a character start, beginning before start and fitting in the text.
    const char* patterns[] = {"\\", "\x95\x5C", "ab", "\x5C" "a", "A"};
    std::vector<std::string> texts = {"ab\\\x95\x5C" "ab\\a", "\x95\x5C" "a\x95\x5C", "\\a\\a", "xAbAB"};
    for (const auto& t : texts) {
        std::vector<int32_t> starts = CharStarts(t);
        for (const char* p : patterns) {
            int32_t plen = static_cast<int32_t>(std::strlen(p));
            // The range covers the special value -1, the start 0 where nothing can begin before
            // it, and the length itself, which is still a valid start.
            for (int32_t start = -1; start <= static_cast<int32_t>(t.size()); ++start) {
                int32_t limit = start < 0 ? static_cast<int32_t>(t.size()) : start;
                int32_t want = -1;
                for (int32_t s : starts) {
                    // Two separate rules: a match must begin before the limit, but it may run past
                    // the limit as long as it fits in the text.
                    if (s >= limit || s + plen > static_cast<int32_t>(t.size())) continue;
                    if (plen == 1 && IsSjisLeadByte(t[static_cast<size_t>(s)]) && s + 1 < static_cast<int32_t>(t.size()))
                        continue;  // a one-byte pattern matches single-byte characters only
                    // Starts are visited in ascending order and each hit overwrites the one
                    // before, so the last match remains.
                    if (t.compare(static_cast<size_t>(s), static_cast<size_t>(plen), p) == 0) want = s;
                }
                ExactText text(t);
                // The -1 after the pattern takes its length from the NUL, and the final flag turns
                // case folding on. The text is copied into an exact block so that stepping outside
                // it is noticed.
                EXPECT_EQ(SjisReverseFindText(text.get(), start, p, -1, false), want)
                    << ::testing::PrintToString(t) << " / " << ::testing::PrintToString(std::string(p)) << " @" << start;
            }
        }
    }
    EXPECT_EQ(SjisReverseFindText("xAbAB", -1, "ab", -1, true), 3);
    EXPECT_EQ(SjisReverseFindText("xAbAB", -1, "a", -1, true), 3);
    EXPECT_EQ(SjisReverseFindText("", -1, "a", -1, false), -1);
    EXPECT_EQ(SjisReverseFindText("abc", -1, "", -1, false), -1);
    // The text is three bytes long; start 3 would still be valid, 4 is beyond it and finds
    // nothing.
    EXPECT_EQ(SjisReverseFindText("abc", 4, "a", -1, false), -1);
}

TEST(SjisSearch, PlainRoutinesStopAtTheNul) {
    // Each text ends in a lead byte and sits in a block of exactly its size.
    ExactText t1("abc\x82"), t2("\x95\x5C\xE0"), t3("a/b\\\x81");
    // The search finds no match and so runs on to the final lead byte, whose would-be second byte
    // is the NUL.
    EXPECT_EQ(SjisFindText(t1.get(), "zz", -1, false), nullptr);
    EXPECT_EQ(SjisFindText(t1.get(), "z", -1, true), nullptr);
    // The only 0x5C is the trail byte of the first character, and the lone 0xE0 ends the text, so
    // skipping pairs and stopping in time are both needed.
    EXPECT_EQ(SjisFindText(t2.get(), "\\", -1, false), nullptr);
    EXPECT_EQ(StrFindChar(t1.get(), 'z'), nullptr);
    EXPECT_EQ(StrFindCharNoCase(t2.get(), 'z'), nullptr);
    EXPECT_EQ(SjisFindFirstSeparator(t2.get()), nullptr);
    // Slash and backslash both count as separators: the slash at 1 is passed over for the
    // backslash at 3.
    EXPECT_EQ(SjisFindLastSeparator(t3.get()), t3.get() + 3);
    EXPECT_EQ(SjisReverseFindChar(t2.get(), '\\'), nullptr);
    EXPECT_EQ(SjisReverseFindText(t1.get(), -1, "c\x82", -1, false), 2);
    // A pattern longer than what remains of the text.
    ExactText t4("ab");
    EXPECT_EQ(SjisFindText(t4.get(), "abc", -1, false), nullptr);
    EXPECT_EQ(SjisFindText(t4.get(), "ab", -1, false), t4.get());
    EXPECT_EQ(SjisFindText(t4.get(), t4.get(), -1, false), t4.get());
    // An explicit pattern length of 0 is an empty pattern and finds nothing, whatever the pointer
    // holds.
    EXPECT_EQ(SjisFindText(t4.get(), "a", 0, false), nullptr);
    EXPECT_EQ(SjisFindText(nullptr, "a", -1, false), nullptr);
}

TEST(SjisSearch, Separators) {
    struct Case {
        const char* text;
        int32_t first;
        int32_t last;
    } cases[] = {
        {"a/b\\c", 1, 3},
        {"\x95\x5C/x", 2, 2},          // 0x95 0x5C is one character, not a separator
        {"\x8F\x5C\x95\x5C", -1, -1},
        {"\\\xE0\x5C", 0, 0},
        {"none", -1, -1},
    };
    for (const auto& c : cases) {
        const char* f = SjisFindFirstSeparator(c.text);
        const char* l = SjisFindLastSeparator(c.text);
        // A null result is mapped to -1 so that one table of indexes can describe both found and
        // not found.
        EXPECT_EQ(f ? f - c.text : -1, c.first) << c.text;
        EXPECT_EQ(l ? l - c.text : -1, c.last) << c.text;
    }
    const char* path = "a/b/c/d";
    // The second argument is an exclusive end. The slashes stand at 1, 3 and 5, so an end at 5
    // leaves out the last one and gives 3; an end at 1 leaves only the 'a'.
    EXPECT_EQ(SjisFindLastSeparator(path, path + 5), path + 3);
    EXPECT_EQ(SjisFindLastSeparator(path, path + 1), nullptr);
    const char* r = SjisReverseFindChar("a\\b\x95\x5C", '\\');
    // The result points into the searched text, so the rest of the string from the backslash on
    // can be read from it.
    EXPECT_STREQ(r, "\\b\x95\x5C");
    EXPECT_EQ(SjisReverseFindChar("a\\b\\", '\\', 3), SjisReverseFindChar("a\\b\\", '\\', 2));
}

TEST(HString, ReplaceAndRemove) {
    struct Case {
        const char* text;
        const char* oldText;
        const char* newText;
        // The number of replacements returned. Matches are taken left to right without overlap,
        // and inserted text is not searched again: "aaa" with "a" to "aa" stops after 3 instead of
        // growing without end.
        int32_t count;
        const char* after;
    } cases[] = {
        {"a.b.c", ".", "::", 2, "a::b::c"},
        {"aaa", "a", "aa", 3, "aaaaaa"},                    // continues behind the inserted text
        {"aaaa", "aa", "b", 2, "bb"},
        {"abc", "abc", "", 1, ""},                          // a pattern as long as the string
        {"abc", "abcd", "x", 0, "abc"},
        {"abc", "", "x", 0, "abc"},
        {"\x95\x5C\\", "\\", "/", 1, "\x95\x5C/"},          // the trail byte stays
        {"\xE0\x5C\\\\", "\\", "", 2, "\xE0\x5C"},
        {"x\x82\xA0y\x82\xA0", "\x82\xA0", "-", 2, "x-y-"},
        {"\x82\x61\x82\x61", "\x61\x82", "Z", 0, "\x82\x61\x82\x61"},
    };
    for (const auto& c : cases) {
        HString s(c.text);
        // A pattern that occurs only across a character boundary does not count: 0x61 0x82 stands
        // at byte 1 of its text, but that is a trail byte, so the result is 0.
        EXPECT_EQ(s.Replace(c.oldText, c.newText), c.count) << c.text;
        EXPECT_EQ(StdString(s), c.after) << c.text;
    }
    HString s("a\\b\x95\x5C\\");
    // The bytes 0x5C stand at 1, 4 and 5. The one at 4 belongs to the character that begins at 3
    // and stays.
    EXPECT_EQ(s.Remove("\\"), 2);
    EXPECT_EQ(StdString(s), "ab\x95\x5C");
    HString n;
    EXPECT_EQ(n.Replace("a", "b"), 0);
    EXPECT_EQ(n.Remove("a"), 0);
    HString m("abc");
    EXPECT_EQ(m.Replace(nullptr, "b"), 0);
    // A null replacement changes nothing, whereas "" deletes each match. Callers must not use one
    // for the other.
    EXPECT_EQ(m.Replace("a", nullptr), 0);
    // With explicit lengths only the first two bytes of "xyz" are inserted.
    EXPECT_EQ(m.Replace("b", 1, "xyz", 2), 1);
    EXPECT_EQ(StdString(m), "axyc");
}

TEST(HString, ReplaceAndRemoveSingleBytes) {
    HString s("\x95\x5C\\a\\");
    EXPECT_EQ(s.ReplaceChar('\\', '/'), 2);
    EXPECT_EQ(StdString(s), "\x95\x5C/a/");
    // Replacing a byte with itself reports 0, even though the text contains two of them.
    EXPECT_EQ(s.ReplaceChar('/', '/'), 0);
    EXPECT_EQ(s.RemoveChar('/'), 2);
    EXPECT_EQ(StdString(s), "\x95\x5C" "a");
    EXPECT_EQ(s.RemoveChar('z'), 0);
    HString e;
    EXPECT_EQ(e.ReplaceChar('a', 'b'), 0);
}

TEST(HString, CaseChangesTouchOnlyAsciiLetters) {
    HString s("abc\x82\x61xyz\xB1\xE0\x7A");
    s.MakeUpper();
    // The trail bytes 0x61 and 0x7A equal 'a' and 'z', but changing them would turn the character
    // into another one. 0xB1 is a single byte outside ASCII and is left alone too.
    EXPECT_EQ(StdString(s), "ABC\x82\x61XYZ\xB1\xE0\x7A");
    s.MakeLower();
    EXPECT_EQ(StdString(s), "abc\x82\x61xyz\xB1\xE0\x7A");
    HString t("A\x82\x41" "B");
    t.MakeLower();
    EXPECT_EQ(StdString(t), "a\x82\x41" "b");
}

TEST(HString, Trimming) {
    // The label is the text before the trim.
    const EditCase cases[] = {
        {" \t\r\n x y \v\f", [](HString& s) { s.Trim(); }, "x y"},
        {"  x  ", [](HString& s) { s.TrimLeft(); }, "x  "},
        {"  x  ", [](HString& s) { s.TrimRight(); }, "  x"},
        {"   ", [](HString& s) { s.Trim(); }, ""},
        {"\x81\x40x\x81\x40", [](HString& s) { s.Trim(); }, "\x81\x40x\x81\x40"},  // full-width space stays
        {"dir\\\\", [](HString& s) { s.TrimRight('\\'); }, "dir"},
        {"dir\x95\x5C", [](HString& s) { s.TrimRight('\\'); }, "dir\x95\x5C"},
        {"dir\x95\x5C\\", [](HString& s) { s.TrimRight('\\'); }, "dir\x95\x5C"},
        {"\\\\x", [](HString& s) { s.TrimLeft('\\'); }, "x"},
        {"\x95\x95x", [](HString& s) { s.TrimLeft('\x95'); }, "\x95\x95x"},      // lead bytes are no characters
        {"ababx", [](HString& s) { s.TrimLeft("ab"); }, "x"},
        {"xabab", [](HString& s) { s.TrimRight("ab"); }, "x"},
        {"xaba", [](HString& s) { s.TrimRight("ab"); }, "xaba"},
        {"x\x95\x5C", [](HString& s) { s.TrimRight("\\"); }, "x\x95\x5C"},       // not from inside a character
        {"x\x82\xA0\x82\xA0", [](HString& s) { s.TrimRight("\x82\xA0"); }, "x"},
    };
    for (const auto& c : cases) {
        // A string argument to the trims is a whole unit, not a set of characters: "xaba" trimmed
        // on the right by "ab" stays as it is, since it ends in "ba". Treated as a set it would
        // shrink to "x".
        HString s(c.label);
        c.edit(s);
        EXPECT_EQ(StdString(s), c.after) << ::testing::PrintToString(std::string(c.label));
    }
}

TEST(HString, EditingByIndex) {
    struct Case {
        const char* name;
        std::function<int32_t(HString&)> edit;
        // The length after the edit. Insert, Delete and Truncate return it themselves, and for an
        // index out of range they return the old length, 6. The SetAt cases read it afterwards.
        int32_t result;
        const char* after;
    } cases[] = {
        {"Insert middle", [](HString& s) { return s.Insert(2, "XY"); }, 8, "abXYcdef"},
        {"Insert end", [](HString& s) { return s.Insert(6, "!"); }, 7, "abcdef!"},
        {"Insert beyond", [](HString& s) { return s.Insert(7, "!"); }, 6, "abcdef"},
        {"Insert negative", [](HString& s) { return s.Insert(-1, "!"); }, 6, "abcdef"},
        {"Insert count", [](HString& s) { return s.Insert(1, "XYZ", 2); }, 8, "aXYbcdef"},
        {"Delete middle", [](HString& s) { return s.Delete(1, 2); }, 4, "adef"},
        {"Delete to end", [](HString& s) { return s.Delete(3, 3); }, 3, "abc"},
        {"Delete huge count", [](HString& s) { return s.Delete(3, INT32_MAX); }, 3, "abc"},
        {"Delete all", [](HString& s) { return s.Delete(0, 6); }, 0, ""},
        {"Delete at length", [](HString& s) { return s.Delete(6, 1); }, 6, "abcdef"},
        {"Delete zero", [](HString& s) { return s.Delete(1, 0); }, 6, "abcdef"},
        {"Truncate", [](HString& s) { return s.Truncate(2); }, 2, "ab"},
        {"Truncate zero", [](HString& s) { return s.Truncate(0); }, 0, ""},
        {"Truncate beyond", [](HString& s) { return s.Truncate(9); }, 6, "abcdef"},
        {"Truncate negative", [](HString& s) { return s.Truncate(-2); }, 6, "abcdef"},
        {"SetAt NUL", [](HString& s) { s.SetAt(3, '\0'); return s.GetLength(); }, 3, "abc"},
        {"SetAt pads", [](HString& s) { s.SetAt(8, 'z'); return s.GetLength(); }, 9, "abcdef  z"},
        {"SetAt negative", [](HString& s) { s.SetAt(-1, 'z'); return s.GetLength(); }, 6, "abcdef"},
    };
    for (const auto& c : cases) {
        HString s("abcdef");
        // SetAt(8) on six characters fills 6 and 7 with spaces and makes the length 9. Delete(3,
        // INT32_MAX) must limit the count to the three characters left; index plus count would
        // overflow 32 bits.
        EXPECT_EQ(c.edit(s), c.result) << c.name;
        EXPECT_EQ(StdString(s), c.after) << c.name;
    }
    HString e;
    // Unlike SetAt below, Insert at 0 works on a string without a buffer and creates one.
    EXPECT_EQ(e.Insert(0, "abc", 2), 2);
    EXPECT_EQ(StdString(e), "ab");
    HString f;
    EXPECT_EQ(f.Insert(0, 'q'), 1);
    EXPECT_EQ(StdString(f), "q");
    HString g;
    g.SetAt(0, 'x');  // no buffer: nothing
    EXPECT_EQ(g.GetCapacity(), 0);
    HString h("ab");
    EXPECT_EQ(h.GetAt(1), 'b');
    // Reading at the length, beyond it or at a negative index yields NUL instead of failing.
    EXPECT_EQ(h.GetAt(2), '\0');
    EXPECT_EQ(h.GetAt(8), '\0');
    EXPECT_EQ(h.GetAt(-1), '\0');
}

TEST(HString, GetBufferAndReleaseBuffer) {
    HString s;
    char* p = s.GetBuffer(10);
    std::strcpy(p, "written");
    // Text written through the pointer does not change the stored length. Until this call finds
    // the NUL and sets the length to 7, the string does not know its new contents.
    s.ReleaseBuffer();
    EXPECT_EQ(StdString(s), "written");
    s.GetBuffer(3);
    // Asking for room for 3 keeps the existing text, and the explicit length then cuts "written"
    // to "wri" without looking for a NUL.
    s.ReleaseBuffer(3);
    EXPECT_EQ(StdString(s), "wri");
    // A buffer the caller filled without a NUL: the length stops at the capacity.
    HString t;
    char* q = t.GetBuffer(7);
    // Fills the whole capacity, including the byte meant for the NUL, so no terminator is left
    // within the buffer to find.
    std::memset(q, 'x', static_cast<size_t>(t.GetCapacity()));
    t.ReleaseBuffer();
    // The last byte goes to the NUL, so the longest possible text is one less than the capacity.
    EXPECT_EQ(t.GetLength(), t.GetCapacity() - 1);
    HString u;
    u.ReleaseBuffer();
    EXPECT_EQ(u.GetCapacity(), 0);
}

TEST(HString, PiecesShareWhenTheyAreTheWhole) {
    HString s("abcdef");
    struct Case {
        const char* name;
        // Built while the table is initialised, and s is not changed afterwards, so its buffer
        // address can still be compared in the loop.
        HString piece;
        const char* want;
        // True where the piece equals the whole string, also after clamping: Mid(-3) starts at 0
        // and Right(60) takes six characters. Sharing then avoids a copy.
        bool shared;
    } cases[] = {
        {"Mid(0)", s.Mid(0), "abcdef", true},
        {"Mid(-3)", s.Mid(-3), "abcdef", true},
        {"Mid(2)", s.Mid(2), "cdef", false},
        {"Mid(6)", s.Mid(6), "", false},
        {"Mid(7)", s.Mid(7), "", false},
        {"Mid(1,2)", s.Mid(1, 2), "bc", false},
        {"Mid(0,99)", s.Mid(0, 99), "abcdef", true},
        {"Mid(4,99)", s.Mid(4, 99), "ef", false},
        {"Mid(1,-1)", s.Mid(1, -1), "", false},
        {"Mid(9,1)", s.Mid(9, 1), "", false},
        {"Left(2)", s.Left(2), "ab", false},
        {"Left(6)", s.Left(6), "abcdef", true},
        {"Left(-1)", s.Left(-1), "", false},
        {"Right(2)", s.Right(2), "ef", false},
        {"Right(60)", s.Right(60), "abcdef", true},
        {"Right(0)", s.Right(0), "", false},
        {"LeftUntilAny(dc)", s.LeftUntilAny("dc"), "ab", false},
        {"LeftUntilAny(xyz)", s.LeftUntilAny("xyz"), "abcdef", true},
        {"LeftUntilAny()", s.LeftUntilAny(""), "abcdef", true},
        {"SpanIncluding(bca)", s.SpanIncluding("bca"), "abc", false},
        {"SpanIncluding(x)", s.SpanIncluding("x"), "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StdString(c.piece), c.want) << c.name;
        // The set arguments ignore order: LeftUntilAny("dc") stops at 'c', index 2, because it
        // comes first in the text and not in the set.
        EXPECT_EQ(c.piece.GetText() == s.GetText(), c.shared) << c.name;
    }
    // The result is the earliest position in the text of any listed character: 'e' at 4 comes
    // before 'f' at 5, although 'f' is listed first.
    EXPECT_EQ(s.FindOneOf("fe"), 4);
    EXPECT_EQ(s.FindOneOf("a", 1), -1);
    EXPECT_EQ(s.FindOneOf("ab", 1), 1);
    EXPECT_EQ(s.FindOneOf(""), -1);
}

TEST(HString, BuffersComeFromThePool) {
    // Header of three 32-bit fields, then capacity bytes of text.
    HString s("twenty bytes of text");
    // Steps back three 32-bit fields, 12 bytes, from the text to the start of its header. This
    // ties the test to the memory layout, so reordering or widening a field has to be matched
    // here.
    const auto* header = reinterpret_cast<const int32_t*>(s.GetText()) - 3;
    // The fields in order are capacity, length and reference count: 24 bytes of room, 20
    // characters and one owner.
    EXPECT_EQ(header[0], 24);
    EXPECT_EQ(header[1], 20);
    EXPECT_EQ(header[2], 1);
    HString t(s);
    // The copy shares the block, so the count is seen to rise through the same header pointer.
    EXPECT_EQ(header[2], 2);
}
