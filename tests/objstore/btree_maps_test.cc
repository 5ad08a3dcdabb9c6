// The maps by key type (strings, unique strings, time stamps, dates, sets, relation maps) and
// the paged cursor over them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objstore/btree_maps.h"
#include "objstore/class_registry.h"
#include "tests/objstore/btree_check.h"
#include "tests/objstore/key_values.h"
#include "tests/objstore/map_fixture.h"

namespace {
// Registered by the program with the application's classes.
HObjectRegister<HUniqueStringMap> g_registerUniqueStringMap;

Bytes Le32(uint32_t v) { return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)}; }
}  // namespace

class BTreeMapsTest : public MapTest {
protected:
    static std::vector<uint32_t> Ids(HObject* cursor) {
        std::vector<uint32_t> ids;
        for (HIterator* it = AsCollection(cursor)->GetIterator(); it->HasMore();) ids.push_back(it->Next()->GetID());
        return ids;
    }

    // Thirty members keyed 1 to 30 in ascending order, every third named "Apple pie", the others "pear".
    HDWordMap* Fruits() {
        auto* map = NewMap<HDWordMap>("DWordMap");
        map->SetProperty("Reverse", Long(0));
        for (int32_t k = 1; k <= 30; ++k) {
            HPersist* member = Member();
            member->SetProperty("Name", Text(k % 3 == 0 ? "Apple pie" : "pear"));
            EXPECT_EQ(map->Add(Long(k), member), 1) << k;
        }
        return map;
    }
};

// Strings compare byte by byte: upper case below lower case, the empty string below all; equal
// keys keep both members, and Get of the key lists them in insertion order.
TEST_F(BTreeMapsTest, StringMapOrderAndDuplicates) {
    auto* map = NewMap<HStringMap>("StringMap");
    EXPECT_EQ(map->m_reverse, 0);
    const char* keys[] = {"a", "B", "", "ab", "\x82\xa0", "A"};
    for (const char* k : keys) ASSERT_EQ(map->Add(Text(k), Member()), 1);
    HPersist* a2 = Member();
    ASSERT_EQ(map->Add(Text("a"), a2), 1);
    HBTreeWalk walk;
    map->FindAll(walk);
    std::vector<std::string> order;
    while (map->Settle(walk, 0)) order.push_back(map->StepForward(walk).m_key.GetText());
    EXPECT_EQ(order, (std::vector<std::string>{"", "A", "B", "a", "a", "ab", "\x82\xa0"}));
    HObject* cursor = map->Get(Text("a"));
    std::vector<uint32_t> ids = Ids(cursor);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[1], a2->GetID());
    EXPECT_EQ(map->RemoveKey(Text("a")), 0) << "a map with duplicate keys has no key removal";
    EXPECT_EQ(map->Add(Long(3), Member()), 0) << "a long is not a string key";
}

TEST_F(BTreeMapsTest, UniqueStringMapLooksUpNumbersAsText) {
    auto* map = NewMap<HUniqueStringMap>("UniqueStringMap");
    HPersist* twelve = Member();
    ASSERT_EQ(map->Add(Text("12"), twelve), 1);
    EXPECT_EQ(map->Add(Text("12"), Member()), 0);
    EXPECT_EQ(map->Get(Long(12)), twelve);
    EXPECT_EQ(map->Get(Text("12")), twelve);
    EXPECT_EQ(map->Get(Long(13)), nullptr);
}

// The string maps' header: the plain [count][root], or the marked form with a key mode.
TEST_F(BTreeMapsTest, StringMapHeaders) {
    struct Case {
        const char* what;
        Bytes payload;
        bool loads;
        int32_t count;
        uint32_t root;
        int32_t keyMode;
    } cases[] = {
        {"plain", {3, 0, 0, 0, 9, 0, 0, 0}, true, 3, 9, 1},
        {"marked, mode 1", {1, 0, 0xFE, 0xFF, 9, 0, 0, 0, 3, 0, 0, 0, 0, 0, 1, 0}, true, 3, 9, 1},
        {"marked, mode 2", {1, 0, 0xFE, 0xFF, 9, 0, 0, 0, 3, 0, 0, 0, 7, 7, 2, 0}, true, 3, 9, 2},
        {"marked, version 2", {2, 0, 0xFE, 0xFF, 9, 0, 0, 0, 3, 0, 0, 0, 0, 0, 1, 0}, false, 0, 0, 0},
    };
    uint32_t id = 0x100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++id;
        store.PutRecord(id, RecordBytes(64, id, "StringMap", {c.payload}));
        if (!c.loads) {
            EXPECT_THROW(store.LoadObject(id), HToolsException);
            continue;
        }
        auto* map = dynamic_cast<HStringMap*>(store.LoadObject(id));
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->Count(), c.count);
        EXPECT_EQ(map->GetRootID(), c.root);
        EXPECT_EQ(map->m_keyMode, c.keyMode);
    }
}

// A key mode other than 1 refuses every key comparison; inserts still work, and a save writes
// the plain header.
TEST_F(BTreeMapsTest, OtherKeyModeRefusesComparisons) {
    auto* map = NewMap<HStringMap>("StringMap");
    map->m_keyMode = 2;
    for (int32_t i = 0; i < 150; ++i) ASSERT_EQ(map->Add(Text(std::to_string(i).c_str()), Member()), 1);
    HBTreeWalk walk;
    EXPECT_THROW(map->Find(Text("5")), HToolsException);
    EXPECT_THROW(map->Remove(Text("5"), 1), HToolsException);
    EXPECT_THROW(map->FindFirst(walk, Text("5"), 0), HToolsException);
    map->m_keyMode = 1;
    CheckTree(*map);
    uint32_t id = map->GetID();
    CommitAndReload();
    Bytes record = store.Record(id);
    EXPECT_EQ(Bytes(record.begin() + 21, record.begin() + 25), Le32(150)) << "plain header: the count first";
}

TEST_F(BTreeMapsTest, TimeStampAndDateKeys) {
    auto* stamps = NewMap<HTimeStampMap>("TimeStampMap");
    EXPECT_EQ(stamps->Add(Long(5), Member()), 0);
    ASSERT_EQ(stamps->Add(Stamp(-5), Member()), 1);
    ASSERT_EQ(stamps->Add(Stamp(5), Member()), 1);
    // A value of another type compares as time stamp 0.
    HBTreeWalk walk;
    ASSERT_EQ(stamps->FindFirst(walk, Long(5), 0), 1);
    EXPECT_EQ(stamps->Current(walk)->m_key, -5) << "descending from 0";

    auto* dates = NewMap<HDateMap>("DateMap", "d");
    ASSERT_EQ(dates->Add(Day(2024, 2, 29), Member()), 1);
    ASSERT_EQ(dates->Add(Day(2023, 12, 31), Member()), 1);
    ASSERT_EQ(dates->Add(Day(2024, 1, 1), Member()), 1);
    EXPECT_EQ(dates->Add(Stamp(1), Member()), 0);
    uint32_t id = dates->GetID();
    CommitAndReload();
    dates = dynamic_cast<HDateMap*>(store.GetRootChild("d"));
    std::vector<int32_t> order;
    dates->FindAll(walk);
    while (dates->Settle(walk, 1)) {
        HDate d = dates->StepForward(walk).m_key;
        order.push_back(d.year * 10000 + d.month * 100 + d.day);
    }
    EXPECT_EQ(order, (std::vector<int32_t>{20240229, 20240101, 20231231}));
    Bytes root = store.Record(dates->GetRootID());
    // The leaf's first entry (the lowest date): [member][year 2023 = E7 07][12][31].
    EXPECT_EQ(Bytes(root.begin() + 12 + 8 + 4 + 4, root.begin() + 12 + 8 + 4 + 8), (Bytes{0xE7, 0x07, 12, 31}));
    (void)id;
}

TEST_F(BTreeMapsTest, TreeSetIsACollectionByMemberId) {
    auto* set = NewMap<HTreeSet>("TreeSet");
    HCollection* c = AsCollection(set);
    ASSERT_EQ(c, static_cast<HCollection*>(set));
    EXPECT_EQ(set->QueryKind(kKindMap), nullptr);
    std::vector<uint32_t> ids;
    for (int32_t i = 0; i < 120; ++i) {
        HPersist* member = Member();
        ASSERT_TRUE(c->Add(member));
        ids.push_back(member->GetID());
    }
    HTarget* stored = StoredTarget("other");
    EXPECT_FALSE(c->Add(stored)) << "a member that already has an identifier";
    EXPECT_EQ(c->GetCount(), 120);
    EXPECT_TRUE(c->Contains(store.LoadObject(ids[7])));
    EXPECT_EQ(c->GetByID(static_cast<int32_t>(ids[9]))->GetID(), ids[9]);
    std::vector<uint32_t> walked;
    for (HIterator* it = c->GetIterator(); it->HasMore();) walked.push_back(it->Next()->GetID());
    EXPECT_EQ(walked, std::vector<uint32_t>(ids.rbegin(), ids.rend())) << "highest identifier first";
    // A loop over the set nested in another leaves the outer loop where it was.
    size_t n = 0;
    for (HIterator* outer = c->GetIterator(); outer->HasMore(); ++n) {
        ASSERT_LT(n, walked.size());
        ASSERT_EQ(outer->Next()->GetID(), walked[n]);
        if (n % 50 == 0) {
            std::vector<uint32_t> inner;
            for (HIterator* it = c->GetIterator(); it->HasMore();) inner.push_back(it->Next()->GetID());
            EXPECT_EQ(inner, walked) << "inner loop at " << n;
        }
    }
    EXPECT_EQ(n, walked.size());
    EXPECT_TRUE(c->RemoveByID(static_cast<int32_t>(ids[7])));
    EXPECT_FALSE(c->ContainsID(static_cast<int32_t>(ids[7])));
    EXPECT_EQ(c->GetCount(), 119);
}

// A relation map links its members back to the owner and leaves them in the store on removal.
TEST_F(BTreeMapsTest, RelationMapKeepsBackLinks) {
    HTarget* owner = StoredTarget("owner");
    auto* map = dynamic_cast<HDWordRelation*>(store.CreateObject("DWordRelation"));
    ASSERT_EQ(owner->SetRelation("Items", map, "Owner", RelationKind::KeyedMemberList), 1);
    HTarget* member = StoredTarget("member");
    ASSERT_EQ(map->Add(Long(4), member), 1);
    EXPECT_EQ(member->GetRelation("Owner"), owner);
    EXPECT_EQ(map->AddReference(Long(5), member), 0) << "relation maps take no references";
    ASSERT_EQ(map->Remove(Long(4), member->GetID()), 1);
    EXPECT_EQ(member->GetRelation("Owner"), nullptr);
    EXPECT_EQ(store.FindLoaded(member->GetID()), member);
}

// The paging table: 25 entries with keys 1..25 in ascending order, pages of 10.
TEST_F(BTreeMapsTest, CursorPages) {
    auto* map = NewMap<HDWordMap>("DWordMap");
    map->SetProperty("Reverse", Long(0));
    std::vector<uint32_t> id(26);
    for (int32_t k = 1; k <= 25; ++k) {
        HPersist* member = Member();
        ASSERT_EQ(map->Add(Long(k), member), 1);
        id[k] = member->GetID();
    }
    struct Case {
        const char* what;
        int32_t rows;
        int32_t head;  // 0 = empty
        int32_t first, count;
        int32_t next, prev, last;  // keys, 0 = empty
    } cases[] = {
        {"first page", 10, 0, 1, 10, 11, 0, 16},
        {"from the 11th", 10, 11, 11, 10, 21, 1, 16},
        {"from the 6th", 10, 6, 6, 10, 16, 1, 16},
        {"last page", 10, 16, 16, 10, 0, 6, 0},
        {"head beyond the last key", 10, 40, 0, 0, 0, 16, 0},
        {"every entry of key 7", -1, 7, 7, 1, 0, 0, 0},
        {"no rows", 0, 0, 0, 0, 0, 0, 0},
    };
    HObject* cursor = map->GetObject("RowSet");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cursor->SetProperty("Rows", Long(c.rows));
        cursor->SetProperty("Head", c.head ? Long(c.head) : HValue());
        std::vector<uint32_t> want;
        for (int32_t i = 0; i < c.count; ++i) want.push_back(id[c.first + i]);
        EXPECT_EQ(Ids(cursor), want);
        EXPECT_EQ(AsCollection(cursor)->GetCount(), c.count);
        EXPECT_EQ(cursor->GetProperty("Next").AsInt(), c.next);
        EXPECT_EQ(cursor->GetProperty("NID").AsInt(), c.next ? static_cast<int32_t>(id[c.next]) : 0);
        EXPECT_EQ(cursor->GetProperty("Prev").AsInt(), c.prev);
        EXPECT_EQ(cursor->GetProperty("PID").AsInt(), c.prev ? static_cast<int32_t>(id[c.prev]) : 0);
        EXPECT_EQ(cursor->GetProperty("Last").AsInt(), c.last);
        EXPECT_EQ(cursor->GetProperty("LID").AsInt(), c.last ? static_cast<int32_t>(id[c.last]) : 0);
    }
}

// A loop over a cursor's page nested in another over the same page leaves the outer one where
// it was.
TEST_F(BTreeMapsTest, NestedLoopsOverOnePage) {
    auto* map = NewMap<HDWordMap>("DWordMap");
    for (int32_t k = 1; k <= 30; ++k) ASSERT_EQ(map->Add(Long(k), Member()), 1);
    HObject* cursor = map->GetObject("RowSet");
    cursor->SetProperty("Rows", Long(12));
    std::vector<uint32_t> page = Ids(cursor);
    ASSERT_EQ(page.size(), 12u);
    HCollection* rows = AsCollection(cursor);
    size_t n = 0;
    for (HIterator* outer = rows->GetIterator(); outer->HasMore(); ++n) {
        ASSERT_LT(n, page.size());
        ASSERT_EQ(outer->Next()->GetID(), page[n]);
        if (n % 5 == 0) {
            EXPECT_EQ(Ids(cursor), page) << "inner loop at " << n;
        }
    }
    EXPECT_EQ(n, page.size());
}

// The filter: a search text against a property, bounded by SearchNum per fill.
TEST_F(BTreeMapsTest, CursorFilter) {
    HDWordMap* map = Fruits();
    HObject* cursor = map->GetObject("RowSet");
    EXPECT_EQ(AsCollection(cursor)->GetCount(), 0) << "nothing before the first fill";
    cursor->SetProperty("Rows", Long(4));
    EXPECT_EQ(Ids(cursor).size(), 4u);
    cursor->SetProperty("SearchText", Text("apple"));
    EXPECT_EQ(Ids(cursor).size(), 4u) << "a search text set after a read waits for the next page";
    cursor->SetProperty("Rows", Long(0));
    EXPECT_EQ(Ids(cursor).size(), 0u) << "no search items: nothing is searched";
    AsVector(cursor->GetObject("SearchItems"))->Add(Text("Name"));
    cursor->SetProperty("Rows", Long(4));
    std::vector<uint32_t> page = Ids(cursor);
    ASSERT_EQ(page.size(), 4u);
    for (uint32_t i : page) EXPECT_STREQ(store.LoadObject(i)->GetProperty("Name").AsString(), "Apple pie");
    EXPECT_EQ(cursor->GetProperty("Next").AsInt(), 15);
    EXPECT_EQ(cursor->GetProperty("Pos").AsInt(), 15) << "members tested, the 5th match included";
    cursor->SetProperty("SearchNum", Long(5));
    cursor->SetProperty("Pos", Long(0));
    cursor->SetProperty("Head", HValue());
    EXPECT_EQ(Ids(cursor).size(), 1u) << "five members tested: keys 1..5 hold one match";
    EXPECT_EQ(cursor->GetProperty("Pos").AsInt(), 5);
}

// A filtered walk that passes over pages lets go of the members it loaded for them (and for the
// page before), where a walk for a page it shows keeps them; the page and its links are the
// same either way. The number of pages is known only without a filter.
TEST_F(BTreeMapsTest, CursorPassingPagesKeepsNothingLoaded) {
    Fruits();
    CommitAndReload();
    struct Case {
        bool passing;
        size_t loaded;  // of the page's four matches, the previous page's four and the next one's first
    } cases[] = {{false, 9}, {true, 0}};
    std::vector<std::vector<uint32_t>> pages;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.passing ? "passing" : "showing");
        store.Reload();
        auto* reloaded = dynamic_cast<HDWordMap*>(store.GetRootChild("m"));
        ASSERT_NE(reloaded, nullptr);
        reloaded->SetProperty("Reverse", Long(0));
        reloaded->SetProperty("CanDeactivate", Long(1));
        HObject* cursor = reloaded->GetObject("RowSet");
        cursor->SetProperty("Rows", Long(4));
        EXPECT_EQ(cursor->GetProperty("PageCount").AsInt(), 8);
        AsVector(cursor->GetObject("SearchItems"))->Add(Text("Name"));
        cursor->SetProperty("SearchText", Text("apple"));
        EXPECT_TRUE(cursor->GetProperty("PageCount").IsEmpty());
        dynamic_cast<HPassingWalk*>(cursor)->SetPassing(c.passing);
        cursor->SetProperty("Head", Long(13));
        EXPECT_EQ(cursor->GetProperty("Next").AsInt(), 27);
        EXPECT_EQ(cursor->GetProperty("Prev").AsInt(), 3);
        size_t loaded = 0;
        for (uint32_t id = 1; id < 200; ++id)
            if (HPersist* object = store.FindLoaded(id); object != nullptr && !object->GetProperty("Name").IsEmpty())
                ++loaded;
        EXPECT_EQ(loaded, c.loaded);
        pages.push_back(Ids(cursor));
        EXPECT_EQ(pages.back().size(), 4u);
    }
    EXPECT_EQ(pages[0], pages[1]);
}
