// The collection interfaces' defaults and the call argument list built on them.
#include "tktools/args.h"
#include "tktools/collection.h"

#include <gtest/gtest.h>

#include "tests/tktools/raises.h"

namespace {

// A vector that overrides nothing but its iterator.
class BareVector : public HVector {
public:
    // Returns the address of a member, so the vector owns the iterator: callers must not delete it
    // or keep it longer than the vector.
    HVectorIterator* GetIterator() override { return &m_it; }
    HVectorIterator m_it;
};

// A vector whose elements are their own index, to see operator[] reach GetAt.
class IndexVector : public HVector {
public:
    // Every call overwrites the one member m_v and returns a reference to it, so a result holds
    // only until the next GetAt. Read or copy it before asking for another index.
    const HValue& GetAt(int32_t i) override {
        m_v.SetLong(i * 10);
        return m_v;
    }
    HVectorIterator* GetIterator() override { return nullptr; }
    HValue m_v;
};

class BareCollection : public HCollection {
public:
    HIterator* GetIterator() override { return &m_it; }
    HIterator m_it;
};

HValue Long(int32_t n) {
    HValue v;
    v.SetLong(n);
    return v;
}

HValue Text(const char* t) {
    HValue v;
    v.SetString(t);
    return v;
}

}  // namespace

TEST(Collections, DefaultsAnswerNotSupported) {
    BareVector v;
    HValue x = Long(1);
    EXPECT_EQ(v.GetCount(), 0);
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_FALSE(v.Add(x));
    EXPECT_FALSE(v.InsertAt(0, x));
    EXPECT_FALSE(v.SetAt(0, x));
    EXPECT_FALSE(v.RemoveAt(0));
    EXPECT_FALSE(v.Contains(x));
    EXPECT_EQ(v.Find(x), -1);
    // Even indexes outside the empty vector, such as -1 and 5, must give a value of type 0 instead
    // of raising.
    for (int32_t i : {-1, 0, 5}) EXPECT_EQ(v.GetAt(i).GetType(), 0) << i;
    // Comparing addresses shows that operator[] goes through GetAt and that the default GetAt
    // answers different indexes with the same shared object.
    EXPECT_EQ(&v[3], &v.GetAt(0));
    EXPECT_FALSE(v.GetIterator()->HasMore());
    EXPECT_EQ(v.GetIterator()->Next().GetType(), 0);

    IndexVector iv;
    // The operator comes from the base class and must reach the override: index 4 gives 4 * 10 =
    // 40.
    EXPECT_EQ(iv[4].AsInt(), 40);

    BareCollection c;
    EXPECT_EQ(c.GetCount(), 0);
    EXPECT_TRUE(c.IsEmpty());
    EXPECT_FALSE(c.Add(nullptr));
    EXPECT_FALSE(c.RemoveByID(1));
    EXPECT_EQ(c.GetByID(1), nullptr);
    EXPECT_EQ(c.GetHead(), nullptr);
    HDWordArray ids;
    EXPECT_FALSE(c.Reorder(ids));
    EXPECT_FALSE(c.GetIterator()->HasMore());
    // Next on the bare collection iterator raises, while the bare vector iterator above returned a
    // value of type 0.
    try {
        c.GetIterator()->Next();
        ADD_FAILURE() << "a bare iterator cannot iterate";
    } catch (const HToolsException& e) {
        EXPECT_EQ(e.GetCode(), 1);
        EXPECT_EQ(e.GetSourceFile(), nullptr);
    }
}

TEST(Args, ReadByIndexAndByIteration) {
    HArgs args;
    HValue text = Text("abc");
    EXPECT_TRUE(args.Add(Long(5)));
    EXPECT_TRUE(args.Add(text));
    EXPECT_TRUE(args.Add(Long(-1)));
    // The argument list can only be appended to or cleared. The three refused calls must leave the
    // count at 3 and the values in place.
    EXPECT_FALSE(args.InsertAt(0, Long(9)));
    EXPECT_FALSE(args.SetAt(0, Long(9)));
    EXPECT_FALSE(args.RemoveAt(0));
    // Find keeps the inherited answer of -1 although 5 is in the list; Contains, checked below,
    // does find it.
    EXPECT_EQ(args.Find(Long(5)), -1);
    EXPECT_EQ(args.GetCount(), 3);
    EXPECT_FALSE(args.IsEmpty());

    // The list keeps a copy: changing the caller's value later changes nothing.
    text.SetString("changed");

    struct Case {
        int32_t index;
        int32_t type;
        const char* asString;
    } cases[] = {{-1, 0, ""}, {0, 1, "5"}, {1, 3, "abc"}, {2, 1, "-1"}, {3, 0, ""}, {1000, 0, ""}};
    // Type 1 is a long and type 3 a string. Indexes -1, 3 and 1000 lie outside the three values
    // and give type 0 with an empty text, without raising.
    for (auto& k : cases) {
        EXPECT_EQ(args.GetAt(k.index).GetType(), k.type) << k.index;
        EXPECT_STREQ(args[k.index].AsString(), k.asString) << k.index;
    }

    // Contains compares the type as well as the text: the long 5 is found, but the string "5" is
    // not, though both print the same.
    struct { HValue v; bool in; } contains[] = {
        {Long(5), true}, {Text("abc"), true}, {Text("5"), false}, {Long(6), false}, {HValue(), false}};
    for (auto& k : contains) EXPECT_EQ(args.Contains(k.v), k.in) << k.v.AsString();

    HVectorIterator* it = args.GetIterator();
    std::vector<std::string> seen;
    while (it->HasMore()) seen.push_back(it->Next().AsString());
    EXPECT_EQ(seen, (std::vector<std::string>{"5", "abc", "-1"}));
    // Stepping past the last value raises, unlike GetAt, which answers a bad index with an empty
    // value.
    EXPECT_THROW(it->Next(), HInvalidArgumentException);
    // A new walk starts again at the first value.
    EXPECT_EQ(args.GetIterator()->Next().AsInt(), 5);

    args.RemoveAll();
    EXPECT_EQ(args.GetCount(), 0);
    EXPECT_TRUE(args.IsEmpty());
    EXPECT_FALSE(args.GetIterator()->HasMore());
    EXPECT_EQ(args.GetAt(0).GetType(), 0);
}

TEST(Args, RemoveAllDuringAWalkEndsIt) {
    HArgs args;
    args.Add(Long(1));
    args.Add(Long(2));
    // The iterator is fetched before RemoveAll and used after it, so clearing the list must leave
    // this pointer valid. One of two values has been read, yet HasMore must turn false at once.
    HVectorIterator* it = args.GetIterator();
    it->Next();
    args.RemoveAll();
    EXPECT_FALSE(it->HasMore());
    EXPECT_THROW(it->Next(), HInvalidArgumentException);
}
