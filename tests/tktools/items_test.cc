// Owning item lists and the property list: sorted insertion by name, binary and linear lookups,
// and the switch to linear lookups after a plain addition.
#include "tktools/property.h"

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tktools/raises.h"

namespace {

using Strings = std::vector<std::string>;

Strings Names(const HProperties& l) {
    Strings out;
    for (auto* p = l.GetHeadPosition(); p;) out.push_back(l.GetNext(p)->GetName().GetText());
    return out;
}

// Index of an item's node in the list, -1 for null.
int IndexOf(const HProperties& l, const HProperty* item) {
    int i = 0;
    for (auto* p = l.GetHeadPosition(); p; ++i)
        if (l.GetNext(p) == item) return i;
    return -1;
}

// ASCII letters folded; the second byte of a double-byte character left alone.
std::string Lower(std::string s) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (IsSjisLeadByte(s[i])) {
            ++i;
            continue;
        }
        s[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
    }
    return s;
}

}  // namespace

TEST(Properties, SortedModeInsertsMixedCaseNamesInOrder) {
    struct Case {
        Strings add;
        Strings order;
    } cases[] = {
        {{"b", "A", "a", "c"}, {"A", "a", "b", "c"}},
        {{"Zeta", "alpha", "Beta", "ALPHA", "beta", "gamma"}, {"alpha", "ALPHA", "Beta", "beta", "gamma", "Zeta"}},
        {{"x", "x", "X"}, {"x", "x", "X"}},
        {{"_Password", "RNumber", "CTime", "ctime", "MTime"}, {"_Password", "CTime", "ctime", "MTime", "RNumber"}},
        // Shift_JIS names: the second byte of a double-byte character is never folded.
        {{"\x82\x61", "\x82\x41", "b", "B"}, {"b", "B", "\x82\x41", "\x82\x61"}},
    };
    for (auto& k : cases) {
        HProperties l;
        l.SetSortedMode(1);
        for (auto& n : k.add) l.AddNamed(n.c_str());
        EXPECT_EQ(Names(l), k.order);
        EXPECT_EQ(l.HasUnsortedAdditions(), 0);
        // Every name is found, as the first of its equal names, whatever the case asked.
        for (auto& n : k.add) {
            HProperties::Node* node = nullptr;
            HProperty* found = l.FindByName(Lower(n).c_str(), &node);
            ASSERT_NE(found, nullptr) << n;
            EXPECT_EQ(l.GetAt(node), found);
            auto first = std::find_if(k.order.begin(), k.order.end(),
                                      [&](const std::string& o) { return StrCompareNoCase(o.c_str(), n.c_str()) == 0; });
            EXPECT_EQ(IndexOf(l, found), first - k.order.begin()) << n;
        }
        HProperties::Node* node = l.GetHeadPosition();
        EXPECT_EQ(l.FindByName("absent", &node), nullptr);
        EXPECT_EQ(node, nullptr);
    }
}

// The binary search agrees with a linear scan on a larger list with many equal names.
TEST(Properties, BinaryAndLinearLookupsAgree) {
    std::mt19937 rng(7);
    HProperties sorted;
    sorted.SetSortedMode(1);
    Strings added;
    const char* stems[] = {"Arg", "arg", "ARG", "Name", "value", "Z", "\x83\x41"};
    for (int i = 0; i < 300; ++i) {
        std::string n = std::string(stems[rng() % 7]) + std::to_string(rng() % 40);
        sorted.AddNamed(n.c_str())->GetValue().SetLong(i);
        added.push_back(n);
    }
    // The list order is a stable sort of the additions, ignoring ASCII case.
    Strings expect = added;
    std::stable_sort(expect.begin(), expect.end(),
                     [](const std::string& a, const std::string& b) { return StrCompareNoCase(a.c_str(), b.c_str()) < 0; });
    EXPECT_EQ(Names(sorted), expect);
    for (int i = 0; i < 400; ++i) {
        std::string n = std::string(stems[rng() % 7]) + std::to_string(rng() % 45);
        HProperty* linear = nullptr;
        for (auto* p = sorted.GetHeadPosition(); p && !linear;) {
            HProperty* item = sorted.GetNext(p);
            if (item->GetName().CompareNoCase(n.c_str()) == 0) linear = item;
        }
        EXPECT_EQ(sorted.FindByName(n.c_str()), linear) << n;
    }
}

TEST(Properties, APlainAdditionSwitchesToAppendingAndLinearSearch) {
    HProperties l;
    l.SetSortedMode(1);
    l.AddNamed("m");
    auto* extra = new HProperty;
    extra->SetName("a");
    l.Add(extra);
    EXPECT_EQ(l.HasUnsortedAdditions(), 1);
    l.AddNamed("c");
    l.AddNamed("B");
    EXPECT_EQ(Names(l), (Strings{"m", "a", "c", "B"}));
    for (const char* n : {"M", "A", "c", "b"}) EXPECT_NE(l.FindByName(n), nullptr) << n;

    // Every plain operation counts as unsorted.
    auto plain = [](HProperties& p) {
        auto* n = p.GetHeadPosition();
        return std::vector<std::function<void()>>{
            [&p] { p.NewItem(); },
            [&p] { p.AddTail(new HProperty); },
            [&p] { p.AddHead(new HProperty); },
            [&p, n] { p.InsertBefore(n, new HProperty); },
            [&p, n] { p.InsertAt(n, new HProperty); },
            [&p, n] { p.InsertAfter(n, new HProperty); },
        };
    };
    for (size_t i = 0; i < 6; ++i) {
        HProperties p;
        p.SetSortedMode(1);
        p.AddNamed("x");
        plain(p)[i]();
        EXPECT_EQ(p.HasUnsortedAdditions(), 1) << i;
        EXPECT_EQ(p.GetCount(), 2) << i;
    }
}

TEST(Properties, ValuesByNameAndNumber) {
    HProperties l;
    l.SetSortedMode(1);
    l.AddNamed("7")->GetValue().SetString("seven");
    l.AddNamed("Name")->GetValue().SetLong(3);
    EXPECT_STREQ(l.GetValueByNumber(7).AsString(), "seven");
    EXPECT_EQ(l.GetValue("NAME").AsInt(), 3);
    const HValue& absent = l.GetValue("absent");
    EXPECT_EQ(&absent, &l.GetValue("other"));  // the one shared empty value
    EXPECT_EQ(absent.GetType(), 0);

    HProperty* made = l.FindOrAdd("absent");
    EXPECT_EQ(made->GetValue().GetType(), 0);
    EXPECT_EQ(l.FindOrAdd("ABSENT"), made);
    EXPECT_EQ(l.GetCount(), 3);

    EXPECT_FALSE(l.Remove("missing"));
    EXPECT_EQ(l.GetCount(), 3);
    EXPECT_TRUE(l.Remove("name"));
    EXPECT_EQ(Names(l), (Strings{"7", "absent"}));
    ExpectRaise<HInvalidArgumentException>([&] { l.RemoveNode(nullptr); }, "cfxcoll", 163);
}

TEST(Properties, UnsortedNamedListsAppendAndSearchLinearly) {
    HNamedItems<HProperty> l;
    l.AddNamed("b");
    l.AddNamed("A");
    l.AddNamed("a");
    HNamedItems<HProperty>::Node* node = nullptr;
    HProperty* found = l.FindByName("a", &node);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->GetName().GetText(), "A");
    EXPECT_EQ(node, l.FindIndex(1));
}

TEST(Items, ValueListOwnsItsValues) {
    HItems<HValue> l;
    HValue* v = l.NewItem();
    EXPECT_EQ(v->GetType(), 0);
    v->SetString("text");
    auto* own = new HValue;
    own->SetLong(4);
    l.AddHead(own);
    EXPECT_EQ(l.GetCount(), 2);
    auto* pos = l.GetHeadPosition();
    EXPECT_EQ(l.GetNext(pos)->AsInt(), 4);
    EXPECT_STREQ(l.GetNext(pos)->AsString(), "text");
    l.RemoveAll();
    EXPECT_EQ(l.GetCount(), 0);
    l.NewItem()->SetString("left for the destructor");
}

// TakeAll hands over the nodes as they are: the order, the count and the backward links must
// come out as if each item had been appended, and the source must be left empty but usable.
TEST(Items, TakeAllAppendsEveryItemInOrderAndEmptiesTheSource) {
    struct Case {
        std::vector<int> into, from;
    } cases[] = {{{}, {}}, {{}, {1}}, {{}, {1, 2, 3}}, {{1, 2}, {}}, {{1}, {2}}, {{1, 2}, {3, 4, 5}}};
    auto fill = [](HItems<HValue>& l, const std::vector<int>& values) {
        for (int v : values) l.NewItem()->SetLong(v);
    };
    auto forward = [](const HItems<HValue>& l) {
        std::vector<int> out;
        for (auto* p = l.GetHeadPosition(); p;) out.push_back(l.GetNext(p)->AsInt());
        return out;
    };
    auto backward = [](const HItems<HValue>& l) {
        std::vector<int> out;
        for (auto* p = l.GetTailPosition(); p;) out.push_back(l.GetPrev(p)->AsInt());
        std::reverse(out.begin(), out.end());
        return out;
    };
    for (const Case& c : cases) {
        HItems<HValue> into, from;
        fill(into, c.into);
        fill(from, c.from);
        std::vector<int> want = c.into;
        want.insert(want.end(), c.from.begin(), c.from.end());
        into.TakeAll(from);
        EXPECT_EQ(forward(into), want);
        EXPECT_EQ(backward(into), want);
        EXPECT_EQ(into.GetCount(), static_cast<int32_t>(want.size()));
        EXPECT_TRUE(from.IsEmpty());
        EXPECT_EQ(from.GetHeadPosition(), nullptr);
        EXPECT_EQ(from.GetTailPosition(), nullptr);
        // Both lists go on as lists: the source takes new items, the target keeps its order.
        from.NewItem()->SetLong(9);
        into.NewItem()->SetLong(8);
        want.push_back(8);
        EXPECT_EQ(forward(from), std::vector<int>{9});
        EXPECT_EQ(backward(into), want);
    }
}
