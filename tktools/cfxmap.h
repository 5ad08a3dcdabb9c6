// String-keyed chained hash maps with a fixed prime bucket count and iteration in insertion
// order: to untyped pointers (not owned), to values, and to strings.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>

#include "tktools/block_bytes.h"
#include "tktools/cfx.h"
#include "tktools/cfxstring.h"
#include "tktools/exceptions.h"
#include "tktools/pool_new.h"
#include "tktools/value.h"

inline constexpr char kCfxMap[] = "cfxmap";

// The key hash: h = h * 5 + b over the bytes taken as signed, A-Z folded to a-z unless
// case-sensitive; 32-bit wrapping.
uint32_t HashStringKey(const char* text, int32_t caseSensitive);

// Where each map raises: the first six from the header, the last from the implementation.
struct HMapLines {
    int32_t hashKey;      // HashKey with no buckets counted
    int32_t getAtString;  // GetAt (HString key) missing
    int32_t getAtText;    // GetAt (text key) missing
    int32_t nodeKey;      // node accessors with a null entry
    int32_t nodeData;
    int32_t nodeValue;
    int32_t impl;  // InitHashTable (0), null iteration position, allocation failures
};

template <class V, HMapLines L>
class HHashMapStringTo {
public:
    struct Node {
        HString key;
        V value;
        Node* bucketNext;
        Node* prev;  // insertion order
        Node* next;
    };

    HHashMapStringTo() = default;
    HHashMapStringTo(const HHashMapStringTo&) = delete;
    HHashMapStringTo& operator=(const HHashMapStringTo&) = delete;
    virtual ~HHashMapStringTo() { RemoveAll(); }

    int32_t GetCount() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }

    // Switching re-links every entry under the new mode; keys that now compare equal stay
    // separate entries, and lookups find the later-inserted one.
    void SetCaseSensitive(int32_t flag) {
        int32_t f = flag ? 1 : 0;
        if (f == m_caseSensitive) return;
        m_caseSensitive = f;
        Rehash();
    }
    int32_t IsCaseSensitive() const { return m_caseSensitive; }

    // 1 and the value copied out when found; 0 and out untouched otherwise.
    int32_t Lookup(const char* key, V& out) const {
        Node* n = FindNode(key);
        if (!n) return 0;
        out = n->value;
        return 1;
    }

    V& GetAt(const char* key) {
        Node* n = FindNode(key);
        if (!n) throw HInvalidArgumentException(kCfxMap, L.getAtText);
        return n->value;
    }
    V& GetAt(const HString& key) {
        Node* n = FindNode(key);
        if (!n) throw HInvalidArgumentException(kCfxMap, L.getAtString);
        return n->value;
    }

    // The value of the key, a new entry with an empty value when missing.
    V& operator[](const char* key) { return Insert(key, nullptr); }
    V& operator[](const HString& key) { return Insert(key.GetText(), &key); }

    void SetAt(const char* key, const V& value) { (*this)[key] = value; }
    void SetAt(const HString& key, const V& value) { (*this)[key] = value; }

    void RemoveAll() {
        if (!m_buckets) return;
        for (Node* n = m_first; n;) {
            Node* next = n->next;
            FreeEntry(n);
            n = next;
        }
        std::free(m_buckets);
        m_buckets = nullptr;
        m_first = m_last = nullptr;
        m_count = 0;
    }

    Node* GetStartPosition() const { return m_first; }
    void MoveNext(Node*& pos) const {
        if (!pos) throw HInvalidArgumentException(kCfxMap, L.impl);
        pos = pos->next;
    }
    void GetNextAssoc(Node*& pos, HString& key, V& value) const {
        if (!pos) throw HInvalidArgumentException(kCfxMap, L.impl);
        key = pos->key;
        value = pos->value;
        pos = pos->next;
    }
    V& GetNextValue(Node*& pos) const {
        if (!pos) throw HInvalidArgumentException(kCfxMap, L.impl);
        Node* n = pos;
        pos = n->next;
        return n->value;
    }

    Node* FindNode(const char* key) const {
        if (!m_buckets) return nullptr;
        if (!key) key = "";
        for (Node* n = m_buckets[HashKey(key)]; n; n = n->bucketNext)
            if (KeyEquals(n->key, key)) return n;
        return nullptr;
    }
    Node* FindNode(const HString& key) const { return FindNode(key.GetText()); }

    const HString& GetNodeKey(Node* n) const {
        if (!n) throw HInvalidArgumentException(kCfxMap, L.nodeKey);
        return n->key;
    }
    V& GetNodeValue(Node* n) const {
        if (!n) throw HInvalidArgumentException(kCfxMap, L.nodeValue);
        return n->value;
    }
    V GetNodeData(Node* n) const {
        if (!n) throw HInvalidArgumentException(kCfxMap, L.nodeData);
        return n->value;
    }

    int32_t GetHashTableSize() const { return m_bucketCount; }

    // Another bucket count, as the next table prime (3, 5, 11, 17, 37, 67, 131, ...); recorded until the buckets exist,
    // applied at once (re-linking every entry) after.
    void SetHashTableSize(uint32_t n) {
        if (m_buckets) {
            InitHashTable(n, 1);
            return;
        }
        m_bucketCount = CheckedPrime(n);
    }

    uint32_t HashKey(const char* key) const {
        if (m_bucketCount == 0) throw HException(kCfxMap, L.hashKey);
        return HashStringKey(key, m_caseSensitive) % static_cast<uint32_t>(m_bucketCount);
    }

    void InitHashTable(uint32_t n, int32_t force) {
        if (n == 0) throw HInvalidArgumentException(kCfxMap, L.impl);
        int32_t p = CheckedPrime(n);
        if (m_buckets && (p == m_bucketCount || (!force && p < m_bucketCount))) return;
        Node** buckets = static_cast<Node**>(std::calloc(static_cast<size_t>(p), sizeof(Node*)));
        if (!buckets) throw HBadAllocException(kCfxMap, L.impl);
        std::free(m_buckets);
        m_buckets = buckets;
        m_bucketCount = p;
        Rehash();
    }

    // Re-links every entry, in insertion order, at the head of its key's bucket.
    void Rehash() {
        if (!m_buckets) return;
        for (int32_t i = 0; i < m_bucketCount; ++i) m_buckets[i] = nullptr;
        for (Node* n = m_first; n; n = n->next) {
            uint32_t b = HashKey(n->key.GetText());
            n->bucketNext = m_buckets[b];
            m_buckets[b] = n;
        }
    }

protected:
    // Unlinks and frees an entry, handing its value out first; false for a null entry or a map
    // without buckets.
    bool Unlink(Node* n, V* removed) {
        if (!n || !m_buckets) return false;
        Node** link = &m_buckets[HashKey(n->key.GetText())];
        while (*link && *link != n) link = &(*link)->bucketNext;
        if (*link) *link = n->bucketNext;
        if (n->prev) n->prev->next = n->next; else m_first = n->next;
        if (n->next) n->next->prev = n->prev; else m_last = n->prev;
        if (removed) *removed = n->value;
        FreeEntry(n);
        --m_count;
        return true;
    }

private:
    int32_t CheckedPrime(uint32_t n) const {
        uint32_t p = NextPrime(n, true);
        if (p == 0 || !BlockBytesFit(p, sizeof(Node*))) throw HBadAllocException(kCfxMap, L.impl);
        return static_cast<int32_t>(p);
    }

    bool KeyEquals(const HString& a, const char* key) const {
        return m_caseSensitive ? a.Compare(key) == 0 : a.CompareNoCase(key) == 0;
    }

    // The entry for key (keyString, when given, is shared instead of copied).
    V& Insert(const char* key, const HString* keyString) {
        if (!key) key = "";
        if (!m_buckets) InitHashTable(static_cast<uint32_t>(m_bucketCount), 0);
        uint32_t b = HashKey(key);
        for (Node* n = m_buckets[b]; n; n = n->bucketNext)
            if (KeyEquals(n->key, key)) return n->value;
        Node* n = NewEntry(key, keyString);
        n->bucketNext = m_buckets[b];
        m_buckets[b] = n;
        n->prev = m_last;
        if (m_last) m_last->next = n; else m_first = n;
        m_last = n;
        ++m_count;
        return n->value;
    }

    // Entries come from the pool allocator; its failure is reported as this map's.
    static Node* NewEntry(const char* key, const HString* keyString) {
        return PoolNew<Node>(kCfxMap, L.impl, keyString ? HString(*keyString) : HString(key), V(), nullptr,
                             nullptr, nullptr);
    }
    static void FreeEntry(Node* n) { PoolDelete(n); }

    int32_t m_count = 0;
    Node** m_buckets = nullptr;
    Node* m_first = nullptr;
    Node* m_last = nullptr;
    int32_t m_bucketCount = 37;
    int32_t m_caseSensitive = 1;
};

inline constexpr HMapLines kPtrMapLines{162, 169, 176, 202, 209, 216, 228};
inline constexpr HMapLines kValueMapLines{564, 571, 578, 604, 611, 618, 299};
inline constexpr HMapLines kStringMapLines{359, 366, 373, 407, 414, 421, 264};

// Values are pointers the map never deletes.
class HHashMapStringToPtr : public HHashMapStringTo<void*, kPtrMapLines> {
public:
    // The removed value; null when the key is absent.
    void* RemoveKey(const char* key) { return RemoveNode(FindNode(key)); }
    void* RemoveNode(Node* n) {
        void* v = nullptr;
        Unlink(n, &v);
        return v;
    }
};

class HHashMapStringToValue : public HHashMapStringTo<HValue, kValueMapLines> {
public:
    int32_t RemoveKey(const char* key) { return RemoveNode(FindNode(key)); }
    int32_t RemoveNode(Node* n) { return Unlink(n, nullptr) ? 1 : 0; }
};

class HHashMapStringToString : public HHashMapStringTo<HString, kStringMapLines> {
public:
    using HHashMapStringTo::SetAt;
    void SetAt(const char* key, const char* value) { (*this)[key] = value; }
    void SetAt(const HString& key, const char* value) { (*this)[key] = value; }

    int32_t RemoveKey(const char* key) { return RemoveNode(FindNode(key)); }
    int32_t RemoveNode(Node* n) { return Unlink(n, nullptr) ? 1 : 0; }
};
