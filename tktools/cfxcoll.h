// The foundation's general containers: doubly linked lists of pointers, strings and values, and
// growable arrays of 32-bit values and of strings.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "tktools/block_bytes.h"
#include "tktools/cfxstring.h"
#include "tktools/exceptions.h"
#include "tktools/pool_new.h"
#include "tktools/value.h"

// Source module text of every raise below; header and implementation lines are kept apart as
// the stored diagnostics always gave them.
inline constexpr char kCfxColl[] = "cfxcoll";

// Where each list class raises: node allocation and RemoveAt come from the implementation, the
// accessors from the header.
struct HListLines {
    int32_t alloc;      // node allocation failed
    int32_t removeAt;   // RemoveAt of a null node
    int32_t head;       // GetHead of an empty list
    int32_t tail;       // GetTail of an empty list
    int32_t next;       // GetNext (reference form) of a null position
    int32_t nextValue;  // GetNext (value form)
    int32_t prev;       // GetPrev (reference form)
    int32_t prevValue;  // GetPrev (value form)
    int32_t atRef;      // GetAt (reference form) of a null node
    int32_t at;         // GetAt (value form)
};

// A doubly linked list of T. Positions are node pointers; null is before the first or after
// the last node. Nodes own their element (a pointer element is not owned).
template <class T, HListLines L>
class HLinkedList {
public:
    struct Node {
        Node* next;
        Node* prev;
        T data;
    };

    HLinkedList() = default;
    HLinkedList(const HLinkedList&) = delete;
    HLinkedList& operator=(const HLinkedList&) = delete;
    virtual ~HLinkedList() { RemoveAll(); }

    int32_t GetCount() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    Node* GetHeadPosition() const { return m_head; }
    Node* GetTailPosition() const { return m_tail; }

    T& GetHead() {
        if (!m_head) throw HMemoryException(kCfxColl, L.head);
        return m_head->data;
    }
    const T& GetHead() const {
        if (!m_head) throw HMemoryException(kCfxColl, L.head);
        return m_head->data;
    }
    T& GetTail() {
        if (!m_tail) throw HMemoryException(kCfxColl, L.tail);
        return m_tail->data;
    }
    const T& GetTail() const {
        if (!m_tail) throw HMemoryException(kCfxColl, L.tail);
        return m_tail->data;
    }

    // The element at pos; pos moves to the next node (null after the tail).
    T& GetNext(Node*& pos) {
        if (!pos) throw HInvalidArgumentException(kCfxColl, L.next);
        Node* n = pos;
        pos = n->next;
        return n->data;
    }
    T GetNext(Node*& pos) const {
        if (!pos) throw HInvalidArgumentException(kCfxColl, L.nextValue);
        Node* n = pos;
        pos = n->next;
        return n->data;
    }
    T& GetPrev(Node*& pos) {
        if (!pos) throw HInvalidArgumentException(kCfxColl, L.prev);
        Node* n = pos;
        pos = n->prev;
        return n->data;
    }
    T GetPrev(Node*& pos) const {
        if (!pos) throw HInvalidArgumentException(kCfxColl, L.prevValue);
        Node* n = pos;
        pos = n->prev;
        return n->data;
    }
    T& GetAt(Node* node) {
        if (!node) throw HInvalidArgumentException(kCfxColl, L.atRef);
        return node->data;
    }
    T GetAt(Node* node) const {
        if (!node) throw HInvalidArgumentException(kCfxColl, L.at);
        return node->data;
    }

    Node* AddHead(const T& v) { return Link(NewNode(v), nullptr, m_head); }
    Node* AddTail(const T& v) { return Link(NewNode(v), m_tail, nullptr); }
    Node* InsertBefore(Node* node, const T& v) {
        if (!node) return nullptr;
        return Link(NewNode(v), node->prev, node);
    }
    Node* InsertAfter(Node* node, const T& v) {
        if (!node) return nullptr;
        return Link(NewNode(v), node, node->next);
    }

    // The node at a 0-based index; null outside 0..count-1.
    Node* FindIndex(int32_t i) const {
        if (i < 0 || i >= m_count) return nullptr;
        Node* n = m_head;
        while (i-- > 0) n = n->next;
        return n;
    }

    bool Contains(const Node* node) const {
        for (Node* n = m_head; n; n = n->next)
            if (n == node) return true;
        return false;
    }

    void RemoveAt(Node* node) {
        if (!node) throw HInvalidArgumentException(kCfxColl, L.removeAt);
        Unlink(node);
        FreeNode(node);
    }

    void RemoveAll() {
        Node* n = m_head;
        while (n) {
            Node* next = n->next;
            FreeNode(n);
            n = next;
        }
        m_head = m_tail = nullptr;
        m_count = 0;
    }

protected:
    // Nodes come from the pool allocator; its failure is reported as this list's.
    template <class... A>
    static Node* NewNode(A&&... args) {
        return PoolNew<Node>(kCfxColl, L.alloc, nullptr, nullptr, T(std::forward<A>(args)...));
    }
    static void FreeNode(Node* n) { PoolDelete(n); }

    // Links a detached node between prev and next (either may be null at an end).
    Node* Link(Node* n, Node* prev, Node* next) {
        n->prev = prev;
        n->next = next;
        if (prev) prev->next = n; else m_head = n;
        if (next) next->prev = n; else m_tail = n;
        ++m_count;
        return n;
    }

    void Unlink(Node* n) {
        if (n->prev) n->prev->next = n->next; else m_head = n->next;
        if (n->next) n->next->prev = n->prev; else m_tail = n->prev;
        n->next = n->prev = nullptr;
        --m_count;
    }

public:
    // Moves every node of other, in order, to the end of this list; other is left empty. The
    // nodes themselves stay where they are: only the two that meet are relinked.
    void Splice(HLinkedList& other) {
        if (!other.m_head) return;
        if (m_tail) {
            m_tail->next = other.m_head;
            other.m_head->prev = m_tail;
        } else {
            m_head = other.m_head;
        }
        m_tail = other.m_tail;
        m_count += other.m_count;
        other.DetachAll();
    }

protected:
    // Detaches every node without freeing it; returns the old head (the chain stays linked).
    Node* DetachAll() {
        Node* h = m_head;
        m_head = m_tail = nullptr;
        m_count = 0;
        return h;
    }

    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    int32_t m_count = 0;
};

// Binary search over a linked range of count nodes from head: the first node for which
// goesBefore is false (null when every node goes before). goesBefore must hold for a prefix
// only. The cursor walks from the middle by halves, so it takes O(log n) predicate calls and
// O(n) node steps. A null node inside the counted range (a broken list) raises at nullLine.
template <class NodeT, class Pred>
NodeT* LinkedPartitionPoint(NodeT* head, int32_t count, Pred goesBefore, int32_t nullLine) {
    int32_t lo = 0, hi = count;
    NodeT* cur = head;
    int32_t at = 0;
    auto moveTo = [&](int32_t i) {
        for (; at < i; ++at) {
            if (!cur) throw HInvalidArgumentException(kCfxColl, nullLine);
            cur = cur->next;
        }
        for (; at > i; --at) {
            if (!cur) throw HInvalidArgumentException(kCfxColl, nullLine);
            cur = cur->prev;
        }
        if (!cur) throw HInvalidArgumentException(kCfxColl, nullLine);
    };
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        moveTo(mid);
        if (goesBefore(cur)) lo = mid + 1; else hi = mid;
    }
    if (lo >= count) return nullptr;
    moveTo(lo);
    return cur;
}

inline constexpr HListLines kPtrListLines{165, 165, 102, 115, 134, 141, 148, 155, 163, 168};

// A list of pointers that owns its nodes, never what they point at.
class HPtrList : public HLinkedList<void*, kPtrListLines> {
public:
    // The first node holding exactly p, searching after `after` (null: from the head).
    Node* Find(const void* p, Node* after = nullptr) const {
        for (Node* n = after ? after->next : m_head; n; n = n->next)
            if (n->data == p) return n;
        return nullptr;
    }
};

// A list of strings; each node holds one reference to its string's buffer.
// Lines the text does not give for this list reuse its nearest stated line of the same kind.
inline constexpr HListLines kStringListLines{168, 168, 314, 314, 346, 346, 346, 346, 346, 346};

class HStringList : public HLinkedList<HString, kStringListLines> {
public:
    using HLinkedList::AddHead;
    using HLinkedList::AddTail;
    using HLinkedList::InsertBefore;
    using HLinkedList::InsertAfter;

    // Nodes assigned from text (length -1: up to the NUL).
    Node* AddHead(const char* text, int32_t length = -1) { return Link(NewNode(text, length), nullptr, m_head); }
    Node* AddTail(const char* text, int32_t length = -1) { return Link(NewNode(text, length), m_tail, nullptr); }
    Node* InsertBefore(Node* node, const char* text, int32_t length = -1) {
        if (!node) return nullptr;
        return Link(NewNode(text, length), node->prev, node);
    }
    // A null node appends the text at the tail.
    Node* InsertAfter(Node* node, const char* text, int32_t length = -1) {
        if (!node) return AddTail(text, length);
        return Link(NewNode(text, length), node, node->next);
    }

    Node* AddNumber(int32_t n);

    // Appends every string of the other list, sharing their buffers. A null list or this list
    // raises before anything is appended.
    void AddTail(const HStringList* other);

    // The first node whose string is byte-wise equal, searching after `after` (null: the head).
    Node* Find(const char* text, Node* after = nullptr) const;
    Node* Find(const HString& s, Node* after = nullptr) const { return Find(s.GetText(), after); }

    // In a list sorted that way: the first node that orders strictly after the text (so equal
    // strings keep their insertion order); null when the text belongs at the end.
    Node* FindSortedPosition(const char* text, bool ascending, bool ignoreCase) const;

    // Stable sort by re-linking the nodes; no string is copied.
    void Sort(bool ascending, bool ignoreCase);
};

// A list of value copies; each node owns its value.
inline constexpr HListLines kValueListLines{410, 410, 554, 554, 554, 554, 554, 554, 554, 554};

class HValueList : public HLinkedList<HValue, kValueListLines> {
public:
    // The first node whose value is equal (HValue ==), searching after `after`.
    Node* Find(const HValue& v, Node* after = nullptr) const {
        for (Node* n = after ? after->next : m_head; n; n = n->next)
            if (n->data == v) return n;
        return nullptr;
    }
};

// A growable array of T. New slots start zeroed and default-constructed; slots that leave the
// array are destroyed and zeroed. `kLine` is the implementation line of size failures.
template <class T, int32_t kLine>
class HArrayOf {
public:
    HArrayOf() = default;
    HArrayOf(const HArrayOf&) = delete;
    HArrayOf& operator=(const HArrayOf&) = delete;
    virtual ~HArrayOf() { RemoveAll(); }

    int32_t GetSize() const { return m_size; }
    int32_t GetCapacity() const { return m_capacity; }
    T* GetData() { return m_data; }
    const T* GetData() const { return m_data; }

    void SetSize(int32_t n) { Resize(n); }

    // v may be an element of this array: it is copied before the storage can move.
    void SetAtGrow(int32_t i, const T& v) {
        if (i < 0) throw HInvalidArgumentException(kCfxColl, kLine);
        if (i < m_size) {
            m_data[i] = v;
            return;
        }
        T copy(v);
        Resize(static_cast<int64_t>(i) + 1);
        m_data[i] = copy;
    }

    int32_t Add(const T& v) {
        int32_t i = m_size;
        SetAtGrow(i, v);
        return i;
    }

    // Opens count slots at i (the tail moves up), each set to v; at or past the end the array
    // first grows to i + count.
    void InsertAt(int32_t i, const T& v, int32_t count = 1) {
        T copy(v);
        T* first = OpenSlots(i, count);
        for (int32_t k = 0; k < count; ++k) first[k] = copy;
    }

    void InsertAt(int32_t i, const HArrayOf& other) {
        if (&other == this || other.m_size == 0) return;
        T* first = OpenSlots(i, other.m_size);
        for (int32_t k = 0; k < other.m_size; ++k) first[k] = other.m_data[k];
    }

    // Removes count elements from i; a range past the end is cut at the end.
    void RemoveAt(int32_t i, int32_t count = 1) {
        if (i < 0) throw HInvalidArgumentException(kCfxColl, kLine);
        if (i >= m_size || count <= 0) return;
        if (count > m_size - i) count = m_size - i;
        DestroySlots(i, count);
        int32_t tail = m_size - i - count;
        if (tail > 0) Relocate(m_data + i, m_data + i + count, tail);
        ZeroSlots(m_size - count, count);
        m_size -= count;
    }

    void RemoveAll() { Resize(0); }

    // Shrinks the storage to exactly the size.
    void FreeExtra() {
        if (m_size == m_capacity) return;
        T* block = nullptr;
        if (m_size > 0) {
            block = Allocate(m_size);
            Relocate(block, m_data, m_size);
        }
        std::free(m_data);
        m_data = block;
        m_capacity = m_size;
    }

protected:
    T& CheckedAt(int32_t i, int32_t line) {
        if (i < 0 || i >= m_size) throw HInvalidArgumentException(kCfxColl, line);
        return m_data[i];
    }
    const T& CheckedAt(int32_t i, int32_t line) const {
        if (i < 0 || i >= m_size) throw HInvalidArgumentException(kCfxColl, line);
        return m_data[i];
    }

    // Takes a 64-bit count so that callers' sums (i + 1, size + count) cannot wrap before the
    // bound is checked.
    void Resize(int64_t n) {
        if (n < 0) throw HInvalidArgumentException(kCfxColl, kLine);
        if (!BlockBytesFit(n, sizeof(T))) throw HBadAllocException(kCfxColl, kLine);
        int32_t want = static_cast<int32_t>(n);
        if (want == 0) {
            DestroySlots(0, m_size);
            std::free(m_data);
            m_data = nullptr;
            m_size = m_capacity = 0;
            return;
        }
        if (want < m_size) {
            DestroySlots(want, m_size - want);
            ZeroSlots(want, m_size - want);
            m_size = want;
            return;
        }
        if (want > m_capacity) {
            int64_t grow = int64_t{want} - m_capacity;
            if (grow < 8) {
                grow = 8;
            } else {
                int64_t extra = m_size / 8 < 128 ? m_size / 8 : 128;
                if (extra > grow) grow = extra;
            }
            int64_t cap = m_capacity + grow;
            // The extra slack is only a speed-up: drop it rather than pass the bound.
            if (!BlockBytesFit(cap, sizeof(T))) cap = want;
            T* block = Allocate(static_cast<int32_t>(cap));
            if (m_size > 0) Relocate(block, m_data, m_size);
            std::free(m_data);
            m_data = block;
            m_capacity = static_cast<int32_t>(cap);
        }
        ConstructSlots(m_size, want - m_size);
        m_size = want;
    }

    // Makes room for count slots at i and returns the first; the slots hold default elements.
    T* OpenSlots(int32_t i, int32_t count) {
        if (i < 0 || count < 0) throw HInvalidArgumentException(kCfxColl, kLine);
        if (i >= m_size) {
            Resize(int64_t{i} + count);
        } else {
            int32_t old = m_size;
            Resize(int64_t{m_size} + count);
            // The new slots at the end are default elements; shift the tail over them.
            DestroySlots(old, count);
            Relocate(m_data + i + count, m_data + i, old - i);
            ZeroSlots(i, count);
            ConstructSlots(i, count);
        }
        return m_data + i;
    }

    T* Allocate(int32_t cap) {
        void* p = std::malloc(static_cast<size_t>(cap) * sizeof(T));
        if (!p) throw HBadAllocException(kCfxColl, kLine);
        return static_cast<T*>(p);
    }

    void ZeroSlots(int32_t i, int32_t count) {
        if (count > 0) std::memset(static_cast<void*>(m_data + i), 0, static_cast<size_t>(count) * sizeof(T));
    }
    void ConstructSlots(int32_t i, int32_t count) {
        ZeroSlots(i, count);
        if constexpr (!std::is_trivially_default_constructible_v<T>)
            for (int32_t k = 0; k < count; ++k) new (m_data + i + k) T();
    }
    void DestroySlots(int32_t i, int32_t count) {
        if constexpr (!std::is_trivially_destructible_v<T>)
            for (int32_t k = 0; k < count; ++k) m_data[i + k].~T();
    }
    // Moves count elements from src to dst (ranges may overlap); src slots end up destroyed.
    static void Relocate(T* dst, T* src, int32_t count) {
        if constexpr (std::is_trivially_copyable_v<T>) {
            std::memmove(static_cast<void*>(dst), static_cast<const void*>(src), static_cast<size_t>(count) * sizeof(T));
        } else if (dst < src) {
            for (int32_t k = 0; k < count; ++k) Move(dst + k, src + k);
        } else {
            for (int32_t k = count - 1; k >= 0; --k) Move(dst + k, src + k);
        }
    }
    static void Move(T* dst, T* src) {
        if (dst == src) return;
        new (dst) T(std::move(*src));
        src->~T();
    }

    T* m_data = nullptr;
    int32_t m_size = 0;
    int32_t m_capacity = 0;
};

// A growable array of 32-bit values.
class HDWordArray : public HArrayOf<uint32_t, 564> {
public:
    uint32_t GetAt(int32_t i) const { return CheckedAt(i, 841); }
    uint32_t& At(int32_t i) { return CheckedAt(i, 855); }
};

// A growable array of strings; each slot is an HString (empty when new).
class HStringArray : public HArrayOf<HString, 567> {
public:
    using HArrayOf::InsertAt;
    using HArrayOf::SetAtGrow;

    const HString& GetAt(int32_t i) const { return CheckedAt(i, 841); }
    HString& At(int32_t i) { return CheckedAt(i, 855); }

    // Assigns the text (length -1: up to the NUL) to slot i, growing the array.
    void SetAtGrow(int32_t i, const char* text, int32_t length = -1) {
        if (i < 0) throw HInvalidArgumentException(kCfxColl, 572);
        if (i >= m_size) Resize(static_cast<int64_t>(i) + 1);
        m_data[i].Assign(text, length);
    }

    // Every inserted slot gets the same text.
    void InsertAt(int32_t i, const char* text, int32_t count = 1) {
        HString* first = OpenSlots(i, count);
        for (int32_t k = 0; k < count; ++k) first[k].Assign(text, -1);
    }
};
