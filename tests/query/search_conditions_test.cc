// The free-text conditions of the factory and their ownership.
#include <gtest/gtest.h>

#include "query/search_conditions.h"
#include "tests/objstore/store_fixture.h"

class SearchConditionsTest : public StoreTest {};

TEST_F(SearchConditionsTest, TextsMatchRecordInformation) {
    HTarget* record = StoredTarget("r");
    record->SetProperty("Creater", "Tanaka");
    record->SetProperty("RNumber", 42);
    HDBTextConditionFactory factory;
    HStringList both, mixed;
    both.AddTail("tanaka");
    both.AddTail("42");
    mixed.AddTail("tanaka");
    mixed.AddTail("yamada");
    struct Case {
        const char* what;
        HDBSearchCondition* condition;
        int32_t match;
    } cases[] = {
        {"one text", factory.CreateFromText(1, "TANAKA", 0), 1},
        {"a text found nowhere", factory.CreateFromText(1, "yamada", 0), 0},
        {"every text", factory.CreateFromTexts(1, both, 0), 1},
        {"one of the texts missing", factory.CreateFromTexts(1, mixed, 0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.condition, nullptr);
        EXPECT_EQ(c.condition->Match(record), c.match);
    }
    EXPECT_EQ(factory.CreateFromText(1, "", 0), nullptr);
    EXPECT_EQ(factory.CreateFromTexts(1, HStringList(), 0), nullptr);
    EXPECT_EQ(factory.CreateFromQuery(1, record, 0), nullptr);
    EXPECT_EQ(factory.GetOwnedCount(), 4);
    factory.Release(cases[0].condition);
    factory.Release(cases[0].condition);
    EXPECT_EQ(factory.GetOwnedCount(), 3);
}
