// A random run of map operations checked step by step against std::multimap, with commits to
// the file store and reopens between rounds and the tree's shape checked after each reopen.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <vector>

#include <memory>

#include "objstore/btree_maps.h"
#include "objstore/odb_database.h"
#include "tests/objstore/btree_check.h"
#include "tests/objstore/key_values.h"
#include "tests/support/temp_folder.h"

class BTreeModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = folder / "model.odb";
        db = std::make_unique<HOdbDatabase>(0x10000, 4096);
        ASSERT_EQ(db->Create(path.c_str(), kStoreReadWrite, nullptr), 1);
    }
    // Commits, closes and opens the store again: every object is read back from the file.
    void CommitAndReopen() {
        ASSERT_EQ(db->Commit(0), 1);
        ASSERT_EQ(db->Close(nullptr), 1);
        db = std::make_unique<HOdbDatabase>(0x10000, 4096);
        ASSERT_EQ(db->Open(path.c_str(), kStoreReadWrite, nullptr, 0, 0), 1);
    }

    using Model = std::multimap<int32_t, uint32_t>;
    struct Entry {
        int32_t key;
        uint32_t id;
        bool operator==(const Entry&) const = default;
    };


    HTimeStampMap* Map() { return dynamic_cast<HTimeStampMap*>(db->GetRootChild("m")); }

    int32_t RandomKey() {
        // Mostly a narrow range, so that equal keys are common; now and then any 32-bit value.
        if (rng() % 10 == 0) return static_cast<int32_t>(rng());
        return static_cast<int32_t>(rng() % 2001) - 1000;
    }

    // The model's members in the map's iteration order.
    std::vector<uint32_t> Sequence(int32_t reverse) {
        std::vector<uint32_t> seq;
        for (auto& [k, id] : model) seq.push_back(id);
        if (reverse) std::reverse(seq.begin(), seq.end());
        return seq;
    }

    // The members as the map's own iteration (Begin, HasMore, Next) hands them out.
    std::vector<uint32_t> Iterate(HTimeStampMap* map, int32_t reverse) {
        map->SetProperty("Reverse", Long(reverse));
        map->SetProperty("CanIterate", Long(1));
        std::vector<uint32_t> got;
        for (HIterator* it = map->Begin(); it->HasMore();) got.push_back(it->Next()->GetID());
        return got;
    }

    // The expected page, Next, Prev and Last, walking the model in iteration order from the
    // first entry not before (head, hid); begin..end run in that order. Filtered, only the
    // members tagged "hit" count for the page, Next and Prev (Last never looks at the filter).
    template <class It>
    void CheckPageAgainst(HObject* cursor, It begin, It end, It start, int32_t rows, bool filtered) {
        auto hit = [&](It it) { return !filtered || hits.count(it->second) > 0; };
        std::vector<uint32_t> want;
        It at = start;
        for (; at != end; ++at) {
            if (!hit(at)) continue;
            if (static_cast<int32_t>(want.size()) == rows) break;
            want.push_back(at->second);
        }
        HCollection* page = AsCollection(cursor);
        std::vector<uint32_t> got;
        for (HIterator* it = page->GetIterator(); it->HasMore();) got.push_back(it->Next()->GetID());
        ASSERT_EQ(got, want) << "rows " << rows << (filtered ? ", filtered" : "");
        EXPECT_EQ(cursor->GetProperty("NID").AsInt(), at != end ? static_cast<int32_t>(at->second) : 0);
        int32_t prev = 0;
        if (!filtered && start != begin) {
            It p = start;
            for (int32_t i = 0; i < rows && p != begin; ++i) --p;
            prev = static_cast<int32_t>(p->second);
        } else if (filtered && start != end) {
            // Backwards from the page's start, the start included: the (rows + 1)-th match, or
            // the last one there is, unless that is the first.
            std::vector<uint32_t> back;
            for (It p = start;; --p) {
                if (hit(p)) {
                    back.push_back(p->second);
                    if (static_cast<int32_t>(back.size()) > rows) break;
                }
                if (p == begin) break;
            }
            if (back.size() > 1) prev = static_cast<int32_t>(back.back());
        }
        EXPECT_EQ(cursor->GetProperty("PID").AsInt(), prev) << (filtered ? "filtered" : "");
        int32_t last = 0;
        if (!want.empty() && at != end) {
            It l = end;
            for (int32_t i = 0; i < rows; ++i) --l;
            last = static_cast<int32_t>(l->second);
        }
        EXPECT_EQ(cursor->GetProperty("LID").AsInt(), last);
    }

    void CheckPage(HTimeStampMap* map) {
        int32_t reverse = static_cast<int32_t>(rng() % 2);
        int32_t rows = 1 + static_cast<int32_t>(rng() % 25);
        HValue head;
        uint32_t hid = 0;
        int32_t k = 0;
        if (!model.empty() && rng() % 3 == 0) {
            auto at = model.lower_bound(RandomKey());
            if (at == model.end()) --at;
            k = at->first;
            head = Stamp(k);
            if (rng() % 2) hid = at->second;
        } else if (rng() % 4 != 0) {
            k = RandomKey();
            head = Stamp(k);
        }
        map->SetProperty("Reverse", Long(reverse));
        HObject* cursor = map->GetObject("RowSet");
        bool filtered = rng() % 4 == 0;
        HVector* items = AsVector(cursor->GetObject("SearchItems"));
        if (items->GetCount() == 0) items->Add(Text("Tag"));
        cursor->SetProperty("SearchText", filtered ? Text("hit") : HValue());
        cursor->SetProperty("Rows", Long(rows));
        cursor->SetProperty("Head", head);
        cursor->SetProperty("HID", Long(static_cast<int32_t>(hid)));
        // Within equal keys the member named by hid; without it (or when it is not there) the
        // first of the key in iteration order.
        auto [lo, hi] = model.equal_range(k);
        Model::iterator match = model.end();
        if (hid)
            for (auto it = lo; it != hi; ++it)
                if (it->second == hid) match = it;
        if (!reverse) {
            Model::iterator start = head.IsEmpty() ? model.begin() : (match != model.end() ? match : (hid ? hi : lo));
            CheckPageAgainst(cursor, model.begin(), model.end(), start, rows, filtered);
        } else {
            using R = Model::reverse_iterator;
            R start = head.IsEmpty() ? model.rbegin() : (match != model.end() ? R(std::next(match)) : (hid ? R(lo) : R(hi)));
            CheckPageAgainst(cursor, model.rbegin(), model.rend(), start, rows, filtered);
        }
    }

    // Commits that keep the nodes loaded for the next steps (keepEvery, 0: none) come between
    // the reopens; right after one, the root node is still loaded and a member is not.
    void CommitKeepingNodes(uint32_t memberId) {
        ASSERT_EQ(db->CommitAndReload(1), 1);
        HTimeStampMap* map = Map();
        ASSERT_NE(map, nullptr);
        if (map->GetRootID() != 0) {
            EXPECT_NE(db->FindLoaded(map->GetRootID()), nullptr);
        }
        if (memberId != 0) {
            EXPECT_EQ(db->FindLoaded(memberId), nullptr);
        }
        EXPECT_FALSE(db->IsModified());
    }

    void Run(int32_t operations, int32_t reloadEvery, uint32_t seed, int32_t keepEvery = 0) {
        rng.seed(seed);
        HPersist* object = db->CreateObject("TimeStampMap");
        ASSERT_EQ(db->SetRootChild("m", object), 1);
        std::vector<Entry> entries;  // for picking an entry at random
        HTimeStampMap* map = Map();
        for (int32_t op = 1; op <= operations; ++op) {
            uint32_t r = rng() % 100;
            // Every fourth stretch of 10,000 steps mostly removes, so that the map runs empty
            // (an empty inner root) and grows again.
            bool draining = (op / 10000) % 4 == 3;
            if (r < (draining ? 8u : 42u)) {
                int32_t key = RandomKey();
                HPersist* member = db->CreateObject("Object");
                bool tagged = rng() % 3 == 0;
                if (tagged) AsTarget(member)->SetProperty("Tag", "a hit");
                ASSERT_EQ(map->Add(Stamp(key), member), 1);
                if (tagged) hits.insert(member->GetID());
                model.insert({key, member->GetID()});
                entries.push_back({key, member->GetID()});
            } else if (r < 77 && !entries.empty()) {
                size_t i = rng() % entries.size();
                Entry e = entries[i];
                entries[i] = entries.back();
                entries.pop_back();
                ASSERT_EQ(map->Remove(Stamp(e.key), e.id), 1);
                auto [lo, hi] = model.equal_range(e.key);
                for (auto it = lo; it != hi; ++it)
                    if (it->second == e.id) {
                        model.erase(it);
                        break;
                    }
            } else if (r < 80) {
                ASSERT_EQ(map->Remove(Stamp(RandomKey()), 0x7FFFFFF0u), 0);
            } else if (r < 92) {
                int32_t key = rng() % 2 || entries.empty() ? RandomKey() : entries[rng() % entries.size()].key;
                HTimeStampItem* found = map->Find(Stamp(key));
                auto hi = model.upper_bound(key);
                bool present = hi != model.begin() && std::prev(hi)->first == key;
                ASSERT_EQ(found != nullptr, present) << key;
                if (present) {
                    ASSERT_EQ(found->GetID(), std::prev(hi)->second) << "the last inserted of the key";
                }
                if (!entries.empty()) {
                    const Entry& e = entries[rng() % entries.size()];
                    ASSERT_NE(map->FindExact(Stamp(e.key), e.id), nullptr);
                }
            } else if (r < 95 && !entries.empty()) {
                // A new key: the entry moves behind the members the new key already has.
                Entry& e = entries[rng() % entries.size()];
                int32_t key = RandomKey();
                ASSERT_EQ(map->ChangeKey(Stamp(e.key), e.id, Stamp(key)), 1);
                if (key != e.key) {
                    auto [lo, hi] = model.equal_range(e.key);
                    for (auto it = lo; it != hi; ++it)
                        if (it->second == e.id) {
                            model.erase(it);
                            break;
                        }
                    model.insert({key, e.id});
                    e.key = key;
                }
            } else {
                CheckPage(map);
                if (HasFailure()) return;
            }
            ASSERT_EQ(map->Count(), static_cast<int32_t>(model.size()));
            if (model.empty()) ++emptied;
            if (op % 1000 == 0) {
                ASSERT_EQ(Iterate(map, 1), Sequence(1));
                ASSERT_EQ(Iterate(map, 0), Sequence(0));
            }
            if (keepEvery > 0 && op % keepEvery == 0 && op % reloadEvery != 0) {
                CommitKeepingNodes(entries.empty() ? 0 : entries.back().id);
                if (HasFailure()) return;
                map = Map();
            }
            if (op % reloadEvery == 0) {
                CommitAndReopen();
                map = Map();
                ASSERT_NE(map, nullptr);
                TreeShape<HTimeStampItem> shape = CheckTree(*map);
                if (HasFailure()) return;
                std::vector<uint32_t> ids;
                for (auto& [k, id] : model) ids.push_back(id);
                ASSERT_EQ(shape.leafIds, ids) << "after reload at " << op;
            }
        }
    }

    TempFolder folder;
    std::string path;
    std::unique_ptr<HDatabase> db;
    std::mt19937 rng;
    Model model;
    int32_t emptied = 0;  // steps after which the map was empty
    std::set<uint32_t> hits;  // members tagged for the filtered pages
};
