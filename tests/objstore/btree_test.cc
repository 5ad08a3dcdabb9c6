// The B-tree core through its number-keyed and time-stamp maps: splits, key order, removal,
// finds, walks side by side, damaged roots, stored bytes.
#include <gtest/gtest.h>

#include <climits>
#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "objstore/btree_maps.h"
#include "tests/objstore/btree_check.h"
#include "tests/objstore/key_values.h"
#include "tests/objstore/map_fixture.h"


class BTreeTest : public MapTest {
protected:
    template <class Map>
    Map* Reloaded(const char* name = "m") {
        CommitAndReload();
        return dynamic_cast<Map*>(store.GetRootChild(name));
    }
    // The keys of a map's leaves in ascending order.
    template <class Map>
    std::vector<int32_t> Keys(Map* map) {
        std::vector<int32_t> keys;
        HBTreeWalk walk;
        map->FindAll(walk);
        while (map->Settle(walk, map->m_reverse)) keys.push_back(map->StepForward(walk).m_key);
        return keys;
    }
};

TEST_F(BTreeTest, EmptyMapFindsNothing) {
    auto* map = NewMap<HTimeStampMap>("TimeStampMap");
    EXPECT_EQ(map->GetProperty("Count").AsInt(), 0);
    EXPECT_EQ(map->Find(Stamp(1)), nullptr);
    EXPECT_EQ(map->FindExact(Stamp(1), 7), nullptr);
    HBTreeWalk walk;
    EXPECT_EQ(map->FindFirst(walk, Stamp(1), 0), 0);
    EXPECT_EQ(map->Remove(Stamp(1), 7), 0);
    map->RemoveAll();
    EXPECT_EQ(map->GetRootID(), 0u);
    map->SetProperty("CanIterate", Long(1));
    HIterator* it = map->Begin();
    ASSERT_NE(it, nullptr);
    EXPECT_FALSE(it->HasMore());
}

TEST_F(BTreeTest, FirstAddMakesALeafRoot) {
    auto* map = NewMap<HTimeStampMap>("TimeStampMap");
    ASSERT_EQ(map->Add(Stamp(10), Member()), 1);
    ASSERT_NE(map->GetRootID(), 0u);
    EXPECT_EQ(map->Root()->GetLevel(), 0);
    EXPECT_EQ(map->Root()->Size(), 1);
}

// A full leaf root of 100 entries (keys 10, 20, ... 1000) takes a 101st: the root splits into
// a level-1 root over 50 and 50 entries, and the new entry joins the side its key belongs to.
TEST_F(BTreeTest, FullRootSplitsFiftyFiftyOne) {
    struct Case {
        int32_t key;
        int32_t left, right;
    } cases[] = {
        {5, 51, 50},      // below every key: the left leaf, whose separator is lowered
        {495, 51, 50},    // inside the left half
        {505, 51, 50},    // between the halves, below the right leaf's first key (510)
        {510, 50, 51},    // equal to the right leaf's first key
        {2000, 50, 51},   // above every key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        auto* map = NewMap<HTimeStampMap>("TimeStampMap", ("m" + std::to_string(c.key)).c_str());
        for (int32_t k = 10; k <= 1000; k += 10) ASSERT_EQ(map->Add(Stamp(k), Member()), 1);
        ASSERT_EQ(map->Root()->GetLevel(), 0);
        ASSERT_EQ(map->Root()->Size(), 100);
        ASSERT_EQ(map->Add(Stamp(c.key), Member()), 1);
        auto* root = map->Root();
        ASSERT_EQ(root->GetLevel(), 1);
        ASSERT_EQ(root->Size(), 2);
        EXPECT_EQ(map->LoadChild(*root, 0)->Size(), c.left);
        EXPECT_EQ(map->LoadChild(*root, 1)->Size(), c.right);
        EXPECT_EQ(root->At(0).m_key, std::min(10, c.key)) << "the leftmost separator follows the lowest key";
        EXPECT_EQ(root->At(1).m_key, 510);
        CheckTree(*map);
    }
}

// Trees whose nodes hold more than a hundred entries, as a build that let nodes grow to 400
// wrote them: they read, take inserts and removals without losing an entry (an insert that
// meets a node over the bound splits it as often as it must), and SplitOversizeNodes brings
// every node within the bound with the entries and their order kept. A leaf root over the
// bound (a small map), leaves over it under a root within it, an inner root over it.
TEST_F(BTreeTest, NodesOverTheBoundReadChangeAndSplitBackWithinIt) {
    struct Case {
        const char* name;
        int32_t entries, nodeSize;
    } cases[] = {
        {"a leaf root", 300, 300},
        {"leaves under a root", 3000, 400},
        {"an inner root over the bound", 12100, 110},
    };
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string("m ") + c.name;
        auto* map = NewMap<HTimeStampMap>("TimeStampMap", name.c_str());
        std::map<int32_t, uint32_t> want;  // even keys now, odd ones added below
        for (int32_t i = 0; i < c.entries; ++i) {
            HPersist* member = Member();
            ASSERT_EQ(map->Add(Stamp(2 * i), member), 1);
            want[2 * i] = member->GetID();
        }
        auto entries = [&] {
            std::map<int32_t, uint32_t> got;
            HBTreeWalk walk;
            map->FindAll(walk);
            while (map->Settle(walk, map->m_reverse)) {
                HTimeStampItem& e = map->StepForward(walk);
                got[e.m_key] = e.GetID();
            }
            EXPECT_EQ(static_cast<int32_t>(got.size()), map->Count());
            return got;
        };
        auto layOutOversize = [&] {
            LayOutAgain(*map, c.nodeSize);
            map = Reloaded<HTimeStampMap>(name.c_str());
            ASSERT_EQ(LargestNode(*map), c.nodeSize) << "the fixture's nodes";
            EXPECT_EQ(entries(), want);
            CheckTree(*map, c.nodeSize);
        };
        // Brought within the bound as it was read.
        layOutOversize();
        EXPECT_GT(map->SplitOversizeNodes(), 0);
        CheckTree(*map);
        EXPECT_EQ(entries(), want);
        EXPECT_EQ(map->SplitOversizeNodes(), 0) << "within the bound, nothing more to split";
        map = Reloaded<HTimeStampMap>(name.c_str());
        CheckTree(*map);
        EXPECT_EQ(entries(), want);

        // Changed first: inserts between every kind of neighbour, removals here and there.
        layOutOversize();
        std::vector<int32_t> odd;
        for (int32_t i = 0; i < c.entries; ++i) odd.push_back(2 * i + 1);
        odd.push_back(-1);
        std::shuffle(odd.begin(), odd.end(), rng);
        odd.resize(std::min<size_t>(odd.size(), 600));
        for (int32_t k : odd) {
            HPersist* member = Member();
            ASSERT_EQ(map->Add(Stamp(k), member), 1) << k;
            want[k] = member->GetID();
        }
        for (int32_t i = 0; i < c.entries; i += 13) {
            ASSERT_EQ(map->Remove(Stamp(2 * i), want[2 * i]), 1) << 2 * i;
            want.erase(2 * i);
        }
        EXPECT_EQ(map->Count(), static_cast<int32_t>(want.size()));
        EXPECT_EQ(entries(), want);
        CheckTree(*map, c.nodeSize);
        for (int32_t k : {odd.front(), odd.back(), 0, 2, 2 * (c.entries - 1)}) {
            const auto at = want.find(k);
            EXPECT_EQ(map->Find(Stamp(k)) != nullptr, at != want.end()) << k;
            if (at != want.end()) {
                EXPECT_NE(map->FindExact(Stamp(k), at->second), nullptr) << k;
            }
        }
        map->SplitOversizeNodes();
        map = Reloaded<HTimeStampMap>(name.c_str());
        CheckTree(*map);
        EXPECT_EQ(entries(), want);
    }
}

// Number keys keep one total order over the whole 32-bit range; a wrapped difference would
// put -2 above 2^31-1 and make the order depend on which keys meet.
TEST_F(BTreeTest, NumberKeysSortByValueOverTheWholeRange) {
    auto* map = NewMap<HDWordMap>("DWordMap");
    map->SetProperty("Reverse", Long(0));
    const int32_t keys[] = {INT_MAX, -2, 0, INT_MIN, 1, INT_MIN + 1, INT_MAX - 1, -1, 1 << 30, -(1 << 30)};
    for (int32_t k : keys) ASSERT_EQ(map->Add(Long(k), Member()), 1) << k;
    // Enough keys spread over the range to split nodes, so that separators are compared too.
    for (int32_t i = 0; i < 400; ++i) ASSERT_EQ(map->Add(Long(static_cast<int32_t>(INT_MIN + 3 + int64_t{i} * 10737418)), Member()), 1);
    std::vector<int32_t> got = Keys(map);
    ASSERT_EQ(got.size(), 410u);
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    EXPECT_EQ(got.front(), INT_MIN);
    EXPECT_EQ(got.back(), INT_MAX);
    for (int32_t k : keys) EXPECT_NE(map->Find(Long(k)), nullptr) << k;
    CheckTree(*map);
}

// Equal keys keep insertion order: Find answers the last inserted, an ascending FindFirst the
// first, a descending one the last.
TEST_F(BTreeTest, EqualKeysKeepInsertionOrder) {
    auto* map = NewMap<HTimeStampMap>("TimeStampMap");
    std::vector<uint32_t> ids;
    for (int32_t i = 0; i < 250; ++i) {
        HPersist* member = Member();
        ASSERT_EQ(map->Add(Stamp(i % 2 ? 7 : 3), member), 1);
        if (i % 2) ids.push_back(member->GetID());
    }
    EXPECT_EQ(map->Find(Stamp(7))->GetID(), ids.back());
    HBTreeWalk walk;
    ASSERT_EQ(map->FindFirst(walk, Stamp(7), 0, 0), 1);
    EXPECT_EQ(map->Current(walk)->GetID(), ids.front());
    ASSERT_EQ(map->FindFirst(walk, Stamp(7), 0, 1), 1);
    EXPECT_EQ(map->Current(walk)->GetID(), ids.back());
    ASSERT_EQ(map->FindFirst(walk, Stamp(7), ids[60], 0), 1);
    EXPECT_EQ(map->Current(walk)->GetID(), ids[60]);
    std::vector<uint32_t> ascending;
    while (map->Settle(walk, 0)) {
        HTimeStampItem& e = map->Step(walk, 0);
        ascending.push_back(e.GetID());
    }
    EXPECT_EQ(ascending, std::vector<uint32_t>(ids.begin() + 60, ids.end()));
    CheckTree(*map);
}

TEST_F(BTreeTest, RemovingEveryEntryLeavesAnEmptyRootThatGrowsAgain) {
    auto* map = NewMap<HTimeStampMap>("TimeStampMap");
    std::vector<std::pair<int32_t, uint32_t>> added;
    for (int32_t i = 0; i < 1000; ++i) {
        HPersist* member = Member();
        ASSERT_EQ(map->Add(Stamp(i * 7 % 1000), member), 1);
        added.push_back({i * 7 % 1000, member->GetID()});
    }
    uint32_t rootId = map->GetRootID();
    int32_t height = CheckTree(*map).height;
    ASSERT_EQ(height, 2);
    // The right key with another member's identifier removes nothing.
    EXPECT_EQ(map->Remove(Stamp(added[0].first), added[1].second), 0);
    for (auto& [key, id] : added) {
        ASSERT_EQ(map->Remove(Stamp(key), id), 1);
        EXPECT_FALSE(store.ObjectExists(id) && store.LoadObject(id)) << "a removed member is deleted";
    }
    EXPECT_EQ(map->Count(), 0);
    EXPECT_EQ(map->GetRootID(), rootId);
    EXPECT_EQ(map->Root()->Size(), 0);
    EXPECT_EQ(map->Root()->GetLevel(), height - 1);
    // The empty inner root finds nothing, in either direction, with or without a key.
    for (int32_t reverse : {0, 1}) {
        HBTreeWalk walk;
        EXPECT_EQ(map->FindFirst(walk, Stamp(5), 0, reverse), 0);
        EXPECT_EQ(map->FindFirst(walk, HValue(), 0, reverse), 0);
        EXPECT_EQ(map->Find(Stamp(5)), nullptr);
        map->SetProperty("Reverse", Long(reverse));
        HObject* cursor = map->GetObject("RowSet");
        cursor->SetProperty("Rows", Long(10));
        cursor->SetProperty("Head", Stamp(5));
        EXPECT_EQ(AsCollection(cursor)->GetIterator()->HasMore(), false);
        EXPECT_TRUE(cursor->GetProperty("Prev").IsEmpty());
    }
    map->SetProperty("Reverse", Long(1));
    map = Reloaded<HTimeStampMap>();
    ASSERT_EQ(map->Add(Stamp(5), Member()), 1);
    TreeShape<HTimeStampItem> shape = CheckTree(*map);
    EXPECT_EQ(shape.height, height);
    EXPECT_EQ(shape.nodes, height);
}

// A root that is named but no longer loads is an error, and an add does not start a new tree
// over the old one.
TEST_F(BTreeTest, RootThatDoesNotLoadIsAnErrorAndNotReplaced) {
    auto* map = NewMap<HTimeStampMap>("TimeStampMap");
    for (int32_t i = 0; i < 300; ++i) ASSERT_EQ(map->Add(Stamp(i), Member()), 1);
    map = Reloaded<HTimeStampMap>();
    uint32_t rootId = map->GetRootID();
    ASSERT_EQ(store.RemoveID(rootId), 1);
    HPersist* fresh = Member();
    EXPECT_THROW(map->Add(Stamp(1000), fresh), HToolsException);
    EXPECT_EQ(fresh->GetID(), 0u) << "the refused member was not taken";
    EXPECT_EQ(map->GetRootID(), rootId);
    EXPECT_EQ(map->Count(), 300);
    EXPECT_FALSE(map->IsModified());
    EXPECT_THROW(map->Find(Stamp(3)), HToolsException);
}

// A damaged tree (a child that is missing, of another class, at the wrong level, or the node
// itself; a root at an impossible level) raises HToolsException 1 from every operation that
// reaches it, and never loops or changes the map.
TEST_F(BTreeTest, DamagedTreesRaiseInsteadOfLooping) {
    auto le = [](int32_t v) {
        uint32_t u = static_cast<uint32_t>(v);
        return Bytes{static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8), static_cast<unsigned char>(u >> 16),
                     static_cast<unsigned char>(u >> 24)};
    };
    const uint32_t mapId = 0x301, rootId = 0x302, leafId = 0x303;
    // A node of one entry (child or member, key 0) at a level.
    auto node = [&](uint32_t id, uint32_t child, int32_t level) {
        return RecordBytes(64, id, "TimeStampNode", {le(1), le(static_cast<int32_t>(child)), le(0), le(level)});
    };
    struct Case {
        const char* what;
        uint32_t root;
        Bytes rootRecord;
    } cases[] = {
        {"a child that is the node itself", rootId, node(rootId, rootId, 1)},
        {"a missing child", rootId, node(rootId, 0x3FF, 1)},
        {"a child of another class", rootId, node(rootId, mapId, 1)},
        {"a child two levels down", rootId, node(rootId, leafId, 2)},
        {"a root deeper than any tree", rootId, RecordBytes(64, rootId, "TimeStampNode", {le(0), le(40)})},
        {"a root below the leaves", rootId, RecordBytes(64, rootId, "TimeStampNode", {le(0), le(-1)})},
        {"a root that is not a node", mapId, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store.PutRecord(mapId, RecordBytes(64, mapId, "TimeStampMap", {le(1), le(static_cast<int32_t>(c.root))}));
        if (!c.rootRecord.empty()) store.PutRecord(rootId, c.rootRecord);
        store.PutRecord(leafId, node(leafId, 7, 0));
        store.Reload();
        auto* map = dynamic_cast<HTimeStampMap*>(store.LoadObject(mapId));
        ASSERT_NE(map, nullptr);
        map->SetProperty("CanIterate", Long(1));
        HBTreeWalk walk;
        EXPECT_THROW(map->Find(Stamp(5)), HToolsException);
        EXPECT_THROW(map->Remove(Stamp(5), 7), HToolsException);
        EXPECT_THROW(map->FindFirst(walk, Stamp(5), 0), HToolsException);
        EXPECT_THROW(map->Add(Stamp(5), Member()), HToolsException);
        EXPECT_THROW(map->RemoveAll(), HToolsException);
        EXPECT_THROW(map->Begin(), HToolsException);
        EXPECT_EQ(map->GetRootID(), c.root);
        EXPECT_EQ(map->Count(), 1);
    }
}

// Two traversals of one map at once each see the whole map in order: a loop nested in another,
// and a cursor page read inside a loop.
TEST_F(BTreeTest, NestedAndInterleavedTraversalsAreIndependent) {
    auto* map = NewMap<HTimeStampMap>("TimeStampMap");
    for (int32_t i = 0; i < 450; ++i) ASSERT_EQ(map->Add(Stamp(i % 30), Member()), 1);
    map->SetProperty("CanIterate", Long(1));
    auto collect = [](HIterator* it) {
        std::vector<uint32_t> ids;
        while (it->HasMore()) ids.push_back(it->Next()->GetID());
        return ids;
    };
    std::vector<uint32_t> all = collect(map->Begin());
    ASSERT_EQ(all.size(), 450u);
    HIterator* outer = map->Begin();
    size_t n = 0;
    while (outer->HasMore()) {
        ASSERT_EQ(outer->Next()->GetID(), all[n]);
        if (n % 97 == 0) {
            EXPECT_EQ(collect(map->Begin()), all) << "inner loop at " << n;
        }
        if (n % 101 == 0) {
            HObject* page = map->Get(Stamp(7));
            EXPECT_EQ(AsCollection(page)->GetIterator() != nullptr, true);
            EXPECT_EQ(AsCollection(page)->GetCount(), 15);
        }
        ++n;
    }
    EXPECT_EQ(n, all.size());
}

// A loop whose map changes under it goes on after the last entry it passed.
TEST_F(BTreeTest, TraversalGoesOnAfterTheMapChanges) {
    auto* map = NewMap<HDWordMap>("DWordMap");
    map->SetProperty("Reverse", Long(0));
    for (int32_t i = 0; i < 500; ++i) ASSERT_EQ(map->Add(Long(i * 2), Member()), 1);
    HBTreeWalk walk;
    map->FindAll(walk);
    std::vector<int32_t> seen;
    while (map->Settle(walk, 0)) {
        int32_t key = map->Step(walk, 0).m_key;
        seen.push_back(key);
        if (key == 200) {
            for (int32_t i = 0; i < 300; ++i) map->Add(Long(i * 2 + 1), Member());  // splits around the walk
            map->RemoveKey(Long(202));
        }
    }
    std::vector<int32_t> expected;
    for (int32_t k = 0; k <= 200; k += 2) expected.push_back(k);
    for (int32_t k = 201; k < 600; ++k)
        if (k != 202 && (k % 2 == 0 || k < 600)) expected.push_back(k);
    for (int32_t k = 600; k < 1000; k += 2) expected.push_back(k);
    EXPECT_EQ(seen, expected);
}

// A loop that removes members of a map with many equal keys as it goes sees every member once:
// removing the member just handed out, or the one that comes next.
TEST_F(BTreeTest, LoopThatRemovesAsItGoesSeesEveryMemberOnce) {
    for (int32_t reverse : {1, 0}) {
        for (bool removeNext : {false, true}) {
            SCOPED_TRACE(std::string(reverse ? "descending" : "ascending") + (removeNext ? ", removing the next" : ""));
            auto* map = NewMap<HTimeStampMap>("TimeStampMap", ("m" + std::to_string(reverse) + (removeNext ? "n" : "c")).c_str());
            std::map<uint32_t, int32_t> keyOf;
            std::vector<uint32_t> order;  // members in iteration order
            for (int32_t i = 0; i < 320; ++i) {
                HPersist* member = Member();
                ASSERT_EQ(map->Add(Stamp(i % 4), member), 1);
                keyOf[member->GetID()] = i % 4;
            }
            map->SetProperty("Reverse", Long(reverse));
            map->SetProperty("CanIterate", Long(1));
            for (HIterator* it = map->Begin(); it->HasMore();) order.push_back(it->Next()->GetID());
            ASSERT_EQ(order.size(), 320u);
            std::vector<uint32_t> seen, expected;
            std::set<uint32_t> removed;
            HIterator* it = map->Begin();
            for (size_t n = 0; it->HasMore(); ++n) {
                uint32_t id = it->Next()->GetID();
                seen.push_back(id);
                ASSERT_LT(n, order.size());
                if (!removeNext) {
                    ASSERT_EQ(map->Remove(Stamp(keyOf[id]), id), 1);
                    continue;
                }
                // Removes every third member before the loop reaches it.
                auto at = std::find(order.begin(), order.end(), id);
                if (at + 1 != order.end() && (at - order.begin()) % 3 == 0) {
                    uint32_t next = *(at + 1);
                    ASSERT_EQ(map->Remove(Stamp(keyOf[next]), next), 1);
                    removed.insert(next);
                }
            }
            for (uint32_t id : order)
                if (!removed.count(id)) expected.push_back(id);
            EXPECT_EQ(seen, expected);
        }
    }
}

TEST_F(BTreeTest, DWordMapKeysAreUnique) {
    auto* map = NewMap<HDWordMap>("DWordMap");
    HPersist* a = Member();
    HPersist* b = Member();
    ASSERT_EQ(map->Add(Long(5), a), 1);
    EXPECT_EQ(map->Add(Long(5), b), 0);
    EXPECT_EQ(map->Count(), 1);
    EXPECT_EQ(map->Get(Long(5)), a);
    uint32_t id = a->GetID();
    EXPECT_EQ(map->RemoveKey(Long(5)), 1);
    EXPECT_EQ(store.FindLoaded(id), nullptr) << "the owned member was deleted";
    EXPECT_EQ(map->Count(), 0);
}

TEST_F(BTreeTest, RefusedInputChangesNothing) {
    auto* map = NewMap<HTimeStampMap>("TimeStampMap");
    HPersist* kept = Member();
    ASSERT_EQ(map->Add(Stamp(1), kept), 1);
    HMemoryStore other;
    ASSERT_EQ(other.Create("x", kStoreReadWrite, nullptr), 1);
    struct Case {
        const char* what;
        HValue key;
        HObject* member;
    } cases[] = {
        {"a long key in a time-stamp map", Long(1), Member()},
        {"a member that already has an identifier", Stamp(2), kept},
        {"a member of another store", Stamp(2), other.CreateObject("Object")},
        {"no member", Stamp(2), nullptr},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(map->Add(c.key, c.member), 0);
        EXPECT_EQ(map->Count(), 1);
    }
    // A map without an identifier takes nothing.
    auto* loose = dynamic_cast<HTimeStampMap*>(store.CreateObject("TimeStampMap"));
    EXPECT_EQ(loose->Add(Stamp(1), Member()), 0);
    EXPECT_EQ(map->ChangeKey(Stamp(1), kept->GetID(), Stamp(1)), 1);
    EXPECT_EQ(map->ChangeKey(Stamp(1), kept->GetID() + 99, Stamp(2)), 0);
    EXPECT_EQ(map->ChangeKey(Stamp(1), kept->GetID(), Stamp(9)), 1);
    EXPECT_EQ(map->Find(Stamp(9))->GetID(), kept->GetID());
    EXPECT_EQ(map->Count(), 1);
}

TEST_F(BTreeTest, ReferencesNeitherOwnNorDeleteMembers) {
    auto* map = NewMap<HTimeStampMap>("TimeStampMap");
    HTarget* member = StoredTarget("t");
    ASSERT_EQ(map->AddReference(Stamp(4), member), 1);
    EXPECT_EQ(map->AddReference(Stamp(4), member), 0) << "the same entry twice";
    EXPECT_EQ(map->RemoveReference(Stamp(4), member), 1);
    EXPECT_EQ(store.FindLoaded(member->GetID()), member);
    EXPECT_EQ(map->Count(), 0);
}

TEST_F(BTreeTest, IterationDirectionFollowsReverseAndIsNotStored) {
    auto* map = NewMap<HTimeStampMap>("TimeStampMap");
    for (int32_t k : {3, 1, 2}) ASSERT_EQ(map->Add(Stamp(k), Member()), 1);
    auto order = [](HTimeStampMap* m) {
        std::vector<int32_t> keys;
        HBTreeWalk walk;
        m->FindAll(walk);
        while (m->Settle(walk, m->m_reverse)) keys.push_back(m->StepForward(walk).m_key);
        return keys;
    };
    EXPECT_EQ(order(map), (std::vector<int32_t>{3, 2, 1}));
    map->SetProperty("Reverse", Long(0));
    EXPECT_EQ(order(map), (std::vector<int32_t>{1, 2, 3}));
    // Without CanIterate the map's own iteration yields nothing.
    HIterator* it = map->Begin();
    EXPECT_FALSE(it->HasMore());
    map = Reloaded<HTimeStampMap>();
    EXPECT_EQ(order(map), (std::vector<int32_t>{3, 2, 1}));
}

// Stored forms: the map is [count][root]; a node is [n][entries][level]; a time-stamp entry is
// [member][stamp].
TEST_F(BTreeTest, StoredBytes) {
    auto* map = NewMap<HTimeStampMap>("TimeStampMap");
    HPersist* member = Member();
    ASSERT_EQ(map->Add(Stamp(0x01020304), member), 1);
    uint32_t mapId = map->GetID(), rootId = map->GetRootID(), memberId = member->GetID();
    ASSERT_LT(memberId, 256u);
    ASSERT_LT(rootId, 256u);
    CommitAndReload();
    EXPECT_EQ(store.Record(mapId),
              RecordBytes(64, mapId, "TimeStampMap", {{1, 0, 0, 0}, {static_cast<unsigned char>(rootId), 0, 0, 0}}));
    EXPECT_EQ(store.Record(rootId),
              RecordBytes(64, rootId, "TimeStampNode",
                          {{1, 0, 0, 0}, {static_cast<unsigned char>(memberId), 0, 0, 0}, {4, 3, 2, 1}, {0, 0, 0, 0}}));
}
