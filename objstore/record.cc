// The stored data record: field values after the target's payload.
#include "objstore/record.h"

// Keeps values by field identifier behind the base target's stored data. Load and Save handle the
// HTarget part first and the field values second, and GetSaveSize adds the same two parts, so the
// three must change together. Lookups go through FindField, a linear scan, and a change to the
// values ends in SetModified.
void* HRecord::QueryKind(int32_t kind) {
    if (kind == kKindRecord) return static_cast<HRecord*>(this);
    return HTarget::QueryKind(kind);
}

void HRecord::Load(HDatabaseBuffer& buffer) {
    HTarget::Load(buffer);
    m_fieldValues.Load(buffer);
}

void HRecord::Save(HDatabaseBuffer& buffer) {
    HTarget::Save(buffer);
    m_fieldValues.Save(buffer);
}

int32_t HRecord::GetSaveSize() { return HTarget::GetSaveSize() + m_fieldValues.GetSaveSize(); }

HFieldValueItems::Node* HRecord::FindField(uint32_t fieldId) {
    for (auto* p = m_fieldValues.GetHeadPosition(); p; p = p->next)
        if (m_fieldValues.GetAt(p)->m_fieldId == fieldId) return p;
    return nullptr;
}

int32_t HRecord::SetValue(int32_t fieldId, const HValue& value) {
    if (value.GetType() == kValuePointer) return 0;
    HFieldValueItems::Node* node = FindField(static_cast<uint32_t>(fieldId));
    if (!node) {
        if (value.GetType() == kValueUndef) return 0;
        HValueItem* item = m_fieldValues.NewItem();
        item->m_fieldId = static_cast<uint32_t>(fieldId);
        item->m_value = value;
    } else if (value.GetType() == kValueUndef) {
        m_fieldValues.RemoveNode(node);
    } else {
        // Replacing keeps the node and so the field's place: setting 7, 9 and then 7 again leaves
        // 7 before 9.
        m_fieldValues.GetAt(node)->m_value = value;
    }
    SetModified();
    return 1;
}

int32_t HRecord::RemoveValue(int32_t fieldId) {
    HFieldValueItems::Node* node = FindField(static_cast<uint32_t>(fieldId));
    if (!node) return 0;
    m_fieldValues.RemoveNode(node);
    SetModified();
    return 1;
}

void HRecord::RemoveAllValues() {
    m_fieldValues.RemoveAll();
    SetModified();
}

// The reference points into the stored item, so it must not be used after that field is removed. A
// field that is not set gives HValue::Empty().
const HValue& HRecord::GetValue(int32_t fieldId) {
    HFieldValueItems::Node* node = FindField(static_cast<uint32_t>(fieldId));
    return node ? m_fieldValues.GetAt(node)->m_value : HValue::Empty();
}
