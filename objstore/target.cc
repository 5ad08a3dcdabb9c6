// The general stored object: properties, owned children and the stored payload.
#include "objstore/target.h"

#include "objstore/database.h"

#include <cstring>
#include <vector>

// Holds a stored object's properties, owned children and relations in three maps, which Load, Save
// and GetSaveSize go through in the same order. The typed property setters share PrepareTyped,
// which asks PrepareSetProperty whether the name may be used and marks the object modified.
// Persisting, deleting and unloading a target carry over to its children: persisting does the
// target first, the other two do the children first. While deleting or unloading, the walking mark
// ends a walk that leads back to a target already being visited.
void HRelationItem::Load(HDatabaseBuffer& buffer) {
    HObjectItem::Load(buffer);
    buffer.ReadString(m_reverseName);
    m_kind = static_cast<RelationKind>(buffer.ReadInt32());
    ReadStoredValue(buffer, m_value);
}

// The order written here is the stored format, so Load must follow it. The fixed 16 bytes in
// GetSaveSize are two string lengths, the identifier and the kind, 4 each: names of 5 and 7
// letters give 28 plus the value's size.
void HRelationItem::Save(HDatabaseBuffer& buffer) {
    HObjectItem::Save(buffer);
    buffer.WriteString(m_reverseName);
    buffer.WriteInt32(static_cast<int32_t>(m_kind));
    WriteStoredValue(buffer, m_value);
}

HPropertyMap::HPropertyMap() {
    // Both settings decide where a name lands in the table, so they are made before the first
    // entry goes in.
    m_map.SetCaseSensitive(0);
    m_map.SetHashTableSize(7);
}

HValue* HPropertyMap::Find(const char* name) {
    auto* node = m_map.FindNode(name);
    return node ? &m_map.GetNodeValue(node) : nullptr;
}

void HPropertyMap::Load(HDatabaseBuffer& buffer) {
    m_map.RemoveAll();
    int32_t n = buffer.ReadInt32();
    // An entry takes at least 8 bytes, 4 for the name's length and 4 for the value. A count the
    // buffer cannot hold leaves the map empty.
    if (!buffer.CheckCount(n, 8)) return;
    HString name;
    for (int32_t i = 0; i < n; ++i) {
        buffer.ReadString(name);
        // A name that occurs twice, even in another case, keeps one entry, and the later value
        // wins.
        ReadStoredValue(buffer, m_map[name.GetText()]);
    }
}

void HStoredPropertyReader::Read(HDatabaseBuffer& buffer, const char* name, HValue& value) {
    // Cleared first, so that a missing name or a refused count answers empty.
    value.Clear();
    int32_t n = buffer.ReadInt32();
    if (!buffer.CheckCount(n, 8)) return;
    // The map's own comparison of names, so that the same entry wins; it folds byte for byte up
    // to the first NUL, so names of other lengths differ.
    const size_t length = std::strlen(name);
    for (int32_t i = 0; i < n; ++i) {
        buffer.ReadString(m_name);
        const char* stored = m_name.GetText();
        const bool same = std::strlen(stored) == length &&
                          (std::memcmp(stored, name, length) == 0 || m_name.CompareNoCase(name) == 0);
        // Reading goes on after a match: a later entry of the same name must win, as in a full
        // load, and the buffer must end up behind the whole map. Values of other names are read
        // only to get past them.
        ReadStoredValue(buffer, same ? value : m_skipped);
    }
}

void HPropertyMap::Save(HDatabaseBuffer& buffer) {
    buffer.WriteInt32(m_map.GetCount());
    for (auto* n = m_map.GetStartPosition(); n; n = n->next) {
        buffer.WriteString(m_map.GetNodeKey(n));
        WriteStoredValue(buffer, m_map.GetNodeValue(n));
    }
}

int32_t HPropertyMap::GetSaveSize() {
    // Must add up to what Save writes: 4 for the count, then for each entry 4, the name's length
    // and the value's size. A property named Title adds 9 plus its value.
    int32_t size = 4;
    for (auto* n = m_map.GetStartPosition(); n; n = n->next)
        size += 4 + m_map.GetNodeKey(n).GetLength() + StoredValueSize(m_map.GetNodeValue(n));
    return size;
}

// ---- properties ----

void* HTarget::QueryKind(int32_t kind) {
    if (kind == kKindTarget) return static_cast<HTarget*>(this);
    return HPersist::QueryKind(kind);
}

const HValue& HTarget::GetProperty(const char* name) {
    HValue* value = name ? m_properties.Find(name) : nullptr;
    return value ? *value : HValue::Empty();
}

int32_t HTarget::PrepareSetProperty(const char* name) {
    if (!name || !*name) return 0;
    // An existing property may always be set again; only a new name is checked against the
    // children and relations. The object is marked modified before the value is written, so a
    // caller that gets 1 should go on to set it.
    if (m_properties.Find(name)) {
        SetModified();
        return 1;
    }
    if (IsNameTaken(name)) return 0;
    SetModified();
    return 1;
}

HValue* HTarget::PrepareTyped(const char* name) {
    // The entry is created only after the name is accepted, so a refusal leaves no empty property
    // behind.
    return PrepareSetProperty(name) ? &m_properties.GetOrAdd(name) : nullptr;
}

void HTarget::SetProperty(const char* name, const char* text, int32_t length) {
    if (HValue* v = PrepareTyped(name)) v->SetString(text, length);
}

void HTarget::SetProperty(const char* name, const HDateTime& value) {
    if (HValue* v = PrepareTyped(name)) v->SetDateTime(value);
}

void HTarget::SetProperty(const char* name, const HTime& value) {
    if (HValue* v = PrepareTyped(name)) v->SetTime(value);
}

void HTarget::SetProperty(const char* name, const HDate& value) {
    if (HValue* v = PrepareTyped(name)) v->SetDate(value);
}

void HTarget::SetProperty(const char* name, const time_t& timeStamp) {
    if (HValue* v = PrepareTyped(name)) v->SetTimeStamp(timeStamp);
}

void HTarget::SetProperty(const char* name, double value) {
    if (HValue* v = PrepareTyped(name)) v->SetDouble(value);
}

void HTarget::SetProperty(const char* name, int32_t value) {
    if (HValue* v = PrepareTyped(name)) v->SetLong(value);
}

void HTarget::SetProperty(const char* name, const HBaseString& value) {
    if (HValue* v = PrepareTyped(name)) v->SetString(value);
}

void HTarget::SetProperty(const char* name, const char* text) {
    // Null text stores an empty string; it does not remove the property.
    if (HValue* v = PrepareTyped(name)) v->SetString(text ? text : "", -1);
}

void HTarget::SetProperty(const char* name, const HValue& value) {
    // Setting an empty value is how a property is removed through this form. Pointer values are
    // ignored and leave the old value in place.
    if (value.IsEmpty()) {
        RemoveProperty(name);
        return;
    }
    if (value.GetType() == kValuePointer) return;
    if (HValue* v = PrepareTyped(name)) *v = value;
}

void HTarget::RemoveProperty(const char* name) {
    if (name && m_properties.Remove(name)) SetModified();
}

// ---- children ----

bool HTarget::IsValidLinkName(const char* name) {
    if (!name || !*name) return false;
    // These three names are reserved in any case, so "objects" is refused just like "Objects".
    return StrCompareNoCase(name, "Properties") != 0 && StrCompareNoCase(name, "Objects") != 0 &&
           StrCompareNoCase(name, "Relations") != 0;
}

bool HTarget::CanLink(const char* name, HObject* object) {
    HPersist* persist = AsPersist(object);
    return IsValidLinkName(name) && persist && persist->GetDatabase() == GetDatabase();
}

HObject* HTarget::GetObject(const char* name) {
    HObjectItem* item = name ? m_objects.Find(name) : nullptr;
    return item ? item->GetObject(GetDatabase()) : nullptr;
}

int32_t HTarget::SetObject(const char* name, HObject* object) {
    if (!CanLink(name, object)) return 0;
    HPersist* child = AsPersist(object);
    // A child must be new, since the target comes to own it: an object with an identifier may
    // already belong elsewhere. Relation objects are refused as well.
    if (object->QueryKind(kKindRelation) || child->GetID() != 0) return 0;
    if (child == this) return 0;
    HObjectItem* item = m_objects.Find(name);
    if (item) {
        if (HPersist* old = item->GetObject(GetDatabase())) {
            // Marks this target as walking while the old child goes, so that a deletion leading
            // back here stops.
            HWalkScope walk(this);
            old->Delete();
        }
        // The entry lets go of the deleted child before the new one is made persistent, so a
        // failure in between leaves no reference to it.
        item->Clear();
    } else {
        // Checked only for a new entry; a name already held by a child is simply reused.
        if (m_properties.Find(name) || m_relations.Find(name)) return 0;
        item = m_objects.GetOrAdd(name);
    }
    // While this target is new, the child stays new too and is held by pointer until
    // MakePersistent reaches it.
    if (GetID() != 0) child->MakePersistent();
    item->Set(child);
    SetModified();
    return 1;
}

int32_t HTarget::RemoveObject(const char* name) {
    HObjectItem* item = name ? m_objects.Find(name) : nullptr;
    if (!item) return 0;
    // A child that cannot be loaded does not stop the removal; its entry goes all the same.
    if (HPersist* child = item->GetObject(GetDatabase())) {
        HWalkScope walk(this);
        child->Delete();
    }
    m_objects.Remove(name);
    SetModified();
    return 1;
}

// ---- persistence ----

void HTarget::MakePersistent() {
    HPersist::MakePersistent();
    if (GetID() == 0) return;
    // Only entries without an identifier need work. Setting the entry again after persisting swaps
    // its pointer for the new identifier, which is what Save writes.
    for (auto* n = m_objects.First(); n; n = n->next) {
        HObjectItem* item = HObjectItemMap::ItemAt(n);
        if (item->GetID() != 0) continue;
        HPersist* child = item->GetObject(GetDatabase());
        if (!child) continue;
        child->MakePersistent();
        item->Set(child);
    }
}

int32_t HTarget::Delete() {
    // Answers 0 for a target never stored and for one already being deleted further up the call
    // chain.
    if (GetID() == 0 || IsWalking()) return 0;
    SetWalking(true);
    for (auto* n = m_objects.First(); n; n = n->next) {
        HObjectItem* item = HObjectItemMap::ItemAt(n);
        if (HPersist* child = item->GetObject(GetDatabase())) child->Delete();
        item->Clear();
    }
    // Unlinking one entry can remove others of this target (a back link read from damaged
    // data may name the target itself), so the entries are looked up again by name.
    std::vector<HString> names;
    for (auto* n = m_relations.First(); n; n = n->next) names.emplace_back(HRelationItemMap::ItemAt(n)->m_name);
    for (const HString& name : names)
        if (HRelationItem* entry = m_relations.Find(name.GetText())) Unlink(entry);
    SetWalking(false);
    return HPersist::Delete();
}

int32_t HTarget::IsUnloadable() {
    if (!HPersist::IsUnloadable()) return 0;
    // An object already on this walk is decided by the step that started it.
    if (IsWalking()) return 1;
    SetWalking(true);
    int32_t result = 1;
    for (auto* n = m_objects.First(); n && result; n = n->next) {
        // Asks only for children already in memory, so the check never loads one. A single loaded
        // child that must stay keeps the whole target in memory.
        HPersist* child = HObjectItemMap::ItemAt(n)->FindLoaded(GetDatabase());
        if (child && child != this && !child->IsUnloadable()) result = 0;
    }
    SetWalking(false);
    return result;
}

int32_t HTarget::Unload() {
    // Answers success, so that a loop in the data does not make the outer unload fail.
    if (IsWalking()) return 1;
    // The loaded children are checked before the first one is unloaded, so a refusal known
    // beforehand changes nothing.
    if (!IsUnloadable()) return 0;
    SetWalking(true);
    for (auto* n = m_objects.First(); n; n = n->next) {
        HPersist* child = HObjectItemMap::ItemAt(n)->FindLoaded(GetDatabase());
        if (child && child != this && !child->Unload()) {
            // Children unloaded before the failing one stay out of memory and are loaded again on
            // their next use.
            SetWalking(false);
            return 0;
        }
    }
    SetWalking(false);
    // Comes last, with the mark already cleared, as this object may not outlive the call.
    return GetDatabase()->UnloadObject(this);
}

void HTarget::Load(HDatabaseBuffer& buffer) {
    m_properties.Load(buffer);
    m_objects.Load(buffer);
    m_relations.Load(buffer);
}

void HTarget::Save(HDatabaseBuffer& buffer) {
    m_properties.Save(buffer);
    m_objects.Save(buffer);
    m_relations.Save(buffer);
}

int32_t HTarget::GetSaveSize() {
    return HPersist::GetSaveSize() + m_properties.GetSaveSize() + m_objects.GetSaveSize() +
           m_relations.GetSaveSize();
}
