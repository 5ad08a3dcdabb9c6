// The typed maps' stored forms and set operations, and their registrations by class tag.
#include "objstore/btree_maps.h"

#include <cstdio>


// Stores date keys, reads the string maps' two header layouts and runs the member set on top of a
// number-keyed tree. The set turns a member into its identifier and uses that number both as key
// and as entry identifier. The key mode that LoadHeader leaves behind is what CheckKeyMode tests
// later, and both refuse through ThrowBTreeError. The tree templates that the header declares
// extern are made at the end.
void ThrowBTreeError(HToolsCode code) { throw HToolsException(code, kBTreeSource, 0); }

void HDateItem::Load(HDatabaseBuffer& buffer) {
    HCollectionItem::Load(buffer);
    unsigned char raw[4] = {};
    buffer.ReadBytes(raw, 4);
    // The low byte comes first: 2024 is 0x07E8, stored as E8 07. The casts restore the sign, so a
    // month of -1, stored as FF, reads back as -1.
    m_key.year = static_cast<int16_t>(raw[0] | (raw[1] << 8));
    m_key.month = static_cast<int8_t>(raw[2]);
    m_key.day = static_cast<int8_t>(raw[3]);
}

void HDateItem::Save(HDatabaseBuffer& buffer) {
    HCollectionItem::Save(buffer);
    uint16_t year = static_cast<uint16_t>(m_key.year);
    unsigned char raw[4] = {static_cast<unsigned char>(year & 0xFF), static_cast<unsigned char>(year >> 8),
                            static_cast<unsigned char>(m_key.month), static_cast<unsigned char>(m_key.day)};
    buffer.WriteBytes(raw, 4);
}

// ---- HTreeSet ----

void* HTreeSet::QueryKind(int32_t kind) {
    // The cast matters because HCollection is a second base at its own address, which a void
    // pointer cannot adjust later. The map kind is denied, so callers see only a collection.
    if (kind == kKindCollection) return static_cast<HCollection*>(this);
    if (kind == kKindMap) return nullptr;
    return HDWordMap::QueryKind(kind);
}

uint32_t HTreeSet::IdOf(HObject* member) {
    HPersist* persist = MemberOf(member);
    return persist ? persist->GetID() : 0;
}

bool HTreeSet::Add(HObject* member) {
    HPersist* persist = MemberOf(member);
    if (GetID() == 0 || !persist) return false;
    LoadRoot();
    // The hook can refuse, so it runs before the count and the tree change. It is virtual: in
    // HRelationSet this call reaches the relation's version.
    if (!OnAdd(member, HValue::Empty())) return false;
    ++m_count;
    SetModified();
    auto entry = NewEntryFor(persist);
    entry->m_key = static_cast<int32_t>(persist->GetID());
    Insert(std::move(entry));
    return true;
}

bool HTreeSet::RemoveByID(int32_t id) {
    HValue key;
    key = id;
    return HDWordMap::Remove(key, static_cast<uint32_t>(id)) != 0;
}

bool HTreeSet::Remove(HObject* member) {
    uint32_t id = IdOf(member);
    return id ? RemoveByID(static_cast<int32_t>(id)) : false;
}

bool HTreeSet::ContainsID(int32_t id) {
    HValue key;
    key = id;
    return Find(key) != nullptr;
}

bool HTreeSet::Contains(HObject* member) {
    uint32_t id = IdOf(member);
    return id ? ContainsID(static_cast<int32_t>(id)) : false;
}

HObject* HTreeSet::GetByID(int32_t id) {
    HValue key;
    key = id;
    // FindExact matches key and entry identifier together; in a set both are the same number.
    HDWordItem* entry = FindExact(key, static_cast<uint32_t>(id));
    return entry ? entry->GetObject(GetDatabase()) : nullptr;
}

HIterator* HTreeSet::GetIterator() {
    HIterator* handed = nullptr;
    FreeIterator(handed).BeginSet();
    return handed;
}

// ---- String maps ----

void HStringMapLikeMixin::LoadHeader(HDatabaseBuffer& buffer, int32_t& count, uint32_t& rootId) {
    int32_t first = buffer.ReadInt32();
    // A marked header has 0xFFFE in its high half. Read as a count, 0xFFFE0001 would be -131071,
    // so no real count is mistaken for it.
    uint32_t marker = static_cast<uint32_t>(first);
    m_keyMode = 1;
    if ((marker >> 16) != 0xFFFE) {
        count = first;
        rootId = buffer.ReadUInt32();
        return;
    }
    if ((marker & 0xFFFF) != 1) ThrowBTreeError(HToolsCode::kUnsupported);
    rootId = buffer.ReadUInt32();
    count = buffer.ReadInt32();
    // Read only to step over it, since the mode follows.
    buffer.ReadInt16();
    m_keyMode = buffer.ReadInt16() & 0xFFFF;
}

HObject* HUniqueStringMap::Get(const HValue& key) {
    if (key.GetType() != kValueLong) return UniqueGet(key);
    // The longest text, -2147483648, takes 11 characters and a terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", key.AsInt());
    HValue number;
    number = text;
    return UniqueGet(number);
}

// The empty argument drops the word extern, which turns the header's declarations into
// definitions.
WEBDB_KEYED_MAP_CLASSES();
