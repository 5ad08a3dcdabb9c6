// Stored lists: the owning object list and the value list, their byte forms and their walks.
#include <gtest/gtest.h>

#include "tests/objstore/store_fixture.h"

namespace {

// Exercises two kinds of stored list, one holding object identifiers and one holding values,
// against a fresh in-memory store. A test either puts raw records into the store and loads them,
// or hangs a new list under the root so that it has an identifier, then changes it and checks
// order, return values or record bytes. Members are looked up through the store when asked for, so
// some tests delete or unload them behind the list. Identifiers are copied before a deletion,
// because the object's pointer is of no use afterwards.
class ListTest : public StoreTest {
protected:
    HContainerList* StoredList(const char* name = "list") {
        HContainerList* list = New<HContainerList>("List");
        EXPECT_EQ(store.SetRootChild(name, list), 1);
        return list;
    }
    // Reads identifiers without loading the members, so it also works for a list naming objects
    // that have no record, such as 7 and 9 below.
    std::vector<uint32_t> Ids(HContainerList* list) {
        std::vector<uint32_t> ids;
        for (int32_t i = 0; i < list->GetCount(); ++i) ids.push_back(list->GetIDAt(i));
        return ids;
    }
};

TEST_F(ListTest, GoldenBytesOfEmptyListAndListWithMembers) {
    // The payload is a four-byte little-endian count followed by one four-byte identifier per
    // member.
    store.PutRecord(2, RecordBytes(64, 2, "List", {{0, 0, 0, 0}}));
    store.PutRecord(3, RecordBytes(64, 3, "List", {{2, 0, 0, 0, 7, 0, 0, 0, 9, 0, 0, 0}}));
    auto* empty = dynamic_cast<HContainerList*>(store.LoadObject(2));
    auto* two = dynamic_cast<HContainerList*>(store.LoadObject(3));
    ASSERT_TRUE(empty && two);
    EXPECT_EQ(empty->GetCount(), 0);
    EXPECT_EQ(Ids(two), (std::vector<uint32_t>{7, 9}));
    // The tag "List" takes 4 bytes, the three header words 12, the count 4 and the two identifiers
    // 8. That makes 28, without the zeros that fill the 64-byte block.
    EXPECT_EQ(two->GetSaveSize(), 4 + 12 + 4 + 8);
    // Written back unchanged.
    empty->SetModified();
    // The records put above would compare equal even if nothing were written, so both lists are
    // marked modified before the commit.
    two->SetModified();
    ASSERT_EQ(store.Commit(0), 1);
    EXPECT_EQ(store.Record(2), RecordBytes(64, 2, "List", {{0, 0, 0, 0}}));
    EXPECT_EQ(store.Record(3), RecordBytes(64, 3, "List", {{2, 0, 0, 0, 7, 0, 0, 0, 9, 0, 0, 0}}));
}

TEST_F(ListTest, AddRefusesUntilTheListIsStoredAndTakesOnlyNewObjects) {
    HContainerList* loose = New<HContainerList>("List");
    EXPECT_FALSE(loose->Add(store.CreateObject("Object")));  // the list has no OID
    HContainerList* list = StoredList();
    HTarget* stored = StoredTarget("t");
    EXPECT_FALSE(list->Add(stored));     // already has an OID
    EXPECT_TRUE(list->Attach(stored));   // linking is how stored objects join
    EXPECT_FALSE(list->Attach(stored));  // once
    HPersist* fresh = store.CreateObject("Object");
    EXPECT_TRUE(list->AddHead(fresh));
    EXPECT_NE(fresh->GetID(), 0u);
    EXPECT_EQ(Ids(list), (std::vector<uint32_t>{fresh->GetID(), stored->GetID()}));
    EXPECT_FALSE(list->Attach(store.CreateObject("Object")));  // no OID

    // An object of a second store is just as new as the one AddHead took, so only its store can be
    // the ground for refusing it.
    HMemoryStore other;
    ASSERT_EQ(other.Create("other", kStoreReadWrite, nullptr), 1);
    EXPECT_FALSE(list->Add(other.CreateObject("Object")));
}

TEST_F(ListTest, HeadTailAndRemovalOnEmptyAndFilledLists) {
    HContainerList* list = StoredList();
    EXPECT_FALSE(list->RemoveHead());
    EXPECT_FALSE(list->RemoveTail());
    EXPECT_EQ(list->GetHead(), nullptr);
    HPersist* a = store.CreateObject("Object");
    EXPECT_TRUE(list->AddHead(a));  // empty list: appends
    HPersist* b = store.CreateObject("Object");
    ASSERT_TRUE(list->Add(b));
    EXPECT_EQ(list->GetHead(), a);
    EXPECT_EQ(list->GetTail(), b);
    // RemoveTail deletes the object, so its identifier has to be read while the pointer is still
    // valid.
    uint32_t bid = b->GetID();
    EXPECT_TRUE(list->RemoveTail());  // a plain list deletes what it removes
    EXPECT_EQ(store.LoadObject(bid), nullptr);
    EXPECT_FALSE(list->RemoveByID(static_cast<int32_t>(bid)));
}

TEST_F(ListTest, ReorderMovesTheListedMembersToTheEnd) {
    HContainerList* list = StoredList();
    uint32_t id[3];
    for (uint32_t& i : id) {
        HPersist* m = store.CreateObject("Object");
        ASSERT_TRUE(list->Add(m));
        i = m->GetID();
    }
    HDWordArray order;
    // An order without entries changes nothing and is reported as false.
    EXPECT_FALSE(list->Reorder(order));
    order.Add(id[1]);
    order.Add(999);  // unknown: skipped
    order.Add(id[0]);
    // The entries are handled in turn: from 0, 1, 2 moving id[1] gives 0, 2, 1, then 999 is passed
    // over, and moving id[0] gives 2, 1, 0. Members not named keep their place at the front.
    EXPECT_TRUE(list->Reorder(order));
    EXPECT_EQ(Ids(list), (std::vector<uint32_t>{id[2], id[1], id[0]}));
}

TEST_F(ListTest, ReverseWalkEndsWithAReload) {
    HContainerList* list = StoredList();
    std::vector<HPersist*> members;
    for (int i = 0; i < 3; ++i) {
        members.push_back(store.CreateObject("Object"));
        ASSERT_TRUE(list->Add(members.back()));
    }
    HValue one;
    one.SetLong(1);
    list->SetProperty("reverse", one);
    std::vector<HObject*> seen;
    // Next both returns the member and advances, so the loop needs no step of its own.
    for (HIterator* it = list->GetIterator(); it->HasMore();) seen.push_back(it->Next());
    EXPECT_EQ(seen, (std::vector<HObject*>{members[2], members[1], members[0]}));
    // The walk leaves the list itself at its end, where Next throws instead of returning null.
    EXPECT_THROW(list->Next(), HInvalidArgumentException);

    CommitAndReload();
    auto* again = dynamic_cast<HContainerList*>(store.GetRootChild("list"));
    ASSERT_NE(again, nullptr);
    // The direction is state of the loaded list only; after a reload it walks forward again.
    EXPECT_EQ(again->IsReverse(), 0);
}

TEST_F(ListTest, MembersGoneFromTheStoreAreSkippedAndRemovable) {
    HContainerList* list = StoredList();
    HTarget* keeper = StoredTarget("keeper");
    HPersist* a = store.CreateObject("Object");
    ASSERT_TRUE(list->Add(a));
    ASSERT_TRUE(list->Attach(keeper));
    uint32_t aid = a->GetID();
    ASSERT_EQ(a->Delete(), 1);  // gone behind the list's back
    EXPECT_EQ(list->GetByID(static_cast<int32_t>(aid)), nullptr);
    // GetHead looks at the first identifier only and does not move on to the keeper, whereas the
    // iterator below does skip the missing member.
    EXPECT_EQ(list->GetHead(), nullptr);
    std::vector<HObject*> seen;
    for (HIterator* it = list->GetIterator(); it->HasMore();) seen.push_back(it->Next());
    EXPECT_EQ(seen, std::vector<HObject*>{keeper});
    // Removal compares identifiers, so the dead entry can go although no object can be loaded for
    // it.
    EXPECT_TRUE(list->RemoveByID(static_cast<int32_t>(aid)));
    EXPECT_EQ(list->GetCount(), 1);
}

// The list holds identifiers, so unloading or reloading a member never leaves it pointing at
// freed memory: the next read finds the object again through the store.
TEST_F(ListTest, UnloadedAndReloadedMembersAreFoundAgain) {
    HContainerList* list = StoredList();
    HTarget* m = AsTarget(store.CreateObject("Object"));
    ASSERT_TRUE(list->Add(m));
    m->SetProperty("P", 42);
    // The property has to reach the record before the unload, since the object found later is
    // built from that record.
    ASSERT_EQ(store.Commit(0), 1);
    uint32_t id = m->GetID();
    ASSERT_EQ(m->Unload(), 1);
    EXPECT_EQ(store.FindLoaded(id), nullptr);
    HObject* again = list->GetHead();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetProperty("P").AsInt(), 42);
    EXPECT_TRUE(list->Contains(again));
}

TEST_F(ListTest, DeletingAListDeletesItsMembers) {
    HContainerList* list = StoredList();
    HPersist* a = store.CreateObject("Object");
    ASSERT_TRUE(list->Add(a));
    uint32_t aid = a->GetID();
    // Removing the root's child deletes the list, and the list takes its members with it.
    ASSERT_EQ(store.RemoveRootChild("list"), 1);
    EXPECT_EQ(store.LoadObject(aid), nullptr);
}

TEST_F(ListTest, DetachKeepsTheMember) {
    HContainerList* list = StoredList();
    HTarget* t = StoredTarget("t");
    ASSERT_TRUE(list->Attach(t));
    // Detach only drops the identifier, unlike RemoveTail, so the target stays loaded and its
    // pointer may still be used.
    EXPECT_TRUE(list->Detach(t));
    EXPECT_FALSE(list->Detach(t));
    EXPECT_EQ(store.LoadObject(t->GetID()), t);
}

class ValuesTest : public StoreTest {
protected:
    void SetUp() override {
        // The base SetUp creates the store, so it must run before New asks that store for an
        // object.
        StoreTest::SetUp();
        values = New<HValues>("Items");
        ASSERT_EQ(store.SetRootChild("v", values), 1);
    }
    static HValue Long(int32_t n) {
        HValue v;
        v.SetLong(n);
        return v;
    }
    std::vector<int32_t> Longs() {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < values->GetCount(); ++i) out.push_back(values->GetAt(i).AsInt());
        return out;
    }
    // Set in SetUp and owned by the store, not by the fixture; after a reload the list is fetched
    // again from the root.
    HValues* values = nullptr;
};

TEST_F(ValuesTest, InsertSetAndRemoveByIndex) {
    values->Add(Long(1));
    // A negative index appends just as one past the end does, so the list grows from 1 to 1, 2 and
    // then to 1, 2, 3 before 0 goes to the front.
    EXPECT_TRUE(values->InsertAt(-1, Long(2)));
    EXPECT_TRUE(values->InsertAt(7, Long(3)));  // past the end: appends
    EXPECT_TRUE(values->InsertAt(0, Long(0)));
    EXPECT_EQ(Longs(), (std::vector<int32_t>{0, 1, 2, 3}));
    // With four values, index 4 is the first one outside; SetAt refuses it where InsertAt would
    // append.
    EXPECT_FALSE(values->SetAt(4, Long(9)));
    EXPECT_FALSE(values->SetAt(-1, Long(9)));
    EXPECT_TRUE(values->SetAt(3, Long(9)));
    EXPECT_EQ(values->GetAt(-1).GetType(), kValueUndef);
    // The addresses are compared because a read out of range returns the shared empty value
    // itself.
    EXPECT_EQ(&values->GetAt(4), &HValue::Empty());
    EXPECT_FALSE(values->Add(HValue()));
    HValue pointer;
    pointer.SetPointer(values);
    EXPECT_FALSE(values->Add(pointer));
    EXPECT_TRUE(values->RemoveAt(0));
    // Three values are left after the removal above, so index 3 is now outside.
    EXPECT_FALSE(values->RemoveAt(3));
    EXPECT_EQ(Longs(), (std::vector<int32_t>{1, 2, 9}));
}

TEST_F(ValuesTest, RemoveTakesEveryEqualValue) {
    for (int n : {5, 1, 5, 2, 5}) values->Add(Long(n));
    HValue text;
    text.SetString("5");
    values->Remove(text);  // a string is not a long
    EXPECT_EQ(values->GetCount(), 5);
    values->Remove(Long(5));
    EXPECT_EQ(Longs(), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(values->Find(Long(2)), 1);
    EXPECT_FALSE(values->Contains(Long(5)));
}

TEST_F(ValuesTest, GoldenBytesAndRoundTrip) {
    values->Add(Long(5));
    HValue s;
    s.SetString("ab");
    values->Add(s);
    uint32_t id = values->GetID();
    // The tag takes 5 bytes, the header words 12 and the count 4. The long needs 8 for type and
    // value, and the string 10 for type, length and two characters, 39 in total.
    EXPECT_EQ(values->GetSaveSize(), 5 + 12 + 4 + 8 + 10);
    CommitAndReload();
    // After the count of 2 come type 1 with the value 5, then type 3 with length 2 and the
    // characters, without a terminator.
    EXPECT_EQ(store.Record(id), RecordBytes(64, id, "Items",
                                            {{2, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 'a', 'b'}}));
    HVector* again = AsVector(store.GetRootChild("v"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetAt(0).AsInt(), 5);
    EXPECT_STREQ(again->GetAt(1).GetString(), "ab");
    std::vector<int32_t> types;
    for (HVectorIterator* it = again->GetIterator(); it->HasMore();) types.push_back(it->Next().GetType());
    EXPECT_EQ(types, (std::vector<int32_t>{kValueLong, kValueString}));
}

}  // namespace
