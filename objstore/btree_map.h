// The stored B-tree map: members of one store filed under keys of one entry type, with the
// keyed-map interface (kind 7), the map's own iteration, and the stored count and root.
#pragma once

#include <cstdint>
#include <list>

#include "objstore/btree.h"
#include "objstore/btree_cursor.h"
#include "objstore/dispatch.h"

template <class Item>
class HBTreeMap : public HPersist, public HCalendar, public HIterator, public HBTreeBase<Item> {
public:
    using Base = HBTreeBase<Item>;
    using ItemType = Item;
    using Node = typename Base::Node;

    explicit HBTreeMap(HDatabase* store) : HPersist(store), m_iterator(this) {}

    // ---- Tree hooks ----
    HDatabase* TreeStore() override { return GetDatabase(); }
    void TreeModified() override { SetModified(); }
    void ReleaseLeafEntry(Item& entry) override { OnRemove(entry.GetObject(GetDatabase())); }

    // ---- Map operations ----
    virtual HObject* GetCursor() { return nullptr; }
    virtual HObject* ObjectOf(Item& entry) { return entry.FindLoaded(GetDatabase()); }
    virtual Item* FindExact(const HValue& key, uint32_t memberId, Node** leaf = nullptr) {
        return this->FindEntry(key, memberId, false, leaf);
    }
    virtual Item* Find(const HValue& key, Node** leaf = nullptr) { return this->FindEntry(key, 0, true, leaf); }
    virtual int32_t OnAdd(HObject* member, const HValue& key) { return 0; }
    virtual int32_t OnRemove(HObject* member) { return 1; }
    virtual int32_t OnKeyChange(Item& entry, const HValue& key) { return 1; }
    // Whether Remove hands the removed member to OnRemove (an index does not load it).
    virtual bool LoadsRemovedMember() { return true; }

    // ---- HObject ----
    void* QueryKind(int32_t kind) override {
        if (kind == kKindMap) return static_cast<HCalendar*>(this);
        return HPersist::QueryKind(kind);
    }
    const HValue& GetProperty(const char* name) override {
        if (!IsName(name, "Count")) return HValue::Empty();
        m_answer = this->m_count;
        return m_answer;
    }
    void SetProperty(const char* name, const HValue& value) override {
        int32_t flag = value.AsInt() != 0 ? 1 : 0;
        if (IsName(name, "Reverse"))
            this->m_reverse = flag;
        else if (IsName(name, "CanIterate"))
            this->m_canIterate = flag;
        else if (IsName(name, "CanDeactivate"))
            this->m_canDeactivate = flag;
    }
    using HPersist::SetProperty;
    HObject* GetObject(const char* name) override { return IsName(name, "RowSet") ? GetCursor() : nullptr; }

    // ---- HPersist ----
    void Load(HDatabaseBuffer& buffer) override {
        this->m_count = buffer.ReadInt32();
        this->m_rootId = buffer.ReadUInt32();
    }
    void Save(HDatabaseBuffer& buffer) override {
        buffer.WriteInt32(this->m_count);
        buffer.WriteUInt32(this->m_rootId);
    }
    int32_t GetSaveSize() override { return HPersist::GetSaveSize() + 8; }
    int32_t Delete() override {
        if (this->LoadRoot()) this->DeleteTree(*this->Root());
        return HPersist::Delete();
    }

    // ---- HMap ----
    int32_t Add(const HValue& key, HObject* member) override {
        HPersist* persist = MemberOf(member);
        if (!this->AcceptsKey(key) || GetID() == 0 || !persist) return 0;
        // A damaged root raises here, before the member is touched.
        this->LoadRoot();
        if (!OnAdd(member, key)) return 0;
        return InsertMember(key, persist);
    }
    int32_t Remove(const HValue& key, uint32_t memberId) override {
        uint32_t removed = 0;
        if (!this->RemoveEntry(key, memberId, removed)) return 0;
        OnRemove(LoadsRemovedMember() ? GetDatabase()->LoadObject(removed) : nullptr);
        --this->m_count;
        SetModified();
        return 1;
    }
    void RemoveAll() override { this->ClearTree(); }
    int32_t ContainsEntry(const HValue& key, uint32_t memberId) override { return FindExact(key, memberId) ? 1 : 0; }
    int32_t Contains(const HValue& key) override { return Find(key) ? 1 : 0; }
    HObject* GetEntry(const HValue& key, uint32_t memberId) override {
        Item* entry = FindExact(key, memberId);
        return entry ? entry->GetObject(GetDatabase()) : nullptr;
    }
    HObject* Get(const HValue& key) override {
        auto* cursor = dynamic_cast<HBTreeCollection<Item>*>(GetCursor());
        if (!cursor) return nullptr;
        cursor->PrepareKey(key);
        return cursor;
    }
    int32_t ChangeKey(const HValue& oldKey, uint32_t memberId, const HValue& newKey) override {
        if (!this->AcceptsKey(oldKey) || !this->AcceptsKey(newKey)) return 0;
        if (oldKey.Compare(newKey) == 0) return 1;
        uint32_t removed = 0;
        if (!this->RemoveEntry(oldKey, memberId, removed)) return 0;
        HPersist* member = GetDatabase()->LoadObject(removed);
        if (!member) {
            --this->m_count;
            SetModified();
            return 0;
        }
        auto entry = this->NewEntryFor(member);
        this->SetKey(*entry, newKey);
        if (OnKeyChange(*entry, newKey)) {
            this->Insert(std::move(entry));
            return 1;
        }
        OnRemove(member);
        --this->m_count;
        SetModified();
        return 0;
    }
    HIterator* Begin() override {
        HIterator* handed = nullptr;
        FreeIterator(handed).Begin();
        return handed;
    }
    int32_t AddReference(const HValue& key, HObject* member) override {
        HPersist* persist = MemberOf(member);
        if (QueryKind(kKindRelation) || !this->AcceptsKey(key) || GetID() == 0 || !persist || persist->GetID() == 0)
            return 0;
        if (ContainsEntry(key, persist->GetID())) return 0;
        return InsertMember(key, persist);
    }
    int32_t RemoveReference(const HValue& key, HObject* member) override {
        HPersist* persist = MemberOf(member);
        if (QueryKind(kKindRelation) || !persist || persist->GetID() == 0) return 0;
        uint32_t removed = 0;
        if (!this->RemoveEntry(key, persist->GetID(), removed)) return 0;
        --this->m_count;
        SetModified();
        return 1;
    }

    // ---- HIterator: the map's own iteration ----
    bool HasMore() override { return m_iterator.HasMore(); }
    HObject* Next() override { return m_iterator.Next(); }

protected:
    ~HBTreeMap() override = default;

    // The stored object of this map's store behind an object, or null.
    HPersist* MemberOf(HObject* member) {
        HPersist* persist = AsPersist(member);
        return persist && persist->GetDatabase() == GetDatabase() ? persist : nullptr;
    }
    // Files a member under a key and counts it.
    int32_t InsertMember(const HValue& key, HPersist* member) {
        auto entry = this->NewEntryFor(member);
        this->SetKey(*entry, key);
        this->Insert(std::move(entry));
        ++this->m_count;
        SetModified();
        return 1;
    }
    // The plain maps' hooks: they take only new objects, make them persistent and own them.
    int32_t OwnOnAdd(HObject* member) {
        HPersist* persist = MemberOf(member);
        if (!persist || persist->GetID() != 0) return 0;
        persist->MakePersistent();
        return persist->GetID() != 0 ? 1 : 0;
    }
    int32_t OwnOnRemove(HObject* member) {
        if (HPersist* persist = AsPersist(member)) persist->Delete();
        return 1;
    }

    // An iteration that no loop is using: the map's own while it is free; while an outer loop
    // uses it, one of its own, so that a nested loop does not disturb the outer one. `handed`
    // is what the caller hands out as the HIterator.
    HBTreeIterator<Item>& FreeIterator(HIterator*& handed) {
        if (!m_iterator.IsActive()) {
            handed = this;
            return m_iterator;
        }
        for (auto& extra : m_extraIterators)
            if (!extra.IsActive()) {
                handed = &extra;
                return extra;
            }
        m_extraIterators.emplace_back(this);
        handed = &m_extraIterators.back();
        return m_extraIterators.back();
    }

    HBTreeIterator<Item> m_iterator;
    std::list<HBTreeIterator<Item>> m_extraIterators;
    HValue m_answer;
};
