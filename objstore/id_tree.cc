// The object-identifier index: pages, descent, appends at the right edge, removal and writing.
#include "objstore/id_tree.h"

#include <algorithm>
#include <new>

#include "objstore/heap_file.h"
#include "tktools/byte_order.h"

namespace {

[[noreturn]] void Raise(int32_t line, int32_t cause) { throw HFileException(kIDTree, line, cause); }

// The first four bytes hold the entry count and the next four are zero. Entries of a key and a
// value, 8 bytes together, follow, so entry 3 starts at 8 + 8 * 3 = 32.
constexpr int32_t kPageHeaderSize = 8;

}  // namespace

// Only the slots below m_slots are ever read, and Read and Append set each one as it comes into
// use: the arrays start unset, which spares every page loaded a 4 KB clearing.
CIDPage::CIDPage(CIDTree* tree, int32_t level) : m_tree(tree), m_level(level) {}

CIDPage::~CIDPage() {
    // A leaf of hundreds of slots usually holds few loaded objects.
    for (int32_t i = 0; i < m_slots; ++i)
        if (m_slot[i].child) DestroyChild(i);
}

// The child is an object on a leaf and a page above it. The slot is cleared first, so whatever the
// release calls back into finds no child there.
void CIDPage::DestroyChild(int32_t slot) {
    void* child = m_slot[slot].child;
    m_slot[slot].child = nullptr;
    m_stays.reset(static_cast<size_t>(slot));
    if (!child) return;
    if (IsLeaf()) {
        m_tree->ReleaseCachedObject(child);
    } else {
        // The places FindLeaf remembers hold plain page pointers, so they must be forgotten before
        // a page goes.
        m_tree->ForgetPlaces();
        delete static_cast<CIDPage*>(child);
    }
}

void CIDPage::Read(int32_t position) {
    CHeapFile* heap = m_tree->m_heap;
    heap->PrefetchBlock(position, m_tree->m_pageSize);
    // The page is rewritten in place, so its block must hold a full page.
    if (heap->GetBlockDataSize(position) < m_tree->m_pageSize) Raise(575, kFileCauseInvalidFile);
    unsigned char head[kPageHeaderSize];
    heap->ReadAt(position, head, kPageHeaderSize);
    int32_t n = static_cast<int32_t>(GetLE32(head));
    // The count is checked before it sizes the next read: entries has room for kPageEntries pairs
    // and no more.
    if (n < 0 || n > kPageEntries) Raise(581, kFileCauseInvalidFile);
    unsigned char entries[8 * kPageEntries];
    heap->ReadAt(position + kPageHeaderSize, entries, 8 * n);
    for (int32_t i = 0; i < n; ++i) {
        uint32_t key = GetLE32(entries + 8 * i);
        int32_t value = static_cast<int32_t>(GetLE32(entries + 8 * i + 4));
        // FindSlot's search needs strictly ascending keys, so 5, 9, 9 is refused at the third. A
        // negative value is refused because Remove uses -1 in memory for a removed slot, which
        // Write leaves out.
        if ((i > 0 && key <= m_slot[i - 1].key) || value < 0) Raise(590, kFileCauseInvalidFile);
        m_slot[i].key = key;
        m_slot[i].value = value;
        m_slot[i].child = nullptr;
    }
    // Set only after every entry has passed, so a read that raises does not bring half-filled
    // slots into use.
    m_slots = m_live = n;
    m_stays.reset();
}

// Children go first: a new child gets its block here, and this page's entry must carry that
// position. The dirty marks stay set until MarkWritten.
void CIDPage::Write(int32_t position) {
    CHeapFile* heap = m_tree->m_heap;
    if (!IsLeaf()) {
        for (int32_t i = 0; i < m_slots; ++i) {
            CIDPage* child = static_cast<CIDPage*>(m_slot[i].child);
            if (IsRemoved(i) || !child || !child->IsDirty()) continue;
            if (m_slot[i].value == 0) {
                // A full page's size is taken however few entries there are, because the page is
                // later rewritten in place and Read refuses a smaller block.
                int32_t block = heap->Allocate(m_tree->m_pageSize);
                if (block == -1) Raise(470, kFileCauseGeneric);
                m_slot[i].value = block;
            }
            child->Write(m_slot[i].value);
        }
    }
    unsigned char bytes[kPageHeaderSize + 8 * kPageEntries];
    int32_t written = 0;
    // Removed slots are squeezed out of the file but keep their place in memory: three slots with
    // the middle one removed are written as two entries.
    for (int32_t i = 0; i < m_slots; ++i) {
        if (IsRemoved(i)) continue;
        PutLE32(bytes + kPageHeaderSize + 8 * written, m_slot[i].key);
        PutLE32(bytes + kPageHeaderSize + 8 * written + 4, static_cast<uint32_t>(m_slot[i].value));
        ++written;
    }
    PutLE32(bytes, static_cast<uint32_t>(written));
    PutLE32(bytes + 4, 0);
    heap->WriteAt(position, bytes, kPageHeaderSize + 8 * written);
}

// Finds the slot whose range covers the key, which on a leaf need not hold that very key, so
// callers compare. With keys 10, 20, 30, key 25 gives slot 1, and key 5 gives -1, raised to 0.
int32_t CIDPage::FindSlot(uint32_t key) const {
    if (m_live == 0) return -1;
    // Keys ascend strictly (Read and Append refuse anything else): the last slot whose key is
    // not above the key, the first when every key is. A page holds hundreds of slots and every
    // object load descends through them, so the slot is searched by halves.
    int32_t i = static_cast<int32_t>(std::upper_bound(m_slot, m_slot + m_slots, key, [](uint32_t k, const Slot& s) { return k < s.key; }) - m_slot) - 1;
    if (i < 0) i = 0;
    // A removed slot keeps its key, so keys in its range end here as absent instead of falling to
    // the left neighbour.
    return IsRemoved(i) ? -1 : i;
}

// The page is hooked into the slot only once its read succeeded; after a failure the slot is
// unchanged and the next call reads again.
CIDPage* CIDPage::LoadChild(int32_t slot) {
    if (!m_slot[slot].child) {
        if (m_slot[slot].value <= 0) Raise(568, kFileCauseInvalidFile);
        CIDPage* page = m_tree->NewPage(m_level - 1, 566);
        try {
            page->Read(m_slot[slot].value);
        } catch (...) {
            delete page;
            throw;
        }
        m_slot[slot].child = page;
    }
    return static_cast<CIDPage*>(m_slot[slot].child);
}

// The caller makes sure there is a free slot: Insert compares m_slots with kPageEntries first, and
// AppendChild is used on a new page.
void CIDPage::Append(uint32_t key, int32_t value, void* child) {
    // Keys only ever grow; a smaller one means the stored last identifier is damaged.
    if (m_slots > 0 && key <= m_slot[m_slots - 1].key) Raise(330, kFileCauseInvalidFile);
    m_slot[m_slots].key = key;
    m_slot[m_slots].value = value;
    m_slot[m_slots].child = child;
    m_stays.reset(static_cast<size_t>(m_slots));
    ++m_slots;
    ++m_live;
    m_dirty = 1;
}

void CIDPage::SetValue(int32_t slot, int32_t value) {
    if (m_slot[slot].value != value) m_dirty = 1;
    // The object was written: it decides again whether it stays.
    m_stays.reset(static_cast<size_t>(slot));
    m_slot[slot].value = value;
}

// Returns 0 when there is no room along the right edge below this page; the caller then opens a
// page beside it or, at the root, adds a level. Key 0 asks for the next free identifier.
int32_t CIDPage::Insert(void* object, uint32_t key) {
    if (IsLeaf()) {
        // Tested before an identifier is drawn, so a full leaf does not use one up.
        if (m_slots == kPageEntries) return 0;
        uint32_t id = key;
        if (id == 0) {
            id = m_tree->NewID();
        } else if (!m_tree->ReserveID(id)) {
            Raise(312, kFileCauseGeneric);
        }
        Append(id, 0, object);
        return 1;
    }
    // Keys only grow, so only the rightmost live child can take the new one.
    if (m_live > 0) {
        int32_t i = m_slots - 1;
        while (i >= 0 && IsRemoved(i)) --i;
        if (i < 0) return 0;
        if (LoadChild(i)->Insert(object, key)) return 1;
    }
    if (m_slots == kPageEntries) return 0;
    // The new child's key is the lowest identifier still free, not the one being inserted. With
    // m_lastID 40 and key 50, the slot gets 41 and the leaf entry 50, and FindSlot(50) still leads
    // here.
    uint32_t first = m_tree->m_lastID + 1;
    if (m_slots > 0 && first <= m_slot[m_slots - 1].key) Raise(330, kFileCauseInvalidFile);
    CIDPage* page = m_tree->NewPage(m_level - 1, 358);
    Append(first, 0, page);
    return page->Insert(object, key);
}

// A page left without live entries is dropped from its parent, which may empty the parent in turn,
// up to the root.
int32_t CIDPage::Remove(uint32_t key) {
    int32_t i = FindSlot(key);
    if (i < 0) return 0;
    if (!IsLeaf()) {
        CIDPage* child = LoadChild(i);
        int32_t removed = child->Remove(key);
        if (child->m_live > 0) return removed;
        // The block is queued, not freed, because the file's pages still name it until WriteHeader
        // has rewritten them.
        if (m_slot[i].value > 0) m_tree->AddRelease(m_slot[i].value);
        DestroyChild(i);
    } else if (m_slot[i].key != key) {
        return 0;
    }
    m_slot[i].child = nullptr;
    m_stays.reset(static_cast<size_t>(i));
    // The slot is marked and not closed up, so slots to its right keep the indexes that remembered
    // places refer to.
    m_slot[i].value = -1;
    --m_live;
    // Removed slots at the end are given back for use: with slot 2 already removed, removing slot
    // 3 of four leaves m_slots at 2.
    if (m_live == 0) {
        m_slots = 0;
    } else {
        while (m_slots > 0 && IsRemoved(m_slots - 1)) --m_slots;
    }
    m_dirty = 1;
    return 1;
}

// The old root covers every identifier handed out so far, and those start at 1, hence the key.
void CIDPage::AppendChild(CIDPage* child, int32_t position) { Append(1, position, child); }

// A changed leaf does not mark its parents, so the loaded children are searched. A child not in
// memory cannot have changed.
bool CIDPage::IsDirty() const {
    if (m_dirty) return true;
    if (IsLeaf()) return false;
    for (int32_t i = 0; i < m_slots; ++i) {
        if (!IsRemoved(i) && m_slot[i].child && static_cast<CIDPage*>(m_slot[i].child)->IsDirty()) return true;
    }
    return false;
}

void CIDPage::MarkWritten() {
    m_dirty = 0;
    if (IsLeaf()) return;
    for (int32_t i = 0; i < m_slots; ++i)
        if (!IsRemoved(i) && m_slot[i].child) static_cast<CIDPage*>(m_slot[i].child)->MarkWritten();
}

CIDTree::CIDTree(CHeapFile* heap, int32_t pageSize) : m_heap(heap), m_pageSize(pageSize) {}

CIDTree::~CIDTree() {
    // Pages call back into ReleaseCachedObject, so a derived tree destroys them itself first.
    ForgetPlaces();
    delete m_root;
}

CIDPage* CIDTree::NewPage(int32_t level, int32_t line) {
    CIDPage* page = new (std::nothrow) CIDPage(this, level);
    if (!page) throw HBadAllocException(kIDTree, line);
    return page;
}

// The old tree is dropped first and the new root is set only after its page was read, so a failure
// leaves no root.
void CIDTree::ReadHeader(int32_t position) {
    ForgetPlaces();
    delete m_root;
    m_root = nullptr;
    m_release.RemoveAll();
    // What is read is what the file holds: nothing to write until something changes.
    m_dirty = 0;
    if (m_heap->GetBlockDataSize(position) < HeaderSize()) Raise(185, kFileCauseInvalidFile);
    unsigned char words[20];
    m_heap->ReadAt(position, words, 20);
    m_count = static_cast<int32_t>(GetLE32(words + 4));
    m_lastID = GetLE32(words + 8);
    int32_t rootPosition = static_cast<int32_t>(GetLE32(words + 12));
    int32_t level = static_cast<int32_t>(GetLE32(words + 16));
    m_rootPosition = 0;
    // No root was ever written. The count and last identifier read above still stand, so numbering
    // goes on from there.
    if (rootPosition < 1) return;
    if (level < 0 || level > kMaxTreeLevel) Raise(188, kFileCauseInvalidFile);
    CIDPage* root = NewPage(level, 191);
    try {
        root->Read(rootPosition);
    } catch (...) {
        delete root;
        throw;
    }
    m_root = root;
    m_rootPosition = rootPosition;
}

// Order matters: pages first, since they settle the root's position, then the header that names
// it, and the queued blocks last, when nothing written refers to them any more.
void CIDTree::WriteHeader(int32_t position) {
    if (m_root && m_root->IsDirty()) {
        if (m_rootPosition == 0) {
            int32_t block = m_heap->Allocate(m_pageSize);
            if (block == -1) Raise(207, kFileCauseGeneric);
            m_rootPosition = block;
        }
        m_root->Write(m_rootPosition);
    }
    unsigned char words[20];
    PutLE32(words, 0);
    PutLE32(words + 4, static_cast<uint32_t>(m_count));
    PutLE32(words + 8, m_lastID);
    PutLE32(words + 12, static_cast<uint32_t>(m_rootPosition));
    PutLE32(words + 16, static_cast<uint32_t>(m_root ? m_root->GetLevel() : 0));
    m_heap->WriteAt(position, words, 20);
    for (int32_t i = 0; i < m_release.GetSize(); ++i) m_heap->Free(static_cast<int32_t>(m_release.GetAt(i)));
    m_release.RemoveAll();
}

// Returns the identifier taken, which is m_lastID whether it was drawn or reserved.
uint32_t CIDTree::Insert(void* object, uint32_t id) {
    if (!m_root) {
        m_root = NewPage(0, 52);
        m_rootPosition = 0;
        m_dirty = 1;
    }
    if (!m_root->Insert(object, id)) {
        // The tree grows at the top: the old root becomes the new root's first child and keeps its
        // block. Position 0 makes WriteHeader allocate one for the new root.
        if (m_root->GetLevel() >= kMaxTreeLevel) Raise(63, kFileCauseGeneric);
        CIDPage* top = NewPage(m_root->GetLevel() + 1, 65);
        top->AppendChild(m_root, m_rootPosition);
        m_root = top;
        m_rootPosition = 0;
        if (!m_root->Insert(object, id)) Raise(70, kFileCauseGeneric);
    }
    ++m_count;
    m_dirty = 1;
    return m_lastID;
}

int32_t CIDTree::InsertID(uint32_t id) { return id != 0 && Insert(nullptr, id) == id ? 1 : 0; }

// Stops at the largest value, since the next step would wrap to 0, which Insert reads as a request
// for a new identifier.
uint32_t CIDTree::NewID() {
    if (m_lastID == 0xFFFFFFFFu) Raise(290, kFileCauseGeneric);
    m_dirty = 1;
    return ++m_lastID;
}

// Skipped identifiers are not handed out later: reserving 50 after 40 makes the next new one 51.
int32_t CIDTree::ReserveID(uint32_t id) {
    if (id <= m_lastID) return 0;
    m_lastID = id;
    m_dirty = 1;
    return 1;
}

// Looks first in a table indexed by the identifier's low bits, where identifiers with equal low
// bits displace each other. The generation is compared before place.page is followed, because the
// page may be gone.
CIDPage* CIDTree::FindLeaf(uint32_t id, int32_t& slot) {
    Place& place = m_places[id & m_placeMask];
    if (place.id == id && place.generation == m_generation && place.slot < place.page->GetSlotCount() &&
        place.page->GetKey(place.slot) == id && !place.page->IsRemoved(place.slot)) {
        slot = place.slot;
        return place.page;
    }
    // After enough descents a larger table takes over. The search starts again because place still
    // refers to the old table; this happens once, as m_manyPlaces is then set.
    if (!m_manyPlaces && ++m_descents >= kDescentsBeforeMany) {
        m_manyPlaces = std::make_unique<Place[]>(kManyPlaces);
        m_places = m_manyPlaces.get();
        m_placeMask = kManyPlaces - 1;
        return FindLeaf(id, slot);
    }
    CIDPage* page = m_root;
    while (page) {
        int32_t i = page->FindSlot(id);
        if (i < 0) return nullptr;
        if (page->IsLeaf()) {
            if (page->GetKey(i) != id) return nullptr;
            slot = i;
            place = {id, m_generation, page, i};
            return page;
        }
        page = page->LoadChild(i);
    }
    return nullptr;
}

// Gives the stored position, 0 for an entry inserted but not yet given one, and -1 when the
// identifier is absent. Only a caller that asks for the object counts as a use.
int32_t CIDTree::Find(uint32_t id, void** object) {
    int32_t slot;
    CIDPage* leaf = FindLeaf(id, slot);
    if (!leaf) return -1;
    if (object) {
        *object = leaf->GetChild(slot);
        leaf->NoteUse(slot);
    }
    return leaf->GetValue(slot);
}

int32_t CIDTree::SetPosition(uint32_t id, int32_t position) {
    int32_t slot;
    CIDPage* leaf = FindLeaf(id, slot);
    if (!leaf) return 0;
    leaf->SetValue(slot, position);
    return 1;
}

int32_t CIDTree::SetObject(uint32_t id, void* object) {
    int32_t slot;
    CIDPage* leaf = FindLeaf(id, slot);
    if (!leaf) return 0;
    leaf->SetChild(slot, object);
    return 1;
}

void* CIDTree::GetObject(uint32_t id) {
    int32_t slot;
    CIDPage* leaf = FindLeaf(id, slot);
    return leaf ? leaf->GetChild(slot) : nullptr;
}

// An emptied root page stays for the next Insert, and m_lastID is not lowered, so removed
// identifiers are not drawn again.
int32_t CIDTree::Remove(uint32_t id) {
    if (!m_root || !m_root->Remove(id)) return 0;
    --m_count;
    m_dirty = 1;
    return 1;
}

bool CIDTree::IsDirty() const { return m_dirty || (m_root && m_root->IsDirty()); }

void CIDTree::MarkWritten() {
    m_dirty = 0;
    if (m_root) m_root->MarkWritten();
}

// Unlike ReadHeader this ends dirty, because the empty tree has yet to be written. Queued releases
// are dropped, so the next WriteHeader does not free them.
void CIDTree::Discard() {
    ForgetPlaces();
    delete m_root;
    m_root = nullptr;
    m_lastID = 0;
    m_count = 0;
    m_rootPosition = 0;
    m_release.RemoveAll();
    m_dirty = 1;
}
