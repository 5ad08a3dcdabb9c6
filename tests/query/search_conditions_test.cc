// The search-condition factory over a library on a real store: queries and drafts field type by
// field type, the items that yield nothing, free search words, rights, and ownership.
#include "query/search_conditions.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "model/access.h"
#include "model/field_codec.h"
#include "model/fields.h"
#include "model/record_maps.h"
#include "model/records.h"
#include "objstore/object_lookups.h"
#include "query/search_drafts.h"
#include "query/value_getters.h"
#include "tests/model/model_fixture.h"

namespace {

class SearchConditionsTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        HDBValueGetterFactory::Slot::Install(&getters);
        library = Number(MakeLibrary("Orders"));
        inner = GetDatabaseInner(library, false);
        auto add = [&](FieldType type, const char* name) {
            HDBField* field = CreateField(inner, type);
            field->SetProperty("Name", name);
            fid[name] = static_cast<int32_t>(field->GetID());
        };
        add(FieldType::kString, "title");
        add(FieldType::kNumber, "amount");
        add(FieldType::kDate, "due");
        add(FieldType::kTime, "at");
        add(FieldType::kDateTime, "when");
        add(FieldType::kBoolean, "done");
        add(FieldType::kNumbering, "code");
        add(FieldType::kTimeSpan, "spent");
        add(FieldType::kURL, "link");
        add(FieldType::kUser, "owner");
        // Records 1-4; record 4 leaves every field empty.
        Row(1, "apple pie", Long(15), "2024/4/1", "10:30", "2024/4/1 10:30:00", 1, "No.0007", 7, 15, "http://a.example/", "sato");
        Row(2, "banana 15", Real(2.5), "2024/4/2", "23:00", "2023/12/31 23:59:59", 0, "No.0015", 15, 3600, "http://b.example/", "suzuki");
        Row(3, "cherry", Long(-3), "2023/4/1", "10:30:15", "2024/4/1 00:00:00", 1, "No.0003", 3, 60, "", "tanaka");
        HRecord* empty = CreateRecordInDatabase(inner, 0);
        ASSERT_NE(empty, nullptr);
        numbers.push_back(4);
    }
    void TearDown() override { HDBValueGetterFactory::Slot::Install(nullptr); }

    static HValue Real(double x) {
        HValue v;
        v.SetDouble(x);
        return v;
    }
    static HValue Parsed(const char* text, int32_t kind) {
        HValue v;
        ParseValueOfKind(text, kind, v, true);
        return v;
    }
    void Row(int32_t number, const char* title, const HValue& amount, const char* due, const char* at, const char* when,
             int32_t done, const char* code, int32_t bare, int32_t spent, const char* link, const char* owner) {
        HRecord* record = CreateRecordInDatabase(inner, 0);
        ASSERT_NE(record, nullptr);
        ASSERT_EQ(record->GetProperty("RNumber").AsInt(), number);
        record->SetValue(fid["title"], Text(title));
        record->SetValue(fid["amount"], amount);
        record->SetValue(fid["due"], Parsed(due, 8));
        record->SetValue(fid["at"], Parsed(at, 9));
        record->SetValue(fid["when"], Parsed(when, 10));
        record->SetValue(fid["done"], Long(done));
        record->SetValue(fid["code"], Text(code));
        SetHiddenValue(record, fid["code"], Long(bare));
        record->SetValue(fid["spent"], Long(spent));
        if (*link) record->SetValue(fid["link"], Text(link));
        record->SetValue(fid["owner"], Text(owner));
        numbers.push_back(number);
    }
    // The record numbers the condition matches, in record order; {-1} for no condition.
    std::vector<int32_t> Matches(HDBSearchCondition* condition) {
        if (condition == nullptr) return {-1};
        std::vector<int32_t> out;
        for (int32_t n : numbers) {
            HObject* record = GetRecord(inner, n);
            if (record != nullptr && condition->Match(record)) out.push_back(n);
        }
        return out;
    }
    // A one-item draft on the field (a name of fid, a record-info name, or "" for any field).
    HDBSearchCondition* One(const char* field, const char* text, const char* expr, int32_t orFlag = 0) {
        draft = std::make_unique<HDBSearchDraft>();
        draft->SetOR(1, orFlag);
        HDBSearchDraftCondition* c = draft->AddCondition(1);
        auto known = fid.find(field);
        c->SetFID(known != fid.end() ? std::to_string(known->second).c_str() : field);
        c->SetText(text);
        c->SetExpr(expr);
        return factory.CreateFromQuery(library, draft.get(), 0);
    }

    HDBValueGetterFactory getters;
    HDBSearchConditionFactory factory;
    int32_t library = 0;
    HObject* inner = nullptr;
    std::map<std::string, int32_t> fid;
    std::vector<int32_t> numbers;
    std::unique_ptr<HDBSearchDraft> draft;
};

using Numbers = std::vector<int32_t>;

void Fill(HDBSearchDraftCondition* c, int32_t field, const char* text, const char* expr) {
    c->SetFID(std::to_string(field).c_str());
    c->SetText(text);
    c->SetExpr(expr);
}

TEST_F(SearchConditionsTest, OneItemPerFieldType) {
    struct Case {
        const char* field;
        const char* text;
        const char* expr;
        Numbers expected;
    } cases[] = {
        {"title", "PIE", "CO", {1}},
        {"title", "cherry", "EQ", {3}},
        {"title", "", "EQ", {4}},
        {"title", "", "NE", {1, 2, 3}},
        {"title", "x", "GR", {}},  // an operator that does not suit text: a false condition
        {"amount", "15", "EQ", {1}},
        {"amount", "2.5", "GE", {1, 2}},
        {"amount", "0", "LT", {3}},
        {"amount", "abc", "EQ", {}},
        // Under NE the unmatchable number is every value's opposite; an empty value is no number
        // and matches NE as well (the number condition's rule).
        {"amount", "abc", "NE", {1, 2, 3, 4}},
        {"due", "2024/4/1", "EQ", {1}},
        {"due", "2024/4/1", "AE", {1, 2}},
        {"due", "da.2024.4.2", "BE", {1, 2, 3}},
        {"due", "not a date", "EQ", {}},
        {"at", "10:30", "EQ", {1, 3}},
        {"at", "10:30:15", "EQ", {3}},
        {"at", "25:00", "EQ", {}},
        {"when", "2024/4/1", "EQ", {1, 3}},
        {"when", "2024/4/1 10:30", "EQ", {1}},
        {"done", "", "ON", {1, 3}},
        {"done", "", "NO", {2, 4}},
        {"done", "", "EQ", {}},
        {"code", "7", "EQ", {1}},
        {"code", "7", "GR", {2}},
        {"code", "A-7", "EQ", {}},
        {"code", "A-7", "NE", {1, 2, 3, 4}},
        {"spent", "15", "EQ", {1}},
        {"spent", "1:00:00", "EQ", {2}},
        {"link", "b.example", "CO", {2}},
        {"owner", "SATO", "EQ", {1}},
        {"RNumber", "2", "GE", {2, 3, 4}},
        {"RNumber", "", "EQ", {}},
        {"Creater", "", "EQ", {1, 2, 3, 4}},
        {"CTime", "Today", "EQ", {}},
        {"CTime", "Day", "EQ", {}},
        {"NoSuchColumn", "x", "CO", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.expr + " " + c.text);
        EXPECT_EQ(Matches(One(c.field, c.text, c.expr)), c.expected);
    }
}

TEST_F(SearchConditionsTest, GroupsAndTheItemsThatYieldNothing) {
    // An empty first group is no condition, whatever the second holds.
    HDBSearchDraft second;
    Fill(second.AddCondition(2), fid["title"], "cherry", "EQ");
    EXPECT_EQ(factory.CreateFromQuery(library, &second, 0), nullptr);
    EXPECT_EQ(factory.CreateFromQuery(library, nullptr, 0), nullptr);

    // A field id stored as the text 12 is no field id: a false condition.
    HObject* stored = StoredTarget("query");
    HObject* list = GetChildObject(stored, "Conditions", kKindCollection, "List");
    HObject* item = CreateObjectOfClass("Object", list);
    ASSERT_TRUE(AsCollection(list)->Add(item));
    item->SetProperty("FID", std::to_string(fid["title"]).c_str());
    item->SetProperty("Text", "cherry");
    item->SetProperty("Expr", "EQ");
    EXPECT_EQ(Matches(factory.CreateFromQuery(library, stored, 0)), Numbers{});
    item->SetProperty("FID", fid["title"]);
    EXPECT_EQ(Matches(factory.CreateFromQuery(library, stored, 0)), Numbers{3});

    // A deleted field: nothing under AND; under OR the group acts as its valid item.
    for (int32_t orFlag : {0, 1}) {
        HDBSearchDraft group;
        group.SetOR(1, orFlag);
        Fill(group.AddCondition(1), 999, "x", "CO");
        Fill(group.AddCondition(1), fid["title"], "an", "CO");
        const Numbers expected = orFlag ? Numbers{2} : Numbers{};
        EXPECT_EQ(Matches(factory.CreateFromQuery(library, &group, 0)), expected) << orFlag;
    }
    // Two groups are combined with AND; a missing operator is CO, an unknown unit DA.
    HDBSearchDraft both;
    both.SetOR(1, 1);
    Fill(both.AddCondition(1), fid["title"], "apple", "");
    Fill(both.AddCondition(1), fid["title"], "banana", nullptr);
    Fill(both.AddCondition(2), fid["done"], "", "NO");
    EXPECT_EQ(Matches(factory.CreateFromQuery(library, &both, 0)), Numbers{2});

    HDBSearchDraft span;
    HDBSearchDraftCondition* c = span.AddCondition(1);
    Fill(c, fid["due"], "DaySpan", "BE");
    c->SetDaySpanValue(1);
    c->SetDaySpanExpr("xx");
    // The request date is 2023-11-14 (kModelNow): every due date but the one of 2023 is after it.
    EXPECT_EQ(Matches(factory.CreateFromQuery(library, &span, 0)), Numbers{3});
}

TEST_F(SearchConditionsTest, FreeSearchWords) {
    struct Case {
        const char* word;
        Numbers expected;
    } cases[] = {
        // A date finds the date and date-time fields on that day (records 1 and 3).
        {"2024/4/1", {1, 3}},
        // A number: amount 15 and a span of 15 seconds (1), texts holding it, numbering's
        // displayed text included (2).
        {"15", {1, 2}},
        {"3", {3}},
        {"cherry", {3}},
        {"tanaka", {3}},  // a user column's text
        {"10:30", {1, 3}},
        {"zzz", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(Matches(factory.CreateFromText(library, c.word, 0)), c.expected);
    }
    EXPECT_EQ(factory.CreateFromText(library, "", 0), nullptr);
    EXPECT_EQ(factory.CreateFromText(library, nullptr, 0), nullptr);

    HStringList both;
    both.AddTail("15");
    both.AddTail("banana");
    EXPECT_EQ(Matches(factory.CreateFromTexts(library, both, 0)), Numbers{2});
    EXPECT_EQ(factory.CreateFromTexts(library, HStringList(), 0), nullptr);
}

TEST_F(SearchConditionsTest, RightsKeepUnreadableFieldsOut) {
    HDBField* title = GetFieldById(inner, fid["title"]);
    HDBAccess* access = GetOrCreateAccess(title);
    access->SetProperty("All", 2);  // write, not read
    access->SetProperty("MTime", HValue(LongValue(kModelNow)));
    users.current = 10;
    ASSERT_EQ(title->IsReadable(), 0);
    EXPECT_EQ(Matches(factory.CreateFromText(library, "cherry", 1)), Numbers{});
    EXPECT_EQ(Matches(factory.CreateFromText(library, "cherry", 0)), Numbers{3});
    HDBSearchDraft query;
    Fill(query.AddCondition(1), fid["title"], "cherry", "EQ");
    EXPECT_EQ(Matches(factory.CreateFromQuery(library, &query, 1)), Numbers{});
}

// The library's row sets search through the installed factory.
TEST_F(SearchConditionsTest, RowSetsFindRecordsThroughTheFactory) {
    HDBConditionFactory::Install(&factory);
    HObject* rows = OpenRecordRowSet(inner, library, nullptr, true, 0, 0, nullptr, "cherry", 15, false);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->GetProperty("HitCount").AsInt(), 1);
    std::vector<int32_t> found;
    for (HIterator* it = AsCollection(rows)->GetIterator(); it->HasMore();) found.push_back(it->Next()->GetProperty("RNumber").AsInt());
    EXPECT_EQ(found, Numbers{3});
    HDBConditionFactory::Install(nullptr);
}

TEST_F(SearchConditionsTest, TheFactoryOwnsEveryTree) {
    HDBSearchCondition* a = factory.CreateFromText(library, "apple", 0);
    HDBSearchCondition* b = One("title", "x", "CO");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(factory.GetOwnedCount(), 2u);
    factory.Release(a);
    factory.Release(a);
    HDBFalseSearchCondition stranger;
    factory.Release(&stranger);
    EXPECT_EQ(factory.GetOwnedCount(), 1u);
    // The rest goes with the factory (LeakSanitizer checks).
}

}  // namespace
