// The persistent base and the store interface: block sizes, object records, the object lists,
// deleting, unloading and the kind views.
#include <gtest/gtest.h>

#include <functional>

#include "objstore/class_registry.h"
#include "tests/objstore/store_fixture.h"

namespace {

// Exercises persistent objects and the store interface through the in-memory store. The cases
// follow an object from CreateObject through its numbering and its place on the modified list to
// the record that Commit writes, then through unloading, deletion and reading back. Expected
// records are built by hand and compared byte for byte, while damaged ones enter through PutRecord
// or go straight to ReadObjectRecord. Several tests commit first, so that what they count
// afterwards comes from their own changes.
TEST(BlockSize, SmallestPowerOfTwoFrom64UpToTheOverflowLimit) {
    struct {
        int32_t saveSize, block;
    } cases[] = {
        {1, 64}, {64, 64}, {65, 128}, {128, 128}, {129, 256}, {4097, 8192},
        {0x2000001, 0x4000000}, {0x4000000, 0x4000000},
    };
    for (auto& c : cases) EXPECT_EQ(BlockSizeFor(c.saveSize), c.block) << c.saveSize;
    try {
        // One byte above 0x4000000, the largest block: doubling once more is not allowed, so the
        // call must raise.
        BlockSizeFor(0x4000001);
        ADD_FAILURE() << "no raise above the limit";
    } catch (const HToolsException& e) {
        EXPECT_EQ(e.GetCode(), 5);
    }
}

using PersistTest = StoreTest;

TEST_F(PersistTest, EmptyRootIsWrittenAsItsGoldenRecord) {
    // "Object", OID 1: three zero counts of payload, block 64.
    EXPECT_EQ(store.Record(1), RecordBytes(64, 1, "Object", {Zeros(12)}));
    // Six bytes of tag, twelve of header (block size, identifier, tag length) and twelve of
    // payload make 30, which fits the smallest block of 64.
    EXPECT_EQ(store.Root()->GetSaveSize(), 6 + 12 + 12);
}

TEST_F(PersistTest, EmptyRecordHasSixteenZeroBytesOfPayload) {
    HPersist* record = store.CreateObject("Record");
    ASSERT_EQ(store.SetRootChild("r", record), 1);
    uint32_t id = record->GetID();
    // The payload is four bytes longer than a plain target's: a count of the record's values
    // follows the three target counts.
    EXPECT_EQ(record->GetSaveSize(), 6 + 12 + 16);
    ASSERT_EQ(store.Commit(0), 1);
    EXPECT_EQ(store.Record(id), RecordBytes(64, id, "Record", {Zeros(16)}));
}

TEST_F(PersistTest, OversizedRecordFailsTheCommit) {
    HTarget* t = StoredTarget("big");
    HString text;
    text.GetBuffer(0x4000000);
    // The text alone stays 10 bytes under the block limit, but the 18 bytes of header and tag
    // already take the record past it.
    text.ReleaseBuffer(0x4000000 - 10);
    t->SetProperty("P", text);
    EXPECT_THROW(store.Commit(0), HToolsException);
}

TEST_F(PersistTest, SetModifiedListsAStoredObjectOnce) {
    ASSERT_EQ(store.Commit(0), 1);
    HTarget* root = store.Root();
    EXPECT_FALSE(store.IsModified());
    root->SetModified();
    // The second call must find the object already listed; a second entry would have it written
    // twice in one commit.
    root->SetModified();
    EXPECT_EQ(store.GetModifiedList().GetCount(), 1);
}

TEST_F(PersistTest, NewObjectIsListedOnlyWhenMadePersistent) {
    ASSERT_EQ(store.Commit(0), 1);
    HPersist* t = store.CreateObject("Object");
    EXPECT_EQ(store.GetNewList().GetCount(), 1);
    // Without an identifier the object has nowhere to be written, so the change does not put it on
    // the modified list.
    t->SetModified();
    EXPECT_EQ(store.GetModifiedList().GetCount(), 0);
    // Numbers the object and moves it from the new list to the modified list, which is what gets
    // it written at the next commit.
    t->MakePersistent();
    EXPECT_NE(t->GetID(), 0u);
    EXPECT_EQ(store.GetNewList().GetCount(), 0);
    EXPECT_EQ(store.GetModifiedList().GetCount(), 1);
}

TEST_F(PersistTest, UnknownTagCreatesNothing) {
    // Tags are matched with their case: "Object" is registered, "object" is not.
    EXPECT_EQ(store.CreateObject("object"), nullptr);
    EXPECT_EQ(store.CreateObject("NoSuchClass"), nullptr);
    EXPECT_EQ(store.GetNewList().GetCount(), 0);
}

TEST_F(PersistTest, DeleteAndUnloadRefuseWhatTheyMayNotTouch) {
    HPersist* fresh = store.CreateObject("Object");
    EXPECT_EQ(fresh->Delete(), 0);  // no OID: the caller keeps it
    EXPECT_EQ(fresh->Unload(), 0);
    HTarget* t = StoredTarget("t");
    EXPECT_EQ(t->Unload(), 0);  // modified
    ASSERT_EQ(store.Commit(0), 1);
    t->SetProperty("P", 1);
    EXPECT_EQ(t->Unload(), 0);
    ASSERT_EQ(store.Commit(0), 1);
    // The commit cleared the modified mark, so the object may go now; t must not be used after
    // this.
    EXPECT_EQ(t->Unload(), 1);
}

TEST_F(PersistTest, DeleteQueuesTheRecordAndDropsTheObject) {
    HTarget* t = StoredTarget("t");
    // Taken now because removing the child destroys the object that t points to.
    uint32_t id = t->GetID();
    ASSERT_EQ(store.Commit(0), 1);
    EXPECT_FALSE(store.IsModified());
    EXPECT_EQ(store.RemoveRootChild("t"), 1);
    EXPECT_EQ(store.FindLoaded(id), nullptr);
    EXPECT_TRUE(store.GetDeletedList().GetSize() > 0);
    // Until this commit the record is merely queued for removal; the write erases it, and loading
    // the identifier then finds nothing.
    ASSERT_EQ(store.Commit(0), 1);
    EXPECT_EQ(store.ObjectExists(id), 0);
    EXPECT_EQ(store.LoadObject(id), nullptr);
}

TEST_F(PersistTest, StoreIsModifiedByNothingButADeletion) {
    HTarget* t = StoredTarget("t");
    ASSERT_EQ(store.Commit(0), 1);
    EXPECT_FALSE(store.IsModified());
    // Deleting through the store leaves the root unmarked, so the queued identifier by itself has
    // to make the store count as modified.
    EXPECT_EQ(store.DeleteObject(t), 1);
    EXPECT_EQ(store.GetModifiedList().GetCount(), 0);
    EXPECT_TRUE(store.IsModified());
}

TEST_F(PersistTest, DeletingAModifiedObjectTakesItOffTheModifiedList) {
    HTarget* t = StoredTarget("t");
    ASSERT_EQ(store.Commit(0), 1);
    t->SetProperty("P", 1);
    // A second entry on the list shows that the deletion removes just its own: two entries before,
    // the root's alone after.
    store.Root()->SetModified();
    int32_t before = store.GetModifiedList().GetCount();
    EXPECT_EQ(t->Delete(), 1);
    EXPECT_EQ(store.GetModifiedList().GetCount(), before - 1);
    ASSERT_EQ(store.Commit(0), 1);  // writes nothing of the deleted object
}

// An expected identifier of 0 accepts whichever one the record carries, but a record that itself
// carries 0 is refused.
TEST_F(PersistTest, ObjectRecordReadRefusesDamagedHeaders) {
    Bytes good = RecordBytes(64, 5, "Object", {Zeros(12)});
    struct Case {
        const char* name;
        Bytes bytes;
        uint32_t expect;
        bool ok;
    } cases[] = {
        {"good", good, 5, true},
        {"any id", good, 0, true},
        {"other id", good, 6, false},
        {"id 0", RecordBytes(64, 0, "Object", {Zeros(12)}), 0, false},
        {"short", Bytes(good.begin(), good.begin() + 11), 5, false},
        {"unknown tag", RecordBytes(64, 5, "Objekt", {Zeros(12)}), 5, false},
        {"tag past block", [&] { Bytes b = good; b[8] = 60; return b; }(), 5, false},
        {"negative tag", [&] { Bytes b = good; b[11] = 0x80; return b; }(), 5, false},
        {"block below header", [&] { Bytes b = good; b[0] = 8; return b; }(), 5, false},
    };
    // The damaged bytes lie in the 12-byte header: a tag length of 60 ends at 12 + 60 = 72, past
    // the block of 64; 0x80 in byte 11 makes that length negative; a block size of 8 is smaller
    // than the header itself. The short case has 11 bytes, one too few for a header.
    for (auto& c : cases) {
        HPersist* object = store.ReadObjectRecord(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), c.expect);
        EXPECT_EQ(object != nullptr, c.ok) << c.name;
        if (object) store.Adopt(object);
    }
}

TEST_F(PersistTest, TruncatedPayloadRaisesAndLeavesNothingBehind) {
    // A target whose property count says 1 but whose block ends after the count.
    Bytes b = RecordBytes(64, 7, "Object", {{1, 0, 0, 0}});
    // Leaves 22 bytes, namely header, tag and the count, so reading the promised property runs out
    // of input.
    b.resize(12 + 6 + 4);
    store.PutRecord(7, b);
    EXPECT_THROW(store.LoadObject(7), HToolsException);
    EXPECT_EQ(store.FindLoaded(7), nullptr);
}

TEST_F(PersistTest, HugeCountsAreRefusedBeforeAllocating) {
    // Counts that cannot fit in the block: properties, children, relations, list and values.
    struct Case {
        const char* tag;
        // Counts are little-endian, so {0, 0, 0, 0x40} is 0x40000000. At four bytes an entry that
        // makes 2^32, which is 0 in 32-bit arithmetic, so a check on the multiplied size could let
        // it pass.
        Bytes payload;
    } cases[] = {
        {"Object", {0xFF, 0xFF, 0xFF, 0x7F}},
        {"Object", {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x0F}},
        {"Object", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10}},
        {"List", {0x00, 0x00, 0x00, 0x40}},
        {"Items", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"Record", [] { Bytes p(12, 0); p.insert(p.end(), {0, 0, 0, 0x20}); return p; }()},
    };
    // Numbers from 100 keep these records away from the root's, which is 1.
    uint32_t id = 100;
    for (auto& c : cases) {
        store.PutRecord(id, RecordBytes(64, id, c.tag, {c.payload}));
        EXPECT_THROW(store.LoadObject(id), HToolsException) << c.tag;
        ++id;
    }
}

TEST_F(PersistTest, KindViews) {
    HTarget* t = StoredTarget("t");
    HPersist* list = store.CreateObject("List");
    HPersist* values = store.CreateObject("Items");
    HPersist* record = store.CreateObject("Record");
    HPersist* relation = store.CreateObject("Relation");
    EXPECT_EQ(AsTarget(nullptr), nullptr);
    EXPECT_EQ(AsPersist(t), static_cast<HPersist*>(t));
    EXPECT_EQ(AsVector(t), nullptr);
    // The view must not depend on which base pointer the caller holds.
    EXPECT_EQ(AsTarget(record), AsTarget(static_cast<HObject*>(record)));
    EXPECT_NE(AsRecord(record), nullptr);
    EXPECT_EQ(AsRecord(t), nullptr);
    EXPECT_NE(AsCollection(list), nullptr);
    EXPECT_EQ(AsRelation(list), nullptr);
    EXPECT_NE(AsVector(values), nullptr);
    // A relation answers as a collection too, while the plain list above does not answer as a
    // relation.
    EXPECT_NE(AsCollection(relation), nullptr);
    EXPECT_NE(AsRelation(relation), nullptr);
    EXPECT_NE(AsPersist(relation), nullptr);
    EXPECT_EQ(AsDWordMap(relation), nullptr);
    // A kind that no class knows gives null instead of raising.
    EXPECT_EQ(t->QueryKind(99), nullptr);
}

// A change that a store open for reading could never commit is refused where it is made (a stored
// object changed, a new one made persistent, one deleted), so the request that made it fails
// instead of losing it at the commit; a new object that stays in memory may change.
TEST_F(PersistTest, ReadOnlyStoreRefusesEveryChangeWhereItIsMade) {
    StoredTarget("kept")->SetProperty("P", 1);
    ASSERT_EQ(store.Commit(0), 1);
    ASSERT_EQ(store.Close(nullptr), 1);
    EXPECT_EQ(store.GetRootChild("x"), nullptr);  // closed
    struct Case {
        const char* what;
        std::function<void(HObject* root, HObject* kept)> change;
    } cases[] = {
        {"property set", [](HObject*, HObject* kept) { kept->SetProperty("P", 2); }},
        {"property removed", [](HObject*, HObject* kept) { kept->RemoveProperty("P"); }},
        {"new object stored", [&](HObject* root, HObject*) { root->SetObject("new", store.CreateObject("Object")); }},
        {"object deleted", [](HObject*, HObject* kept) { AsPersist(kept)->Delete(); }},
        {"child removed", [](HObject* root, HObject*) { root->RemoveObject("kept"); }},
    };
    for (const Case& c : cases) {
        // Opened afresh for each case, so a change refused halfway in memory cannot carry over
        // into the next one.
        ASSERT_EQ(store.Open("mem", kStoreReadOnly, nullptr, 0, 0), 1);
        HObject* kept = store.GetRootChild("kept");
        ASSERT_NE(kept, nullptr);
        try {
            c.change(store.Root(), kept);
            ADD_FAILURE() << c.what << ": no refusal";
        } catch (const HToolsException& e) {
            EXPECT_EQ(e.GetCode(), static_cast<int32_t>(HErrorCode::kStoreOpenedForReading)) << c.what;
        }
        EXPECT_FALSE(store.IsModified()) << c.what;
        // Commit returns 0 in this mode even though nothing is waiting to be written.
        EXPECT_EQ(store.Commit(0), 0) << c.what;
        ASSERT_EQ(store.Close(nullptr), 1);
    }
    ASSERT_EQ(store.Open("mem", kStoreReadOnly, nullptr, 0, 0), 1);
    ASSERT_NE(store.GetRootChild("kept"), nullptr);
    // Still the value committed at the start: neither the attempt to set 2 nor the removals
    // reached the record.
    EXPECT_EQ(store.GetRootChild("kept")->GetProperty("P").AsInt(), 1);
    HPersist* scratch = store.CreateObject("Object");
    scratch->SetProperty("P", 3);
    EXPECT_EQ(scratch->GetProperty("P").AsInt(), 3) << "an object that is never stored may change";
}

TEST_F(PersistTest, CommitAndReloadReadsTheRootAgain) {
    store.Root()->SetProperty("P", 5);
    EXPECT_EQ(store.CommitAndReload(0), 1);
    // The root is fetched again here, since a pointer taken before the reload may refer to a
    // destroyed object.
    EXPECT_EQ(store.Root()->GetProperty("P").AsInt(), 5);
}

}  // namespace
