// Queries on numbers, dates and ASCII texts over a generated library select the same records as
// SQLite with the equivalent WHERE clause on the same data.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>
#include <string>
#include <vector>

#include "model/field_codec.h"
#include "model/fields.h"
#include "model/records.h"
#include "query/search_conditions.h"
#include "query/search_drafts.h"
#include "query/value_getters.h"
#include "tests/model/model_fixture.h"

namespace {

// Puts the same random rows into a library and into an in-memory SQLite table. Record number i and
// column n are the same number, so the two sides can be compared as plain lists of numbers.
class SearchOracleTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // The slot points to a member of this fixture, so TearDown has to empty it before the
        // fixture is destroyed.
        HDBValueGetterFactory::Slot::Install(&getters);
        library = Number(MakeLibrary("Generated"));
        inner = GetDatabaseInner(library, false);
        // The IDs are kept because the drafts name a field by its number.
        number = static_cast<int32_t>(CreateField(inner, FieldType::kNumber)->GetID());
        date = static_cast<int32_t>(CreateField(inner, FieldType::kDate)->GetID());
        text = static_cast<int32_t>(CreateField(inner, FieldType::kString)->GetID());
        ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        // Every row gets all three values, so the different handling of NULL in SQL never comes
        // into play, for instance with <>.
        Exec("CREATE TABLE t (n INTEGER PRIMARY KEY, num REAL, d TEXT, s TEXT)");
        // A fixed seed gives the same sequence in every run, so a failing query can be repeated.
        std::mt19937 random(20261212);
        const char* words[] = {"alpha", "Beta", "gamma", "delta", "ALPHA beta", "epsilon", "zeta"};
        for (int32_t i = 1; i <= kRecords; ++i) {
            HRecord* record = CreateRecordInDatabase(inner, 0);
            ASSERT_NE(record, nullptr);
            // Gives -20 to 20.75 in quarters: 7 and 3 make -13 + 0.75 = -12.25. The cast comes
            // before the subtraction because the unsigned remainder would wrap below 0. Quarters
            // are exact in a double and in the six decimals of std::to_string, so equality means
            // the same on both sides.
            double amount = static_cast<int32_t>(random() % 41) - 20 + (random() % 4) * 0.25;
            HValue v;
            v.SetDouble(amount);
            record->SetValue(number, v);
            HDate day;
            // Days stop at 28, so every month has the day drawn.
            day.Set(2020 + static_cast<int32_t>(random() % 3), 1 + static_cast<int32_t>(random() % 12),
                    1 + static_cast<int32_t>(random() % 28));
            HValue dv;
            dv.SetDate(day);
            record->SetValue(date, dv);
            const char* word = words[random() % 7];
            record->SetValue(text, Text(word));
            char iso[32];
            // The zeros matter: SQLite compares this column as text, and only padded dates sort in
            // calendar order, "2021-03-07" before "2021-11-02".
            std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", day.year, day.month, day.day);
            Exec("INSERT INTO t VALUES (" + std::to_string(i) + ", " + std::to_string(amount) + ", '" + iso + "', '" +
                 word + "')");
        }
    }
    void TearDown() override {
        sqlite3_close(db);
        HDBValueGetterFactory::Slot::Install(nullptr);
    }
    // ASSERT leaves only this helper, not its caller. After a failed statement SetUp goes on, but
    // the test is marked as failed.
    void Exec(const std::string& sql) { ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
    std::vector<int32_t> Sql(const std::string& where) {
        std::vector<int32_t> out;
        sqlite3_stmt* statement = nullptr;
        std::string sql = "SELECT n FROM t WHERE " + where + " ORDER BY n";
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
        while (sqlite3_step(statement) == SQLITE_ROW) out.push_back(sqlite3_column_int(statement, 0));
        // A statement left open would make sqlite3_close in TearDown fail as busy.
        sqlite3_finalize(statement);
        return out;
    }
    // Tests the records one by one in rising order, which matches the ORDER BY of Sql. A null
    // condition selects nothing.
    std::vector<int32_t> Ours(HDBSearchCondition* condition) {
        std::vector<int32_t> out;
        if (condition == nullptr) return out;
        for (int32_t n = 1; n <= kRecords; ++n)
            if (condition->Match(GetRecord(inner, n))) out.push_back(n);
        return out;
    }

    static constexpr int32_t kRecords = 300;
    HDBValueGetterFactory getters;
    HDBSearchConditionFactory factory;
    int32_t library = 0;
    HObject* inner = nullptr;
    int32_t number = 0, date = 0, text = 0;
    sqlite3* db = nullptr;
};

// Each round builds one random query twice, as a draft and as a WHERE clause. Both get their parts
// in the same step, so a new kind of condition has to be added to both.
TEST_F(SearchOracleTest, RandomQueriesSelectWhatSqliteSelects) {
    std::mt19937 random(7);
    struct Op {
        const char* name;
        const char* sql;
    };
    const Op numberOps[] = {{"EQ", "="}, {"NE", "<>"}, {"GR", ">"}, {"GE", ">="}, {"LT", "<"}, {"LE", "<="}};
    // Dates have their own names for the inclusive comparisons, AE and BE, where numbers use GE
    // and LE.
    const Op dateOps[] = {{"EQ", "="}, {"NE", "<>"}, {"AE", ">="}, {"BE", "<="}};
    // "eta" is contained in three of the words but equals none, so CO and EQ must differ on it.
    // "x" is in no word and gives the empty result.
    const char* needles[] = {"alpha", "BETA", "a", "eta", "zeta", "x"};
    for (int32_t round = 0; round < 150; ++round) {
        HDBSearchDraft draft;
        std::string where;
        const int32_t groups = 1 + static_cast<int32_t>(random() % 2);
        for (int32_t g = 1; g <= groups; ++g) {
            const int32_t orFlag = static_cast<int32_t>(random() % 2);
            draft.SetOR(g, orFlag);
            std::string group;
            const int32_t items = 1 + static_cast<int32_t>(random() % 3);
            for (int32_t i = 0; i < items; ++i) {
                HDBSearchDraftCondition* c = draft.AddCondition(g);
                std::string clause;
                switch (random() % 3) {
                    case 0: {
                        const Op& op = numberOps[random() % 6];
                        // The same range and steps as the stored amounts, so that EQ also finds
                        // records.
                        double value = static_cast<int32_t>(random() % 41) - 20 + (random() % 4) * 0.25;
                        c->SetFID(std::to_string(number).c_str());
                        c->SetText(std::to_string(value).c_str());
                        c->SetExpr(op.name);
                        clause = "num " + std::string(op.sql) + " " + std::to_string(value);
                        break;
                    }
                    case 1: {
                        const Op& op = dateOps[random() % 4];
                        int32_t y = 2020 + static_cast<int32_t>(random() % 3), m = 1 + static_cast<int32_t>(random() % 12),
                                d = 1 + static_cast<int32_t>(random() % 28);
                        c->SetFID(std::to_string(date).c_str());
                        // The draft gets the date with slashes and without padding, such as
                        // 2021/3/7, while SQLite gets the padded form of its column.
                        c->SetText((std::to_string(y) + "/" + std::to_string(m) + "/" + std::to_string(d)).c_str());
                        c->SetExpr(op.name);
                        char iso[32];
                        std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", y, m, d);
                        clause = "d " + std::string(op.sql) + " '" + iso + "'";
                        break;
                    }
                    default: {
                        const char* needle = needles[random() % 6];
                        const bool contains = random() % 2;
                        c->SetFID(std::to_string(text).c_str());
                        c->SetText(needle);
                        c->SetExpr(contains ? "CO" : "EQ");
                        // Both operators ignore case, but instr and = in SQLite don't, so both
                        // sides are lowered. SQLite's lower changes ASCII letters only, which is
                        // enough for these words.
                        clause = contains ? "instr(lower(s), lower('" + std::string(needle) + "')) > 0"
                                          : "lower(s) = lower('" + std::string(needle) + "')";
                        break;
                    }
                }
                // The flag of a group joins the conditions inside it; the groups themselves are
                // joined by AND. Flags 1 and 0 with two conditions each give ((a) OR (b)) AND ((c)
                // AND (d)), and the brackets keep SQL's own precedence out of it.
                if (!group.empty()) group += orFlag ? " OR " : " AND ";
                group += "(" + clause + ")";
            }
            if (!where.empty()) where += " AND ";
            where += "(" + group + ")";
        }
        HDBSearchCondition* condition = factory.CreateFromQuery(library, &draft, 0);
        ASSERT_NE(condition, nullptr) << where;
        EXPECT_EQ(Ours(condition), Sql(where)) << where;
        // The condition goes back to the factory that made it, after Ours has used it for the last
        // time. A failed comparison above doesn't skip this, because EXPECT goes on.
        factory.Release(condition);
    }
}

}  // namespace
