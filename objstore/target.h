// The general stored object HTarget ("Object"): named properties, owned child objects loaded on
// first use, and named relations to other stored objects, each kept in a name-keyed map.
#pragma once

#include <cstdint>

#include "objstore/object.h"
#include "objstore/stored_list.h"
#include "tktools/cfxmap.h"
#include "tktools/value.h"

inline constexpr char kTargetMaps[] = "TargetMaps";

// The entry of a child object: its name and identifier.
class HObjectItem : public HCollectionItem {
public:
    void Load(HDatabaseBuffer& buffer) override {
        buffer.ReadString(m_name);
        HCollectionItem::Load(buffer);
    }
    void Save(HDatabaseBuffer& buffer) override {
        buffer.WriteString(m_name);
        HCollectionItem::Save(buffer);
    }
    int32_t GetSaveSize() override { return 4 + m_name.GetLength() + 4; }
    // Takes another entry's content, keeping this entry's name.
    void CopyFrom(const HObjectItem& other) { SetID(other.GetID()); }

    HString m_name;
};

// Defined with its kinds in relation.h; the entries here only carry it.
enum class RelationKind : int32_t;

// The entry of a relation: the name, the related object, the name of the matching entry on the
// other side, the kind, and the key of a keyed member link.
class HRelationItem : public HObjectItem {
public:
    void Load(HDatabaseBuffer& buffer) override;
    void Save(HDatabaseBuffer& buffer) override;
    int32_t GetSaveSize() override {
        return m_name.GetLength() + m_reverseName.GetLength() + StoredValueSize(m_value) + 16;
    }
    void CopyFrom(const HRelationItem& other) {
        HObjectItem::CopyFrom(other);
        m_reverseName = other.m_reverseName;
        m_kind = other.m_kind;
        m_value = other.m_value;
    }

    HString m_reverseName;
    RelationKind m_kind{};
    HValue m_value;
};

// Name -> value, names compared ignoring ASCII case, stored in insertion order.
class HPropertyMap {
public:
    HPropertyMap();
    virtual ~HPropertyMap() = default;

    HValue* Find(const char* name);
    HValue& GetOrAdd(const char* name) { return m_map[name]; }
    bool Remove(const char* name) { return m_map.RemoveKey(name) != 0; }
    int32_t GetCount() const { return m_map.GetCount(); }
    void Load(HDatabaseBuffer& buffer);
    void Save(HDatabaseBuffer& buffer);
    int32_t GetSaveSize();

    HHashMapStringToValue m_map;
};

// Reads a stored property map as HPropertyMap::Load does, keeping only the value of one name
// (empty when absent): what Find(name) answers after a Load, without building the map. Keeps
// its buffers from one map to the next.
class HStoredPropertyReader {
public:
    void Read(HDatabaseBuffer& buffer, const char* name, HValue& value);

private:
    HString m_name;
    HValue m_skipped;
};

// Name -> owned entry of T, names compared ignoring ASCII case, stored in insertion order.
template <class T, int32_t kMinItemSize>
class HItemMap {
public:
    using Node = HHashMapStringToPtr::Node;

    HItemMap() {
        m_map.SetCaseSensitive(0);
        m_map.SetHashTableSize(7);
    }
    HItemMap(const HItemMap&) = delete;
    HItemMap& operator=(const HItemMap&) = delete;
    virtual ~HItemMap() { RemoveAll(); }

    T* Find(const char* name) {
        void* p = nullptr;
        return m_map.Lookup(name, p) ? static_cast<T*>(p) : nullptr;
    }
    T* GetOrAdd(const char* name) {
        if (T* item = Find(name)) return item;
        T* item = new (std::nothrow) T;
        if (!item) throw HBadAllocException(kTargetMaps, 0);
        item->m_name.Assign(name);
        try {
            m_map.SetAt(name, item);
        } catch (...) {
            delete item;
            throw;
        }
        return item;
    }
    bool Remove(const char* name) {
        T* item = static_cast<T*>(m_map.RemoveKey(name));
        delete item;
        return item != nullptr;
    }
    void RemoveAll() {
        for (Node* n = m_map.GetStartPosition(); n; n = n->next) delete static_cast<T*>(n->value);
        m_map.RemoveAll();
    }
    int32_t GetCount() const { return m_map.GetCount(); }
    Node* First() const { return m_map.GetStartPosition(); }
    static T* ItemAt(Node* n) { return static_cast<T*>(n->value); }

    void Load(HDatabaseBuffer& buffer) {
        RemoveAll();
        int32_t n = buffer.ReadInt32();
        if (!buffer.CheckCount(n, kMinItemSize)) return;
        for (int32_t i = 0; i < n; ++i) {
            T entry;
            entry.Load(buffer);
            T* item = GetOrAdd(entry.m_name.GetText());
            item->CopyFrom(entry);
        }
    }
    void Save(HDatabaseBuffer& buffer) {
        buffer.WriteInt32(GetCount());
        for (Node* n = First(); n; n = n->next) ItemAt(n)->Save(buffer);
    }
    int32_t GetSaveSize() {
        int32_t size = 4;
        for (Node* n = First(); n; n = n->next) size += ItemAt(n)->GetSaveSize();
        return size;
    }

private:
    HHashMapStringToPtr m_map;
};

class HObjectItemMap : public HItemMap<HObjectItem, 8> {};
class HRelationItemMap : public HItemMap<HRelationItem, 20> {};

class HTarget : public HPersist {
public:
    static constexpr const char* kClassTag = "Object";

    explicit HTarget(HDatabase* store) : HPersist(store) {}

    void* QueryKind(int32_t kind) override;
    const HValue& GetProperty(const char* name) override;
    void SetProperty(const char* name, const char* text, int32_t length) override;
    void SetProperty(const char* name, const HDateTime& value) override;
    void SetProperty(const char* name, const HTime& value) override;
    void SetProperty(const char* name, const HDate& value) override;
    void SetProperty(const char* name, const time_t& timeStamp) override;
    void SetProperty(const char* name, double value) override;
    void SetProperty(const char* name, int32_t value) override;
    void SetProperty(const char* name, const HBaseString& value) override;
    void SetProperty(const char* name, const char* text) override;
    void SetProperty(const char* name, const HValue& value) override;
    void RemoveProperty(const char* name) override;
    HObject* GetObject(const char* name) override;
    int32_t SetObject(const char* name, HObject* object) override;
    int32_t RemoveObject(const char* name) override;

    const char* GetClassTag() override { return kClassTag; }
    void MakePersistent() override;
    int32_t Delete() override;
    int32_t IsUnloadable() override;
    int32_t Unload() override;
    void Load(HDatabaseBuffer& buffer) override;
    void Save(HDatabaseBuffer& buffer) override;
    int32_t GetSaveSize() override;

    // Relations between targets (relation.cc).
    virtual HObject* FindRelation(const char* name, RelationKind kind, HRelationItem** entry = nullptr);
    virtual HObject* GetRelation(const char* name);
    virtual int32_t SetRelation(const char* name, HObject* object, const char* reverseName, RelationKind kind);
    virtual int32_t RemoveRelation(const char* name);
    virtual int32_t PrepareSetProperty(const char* name);

    static bool IsValidLinkName(const char* name);
    bool CanLink(const char* name, HObject* object);

    HObject* ResolveRelationTarget(HRelationItem* entry);
    int32_t SetRelationEntry(const char* name, HTarget* target, const char* reverseName, RelationKind kind,
                             const HValue* value = nullptr);
    int32_t AddToRelationCollection(const char* name, HTarget* member, const char* reverseName, RelationKind kind);
    int32_t RemoveBackLink(const char* name, HTarget* owner, const char* reverseName, RelationKind kind);
    int32_t RemoveFromRelationCollection(const char* name, HTarget* member, const char* reverseName,
                                         RelationKind kind);
    int32_t RemoveFromKeyedRelation(const char* name, HTarget* member, const char* reverseName,
                                    const HValue& key);
    int32_t UpdateBackLinkValue(const char* name, HTarget* owner, const char* reverseName, const HValue& key);
    void Unlink(HRelationItem* entry);
    int32_t LinkBack(HTarget* other, const char* reverseName, const char* name, RelationKind kind);

    HRelationItem* FindRelationEntry(const char* name) { return m_relations.Find(name); }
    int32_t GetPropertyCount() const { return m_properties.GetCount(); }
    int32_t GetObjectCount() const { return m_objects.GetCount(); }
    int32_t GetRelationCount() const { return m_relations.GetCount(); }

protected:
    ~HTarget() override = default;

    // The value of a property about to be set by a typed form, or null when refused.
    HValue* PrepareTyped(const char* name);
    bool IsNameTaken(const char* name) { return m_objects.Find(name) || m_relations.Find(name); }

    HPropertyMap m_properties;
    HObjectItemMap m_objects;
    HRelationItemMap m_relations;
};
