// The B-tree maps by key type: 32-bit numbers, strings, time stamps and dates, each with its
// entry, its node class and its maps (plain, relation, unique, and the sets keyed by member).
#pragma once

#include <cstdint>

#include "objstore/btree_map.h"
#include "objstore/relation.h"

// ---- Entries ----

// Numbers compare as signed 32-bit values: a total order over the whole range, the same order
// callers see in the long values the map takes and hands back.
inline int32_t CompareNumbers(int32_t a, int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// An entry type supplies the key half of a tree entry: its stored form, its order, and its
// conversion from and to HValue. The four entry types offer the same set of functions, because the
// tree templates are built over any of them; a new key type needs them all.
class HDWordItem : public HCollectionItem {
public:
    // The smallest stored entry. It must agree with GetSaveSize and with what Save writes.
    static constexpr int32_t kMinSize = 8;
    void Load(HDatabaseBuffer& buffer) override {
        HCollectionItem::Load(buffer);
        // Read unsigned and cast back, so the bit pattern survives: -1 is stored as 0xFFFFFFFF and
        // returns as -1.
        m_key = static_cast<int32_t>(buffer.ReadUInt32());
    }
    void Save(HDatabaseBuffer& buffer) override {
        HCollectionItem::Save(buffer);
        buffer.WriteUInt32(static_cast<uint32_t>(m_key));
    }
    // The key takes four of the eight bytes; the others are for the part that HCollectionItem
    // saves.
    int32_t GetSaveSize() override { return 8; }
    // Compared rather than subtracted, since a difference such as 2147483647 - (-1) would
    // overflow.
    int32_t CompareItem(const HDWordItem& other) const { return CompareNumbers(m_key, other.m_key); }
    void CopyKey(const HDWordItem& other) { m_key = other.m_key; }
    static bool AcceptsKey(const HValue& value) { return value.GetType() == kValueLong; }
    // The entry's key stands on the left: key 5 against value 9 gives -1. The value's type is not
    // tested here; AcceptsKey is the test for that.
    int32_t CompareValue(const HValue& value) const { return CompareNumbers(m_key, value.AsInt()); }
    void SetKey(const HValue& value) { m_key = value.AsInt(); }
    void KeyToValue(HValue& value) const { value = m_key; }

    int32_t m_key = 0;
};

// The only entry of the four whose stored size varies with its key.
class HStringItem : public HCollectionItem {
public:
    static constexpr int32_t kMinSize = 8;
    void Load(HDatabaseBuffer& buffer) override {
        HCollectionItem::Load(buffer);
        buffer.ReadString(m_key);
    }
    void Save(HDatabaseBuffer& buffer) override {
        HCollectionItem::Save(buffer);
        buffer.WriteString(m_key);
    }
    // An empty key gives 8, which is kMinSize, and a key of length 3 gives 11. This must follow
    // any change to Save.
    int32_t GetSaveSize() override { return 8 + m_key.GetLength(); }
    int32_t CompareItem(const HStringItem& other) const { return m_key.Compare(other.m_key); }
    void CopyKey(const HStringItem& other) { m_key = other.m_key; }
    static bool AcceptsKey(const HValue& value) { return value.GetType() == kValueString; }
    int32_t CompareValue(const HValue& value) const { return m_key.Compare(value.AsString()); }
    void SetKey(const HValue& value) { m_key = value.AsString(); }
    void KeyToValue(HValue& value) const { value = m_key; }

    HString m_key;
};

// Has the same four-byte stored key and signed order as HDWordItem, but takes only time stamp
// values, so a plain number is not accepted as a key.
class HTimeStampItem : public HCollectionItem {
public:
    static constexpr int32_t kMinSize = 8;
    void Load(HDatabaseBuffer& buffer) override {
        HCollectionItem::Load(buffer);
        m_key = buffer.ReadInt32();
    }
    void Save(HDatabaseBuffer& buffer) override {
        HCollectionItem::Save(buffer);
        buffer.WriteInt32(m_key);
    }
    int32_t GetSaveSize() override { return 8; }
    int32_t CompareItem(const HTimeStampItem& other) const { return CompareNumbers(m_key, other.m_key); }
    void CopyKey(const HTimeStampItem& other) { m_key = other.m_key; }
    static bool AcceptsKey(const HValue& value) { return value.GetType() == kValueTimeStamp; }
    // A value of another type counts as stamp 0 instead of being read as a number. CompareValue
    // and SetKey both go through here, so they agree on such a value.
    static int32_t StampOf(const HValue& value) { return value.GetType() == kValueTimeStamp ? value.AsInt() : 0; }
    int32_t CompareValue(const HValue& value) const { return CompareNumbers(m_key, StampOf(value)); }
    void SetKey(const HValue& value) { m_key = StampOf(value); }
    // The key is widened to time_t with its sign, so stamps before 1970 stay negative.
    void KeyToValue(HValue& value) const { value.SetTimeStamp(static_cast<time_t>(m_key)); }

    int32_t m_key = 0;
};

// Orders by HDate::Compare, not by the stored bytes: the year is saved low byte first, so
// comparing raw bytes would give another order.
class HDateItem : public HCollectionItem {
public:
    static constexpr int32_t kMinSize = 8;
    void Load(HDatabaseBuffer& buffer) override;
    void Save(HDatabaseBuffer& buffer) override;
    int32_t GetSaveSize() override { return 8; }
    int32_t CompareItem(const HDateItem& other) const { return m_key.Compare(other.m_key); }
    void CopyKey(const HDateItem& other) { m_key = other.m_key; }
    static bool AcceptsKey(const HValue& value) { return value.GetType() == kValueDate; }
    int32_t CompareValue(const HValue& value) const { return m_key.Compare(value.AsDate()); }
    void SetKey(const HValue& value) { m_key = value.AsDate(); }
    void KeyToValue(HValue& value) const { value.SetDate(m_key); }

    // The key of a new entry until Load, SetKey or CopyKey replaces it. Month and day of -1 fit
    // the single signed bytes of the stored form.
    HDate m_key{HDate::kNoYear, -1, -1};
};

// ---- Nodes: the tree's node per key type, differing only in the class tag ----

template <class Item, const char* kTag>
class HTypedNode : public HBTreeNode<Item> {
public:
    // The registrar files the class under this tag and CreateNode asks for it by the same tag, so
    // the two cannot drift apart.
    static constexpr const char* kClassTag = kTag;
    explicit HTypedNode(HDatabase* store) : HBTreeNode<Item>(store) {}
    const char* GetClassTag() override { return kTag; }

protected:
    // Protected, as in the maps below: outside code can neither delete such an object nor place it
    // on the stack. Registrars make them with new.
    ~HTypedNode() override = default;
};

// Named arrays, because a string literal cannot be a template argument. Being inline, each has one
// address in the whole program, so HTypedNode with a given tag is the same type in every file.
inline constexpr char kDWordNodeTag[] = "DWordNode";
inline constexpr char kStringNodeTag[] = "StringNode";
inline constexpr char kTimeStampNodeTag[] = "TimeStampNode";
inline constexpr char kDateNodeTag[] = "DateNode";
using HDWordNode = HTypedNode<HDWordItem, kDWordNodeTag>;
using HStringNode = HTypedNode<HStringItem, kStringNodeTag>;
using HTimeStampNode = HTypedNode<HTimeStampItem, kTimeStampNodeTag>;
using HDateNode = HTypedNode<HDateItem, kDateNodeTag>;

// ---- Maps ----

// A map of one key type that owns its members and embeds its paged cursor.
template <class Item, class NodeClass>
class HKeyedMap : public HBTreeMap<Item> {
public:
    // The cursor receives the map while the map is still being built, so its constructor must not
    // count on overrides from classes derived from this one.
    explicit HKeyedMap(HDatabase* store) : HBTreeMap<Item>(store), m_cursor(this) {}

    // Points into the map itself: it is valid only as long as the map lives and must not be
    // deleted.
    HObject* GetCursor() override { return &m_cursor; }
    typename HBTreeMap<Item>::Node* CreateNode() override {
        // Goes through the database by tag instead of using new directly, so the node class has to
        // be registered. The result is null when nothing was created or when the object is not a
        // node of this key type.
        return dynamic_cast<typename HBTreeMap<Item>::Node*>(this->GetDatabase()->CreateObject(NodeClass::kClassTag));
    }
    // Ownership does not depend on the key, so it is ignored. HRelationMap replaces both hooks.
    int32_t OnAdd(HObject* member, const HValue&) override { return this->OwnOnAdd(member); }
    int32_t OnRemove(HObject* member) override { return this->OwnOnRemove(member); }

protected:
    ~HKeyedMap() override = default;

    // The unique-key operations.
    int32_t UniqueAdd(const HValue& key, HObject* member) {
        // A key already present gives 0 and leaves its entry as it was.
        if (this->Find(key)) return 0;
        // The qualified name avoids virtual dispatch. A derived Add calls UniqueAdd, so a plain
        // Add here would come back to it without end.
        return HBTreeMap<Item>::Add(key, member);
    }
    int32_t UniqueRemoveKey(const HValue& key) {
        Item* entry = this->Find(key);
        // Remove wants the key and the entry's identifier, so Find supplies the identifier first.
        // An absent key gives 0.
        return entry ? this->Remove(key, entry->GetID()) : 0;
    }
    HObject* UniqueGet(const HValue& key) {
        Item* entry = this->Find(key);
        return entry ? entry->GetObject(this->GetDatabase()) : nullptr;
    }

    HBTreeCollection<Item> m_cursor;
};

// Adds the relation part to a map: the hooks maintain the members' back links instead of
// owning the members.
template <class Map>
class HRelationMap : public Map, public HRelation {
public:
    explicit HRelationMap(HDatabase* store) : Map(store) {}

    void* QueryKind(int32_t kind) override {
        // HRelation is a second base, so the cast moves the pointer to that part before it becomes
        // void. Other kinds go on to the map.
        if (kind == kKindRelation) return static_cast<HRelation*>(this);
        return Map::QueryKind(kind);
    }
    // Calls the relation's hook in place of the map's, so OwnOnAdd does not run and the member is
    // linked, not owned. The result goes back to the caller; HTreeSet::Add takes 0 as a refusal.
    int32_t OnAdd(HObject* member, const HValue& key) override { return HRelation::OnAdd(member, key); }
    int32_t OnRemove(HObject* member) override { return HRelation::OnRemove(member); }
    // Adapts the map's hook, which passes the entry by reference, to the relation's, which takes a
    // pointer. The using line below keeps HRelation's own overloads visible, which this
    // declaration would otherwise hide.
    int32_t OnKeyChange(typename Map::ItemType& entry, const HValue& key) override {
        return HRelation::OnKeyChange(&entry, key);
    }
    using HRelation::OnKeyChange;

protected:
    ~HRelationMap() override = default;
};

// Holds at most one entry per number through its own Add. HTreeSet adds by member instead and
// inserts into the tree itself.
class HDWordMap : public HKeyedMap<HDWordItem, HDWordNode> {
public:
    static constexpr const char* kClassTag = "DWordMap";
    explicit HDWordMap(HDatabase* store) : HKeyedMap(store) {}
    const char* GetClassTag() override { return kClassTag; }
    int32_t Add(const HValue& key, HObject* member) override { return UniqueAdd(key, member); }
    int32_t RemoveKey(const HValue& key) override { return UniqueRemoveKey(key); }
    HObject* Get(const HValue& key) override { return UniqueGet(key); }

protected:
    ~HDWordMap() override = default;
};

class HDWordRelation : public HRelationMap<HDWordMap> {
public:
    // Each stored class needs its own tag here and in GetClassTag. An inherited one would register
    // this class as DWordMap and replace that map's registrar.
    static constexpr const char* kClassTag = "DWordRelation";
    explicit HDWordRelation(HDatabase* store) : HRelationMap(store) {}
    const char* GetClassTag() override { return kClassTag; }

protected:
    ~HDWordRelation() override = default;
};

// A set of members keyed by their own identifiers, as a collection (kind 5).
class HTreeSet : public HDWordMap, public HCollection {
public:
    static constexpr const char* kClassTag = "TreeSet";
    explicit HTreeSet(HDatabase* store) : HDWordMap(store) {}
    const char* GetClassTag() override { return kClassTag; }

    void* QueryKind(int32_t kind) override;

    // HCollection.
    int32_t GetCount() override { return m_count; }
    // Answered from the count, without loading the root.
    bool IsEmpty() override { return m_count == 0; }
    bool Add(HObject* member) override;
    bool RemoveByID(int32_t id) override;
    bool Remove(HObject* member) override;
    void RemoveAll() override { ClearTree(); }
    bool ContainsID(int32_t id) override;
    bool Contains(HObject* member) override;
    HObject* GetByID(int32_t id) override;
    HIterator* GetIterator() override;
    HIterator* Begin() override { return GetIterator(); }
    using HDWordMap::Add;
    using HDWordMap::Contains;
    using HDWordMap::Remove;

protected:
    ~HTreeSet() override = default;
    // The identifier of a member of this store, or 0.
    uint32_t IdOf(HObject* member);
};

// Most of its behaviour comes from the layers below. QueryKind answers the relation kind in
// HRelationMap, then HTreeSet answers the collection kind and denies the map kind. Adding runs
// HTreeSet::Add, whose OnAdd call lands in HRelation.
class HRelationSet : public HRelationMap<HTreeSet> {
public:
    static constexpr const char* kClassTag = "RelationSet";
    explicit HRelationSet(HDatabase* store) : HRelationMap(store) {}
    const char* GetClassTag() override { return kClassTag; }

protected:
    ~HRelationSet() override = default;
};

// The string maps' key mode: only mode 1 may compare keys against values.
class HStringMapLikeMixin {
public:
    // LoadHeader sets this again on each load: 1 for the plain layout, the stored number for the
    // marked one.
    int32_t m_keyMode = 1;

protected:
    // Tested when a key is compared, not when the map is loaded. A map in another mode therefore
    // loads, and raises kUnsupported at its first comparison with a value.
    void CheckKeyMode() const {
        if (m_keyMode != 1) ThrowBTreeError(HToolsCode::kUnsupported);
    }
    // Reads the plain [count][root] payload or the marked one (marker, root, count, -, mode).
    void LoadHeader(HDatabaseBuffer& buffer, int32_t& count, uint32_t& rootId);
};

// Does not route Add through UniqueAdd, so this class makes no check for a key that is already
// there; HUniqueStringMap does.
class HStringMap : public HKeyedMap<HStringItem, HStringNode>, public HStringMapLikeMixin {
public:
    static constexpr const char* kClassTag = "StringMap";
    // m_reverse belongs to a base class, so it has to be set in the body and not in the
    // initialiser list. LoadHeader does not touch it.
    explicit HStringMap(HDatabase* store) : HKeyedMap(store) { m_reverse = 0; }
    const char* GetClassTag() override { return kClassTag; }
    int32_t CompareKey(HStringItem& entry, const HValue& value) override {
        CheckKeyMode();
        return entry.CompareValue(value);
    }
    // Passes the map's own count and root to be filled in. The mixin has no access to them, as it
    // is not part of the tree.
    void Load(HDatabaseBuffer& buffer) override { LoadHeader(buffer, m_count, m_rootId); }

protected:
    ~HStringMap() override = default;
};

// Adding, removing by key and getting go through the unique-key operations. Only Get turns a
// number into text: 42 finds the entry keyed "42" but not "042".
class HUniqueStringMap : public HStringMap {
public:
    static constexpr const char* kClassTag = "UniqueStringMap";
    explicit HUniqueStringMap(HDatabase* store) : HStringMap(store) {}
    const char* GetClassTag() override { return kClassTag; }
    int32_t Add(const HValue& key, HObject* member) override { return UniqueAdd(key, member); }
    int32_t RemoveKey(const HValue& key) override { return UniqueRemoveKey(key); }
    // A number is looked up as its decimal text.
    HObject* Get(const HValue& key) override;

protected:
    ~HUniqueStringMap() override = default;
};

// Uses the inherited Add without the unique-key check, as the date map does.
class HTimeStampMap : public HKeyedMap<HTimeStampItem, HTimeStampNode> {
public:
    static constexpr const char* kClassTag = "TimeStampMap";
    explicit HTimeStampMap(HDatabase* store) : HKeyedMap(store) {}
    const char* GetClassTag() override { return kClassTag; }

protected:
    ~HTimeStampMap() override = default;
};

// Changes only the hooks and the tag; keys, order and nodes are those of HTimeStampMap.
class HTimeStampRelation : public HRelationMap<HTimeStampMap> {
public:
    static constexpr const char* kClassTag = "TimeStampRelation";
    explicit HTimeStampRelation(HDatabase* store) : HRelationMap(store) {}
    const char* GetClassTag() override { return kClassTag; }

protected:
    ~HTimeStampRelation() override = default;
};

class HDateMap : public HKeyedMap<HDateItem, HDateNode> {
public:
    static constexpr const char* kClassTag = "DateMap";
    explicit HDateMap(HDatabase* store) : HKeyedMap(store) {}
    const char* GetClassTag() override { return kClassTag; }

protected:
    ~HDateMap() override = default;
};

// Relates to HDateMap as HTimeStampRelation does to its map: same tree, but members are linked,
// not owned.
class HDateRelation : public HRelationMap<HDateMap> {
public:
    static constexpr const char* kClassTag = "DateRelation";
    explicit HDateRelation(HDatabase* store) : HRelationMap(store) {}
    const char* GetClassTag() override { return kClassTag; }

protected:
    ~HDateRelation() override = default;
};

// The tree classes of each key type are made once, in btree_maps.cc: made in every file that
// uses a map, they were most of the code of each compile of the debug build.
#define WEBDB_BTREE_CLASSES(made, Item) \
    made template class HBTreeNode<Item>; \
    made template class HBTreeBase<Item>; \
    made template class HBTreeIterator<Item>; \
    made template class HBTreeMap<Item>; \
    made template class HBTreeCollection<Item>
// The argument goes before each instantiation: extern only declares it, an empty one defines it.
// Both uses expand the same list, so a new key type added here is declared and defined together.
// The last line has no semicolon because the use supplies it.
#define WEBDB_KEYED_MAP_CLASSES(made) \
    WEBDB_BTREE_CLASSES(made, HDWordItem); \
    WEBDB_BTREE_CLASSES(made, HStringItem); \
    WEBDB_BTREE_CLASSES(made, HTimeStampItem); \
    WEBDB_BTREE_CLASSES(made, HDateItem); \
    made template class HKeyedMap<HDWordItem, HDWordNode>; \
    made template class HKeyedMap<HStringItem, HStringNode>; \
    made template class HKeyedMap<HTimeStampItem, HTimeStampNode>; \
    made template class HKeyedMap<HDateItem, HDateNode>
// Has to follow the complete entry, node and map types named in the list.
WEBDB_KEYED_MAP_CLASSES(extern);
