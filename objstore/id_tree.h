// The object-identifier index: a paged tree in heap blocks mapping identifiers to record
// positions. Identifiers only grow, so entries are appended at the right edge and pages never
// split. Pages read from the file are checked (entry counts, key order, levels, blocks).
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>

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
    // See CIDTree::MarkWritten and CIDTree::ReleaseLoaded; the latter answers whether anything
    // stays loaded below this page.
    void MarkWritten();
    template <class Keep>
    bool ReleaseLoaded(Keep& keep, int32_t maxIdle);
    // The object of a leaf slot was asked for (see m_idle).
    void NoteUse(int32_t slot) { m_idle[slot] = 0; }

    bool IsLeaf() const { return m_level == 0; }
    bool IsRemoved(int32_t slot) const { return m_slot[slot].value == -1; }
    int32_t GetLevel() const { return m_level; }
    int32_t GetSlotCount() const { return m_slots; }
    int32_t GetLiveCount() const { return m_live; }
    uint32_t GetKey(int32_t slot) const { return m_slot[slot].key; }
    int32_t GetValue(int32_t slot) const { return m_slot[slot].value; }
    void SetValue(int32_t slot, int32_t value);
    void* GetChild(int32_t slot) const { return m_slot[slot].child; }
    void SetChild(int32_t slot, void* child) {
        m_slot[slot].child = child;
        m_stays.reset(static_cast<size_t>(slot));
    }

private:
    // Appends (key, value) after checking that keys stay ascending.
    void Append(uint32_t key, int32_t value, void* child);
    void DestroyChild(int32_t slot);

    // A slot's key, stored value and loaded child lie together, and the slots after the
    // page's other members: a page of few slots is written in one or two memory pages, where
    // three arrays of the full size each were written in three.
    struct Slot {
        uint32_t key;
        int32_t value;
        void* child;
    };

    CIDTree* m_tree;
    int32_t m_level;
    int32_t m_slots = 0;
    int32_t m_live = 0;
    int32_t m_dirty = 0;
    // Leaf slots whose object stayed loaded at the last release and has been neither loaded
    // again nor written since: the next release keeps it without looking at it (each look is a
    // cache miss, and thousands of nodes stay).
    std::bitset<kPageEntries> m_stays;
    // For those slots: the releases their object stayed through without being asked for since.
    uint8_t m_idle[kPageEntries] = {};
    Slot m_slot[kPageEntries];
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
    // Every loaded page was written (the header write of a commit that stands): none is dirty.
    void MarkWritten();
    // Releases every loaded object for which keep(object, stayed) is false, and the clean pages
    // below the root that no longer hold a loaded object; stayed says that keep answered true
    // for the same object at the last release and it was neither loaded again nor written since.
    // An object that stayed through maxIdle releases without being found since goes unasked:
    // a walk over a whole store loads every node once, and holding them all helps no one.
    template <class Keep>
    void ReleaseLoaded(Keep keep, int32_t maxIdle) {
        if (m_root) m_root->ReleaseLoaded(keep, maxIdle);
    }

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
    // Every page deleted makes the remembered places void.
    void ForgetPlaces() { ++m_generation; }

    // Where recent identifiers were found. A walk over records asks for the same few objects
    // (the library's fields) between every two records, and each descent searched pages of
    // hundreds of keys. A place is used only while no page was deleted since it was noted, and
    // after checking that its slot still holds the identifier.
    struct Place {
        uint32_t id = 0;
        uint32_t generation = 0;
        CIDPage* page = nullptr;
        int32_t slot = 0;
    };
    static constexpr uint32_t kPlaces = 64;
    // A large walk (an import that inserts into indexes of thousands of nodes) asks for
    // thousands of nodes again and again: after that many descents the table grows to hold
    // them. A request that finds a few dozen objects does not clear a large table.
    static constexpr uint32_t kManyPlaces = 4096;
    static constexpr uint32_t kDescentsBeforeMany = 4 * kManyPlaces;
    Place m_fewPlaces[kPlaces];
    std::unique_ptr<Place[]> m_manyPlaces;
    Place* m_places = m_fewPlaces;
    uint32_t m_placeMask = kPlaces - 1;
    uint32_t m_descents = 0;
    uint32_t m_generation = 1;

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

template <class Keep>
bool CIDPage::ReleaseLoaded(Keep& keep, int32_t maxIdle) {
    bool held = false;
    for (int32_t i = 0; i < m_slots; ++i) {
        void* child = m_slot[i].child;
        if (!child) continue;
        if (IsLeaf()) {
            const bool stayed = m_stays.test(static_cast<size_t>(i));
            const bool stays = (!stayed || m_idle[i] < maxIdle) && keep(child, stayed);
            if (stays) m_idle[i] = stayed ? static_cast<uint8_t>(m_idle[i] + 1) : 0;
            m_stays.set(static_cast<size_t>(i), stays);
            if (stays) {
                held = true;
            } else {
                m_slot[i].child = nullptr;
                m_tree->ReleaseCachedObject(child);
            }
            continue;
        }
        CIDPage* page = static_cast<CIDPage*>(child);
        if (page->ReleaseLoaded(keep, maxIdle) || page->IsDirty() || m_slot[i].value <= 0)
            held = true;
        else
            DestroyChild(i);
    }
    return held;
}
