// The object-identifier index: a paged tree in heap blocks mapping identifiers to record
// positions. Identifiers only grow, so entries are appended at the right edge and pages never
// split. Pages read from the file are checked (entry counts, key order, levels, blocks).
#pragma once

#include <cstdint>

#include "tktools/cfxcoll.h"

inline constexpr char kIDTree[] = "IDTree";

class CHeapFile;
class CIDTree;

inline constexpr int32_t kPageEntries = 511;
// Four levels hold every 32-bit identifier; a deeper root can only come from a damaged file.
inline constexpr int32_t kMaxTreeLevel = 4;

class CIDPage {
public:
    CIDPage(CIDTree* tree, int32_t level);
    ~CIDPage();
    CIDPage(const CIDPage&) = delete;
    CIDPage& operator=(const CIDPage&) = delete;

    void Read(int32_t position);
    void Write(int32_t position);
    int32_t FindSlot(uint32_t key) const;
    CIDPage* LoadChild(int32_t slot);
    int32_t Insert(void* object, uint32_t key);
    int32_t Remove(uint32_t key);
    void AppendChild(CIDPage* child, int32_t position);
    bool IsDirty() const;

    bool IsLeaf() const { return m_level == 0; }
    bool IsRemoved(int32_t slot) const { return m_values[slot] == -1; }
    int32_t GetLevel() const { return m_level; }
    int32_t GetSlotCount() const { return m_slots; }
    int32_t GetLiveCount() const { return m_live; }
    uint32_t GetKey(int32_t slot) const { return m_keys[slot]; }
    int32_t GetValue(int32_t slot) const { return m_values[slot]; }
    void SetValue(int32_t slot, int32_t value);
    void* GetChild(int32_t slot) const { return m_children[slot]; }
    void SetChild(int32_t slot, void* child) { m_children[slot] = child; }

private:
    // Appends (key, value) after checking that keys stay ascending.
    void Append(uint32_t key, int32_t value, void* child);
    void DestroyChild(int32_t slot);

    CIDTree* m_tree;
    uint32_t m_keys[kPageEntries];
    int32_t m_values[kPageEntries];
    void* m_children[kPageEntries];
    int32_t m_level;
    int32_t m_slots = 0;
    int32_t m_live = 0;
    int32_t m_dirty = 0;
};

class CIDTree {
public:
    CIDTree(CHeapFile* heap, int32_t pageSize);
    virtual ~CIDTree();
    CIDTree(const CIDTree&) = delete;
    CIDTree& operator=(const CIDTree&) = delete;

    // What a leaf holds beside each identifier; the file store destroys its objects here.
    virtual void ReleaseCachedObject(void* object) {}

    static int32_t HeaderSize() { return 20; }
    // Reads the header (and the root page) at a data position; a header or root page that does
    // not look sound raises HFileException cause 6.
    void ReadHeader(int32_t position);
    void WriteHeader(int32_t position);

    uint32_t Insert(void* object, uint32_t id);
    int32_t InsertID(uint32_t id);
    uint32_t NewID();
    int32_t ReserveID(uint32_t id);
    // Record position of an identifier, -1 when absent (0: given but never written).
    int32_t Find(uint32_t id, void** object = nullptr);
    int32_t SetPosition(uint32_t id, int32_t position);
    int32_t SetObject(uint32_t id, void* object);
    void* GetObject(uint32_t id);
    int32_t Remove(uint32_t id);
    bool IsDirty() const;
    void Discard();

    uint32_t GetLastID() const { return m_lastID; }
    int32_t GetCount() const { return m_count; }
    int32_t GetRootPosition() const { return m_rootPosition; }
    CIDPage* GetRootPage() const { return m_root; }
    CHeapFile* GetHeap() const { return m_heap; }
    int32_t GetPageSize() const { return m_pageSize; }
    void AddRelease(int32_t position) { m_release.Add(static_cast<uint32_t>(position)); }

private:
    // The leaf page and slot of an identifier, or null.
    CIDPage* FindLeaf(uint32_t id, int32_t& slot);
    CIDPage* NewPage(int32_t level, int32_t line);

    CHeapFile* m_heap;
    uint32_t m_lastID = 0;
    int32_t m_count = 0;
    int32_t m_rootPosition = 0;
    CIDPage* m_root = nullptr;
    int32_t m_dirty = 0;
    HDWordArray m_release;
    int32_t m_pageSize;

    friend class CIDPage;
};
