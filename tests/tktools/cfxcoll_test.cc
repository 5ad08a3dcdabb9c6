// Linked lists and growable arrays: walking, edge positions, growth steps and refused sizes.
#include "tktools/cfxcoll.h"

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tktools/raises.h"

namespace {

// The lists in these tests store the addresses of these three variables; the values 1, 2 and 3
// play no part. Distinct addresses are enough to tell the nodes apart.
int a = 1, b = 2, c = 3;

// GetNext takes the position by reference, returns the value there and moves the position on, so
// the loop has no step of its own and ends when the position becomes null.
std::vector<void*> Walk(const HPtrList& l) {
    std::vector<void*> out;
    for (auto* p = l.GetHeadPosition(); p;) out.push_back(l.GetNext(p));
    return out;
}

std::vector<uint32_t> Elements(const HDWordArray& arr) {
    std::vector<uint32_t> out;
    for (int32_t i = 0; i < arr.GetSize(); ++i) out.push_back(arr.GetAt(i));
    return out;
}

HDWordArray& Fill(HDWordArray& arr, std::initializer_list<uint32_t> v) {
    for (uint32_t x : v) arr.Add(x);
    return arr;
}

}  // namespace

// Two failures are kept apart: asking an empty list for an end raises HMemoryException, a null
// position raises HInvalidArgumentException. The const reference ce selects the const overloads,
// which for GetNext, GetPrev and GetAt report lines of their own.
TEST(PtrList, EmptyListAndNullPositionsRaiseWithTheirLines) {
    HPtrList empty;
    const HPtrList& ce = empty;
    HPtrList::Node* none = nullptr;
    struct Case {
        const char* what;
        std::function<void()> call;
        bool memory;  // HMemoryException, else HInvalidArgumentException
        int32_t line;
    } cases[] = {
        {"GetHead", [&] { empty.GetHead(); }, true, 102},
        {"GetTail", [&] { empty.GetTail(); }, true, 115},
        {"const GetHead", [&] { ce.GetHead(); }, true, 102},
        {"GetNext", [&] { empty.GetNext(none); }, false, 134},
        {"GetNext value", [&] { ce.GetNext(none); }, false, 141},
        {"GetPrev", [&] { empty.GetPrev(none); }, false, 148},
        {"GetPrev value", [&] { ce.GetPrev(none); }, false, 155},
        {"GetAt", [&] { empty.GetAt(none); }, false, 163},
        {"GetAt value", [&] { ce.GetAt(none); }, false, 168},
        {"RemoveAt", [&] { empty.RemoveAt(none); }, false, 165},
    };
    for (auto& k : cases) {
        if (k.memory)
            ExpectRaise<HMemoryException>(k.call, "cfxcoll", k.line, k.what);
        else
            ExpectRaise<HInvalidArgumentException>(k.call, "cfxcoll", k.line, k.what);
    }
    EXPECT_EQ(empty.GetCount(), 0);
}

// The call that returns the last value also sets the position to null, so a loop has to test the
// position before it calls again. One call too many raises instead of starting over at the other
// end.
TEST(PtrList, WalkingOffTheTailLeavesANullPosition) {
    HPtrList l;
    l.AddTail(&a);
    l.AddTail(&b);
    auto* pos = l.GetHeadPosition();
    EXPECT_EQ(l.GetNext(pos), &a);
    EXPECT_EQ(l.GetNext(pos), &b);
    EXPECT_EQ(pos, nullptr);
    ExpectRaise<HInvalidArgumentException>([&] { l.GetNext(pos); }, "cfxcoll", 134);

    pos = l.GetTailPosition();
    EXPECT_EQ(l.GetPrev(pos), &b);
    EXPECT_EQ(l.GetPrev(pos), &a);
    EXPECT_EQ(pos, nullptr);
}

TEST(PtrList, InsertFindAndRemoveKeepLinksWhole) {
    HPtrList l;
    // The order builds up around nb: a b, then a b c after InsertAfter, then a c b c after
    // InsertBefore. The duplicate c is what the searches below depend on.
    auto* nb = l.AddTail(&b);
    l.AddHead(&a);
    l.InsertAfter(nb, &c);
    l.InsertBefore(nb, &c);
    EXPECT_EQ(Walk(l), (std::vector<void*>{&a, &c, &b, &c}));

    // A null node inserts nothing.
    EXPECT_EQ(l.InsertBefore(nullptr, &a), nullptr);
    EXPECT_EQ(l.InsertAfter(nullptr, &a), nullptr);
    EXPECT_EQ(l.GetCount(), 4);

    auto* first_c = l.Find(&c);
    EXPECT_EQ(first_c, l.FindIndex(1));
    // A search with a start node begins after that node, not at it. From the c at index 1 it finds
    // the one at index 3, and from index 3 it finds nothing, so passing each hit back in walks
    // through the duplicates.
    EXPECT_EQ(l.Find(&c, first_c), l.FindIndex(3));
    EXPECT_EQ(l.Find(&c, l.FindIndex(3)), nullptr);

    struct { int32_t i; bool found; } indexes[] = {{-1, false}, {0, true}, {3, true}, {4, false}};
    for (auto& k : indexes) EXPECT_EQ(l.FindIndex(k.i) != nullptr, k.found) << k.i;

    HPtrList other;
    // This node holds &a, a value that l holds too. Contains must still say no, because it asks
    // whether the node itself belongs to the list and does not compare values.
    auto* foreign = other.AddTail(&a);
    EXPECT_FALSE(l.Contains(foreign));
    EXPECT_TRUE(l.Contains(nb));

    l.RemoveAt(l.GetHeadPosition());
    l.RemoveAt(l.GetTailPosition());
    EXPECT_EQ(Walk(l), (std::vector<void*>{&c, &b}));
    EXPECT_EQ(l.GetHead(), &c);
    EXPECT_EQ(l.GetTail(), &b);
    l.RemoveAll();
    EXPECT_EQ(l.GetCount(), 0);
    EXPECT_EQ(l.GetHeadPosition(), nullptr);
    EXPECT_EQ(l.GetTailPosition(), nullptr);
}

// Steps within a run share one array, so a capacity depends on the steps before it. A first jump
// is exact (1000). From 1000, one more element gives 1008, the next multiple of 8, while 1100
// gives 1000 + 1000/8 = 1125. From 4000 an eighth would be 500, so the cap applies: 4128.
TEST(DWordArray, GrowsInTheDocumentedSteps) {
    struct Step {
        const char* what;
        std::function<void(HDWordArray&)> op;
        int32_t size, capacity;
    };
    // n is captured by value because the returned function runs after adds has returned and its
    // parameter is gone.
    auto adds = [](int n) { return [n](HDWordArray& x) { for (int i = 0; i < n; ++i) x.Add(i); }; };
    std::vector<std::vector<Step>> runs = {
        {{"five adds", adds(5), 5, 8}, {"four more", adds(4), 9, 16}},
        {{"jump to 1000", [](HDWordArray& x) { x.SetSize(1000); }, 1000, 1000},
         {"one more", [](HDWordArray& x) { x.SetSize(1001); }, 1001, 1008}},
        {{"jump to 1000", [](HDWordArray& x) { x.SetSize(1000); }, 1000, 1000},
         {"to 1100: an eighth extra", [](HDWordArray& x) { x.SetSize(1100); }, 1100, 1125}},
        {{"big array", [](HDWordArray& x) { x.SetSize(4000); }, 4000, 4000},
         {"extra capped at 128", [](HDWordArray& x) { x.SetSize(4010); }, 4010, 4128}},
        {{"shrink keeps capacity", [](HDWordArray& x) { x.SetSize(20); x.SetSize(3); }, 3, 20},
         {"free extra", [](HDWordArray& x) { x.FreeExtra(); }, 3, 3},
         {"size 0 frees", [](HDWordArray& x) { x.SetSize(0); }, 0, 0}},
    };
    for (auto& run : runs) {
        HDWordArray arr;
        for (auto& s : run) {
            s.op(arr);
            EXPECT_EQ(arr.GetSize(), s.size) << s.what;
            EXPECT_EQ(arr.GetCapacity(), s.capacity) << s.what;
        }
    }
}

// Shrinking to 1 keeps the storage with 8, 9 and 10 still in it, so growing back to 4 must clear
// the slots again. SetAtGrow(6, 5) likewise makes the size 7 and zeroes the gap at 4 and 5.
TEST(DWordArray, NewSlotsAreZeroEvenAfterShrinking) {
    HDWordArray arr;
    Fill(arr, {7, 8, 9, 10});
    arr.SetSize(1);
    arr.SetSize(4);
    EXPECT_EQ(Elements(arr), (std::vector<uint32_t>{7, 0, 0, 0}));
    arr.SetAtGrow(6, 5);
    EXPECT_EQ(Elements(arr), (std::vector<uint32_t>{7, 0, 0, 0, 0, 0, 5}));
    arr.At(1) = 3;
    EXPECT_EQ(arr.GetAt(1), 3u);
    EXPECT_EQ(arr.GetData()[1], 3u);
}

// Ranges are clipped or padded instead of refused: removing 10 elements from index 2 of 5 removes
// three, and inserting two at index 7 first fills 5 and 6 with zeros, giving size 9. Removing at
// the size itself does nothing.
TEST(DWordArray, InsertAndRemoveRanges) {
    struct Case {
        const char* what;
        std::function<void(HDWordArray&)> op;
        std::vector<uint32_t> expect;
    } cases[] = {
        {"remove 2..4 of 5 (range cut at end)", [](HDWordArray& x) { x.RemoveAt(2, 10); }, {1, 2}},
        {"remove middle", [](HDWordArray& x) { x.RemoveAt(1, 2); }, {1, 4, 5}},
        {"remove at size", [](HDWordArray& x) { x.RemoveAt(5, 1); }, {1, 2, 3, 4, 5}},
        {"remove count 0", [](HDWordArray& x) { x.RemoveAt(0, 0); }, {1, 2, 3, 4, 5}},
        {"insert inside", [](HDWordArray& x) { x.InsertAt(1, 9, 2); }, {1, 9, 9, 2, 3, 4, 5}},
        {"insert at front", [](HDWordArray& x) { x.InsertAt(0, 9); }, {9, 1, 2, 3, 4, 5}},
        {"insert past end", [](HDWordArray& x) { x.InsertAt(7, 9, 2); }, {1, 2, 3, 4, 5, 0, 0, 9, 9}},
        {"insert array", [](HDWordArray& x) {
             HDWordArray o;
             Fill(o, {7, 8});
             x.InsertAt(2, o);
         }, {1, 2, 7, 8, 3, 4, 5}},
        {"insert itself: nothing", [](HDWordArray& x) { x.InsertAt(2, x); }, {1, 2, 3, 4, 5}},
        {"insert empty: nothing", [](HDWordArray& x) { HDWordArray o; x.InsertAt(2, o); }, {1, 2, 3, 4, 5}},
    };
    for (auto& k : cases) {
        HDWordArray arr;
        Fill(arr, {1, 2, 3, 4, 5});
        k.op(arr);
        EXPECT_EQ(Elements(arr), k.expect) << k.what;
    }
}

// Sizes whose byte count passes the 32-bit range are refused before anything changes,
// instead of wrapping to a short block.
TEST(DWordArray, RefusesSizesBeyondThe32BitByteRange) {
    // The limit is on bytes: 0x1FFFFFFF elements of 4 bytes make 0x7FFFFFFC and fit, one more
    // makes 0x80000000 and is refused. 0x40000000 elements would wrap to 0 bytes in 32 bits. The
    // two InsertAt cases overflow even the element count, as index or size plus count passes
    // INT32_MAX.
    struct Case {
        const char* what;
        std::function<void(HDWordArray&)> op;
        bool badAlloc;  // HBadAllocException, else HInvalidArgumentException
    } cases[] = {
        {"SetSize INT32_MAX", [](HDWordArray& x) { x.SetSize(INT32_MAX); }, true},
        {"SetSize 1G elements (4 GiB)", [](HDWordArray& x) { x.SetSize(0x40000000); }, true},
        {"SetSize just past 2 GiB", [](HDWordArray& x) { x.SetSize(0x20000000); }, true},
        {"SetAtGrow INT32_MAX", [](HDWordArray& x) { x.SetAtGrow(INT32_MAX, 1); }, true},
        {"InsertAt near INT32_MAX", [](HDWordArray& x) { x.InsertAt(INT32_MAX - 1, 1, 5); }, true},
        {"InsertAt huge count", [](HDWordArray& x) { x.InsertAt(1, 1, INT32_MAX); }, true},
        {"SetSize negative", [](HDWordArray& x) { x.SetSize(-1); }, false},
        {"SetAtGrow negative", [](HDWordArray& x) { x.SetAtGrow(-1, 1); }, false},
        {"InsertAt negative index", [](HDWordArray& x) { x.InsertAt(-1, 1); }, false},
        {"InsertAt negative count", [](HDWordArray& x) { x.InsertAt(1, 1, -3); }, false},
        {"RemoveAt negative index", [](HDWordArray& x) { x.RemoveAt(-2, 1); }, false},
    };
    for (auto& k : cases) {
        HDWordArray arr;
        Fill(arr, {1, 2, 3});
        auto call = [&] { k.op(arr); };
        if (k.badAlloc)
            ExpectRaise<HBadAllocException>(call, "cfxcoll", 564, k.what);
        else
            ExpectRaise<HInvalidArgumentException>(call, "cfxcoll", 564, k.what);
        EXPECT_EQ(Elements(arr), (std::vector<uint32_t>{1, 2, 3})) << k.what;
        EXPECT_EQ(arr.GetCapacity(), 8) << k.what;
    }
    // The largest size whose bytes fit is still accepted by the check (not allocated here).
    EXPECT_TRUE(BlockBytesFit(0x1FFFFFFF, sizeof(uint32_t)));
    EXPECT_FALSE(BlockBytesFit(0x20000000, sizeof(uint32_t)));
}

TEST(DWordArray, IndexOutsideTheSizeRaises) {
    HDWordArray arr;
    Fill(arr, {1, 2});
    // 2 is the first index past the size. The bound is the size, not the capacity, so spare slots
    // behind the last element cannot be reached either.
    for (int32_t i : {-1, 2, 100}) {
        ExpectRaise<HInvalidArgumentException>([&] { arr.GetAt(i); }, "cfxcoll", 841, "GetAt");
        ExpectRaise<HInvalidArgumentException>([&] { arr.At(i); }, "cfxcoll", 855, "At");
    }
}

namespace {

std::vector<std::string> Texts(const HStringList& l) {
    std::vector<std::string> out;
    for (auto* p = l.GetHeadPosition(); p;) out.push_back(l.GetNext(p).GetText());
    return out;
}

using Strings = std::vector<std::string>;

}  // namespace

// Equal strings keep their input order in both directions, so descending is not the reverse of
// ascending: b A a B gives A a b B one way and b B A a the other. Digits compare as text, which
// puts k10 before K2. Folding the second bytes 0x61 and 0x41 would make the two double-byte
// strings equal and leave them in input order.
TEST(StringList, SortIsStableAndFollowsTheCaseMode) {
    struct Case {
        Strings in;
        bool ascending, ignoreCase;
        Strings out;
    } cases[] = {
        {{"b", "A", "a", "B"}, true, true, {"A", "a", "b", "B"}},
        {{"b", "A", "a", "B"}, false, true, {"b", "B", "A", "a"}},
        {{"b", "A", "a", "B"}, true, false, {"A", "B", "a", "b"}},
        {{"b", "A", "a", "B"}, false, false, {"b", "a", "B", "A"}},
        {{}, true, true, {}},
        {{"only"}, true, false, {"only"}},
        {{"", "x", ""}, true, false, {"", "", "x"}},
        // Shift_JIS: the second byte of a double-byte character is compared, never folded.
        {{"\x82\x61", "\x82\x41", "a", "A"}, true, true, {"a", "A", "\x82\x41", "\x82\x61"}},
        {{"k10", "K2", "k1", "K10", "k2"}, true, true, {"k1", "k10", "K10", "K2", "k2"}},
    };
    for (auto& k : cases) {
        HStringList l;
        for (auto& s : k.in) l.AddTail(s.c_str());
        l.Sort(k.ascending, k.ignoreCase);
        EXPECT_EQ(Texts(l), k.out);
        // The links stay whole in both directions.
        Strings back;
        for (auto* p = l.GetTailPosition(); p;) back.insert(back.begin(), l.GetPrev(p).GetText());
        EXPECT_EQ(back, k.out);
    }
}

// With a B b c C d, the text b belongs after both B and b, at index 3, and bb lands there too. A
// null result means that the string goes at the end, as for d and zz.
TEST(StringList, SortedPositionIsAfterEveryEqualString) {
    HStringList l;
    for (const char* s : {"a", "B", "b", "c", "C", "d"}) l.AddTail(s);
    struct Case {
        const char* text;
        int32_t index;  // -1: the end
    } cases[] = {{"", 0}, {"A", 1}, {"b", 3}, {"C", 5}, {"bb", 3}, {"d", -1}, {"zz", -1}};
    for (auto& k : cases) EXPECT_EQ(l.FindSortedPosition(k.text, true, true), l.FindIndex(k.index)) << k.text;
}

TEST(StringList, TextOperationsAndTheirEdges) {
    HStringList l;
    auto* one = l.AddTail("one");
    l.AddHead("zero-and-more", 4);
    l.AddNumber(-25);
    // The two inserts treat a null node differently: InsertBefore adds nothing and returns null,
    // InsertAfter appends at the tail. The optional length cuts the text, so \"tail!\" with 4 is
    // stored as tail.
    EXPECT_EQ(l.InsertBefore(nullptr, "x"), nullptr);
    l.InsertAfter(nullptr, "tail!", 4);  // a null node appends
    l.InsertBefore(one, "before");
    l.InsertAfter(one, HString("after"));
    EXPECT_EQ(Texts(l), (Strings{"zero", "before", "one", "after", "-25", "tail"}));

    EXPECT_EQ(l.Find("one"), one);
    EXPECT_EQ(l.Find("ONE"), nullptr);
    EXPECT_EQ(l.Find(HString("tail")), l.GetTailPosition());
    l.AddTail("one");
    EXPECT_EQ(l.Find("one", one), l.GetTailPosition());

    HStringList copy;
    copy.AddTail(&l);
    EXPECT_EQ(Texts(copy), Texts(l));
    // The copies share the buffers: changing one node's string leaves the other list alone.
    copy.GetHead() += "!";
    EXPECT_STREQ(l.GetHead().GetText(), "zero");

    // A list cannot be appended to itself, and a null list is refused with the same exception and
    // line. The count of 7, six texts and the second one, shows that neither call added a node.
    ExpectRaise<HInvalidArgumentException>([&] { l.AddTail(&l); }, "cfxcoll", 423, "self");
    ExpectRaise<HInvalidArgumentException>([&] { l.AddTail(static_cast<const HStringList*>(nullptr)); },
                                           "cfxcoll", 423, "null");
    EXPECT_EQ(l.GetCount(), 7);
}

TEST(StringList, EmptyListAndNullPositionsRaise) {
    HStringList l;
    HStringList::Node* none = nullptr;
    ExpectRaise<HMemoryException>([&] { l.GetHead(); }, "cfxcoll", 314, "GetHead");
    ExpectRaise<HMemoryException>([&] { l.GetTail(); }, "cfxcoll", 314, "GetTail");
    ExpectRaise<HInvalidArgumentException>([&] { l.GetNext(none); }, "cfxcoll", 346, "GetNext");
    ExpectRaise<HInvalidArgumentException>([&] { l.RemoveAt(none); }, "cfxcoll", 168, "RemoveAt");
    l.AddTail("x");
    l.RemoveAt(l.GetHeadPosition());
    ExpectRaise<HMemoryException>([&] { l.GetHead(); }, "cfxcoll", 314, "GetHead after removal");
}

TEST(StringArray, SlotsHoldStringsAndReleaseThem) {
    HStringArray arr;
    arr.SetAtGrow(2, "two");
    EXPECT_EQ(arr.GetSize(), 3);
    EXPECT_TRUE(arr.GetAt(0).IsEmpty());
    HString shared("shared");
    arr.SetAtGrow(0, shared);
    // The third argument differs between these calls. For SetAtGrow with text it is a length, so 3
    // stores \"one\"; for InsertAt it is a number of slots, so 2 stores \"ins\" twice. The insert
    // at 5 equals the size by then and appends.
    arr.SetAtGrow(1, "one-and-more", 3);
    arr.InsertAt(1, "ins", 2);
    arr.InsertAt(5, HString("end"));
    Strings got;
    for (int32_t i = 0; i < arr.GetSize(); ++i) got.push_back(arr.GetAt(i).GetText());
    EXPECT_EQ(got, (Strings{"shared", "ins", "ins", "one", "two", "end"}));

    HStringArray other;
    other.Add(HString("o1"));
    other.Add(HString("o2"));
    // After this insert the array is o1 o2 shared ins ins one two end. RemoveAt(3, 2) takes out
    // both ins, and SetSize(5) drops end.
    arr.InsertAt(0, other);
    arr.RemoveAt(3, 2);
    arr.SetSize(5);
    got.clear();
    for (int32_t i = 0; i < arr.GetSize(); ++i) got.push_back(arr.GetAt(i).GetText());
    EXPECT_EQ(got, (Strings{"o1", "o2", "shared", "one", "two"}));

    // Growing by many slots moves the strings to a new block without losing a reference.
    arr.SetSize(300);
    EXPECT_STREQ(arr.GetAt(2).GetText(), "shared");
    arr.FreeExtra();
    // Index 2, which holds the shared text, is cut off here. The slot must give up just its own
    // reference, so that the local string still reads its text.
    arr.SetSize(2);
    EXPECT_STREQ(shared.GetText(), "shared");

    ExpectRaise<HInvalidArgumentException>([&] { arr.SetSize(-1); }, "cfxcoll", 567, "SetSize");
    ExpectRaise<HInvalidArgumentException>([&] { arr.SetAtGrow(-1, HString("x")); }, "cfxcoll", 567, "SetAtGrow");
    ExpectRaise<HInvalidArgumentException>([&] { arr.SetAtGrow(-1, "x"); }, "cfxcoll", 572, "SetAtGrow text");
    // INT32_MAX / 4 is 0x1FFFFFFF, a count that still fits for 4-byte elements in the check above.
    // Here it is refused, so the limit has to take the size of a string slot into account.
    ExpectRaise<HBadAllocException>([&] { arr.SetSize(INT32_MAX / 4); }, "cfxcoll", 567, "too big");
    EXPECT_EQ(arr.GetSize(), 2);
}

// Passing one of the array's own elements must survive the storage moving while it grows.
TEST(Arrays, OwnElementsSurviveGrowth) {
    HDWordArray d;
    Fill(d, {41, 42});
    // At returns a reference into the array's own block, which growing may replace before the
    // value is stored. The 42 lands at index 100, and the following insert of 20 slots at the
    // front shifts it to 120.
    d.SetAtGrow(100, d.At(1));
    d.InsertAt(0, d.At(0), 20);
    EXPECT_EQ(d.GetAt(0), 41u);
    EXPECT_EQ(d.GetAt(19), 41u);
    EXPECT_EQ(d.GetAt(120), 42u);

    HStringArray s;
    s.Add(HString("first"));
    s.SetAtGrow(50, s.At(0));
    // The 30 new slots are 1 to 30, so the copy stored at 50 moves to 80. Both ends of the move
    // and the last new slot are checked.
    s.InsertAt(1, s.At(0), 30);
    EXPECT_STREQ(s.GetAt(80).GetText(), "first");
    EXPECT_STREQ(s.GetAt(30).GetText(), "first");
}

TEST(ValueList, FindsByValueEqualityAndOwnsCopies) {
    HValueList l;
    HValue five, text, other;
    five.SetLong(5);
    text.SetString("5");
    other.SetString("x");
    // The list ends up as x, 5, \"5\", 5. Long and string are distinct values even with the same
    // text, and the search from n5 skips n5 itself, so it finds the last node.
    auto* n5 = l.AddTail(five);
    auto* nt = l.AddTail(text);
    l.InsertBefore(n5, other);
    l.InsertAfter(nt, five);
    text.SetString("changed");  // the list holds its own copy

    HValue ask;
    ask.SetString("5");
    EXPECT_EQ(l.Find(ask), nt);   // the string, not the long 5
    EXPECT_EQ(l.Find(five), n5);
    EXPECT_EQ(l.Find(five, n5), l.GetTailPosition());
    ask.SetLong(6);
    EXPECT_EQ(l.Find(ask), nullptr);
    EXPECT_EQ(l.GetCount(), 4);

    HValueList::Node* none = nullptr;
    ExpectRaise<HInvalidArgumentException>([&] { l.RemoveAt(none); }, "cfxcoll", 410, "RemoveAt");
    ExpectRaise<HInvalidArgumentException>([&] { l.GetNext(none); }, "cfxcoll", 554, "GetNext");
    HValueList empty;
    ExpectRaise<HMemoryException>([&] { empty.GetHead(); }, "cfxcoll", 554, "GetHead");
}
