// Index maps: node creation, re-keying, the row set's properties, and the nodes brought back
// within the bound.
#include "model/index_map.h"

#include "model/application_classes.h"
#include "objstore/odb_database.h"

// Makes the nodes of index maps and relations, moves entries between keys, adapts the row set and
// splits oversize nodes across a store. A relation's re-keying runs the map's first and then
// updates the member's back link. Each class creates nodes under its own tag.
HDBIndexMap::Node* HDBIndexMap::CreateNode() {
    return dynamic_cast<Node*>(CreateApplicationObject(GetDatabase(), HDBIndexNode::kClassTag));
}

HDBIndexMap::Node* HDBIndexRelation::CreateNode() {
    return dynamic_cast<Node*>(CreateApplicationObject(GetDatabase(), HDBIndexRelationNode::kClassTag));
}

// Equal keys answer 1 with the tree untouched. Otherwise the old entry must come out before a new
// one goes in; if none is found the answer is 0 and nothing is inserted, so a member is not filed
// twice. Moving member 7 from key 3 to 5 removes (3, 7) and inserts (5, 7).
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
    // The map also answers 1 for equal keys, where the back link already holds the right key.
    if (oldKey.Compare(newKey) != 0) {
        HDBIndexItem moved;
        moved.SetID(memberId);
        HRelation::OnKeyChange(&moved, newKey);
    }
    return 1;
}

void HDBIndexRowSet::SetProperty(const char* name, const HValue& value) {
    // The flag is the inverse of the value: "Seek" 0 sets it to 1, any other number to 0.
    if (IsName(name, "Seek"))
        m_map->m_emptyKeyFindsFirst = value.AsInt() == 0 ? 1 : 0;
    else
        HDBBaseRowSet::SetProperty(name, value);
}

void HDBIndexRowSet::KeyToValue(HDBIndexItem& entry, HValue& value) {
    HObject* record = entry.GetObject(m_map->TreeStore());
    value = record ? record->GetProperty("RNumber") : HValue::Empty();
}

int32_t SplitOversizeIndexNodes(HOdbDatabase& store) {
    int32_t splits = 0;
    const uint32_t last = store.GetLastID();
    // The counter is 64 bits wide because a 32-bit one would wrap to 0 after 4294967295 and never
    // pass such a last id.
    for (uint64_t i = 1; i <= last; ++i) {
        const uint32_t id = static_cast<uint32_t>(i);
        if (!store.IsOfClass(id, HDBIndexMap::kClassTag) && !store.IsOfClass(id, HDBIndexRelation::kClassTag)) continue;
        int32_t loaded = 0;
        HPersist* object = store.LoadObject(id, &loaded);
        auto* index = dynamic_cast<HDBIndexMap*>(object);
        if (index == nullptr) continue;
        splits += index->SplitOversizeNodes();
        // Only an index loaded by this loop and left unmodified is unloaded; a modified one stays
        // for the caller's commit.
        if (loaded && !index->IsModified()) index->Unload();
    }
    return splits;
}

WEBDB_INDEX_MAP_CLASSES();
