// The large record: values in a B-tree by field id, splits, reloads, removal, properties.
#include <gtest/gtest.h>

#include "objstore/class_registry.h"
#include "objstore/large_record.h"
#include "tests/objstore/btree_check.h"
#include "tests/objstore/key_values.h"
#include "tests/objstore/store_fixture.h"

namespace {
// The program registers these with the application's classes; the tests do it themselves.
HObjectRegister<HBTreeRecord> g_registerLargeRecord;
HObjectRegister<HBTreeRecordNode> g_registerLargeRecordNode;

}  // namespace

class LargeRecordTest : public StoreTest {
protected:
    HBTreeRecord* NewRecord() {
        HPersist* object = store.CreateObject("LargeRecord");
        EXPECT_EQ(store.SetRootChild("r", object), 1);
        return dynamic_cast<HBTreeRecord*>(object);
    }
    HBTreeRecord* Reloaded() {
        CommitAndReload();
        return dynamic_cast<HBTreeRecord*>(store.GetRootChild("r"));
    }
};

TEST_F(LargeRecordTest, NewRecordIsEmpty) {
    HBTreeRecord* record = NewRecord();
    EXPECT_EQ(record->GetValueCount(), 0);
    EXPECT_TRUE(record->HasNoValues());
    EXPECT_TRUE(record->GetValue(3).IsEmpty());
    EXPECT_EQ(record->GetProperty("Count").AsInt(), 0);
    EXPECT_EQ(record->RemoveValue(3), 0);
    EXPECT_EQ(AsRecord(record), record);
}

TEST_F(LargeRecordTest, SettingAFieldAgainReplacesItsValue) {
    HBTreeRecord* record = NewRecord();
    ASSERT_EQ(record->SetValue(7, Text("t1")), 1);
    ASSERT_EQ(record->SetValue(7, Text("t2")), 1);
    EXPECT_EQ(record->GetValueCount(), 1);
    EXPECT_STREQ(record->GetValue(7).AsString(), "t2");
    record = Reloaded();
    EXPECT_STREQ(record->GetValue(7).AsString(), "t2");
}

// 101 field ids split the leaf root into a level-1 root over 50 and 51 entries; every value
// stays reachable, also after a reload that brings back only the count and the root.
TEST_F(LargeRecordTest, HundredAndOneFieldsSplitAndReload) {
    HBTreeRecord* record = NewRecord();
    for (int32_t id = 1; id <= 100; ++id) ASSERT_EQ(record->SetValue(id * 2, Text(std::to_string(id).c_str())), 1);
    ASSERT_EQ(record->Root()->GetLevel(), 0);
    ASSERT_EQ(record->SetValue(151, Text("odd")), 1);  // above the right leaf's first id (102)
    auto* root = record->Root();
    ASSERT_EQ(root->GetLevel(), 1);
    EXPECT_EQ(record->LoadChild(*root, 0)->Size(), 50);
    EXPECT_EQ(record->LoadChild(*root, 1)->Size(), 51);
    record = Reloaded();
    EXPECT_EQ(record->GetValueCount(), 101);
    size_t loadedAfterReload = store.LoadedCount();
    EXPECT_STREQ(record->GetValue(151).AsString(), "odd");
    EXPECT_GT(store.LoadedCount(), loadedAfterReload) << "values are read from the nodes on demand";
    for (int32_t id = 1; id <= 100; ++id) EXPECT_STREQ(record->GetValue(id * 2).AsString(), std::to_string(id).c_str());
    EXPECT_EQ(CheckTree(*record).leafEntries, 101);
}

TEST_F(LargeRecordTest, RemovingTheLastFieldKeepsAnEmptyRoot) {
    HBTreeRecord* record = NewRecord();
    ASSERT_EQ(record->SetValue(4, Text("x")), 1);
    uint32_t rootId = record->GetRootID();
    ASSERT_EQ(record->RemoveValue(4), 1);
    record = Reloaded();
    EXPECT_EQ(record->GetValueCount(), 0);
    EXPECT_EQ(record->GetRootID(), rootId);
    EXPECT_TRUE(record->GetValue(4).IsEmpty());
    record->RemoveAllValues();
    EXPECT_EQ(record->GetRootID(), 0u);
    record = Reloaded();
    EXPECT_EQ(record->GetRootID(), 0u);
    EXPECT_FALSE(store.ObjectExists(rootId)) << "the root node left the store";
}

// A property set on a large record is kept with it, beside the values.
TEST_F(LargeRecordTest, PropertiesSurviveSaveAndReload) {
    HBTreeRecord* record = NewRecord();
    for (int32_t id = 0; id < 150; ++id) ASSERT_EQ(record->SetValue(id, Text("v")), 1);
    record->SetProperty("Owner", Text("alice"));
    record->SetProperty("Reverse", Text("0"));  // a tree flag, not a stored property
    record = Reloaded();
    EXPECT_STREQ(record->GetProperty("Owner").AsString(), "alice");
    EXPECT_TRUE(record->GetProperty("Reverse").IsEmpty());
    EXPECT_EQ(record->m_reverse, 1);
    EXPECT_EQ(record->GetValueCount(), 150);
}

// A record written with only [count][root] (and the block's zero padding) still reads.
TEST_F(LargeRecordTest, ReadsTheEightBytePayload) {
    uint32_t id = 0x40;
    store.PutRecord(id, RecordBytes(64, id, "LargeRecord", {{0, 0, 0, 0}, {0, 0, 0, 0}}));
    auto* record = dynamic_cast<HBTreeRecord*>(store.LoadObject(id));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetValueCount(), 0);
    EXPECT_EQ(record->GetPropertyCount(), 0);
}
