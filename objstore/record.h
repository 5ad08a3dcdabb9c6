// The stored data record HRecord ("Record"): a target that also holds values keyed by numeric
// field identifiers, in the order their fields were first set.
#pragma once

#include <cstdint>

#include "objstore/target.h"

// One field value: the field identifier and an owned copy of the value.
class HValueItem {
public:
    uint32_t m_fieldId = 0;
    HValue m_value;
};

inline void LoadItem(HDatabaseBuffer& buffer, HValueItem& item) {
    item.m_fieldId = buffer.ReadUInt32();
    ReadStoredValue(buffer, item.m_value);
}
inline void SaveItem(HDatabaseBuffer& buffer, HValueItem& item) {
    buffer.WriteUInt32(item.m_fieldId);
    WriteStoredValue(buffer, item.m_value);
}
inline int32_t ItemSaveSize(HValueItem& item) { return 4 + StoredValueSize(item.m_value); }

using HFieldValueItems = HPersistItems<HValueItem, 8>;

class HRecord : public HTarget {
public:
    static constexpr const char* kClassTag = "Record";

    explicit HRecord(HDatabase* store) : HTarget(store) {}

    void* QueryKind(int32_t kind) override;
    const char* GetClassTag() override { return kClassTag; }
    void Load(HDatabaseBuffer& buffer) override;
    void Save(HDatabaseBuffer& buffer) override;
    int32_t GetSaveSize() override;

    virtual int32_t GetValueCount() { return m_fieldValues.GetCount(); }
    virtual int32_t HasNoValues() { return m_fieldValues.GetCount() <= 0; }
    // Stores a copy (undef removes); 0 for a pointer value, or undef where nothing is set.
    virtual int32_t SetValue(int32_t fieldId, const HValue& value);
    virtual int32_t RemoveValue(int32_t fieldId);
    virtual void RemoveAllValues();
    virtual const HValue& GetValue(int32_t fieldId);

protected:
    ~HRecord() override = default;
    HFieldValueItems::Node* FindField(uint32_t fieldId);

    HFieldValueItems m_fieldValues;
};
