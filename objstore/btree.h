// The persistent B-tree: stored nodes of at most 100 entries keyed by one entry type, the tree
// algorithms shared by every key type, and the walks that traverse a tree. Stores written by
// earlier builds may hold larger nodes: they read and change as any other, and
// SplitOversizeNodes brings them back to the bound.
//
// Nodes and members are found through the store by identifier on every use (see object.h):
// an entry keeps the identifier of its child node or member, the map keeps its root's
// identifier, and a walk keeps the identifiers of the nodes on its path. Walks are separate
// objects, so several traversals of one map can run side by side; a walk whose map changed
// under it finds its place again at the entry it was about to take, or else right after the
// last entry it passed.
//
// An entry type Item derives from HCollectionItem and provides:
//   static constexpr int32_t kMinSize;            fewest stored bytes of one entry
//   int32_t CompareItem(const Item&) const;       order of two entries' keys
//   void CopyKey(const Item&);                    takes another entry's key
//   static bool AcceptsKey(const HValue&);        whether a value can be a key
//   int32_t CompareValue(const HValue&) const;    order of the key against a value
//   void SetKey(const HValue&);                   key from a value
//   void KeyToValue(HValue&) const;               key as a value
#pragma once

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "objstore/database.h"
#include "objstore/map.h"
#include "objstore/stored_list.h"
#include "tktools/byte_order.h"
#include "tktools/collection.h"
#include "tktools/exceptions.h"
#include "tktools/value.h"

inline constexpr char kBTreeSource[] = "TargetMaps";
inline constexpr int32_t kBTreeNodeCapacity = 100;
// A full node keeps the entries below this index and gives the rest to a new node.
inline constexpr int32_t kBTreeSplitIndex = 50;
// Deeper than any tree of 2^32 entries can grow: a deeper chain is a damaged store.
inline constexpr int32_t kBTreeMaxLevel = 32;

[[noreturn]] void ThrowBTreeError(HToolsCode code);

// Whether the nodes of an entry type keep their entries as stored bytes (see HBTreeNode).
template <class Item>
inline constexpr bool kBTreeKeepsStoredEntries = [] {
    if constexpr (requires { Item::kNodesKeepStoredEntries; }) return Item::kNodesKeepStoredEntries;
    else return false;
}();

// One stored node: its level (0 = leaf) and its entries in ascending key order.
//
// The leaves of an entry type that asks for it, read from a store open for writing, keep their
// entries as the bytes they are stored as until something needs them as objects: a large
// import rewrites nearly every leaf of an index on random values, and reading, sizing and
// writing hundreds of thousands of entry objects, each a block of memory of its own, was most
// of what a leaf cost. Searches and inserts work on the bytes (Peek decodes one entry into a
// scratch entry); At, erasing and the other changes make the entries objects first, which the
// node then writes as before. A reader, which walks entries as objects, reads them so at once.
template <class Item>
class HBTreeNode : public HPersist {
    static_assert(alignof(Item) <= 8, "entries come from the pool (HCollectionItem::operator new)");
    static constexpr bool kKeepsStored = kBTreeKeepsStoredEntries<Item>;

public:
    explicit HBTreeNode(HDatabase* store) : HPersist(store), m_stored(kKeepsStored) {}

    int32_t GetLevel() const { return m_level; }
    void SetLevel(int32_t level) { m_level = level; }
    bool IsLeaf() const { return m_level == 0; }
    int32_t Size() const { return static_cast<int32_t>(m_stored ? m_offsets.size() : m_entries.size()); }
    Item& At(int32_t i) {
        MakeObjects();
        return *m_entries[static_cast<size_t>(i)];
    }
    // The entry at i to look at, not to keep: the object, or a copy decoded from the stored
    // bytes that the node's next Peek overwrites.
    Item& Peek(int32_t i) {
        if constexpr (kKeepsStored) {
            if (m_stored) {
                OverBytes(m_bytes.data() + m_offsets[static_cast<size_t>(i)], EntryBytes(i),
                          [&](HDatabaseBuffer& buffer) { m_peek.Item::Load(buffer); });
                return m_peek;
            }
        }
        return *m_entries[static_cast<size_t>(i)];
    }
    // The entries are still the stored bytes, not objects.
    bool KeepsStoredBytes() const { return m_stored; }
    // The identifier of the entry at i (its child node's, in an inner node).
    uint32_t IdAt(int32_t i) {
        if (m_stored) return GetLE32(m_bytes.data() + m_offsets[static_cast<size_t>(i)]);
        return m_entries[static_cast<size_t>(i)]->GetID();
    }

    void InsertAt(int32_t i, std::unique_ptr<Item> entry) {
        MakeObjects();
        m_entries.insert(m_entries.begin() + i, entry.get());
        entry.release();
    }
    // Inserts the stored form of the entry at i, the entry staying the caller's; false, with
    // nothing done, when the node holds objects or the entry refers to its member by pointer.
    bool InsertCopyAt(int32_t i, Item& entry) {
        if (!m_stored || entry.GetID() == 0) return false;
        const int32_t size = entry.Item::GetSaveSize();
        const int32_t at = i < Size() ? m_offsets[static_cast<size_t>(i)] : static_cast<int32_t>(m_bytes.size());
        m_bytes.insert(m_bytes.begin() + at, static_cast<size_t>(size), 0);
        OverBytes(m_bytes.data() + at, size, [&](HDatabaseBuffer& buffer) { entry.Item::Save(buffer); });
        m_offsets.insert(m_offsets.begin() + i, at);
        for (size_t k = static_cast<size_t>(i) + 1; k < m_offsets.size(); ++k) m_offsets[k] += size;
        return true;
    }
    void EraseAt(int32_t i) {
        MakeObjects();
        delete m_entries[static_cast<size_t>(i)];
        m_entries.erase(m_entries.begin() + i);
    }
    // Moves the entries from index `from` on to the end of another node.
    void MoveTail(int32_t from, HBTreeNode& to) {
        if (m_stored && to.m_stored && to.Size() == 0) {
            // A split: the upper half's bytes go as they are.
            const int32_t at = from < Size() ? m_offsets[static_cast<size_t>(from)] : static_cast<int32_t>(m_bytes.size());
            to.m_bytes.assign(m_bytes.begin() + at, m_bytes.end());
            to.m_offsets.clear();
            for (size_t k = static_cast<size_t>(from); k < m_offsets.size(); ++k) to.m_offsets.push_back(m_offsets[k] - at);
            m_bytes.resize(static_cast<size_t>(at));
            m_offsets.resize(static_cast<size_t>(from));
            return;
        }
        MakeObjects();
        to.MakeObjects();
        to.m_entries.insert(to.m_entries.end(), m_entries.begin() + from, m_entries.end());
        m_entries.erase(m_entries.begin() + from, m_entries.end());
    }

    // Every entry is of Item itself (Load and the tree's NewEntry make them): its calls go to
    // Item's own functions without a look-up, so that a node of hundreds of entries is read,
    // sized, written and dropped in one inlined pass each.
    void Load(HDatabaseBuffer& buffer) override {
        Clear();
        int32_t n = buffer.ReadInt32();
        if (n > 0 && buffer.CheckCount(n, Item::kMinSize)) {
            int32_t i = 0;
            // Only a store open for writing changes its nodes; a reader walks them as objects.
            if constexpr (kKeepsStored) {
                HDatabase* store = GetDatabase();
                if (store != nullptr && store->GetMode() == kStoreReadWrite) i = LoadStored(buffer, n);
            }
            if (i < n) m_entries.reserve(static_cast<size_t>(n));
            for (; i < n; ++i) {
                auto entry = std::make_unique<Item>();
                entry->Item::Load(buffer);
                InsertAt(Size(), std::move(entry));
            }
        }
        m_level = buffer.ReadInt32();
        // Inner nodes are few and searched on every descent: objects answer that faster.
        if (m_level != 0) MakeObjects();
        m_byIdOnly = AllById();
    }
    void Save(HDatabaseBuffer& buffer) override {
        buffer.WriteInt32(Size());
        if (m_stored)
            buffer.WriteBytes(m_bytes.data(), static_cast<int32_t>(m_bytes.size()));
        else
            for (Item* entry : m_entries) entry->Item::Save(buffer);
        buffer.WriteInt32(m_level);
        m_byIdOnly = AllById();
    }
    int32_t GetSaveSize() override {
        int32_t size = HPersist::GetSaveSize() + 8;
        if (m_stored) return size + static_cast<int32_t>(m_bytes.size());
        for (Item* entry : m_entries) size += entry->Item::GetSaveSize();
        return size;
    }
    // Every entry refers by identifier: the node reads back as it is. Nodes are what a run of
    // changes touches again and again, and reading one is most of what a change costs. After a
    // commit the node is as it was last loaded or saved, and was looked at then.
    bool StaysLoadedAfterCommit() override { return m_byIdOnly; }

protected:
    ~HBTreeNode() override { Clear(); }
    void Clear() {
        for (Item* entry : m_entries) {
            entry->Item::~Item();
            Item::operator delete(entry);
        }
        m_entries.clear();
        m_stored = kKeepsStored;
        m_bytes.clear();
        m_offsets.clear();
    }

private:
    // Runs use with a buffer over [data, data + size), the bytes staying the node's.
    template <class Use>
    static void OverBytes(unsigned char* data, int32_t size, Use use) {
        HDatabaseBuffer buffer;
        buffer.Attach(data, size);
        use(buffer);
        buffer.Release();
    }
    int32_t EntryBytes(int32_t i) const {
        const size_t next = static_cast<size_t>(i) + 1;
        const int32_t end = next < m_offsets.size() ? m_offsets[next] : static_cast<int32_t>(m_bytes.size());
        return end - m_offsets[static_cast<size_t>(i)];
    }
    // Takes the n entries as their stored bytes, each checked to write back as it reads: the
    // count taken so. At the first entry that would write back otherwise (damaged, or of a
    // kind this build does not know), the node makes objects of those before it and of that
    // one, and the caller reads the rest as objects, as every node did.
    // An entry type that can tell that from the bytes alone (StoredEntryBytes) is sized so,
    // without an entry read and written for each: that was most of what loading a leaf cost.
    // Templates, so that a class made for every member (btree_maps.cc) leaves them out where
    // the entries are not kept as bytes.
    template <class Entry = Item>
        requires kKeepsStored
    int32_t LoadStored(HDatabaseBuffer& buffer, int32_t n) {
        const unsigned char* start = buffer.GetData() + buffer.GetPosition();
        const int32_t begin = buffer.GetPosition();
        m_offsets.reserve(static_cast<size_t>(n) + static_cast<size_t>(n) / 4);
        int32_t i = 0, end = 0;
        if constexpr (requires(const unsigned char* p) { Item::StoredEntryBytes(p, 0); }) {
            const int32_t readable = buffer.GetRemaining();
            for (; i < n; ++i) {
                const int32_t used = Item::StoredEntryBytes(start + end, readable - end);
                if (used <= 0) break;
                m_offsets.push_back(end);
                end += used;
            }
            buffer.Skip(end);
        }
        // The rest (all of them for other types) read and written back one by one.
        for (; i < n; ++i) {
            const int32_t at = buffer.GetPosition();
            m_peek.Item::Load(buffer);
            const int32_t used = buffer.GetPosition() - at;
            if (used <= 0 || used != m_peek.Item::GetSaveSize() || !WritesBackAs(start + (at - begin), used)) break;
            m_offsets.push_back(at - begin);
            end = at + used - begin;
        }
        // Room for the inserts a node takes before it is written again, so that they move
        // bytes within the block instead of copying the node to a larger one each time.
        m_bytes.reserve(static_cast<size_t>(end) + static_cast<size_t>(end) / 4);
        m_bytes.assign(start, start + end);
        if (i == n) return n;
        MakeObjects();
        auto entry = std::make_unique<Item>();
        entry->SetID(m_peek.GetID());
        entry->CopyKey(m_peek);
        InsertAt(Size(), std::move(entry));
        return i + 1;
    }
    // Whether the scratch entry writes the stored bytes it was read from.
    template <class Entry = Item>
        requires kKeepsStored
    bool WritesBackAs(const unsigned char* stored, int32_t size) {
        m_check.resize(static_cast<size_t>(size));
        bool whole = false;
        OverBytes(m_check.data(), size, [&](HDatabaseBuffer& buffer) {
            m_peek.Item::Save(buffer);
            whole = buffer.GetPosition() == size;
        });
        return whole && std::memcmp(m_check.data(), stored, static_cast<size_t>(size)) == 0;
    }
    void MakeObjects() {
        if (!m_stored) return;
        const int32_t n = Size();
        m_entries.reserve(static_cast<size_t>(n));
        OverBytes(m_bytes.data(), static_cast<int32_t>(m_bytes.size()), [&](HDatabaseBuffer& buffer) {
            for (int32_t i = 0; i < n; ++i) {
                auto entry = std::make_unique<Item>();
                entry->Item::Load(buffer);
                m_entries.push_back(entry.release());
            }
        });
        m_stored = false;
        std::vector<unsigned char>().swap(m_bytes);
        std::vector<int32_t>().swap(m_offsets);
    }
    bool AllById() {
        for (int32_t i = 0; i < Size(); ++i)
            if (IdAt(i) == 0) return false;
        return true;
    }

    bool m_byIdOnly = false;
    // The entries are m_bytes (each beginning at its m_offsets), not m_entries.
    bool m_stored;
    int32_t m_level = 0;
    std::vector<Item*> m_entries;
    std::vector<unsigned char> m_bytes;
    std::vector<int32_t> m_offsets;
    struct NoEntry {};
    [[no_unique_address]] std::conditional_t<kKeepsStored, Item, NoEntry> m_peek;
    [[no_unique_address]] std::conditional_t<kKeepsStored, std::vector<unsigned char>, NoEntry> m_check;
};

// The place of one traversal: the nodes from the root down with the position in each.
// path.size() levels are set; a level without a following one has no cursor child.
struct HBTreeWalk {
    struct Level {
        uint32_t node;
        int32_t pos;
    };
    std::vector<Level> path;
    uint32_t version = 0;
    // Where to find the place again when the tree changed: the entry the walk takes next, the
    // last entry stepped over (key, member, direction), or else the search that started it.
    // The next entry comes first: among equal keys only it shows where the walk stood once the
    // entry just passed was removed.
    bool hasLast = false;
    HValue lastKey;
    uint32_t lastId = 0;
    int32_t lastDirection = 0;
    bool hasNext = false;
    HValue nextKey;
    uint32_t nextId = 0;
    HValue seekKey;
    uint32_t seekId = 0;
    int32_t seekReverse = 0;
    int32_t seekAny = 0;

    void Reset() {
        path.clear();
        hasLast = false;
        hasNext = false;
    }
};

// The tree state and algorithms shared by the maps and the large record. Direction 1 steps
// towards lower keys, 0 towards higher ones.
template <class Item>
class HBTreeBase {
public:
    using Node = HBTreeNode<Item>;

    HBTreeBase() = default;
    HBTreeBase(const HBTreeBase&) = delete;
    HBTreeBase& operator=(const HBTreeBase&) = delete;
    virtual ~HBTreeBase() = default;

    // The store and the owner's modified mark.
    virtual HDatabase* TreeStore() = 0;
    virtual void TreeModified() = 0;
    // A new node object of the tree's node class (not yet persistent), or null.
    virtual Node* CreateNode() = 0;
    virtual int32_t AcceptsKey(const HValue& value) { return Item::AcceptsKey(value) ? 1 : 0; }
    virtual int32_t CompareKey(Item& entry, const HValue& value) { return entry.CompareValue(value); }
    virtual void SetKey(Item& entry, const HValue& value) { entry.SetKey(value); }
    virtual void KeyToValue(Item& entry, HValue& value) { entry.KeyToValue(value); }
    // Called for each leaf entry while the tree is deleted.
    virtual void ReleaseLeafEntry(Item& entry) {}
    // Whether new entries of equal keys go in the order of their member identifiers (ascending,
    // unsigned), so that one (key, member) entry is found along one path instead of by walking
    // every entry of the key. Off: equal keys keep the order in which they were inserted. A tree
    // written before the order was kept reads the same: a lookup that misses along the path
    // walks the key's entries as before.
    virtual bool OrdersEqualKeysByMember() { return false; }

    int32_t Count() const { return m_count; }
    uint32_t GetRootID() const { return m_rootId; }
    int32_t m_reverse = 1;
    int32_t m_canDeactivate = 0;
    int32_t m_canIterate = 0;
    int32_t m_emptyKeyFindsFirst = 1;

    // ---- Root and nodes ----

    // False when the tree has no root. A root that is named but does not load is an error:
    // answering "no root" would let the next insert start a new tree over the old one.
    bool LoadRoot() { return CheckedRoot() != nullptr; }
    // The same, answering the root node (null when there is none): each search of the store's
    // objects costs, and a change looks the root up once instead of twice.
    Node* CheckedRoot() {
        if (m_rootId == 0) return nullptr;
        Node* root = LoadNode(m_rootId, -1);
        if (root->GetLevel() < 0 || root->GetLevel() > kBTreeMaxLevel) ThrowBTreeError(HToolsCode::kUnsupported);
        return root;
    }
    Node* Root() { return m_rootId ? LoadNode(m_rootId, -1) : nullptr; }

    // The node of an identifier; a missing node, another class or a level other than the one
    // expected (-1 = any) raises HToolsException 1.
    Node* LoadNode(uint32_t id, int32_t level) {
        HDatabase* store = TreeStore();
        HPersist* object = id && store ? store->LoadObject(id) : nullptr;
        Node* node = nullptr;
        if (object) {
            // Every step of every descent passes here, and the nodes of one tree are of one
            // class: an object of the class already checked needs no search of the hierarchy.
            const std::type_info& type = typeid(*object);
            if (m_nodeType != nullptr && type == *m_nodeType) {
                node = static_cast<Node*>(object);
            } else {
                node = dynamic_cast<Node*>(object);
                if (node) m_nodeType = &type;
            }
        }
        if (!node || (level >= 0 && node->GetLevel() != level)) ThrowBTreeError(HToolsCode::kUnsupported);
        return node;
    }
    Node* LoadChild(Node& parent, int32_t i) { return LoadNode(parent.IdAt(i), parent.GetLevel() - 1); }

    Node* NewNode(int32_t level) {
        Node* node = CreateNode();
        if (!node) ThrowBTreeError(HToolsCode::kUnsupported);
        node->SetLevel(level);
        node->MakePersistent();
        if (node->GetID() == 0) ThrowBTreeError(HToolsCode::kUnsupported);
        return node;
    }
    std::unique_ptr<Item> NewEntry() { return std::make_unique<Item>(); }
    std::unique_ptr<Item> NewEntryFor(HPersist* member) {
        auto entry = NewEntry();
        entry->Set(member);
        return entry;
    }

    void FillEntry(Item& entry, Node& node) {
        entry.SetID(node.GetID());
        entry.CopyKey(node.Peek(0));
    }
    void LowerKey(Item& entry, const Item& added, Node& holder) {
        if (added.CompareItem(entry) < 0) {
            entry.CopyKey(added);
            holder.SetModified();
        }
    }

    // ---- Insert ----

    void Insert(std::unique_ptr<Item> entry) {
        ++m_version;
        Node* root = CheckedRoot();
        if (!root) {
            root = NewNode(0);
            m_rootId = root->GetID();
            TreeModified();
        }
        // Once for a root within the bound; a root over it (written by an earlier build) may
        // need more than one split before the entry finds room.
        while (InsertIn(*root, entry, true) == 2) {
            Node* old = root;
            root = NewNode(old->GetLevel() + 1);
            m_rootId = root->GetID();
            TreeModified();
            Node* right = Split(*old);
            auto p = NewEntry();
            auto q = NewEntry();
            FillEntry(*p, *old);
            FillEntry(*q, *right);
            root->InsertAt(0, std::move(p));
            root->InsertAt(1, std::move(q));
        }
    }

    // 0 inserted (the entry is taken), 1 not in this subtree, 2 full.
    int32_t InsertIn(Node& node, std::unique_ptr<Item>& entry, bool mayPrepend) {
        const bool byMember = OrdersEqualKeysByMember();
        if (node.IsLeaf()) {
            const int32_t above = byMember ? UpperByEntryAndMember(node, *entry) : UpperByEntry(node, *entry);
            if (above == 0 && !mayPrepend) return 1;
            if (IsFull(node)) return 2;
            // A node of stored bytes takes a copy: the entry stays alive for the callers above,
            // which compare their keys with it, until the insert is over.
            if (!node.InsertCopyAt(above, *entry)) node.InsertAt(above, std::move(entry));
            node.SetModified();
            return 0;
        }
        // In member order the child comes from the key and the member; the search by key alone
        // would be made for nothing.
        int32_t i = byMember ? LocateChild(node, *entry, entry->GetID()) : UpperByEntry(node, *entry) - 1;
        if (i < 0 && mayPrepend && node.Size() > 0) i = 0;
        for (; i >= 0; --i) {
            Node* child = LoadChild(node, i);
            Item* added = entry.get();
            int32_t r = InsertIn(*child, entry, mayPrepend && i == 0);
            if (r == 0) {
                LowerKey(node.At(i), *added, node);
                return 0;
            }
            if (r == 1) {
                if (child->Size() > 0 && node.Peek(i).CompareItem(child->Peek(0)) < 0) {
                    FillEntry(node.At(i), *child);
                    node.SetModified();
                }
                continue;
            }
            if (IsFull(node)) return 2;
            Node* right = Split(*child);
            auto e = NewEntry();
            FillEntry(node.At(i), *child);
            FillEntry(*e, *right);
            Item* separator = e.get();
            node.InsertAt(i + 1, std::move(e));
            if (IsFull(*right)) {
                // The child was over the bound (written by an earlier build): its upper part
                // may need splitting again, so the entry looks for its place anew.
                node.SetModified();
                return InsertIn(node, entry, mayPrepend);
            }
            if (InsertIn(*right, entry, false) == 1) {
                InsertIn(*child, entry, true);
                LowerKey(node.At(i), *added, node);
            } else {
                LowerKey(*separator, *added, node);
            }
            node.SetModified();
            return 0;
        }
        if (!mayPrepend || node.Size() > 0) return 1;
        // An empty inner node (a root emptied by removals) grows a new path down to a leaf.
        Node* child = NewNode(node.GetLevel() - 1);
        InsertIn(*child, entry, true);
        auto e = NewEntry();
        FillEntry(*e, *child);
        node.InsertAt(node.Size(), std::move(e));
        node.SetModified();
        return 0;
    }

    static bool IsFull(Node& node) { return node.Size() >= kBTreeNodeCapacity; }

    // Moves the entries from kBTreeSplitIndex on into a new node of the same class and level:
    // a full node keeps 50 and gives 50.
    Node* Split(Node& node) {
        HDatabase* store = TreeStore();
        Node* right = dynamic_cast<Node*>(store ? store->CreateObject(node.GetClassTag()) : nullptr);
        if (!right) ThrowBTreeError(HToolsCode::kUnsupported);
        right->SetLevel(node.GetLevel());
        right->MakePersistent();
        if (right->GetID() == 0) ThrowBTreeError(HToolsCode::kUnsupported);
        node.MoveTail(kBTreeSplitIndex, *right);
        node.SetModified();
        return right;
    }

    // Brings a tree written with nodes over kBTreeNodeCapacity entries (earlier builds let
    // nodes grow larger) back to the bound: each such node is split as a full node is, again
    // and again, into nodes of kBTreeSplitIndex entries and a last one within the bound; the
    // parents take the new nodes' entries, and a root that ends over the bound gets a new root
    // above it. Entries, their order and the count stay. Nodes that were within the bound
    // and did not change are unloaded once passed, so that a large tree is not held whole.
    // Answers the number of splits made (0: the tree was within the bound and is unchanged).
    int32_t SplitOversizeNodes() {
        Node* root = CheckedRoot();
        if (!root) return 0;
        int32_t splits = 0;
        std::vector<Node*> pieces;
        SplitOversizeBelow(*root, pieces, splits);
        while (!pieces.empty()) {
            Node* top = NewNode(root->GetLevel() + 1);
            m_rootId = top->GetID();
            TreeModified();
            auto first = NewEntry();
            FillEntry(*first, *root);
            top->InsertAt(0, std::move(first));
            for (Node* piece : pieces) {
                auto e = NewEntry();
                FillEntry(*e, *piece);
                top->InsertAt(top->Size(), std::move(e));
            }
            root = top;
            pieces.clear();
            SplitOversize(*root, pieces, splits);
        }
        if (splits > 0) ++m_version;
        return splits;
    }
    // SplitOversizeNodes below and at node: the nodes split off node itself, in key order, go
    // to pieces for its parent to take.
    void SplitOversizeBelow(Node& node, std::vector<Node*>& pieces, int32_t& splits) {
        if (!node.IsLeaf()) {
            std::vector<Node*> below;
            for (int32_t i = 0; i < node.Size(); ++i) {
                Node* child = LoadChild(node, i);
                below.clear();
                SplitOversizeBelow(*child, below, splits);
                for (Node* piece : below) {
                    auto e = NewEntry();
                    FillEntry(*e, *piece);
                    node.InsertAt(++i, std::move(e));
                }
                if (!below.empty())
                    node.SetModified();
                else if (!child->IsModified())
                    child->Unload();
            }
        }
        SplitOversize(node, pieces, splits);
    }
    // Splits node while the part left over is above the bound.
    void SplitOversize(Node& node, std::vector<Node*>& pieces, int32_t& splits) {
        for (Node* at = &node; at->Size() > kBTreeNodeCapacity; ++splits) {
            at = Split(*at);
            pieces.push_back(at);
        }
    }

    // ---- Remove and find ----

    // 1 when the entry of (key, member) was removed; its member identifier goes to removedId.
    // located: only along the path that the member order of equal keys gives; else every entry
    // of the key is tried.
    int32_t RemoveIn(Node& node, const HValue& key, uint32_t memberId, uint32_t& removedId, bool located = false) {
        if (located) {
            if (node.IsLeaf()) {
                const int32_t pos = LocateInLeaf(node, key, memberId);
                if (pos < 0) return 0;
                removedId = node.At(pos).GetID();
                node.EraseAt(pos);
                node.SetModified();
                return 1;
            }
            const int32_t i = LocateChild(node, key, memberId);
            return i >= 0 && RemoveInChild(node, i, key, memberId, removedId, true);
        }
        for (int32_t i = UpperByValue(node, key) - 1; i >= 0; --i) {
            int32_t c = CompareKey(node.At(i), key);
            if (node.IsLeaf()) {
                if (c < 0) return 0;
                if (c == 0 && node.At(i).GetID() == memberId) {
                    removedId = node.At(i).GetID();
                    node.EraseAt(i);
                    node.SetModified();
                    return 1;
                }
                continue;
            }
            if (c <= 0 && RemoveInChild(node, i, key, memberId, removedId)) return 1;
            if (c < 0) return 0;
        }
        return 0;
    }

    int32_t RemoveInChild(Node& node, int32_t i, const HValue& key, uint32_t memberId, uint32_t& removedId,
                          bool located = false) {
        Node* child = LoadChild(node, i);
        int32_t r = RemoveIn(*child, key, memberId, removedId, located);
        if (child->Size() > 0) {
            if (node.Peek(i).CompareItem(child->Peek(0)) < 0) {
                FillEntry(node.At(i), *child);
                node.SetModified();
            }
        } else {
            child->Delete();
            node.EraseAt(i);
            node.SetModified();
        }
        return r;
    }

    // Removes an entry from the whole tree: 1 and the member's identifier, or 0.
    int32_t RemoveEntry(const HValue& key, uint32_t memberId, uint32_t& removedId) {
        Node* root = CheckedRoot();
        if (!root) return 0;
        ++m_version;
        if (OrdersEqualKeysByMember() && RemoveIn(*root, key, memberId, removedId, true)) return 1;
        return RemoveIn(*Root(), key, memberId, removedId);
    }

    // The entry of key and member (any member: the last inserted of equal keys), or null.
    Item* FindIn(Node& node, const HValue& key, uint32_t memberId, bool anyMember, Node** leaf) {
        for (int32_t i = UpperByValue(node, key) - 1; i >= 0; --i) {
            int32_t c = CompareKey(node.At(i), key);
            if (node.IsLeaf()) {
                if (c < 0) return nullptr;
                if (c == 0 && (anyMember || node.At(i).GetID() == memberId)) {
                    if (leaf) *leaf = &node;
                    return &node.At(i);
                }
                continue;
            }
            if (Item* found = FindIn(*LoadChild(node, i), key, memberId, anyMember, leaf)) return found;
            if (c < 0) return nullptr;
        }
        return nullptr;
    }
    Item* FindEntry(const HValue& key, uint32_t memberId, bool anyMember, Node** leaf = nullptr) {
        Node* root = AcceptsKey(key) ? CheckedRoot() : nullptr;
        if (!root) return nullptr;
        if (!anyMember && OrdersEqualKeysByMember())
            if (Item* found = FindLocated(*root, key, memberId, leaf)) return found;
        return FindIn(*Root(), key, memberId, anyMember, leaf);
    }
    // The entry of (key, member) along the path that the member order of equal keys gives.
    Item* FindLocated(Node& node, const HValue& key, uint32_t memberId, Node** leaf) {
        if (node.IsLeaf()) {
            const int32_t pos = LocateInLeaf(node, key, memberId);
            if (pos < 0) return nullptr;
            if (leaf) *leaf = &node;
            return &node.At(pos);
        }
        const int32_t i = LocateChild(node, key, memberId);
        return i >= 0 ? FindLocated(*LoadChild(node, i), key, memberId, leaf) : nullptr;
    }

    // Deletes every node; leaf entries go to ReleaseLeafEntry first.
    void DeleteTree(Node& node) {
        ++m_version;
        if (node.IsLeaf()) {
            for (int32_t i = 0; i < node.Size(); ++i) ReleaseLeafEntry(node.At(i));
        } else {
            for (int32_t i = 0; i < node.Size(); ++i) DeleteTree(*LoadChild(node, i));
        }
        node.Delete();
    }
    void ClearTree() {
        if (!LoadRoot()) return;
        DeleteTree(*Root());
        m_count = 0;
        m_rootId = 0;
        TreeModified();
    }

    // ---- Walks ----

    // Positions the walk on the first entry in the order of `reverse` that is not before
    // (key, member); an empty key finds the first entry when EmptyKeyFindsFirst is set.
    int32_t FindFirst(HBTreeWalk& walk, const HValue& key, uint32_t memberId, int32_t reverse) {
        return Seek(walk, key, memberId, reverse, m_emptyKeyFindsFirst && key.IsEmpty());
    }
    int32_t FindFirst(HBTreeWalk& walk, const HValue& key, uint32_t memberId) {
        return FindFirst(walk, key, memberId, m_reverse);
    }
    // The entry that FindFirst(walk, key, 0, 0) places a walk on, for a key that is not empty,
    // without the walk: a single lookup keeps no place to go on from. Null when there is none.
    Item* FirstNotBelow(const HValue& key) {
        Node* root = CheckedRoot();
        return root ? FirstNotBelowIn(*root, key) : nullptr;
    }

    // The first entry in iteration order, whatever EmptyKeyFindsFirst says.
    int32_t FindAll(HBTreeWalk& walk) { return Seek(walk, HValue::Empty(), 0, m_reverse, 1); }

    // The entry at the walk's place without moving; null when there is none.
    Item* Current(HBTreeWalk& walk) {
        Resync(walk);
        if (walk.path.empty()) return nullptr;
        Node* node = LoadNode(walk.path.back().node, -1);
        int32_t pos = walk.path.back().pos;
        if (!node->IsLeaf() || pos < 0 || pos >= node->Size()) return nullptr;
        return &node->At(pos);
    }

    // Whether the walk has an entry to step to in a direction (moving past subtrees that end).
    bool Settle(HBTreeWalk& walk, int32_t direction) {
        Resync(walk);
        if (walk.path.empty() || !LoadRoot()) return false;
        return SettleAt(walk, 0, direction);
    }

    // The entry at the walk's place; the place moves one entry in the direction.
    Item& Step(HBTreeWalk& walk, int32_t direction) {
        Resync(walk);
        if (walk.path.empty()) throw HInvalidArgumentException(kBTreeSource, 0);
        Node* node = LoadNode(walk.path.back().node, -1);
        HBTreeWalk::Level& leaf = walk.path.back();
        if (!node->IsLeaf() || leaf.pos < 0 || leaf.pos >= node->Size())
            throw HInvalidArgumentException(kBTreeSource, 0);
        Item& entry = node->At(leaf.pos);
        leaf.pos += direction ? -1 : 1;
        walk.hasLast = true;
        KeyToValue(entry, walk.lastKey);
        walk.lastId = entry.GetID();
        walk.lastDirection = direction;
        if (leaf.pos >= 0 && leaf.pos < node->Size())
            NoteNext(walk, node->At(leaf.pos));
        else
            LookAhead(walk, direction);
        return entry;
    }
    Item& StepForward(HBTreeWalk& walk) { return Step(walk, m_reverse); }
    Item& StepBackward(HBTreeWalk& walk) { return Step(walk, !m_reverse); }

    // Starts a walk at the first or last entry of the root (the set's iteration).
    void StartAtEnd(HBTreeWalk& walk, int32_t direction) {
        walk.Reset();
        walk.version = m_version;
        walk.seekKey.Clear();
        walk.seekId = 0;
        walk.seekReverse = direction;
        walk.seekAny = 1;
        if (!LoadRoot()) return;
        Node* root = Root();
        walk.path.push_back({m_rootId, direction ? root->Size() - 1 : 0});
    }

protected:
    int32_t m_count = 0;
    uint32_t m_rootId = 0;
    // Changes with every change of the tree's shape, so that walks know to find their place.
    uint32_t m_version = 0;
    // The class of the last object LoadNode found to be a node (see there).
    const std::type_info* m_nodeType = nullptr;

private:
    // The number of leading entries for which `above(entry)` is false (entries are sorted,
    // so those are a prefix).
    template <class Above>
    static int32_t CountBefore(Node& node, Above above, int32_t from = 0) {
        int32_t lo = from, hi = node.Size();
        while (lo < hi) {
            int32_t mid = (lo + hi) / 2;
            if (above(node.Peek(mid)))
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    }
    // Entries whose key is not above the new entry's.
    int32_t UpperByEntry(Node& node, const Item& entry) {
        return CountBefore(node, [&](Item& e) { return entry.CompareItem(e) < 0; });
    }
    // Leaf entries not above the new entry when equal keys go in member order.
    int32_t UpperByEntryAndMember(Node& node, const Item& entry) {
        return CountBefore(node, [&](Item& e) {
            const int32_t c = entry.CompareItem(e);
            return c < 0 || (c == 0 && e.GetID() > entry.GetID());
        });
    }
    // The position of (key, member) in a leaf whose equal keys go in member order; -1 when the
    // entry is not there.
    int32_t LocateInLeaf(Node& node, const HValue& key, uint32_t memberId) {
        const int32_t pos = CountBefore(node, [&](Item& e) {
            const int32_t c = CompareKey(e, key);
            return c > 0 || (c == 0 && e.GetID() >= memberId);
        });
        if (pos < node.Size() && node.IdAt(pos) == memberId && CompareKey(node.Peek(pos), key) == 0) return pos;
        return -1;
    }
    // The member of the first leaf entry below an inner node's child.
    uint32_t FirstMember(Node& node) {
        Node* at = &node;
        for (int32_t depth = 0; !at->IsLeaf() && at->Size() > 0; ++depth) {
            if (depth > kBTreeMaxLevel) ThrowBTreeError(HToolsCode::kUnsupported);
            at = LoadChild(*at, 0);
        }
        return at->Size() > 0 ? at->IdAt(0) : 0;
    }
    // The child of an inner node whose subtree holds (key, member) when equal keys go in member
    // order: among the children that begin with the key, found by halving on their first
    // members; the child before them when the member comes first. -1 when every child begins
    // above. A key is any value or an entry's key.
    template <class Key>
    int32_t LocateChild(Node& node, const Key& key, uint32_t memberId) {
        auto compare = [&](Item& e) {
            if constexpr (std::is_same_v<Key, HValue>)
                return CompareKey(e, key);
            else
                return -key.CompareItem(e);
        };
        const int32_t lower = CountBefore(node, [&](Item& e) { return compare(e) >= 0; });
        // The entries before lower are below the key: the children that begin with it follow.
        // Mostly none does (distinct keys): one look at the entry at lower tells.
        int32_t upper = lower;
        if (lower < node.Size() && compare(node.Peek(lower)) <= 0)
            upper = CountBefore(node, [&](Item& e) { return compare(e) > 0; }, lower + 1);
        int32_t lo = lower, hi = upper;
        if (lo < hi) {
            // A new record has the highest identifier yet, and a bulk change files members in
            // ascending order: the member mostly goes after all the others, found with one look
            // at the last child instead of a halving that loads a path down to a leaf per step.
            if (FirstMember(*LoadChild(node, hi - 1)) <= memberId) return hi - 1;
            --hi;
            if (hi - lo > 2) {
                // The member a bulk change takes out mostly lies in the first of these children
                // or before them.
                if (FirstMember(*LoadChild(node, lo)) > memberId) return lo - 1;
                if (FirstMember(*LoadChild(node, lo + 1)) > memberId) return lo;
                lo += 2;
            }
        }
        while (lo < hi) {
            const int32_t mid = (lo + hi) / 2;
            if (FirstMember(*LoadChild(node, mid)) > memberId)
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo - 1;
    }

    // Entries whose key is not above the value.
    int32_t UpperByValue(Node& node, const HValue& value) {
        return CountBefore(node, [&](Item& e) { return CompareKey(e, value) > 0; });
    }
    // Entries whose key is below the value.
    int32_t LowerByValue(Node& node, const HValue& value) {
        return CountBefore(node, [&](Item& e) { return CompareKey(e, value) >= 0; });
    }

    int32_t Seek(HBTreeWalk& walk, const HValue& key, uint32_t memberId, int32_t reverse, int32_t any) {
        walk.Reset();
        walk.version = m_version;
        walk.seekKey = key;
        walk.seekId = memberId;
        walk.seekReverse = reverse;
        walk.seekAny = any;
        if (!LoadRoot()) return 0;
        walk.path.push_back({m_rootId, -1});
        if (SeekIn(walk, *Root(), key, memberId, reverse, any)) return 1;
        walk.path.clear();
        return 0;
    }

    // SeekIn forwards for any member of a key, without a walk.
    Item* FirstNotBelowIn(Node& node, const HValue& key) {
        const int32_t n = node.Size();
        if (node.IsLeaf()) {
            for (int32_t i = LowerByValue(node, key); i < n; ++i)
                if (CompareKey(node.At(i), key) >= 0) return &node.At(i);
            return nullptr;
        }
        for (int32_t i = std::max(1, LowerByValue(node, key)) - 1; i < n; ++i)
            if (Item* found = FirstNotBelowIn(*LoadChild(node, i), key)) return found;
        return nullptr;
    }

    bool SeekIn(HBTreeWalk& walk, Node& node, const HValue& key, uint32_t memberId, int32_t reverse, int32_t any) {
        size_t depth = walk.path.size() - 1;
        int32_t n = node.Size();
        if (node.IsLeaf()) {
            if (!reverse) {
                for (int32_t i = any ? 0 : LowerByValue(node, key); i < n; ++i) {
                    int32_t c = any ? 1 : CompareKey(node.At(i), key);
                    if (c > 0 || (c == 0 && (memberId == 0 || node.At(i).GetID() == memberId))) {
                        walk.path[depth].pos = i;
                        return true;
                    }
                }
            } else {
                for (int32_t i = any ? n - 1 : UpperByValue(node, key) - 1; i >= 0; --i) {
                    int32_t c = any ? -1 : CompareKey(node.At(i), key);
                    if (c < 0 || (c == 0 && (memberId == 0 || node.At(i).GetID() == memberId))) {
                        walk.path[depth].pos = i;
                        return true;
                    }
                }
            }
            return false;
        }
        // An inner node emptied by removals (only the root can be) has nothing below it.
        if (n == 0) return false;
        auto tryChild = [&](int32_t i) {
            Node* child = LoadChild(node, i);
            walk.path[depth].pos = i;
            walk.path.push_back({child->GetID(), -1});
            if (SeekIn(walk, *child, key, memberId, reverse, any)) return true;
            walk.path.resize(depth + 1);
            walk.path[depth].pos = -1;
            return false;
        };
        if (!reverse) {
            // From the child before the first separator that is not below the key.
            int32_t first = any ? 1 : std::max(1, LowerByValue(node, key));
            for (int32_t i = first; i < n; ++i)
                if (tryChild(i - 1)) return true;
            return n > 0 && tryChild(n - 1);
        }
        for (int32_t i = any ? n - 1 : std::max(0, UpperByValue(node, key) - 1); i >= 0; --i)
            if (tryChild(i)) return true;
        return false;
    }

    // Records the entry a walk takes next.
    void NoteNext(HBTreeWalk& walk, Item& next) {
        KeyToValue(next, walk.nextKey);
        walk.nextId = next.GetID();
        walk.hasNext = true;
    }
    // The same past the end of a leaf: looks ahead on a copy of the path, so that nothing is
    // unloaded under the entry just handed out.
    void LookAhead(HBTreeWalk& walk, int32_t direction) {
        walk.hasNext = false;
        m_lookahead.path = walk.path;
        if (!SettleAt(m_lookahead, 0, direction, false)) return;
        Node* node = LoadNode(m_lookahead.path.back().node, -1);
        NoteNext(walk, node->At(m_lookahead.path.back().pos));
    }

    bool SettleAt(HBTreeWalk& walk, size_t depth, int32_t direction, bool mayUnload = true) {
        Node* node = LoadNode(walk.path[depth].node, -1);
        int32_t pos = walk.path[depth].pos;
        if (node->IsLeaf()) return pos >= 0 && pos < node->Size();
        for (;;) {
            if (pos < 0 || pos >= node->Size()) return false;
            if (walk.path.size() == depth + 1) {
                Node* child = LoadChild(*node, pos);
                walk.path.push_back({child->GetID(), direction ? child->Size() - 1 : 0});
            }
            if (SettleAt(walk, depth + 1, direction, mayUnload)) return true;
            uint32_t passed = walk.path[depth + 1].node;
            walk.path.resize(depth + 1);
            if (m_canDeactivate && mayUnload) {
                // Drop the subtree just passed, so that a long scan holds only its own path.
                if (HPersist* child = TreeStore()->FindLoaded(passed)) child->Unload();
            }
            pos += direction ? -1 : 1;
            walk.path[depth].pos = pos;
        }
    }

    // A walk that outlived a change of the tree finds its place again: at the entry it was
    // about to take, else right after the entry it stepped over last, else by repeating the
    // search that started it.
    void Resync(HBTreeWalk& walk) {
        if (walk.version == m_version) return;
        if (!walk.hasLast) {
            HValue key = walk.seekKey;
            if (walk.seekAny && walk.seekKey.IsEmpty() && walk.seekId == 0)
                Seek(walk, key, 0, walk.seekReverse, 1);
            else
                Seek(walk, key, walk.seekId, walk.seekReverse, 0);
            return;
        }
        HValue key = walk.lastKey, nextKey = walk.nextKey;
        uint32_t id = walk.lastId, nextId = walk.nextId;
        int32_t direction = walk.lastDirection;
        bool hasNext = walk.hasNext;
        auto restore = [&] {
            walk.hasLast = true;
            walk.lastKey = key;
            walk.lastId = id;
            walk.lastDirection = direction;
            walk.hasNext = hasNext;
            walk.nextKey = nextKey;
            walk.nextId = nextId;
        };
        if (hasNext && Seek(walk, nextKey, nextId, direction, 0)) {
            Node* node = LoadNode(walk.path.back().node, -1);
            Item& at = node->At(walk.path.back().pos);
            if (at.GetID() == nextId && CompareKey(at, nextKey) == 0) {
                restore();
                return;
            }
        }
        Seek(walk, key, id, direction, 0);
        restore();
        if (walk.path.empty()) return;
        Node* node = LoadNode(walk.path.back().node, -1);
        HBTreeWalk::Level& leaf = walk.path.back();
        Item& at = node->At(leaf.pos);
        if (at.GetID() == id && CompareKey(at, key) == 0) leaf.pos += direction ? -1 : 1;
    }

    HBTreeWalk m_lookahead;
};

// A traversal handed out through HIterator: the map's Begin (members with CanIterate) or a
// set's iteration (every entry, without CanIterate).
template <class Item>
class HBTreeIterator : public HIterator {
public:
    explicit HBTreeIterator(HBTreeBase<Item>* tree) : m_tree(tree) {}

    // Begin: the first entry in iteration order.
    void Begin() {
        m_iterating = 1;
        m_setMode = 0;
        m_tree->FindAll(m_walk);
    }
    // The set's iteration: from the root's first or last entry.
    void BeginSet() {
        m_iterating = 0;
        m_setMode = 1;
        m_tree->StartAtEnd(m_walk, m_tree->m_reverse);
    }
    bool IsActive() const { return m_iterating != 0 || (m_setMode && !m_walk.path.empty()); }

    bool HasMore() override {
        if (!m_tree->LoadRoot()) return Finish();
        if (!m_iterating) return m_tree->Settle(m_walk, m_tree->m_reverse) || Finish();
        while (m_tree->m_canIterate) {
            if (!m_tree->Settle(m_walk, m_tree->m_reverse)) break;
            Item* entry = m_tree->Current(m_walk);
            if (!entry) throw HInvalidArgumentException(kBTreeSource, 0);
            if (entry->GetObject(m_tree->TreeStore())) return true;
            m_tree->StepForward(m_walk);
        }
        m_iterating = 0;
        return Finish();
    }
    HObject* Next() override {
        if (m_setMode) {
            if (!m_tree->LoadRoot()) ThrowBTreeError(HToolsCode::kUnsupported);
            Item& entry = m_tree->StepForward(m_walk);
            return entry.GetObject(m_tree->TreeStore());
        }
        if (!m_iterating) ThrowBTreeError(HToolsCode::kUnsupported);
        Item& entry = m_tree->StepForward(m_walk);
        return entry.FindLoaded(m_tree->TreeStore());
    }

private:
    bool Finish() {
        m_walk.Reset();
        m_setMode = 0;
        return false;
    }

    HBTreeBase<Item>* m_tree;
    HBTreeWalk m_walk;
    int32_t m_iterating = 0;
    int32_t m_setMode = 0;
};
