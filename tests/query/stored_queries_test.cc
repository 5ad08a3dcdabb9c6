// Stored queries: what a search form leaves in the store, copies, rights and the look-ups.
#include <gtest/gtest.h>

#include "model/access.h"
#include "objstore/object_lookups.h"
#include "query/stored_queries.h"
#include "tests/model/model_fixture.h"
#include "tests/query/search_form_table.h"

namespace {

// Fixture in which each test starts with a new library, its "Queries" collection and one empty
// stored query. The tests fill that query through StoreConditions and read it back through the two
// static helpers below.
class StoredQueriesTest : public ModelTest {
protected:
    void SetUp() override {
        // Each step needs the result of the one before: the library's number, the inner object
        // opened for writing (false), the collection inside it and at last the query.
        ModelTest::SetUp();
        library = Number(MakeLibrary("Sales"));
        inner = GetDatabaseInner(library, false);
        queries = GetOrCreateQueries(inner);
        query = queries->NewQuery();
    }

    // Walks the list with its iterator to reach position i. The group counts from 1 but i counts
    // from 0. The result is nullptr when the group has no list or i is past its end, so a test
    // that dereferences it directly relies on the item being there.
    static HObject* ItemAt(HDBQuery* q, int32_t group, int32_t i) {
        HCollection* items = AsCollection(q->GetConditionList(group));
        if (items == nullptr) return nullptr;
        HIterator* walk = items->GetIterator();
        for (int32_t n = 0; walk->HasMore(); ++n) {
            HObject* item = walk->Next();
            if (n == i) return item;
        }
        return nullptr;
    }
    // Returns -1 for a group without a list, which keeps "no list" apart from a list that holds 0
    // items.
    static int32_t CountOf(HDBQuery* q, int32_t group) {
        HCollection* items = AsCollection(q->GetConditionList(group));
        return items == nullptr ? -1 : items->GetCount();
    }

    // Static, so the query classes are registered once for the whole test program and not again
    // for each test. Nothing here deletes the object.
    static inline HDBQueryRegistrars* s_queryClasses = new HDBQueryRegistrars;
    int32_t library = 0;
    HObject* inner = nullptr;
    HDBQueries* queries = nullptr;
    HDBQuery* query = nullptr;
};

// Builds one form row. Login and the day span keep the defaults of FormItem, so a test that needs
// them sets them on the result.
FormItem Item(const char* fid, const char* value, const char* expr = "EQ") {
    FormItem item;
    item.fid = fid;
    item.value = value;
    item.expr = expr;
    return item;
}

TEST_F(StoredQueriesTest, StoringTheFormKeepsItsGroupsAndItems) {
    // The first number of each group is its OR flag and the rest are its rows. The flags differ (1
    // and 0), so storing them the wrong way round would show.
    HTableSearchForm two({{1, {Item("12", "a"), Item("CTime", "da.2024.1.2", "GE"), Item("", "x")}},
                          {0, {Item("3", "b", "CO")}}});
    query->StoreConditions(two);
    // Group 1 uses the property "OR" and group 2 uses "OR2"; the first has no number in its name.
    EXPECT_EQ(query->GetProperty("OR"), LongValue(1));
    EXPECT_EQ(query->GetProperty("OR2"), LongValue(0));
    ASSERT_EQ(CountOf(query, 1), 3);
    ASSERT_EQ(CountOf(query, 2), 1);
    // FID 12 is the integer, CTime stays text, an empty FID leaves no key.
    EXPECT_EQ(ItemAt(query, 1, 0)->GetProperty("FID"), LongValue(12));
    EXPECT_EQ(ItemAt(query, 1, 1)->GetProperty("FID"), TextValue("CTime"));
    // The type is compared, not the text, because the property must be absent and not merely
    // blank.
    EXPECT_EQ(ItemAt(query, 1, 2)->GetProperty("FID").GetType(), kValueUndef);
    EXPECT_EQ(ItemAt(query, 1, 1)->GetProperty("Text"), TextValue("da.2024.1.2"));
    EXPECT_EQ(ItemAt(query, 1, 1)->GetProperty("Expr"), TextValue("GE"));

    // One group after two: "OR2" and "Conditions2" go.
    HTableSearchForm one({{0, {Item("5", "z")}}});
    // The form shrinks from two groups to one. If the second list stayed, the query would go on
    // filtering by conditions that the form no longer shows.
    query->StoreConditions(one);
    EXPECT_EQ(query->GetProperty("OR2").GetType(), kValueUndef);
    EXPECT_EQ(query->GetConditionList(2), nullptr);
    // GetConditionList could answer nullptr while the child still exists, so the child is also
    // looked up by its name.
    EXPECT_EQ(query->GetObject("Conditions2"), nullptr);
    EXPECT_EQ(CountOf(query, 1), 1);

    // The ID is taken before the flush, and the query is then found by it through a new look-up
    // instead of the old pointer.
    uint32_t id = query->GetID();
    ASSERT_EQ(FlushDatabase(library), 1);
    HDBQuery* again = GetQueries(GetDatabaseInner(library, true))->GetQuery(id);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(ItemAt(again, 1, 0)->GetProperty("FID"), LongValue(5));
}

TEST_F(StoredQueriesTest, ItemsAreOverwrittenInPlaceAndTrimmed) {
    std::vector<FormItem> five;
    for (int i = 0; i < 5; ++i) five.push_back(Item(std::to_string(i + 1).c_str(), "old"));
    five[4].login = 1;
    HTableSearchForm first({{0, five}});
    query->StoreConditions(first);
    ASSERT_EQ(CountOf(query, 1), 5);
    // The ID of the first item serves as its identity: if it is unchanged after the second store,
    // the item was reused and not replaced.
    uint32_t firstId = ItemAt(query, 1, 0)->GetID();
    EXPECT_EQ(ItemAt(query, 1, 4)->GetProperty("Login"), LongValue(1));

    FormItem withLogin = Item("7", "new", "NE");
    withLogin.login = 1;
    withLogin.daySpanValue = 3;
    withLogin.daySpanExpr = "MA";
    HTableSearchForm second({{1, {Item("6", "new"), withLogin, Item("8", "new")}}});
    // Five stored items meet three form rows: the first three are overwritten and the last two are
    // removed.
    query->StoreConditions(second);
    ASSERT_EQ(CountOf(query, 1), 3);
    EXPECT_EQ(ItemAt(query, 1, 0)->GetID(), firstId) << "overwritten in place";
    EXPECT_EQ(ItemAt(query, 1, 0)->GetProperty("Text"), TextValue("new"));
    EXPECT_EQ(ItemAt(query, 1, 1)->GetProperty("Login"), LongValue(1));
    EXPECT_EQ(ItemAt(query, 1, 1)->GetProperty("DaySpanValue"), LongValue(3));
    EXPECT_EQ(ItemAt(query, 1, 1)->GetProperty("DaySpanExpr"), TextValue("MA"));
    // The third row sets no login, so its item must have no Login property at all, unlike the
    // second row with its 1.
    EXPECT_EQ(ItemAt(query, 1, 2)->GetProperty("Login").GetType(), kValueUndef);

    // Counts of 0 store nothing; three groups are two.
    HTableSearchForm none({});
    // A form without groups leaves the three items of the previous store untouched instead of
    // clearing them.
    query->StoreConditions(none);
    EXPECT_EQ(CountOf(query, 1), 3);
    HTableSearchForm three({{0, {Item("1", "a")}}, {1, {Item("2", "b")}}, {1, {Item("3", "c")}}});
    query->StoreConditions(three);
    EXPECT_EQ(CountOf(query, 1), 1);
    EXPECT_EQ(CountOf(query, 2), 1);
    // The 1 comes from the second group of the form. The third group, with FID 3, is dropped
    // without an error.
    EXPECT_EQ(query->GetProperty("OR2"), LongValue(1));
}

TEST_F(StoredQueriesTest, AFormClaimingMoreItemsThanItCanShowIsRefusedAndChangesNothing) {
    HTableSearchForm stored({{0, {Item("1", "a")}}, {1, {Item("2", "b")}}});
    // Sets the state that must survive each refusal: OR 0 and one item in each group, with FID 1
    // in the first.
    query->StoreConditions(stored);
    struct Case {
        int32_t group;
        int32_t count;
    };
    // Group 1 is read first: a refused group 2 must not leave group 1 changed either.
    for (const Case& c : {Case{1, 201}, Case{1, 5000}, Case{2, 201}}) {
        // The form differs from the stored state in everything checked below: OR 1 instead of 0,
        // two rows instead of one and FID 5 instead of 1. Even a partial write to group 1 would
        // therefore be seen.
        HTableSearchForm forged({{1, {Item("5", "z"), Item("6", "y")}}, {0, {Item("7", "x")}}});
        // Overrides only the number of rows that the group claims to have; the rows in the table
        // stay as they are.
        forged.SetCount(c.group, c.count);
        try {
            query->StoreConditions(forged);
            // A non-fatal failure, so the remaining cases still run when one of them raises
            // nothing.
            ADD_FAILURE() << "no error for " << c.count;
        } catch (const HServerException& e) {
            EXPECT_EQ(e.GetCode(), 10201);
        }
        EXPECT_EQ(query->GetProperty("OR"), LongValue(0));
        ASSERT_EQ(CountOf(query, 1), 1);
        ASSERT_EQ(CountOf(query, 2), 1);
        EXPECT_EQ(ItemAt(query, 1, 0)->GetProperty("FID"), LongValue(1));
    }
    // As many rows as the form can show are stored.
    HTableSearchForm full({{0, {Item("5", "z")}}});
    // 200 is the largest count accepted and 201 above is already refused. The table holds one real
    // row, yet 200 items are stored.
    full.SetCount(1, 200);
    query->StoreConditions(full);
    EXPECT_EQ(CountOf(query, 1), 200);
    EXPECT_EQ(ItemAt(query, 1, 0)->GetProperty("FID"), LongValue(5));
    EXPECT_EQ(query->GetConditionList(2), nullptr);
}

TEST_F(StoredQueriesTest, AWalkThatRunsShortRaises) {
    // A list whose member entry names an object the store no longer has.
    HObject* item = query->AddConditionItem(1);
    ASSERT_NE(item, nullptr);
    uint32_t id = query->GetID();
    // The item and its list entry have to be in the store before the item alone is deleted.
    ASSERT_EQ(FlushDatabase(library), 1);
    HDBQuery* again = GetQueries(GetDatabaseInner(library, false))->GetQuery(id);
    ASSERT_NE(again, nullptr);
    HObject* stored = ItemAt(again, 1, 0);
    ASSERT_NE(stored, nullptr);
    ASSERT_NE(AsPersist(stored), nullptr);
    // Deletes the object itself and does not go through the list, so the list still counts an
    // entry that its walk cannot deliver.
    AsPersist(stored)->Delete();
    HTableSearchForm form({{0, {Item("1", "a")}}});
    try {
        // The form has one row and the list claims one item to overwrite. The walk finds none,
        // which must raise 501 and not dereference a null item.
        again->StoreConditions(form);
        ADD_FAILURE() << "no error";
    } catch (const HServerException& e) {
        EXPECT_EQ(e.GetCode(), 501);
    }
}

TEST_F(StoredQueriesTest, CopiesAndRights) {
    // This item fills all six properties that the copy is compared on further down.
    FormItem day = Item("CTime", "DaySpan", "EQ");
    day.daySpanValue = 7;
    day.daySpanExpr = "DB";
    day.login = 1;
    HTableSearchForm form({{1, {Item("12", "x"), day}}});
    query->StoreConditions(form);
    EXPECT_EQ(query->IsAccessDenied(), 0) << "a query without Access is open to everyone";

    HDBAccess* access = GetOrCreateAccess(query);
    access->SetProperty("All", 1);
    access->SetProperty("MTime", HValue(LongValue(kModelNow)));
    users.current = 10;
    // User 10 is refused while "All" is 1 and admitted once it is 15, so the lowest bit alone does
    // not open the query.
    EXPECT_NE(query->IsAccessDenied(), 0);
    access->SetProperty("All", 15);
    EXPECT_EQ(query->IsAccessDenied(), 0);

    HDBQuery* copy = queries->NewQuery();
    query->CopyTo(*copy);
    EXPECT_EQ(copy->GetProperty("OR"), LongValue(1));
    EXPECT_EQ(copy->GetProperty("OR2").GetType(), kValueUndef);
    EXPECT_EQ(copy->GetConditionList(2), nullptr) << "a one-group query copies without Conditions2";
    ASSERT_EQ(CountOf(copy, 1), 2);
    for (const char* key : {"FID", "Text", "Expr", "Login", "DaySpanValue", "DaySpanExpr"})
        EXPECT_EQ(ItemAt(copy, 1, 1)->GetProperty(key), ItemAt(query, 1, 1)->GetProperty(key)) << key;
    // Equal values but different IDs: the copy has items of its own, so changing one query leaves
    // the other alone.
    EXPECT_NE(ItemAt(copy, 1, 1)->GetID(), ItemAt(query, 1, 1)->GetID());
    ASSERT_NE(GetAccess(copy), nullptr);
    EXPECT_EQ(GetAccess(copy)->GetProperty("All"), LongValue(15));
}

TEST_F(StoredQueriesTest, LookUpsAnswerOnlyTheirClasses) {
    EXPECT_EQ(GetQueries(inner), queries);
    EXPECT_EQ(queries->GetQuery(query->GetID()), query);
    // A member of another class is no query.
    HObject* stray = CreateObjectOfClass("Object", queries);
    // The stray object really is a member with a findable ID, so GetQuery has to test the class as
    // well as the ID.
    ASSERT_TRUE(AsCollection(queries)->Add(stray));
    EXPECT_EQ(queries->GetQuery(stray->GetID()), nullptr);
    EXPECT_EQ(queries->GetQuery(999999), nullptr);
    // A "Queries" child of another class reads as none.
    HObject* other = StoredTarget("other");
    // Makes sure the child exists under the right name; the nullptr below is then due to its class
    // and not to a missing child.
    ASSERT_NE(GetChildObject(other, "Queries", kKindCollection, "List"), nullptr);
    EXPECT_EQ(GetQueries(other), nullptr);
    EXPECT_EQ(GetQueries(nullptr), nullptr);
    // Only groups 1 and 2 exist. Numbers on either side of them give nullptr, for reading and for
    // adding alike.
    EXPECT_EQ(query->GetConditionList(3), nullptr);
    EXPECT_EQ(query->AddConditionItem(0), nullptr);
}

}  // namespace
