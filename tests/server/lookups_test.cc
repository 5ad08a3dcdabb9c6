// Object look-ups by name (the errors 501 and 502).
#include <gtest/gtest.h>

#include "tests/objstore/store_fixture.h"
#include "objstore/object_lookups.h"

namespace {

// Turns the outcome of a look-up into a number: the code of the HServerException that f throws, or
// 0 when f returns normally. Another type of exception is not caught here and fails the calling
// test.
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
    // The name is matched without regard to case, so "files" finds "Files", and kind 0 puts no
    // condition on the list's kind.
    EXPECT_EQ(GetChildObject(owner, "files", 0, nullptr), list);
    // Present but of another kind: 501 even with a class to create.
    EXPECT_EQ(CodeOf([&] { GetChildObject(owner, "Files", kKindRecord, "Record"); }), 501);
    EXPECT_EQ(CodeOf([&] { GetChildObject(owner, "Missing", 0, nullptr); }), 501);

    // A missing name with a class creates the child and attaches it to the owner. The repeated
    // call must find that same object instead of making another.
    HObject* made = GetChildObject(owner, "Logs", kKindTarget, "Object");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(owner->GetObject("Logs"), made);
    EXPECT_EQ(GetChildObject(owner, "Logs", kKindTarget, "Object"), made);

    // Each row uses a name the owner does not have, so the call gets as far as creating and fails
    // there with 502 rather than 501. In row "C" the class exists, but an "Object" is not the
    // collection asked for.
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
    using enum RelationKind;
    EXPECT_EQ(CodeOf([&] { GetOrCreateRelation(&plain, "Members", MemberList, "Owner", "Relation"); }), 501);
    for (RelationKind kind : {Peer, Member, KeyedMember})
        EXPECT_EQ(CodeOf([&] { GetOrCreateRelation(owner, "Link", kind, "Back", "Relation"); }), 501)
            << static_cast<int32_t>(kind);
    // A refusal must leave nothing attached, or the owner would keep a relation that no caller got
    // back.
    EXPECT_EQ(owner->GetRelationCount(), 0);
    EXPECT_EQ(CodeOf([&] { GetOrCreateRelation(owner, "Members", MemberList, nullptr, "Relation"); }), 501);

    HObject* members = GetOrCreateRelation(owner, "Members", MemberList, "Owner", "Relation");
    ASSERT_NE(AsCollection(members), nullptr);
    EXPECT_EQ(GetOrCreateRelation(owner, "Members", MemberList, "Owner", "Relation"), members);
}

// A page that only reads opens its store for reading: a child or relation made on first use is
// then an empty stand-in, never attached, so the read succeeds and nothing is left to commit.
TEST_F(LookupTest, StoreOpenForReadingGetsUnattachedStandIns) {
    // The owner must be committed before the store is closed, since the read-only session fetches
    // it anew with GetRootChild.
    StoredTarget("owner");
    ASSERT_EQ(store.Commit(0), 1);
    ASSERT_EQ(store.Close(nullptr), 1);
    ASSERT_EQ(store.Open("mem", kStoreReadOnly, nullptr, 0, 0), 1);
    HTarget* owner = AsTarget(store.GetRootChild("owner"));
    ASSERT_NE(owner, nullptr);

    HObject* list = GetChildObject(owner, "Databases", kKindCollection, "List");
    ASSERT_NE(AsCollection(list), nullptr);
    EXPECT_EQ(AsCollection(list)->GetCount(), 0);
    // The list above is a usable empty collection, yet the owner does not know it: looking the
    // name up directly still gives null.
    EXPECT_EQ(owner->GetObject("Databases"), nullptr);
    HObject* members = GetOrCreateRelation(owner, "Members", RelationKind::MemberList, "Owner", "Relation");
    ASSERT_NE(AsCollection(members), nullptr);
    EXPECT_EQ(owner->GetRelationCount(), 0);
    EXPECT_FALSE(store.IsModified());
    // A change to a stand-in would be lost with it, so it is refused as a change of the store.
    HObject* profile = GetChildObject(owner, "Profile", kKindTarget, "Object");
    EXPECT_THROW(profile->SetProperty("Rows", LongValue(50)), HToolsException);
    // Add reports the refusal by returning false, while SetProperty above throws.
    EXPECT_FALSE(AsCollection(members)->Add(store.CreateObject("Object")));
    EXPECT_FALSE(store.IsModified());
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
    // From here on the objects are fetched from the store again. Head and tail follow the order of
    // the two Add calls, so first is "Alpha" and second is "alpha".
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
    // The last argument is the id of an item to skip. With first left out only "alpha" remains,
    // which does not match "Alpha".
    EXPECT_EQ(FindListItemByName(listObject, "Alpha", nullptr, first->GetID()), nullptr);
    EXPECT_EQ(FindListItemByName(listObject, "7", "Code", 0), second);  // the value's text form
    // A first argument that is no list gives null here, whereas GetListItemById answers it with
    // 501.
    EXPECT_EQ(FindListItemByName(first, "Alpha", nullptr, 0), nullptr);
}

}  // namespace
