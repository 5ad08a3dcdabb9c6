// Index maps: node creation, re-keying, and the row set's properties.
#include "model/index_map.h"

#include "model/application_classes.h"

HDBIndexMap::Node* HDBIndexMap::CreateNode() {
    return dynamic_cast<Node*>(CreateApplicationObject(GetDatabase(), HDBIndexNode::kClassTag));
}

HDBIndexMap::Node* HDBIndexRelation::CreateNode() {
    return dynamic_cast<Node*>(CreateApplicationObject(GetDatabase(), HDBIndexRelationNode::kClassTag));
}

int32_t HDBIndexMap::ChangeKey(const HValue& oldKey, uint32_t memberId, const HValue& newKey) {
    if (!AcceptsKey(oldKey) || !AcceptsKey(newKey)) return 0;
    if (oldKey.Compare(newKey) == 0) return 1;
    uint32_t removed = 0;
    if (!RemoveEntry(oldKey, memberId, removed)) return 0;
    auto entry = NewEntry();
    entry->SetID(memberId);
    SetKey(*entry, newKey);
    Insert(std::move(entry));
    return 1;
}

int32_t HDBIndexRelation::ChangeKey(const HValue& oldKey, uint32_t memberId, const HValue& newKey) {
    if (!HDBIndexMap::ChangeKey(oldKey, memberId, newKey)) return 0;
    if (oldKey.Compare(newKey) != 0) {
        HDBIndexItem moved;
        moved.SetID(memberId);
        HRelation::OnKeyChange(&moved, newKey);
    }
    return 1;
}

void HDBIndexRowSet::SetProperty(const char* name, const HValue& value) {
    if (IsName(name, "Seek"))
        m_map->m_emptyKeyFindsFirst = value.AsInt() == 0 ? 1 : 0;
    else
        HDBBaseRowSet::SetProperty(name, value);
}

void HDBIndexRowSet::KeyToValue(HDBIndexItem& entry, HValue& value) {
    HObject* record = entry.GetObject(m_map->TreeStore());
    value = record ? record->GetProperty("RNumber") : HValue::Empty();
}
