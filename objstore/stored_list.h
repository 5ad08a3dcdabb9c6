// Stored sequences: the entry that refers to a stored object by identifier, item lists that
// store themselves, the owning object list HContainerList ("List") and the value list
// HValues ("Items").
#pragma once

#include <cstdint>
#include <new>

#include "objstore/database_buffer.h"
#include "objstore/object.h"
#include "tktools/cfxalloc.h"
#include "tktools/collection.h"
#include "tktools/exceptions.h"
#include "tktools/items_template.h"
#include "tktools/value.h"

// The stored form of a value (type code, then content) and its size.
inline void WriteStoredValue(HDatabaseBuffer& buffer, const HValue& value) { buffer.WriteValue(value); }
inline void ReadStoredValue(HDatabaseBuffer& buffer, HValue& value) { value.Read(buffer); }
inline int32_t StoredValueSize(const HValue& value) { return value.GetStoredSize(); }

// One entry referring to a stored object. An entry with an identifier finds its object through
// the store on every use; only an entry of a new object (no identifier yet) holds the pointer.
class HCollectionItem {
public:
    HCollectionItem() = default;
    HCollectionItem(const HCollectionItem&) = delete;
    HCollectionItem& operator=(const HCollectionItem&) = delete;
    virtual ~HCollectionItem() = default;

    // From the pool: a large index holds hundreds of thousands of entries, each loaded with its
    // node and dropped with it, and the C heap's call for each was most of a node's load and of
    // the store's teardown. Pool blocks are 8-byte aligned; a failure is new's own.
    static void* operator new(size_t size) {
        try {
            return PoolAlloc(size);
        } catch (const HBadAllocException&) {
            throw std::bad_alloc();
        }
    }
    static void* operator new(size_t size, const std::nothrow_t&) noexcept {
        try {
            return PoolAlloc(size);
        } catch (const HBadAllocException&) {
            return nullptr;
        }
    }
    static void operator delete(void* block) { PoolFree(block); }
    static void operator delete(void* block, const std::nothrow_t&) noexcept { PoolFree(block); }

    virtual void Load(HDatabaseBuffer& buffer) { m_id = buffer.ReadUInt32(); }
    virtual void Save(HDatabaseBuffer& buffer) { buffer.WriteUInt32(m_id); }
    virtual int32_t GetSaveSize() { return 4; }
    // The object, loaded through the store when it has an identifier; null when the store has none.
    virtual HPersist* GetObject(HDatabase* store);

    uint32_t GetID() const { return m_id; }
    // Refers to an object: by identifier once it has one, by pointer while it is new.
    void Set(HPersist* object);
    void SetID(uint32_t id) {
        m_id = id;
        m_object = nullptr;
    }
    // The loaded object without loading it (null when not in memory).
    HPersist* FindLoaded(HDatabase* store);
    void Clear() {
        m_id = 0;
        m_object = nullptr;
    }

private:
    uint32_t m_id = 0;
    HPersist* m_object = nullptr;  // only while m_id is 0
};

// Item operations that the stored item lists call.
inline void LoadItem(HDatabaseBuffer& buffer, HCollectionItem& item) { item.Load(buffer); }
inline void SaveItem(HDatabaseBuffer& buffer, HCollectionItem& item) { item.Save(buffer); }
inline int32_t ItemSaveSize(HCollectionItem& item) { return item.GetSaveSize(); }
inline void LoadItem(HDatabaseBuffer& buffer, HValue& item) { ReadStoredValue(buffer, item); }
inline void SaveItem(HDatabaseBuffer& buffer, HValue& item) { WriteStoredValue(buffer, item); }
inline int32_t ItemSaveSize(HValue& item) { return StoredValueSize(item); }

// An owning item list that stores itself: a count, then every item in list order.
// kMinItemSize is the fewest bytes one stored item takes, used to refuse impossible counts
// before anything is allocated.
template <class T, int32_t kMinItemSize>
class HPersistItems : public HItems<T> {
public:
    virtual void Load(HDatabaseBuffer& buffer) {
        this->RemoveAll();
        int32_t n = buffer.ReadInt32();
        if (!buffer.CheckCount(n, kMinItemSize)) return;
        for (int32_t i = 0; i < n; ++i) LoadItem(buffer, *this->NewItem());
    }
    virtual void Save(HDatabaseBuffer& buffer) {
        buffer.WriteInt32(this->GetCount());
        for (auto* p = this->GetHeadPosition(); p;) SaveItem(buffer, *this->GetNext(p));
    }
    virtual int32_t GetSaveSize() {
        int32_t size = 4;
        for (auto* p = this->GetHeadPosition(); p;) size += ItemSaveSize(*this->GetNext(p));
        return size;
    }

    using Node = typename HItems<T>::Node;
    // A new item inserted before a node (appended when the node is null).
    T* NewItemBefore(Node* before) {
        if (!before) return this->NewItem();
        return this->Adopt(this->Allocate(88), [&](T* item) { this->m_list.InsertBefore(before, item); });
    }
    // Moves a node's item to the end of the list.
    void MoveToTail(Node* node) {
        T* item = this->GetAt(node);
        this->m_list.RemoveAt(node);
        this->Adopt(item, [&](T* i) { this->m_list.AddTail(i); });
    }
};

using HCollectionItems = HPersistItems<HCollectionItem, 4>;
using HValueItems = HPersistItems<HValue, 4>;

// An ordered list of stored objects of one store that owns its members.
class HContainerList : public HPersist, public HCollection, public HIterator {
public:
    static constexpr const char* kClassTag = "List";
    using Node = HCollectionItems::Node;

    explicit HContainerList(HDatabase* store) : HPersist(store) {}

    void* QueryKind(int32_t kind) override;
    void SetProperty(const char* name, int32_t value) override;
    void SetProperty(const char* name, const HValue& value) override;
    using HPersist::SetProperty;

    const char* GetClassTag() override { return kClassTag; }
    int32_t Delete() override;
    void Load(HDatabaseBuffer& buffer) override;
    void Save(HDatabaseBuffer& buffer) override;
    int32_t GetSaveSize() override;

    // Hooks around adding and removing a member: the plain list makes new members persistent
    // and deletes removed ones.
    virtual int32_t OnAdd(HPersist* member);
    virtual int32_t OnRemove(HPersist* member);

    // HCollection.
    int32_t GetCount() override { return m_items.GetCount(); }
    bool IsEmpty() override { return m_items.GetCount() <= 0; }
    bool Add(HObject* member) override { return AddMember(member, nullptr); }
    bool AddHead(HObject* member) override { return AddMember(member, m_items.GetHeadPosition()); }
    bool AddTail(HObject* member) override { return AddMember(member, nullptr); }
    bool RemoveByID(int32_t id) override;
    bool Remove(HObject* member) override;
    bool RemoveHead() override { return RemoveNode(m_items.GetHeadPosition()); }
    bool RemoveTail() override { return RemoveNode(m_items.GetTailPosition()); }
    void RemoveAll() override;
    bool ContainsID(int32_t id) override { return FindID(static_cast<uint32_t>(id)) != nullptr; }
    bool Contains(HObject* member) override;
    HObject* GetByID(int32_t id) override;
    HObject* GetHead() override;
    HObject* GetTail() override;
    bool Reorder(const HDWordArray& ids) override;
    HIterator* GetIterator() override;
    bool Attach(HObject* member) override;
    bool Detach(HObject* member) override;

    // HIterator.
    bool HasMore() override;
    HObject* Next() override;

    // The identifiers in list order (for tests and walks that need no objects).
    uint32_t GetIDAt(int32_t index);
    int32_t IsReverse() const { return m_reverse; }

protected:
    ~HContainerList() override = default;

    // The member of a stored object of this store, or null.
    HPersist* MemberOf(HObject* object);
    Node* FindID(uint32_t id);
    bool IsNode(Node* node);
    bool AddMember(HObject* member, Node* before);
    bool RemoveNode(Node* node);
    HPersist* ItemObject(Node* node) { return m_items.GetAt(node)->GetObject(GetDatabase()); }

    HCollectionItems m_items;
    Node* m_cursor = nullptr;
    int32_t m_reverse = 0;
};

// An ordered list of value copies.
class HValues : public HPersist, public HVector, public HVectorIterator {
public:
    static constexpr const char* kClassTag = "Items";

    explicit HValues(HDatabase* store) : HPersist(store) {}

    void* QueryKind(int32_t kind) override;
    const char* GetClassTag() override { return kClassTag; }
    void Load(HDatabaseBuffer& buffer) override;
    void Save(HDatabaseBuffer& buffer) override;
    int32_t GetSaveSize() override;

    // HVector.
    int32_t GetCount() override { return m_values.GetCount(); }
    bool IsEmpty() override { return m_values.GetCount() <= 0; }
    bool InsertAt(int32_t index, const HValue& value) override;
    bool Add(const HValue& value) override { return InsertAt(-1, value); }
    bool SetAt(int32_t index, const HValue& value) override;
    bool RemoveAt(int32_t index) override;
    void Remove(const HValue& value) override;
    void RemoveAll() override;
    bool Contains(const HValue& value) override { return Find(value) >= 0; }
    int32_t Find(const HValue& value) override;
    const HValue& GetAt(int32_t index) override;
    HVectorIterator* GetIterator() override;

    // HVectorIterator.
    bool HasMore() override { return m_cursor != nullptr; }
    const HValue& Next() override;

protected:
    ~HValues() override = default;

    HValueItems m_values;
    HValueItems::Node* m_cursor = nullptr;
};
