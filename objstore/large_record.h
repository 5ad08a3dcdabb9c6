// The large record "LargeRecord": a record whose field values live in a B-tree of stored nodes
// keyed by field id, for records with very many values.
#pragma once

#include <cstdint>

#include "objstore/btree.h"
#include "objstore/btree_maps.h"
#include "objstore/record.h"

// One field value in the tree: in a leaf the field id and the value; in an inner node the
// child node's identifier and its lowest field id.
class HRecordValueItem : public HCollectionItem {
public:
    static constexpr int32_t kMinSize = 12;
    void Load(HDatabaseBuffer& buffer) override {
        HCollectionItem::Load(buffer);
        m_key = buffer.ReadInt32();
        ReadStoredValue(buffer, m_value);
    }
    void Save(HDatabaseBuffer& buffer) override {
        HCollectionItem::Save(buffer);
        buffer.WriteInt32(m_key);
        WriteStoredValue(buffer, m_value);
    }
    int32_t GetSaveSize() override { return 8 + StoredValueSize(m_value); }
    int32_t CompareItem(const HRecordValueItem& other) const { return CompareNumbers(m_key, other.m_key); }
    void CopyKey(const HRecordValueItem& other) { m_key = other.m_key; }
    static bool AcceptsKey(const HValue& value) { return value.GetType() == kValueLong; }
    int32_t CompareValue(const HValue& value) const { return CompareNumbers(m_key, value.AsLong()); }
    void SetKey(const HValue& value) { m_key = value.AsLong(); }
    void KeyToValue(HValue& value) const { value = m_key; }

    int32_t m_key = 0;
    HValue m_value;
};

inline constexpr char kLargeRecordNodeTag[] = "LargeRecordNode";
using HBTreeRecordNode = HTypedNode<HRecordValueItem, kLargeRecordNodeTag>;

// A record class combined with a B-tree of its values.
template <class Item, class Record>
class HBTreeObject : public Record, public HBTreeBase<Item>, public HIterator {
public:
    explicit HBTreeObject(HDatabase* store) : Record(store), m_iterator(this) {}

    HDatabase* TreeStore() override { return this->GetDatabase(); }
    void TreeModified() override { this->SetModified(); }

    bool HasMore() override { return m_iterator.HasMore(); }
    HObject* Next() override { return m_iterator.Next(); }

protected:
    ~HBTreeObject() override = default;
    HBTreeIterator<Item> m_iterator;
};

class HBTreeRecord : public HBTreeObject<HRecordValueItem, HRecord> {
public:
    static constexpr const char* kClassTag = "LargeRecord";
    explicit HBTreeRecord(HDatabase* store) : HBTreeObject(store) {}
    const char* GetClassTag() override { return kClassTag; }

    Node* CreateNode() override;

    const HValue& GetProperty(const char* name) override;
    void SetProperty(const char* name, const HValue& value) override;
    using HRecord::SetProperty;

    int32_t Delete() override;
    void Load(HDatabaseBuffer& buffer) override;
    void Save(HDatabaseBuffer& buffer) override;
    int32_t GetSaveSize() override;

    int32_t GetValueCount() override { return m_count; }
    int32_t HasNoValues() override { return m_count < 1; }
    int32_t SetValue(int32_t fieldId, const HValue& value) override;
    int32_t RemoveValue(int32_t fieldId) override;
    void RemoveAllValues() override { ClearTree(); }
    const HValue& GetValue(int32_t fieldId) override;

protected:
    ~HBTreeRecord() override = default;

private:
    HValue m_answer;
};

// Made once, in large_record.cc (see WEBDB_BTREE_CLASSES).
#define WEBDB_LARGE_RECORD_CLASSES(made) \
    made template class HBTreeNode<HRecordValueItem>; \
    made template class HBTreeBase<HRecordValueItem>; \
    made template class HBTreeIterator<HRecordValueItem>; \
    made template class HBTreeObject<HRecordValueItem, HRecord>
WEBDB_LARGE_RECORD_CLASSES(extern);
