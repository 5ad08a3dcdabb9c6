// Owning item lists over HPtrList: HItems (owns its items, makes new ones) and HNamedItems
// (items that begin with a name, found by name ignoring ASCII case).
#pragma once

#include <cstdio>
#include <new>

#include "tktools/cfxcoll.h"
#include "tktools/value.h"

inline constexpr char kItemsTemplate[] = "ItemsTemplate";

// A list that owns its items: removing an item or destroying the list destroys the item.
template <class T>
class HItems {
public:
    using Node = HPtrList::Node;

    HItems() = default;
    HItems(const HItems&) = delete;
    HItems& operator=(const HItems&) = delete;
    virtual ~HItems() { RemoveAll(); }

    // Items handed over belong to the list from then on; an insert next to a null node takes
    // nothing (null result) and the caller keeps the item.
    virtual Node* Add(T* item) { return m_list.AddTail(item); }
    // A default item, appended; the list owns it.
    virtual T* NewItem() { return AppendNew(); }
    virtual Node* AddTail(T* item) { return m_list.AddTail(item); }
    virtual Node* AddHead(T* item) { return m_list.AddHead(item); }
    virtual Node* InsertBefore(Node* node, T* item) { return m_list.InsertBefore(node, item); }
    virtual Node* InsertAt(Node* node, T* item) { return m_list.InsertBefore(node, item); }
    virtual Node* InsertAfter(Node* node, T* item) { return m_list.InsertAfter(node, item); }

    int32_t GetCount() const { return m_list.GetCount(); }
    bool IsEmpty() const { return m_list.IsEmpty(); }
    Node* GetHeadPosition() const { return m_list.GetHeadPosition(); }
    Node* GetTailPosition() const { return m_list.GetTailPosition(); }
    Node* FindIndex(int32_t i) const { return m_list.FindIndex(i); }
    T* GetNext(Node*& pos) const { return static_cast<T*>(m_list.GetNext(pos)); }
    T* GetPrev(Node*& pos) const { return static_cast<T*>(m_list.GetPrev(pos)); }
    T* GetAt(Node* node) const { return static_cast<T*>(m_list.GetAt(node)); }

    // Unlinks the node and destroys its item.
    void RemoveNode(Node* node) {
        T* item = static_cast<T*>(m_list.GetAt(node));
        m_list.RemoveAt(node);
        delete item;
    }

    void RemoveAll() {
        for (Node* p = m_list.GetHeadPosition(); p;) delete static_cast<T*>(m_list.GetNext(p));
        m_list.RemoveAll();
    }

    // Moves every item of other to the end of this list, which owns them from then on; other
    // is left empty.
    void TakeAll(HItems& other) { m_list.Splice(other.m_list); }

protected:
    static T* Allocate(int32_t line) {
        T* item = new (std::nothrow) T();
        if (!item) throw HBadAllocException(kItemsTemplate, line);
        return item;
    }

    // Hands a new item to the list; when the node cannot be made the item is destroyed,
    // since no caller holds it yet.
    template <class Link>
    static T* Adopt(T* item, Link&& link) {
        try {
            link(item);
        } catch (...) {
            delete item;
            throw;
        }
        return item;
    }

    T* AppendNew() {
        return Adopt(Allocate(88), [this](T* item) { m_list.AddTail(item); });
    }

    HPtrList m_list;
};

// Named items: T begins with its name (GetName, SetName); lookups compare names ignoring ASCII
// case, Shift_JIS characters exactly.
template <class T>
class HNamedItems : public HItems<T> {
public:
    using Node = typename HItems<T>::Node;

    // A new item with the name.
    virtual T* AddNamed(const char* name) {
        T* item = this->NewItem();
        item->SetName(name);
        return item;
    }

    // The first item whose name equals the name, and its node; null (and a null node) if none.
    virtual T* FindByName(const char* name, Node** node = nullptr) {
        return FindLinear(name, node);
    }

    T* FindOrAdd(const char* name) {
        T* item = FindByName(name);
        return item ? item : AddNamed(name);
    }

    bool Remove(const char* name) {
        Node* node = nullptr;
        if (!FindByName(name, &node)) return false;
        this->RemoveNode(node);
        return true;
    }

    // The value of the named item, or the shared empty value when there is none.
    const HValue& GetValue(const char* name) {
        T* item = FindByName(name);
        return item ? item->GetValue() : HValue::Empty();
    }

    const HValue& GetValueByNumber(int32_t n) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", static_cast<int>(n));
        return GetValue(text);
    }

protected:
    T* FindLinear(const char* name, Node** node) {
        for (Node* p = this->m_list.GetHeadPosition(); p; p = p->next) {
            T* item = static_cast<T*>(p->data);
            if (item->GetName().CompareNoCase(name) == 0) {
                if (node) *node = p;
                return item;
            }
        }
        if (node) *node = nullptr;
        return nullptr;
    }
};
