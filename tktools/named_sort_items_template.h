// Named item lists that keep their items sorted by name (ignoring ASCII case) so that lookups
// can binary-search; any addition through the plain list operations turns that off for good.
#pragma once

#include <algorithm>
#include <vector>

#include "tktools/items_template.h"

inline constexpr char kNamedSortItemsTemplate[] = "NamedSortItemsTemplate";

template <class T>
class HNamedSortItems : public HNamedItems<T> {
public:
    using Node = typename HNamedItems<T>::Node;

    Node* Add(T* item) override { m_unsorted = 1; return HNamedItems<T>::Add(item); }
    T* NewItem() override { m_unsorted = 1; return HNamedItems<T>::NewItem(); }
    Node* AddTail(T* item) override { m_unsorted = 1; return HNamedItems<T>::AddTail(item); }
    Node* AddHead(T* item) override { m_unsorted = 1; return HNamedItems<T>::AddHead(item); }
    Node* InsertBefore(Node* node, T* item) override {
        m_unsorted = 1;
        return HNamedItems<T>::InsertBefore(node, item);
    }
    Node* InsertAt(Node* node, T* item) override {
        m_unsorted = 1;
        return HNamedItems<T>::InsertAt(node, item);
    }
    Node* InsertAfter(Node* node, T* item) override {
        m_unsorted = 1;
        return HNamedItems<T>::InsertAfter(node, item);
    }

    // In sorted mode the new item goes after every item of an equal name; otherwise it is
    // appended (and counts as an unsorted addition).
    T* AddNamed(const char* name) override {
        if (!UsesBinarySearch()) {
            T* item = NewItem();
            item->SetName(name);
            return item;
        }
        T* item = this->Adopt(Allocate(), [&](T* it) {
            Node* before = FindInsertPosition(name);
            if (before)
                this->m_list.InsertBefore(before, it);
            else
                this->m_list.AddTail(it);
        });
        item->SetName(name);
        return item;
    }

    T* FindByName(const char* name, Node** node = nullptr) override {
        if (UsesBinarySearch()) return FindSorted(name, node);
        return this->FindLinear(name, node);
    }

    // Stable sort by name (ASCII case ignored): items of an equal name keep their order. Lookups
    // binary-search from then on until the next plain addition.
    void Sort() {
        std::vector<T*> items;
        items.reserve(static_cast<size_t>(this->m_list.GetCount()));
        for (Node* p = this->m_list.GetHeadPosition(); p; p = p->next) items.push_back(static_cast<T*>(p->data));
        std::stable_sort(items.begin(), items.end(),
                         [](T* a, T* b) { return a->GetName().CompareNoCase(b->GetName()) < 0; });
        Node* p = this->m_list.GetHeadPosition();
        for (T* item : items) {
            p->data = item;
            p = p->next;
        }
        m_sorted = 1;
        m_unsorted = 0;
    }

    void SetSortedMode(int32_t on) { m_sorted = on ? 1 : 0; }
    int32_t GetSortedMode() const { return m_sorted; }
    int32_t HasUnsortedAdditions() const { return m_unsorted; }

protected:
    bool UsesBinarySearch() const { return m_sorted && !m_unsorted; }

    static T* Allocate() {
        T* item = new (std::nothrow) T();
        if (!item) throw HBadAllocException(kNamedSortItemsTemplate, 56);
        return item;
    }

    static int Compare(const Node* n, const char* name) {
        return static_cast<const T*>(n->data)->GetName().CompareNoCase(name);
    }

    // The node before which the name belongs: after every equal name; null = the end.
    Node* FindInsertPosition(const char* name) {
        return LinkedPartitionPoint(
            this->m_list.GetHeadPosition(), this->m_list.GetCount(),
            [&](const Node* n) { return Compare(n, name) <= 0; }, 163);
    }

    // The first of the items with an equal name, by binary search.
    T* FindSorted(const char* name, Node** node) {
        Node* n = LinkedPartitionPoint(
            this->m_list.GetHeadPosition(), this->m_list.GetCount(),
            [&](const Node* p) { return Compare(p, name) < 0; }, 168);
        if (n && Compare(n, name) != 0) n = nullptr;
        if (node) *node = n;
        return n ? static_cast<T*>(n->data) : nullptr;
    }

private:
    int32_t m_sorted = 0;
    int32_t m_unsorted = 0;
};
