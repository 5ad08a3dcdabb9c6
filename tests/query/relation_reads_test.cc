// Relation fields read through their relation into a real related library: the value getters,
// the search-condition factory's three rows (one item, any field, free words), condition
// formats, and the totaling's value reader; an order without a customer reads empty.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/condition_formats.h"
#include "model/field_codec.h"
#include "model/fields.h"
#include "model/library_root.h"
#include "model/lookup.h"
#include "model/records.h"
#include "model/relations.h"
#include "query/search_conditions.h"
#include "query/search_drafts.h"
#include "query/totaling_run.h"
#include "query/value_getters.h"
#include "tests/model/two_libraries.h"

namespace {

using T = FieldType;
using Numbers = std::vector<int32_t>;

// Customers (code, name, site with aliases, price with 2 decimals, day) and orders that name a
// customer by code and read its name, site, price and day through Relation fields.
class RelationReads : public TwoLibrariesTest {
protected:
    void SetUp() override {
        TwoLibrariesTest::SetUp();
        HDBValueGetterFactory::Slot::Install(&getters);
        HDBConditionFactory::Install(&factory);
        cCode = Make(C(), T::kString);
        cName = Make(C(), T::kString);
        cSite = Make(C(), T::kURL);
        CF(cSite)->SetProperty("Alias", Long(1));
        cPrice = Make(C(), T::kNumber);
        CF(cPrice)->SetProperty("Decimal", Long(2));
        cDay = Make(C(), T::kDate);
        oCust = Make(O(), T::kString);
        HRecord* ann = CreateRecordInDatabase(C(), 0);
        ann->SetValue(cCode, TextValue("C1"));
        ann->SetValue(cName, TextValue("Ann"));
        ann->SetValue(cSite, TextValue("http://ann.example/"));
        SetHiddenValue(ann, cSite, TextValue("Ann's page"));
        ann->SetValue(cPrice, Real(12.5));
        HValue day;
        ParseValueOfKind("2024/4/1", 8, day, true);
        ann->SetValue(cDay, day);
        HRecord* bob = CreateRecordInDatabase(C(), 0);
        bob->SetValue(cCode, TextValue("C2"));
        bob->SetValue(cName, TextValue("Bob"));
        bob->SetValue(cPrice, Real(3));
        // Orders 1-4: Ann, Bob, a customer that does not exist, Ann.
        for (const char* code : {"C1", "C2", "C9", "C1"}) CreateRecordInDatabase(O(), 0)->SetValue(oCust, TextValue(code));
        // Made after the customers: the relation indexes their codes once.
        relation = CreateFieldRelation("Customer", orders, oCust, customers, cCode, 0, 0, 0);
        rName = Related(cName);
        rSite = Related(cSite);
        rPrice = Related(cPrice);
        rDay = Related(cDay);
    }
    void TearDown() override {
        HDBConditionFactory::Install(nullptr);
        HDBValueGetterFactory::Slot::Install(nullptr);
        TwoLibrariesTest::TearDown();
    }
    HObject* Order(int32_t number) { return GetRecord(O(), number); }
    // A Relation field of the orders reading the customers' field rfid.
    int32_t Related(int32_t rfid) {
        HDBField* field = CreateField(O(), T::kRelation);
        field->SetProperty("RFID", Long(rfid));
        LinkFieldToRelation(GetFieldRelationById(O(), relation), *field);
        return Number(field);
    }
    Numbers Matches(HDBSearchCondition* condition) {
        if (condition == nullptr) return {-1};
        Numbers out;
        for (int32_t n = 1; n <= 4; ++n)
            if (condition->Match(Order(n))) out.push_back(n);
        return out;
    }
    // A one-item draft on field fid (0: any field).
    HDBSearchCondition* One(int32_t fid, const char* text, const char* expr) {
        draft = std::make_unique<HDBSearchDraft>();
        HDBSearchDraftCondition* c = draft->AddCondition(1);
        c->SetFID(fid != 0 ? std::to_string(fid).c_str() : "");
        c->SetText(text);
        c->SetExpr(expr);
        return factory.CreateFromQuery(orders, draft.get(), 0);
    }

    HDBValueGetterFactory getters;
    HDBSearchConditionFactory factory;
    std::unique_ptr<HDBSearchDraft> draft;
    int32_t relation = 0;
    int32_t cCode = 0, cName = 0, cSite = 0, cPrice = 0, cDay = 0;
    int32_t oCust = 0, rName = 0, rSite = 0, rPrice = 0, rDay = 0;
};

}  // namespace

TEST_F(RelationReads, GettersReadTheRelatedRecordsField) {
    HDBFieldValueGetter* name = getters.CreateFieldGetter(*OF(rName));
    EXPECT_STREQ(name->GetValue(Order(1)).AsString(), "Ann");
    EXPECT_STREQ(name->GetValue(Order(2)).AsString(), "Bob");
    ASSERT_NE(name->GetField(), nullptr);
    EXPECT_EQ(Number(name->GetField()), cName);
    EXPECT_EQ(name->GetRecord(Order(3)), nullptr);
    EXPECT_TRUE(name->GetValue(Order(3)).IsEmpty());
    EXPECT_EQ(name->IsValueEmpty(Order(3)), 0) << "no related record: not a failed value";

    // The URL options and the alias are the related field's and the related record's.
    HDBURLValueGetter* site = getters.CreateURLGetter(*OF(rSite));
    EXPECT_EQ(site->HasAlias(), 1);
    EXPECT_STREQ(site->GetAlias(Order(4)).GetText(), "Ann's page");
    EXPECT_EQ(site->GetAlias(Order(2)).GetLength(), 0);

    // Without its relation a Relation field reads nothing.
    RemoveFieldRelation(orders, relation);
    HDBFieldValueGetter* gone = getters.CreateFieldGetter(*OF(rName));
    EXPECT_EQ(gone->GetField(), nullptr);
    EXPECT_TRUE(gone->GetValue(Order(1)).IsEmpty());
}

TEST_F(RelationReads, SearchConditionsTakeTheRelatedFieldsRow) {
    struct Case {
        const char* what;
        int32_t* field;
        const char* text;
        const char* expr;
        Numbers expected;
    } cases[] = {
        {"text", &rName, "ann", "EQ", {1, 4}},
        {"text without a related record", &rName, "", "EQ", {3}},
        {"number", &rPrice, "12.5", "EQ", {1, 4}},
        {"number above", &rPrice, "5", "GR", {1, 4}},
        {"date", &rDay, "2024/4/1", "EQ", {1, 4}},
        {"address", &rSite, "ann.example", "CO", {1, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Matches(One(*c.field, c.text, c.expr)), c.expected);
    }
    EXPECT_EQ(Matches(One(0, "Bob", "EQ")), Numbers{2}) << "any field";
    EXPECT_EQ(Matches(factory.CreateFromText(orders, "Ann", 0)), (Numbers{1, 4})) << "a free word";
    EXPECT_EQ(Matches(factory.CreateFromText(orders, "2024/4/1", 0)), (Numbers{1, 4})) << "a free date";

    // A related field that is itself a Relation field leads nowhere.
    const int32_t chained = Related(Make(C(), T::kRelation));
    EXPECT_EQ(Matches(One(chained, "x", "EQ")), Numbers{});
}

TEST_F(RelationReads, ConditionFormatsReadThroughTheRelation) {
    HDBConditionFormats* list = GetOrCreateFormatConditions(GetOrCreateChild(O(), "Format", "Object"));
    HDBConditionFormat* format = list->NewConditionFormat();
    format->SetFID(rPrice);
    format->SetExpr("GR");
    format->SetValue(Long(10));
    std::string answers;
    for (int32_t n = 1; n <= 4; ++n) answers += format->Match(Order(n)) != 0 ? '1' : '0';
    EXPECT_EQ(answers, "1001");
}

TEST_F(RelationReads, TotalingsReadTheRelatedValue) {
    EXPECT_EQ(ReadTotalingFieldValue(O(), Order(1), rPrice).AsDouble(), 12.5);
    EXPECT_EQ(ReadTotalingFieldValue(O(), Order(2), rPrice).AsDouble(), 3.0);
    EXPECT_TRUE(ReadTotalingFieldValue(O(), Order(3), rPrice).IsEmpty());
    EXPECT_STREQ(ReadTotalingFieldValue(O(), Order(3), oCust).AsString(), "C9") << "own fields read their own value";
    EXPECT_STREQ(ReadTotalingGroupKey(nullptr, Order(2), Long(rName)).AsString(), "Bob");
}
