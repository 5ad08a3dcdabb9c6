// Record indexes: an index map over typed values, re-keying, key modes, and the row set's
// search through the library's conditions.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "model/application_classes.h"
#include "model/index_map.h"
#include "tests/model/text_condition_factory.h"
#include "tests/objstore/btree_check.h"
#include "tests/objstore/key_values.h"
#include "tests/objstore/store_fixture.h"
#include "tests/support/raised_code.h"

namespace {
HDBIndexRegistrars g_registrars;

// An index that files equal keys in insertion order until told otherwise, as indexes written
// before equal keys were kept in member order did: the same tree must still read and change
// rightly once the order is kept.
class InsertionOrderIndex : public HDBIndexMap {
public:
    static constexpr const char* kClassTag = "TestInsertionOrderIndex";
    explicit InsertionOrderIndex(HDatabase* store) : HDBIndexMap(store) {}
    const char* GetClassTag() override { return kClassTag; }
    bool OrdersEqualKeysByMember() override { return byMember; }
    bool byMember = false;
};
HObjectRegister<InsertionOrderIndex> g_insertionOrder;

}  // namespace

class IndexMapTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        HDBConditionFactory::Install(&factory);
        index = dynamic_cast<HDBIndexMap*>(store.CreateObject("DBIndexMap"));
        ASSERT_EQ(store.SetRootChild("index", index), 1);
    }
    void TearDown() override { HDBConditionFactory::Install(nullptr); }

    // A stored record with a number and a modifier name.
    HRecord* NewRecord(int32_t number, const char* modifier) {
        auto* record = dynamic_cast<HRecord*>(store.CreateObject("Record"));
        EXPECT_EQ(store.SetRootChild(("r" + std::to_string(number)).c_str(), record), 1);
        record->SetProperty("RNumber", Long(number));
        record->SetProperty("Modifier", Text(modifier));
        return record;
    }

    HTextConditionFactoryDouble factory;
    HDBIndexMap* index = nullptr;
};

TEST_F(IndexMapTest, FilesExistingRecordsUnderAnyValue) {
    std::vector<HRecord*> records;
    for (int32_t i = 0; i < 240; ++i) {
        records.push_back(NewRecord(i, "sato"));
        ASSERT_EQ(index->Add(i % 2 ? Text(std::to_string(i).c_str()) : Long(i), records.back()), 1);
    }
    EXPECT_EQ(index->Add(Long(1), store.CreateObject("Record")), 0) << "a record without an identifier";
    EXPECT_EQ(index->Count(), 240);
    CheckTree(*index);
    uint32_t id = records[4]->GetID();
    ASSERT_EQ(index->Remove(Long(4), id), 1);
    EXPECT_EQ(store.FindLoaded(id), records[4]) << "the record is not deleted";
    CommitAndReload();
    index = dynamic_cast<HDBIndexMap*>(store.GetRootChild("index"));
    EXPECT_EQ(index->Count(), 239);
    EXPECT_NE(index->Find(Text("7")), nullptr);
    EXPECT_EQ(index->Find(Long(4)), nullptr);
}

// A node holds a hundred entries whatever its keys, and the 101st splits it 50/50 (51 on the
// side the new key joins); each tree reads back whole and within the bound.
TEST_F(IndexMapTest, NodesOfEveryKeyKindSplitAtAHundred) {
    struct Case {
        const char* name;
        int32_t keyLength;  // 0: numbers
    };
    int32_t next = 0;
    for (const Case& c : {Case{"numbers", 0}, Case{"20-byte texts", 20}, Case{"60-byte texts", 60}}) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string("index ") + c.name;
        index = dynamic_cast<HDBIndexMap*>(store.CreateObject("DBIndexMap"));
        ASSERT_EQ(store.SetRootChild(name.c_str(), index), 1);
        auto add = [&](int32_t i) {
            std::string text = std::to_string(i);
            text.insert(0, static_cast<size_t>(std::max<int32_t>(0, c.keyLength - static_cast<int32_t>(text.size()))), 'k');
            return index->Add(c.keyLength == 0 ? Long(i) : Text(text.c_str()), NewRecord(next++, "x"));
        };
        for (int32_t i = 0; i < 100; ++i) ASSERT_EQ(add(i), 1);
        EXPECT_EQ(CheckTree(*index).nodes, 1) << "split before it was full";
        ASSERT_EQ(add(100), 1);
        EXPECT_EQ(CheckTree(*index).nodes, 3) << "a root over two halves";
        const int32_t left = index->LoadChild(*index->Root(), 0)->Size();
        EXPECT_EQ(std::make_pair(std::min(left, 101 - left), index->LoadChild(*index->Root(), 1)->Size()),
                  std::make_pair(50, 101 - left));
        for (int32_t i = 101; i < 1000; ++i) ASSERT_EQ(add(i), 1);
        CommitAndReload();
        index = dynamic_cast<HDBIndexMap*>(store.GetRootChild(name.c_str()));
        ASSERT_NE(index, nullptr);
        EXPECT_EQ(index->Count(), 1000);
        EXPECT_EQ(CheckTree(*index).leafEntries, 1000);
    }
}

// Nodes read from the store take inserts and splits as their stored bytes, and end as the same
// tree as nodes made objects first: twin indexes over the same records and keys, one of them
// walked entry by entry (made objects) after the reload, then both given the same inserts.
TEST_F(IndexMapTest, NodesOfStoredBytesChangeAsNodesOfObjects) {
    auto* twin = dynamic_cast<HDBIndexMap*>(store.CreateObject("DBIndexMap"));
    ASSERT_EQ(store.SetRootChild("twin", twin), 1);
    std::mt19937 rng(11);
    auto key = [&](int32_t i) {
        switch (rng() % 4) {
            case 0: return Long(static_cast<int32_t>(rng() % 50));
            case 1: return Day(2020 + static_cast<int32_t>(rng() % 3), 1 + static_cast<int32_t>(rng() % 12), 1);
            case 2: return Text(("t" + std::to_string(rng() % 300)).c_str());
            default: return Real(i / 7.0);
        }
    };
    auto addBoth = [&](int32_t from, int32_t to) {
        for (int32_t i = from; i < to; ++i) {
            const HValue k = key(i);
            HRecord* record = NewRecord(i, "x");
            ASSERT_EQ(index->Add(k, record), 1);
            ASSERT_EQ(twin->Add(k, record), 1);
        }
    };
    // Each node as its level, its size and its entries' identifiers and keys; inner entries
    // name their children by their place, which the twins share, not by their identifiers.
    // allStored: every leaf still holds stored bytes.
    auto describe = [](HDBIndexMap& map, bool& allStored) {
        std::vector<std::string> out;
        allStored = true;
        std::function<void(HBTreeBase<HDBIndexItem>::Node&)> walk = [&](HBTreeBase<HDBIndexItem>::Node& node) {
            allStored = allStored && (!node.IsLeaf() || node.KeepsStoredBytes());
            out.push_back("level " + std::to_string(node.GetLevel()) + " size " + std::to_string(node.Size()));
            for (int32_t i = 0; i < node.Size(); ++i) {
                const HDBIndexItem& entry = node.Peek(i);
                out.push_back((node.IsLeaf() ? std::to_string(entry.GetID()) : std::string("child")) + " " +
                              std::to_string(entry.m_key.GetType()) + " " + entry.m_key.AsString());
                if (!node.IsLeaf()) walk(*map.LoadChild(node, i));
            }
        };
        if (map.LoadRoot()) walk(*map.Root());
        return out;
    };
    addBoth(0, 900);
    CommitAndReload();
    index = dynamic_cast<HDBIndexMap*>(store.GetRootChild("index"));
    twin = dynamic_cast<HDBIndexMap*>(store.GetRootChild("twin"));
    CheckTree(*twin);
    addBoth(900, 2500);
    bool stored = false, twinStored = true;
    const std::vector<std::string> tree = describe(*index, stored);
    EXPECT_TRUE(stored) << "a leaf made objects on an insert";
    EXPECT_EQ(describe(*twin, twinStored), tree);
    EXPECT_FALSE(twinStored);
    EXPECT_EQ(CheckTree(*index).leafEntries, 2500);
    CommitAndReload();
    index = dynamic_cast<HDBIndexMap*>(store.GetRootChild("index"));
    twin = dynamic_cast<HDBIndexMap*>(store.GetRootChild("twin"));
    EXPECT_EQ(describe(*twin, twinStored), describe(*index, stored)) << "after a commit and a reload";
}

// A node whose stored entry would not write back as it reads (a key of a kind this build does
// not know) reads the rest as every node did, entry by entry, and writes back what they read.
TEST_F(IndexMapTest, AnEntryOfAnUnknownKindReadsAsBefore) {
    const int32_t strict = GetStrictStoredReads();
    SetStrictStoredReads(0);
    std::vector<unsigned char> bytes;
    auto put = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<unsigned char>(v >> (8 * k)));
    };
    put(4);  // entries
    put(21), put(kValueLong), put(5);
    put(22), put(99), put(7);  // an unknown kind: its 4 bytes read as the next entry's identifier
    put(kValueLong), put(8);
    put(23), put(kValueLong), put(9);
    put(0);  // level
    auto load = [&](HPersist& object) {
        HDatabaseBuffer buffer;
        buffer.Attach(bytes.data(), static_cast<int32_t>(bytes.size()));
        object.Load(buffer);
        buffer.Release();
    };
    // What reading the entries one by one gives, and what writing them back writes.
    std::vector<std::pair<uint32_t, std::string>> want;
    std::vector<unsigned char> written(bytes.size());
    {
        HDatabaseBuffer buffer, out;
        buffer.Attach(bytes.data() + 4, static_cast<int32_t>(bytes.size()) - 8);
        out.Attach(written.data(), static_cast<int32_t>(written.size()));
        out.WriteInt32(4);
        for (int i = 0; i < 4; ++i) {
            HDBIndexItem item;
            item.Load(buffer);
            want.emplace_back(item.GetID(), std::to_string(item.m_key.GetType()) + ":" + item.m_key.AsString());
            item.Save(out);
        }
        out.WriteInt32(0);
        written.resize(static_cast<size_t>(out.GetPosition()));
        buffer.Release();
        out.Release();
    }
    auto* node = dynamic_cast<HDBIndexNode*>(store.CreateObject("DBIndexNode"));
    ASSERT_NE(node, nullptr);
    load(*node);
    SetStrictStoredReads(strict);
    EXPECT_FALSE(node->KeepsStoredBytes());
    ASSERT_EQ(node->Size(), 4);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(std::make_pair(node->At(i).GetID(), std::to_string(node->At(i).m_key.GetType()) + ":" +
                                                          node->At(i).m_key.AsString()),
                  want[static_cast<size_t>(i)]);
    EXPECT_EQ(want[1].first, 22u);
    EXPECT_EQ(want[2].first, 7u) << "the unknown kind's bytes are the next identifier";
    std::vector<unsigned char> saved(bytes.size());
    HDatabaseBuffer out;
    out.Attach(saved.data(), static_cast<int32_t>(saved.size()));
    node->Save(out);
    saved.resize(static_cast<size_t>(out.GetPosition()));
    out.Release();
    EXPECT_EQ(saved, written) << "the unknown kind is written back as an empty key, as before";
}

// Re-keying moves the entry without loading the record and keeps the count.
TEST_F(IndexMapTest, ChangeKeyMovesWithoutLoadingTheRecord) {
    HRecord* record = NewRecord(1, "x");
    ASSERT_EQ(index->Add(Long(10), record), 1);
    uint32_t id = record->GetID();
    CommitAndReload();
    index = dynamic_cast<HDBIndexMap*>(store.GetRootChild("index"));
    ASSERT_EQ(index->ChangeKey(Long(10), id, Long(20)), 1);
    EXPECT_EQ(store.FindLoaded(id), nullptr);
    EXPECT_EQ(index->Count(), 1);
    EXPECT_EQ(index->FindExact(Long(20), id)->GetID(), id);
    EXPECT_EQ(index->ChangeKey(Long(10), id, Long(30)), 0);
}

// Most records under one key (as after a bulk change, every record under the same "MTime"):
// finding, re-keying and removing single entries among them keeps exactly the entries there
// should be, in an index kept in member order and in one written in insertion order.
TEST_F(IndexMapTest, ManyEqualKeysStayRight) {
    constexpr int32_t kShared = 7;
    for (const bool writtenInMemberOrder : {true, false}) {
        SCOPED_TRACE(writtenInMemberOrder ? "written in member order" : "written in insertion order");
        auto* map = dynamic_cast<InsertionOrderIndex*>(store.CreateObject(InsertionOrderIndex::kClassTag));
        ASSERT_NE(map, nullptr);
        map->MakePersistent();
        map->byMember = writtenInMemberOrder;
        std::mt19937 rng(writtenInMemberOrder ? 71 : 72);
        auto someKey = [&] { return rng() % 8 ? kShared : static_cast<int32_t>(rng() % 40); };
        std::vector<uint32_t> ids;
        for (int32_t i = 0; i < 1500; ++i) {
            HPersist* record = store.CreateObject("Record");
            record->MakePersistent();
            ids.push_back(record->GetID());
        }
        std::shuffle(ids.begin(), ids.end(), rng);
        std::map<uint32_t, int32_t> keyOf;
        for (uint32_t id : ids) {
            keyOf[id] = someKey();
            ASSERT_EQ(map->Add(Long(keyOf[id]), store.LoadObject(id)), 1);
        }
        map->byMember = true;

        for (int32_t step = 0; step < 1500 && !ids.empty(); ++step) {
            const size_t at = rng() % ids.size();
            const uint32_t id = ids[at];
            const int32_t key = keyOf[id];
            switch (rng() % 4) {
                case 0:
                    ASSERT_NE(map->FindExact(Long(key), id), nullptr) << id;
                    EXPECT_EQ(map->FindExact(Long(key + 100), id), nullptr) << id;
                    break;
                case 1:
                    keyOf[id] = someKey();
                    ASSERT_EQ(map->ChangeKey(Long(key), id, Long(keyOf[id])), 1) << id;
                    break;
                case 2:
                    ASSERT_EQ(map->Remove(Long(key), id), 1) << id;
                    EXPECT_EQ(map->ContainsEntry(Long(key), id), 0) << id;
                    keyOf.erase(id);
                    ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(at));
                    break;
                default: EXPECT_EQ(map->Remove(Long(key + 100), id), 0) << "another key's entry"; break;
            }
        }

        const TreeShape<HDBIndexItem> shape = CheckTree(*map);
        std::vector<uint32_t> expected = ids, found = shape.leafIds;
        std::sort(found.begin(), found.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected);
        for (uint32_t id : ids) EXPECT_NE(map->FindExact(Long(keyOf[id]), id), nullptr) << id;
        if (writtenInMemberOrder) {
            // Equal keys in member order all along.
            std::vector<uint32_t> ordered = expected;
            std::sort(ordered.begin(), ordered.end(), [&](uint32_t a, uint32_t b) {
                return keyOf[a] != keyOf[b] ? keyOf[a] < keyOf[b] : a < b;
            });
            EXPECT_EQ(shape.leafIds, ordered);
        }
    }
}

// Records filed under few keys in ascending identifiers (new records), descending and shuffled:
// deep enough for inner nodes whose children begin with the same key, the leaves hold every
// entry in key and member order whichever way they came. The keys are long texts, which split
// nodes at a hundred entries: three levels without a hundred thousand records. Texts are filed
// from the highest down, so a higher number takes a lower letter.
TEST_F(IndexMapTest, EqualKeysGoInMemberOrderWhateverTheInsertOrder) {
    auto key = [](int32_t k) { return Text((std::string(60, 'k') + static_cast<char>('z' - k)).c_str()); };
    for (const char* order : {"ascending", "descending", "shuffled"}) {
        SCOPED_TRACE(order);
        auto* map = dynamic_cast<HDBIndexMap*>(store.CreateObject("DBIndexMap"));
        map->MakePersistent();
        std::vector<uint32_t> ids;
        for (int32_t i = 0; i < 12000; ++i) {
            HPersist* record = store.CreateObject("Record");
            record->MakePersistent();
            ids.push_back(record->GetID());
        }
        if (std::string(order) == "descending") std::reverse(ids.begin(), ids.end());
        if (std::string(order) == "shuffled") std::shuffle(ids.begin(), ids.end(), std::mt19937(5));
        std::map<uint32_t, int32_t> keyOf;
        for (uint32_t id : ids) {
            keyOf[id] = id % 13 == 0 ? static_cast<int32_t>(id % 3) : 1;
            ASSERT_EQ(map->Add(key(keyOf[id]), store.LoadObject(id)), 1);
        }
        const TreeShape<HDBIndexItem> shape = CheckTree(*map);
        EXPECT_GE(shape.height, 3);
        std::vector<uint32_t> ordered = ids;
        std::sort(ordered.begin(), ordered.end(), [&](uint32_t a, uint32_t b) {
            return keyOf[a] != keyOf[b] ? keyOf[a] < keyOf[b] : a < b;
        });
        EXPECT_EQ(shape.leafIds, ordered);
        for (size_t i = 0; i < ids.size(); i += 997) EXPECT_EQ(map->Remove(key(keyOf[ids[i]]), ids[i]), 1);
        EXPECT_EQ(map->Count(), static_cast<int32_t>(ids.size()) - 13);
    }
}

// A bulk change re-keys every record in turn, in ascending order and backwards, from one key
// shared by all of them to another: every entry is found where the member order puts it, and
// the tree ends with equal keys in member order. Among interleaved keys too.
TEST_F(IndexMapTest, BulkReKeyingKeepsMemberOrder) {
    std::vector<uint32_t> ids;
    for (int32_t i = 0; i < 3000; ++i) ids.push_back(NewRecord(i, "x")->GetID());
    const struct {
        const char* name;
        bool ascending;
        int32_t from, to;  // keys; 0: the record's own (its position), for keys that all differ
    } passes[] = {
        {"to one shared key", true, 0, 5000},
        {"again to another shared key", true, 5000, 5001},
        {"backwards to the first shared key", false, 5001, 5000},
        {"back to keys that all differ", false, 5000, 0},
    };
    for (size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(index->Add(Long(static_cast<int32_t>(i)), store.LoadObject(ids[i])), 1);
    for (const auto& pass : passes) {
        SCOPED_TRACE(pass.name);
        for (size_t n = 0; n < ids.size(); ++n) {
            const size_t i = pass.ascending ? n : ids.size() - 1 - n;
            const int32_t from = pass.from != 0 ? pass.from : static_cast<int32_t>(i);
            const int32_t to = pass.to != 0 ? pass.to : static_cast<int32_t>(i);
            ASSERT_EQ(index->ChangeKey(Long(from), ids[i], Long(to)), 1) << i;
            // Half way through, the next entry is still under the old key and this one under the new.
            if (n == ids.size() / 2) {
                EXPECT_NE(index->FindExact(Long(to), ids[i]), nullptr);
                const size_t next = pass.ascending ? i + 1 : i - 1;
                EXPECT_NE(index->FindExact(Long(pass.from != 0 ? pass.from : static_cast<int32_t>(next)), ids[next]), nullptr);
            }
        }
        const TreeShape<HDBIndexItem> shape = CheckTree(*index);
        EXPECT_EQ(shape.leafIds, ids) << "one key or keys in the records' order: member order either way";
        EXPECT_EQ(index->Count(), static_cast<int32_t>(ids.size()));
        CommitAndReload();
        index = dynamic_cast<HDBIndexMap*>(store.GetRootChild("index"));
    }
}

// A single lookup without a walk finds the entry a walk would start on: the first of equal keys,
// the next key up for a key between entries, none past the last; texts and numbers mixed, over
// a tree of more than one level.
TEST_F(IndexMapTest, FirstNotBelowFindsWhereAWalkStarts) {
    std::mt19937 rng(5);
    for (int32_t i = 0; i < 1200; ++i) {
        const int32_t key = static_cast<int32_t>(rng() % 300) * 2;  // even keys, most of them shared
        ASSERT_EQ(index->Add(i % 3 ? Long(key) : Text(("t" + std::to_string(key)).c_str()), NewRecord(i, "x")), 1);
    }
    ASSERT_GT(CheckTree(*index).height, 1);
    auto walkStart = [&](const HValue& key) -> uint32_t {
        HBTreeWalk walk;
        index->FindFirst(walk, key, 0, 0);
        return index->Settle(walk, 0) ? index->Step(walk, 0).GetID() : 0;
    };
    for (int32_t key = -3; key < 610; ++key) {
        for (const HValue& probe : {Long(key), Text(("t" + std::to_string(key)).c_str())}) {
            SCOPED_TRACE(probe.AsString());
            const HDBIndexItem* found = index->FirstNotBelow(probe);
            EXPECT_EQ(found != nullptr ? found->GetID() : 0, walkStart(probe));
        }
    }
}

// An index that is a relation keeps its members' back links, and re-keying carries the new key
// into the back link: a record deleted afterwards leaves the index.
TEST_F(IndexMapTest, RelationIndexFollowsItsMembers) {
    HTarget* owner = StoredTarget("owner");
    auto* relation = dynamic_cast<HDBIndexRelation*>(store.CreateObject("IndexRelation"));
    ASSERT_EQ(owner->SetRelation("Index", relation, "Owner", RelationKind::KeyedMemberList), 1);
    HRecord* kept = NewRecord(1, "x");
    HRecord* moved = NewRecord(2, "y");
    ASSERT_EQ(relation->Add(Long(10), kept), 1);
    ASSERT_EQ(relation->Add(Long(10), moved), 1);
    EXPECT_EQ(moved->GetRelation("Owner"), owner);
    ASSERT_EQ(relation->ChangeKey(Long(10), moved->GetID(), Long(20)), 1);
    EXPECT_EQ(relation->Count(), 2);
    ASSERT_EQ(moved->Delete(), 1);
    EXPECT_EQ(relation->Count(), 1);
    EXPECT_EQ(relation->Find(Long(20)), nullptr) << "no entry left for the deleted record";
    EXPECT_EQ(relation->Find(Long(10))->GetID(), kept->GetID());
}

// A filtered page over an index with CanDeactivate keeps only the matching records in memory:
// a record loaded just to be tested, and failing, is unloaded again.
TEST_F(IndexMapTest, FilteredPageUnloadsTheRecordsThatFail) {
    for (int32_t i = 1; i <= 300; ++i) ASSERT_EQ(index->Add(Long(i), NewRecord(i, i % 50 ? "sato" : "suzuki")), 1);
    CommitAndReload();
    index = dynamic_cast<HDBIndexMap*>(store.GetRootChild("index"));
    index->SetProperty("CanDeactivate", Long(1));
    HObject* rows = index->GetObject("RowSet");
    rows->SetProperty("SearchText", Text("suzuki"));
    rows->SetProperty("Rows", Long(10));
    size_t before = store.LoadedCount();
    std::vector<int32_t> numbers;
    for (HIterator* it = AsCollection(rows)->GetIterator(); it->HasMore();)
        numbers.push_back(it->Next()->GetProperty("RNumber").AsInt());
    EXPECT_EQ(numbers, (std::vector<int32_t>{300, 250, 200, 150, 100, 50}));
    EXPECT_LT(store.LoadedCount(), before + 30) << "records that failed the search stayed loaded";
}

// An index loaded with key mode 2 refuses finds and removals; inserts still work.
TEST_F(IndexMapTest, OtherKeyModeRefusesFinds) {
    uint32_t mapId = 0x200;
    store.PutRecord(mapId, RecordBytes(64, mapId, "DBIndexMap", {{1, 0, 0xFE, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0}}));
    auto* loaded = dynamic_cast<HDBIndexMap*>(store.LoadObject(mapId));
    ASSERT_NE(loaded, nullptr);
    HRecord* record = NewRecord(1, "x");
    EXPECT_EQ(loaded->Add(Long(3), record), 1);
    HBTreeWalk walk;
    EXPECT_THROW(loaded->Find(Long(3)), HToolsException);
    EXPECT_THROW(loaded->Remove(Long(3), record->GetID()), HToolsException);
    EXPECT_THROW(loaded->FindFirst(walk, Long(3), 0), HToolsException);
}

TEST_F(IndexMapTest, HitCountBuildsOneConditionPerSearch) {
    for (int32_t i = 1; i <= 30; ++i) ASSERT_EQ(index->Add(Long(i), NewRecord(i, i % 3 ? "sato" : "suzuki ichiro")), 1);
    HObject* rows = index->GetObject("RowSet");
    EXPECT_EQ(rows->GetProperty("HitCount").AsInt(), 0) << "no text, no search object: nothing to match";
    EXPECT_EQ(factory.GetBuiltCount(), 0);

    rows->SetProperty("SearchText", Text("suzuki ichiro"));
    CommitAndReload();
    index = dynamic_cast<HDBIndexMap*>(store.GetRootChild("index"));
    rows = index->GetObject("RowSet");
    rows->SetProperty("SearchText", Text("suzuki ichiro"));
    HPersist* shown = store.LoadObject(index->Find(Long(3))->GetID());
    size_t before = store.LoadedCount();
    EXPECT_EQ(rows->GetProperty("HitCount").AsInt(), 10);
    EXPECT_EQ(store.FindLoaded(shown->GetID()), shown) << "a record in use stays loaded";
    EXPECT_LE(store.LoadedCount(), before + 5) << "the records the count loaded are unloaded again";
    EXPECT_EQ(factory.GetBuiltCount(), 1) << "one AND condition over both words, reused for every record";
    EXPECT_EQ(factory.GetOwnedCount(), 1);

    rows->SetObject("SearchExpr", StoredTarget("query"));
    EXPECT_EQ(factory.GetOwnedCount(), 0) << "setting a search object releases the condition";

    rows->RemoveObject("SearchExpr");
    rows->SetProperty("SearchText", Text("suzuki"));
    rows->SetProperty("Rows", Long(4));
    EXPECT_EQ(AsCollection(rows)->GetIterator() != nullptr, true);
    EXPECT_EQ(AsCollection(rows)->GetCount(), 4);
    EXPECT_EQ(rows->GetProperty("HitCount").AsInt(), 0) << "the page holds entries";
    rows->SetProperty("Head", HValue());
    EXPECT_EQ(rows->GetProperty("HitCount").AsInt(), 10);
    // The row set shows keys as record numbers.
    rows->SetProperty("Rows", Long(2));
    AsCollection(rows)->GetIterator();
    EXPECT_EQ(rows->GetProperty("Next").AsInt(), 24) << "from the highest key down: 30, 27, then 24";
}

// A search that must run without the factory the process wiring installs, and an application
// class that no registrar provides, raise by name instead of quietly finding nothing.
TEST_F(IndexMapTest, MissingWiringRaisesByName) {
    for (int32_t i = 1; i <= 3; ++i) ASSERT_EQ(index->Add(Long(i), NewRecord(i, "sato")), 1);
    HDBConditionFactory::Install(nullptr);
    HObject* rows = index->GetObject("RowSet");
    EXPECT_EQ(rows->GetProperty("HitCount").AsInt(), 0) << "nothing to search for needs no factory";
    rows->SetProperty("SearchText", Text("sato"));
    EXPECT_EQ(RaisedCode([&] { rows->GetProperty("HitCount"); }), ToInt(HErrorCode::kNotWired));
    EXPECT_EQ(RaisedCode([&] { AsCollection(rows)->GetIterator(); }), ToInt(HErrorCode::kNotWired));
    HDBConditionFactory::Install(&factory);
    rows->SetProperty("Head", HValue());
    EXPECT_EQ(rows->GetProperty("HitCount").AsInt(), 3);

    EXPECT_EQ(RaisedCode([&] { CreateApplicationObject(&store, "DBNoSuchClass"); }),
              ToInt(HErrorCode::kClassNotRegistered));
    HPersist* node = CreateApplicationObject(&store, HDBIndexNode::kClassTag);
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->GetClassTag(), "DBIndexNode");
}
