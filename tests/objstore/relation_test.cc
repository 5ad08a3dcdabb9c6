// Relations between targets: the six kinds, both sides kept in step, refusals that change
// nothing, and collections that outlive their owner's in-memory copy.
#include <gtest/gtest.h>

#include "objstore/class_registry.h"
#include "objstore/map.h"
#include "tests/objstore/store_fixture.h"

namespace {

using enum RelationKind;

// A keyed relation collection in the shape of the B-tree relation maps: members filed under
// keys, with the relation hooks called around every change.
class KeyedRelation : public HPersist, public HCalendar, public HRelation {
public:
    static constexpr const char* kClassTag = "TestKeyedRelation";
    explicit KeyedRelation(HDatabase* store) : HPersist(store) {}

    void* QueryKind(int32_t kind) override {
        if (kind == kKindRelation) return static_cast<HRelation*>(this);
        if (kind == kKindMap) return static_cast<HCalendar*>(this);
        return HPersist::QueryKind(kind);
    }
    const char* GetClassTag() override { return kClassTag; }
    int32_t Delete() override {
        if (GetID() == 0) return 0;
        for (auto* p = m_entries.GetHeadPosition(); p; p = p->next)
            OnRemove(m_entries.GetAt(p)->GetObject(GetDatabase()));
        m_entries.RemoveAll();
        return HPersist::Delete();
    }

    int32_t Add(const HValue& key, HObject* member) override {
        if (!OnAdd(member, key)) return 0;
        Entry* e = m_entries.NewItem();
        e->SetID(member->GetID());
        e->key = key;
        SetModified();
        return 1;
    }
    int32_t Remove(const HValue& key, uint32_t id) override {
        auto* node = Find(key, id);
        if (!node) return 0;
        if (!OnRemove(m_entries.GetAt(node)->GetObject(GetDatabase()))) return 0;
        m_entries.RemoveNode(node);
        SetModified();
        return 1;
    }
    int32_t ContainsEntry(const HValue& key, uint32_t id) override { return Find(key, id) ? 1 : 0; }
    int32_t ChangeKey(const HValue& oldKey, uint32_t id, const HValue& newKey) override {
        auto* node = Find(oldKey, id);
        if (!node || !OnKeyChange(m_entries.GetAt(node), newKey)) return 0;
        m_entries.GetAt(node)->key = newKey;
        SetModified();
        return 1;
    }
    HIterator* Begin() override { return nullptr; }

private:
    struct Entry : HCollectionItem {
        HValue key;
    };
    HItems<Entry>::Node* Find(const HValue& key, uint32_t id) {
        for (auto* p = m_entries.GetHeadPosition(); p; p = p->next)
            if (m_entries.GetAt(p)->GetID() == id && m_entries.GetAt(p)->key == key) return p;
        return nullptr;
    }
    HItems<Entry> m_entries;
};

HObjectRegister<KeyedRelation> g_registerKeyed;

HValue Long(int32_t n) {
    HValue v;
    v.SetLong(n);
    return v;
}

class RelationTest : public StoreTest {
protected:
    HRelationItem* Entry(HTarget* t, const char* name) { return t->FindRelationEntry(name); }
    // Asserts the entry's kind and far side.
    void ExpectLink(HTarget* t, const char* name, RelationKind kind, HObject* other, const char* reverse) {
        HRelationItem* e = Entry(t, name);
        ASSERT_NE(e, nullptr) << name;
        EXPECT_EQ(e->m_kind, kind) << name;
        EXPECT_STREQ(e->m_reverseName.GetText(), reverse) << name;
        EXPECT_EQ(t->GetRelation(name), other) << name;
    }
    HCollection* LinkList(HTarget* owner, const char* name, const char* reverse, RelationKind kind = MemberList) {
        HPersist* list = store.CreateObject("Relation");
        EXPECT_EQ(owner->SetRelation(name, list, reverse, kind), 1);
        return AsCollection(list);
    }
};

TEST_F(RelationTest, SetRelationRefusals) {
    HTarget* a = StoredTarget("a");
    HTarget* b = StoredTarget("b");
    HTarget* fresh = AsTarget(store.CreateObject("Object"));
    a->SetProperty("Prop", 1);
    ASSERT_EQ(a->SetObject("Child", store.CreateObject("Object")), 1);
    struct {
        const char* what;
        HTarget* self;
        const char* name;
        HObject* other;
        const char* reverse;
        RelationKind kind;
    } cases[] = {
        {"source without OID", fresh, "P", b, "Q", Peer},
        {"target without OID", a, "P", fresh, "Q", Peer},
        {"empty reverse", a, "P", b, "", Peer},
        {"null reverse", a, "P", b, nullptr, Peer},
        {"reserved name", a, "Relations", b, "Q", Peer},
        {"empty name", a, "", b, "Q", Peer},
        {"property name", a, "prop", b, "Q", Peer},
        {"child name", a, "CHILD", b, "Q", Peer},
        {"kind 5", a, "P", b, "Q", KeyedMember},
        {"kind 6", a, "P", b, "Q", static_cast<RelationKind>(6)},
        {"self", a, "P", a, "Q", Peer},
        {"stored list as collection", a, "L", StoredTarget("stored"), "Q", MemberList},
        {"plain list as collection", a, "L", store.CreateObject("List"), "Q", MemberList},
        {"list where a map is needed", a, "L", store.CreateObject("Relation"), "Q", KeyedMemberList},
        {"map where a list is needed", a, "L", store.CreateObject(KeyedRelation::kClassTag), "Q", PeerList},
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.self->SetRelation(c.name, c.other, c.reverse, c.kind), 0) << c.what;
        EXPECT_EQ(a->GetRelationCount(), 0) << c.what;
        EXPECT_EQ(b->GetRelationCount(), 0) << c.what;
    }
}

TEST_F(RelationTest, PeerLinksBothSidesAndUnlinksOnlyAMatchingBackLink) {
    HTarget* a = StoredTarget("a");
    HTarget* b = StoredTarget("b");
    HTarget* c = StoredTarget("c");
    ASSERT_EQ(a->SetRelation("Partner", b, "PartnerOf", Peer), 1);
    ExpectLink(a, "Partner", Peer, b, "PartnerOf");
    ExpectLink(b, "PartnerOf", Peer, a, "Partner");
    EXPECT_EQ(a->FindRelation("Partner", Member), nullptr);
    EXPECT_EQ(a->RemoveRelation("partner"), 1);
    EXPECT_EQ(b->GetRelationCount(), 0);
    EXPECT_EQ(a->RemoveRelation("Partner"), 0);

    // b's entry points at c, not back at a: removing a's entry leaves it alone.
    ASSERT_EQ(a->SetRelationEntry("P", b, "Q", Peer), 1);
    ASSERT_EQ(b->SetRelationEntry("Q", c, "P", Peer), 1);
    EXPECT_EQ(a->RemoveRelation("P"), 1);
    ExpectLink(b, "Q", Peer, c, "P");
}

TEST_F(RelationTest, ReplacingAPeerMovesTheBackLink) {
    HTarget* a = StoredTarget("a");
    HTarget* b = StoredTarget("b");
    HTarget* c = StoredTarget("c");
    ASSERT_EQ(a->SetRelation("P", b, "Q", Peer), 1);
    ASSERT_EQ(a->SetRelation("P", b, "Q", Peer), 1);  // the same link again
    ExpectLink(b, "Q", Peer, a, "P");
    ASSERT_EQ(a->SetRelation("P", c, "R", Peer), 1);
    EXPECT_EQ(b->GetRelationCount(), 0);
    ExpectLink(a, "P", Peer, c, "R");
    ExpectLink(c, "R", Peer, a, "P");
    EXPECT_EQ(a->SetRelation("P", b, "Q", Member), 0);  // other kind under the name
}

// When the new far side refuses, the old link stays whole on both sides.
TEST_F(RelationTest, RefusedReplacementKeepsTheOldLink) {
    HTarget* a = StoredTarget("a");
    HTarget* b = StoredTarget("b");
    HTarget* c = StoredTarget("c");
    ASSERT_EQ(a->SetRelation("P", b, "Q", Peer), 1);
    c->SetProperty("Q", 1);  // c cannot take the back link
    EXPECT_EQ(a->SetRelation("P", c, "Q", Peer), 0);
    ExpectLink(a, "P", Peer, b, "Q");
    ExpectLink(b, "Q", Peer, a, "P");

    HTarget* owner = StoredTarget("owner");
    LinkList(owner, "Members", "Owner");
    HTarget* x = StoredTarget("x");
    ASSERT_EQ(x->SetRelation("Owner", owner, "Members", Member), 1);
    HTarget* other = StoredTarget("other");  // no list named Members
    EXPECT_EQ(x->SetRelation("Owner", other, "Members", Member), 0);
    ExpectLink(x, "Owner", Member, owner, "Members");
    EXPECT_TRUE(AsCollection(owner->GetRelation("Members"))->Contains(x));
}

TEST_F(RelationTest, MemberListAndMemberLinksFromEitherSide) {
    HTarget* owner = StoredTarget("owner");
    HTarget* x = StoredTarget("x");
    HTarget* y = StoredTarget("y");
    EXPECT_EQ(y->SetRelation("Owner", owner, "Members", Member), 0);  // no list yet
    HCollection* members = LinkList(owner, "Members", "Owner");
    EXPECT_EQ(owner->SetRelation("Members", store.CreateObject("Relation"), "Owner", MemberList), 0);
    ASSERT_TRUE(members->Add(x));
    ExpectLink(x, "Owner", Member, owner, "Members");
    ASSERT_EQ(y->SetRelation("Owner", owner, "Members", Member), 1);
    EXPECT_TRUE(members->Contains(y));
    EXPECT_EQ(members->GetCount(), 2);

    HTarget* busy = StoredTarget("busy");
    busy->SetProperty("owner", 1);
    EXPECT_FALSE(members->Add(busy));
    EXPECT_FALSE(members->Contains(busy));
    EXPECT_FALSE(members->Attach(busy));  // no way round the hooks

    // Removing a member removes its back link, not the member.
    ASSERT_TRUE(members->Remove(x));
    EXPECT_EQ(Entry(x, "Owner"), nullptr);
    EXPECT_EQ(store.LoadObject(x->GetID()), x);
    // The member side removes itself from the list.
    ASSERT_EQ(y->RemoveRelation("Owner"), 1);
    EXPECT_FALSE(members->Contains(y));
}

TEST_F(RelationTest, DeletingTheOwnerDeletesItsListsButNotTheMembers) {
    HTarget* owner = StoredTarget("owner");
    HCollection* members = LinkList(owner, "Members", "Owner");
    HTarget* x = StoredTarget("x");
    ASSERT_TRUE(members->Add(x));
    uint32_t listId = AsPersist(owner->GetRelation("Members"))->GetID();
    ASSERT_EQ(store.RemoveRootChild("owner"), 1);
    EXPECT_EQ(store.LoadObject(listId), nullptr);
    EXPECT_EQ(Entry(x, "Owner"), nullptr);
    EXPECT_EQ(store.LoadObject(x->GetID()), x);
}

TEST_F(RelationTest, PeerListsHoldEachOtherOnce) {
    HTarget* a = StoredTarget("a");
    HTarget* b = StoredTarget("b");
    HCollection* aFriends = LinkList(a, "Friends", "Friends", PeerList);
    HCollection* bFriends = LinkList(b, "Friends", "Friends", PeerList);
    ASSERT_TRUE(aFriends->Add(b));
    EXPECT_EQ(aFriends->GetCount(), 1);
    EXPECT_EQ(bFriends->GetCount(), 1);
    EXPECT_TRUE(bFriends->Contains(a));
    EXPECT_FALSE(bFriends->Add(a));  // already there
    ASSERT_TRUE(bFriends->Remove(a));
    EXPECT_EQ(aFriends->GetCount(), 0);
    EXPECT_EQ(bFriends->GetCount(), 0);

    // A target in its own peer list: the far side is the list itself, which holds it once.
    ASSERT_TRUE(aFriends->Add(a));
    EXPECT_EQ(aFriends->GetCount(), 1);
    ASSERT_TRUE(aFriends->Remove(a));
    EXPECT_EQ(aFriends->GetCount(), 0);
}

TEST_F(RelationTest, KeyedMembersCarryTheirKeyInTheBackLink) {
    HTarget* owner = StoredTarget("owner");
    HPersist* keyed = store.CreateObject(KeyedRelation::kClassTag);
    ASSERT_EQ(owner->SetRelation("ByKey", keyed, "KeyOwner", KeyedMemberList), 1);
    HCalendar* map = AsDWordMap(keyed);
    HTarget* m = StoredTarget("m");
    ASSERT_EQ(map->Add(Long(5), m), 1);
    ExpectLink(m, "KeyOwner", KeyedMember, owner, "ByKey");
    EXPECT_EQ(Entry(m, "KeyOwner")->m_value.AsInt(), 5);

    ASSERT_EQ(map->ChangeKey(Long(5), m->GetID(), Long(8)), 1);
    EXPECT_EQ(Entry(m, "KeyOwner")->m_value.AsInt(), 8);

    // The member side leaves the map under its stored key.
    ASSERT_EQ(m->RemoveRelation("KeyOwner"), 1);
    EXPECT_EQ(map->ContainsEntry(Long(8), m->GetID()), 0);

    ASSERT_EQ(map->Add(Long(1), m), 1);
    ASSERT_EQ(map->Remove(Long(1), m->GetID()), 1);
    EXPECT_EQ(Entry(m, "KeyOwner"), nullptr);

    ASSERT_EQ(map->Add(Long(2), m), 1);
    ASSERT_EQ(store.RemoveRootChild("owner"), 1);  // the map goes, the back link with it
    EXPECT_EQ(Entry(m, "KeyOwner"), nullptr);
}

// The collection finds its owner through the store, so an owner unloaded or read again after
// a commit is never reached through a freed pointer.
TEST_F(RelationTest, CollectionsFollowTheirOwnerAcrossUnloadAndReload) {
    HTarget* owner = StoredTarget("owner");
    HCollection* members = LinkList(owner, "Members", "Owner");
    ASSERT_EQ(store.Commit(0), 1);
    ASSERT_EQ(owner->Unload(), 1);
    HTarget* x = StoredTarget("x");
    ASSERT_TRUE(members->Add(x));
    ExpectLink(x, "Owner", Member, AsTarget(store.GetRootChild("owner")), "Members");

    uint32_t xid = x->GetID();
    CommitAndReload();
    HTarget* owner2 = AsTarget(store.GetRootChild("owner"));
    HCollection* members2 = AsCollection(owner2->GetRelation("Members"));
    ASSERT_NE(members2, nullptr);
    EXPECT_TRUE(members2->ContainsID(static_cast<int32_t>(xid)));
    HTarget* y = StoredTarget("y");
    ASSERT_TRUE(members2->Add(y));
    ExpectLink(y, "Owner", Member, owner2, "Members");
    HTarget* x2 = AsTarget(store.LoadObject(xid));
    ASSERT_EQ(x2->RemoveRelation("Owner"), 1);
    EXPECT_FALSE(members2->ContainsID(static_cast<int32_t>(xid)));
}

TEST_F(RelationTest, RelationEntriesRoundTripWithTheirKeys) {
    HTarget* a = StoredTarget("a");
    HTarget* b = StoredTarget("b");
    HValue key;
    key.SetString("k");
    ASSERT_EQ(a->SetRelationEntry("Rel", b, "Back", KeyedMember, &key), 1);
    uint32_t id = a->GetID(), bid = b->GetID();
    CommitAndReload();
    // name "Rel", target OID, reverse "Back", kind 5, string value "k".
    Bytes relations = {1, 0, 0, 0, 3, 0, 0, 0, 'R', 'e', 'l'};
    for (int i = 0; i < 4; ++i) relations.push_back(static_cast<unsigned char>(bid >> (8 * i)));
    Bytes tail = {4, 0, 0, 0, 'B', 'a', 'c', 'k', 5, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 'k'};
    relations.insert(relations.end(), tail.begin(), tail.end());
    EXPECT_EQ(store.Record(id), RecordBytes(64, id, "Object", {Zeros(8), relations}));
    HRelationItem* e = AsTarget(store.GetRootChild("a"))->FindRelationEntry("rel");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->m_value.GetString(), "k");
}

}  // namespace
