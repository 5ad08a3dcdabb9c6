// Call arguments, lines into vectors, and the argument store as the store of template
// variables: sorting, lookups after a sort, removal.
#include <gtest/gtest.h>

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

}  // namespace
