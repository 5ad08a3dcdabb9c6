// Index maps and creator copies against a model: random adds, re-keys and removals of records
// under mixed-type keys, checked against a sorted list ordered by CompareSortValues, across
// commits and reloads of the store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "model/index_map.h"
#include "model/sort_compare.h"
#include "objstore/object_lookups.h"
#include "objstore/relation.h"
#include "tests/model/model_fixture.h"

namespace {

// One record of the model: the key it is filed under now, and its id. The model holds at most one
// entry for an id, since a record is added only when no entry has its id, so lookups go by id
// alone. The list itself stays unsorted; Check() judges the order through the comparison.
struct Entry {
    HValue key;
    uint32_t id;
};

}  // namespace

class IndexModelTest : public ModelTest, public ::testing::WithParamInterface<bool> {
protected:
    // The map under test: a library index, or a creator copy (an index that is a relation).
    HCalendar* Map() {
        // Looked up from the root on each call, so callers hold no map pointer across a
        // CommitAndReload().
        HObject* owner = store.GetRootChild("owner");
        HObject* map = GetParam() ? AsTarget(owner)->GetRelation("Index") : owner->GetObject("Index");
        return AsDWordMap(map);
    }
    HValue RandomKey() {
        static const char* const texts[] = {"a", "A", "b", "\x82\xa0", "\x88\x9f", "z9", ""};
        HValue value;
        switch (rng() % 6) {
            case 0: value = texts[rng() % 7]; break;
            // The cast comes before the subtraction: unsigned, a draw of 0 minus 10 would wrap
            // round instead of giving -10. The keys run from -10 to 10.
            case 1: value = static_cast<int32_t>(rng() % 21) - 10; break;
            // One draw in five is infinite, the rest run from 0 to 3 in halves. Whole ones, such
            // as 4 / 2 = 2.0, have the same numeric value as integer keys.
            case 2: value.SetDouble(rng() % 5 == 0 ? INFINITY : static_cast<double>(rng() % 7) / 2); break;
            case 3: value.SetTimeStamp(static_cast<time_t>(rng() % 5)); break;
            case 4: break;  // undefined
            default: value = ""; break;
        }
        return value;
    }
    // The map's iteration against the model: the same records, in the comparison's order.
    void Check() {
        HCalendar* map = Map();
        ASSERT_NE(map, nullptr);
        HObject* object = GetParam() ? AsTarget(store.GetRootChild("owner"))->GetRelation("Index")
                                     : store.GetRootChild("owner")->GetObject("Index");
        // The neighbour check below expects ascending order, so both properties are set before
        // Begin().
        object->SetProperty("Reverse", Long(0));
        object->SetProperty("CanIterate", Long(1));
        EXPECT_EQ(object->GetProperty("Count").AsInt(), static_cast<int32_t>(model.size()));
        std::vector<uint32_t> got;
        for (HIterator* it = map->Begin(); it->HasMore();) got.push_back(it->Next()->GetID());
        ASSERT_EQ(got.size(), model.size());
        // An ASSERT cannot leave a lambda that returns a value, so an unknown id is recorded as a
        // failure and the empty value lets the comparison go on.
        auto keyOf = [&](uint32_t id) -> const HValue& {
            auto at = std::find_if(model.begin(), model.end(), [&](const Entry& e) { return e.id == id; });
            EXPECT_NE(at, model.end()) << id;
            return at != model.end() ? at->key : HValue::Empty();
        };
        // Equal keys may come in either order, hence "at most 0" rather than "below 0".
        for (size_t i = 1; i < got.size(); ++i)
            ASSERT_LE(CompareSortValues(keyOf(got[i - 1]), keyOf(got[i])), 0) << i;
        // The other direction: each model entry must also be found by its own key and id, not
        // merely met in the walk.
        for (const Entry& e : model) ASSERT_EQ(map->ContainsEntry(e.key, e.id), 1) << e.id;
    }

    // The fixed seed makes each run draw the same steps, so a failure can be repeated.
    std::mt19937 rng{2024};
    std::vector<Entry> model;
};

TEST_P(IndexModelTest, RandomRunAgainstSortedModel) {
    HTarget* owner = StoredTarget("owner");
    if (GetParam())
        GetOrCreateRelation(owner, "Index", RelationKind::KeyedMemberList, "CreatorCopy", "IndexRelation");
    else
        ASSERT_EQ(owner->SetObject("Index", store.CreateObject("DBIndexMap")), 1);
    std::vector<uint32_t> records;
    // Ids are kept rather than pointers, because the store is reloaded after each round.
    for (int i = 0; i < 150; ++i) records.push_back(StoredTarget(("r" + std::to_string(i)).c_str(), "Record")->GetID());
    for (int round = 0; round < 6; ++round) {
        for (int step = 0; step < 120; ++step) {
            HCalendar* map = Map();
            const uint32_t id = records[rng() % records.size()];
            auto at = std::find_if(model.begin(), model.end(), [&](const Entry& e) { return e.id == id; });
            if (at == model.end()) {
                HValue key = RandomKey();
                ASSERT_EQ(map->Add(key, store.LoadObject(id)), 1);
                model.push_back({key, id});
            } else if (rng() % 3 != 0) {
                HValue key = RandomKey();
                // The map finds the entry by its former key, so the model's key changes only after
                // the call. The new key may equal the old one, and the call must still return 1.
                ASSERT_EQ(map->ChangeKey(at->key, id, key), 1);
                at->key = key;
            } else {
                ASSERT_EQ(map->Remove(at->key, id), 1);
                model.erase(at);
            }
        }
        // Checked before and after the reload, which tells a wrong change in memory from a loss in
        // storing.
        Check();
        CommitAndReload();
        Check();
    }
}

INSTANTIATE_TEST_SUITE_P(IndexAndCreatorCopy, IndexModelTest, ::testing::Values(false, true));

// The stored forms, written out by hand: the map's payload (count, root node) and an entry
// inside its node (record id, then the key as type code and content).
TEST_F(ModelTest, IndexPayloadsMatchGoldenBytes) {
    HTarget* owner = StoredTarget("owner");
    auto* index = dynamic_cast<HDBIndexMap*>(store.CreateObject("DBIndexMap"));
    ASSERT_EQ(owner->SetObject("Index", index), 1);
    HTarget* first = StoredTarget("r1", "Record");
    HTarget* second = StoredTarget("r2", "Record");
    ASSERT_EQ(index->Add(Long(7), first), 1);
    ASSERT_EQ(index->Add(Text("ab"), second), 1);
    const uint32_t mapId = index->GetID();
    const uint32_t firstId = first->GetID(), secondId = second->GetID();
    CommitAndReload();

    const Bytes& map = store.Record(mapId);
    ASSERT_GE(map.size(), 30u);
    // Low byte first: 34 12 00 00 in hex gives 0x1234. The last byte is cast because a shift by 24
    // could overflow a signed int.
    const uint32_t rootId = map[26] | map[27] << 8 | map[28] << 16 | static_cast<uint32_t>(map[29]) << 24;
    ASSERT_NE(rootId, 0u);
    // The root id is copied from the record itself, so this line pins everything but that id; the
    // node checks below show that it leads to the right node.
    EXPECT_EQ(map, RecordBytes(64, mapId, "DBIndexMap", {{2, 0, 0, 0}, {map.begin() + 26, map.begin() + 30}}));

    const Bytes& node = store.Record(rootId);
    auto le = [](uint32_t v) {
        return Bytes{static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16),
                     static_cast<unsigned char>(v >> 24)};
    };
    // Searches the whole node, so neither the place nor the order of the entries is fixed here.
    auto holds = [&](const Bytes& part) { return std::search(node.begin(), node.end(), part.begin(), part.end()) != node.end(); };
    const char tag[] = "DBIndexNode";
    EXPECT_TRUE(std::equal(tag, tag + 11, node.begin() + 12));
    Bytes longEntry = le(firstId);
    for (unsigned char b : Bytes{1, 0, 0, 0, 7, 0, 0, 0}) longEntry.push_back(b);
    Bytes textEntry = le(secondId);
    for (unsigned char b : Bytes{3, 0, 0, 0, 2, 0, 0, 0, 'a', 'b'}) textEntry.push_back(b);
    EXPECT_TRUE(holds(longEntry));
    EXPECT_TRUE(holds(textEntry));
}

// The versioned payload: version 1 reads its count from the third word; any other is refused.
TEST_F(ModelTest, IndexPayloadVersions) {
    // The first word holds 1 in its low half and 0xFFFE in its high half, unlike the plain count 2
    // of the golden record. A Count of 5 can therefore come only from the third word.
    store.PutRecord(0x300, RecordBytes(64, 0x300, "DBIndexMap", {{1, 0, 0xFE, 0xFF, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 1, 0}}));
    auto* loaded = dynamic_cast<HDBIndexMap*>(store.LoadObject(0x300));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetProperty("Count").AsInt(), 5);
    store.PutRecord(0x301, RecordBytes(64, 0x301, "DBIndexMap", {{2, 0, 0xFE, 0xFF, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 1, 0}}));
    EXPECT_THROW(store.LoadObject(0x301), HToolsException);
}
