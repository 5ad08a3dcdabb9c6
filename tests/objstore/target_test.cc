// Targets and records: properties, children (SetObject, RemoveObject, Delete, Unload), field
// values, their byte forms and what survives a reload.
#include <gtest/gtest.h>

#include "tests/objstore/store_fixture.h"

namespace {

using TargetTest = StoreTest;

// Builds the typed values that the tests hand to targets and records, and checks how those objects
// keep properties, children and numbered fields. A test stores an object under the root, changes
// it, and often commits and reloads, so that the final checks see what the record holds and not
// what was in memory. Children form a tree: identifiers, deletion and unloading pass from a parent
// to what lies below it. The later part writes records by hand whose children, links or members
// lead back to their start, and runs the same operations over them.
HValue Text(const char* s) {
    HValue v;
    v.SetString(s);
    return v;
}

HValue Long(int32_t n) {
    HValue v;
    v.SetLong(n);
    return v;
}

TEST_F(TargetTest, PropertyNamesIgnoreCaseAndKeepTheFirstSpelling) {
    HTarget* t = StoredTarget("t");
    t->SetProperty("Title", "one");
    t->SetProperty("TITLE", Text("two"));
    EXPECT_EQ(t->GetPropertyCount(), 1);
    EXPECT_STREQ(t->GetProperty("title").GetString(), "two");
    // The identifier is needed for the record lookup after the reload, when the old pointer may no
    // longer be used.
    uint32_t id = t->GetID();
    CommitAndReload();
    // The key is stored as first spelled: 1 entry, "Title", string "two".
    Bytes want = RecordBytes(64, id, "Object",
                             {{1, 0, 0, 0, 5, 0, 0, 0, 'T', 'i', 't', 'l', 'e', 3, 0, 0, 0, 3, 0, 0, 0, 't', 'w', 'o'},
                              Zeros(8)});
    // The eight zero bytes after the property are the counts of children and of relations, both
    // zero.
    EXPECT_EQ(store.Record(id), want);
}

TEST_F(TargetTest, EmptyValueRemovesButTypedEmptyTextStores) {
    HTarget* t = StoredTarget("t");
    // Plain text goes in as a string even when it is empty, while the same text wrapped in a value
    // removes the property two lines below.
    t->SetProperty("A", "");
    EXPECT_EQ(t->GetProperty("A").GetType(), kValueString);
    t->SetProperty("A", Text(""));
    EXPECT_EQ(t->GetPropertyCount(), 0);
    t->SetProperty("B", 5);
    t->SetProperty("B", HValue());
    // A missing property yields the shared empty value itself, hence the comparison of addresses.
    EXPECT_EQ(&t->GetProperty("B"), &HValue::Empty());
    HValue pointer;
    pointer.SetPointer(t);
    t->SetProperty("C", pointer);
    // Neither the removed "B" nor the refused pointer left an entry behind.
    EXPECT_EQ(t->GetPropertyCount(), 0);
}

TEST_F(TargetTest, TypedPropertiesRoundTrip) {
    HTarget* t = StoredTarget("t");
    HDate date{2024, 2, 29};
    HTime time{13, 5, 7, 9};
    HDateTime dt{date, time};
    time_t stamp = 1700000000;
    t->SetProperty("L", 7);
    t->SetProperty("D", 2.5);
    // The third argument is a length, so only "ab" of "abc" is kept.
    t->SetProperty("S", "abc", 2);
    t->SetProperty("H", HString("h"));
    t->SetProperty("Ts", stamp);
    t->SetProperty("Da", date);
    t->SetProperty("Ti", time);
    t->SetProperty("Dt", dt);
    CommitAndReload();
    HObject* u = store.GetRootChild("t");
    ASSERT_NE(u, nullptr);
    struct {
        const char* name;
        int32_t type;
        const char* text;
    } cases[] = {
        {"L", kValueLong, "7"},           {"D", kValueDouble, "2.500000"}, {"S", kValueString, "ab"},
        {"H", kValueString, "h"},         {"Ts", kValueTimeStamp, "ts.1700000000"},
        {"Da", kValueDate, "da.2024.2.29"}, {"Ti", kValueTime, "tm.13.5.7"},
        {"Dt", kValueDateTime, "dt.2024.2.29.13.5.7"},
    };
    // Both type and text are compared, since a long 7 and a string "7" would give the same text.
    for (auto& c : cases) {
        EXPECT_EQ(u->GetProperty(c.name).GetType(), c.type) << c.name;
        EXPECT_STREQ(u->GetProperty(c.name).AsString(), c.text) << c.name;
    }
    // The text form of a time, "tm.13.5.7", leaves out the hundredths, so they are checked on
    // their own.
    EXPECT_EQ(u->GetProperty("Ti").AsTime().hundredths, 9);
}

TEST_F(TargetTest, OneNameBelongsToOneMap) {
    HTarget* t = StoredTarget("t");
    t->SetProperty("Objects", 1);  // a property may use a reserved name
    EXPECT_EQ(t->GetPropertyCount(), 1);
    struct {
        const char* name;
        int32_t ok;
    } children[] = {{"objects", 0}, {"Properties", 0}, {"RELATIONS", 0}, {"", 0}, {nullptr, 0}, {"Kid", 1}};
    // The reserved names are refused as child names in whatever case they are written, and so are
    // an empty and a null name. "Kid" shows that an ordinary name still goes through on the same
    // target.
    for (auto& c : children)
        EXPECT_EQ(t->SetObject(c.name, store.CreateObject("Object")), c.ok) << (c.name ? c.name : "null");
    // The name is held by a child, so the property is dropped without an error and the read below
    // finds nothing.
    t->SetProperty("kid", 5);  // taken by the child
    EXPECT_EQ(t->GetProperty("Kid").GetType(), kValueUndef);
    t->SetProperty("P", 1);
    // The same rule from the other side: the property "P" blocks a child "p", as case does not
    // count.
    EXPECT_EQ(t->SetObject("p", store.CreateObject("Object")), 0);
}

TEST_F(TargetTest, SetObjectEdgeCases) {
    HTarget* t = StoredTarget("t");
    HTarget* stored = StoredTarget("stored");
    EXPECT_EQ(t->SetObject("a", stored), 0);                           // already stored
    EXPECT_EQ(t->SetObject("a", store.CreateObject("Relation")), 0);  // a relation collection
    EXPECT_EQ(t->SetObject("a", t), 0);
    EXPECT_EQ(t->SetObject("a", nullptr), 0);
    HMemoryStore other;
    ASSERT_EQ(other.Create("o", kStoreReadWrite, nullptr), 1);
    EXPECT_EQ(t->SetObject("a", other.CreateObject("Object")), 0);  // another store
    // None of the refused calls may leave an entry behind.
    EXPECT_EQ(t->GetObjectCount(), 0);

    // On a stored target the child gets its OID at once; replacing it deletes the old one.
    HPersist* first = store.CreateObject("Object");
    ASSERT_EQ(t->SetObject("a", first), 1);
    // Replacing the child deletes this object, so its identifier is saved to look for it
    // afterwards.
    uint32_t firstId = first->GetID();
    EXPECT_NE(firstId, 0u);
    HPersist* second = store.CreateObject("Record");
    ASSERT_EQ(t->SetObject("A", second), 1);
    EXPECT_EQ(store.LoadObject(firstId), nullptr);
    EXPECT_EQ(t->GetObject("a"), second);
    // "A" and "a" are one name, so the second child took the place of the first instead of joining
    // it.
    EXPECT_EQ(t->GetObjectCount(), 1);
}

TEST_F(TargetTest, ChildrenOfANewTargetGetTheirOidsWithIt) {
    HTarget* parent = AsTarget(store.CreateObject("Object"));
    HTarget* child = AsTarget(store.CreateObject("Object"));
    HTarget* grandchild = AsTarget(store.CreateObject("Object"));
    // The tree is built from the bottom up while none of the three objects has an identifier yet.
    ASSERT_EQ(child->SetObject("g", grandchild), 1);
    ASSERT_EQ(parent->SetObject("c", child), 1);
    EXPECT_EQ(child->GetID(), 0u);
    EXPECT_EQ(parent->GetObject("c"), child);
    // Storing the topmost object is enough: the identifiers are handed down through the child to
    // the grandchild.
    ASSERT_EQ(store.SetRootChild("p", parent), 1);
    EXPECT_NE(child->GetID(), 0u);
    EXPECT_NE(grandchild->GetID(), 0u);
    // Nothing of the tree is left in the store's list of new objects once it has been stored.
    EXPECT_EQ(store.GetNewList().GetCount(), 0);
    // Changing the deepest object shows that its own record is written, and that each level can be
    // found again from the one above.
    grandchild->SetProperty("G", 3);
    CommitAndReload();
    HObject* g = store.GetRootChild("p")->GetObject("c")->GetObject("g");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->GetProperty("G").AsInt(), 3);
}

TEST_F(TargetTest, RemoveObjectAndDeleteTakeTheWholeSubtree) {
    HTarget* t = StoredTarget("t");
    HTarget* c = AsTarget(store.CreateObject("Object"));
    ASSERT_EQ(t->SetObject("c", c), 1);
    HPersist* g = store.CreateObject("List");
    ASSERT_EQ(c->SetObject("g", g), 1);
    // The pointers to these objects end with their deletion, so the identifiers are collected
    // first.
    uint32_t cid = c->GetID(), gid = g->GetID(), tid = t->GetID();
    // Committing here makes the records exist, so the deletions below have to remove stored
    // records and not just loaded objects.
    ASSERT_EQ(store.Commit(0), 1);
    EXPECT_EQ(t->RemoveObject("missing"), 0);
    EXPECT_EQ(t->RemoveObject("C"), 1);
    EXPECT_EQ(store.LoadObject(cid), nullptr);
    EXPECT_EQ(store.LoadObject(gid), nullptr);
    // The parent outlives the removal and no longer knows the name.
    EXPECT_EQ(t->GetObject("c"), nullptr);
    EXPECT_EQ(store.RemoveRootChild("t"), 1);
    EXPECT_EQ(store.LoadObject(tid), nullptr);
    ASSERT_EQ(store.Commit(0), 1);
    // ObjectExists is asked after the second commit, when the deletions have been carried out in
    // the store.
    for (uint32_t id : {cid, gid, tid}) EXPECT_EQ(store.ObjectExists(id), 0);
}

TEST_F(TargetTest, UnloadWaitsForModifiedChildrenAndReloadsThemLater) {
    HTarget* t = StoredTarget("t");
    HTarget* c = AsTarget(store.CreateObject("Object"));
    ASSERT_EQ(t->SetObject("c", c), 1);
    ASSERT_EQ(store.Commit(0), 1);
    // This change is in memory only; unloading the parent would take the child along and lose it.
    c->SetProperty("P", 1);
    // The refusal is complete: the target stays loaded at the same address.
    EXPECT_EQ(t->Unload(), 0);
    EXPECT_EQ(store.FindLoaded(t->GetID()), t);
    ASSERT_EQ(store.Commit(0), 1);
    // The unload ends both pointers, so the identifiers are kept for the lookups after it.
    uint32_t tid = t->GetID(), cid = c->GetID();
    EXPECT_EQ(t->Unload(), 1);
    EXPECT_EQ(store.FindLoaded(tid), nullptr);
    EXPECT_EQ(store.FindLoaded(cid), nullptr);
    // The root's entry finds the target again by OID, and the target its child.
    HObject* again = store.GetRootChild("t");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetObject("c")->GetProperty("P").AsInt(), 1);
}

TEST_F(TargetTest, ChildDeletedOnItsOwnReadsAsMissing) {
    HTarget* t = StoredTarget("t");
    HPersist* c = store.CreateObject("Object");
    ASSERT_EQ(t->SetObject("c", c), 1);
    // The child is deleted directly, without passing through the parent that lists it.
    ASSERT_EQ(c->Delete(), 1);
    EXPECT_EQ(t->GetObject("c"), nullptr);
    EXPECT_EQ(t->GetObjectCount(), 1);  // the entry stays
    // The stale entry can still be removed by name, and this counts as success.
    EXPECT_EQ(t->RemoveObject("c"), 1);
}

TEST_F(TargetTest, RemovePropertyMarksModifiedOnlyWhenSomethingGoes) {
    HTarget* t = StoredTarget("t");
    t->SetProperty("P", 1);
    // The commit clears the modified mark, so the checks below see only what RemoveProperty does.
    ASSERT_EQ(store.Commit(0), 1);
    t->RemoveProperty("nothing");
    EXPECT_FALSE(t->IsModified());
    t->RemoveProperty("p");
    EXPECT_TRUE(t->IsModified());
}

// Records read from damaged stores can lead back to an object already being deleted or
// unloaded: a child naming its parent or itself, a back link to the target itself, a list
// holding itself or a member whose child is the list. Each walk ends; nothing is freed twice.
namespace damaged {

// Least significant byte first, as in the records: 258 becomes 2, 1, 0, 0.
Bytes LE(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
// Length first, then the characters without a terminator: "c" becomes 1, 0, 0, 0, 'c'.
Bytes Str(const char* s) {
    Bytes b = LE(static_cast<uint32_t>(std::strlen(s)));
    b.insert(b.end(), s, s + std::strlen(s));
    return b;
}
// Joins into a new buffer, so a caller may pass the bytes gathered so far as the first part and
// assign the result back to them.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// A target's payload: no properties, children (name, OID), relations (name, OID, name, kind).
Bytes Target(uint32_t id, std::initializer_list<std::pair<const char*, uint32_t>> children,
             std::initializer_list<std::pair<uint32_t, int32_t>> relations = {}) {
    Bytes kids = LE(static_cast<uint32_t>(children.size()));
    for (auto& [name, child] : children) kids = Cat({kids, Str(name), LE(child)});
    Bytes rels = LE(static_cast<uint32_t>(relations.size()));
    // Both names are "a", which is the name RemoveRelation is called with below. One more zero
    // word follows the kind.
    for (auto& [other, kind] : relations) rels = Cat({rels, Str("a"), LE(other), Str("a"), LE(kind), LE(0)});
    // The record is resized to the block, so a longer payload would be cut off. One child comes to
    // 39 bytes and one relation to 52, well within 128.
    return RecordBytes(128, id, "Object", {LE(0), kids, rels});
}
// The members are written as given, so a list may name itself or the same member twice.
Bytes List(uint32_t id, const char* tag, std::initializer_list<uint32_t> members) {
    Bytes payload = LE(static_cast<uint32_t>(members.size()));
    for (uint32_t m : members) payload = Cat({payload, LE(m)});
    return RecordBytes(64, id, tag, {payload});
}

}  // namespace damaged

TEST_F(TargetTest, DamagedRecordsLeadingBackEndTheirWalks) {
    using namespace damaged;
    // Each case supplies raw records, the object to start from and an operation that returns 1
    // when it succeeds.
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, Bytes>> records;
        uint32_t start;
        // The lambdas capture nothing, which is what lets them convert to a plain function
        // pointer.
        int32_t (*op)(HPersist*);
        std::vector<uint32_t> gone;  // identifiers no longer in the store afterwards
    } cases[] = {
        {"child naming itself, delete", {{2, Target(2, {{"c", 2}})}}, 2,
         [](HPersist* o) { return o->Delete(); }, {2}},
        {"child naming itself, unload", {{2, Target(2, {{"c", 2}})}}, 2,
         [](HPersist* o) { return o->Unload(); }, {}},
        {"children naming each other, delete", {{2, Target(2, {{"c", 3}})}, {3, Target(3, {{"c", 2}})}}, 2,
         [](HPersist* o) { return o->Delete(); }, {2, 3}},
        {"children naming each other, unload", {{2, Target(2, {{"c", 3}})}, {3, Target(3, {{"c", 2}})}}, 2,
         [](HPersist* o) { return o->Unload(); }, {}},
        {"children naming each other, remove child", {{2, Target(2, {{"c", 3}})}, {3, Target(3, {{"c", 2}})}}, 2,
         [](HPersist* o) { return AsTarget(o)->RemoveObject("c"); }, {3}},
        {"peer link to itself, delete", {{2, Target(2, {}, {{2, 0}})}}, 2,
         [](HPersist* o) { return o->Delete(); }, {2}},
        {"peer link to itself, remove", {{2, Target(2, {}, {{2, 0}})}}, 2,
         [](HPersist* o) { return AsTarget(o)->RemoveRelation("a"); }, {}},
        {"list holding itself, delete", {{4, List(4, "List", {4, 2, 4})}, {2, Target(2, {})}}, 4,
         [](HPersist* o) { return o->Delete(); }, {4, 2}},
        {"list holding itself, remove head", {{4, List(4, "List", {4, 2})}, {2, Target(2, {})}}, 4,
         [](HPersist* o) { return AsCollection(o)->RemoveHead() ? 1 : 0; }, {}},
        {"member whose child is the list, remove all", {{4, List(4, "List", {2})}, {2, Target(2, {{"c", 4}})}}, 4,
         [](HPersist* o) {
             // Member 2 is deleted here and names the list as its child. The list must survive
             // that, because it is asked for its state right after, and only 2 is expected to be
             // gone.
             AsCollection(o)->RemoveAll();
             return AsCollection(o)->IsEmpty() ? 1 : 0;
         },
         {2}},
        {"member whose child is the list, delete", {{4, List(4, "List", {2})}, {2, Target(2, {{"c", 4}})}}, 4,
         [](HPersist* o) { return o->Delete(); }, {4, 2}},
    };
    for (const Case& c : cases) {
        // The cases reuse the identifiers 2, 3 and 4, so each needs a store of its own. Its
        // destruction at the end of the round also has to cope with the circular records.
        HMemoryStore fresh;
        ASSERT_EQ(fresh.Create("mem", kStoreReadWrite, nullptr), 1);
        for (const auto& [id, bytes] : c.records) fresh.PutRecord(id, bytes);
        HPersist* start = fresh.LoadObject(c.start);
        ASSERT_NE(start, nullptr) << c.what;
        // Everything the walk can reach is loaded first, so that it meets loaded objects.
        for (const auto& [id, bytes] : c.records) fresh.LoadObject(id);
        // Asking for the child makes the target follow its own entry as well; where there is no
        // child "c" the result is simply not used.
        if (HTarget* t = AsTarget(start)) t->GetObject("c");
        EXPECT_EQ(c.op(start), 1) << c.what;
        for (uint32_t id : c.gone) EXPECT_EQ(fresh.LoadObject(id), nullptr) << c.what << " " << id;
        // A commit after the walk shows that the store can still write what is left.
        EXPECT_EQ(fresh.Commit(0), 1) << c.what;
    }
}

using RecordTest = StoreTest;

TEST_F(RecordTest, FieldValuesKeepFirstSetOrderAndRemoveOnlyByUndef) {
    auto* r = dynamic_cast<HRecord*>(store.CreateObject("Record"));
    ASSERT_EQ(store.SetRootChild("r", r), 1);
    // Starts from an unmodified record, so that the refused call below can be seen to leave no
    // mark.
    ASSERT_EQ(store.Commit(0), 1);
    // Clearing a field that was never set changes nothing and returns 0.
    EXPECT_EQ(r->SetValue(5, HValue()), 0);
    EXPECT_FALSE(r->IsModified());
    HValue pointer;
    pointer.SetPointer(r);
    EXPECT_EQ(r->SetValue(5, pointer), 0);
    EXPECT_EQ(r->SetValue(9, Long(1)), 1);
    // Empty text is a value of its own here, whereas an empty text value given to SetProperty
    // removes the property.
    EXPECT_EQ(r->SetValue(3, Text("")), 1);
    // Setting field 9 again replaces its value in place, so it stays ahead of field 3 in the
    // record.
    EXPECT_EQ(r->SetValue(9, Long(2)), 1);
    EXPECT_EQ(r->GetValueCount(), 2);
    EXPECT_EQ(r->GetValue(3).GetType(), kValueString);
    EXPECT_EQ(&r->GetValue(4), &HValue::Empty());
    uint32_t id = r->GetID();
    CommitAndReload();
    // The twelve zero bytes are the empty counts of properties, children and relations. Then come
    // the field count 2, field 9 as type 1 with value 2, and field 3 as type 3 with length 0.
    Bytes want = RecordBytes(64, id, "Record",
                             {Zeros(12), {2, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0,
                                          3, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0}});
    EXPECT_EQ(store.Record(id), want);
    HRecord* again = AsRecord(store.GetRootChild("r"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->SetValue(3, HValue()), 1);
    // The undefined value above already took the field out, so there is nothing left to remove.
    EXPECT_EQ(again->RemoveValue(3), 0);
    EXPECT_EQ(again->GetValue(9).AsInt(), 2);
    again->RemoveAllValues();
    EXPECT_TRUE(again->HasNoValues());
}

}  // namespace
