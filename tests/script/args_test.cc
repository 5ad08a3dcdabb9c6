// Call arguments, lines into vectors, and the argument store as the store of template
// variables: sorting, lookups after a sort, removal.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "objstore/database_buffer.h"
#include "server/cgi_args.h"
#include "tktools/args.h"
#include "tktools/exceptions.h"
#include "tktools/property.h"

namespace {

std::vector<std::string> Texts(HArgs& args) {
    std::vector<std::string> out;
    for (HVectorIterator* it = args.GetIterator(); it->HasMore();) out.push_back(it->Next().AsString());
    return out;
}

TEST(CallArgs, PositionalReadsNeverFail) {
    HArgs args;
    EXPECT_EQ(args.GetAt(0).GetType(), kValueUndef);
    HValue v;
    v.SetLong(5);
    args.Add(v);
    v.SetString("x");
    args.Add(v);
    for (int32_t i : {-1, 2, 100}) EXPECT_EQ(args.GetAt(i).GetType(), kValueUndef) << i;
    EXPECT_EQ(args.GetAt(0).AsInt(), 5);
    EXPECT_TRUE(args.Contains(v));
    HValue five;
    five.SetString("5");
    EXPECT_FALSE(args.Contains(five));  // a string never equals a long
    EXPECT_FALSE(args.InsertAt(0, v));
    EXPECT_FALSE(args.SetAt(0, v));
    EXPECT_EQ(args.Find(v), -1);
    EXPECT_EQ(args.GetCount(), 2);
    EXPECT_EQ(Texts(args), (std::vector<std::string>{"5", "x"}));
    EXPECT_THROW(args.Next(), HInvalidArgumentException);
}

TEST(CallArgs, FillVectorFromLines) {
    struct Case {
        const char* text;
        std::vector<std::string> values;
    } cases[] = {
        {"a\r\n\r\nb", {"a", "b"}},
        {"", {}},
        {"one\ntwo\n", {"one", "two"}},
        {"\r\n\n", {}},
        {"x\ry\n", {"x\ry"}},  // a CR not before an LF stays
    };
    for (const Case& c : cases) {
        HArgs args;
        HValue old;
        old.SetString("old");
        args.Add(old);
        FillVectorFromLines(args, c.text);
        EXPECT_EQ(Texts(args), c.values) << c.text;
    }
}

TEST(PropertyList, SortKeepsEqualNamesInOrderAndLookupsFindTheFirst) {
    HProperties list;
    const char* names[] = {"b", "A", "id", "a", "ID", "c"};
    for (int i = 0; i < 6; ++i) list.AddNamed(names[i])->GetValue().SetLong(i);
    list.Sort();
    std::vector<std::string> order;
    for (auto* p = list.GetHeadPosition(); p;) order.push_back(list.GetNext(p)->GetName().GetText());
    EXPECT_EQ(order, (std::vector<std::string>{"A", "a", "b", "c", "id", "ID"}));
    EXPECT_EQ(list.FindByName("Id")->GetValue().AsInt(), 2);
    EXPECT_EQ(list.FindByName("A")->GetValue().AsInt(), 1);
    // A plain addition after the sort: lookups go linear and still find it.
    auto* added = new HProperty();
    added->SetName("late");
    list.Add(added);
    ASSERT_NE(list.FindByName("LATE"), nullptr);
    EXPECT_EQ(list.FindByName("id")->GetValue().AsInt(), 2);
}

TEST(PropertyList, StoredFormRoundTripsInOrder) {
    HProperties list;
    list.AddNamed("Id")->GetValue().SetLong(5);
    list.AddNamed("n")->GetValue().SetString("ab");
    list.AddNamed("Id")->GetValue().SetLong(6);
    const unsigned char golden[] = {
        3, 0, 0, 0,                                     // count
        2, 0, 0, 0, 'I', 'd', 1, 0, 0, 0, 5, 0, 0, 0,   // "Id", long 5
        1, 0, 0, 0, 'n', 3, 0, 0, 0, 2, 0, 0, 0, 'a', 'b',  // "n", string "ab"
        2, 0, 0, 0, 'I', 'd', 1, 0, 0, 0, 6, 0, 0, 0,   // "Id", long 6
    };
    HDatabaseBuffer out;
    out.Allocate(list.GetSaveSize());
    list.Save(out);
    ASSERT_EQ(out.GetPosition(), static_cast<int32_t>(sizeof golden));
    EXPECT_EQ(std::vector<unsigned char>(out.GetData(), out.GetData() + out.GetPosition()),
              std::vector<unsigned char>(golden, golden + sizeof golden));

    HDatabaseBuffer in;
    in.Attach(golden, sizeof golden);
    HProperties loaded;
    loaded.AddNamed("kept");
    loaded.Load(in);
    std::vector<std::string> seen;
    for (auto* p = loaded.GetHeadPosition(); p;) {
        HProperty* property = loaded.GetNext(p);
        seen.push_back(std::string(property->GetName().GetText()) + "=" + property->GetValue().AsString());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"kept=", "Id=5", "n=ab", "Id=6"}));

    // A count that the bytes cannot hold is refused before anything is made.
    const unsigned char huge[] = {0xff, 0xff, 0xff, 0x0f, 2, 0, 0, 0, 'I', 'd'};
    HDatabaseBuffer bad;
    bad.Attach(huge, sizeof huge);
    HProperties none;
    EXPECT_THROW(none.Load(bad), HToolsException);
    EXPECT_EQ(none.GetCount(), 0);
}

// A fresh argument store, as a request starts with.
class ArgumentStore : public ::testing::Test {
protected:
    void Add(const char* name, int32_t v) { args.Add(name).GetValue().SetLong(v); }
    HCGIArgs args;
};

// Names compare without ASCII case, but the second byte of a Shift_JIS character (which can
// be a letter) compares as it stands; a letter after a whole two-byte character folds again.
TEST(ArgumentNames, CaseFoldsOutsideTwoByteCharacters) {
    struct Case {
        std::string a, b;
        int expected;
    };
    const Case cases[] = {
        {"Name", "nAME", 0},
        {"name", "names", -1},
        {"nb", "NA", 1},
        {"", "", 0},
        {"\x83\x41", "\x83\x61", -1},                 // the second byte 'A' against 'a'
        {"x\x83\x41y", "X\x83\x41Y", 0},            // letters around a whole character fold
        {"\x81\x81" "A", "\x81\x81" "a", 0},            // 'A' after a character whose bytes are both leads
        {"\x81\x81\x81" "A", "\x81\x81\x81" "a", -1},  // here 'A' is a second byte
        {"ab\x81" "Bz", "AB\x81" "bz", -1},              // folding before the character keeps the count
        {"\x41\x81\x5b", "a\x81\x5c", -1},
        // Past the first eight bytes: long equal stems, then the same rules.
        {"record.value.Title", "RECORD.VALUE.title", 0},
        {"record.value.Title", "record.value.Titles", -1},
        {"record.value.b", "record.value.A", 1},
        {"recordsX", "recordsx", 0},
        {"record.\x83\x41", "record.\x83\x61", -1},          // a character across the eighth byte
        {"records.\x83\x41", "RECORDS.\x83\x61", -1},
        {"records.\x83\x41", "records.\x83\x61", -1},
        {"abcdefgh\x81\x81\x81" "A", "ABCDEFGH\x81\x81\x81" "a", -1},
        {"abcdefgh\x81\x81" "A", "abcdefgh\x81\x81" "a", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(CompareArgNames(c.a, c.b), c.expected);
        EXPECT_EQ(CompareArgNames(c.b, c.a), -c.expected);
    }
}

TEST_F(ArgumentStore, TheFirstOfEqualNamesIsFoundBeforeAndAfterSorting) {
    Add("zeta", 0);
    Add("id", 1);
    Add("ID", 2);
    Add("alpha", 3);
    EXPECT_EQ(args.FindValue("Id")->AsInt(), 1);
    args.Sort();
    EXPECT_TRUE(args.IsSorted());
    EXPECT_EQ(args.GetAt(0).GetName().Compare("alpha"), 0);
    EXPECT_EQ(args.FindValue("Id")->AsInt(), 1);
    Add("beta", 4);  // a variable added after the sort is found
    ASSERT_NE(args.FindValue("BETA"), nullptr);
    EXPECT_EQ(args.FindValue("beta")->AsInt(), 4);
    EXPECT_EQ(args.FindValue("zeta")->AsInt(), 0);
}

TEST_F(ArgumentStore, RemoveTakesTheFirstOfItsName) {
    Add("a", 1);
    Add("A", 2);
    EXPECT_TRUE(args.Remove("a"));
    EXPECT_EQ(args.FindValue("a")->AsInt(), 2);
    EXPECT_TRUE(args.Remove("a"));
    EXPECT_FALSE(args.Remove("a"));
    EXPECT_EQ(args.GetCount(), 0u);
}

// The store against a plain model of the order the system defines: a list where an addition
// in sorted mode goes behind the last argument of its name (the first greater name when there
// is none), any other addition at the end, a sort is stable, and a lookup or removal takes the
// first of its name in list order. Names differ in case and in Shift_JIS trail bytes, which
// are compared exactly, before and after their eighth byte.
TEST_F(ArgumentStore, AdditionsLookupsAndRemovalsFollowTheModel) {
    const std::string names[] = {"a", "A", "b", "ab", "AB", "\x82\x41", "\x82\x61", "id", "ID", "z",
                                 "tvCzDetail", "TVCZDETAIL", "tvCzDetailX", "tvCzDetaiL\x82\x41", "tvCzDetail\x82\x61",
                                 "abcdef\x82\x41", "abcdef\x82\x61", "abcdefg\x82\x41", "ABCDEFG\x82\x61",
                                 "ab\x01", "ab\x01\x01"};
    const std::string stems[] = {"tv", "TVCZDETAIL", "abcdef", "ab\x01", "ABCDEFG\x82\x41"};
    struct Entry {
        std::string name;
        int32_t value;
    };
    std::vector<Entry> model;
    bool sortedMode = false, unsorted = false;
    auto firstOf = [&](const std::string& name) {
        for (size_t i = 0; i < model.size(); ++i)
            if (CompareArgNames(model[i].name, name) == 0) return static_cast<int64_t>(i);
        return int64_t{-1};
    };
    unsigned x = 12345;
    for (int32_t step = 0; step < 3000; ++step) {
        x = x * 1103515245u + 12345u;
        std::string name = names[(x >> 8) % std::size(names)];
        switch ((x >> 16) % 16) {
        case 0:
            args.Remove(name);
            if (int64_t at = firstOf(name); at >= 0) model.erase(model.begin() + at);
            break;
        case 1:
            args.Sort();
            std::stable_sort(model.begin(), model.end(),
                             [](const Entry& a, const Entry& b) { return CompareArgNames(a.name, b.name) < 0; });
            sortedMode = true;
            unsorted = false;
            break;
        case 2:
            args.AddUnsorted(name).GetValue().SetLong(step);
            model.push_back({name, step});
            unsorted = true;
            break;
        case 3:
            sortedMode = !sortedMode;
            args.SetSortedMode(sortedMode);
            break;
        default: {
            args.Add(name).GetValue().SetLong(step);
            size_t at = model.size();
            if (sortedMode && !unsorted) {
                // Behind the last of the name; without one, before the first argument of the
                // least greater name (in a sorted list, the first greater argument).
                int64_t last = -1, greater = -1;
                for (size_t i = 0; i < model.size(); ++i) {
                    int c = CompareArgNames(model[i].name, name);
                    if (c == 0) last = static_cast<int64_t>(i);
                    if (c > 0 && (greater < 0 || CompareArgNames(model[i].name, model[static_cast<size_t>(greater)].name) < 0))
                        greater = static_cast<int64_t>(i);
                }
                if (last >= 0) at = static_cast<size_t>(last) + 1;
                else if (greater >= 0) at = static_cast<size_t>(greater);
            }
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), {name, step});
        }
        }
        ASSERT_EQ(args.GetCount(), model.size()) << step;
        for (const std::string& stem : stems) {
            bool inModel = false;
            for (const Entry& e : model)
                inModel = inModel || (e.name.size() >= stem.size() && CompareArgNames(e.name.substr(0, stem.size()), stem) == 0);
            ASSERT_EQ(args.HasNameStartingWith(stem), inModel) << step << " " << stem;
        }
        for (const std::string& n : names) {
            int64_t at = firstOf(n);
            HValue* found = args.FindValue(n);
            ASSERT_EQ(found != nullptr, at >= 0) << step << " " << n;
            if (found) {
                ASSERT_EQ(found->AsInt(), model[static_cast<size_t>(at)].value) << step << " " << n;
            }
        }
        if (step % 50 == 0) {
            for (size_t i = 0; i < model.size(); ++i)
                ASSERT_EQ(args.GetAt(i).GetValue().AsInt(), model[i].value) << step << " at " << i;
        }
    }
    // Positions in order, backwards and at random.
    for (size_t i = 0; i < model.size(); ++i) EXPECT_EQ(args.GetAt(i).GetValue().AsInt(), model[i].value) << i;
    for (size_t i = model.size(); i-- > 0;) EXPECT_EQ(args.GetAt(i).GetValue().AsInt(), model[i].value) << i;
    for (size_t k = 0; k < 200; ++k) {
        x = x * 1103515245u + 12345u;
        size_t i = (x >> 8) % model.size();
        EXPECT_EQ(args.GetAt(i).GetValue().AsInt(), model[i].value) << i;
    }
    EXPECT_THROW(args.GetAt(model.size()), HInvalidArgumentException);
}

// A walk over one name keeps its place when the body of the walk removes arguments, and meets
// an argument of its name added behind its place.
TEST_F(ArgumentStore, WalkOverOneNameSurvivesRemovalsAndAdditions) {
    args.SetSortedMode(true);
    for (int32_t i = 1; i <= 3; ++i) Add("a", i);
    Add("b", 9);
    std::vector<int32_t> seen;
    args.SetNameFilter("A");
    while (args.HasNextNamed()) {
        HProperty& p = args.NextNamed();
        seen.push_back(p.GetValue().AsInt());
        if (seen.size() == 1) {
            EXPECT_TRUE(args.Remove("a"));  // the one just met
            Add("a", 4);
        }
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3, 4}));
}

}  // namespace
