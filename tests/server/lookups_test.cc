// Object look-ups by name (the errors 501 and 502), the template-variable map, and the
// Shift_JIS text helpers of the server.
#include <gtest/gtest.h>

#include "server/reference_map.h"
#include "server/server_global.h"
#include "tests/objstore/store_fixture.h"

namespace {

int32_t CodeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const HServerException& e) {
        return e.GetCode();
    }
    return 0;
}

class LookupTest : public StoreTest {};

TEST_F(LookupTest, GetChildObject) {
    HTarget* owner = StoredTarget("owner");
    HObject* list = store.CreateObject("List");
    ASSERT_EQ(owner->SetObject("Files", list), 1);

    EXPECT_EQ(GetChildObject(owner, "Files", kKindCollection, nullptr), list);
    EXPECT_EQ(GetChildObject(owner, "files", 0, nullptr), list);
    // Present but of another kind: 501 even with a class to create.
    EXPECT_EQ(CodeOf([&] { GetChildObject(owner, "Files", kKindRecord, "Record"); }), 501);
    EXPECT_EQ(CodeOf([&] { GetChildObject(owner, "Missing", 0, nullptr); }), 501);

    HObject* made = GetChildObject(owner, "Logs", kKindTarget, "Object");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(owner->GetObject("Logs"), made);
    EXPECT_EQ(GetChildObject(owner, "Logs", kKindTarget, "Object"), made);

    struct Refusal {
        const char* what;
        const char* name;
        int32_t kind;
        const char* className;
    } refusals[] = {
        {"unregistered class", "A", 0, "NoSuchClass"},
        {"relation list as a child", "B", 0, "Relation"},
        {"created of another kind", "C", kKindCollection, "Object"},
    };
    for (const Refusal& r : refusals)
        EXPECT_EQ(CodeOf([&] { GetChildObject(owner, r.name, r.kind, r.className); }), 502) << r.what;

    // An owner that is no stored object cannot hold a new child.
    HObject plain;
    EXPECT_EQ(CodeOf([&] { GetChildObject(&plain, "X", 0, "Object"); }), 502);
}

TEST_F(LookupTest, GetOrCreateRelation) {
    HTarget* owner = StoredTarget("owner");
    HObject plain;
    EXPECT_EQ(CodeOf([&] { GetOrCreateRelation(&plain, "Members", MemberList, "Owner", "Relation"); }), 501);
    for (int32_t kind : {Peer, Member, KeyedMember})
        EXPECT_EQ(CodeOf([&] { GetOrCreateRelation(owner, "Link", kind, "Back", "Relation"); }), 501) << kind;
    EXPECT_EQ(owner->GetRelationCount(), 0);
    EXPECT_EQ(CodeOf([&] { GetOrCreateRelation(owner, "Members", MemberList, nullptr, "Relation"); }), 501);

    HObject* members = GetOrCreateRelation(owner, "Members", MemberList, "Owner", "Relation");
    ASSERT_NE(AsCollection(members), nullptr);
    EXPECT_EQ(GetOrCreateRelation(owner, "Members", MemberList, "Owner", "Relation"), members);
}

TEST_F(LookupTest, ListMembersByIdAndName) {
    HObject* listObject = store.CreateObject("List");
    ASSERT_EQ(store.SetRootChild("list", listObject), 1);
    HCollection* list = AsCollection(listObject);
    HTarget* a = AsTarget(store.CreateObject("Object"));
    HTarget* b = AsTarget(store.CreateObject("Object"));
    a->SetProperty("Name", "Alpha");
    b->SetProperty("Name", "alpha");
    b->SetProperty("Code", 7);
    ASSERT_TRUE(list->Add(a));
    ASSERT_TRUE(list->Add(b));
    CommitAndReload();
    listObject = store.GetRootChild("list");
    HObject* first = AsCollection(listObject)->GetHead();
    HObject* second = AsCollection(listObject)->GetTail();

    EXPECT_EQ(GetListItemById(listObject, static_cast<int32_t>(second->GetID()), kKindTarget), second);
    EXPECT_EQ(CodeOf([&] { GetListItemById(listObject, 99999, 0); }), 501);
    EXPECT_EQ(CodeOf([&] { GetListItemById(listObject, static_cast<int32_t>(first->GetID()), kKindCollection); }), 501);
    EXPECT_EQ(CodeOf([&] { GetListItemById(first, 1, 0); }), 501);

    EXPECT_EQ(FindListItemByName(listObject, "Alpha", nullptr, 0), first);
    EXPECT_EQ(FindListItemByName(listObject, "alpha", nullptr, 0), second);  // case counts
    EXPECT_EQ(FindListItemByName(listObject, "Alpha", nullptr, first->GetID()), nullptr);
    EXPECT_EQ(FindListItemByName(listObject, "7", "Code", 0), second);  // the value's text form
    EXPECT_EQ(FindListItemByName(first, "Alpha", nullptr, 0), nullptr);
}

TEST(ReferenceMapTest, CellsByNameIgnoringCase) {
    HReferenceMap map;
    HObject a, b;
    map.GetOrAdd("Row") = &a;
    EXPECT_EQ(map.Lookup("ROW"), &a);
    map.GetOrAdd("row") = &b;
    EXPECT_EQ(map.Lookup("Row"), &b);
    EXPECT_EQ(map.GetOrAdd("New"), nullptr);
    EXPECT_EQ(map.Remove("NEW"), 1);
    EXPECT_EQ(map.Remove("NEW"), 0);
    EXPECT_EQ(map.Lookup("New"), nullptr);
}

// "\x82\xA0" is a double-byte character; 0xF0 begins none for these helpers.
TEST(TextHelperTest, TruncateWithDots) {
    struct Case {
        const char* text;
        int32_t maxBytes, dots, keepWhole;
        const char* out;
    } cases[] = {
        {"abcdef", 3, 3, 0, "abc..."},
        {"abc", 3, 3, 0, "abc"},
        {"abcdef", 3, 0, 0, "abc"},
        {"abcdef", 3, 2, 0, "abc.."},
        {"abcdef", 3, 9, 0, "abc....."},
        {"abcdef", 3, -1, 0, "abc"},
        {"ab\x82\xA0" "cd", 3, 0, 1, "ab"},
        {"ab\x82\xA0" "cd", 3, 0, 0, "ab\x82\xA0"},
        {"a\x82\xA0" "cd", 3, 3, 1, "a\x82\xA0..."},
        {"ab\xF0\xA0" "cd", 3, 0, 1, "ab\xF0"},
    };
    for (const Case& c : cases) {
        HString out;
        TruncateWithDots(c.text, c.maxBytes, out, c.dots, c.keepWhole);
        EXPECT_STREQ(out.GetText(), c.out) << c.text << " " << c.maxBytes << " " << c.keepWhole;
    }
}

TEST(TextHelperTest, TruncateMiddleWithDots) {
    struct Case {
        const char* text;
        int32_t start, count, dots, dropSplit;
        const char* out;
        int32_t taken;
    } cases[] = {
        {"abcdef", 2, 2, 3, 0, "cd...", 2},
        {"abcdef", 2, 9, 3, 0, "cdef", 4},
        {"a\x82\xA0" "bcd", 2, 2, 0, 0, "bc", 2},  // start on a second byte moves on
        {"ab\x82\xA0" "cd", 1, 2, 0, 1, "b", 1},
        {"ab\x82\xA0" "cd", 1, 2, 0, 0, "b\x82\xA0", 3},
        {"a\x82\xA0", 2, 5, 0, 0, "", 0},  // the moved start is the end of the text
        {"abc", 10, 2, 3, 0, "", 0},
    };
    for (const Case& c : cases) {
        HString out;
        EXPECT_EQ(TruncateMiddleWithDots(c.text, c.start, c.count, out, c.dots, c.dropSplit), c.taken) << c.text;
        EXPECT_STREQ(out.GetText(), c.out) << c.text << " " << c.start;
    }
}

TEST(TextHelperTest, UrlEncodeText) {
    struct Case {
        std::string in;
        const char* out;
    } cases[] = {
        {"a b/c", "a+b%2Fc"},
        {"\x82\x60" "Z", "%82%60Z"},  // both bytes escaped, also a trail byte that is a letter
        {std::string("x\0y", 3), "x%00y"},
        {"~-_.", "%7E%2D%5F%2E"},
    };
    for (const Case& c : cases) {
        std::vector<char> out(c.in.size() * 3 + 1);
        UrlEncodeText(c.in.data(), out.data(), static_cast<int32_t>(c.in.size()));
        EXPECT_STREQ(out.data(), c.out);
    }
}

TEST(TextHelperTest, NormalizeWindowsPath) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {" D:/data//files/ ", "D:\\data\\files"},
        {"\t\\\\\\\\srv\\\\x\r\n", "\\srv\\x"},
        {"C:\\", "C:"},
        {"   ", ""},
        {"\x95\x5C/", "\x95\x5C"},  // a trailing second byte 0x5C is no separator
    };
    for (const Case& c : cases) {
        HString path(c.in);
        NormalizeWindowsPath(path);
        EXPECT_STREQ(path.GetText(), c.out) << c.in;
    }
}

}  // namespace
