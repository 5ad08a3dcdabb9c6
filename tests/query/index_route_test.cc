// The two roads to a stored query's records agree: a plain equality that the index answers
// selects exactly the records that the query's search condition matches one by one, and a
// comparison whose candidates the index names lists what the walk over every record lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "model/index_search.h"
#include "model/record_maps.h"
#include "model/search_results.h"
#include "query/search_conditions.h"
#include "query/value_getters.h"
#include "tests/model/indexed_library.h"

namespace {

class IndexRouteTest : public IndexedLibraryTest {
protected:
    void SetUp() override {
        IndexedLibraryTest::SetUp();
        HDBValueGetterFactory::Slot::Install(&getters);
        HDBConditionFactory::Install(&factory);
    }
    void TearDown() override {
        HDBConditionFactory::Install(nullptr);
        HDBValueGetterFactory::Slot::Install(nullptr);
    }

    HDBValueGetterFactory getters;
    HDBSearchConditionFactory factory;
};

TEST_F(IndexRouteTest, IndexRouteSelectsWhatTheSearchRouteSelects) {
    const int32_t text = AddField(FieldType::kString, true);
    const int32_t number = AddField(FieldType::kNumber, true);
    const int32_t date = AddField(FieldType::kDate, true);
    const int32_t time = AddField(FieldType::kTime, true);
    Field(time)->SetProperty("Second", Long(1));
    const int32_t stamp = AddField(FieldType::kDateTime, true);
    Field(stamp)->SetProperty("Second", Long(1));
    const int32_t span = AddField(FieldType::kTimeSpan, true);
    const int32_t radio = AddField(FieldType::kRadio, true);
    const std::vector<int32_t> fids{text, number, date, time, stamp, span, radio};

    std::mt19937 rng(3301);
    // Few distinct values per field, so that most queries hit several records; "" leaves the
    // value out. Texts differ in case and width, which the two roads must treat alike.
    const char* const texts[] = {"abc", "ABC", "b", "\x82\xa0" /* あ */, "ab c", ""};
    const char* const choices[] = {"red", "green", "blue", "Red", "", ""};
    auto valueText = [&](int32_t fid) -> std::string {
        const int32_t n = static_cast<int32_t>(rng() % 6);
        if (fid == text) return texts[n];
        if (fid == radio) return choices[n];
        if (n == 5) return "";
        if (fid == number) return std::to_string(n * 7 - 10) + (n % 2 ? ".25" : "");
        if (fid == date) return "2025/" + std::to_string(n + 1) + "/" + std::to_string(2 * n + 1);
        if (fid == time) return std::to_string(8 + n) + ":15:0" + std::to_string(n);
        if (fid == stamp) return "2025/6/" + std::to_string(n % 3 + 1) + (n < 3 ? "" : " 12:00:0" + std::to_string(n % 2));
        return std::to_string(n * 25) + ":30:00";
    };
    for (int32_t i = 0; i < 400; ++i) {
        std::vector<std::pair<int32_t, HValue>> values;
        for (int32_t fid : fids) {
            const std::string t = valueText(fid);
            if (!t.empty()) values.emplace_back(fid, HDBIndexSearch::ConvertKey(Field(fid)->GetType(), t.c_str()));
        }
        AddRecord(10, values);
    }
    ASSERT_EQ(FlushDatabase(library), 1);

    int32_t hits = 0;
    for (int32_t q = 0; q < 120; ++q) {
        const int32_t fid = fids[rng() % fids.size()];
        std::string t;
        while (t.empty()) t = valueText(fid);
        // A date alone names a whole day and goes to the search route (below).
        if (fid == stamp && t.find(' ') == std::string::npos) t += " 00:00:00";
        SCOPED_TRACE(std::to_string(fid) + " '" + t + "'");
        HObject* query = Query(fid, t.c_str());
        ASSERT_TRUE(CanUseIndexForQuery(Inner(), query));

        HObject* rowSet = OpenRecordRowSet(Inner(), library, nullptr, false, 0, 0, query, nullptr, 15, false);
        ASSERT_NE(dynamic_cast<HDBSearchResultCollection*>(rowSet), nullptr);
        rowSet->SetProperty("Rows", Long(0));
        std::vector<int32_t> byIndex = Numbers(rowSet);
        std::sort(byIndex.begin(), byIndex.end());

        HDBSearchCondition* condition = factory.CreateFromQuery(library, query, 15);
        ASSERT_NE(condition, nullptr);
        std::vector<int32_t> bySearch;
        HObject* inner = Inner();
        const int32_t last = inner->GetProperty("LastNumber").AsInt();
        for (int32_t n = 1; n <= last; ++n)
            if (HObject* record = GetRecord(inner, n); record != nullptr && condition->Match(record)) bySearch.push_back(n);

        EXPECT_EQ(byIndex, bySearch);
        hits += static_cast<int32_t>(bySearch.size());
    }
    EXPECT_GT(hits, 120);  // the queries found records, so the comparison said something

    // A DateTime query with a date alone selects the whole day, not only its midnight.
    HObject* day = Query(stamp, "2025/6/1");
    EXPECT_FALSE(CanUseIndexForQuery(Inner(), day));
    HObject* rowSet = OpenRecordRowSet(Inner(), library, nullptr, false, 0, 0, day, nullptr, 15, true);
    ASSERT_NE(rowSet, nullptr);
    EXPECT_EQ(dynamic_cast<HDBSearchResultCollection*>(rowSet), nullptr);
}

// Both roads list the selected records in the same order, for every order a list page asks
// for and every pair of direction flags: a map walks from its end unless "ascending" clears its
// reversal, and the index route's collection runs descending unless it is told the same.
TEST_F(IndexRouteTest, IndexRouteOrdersAsTheSearchRouteDoes) {
    const int32_t key = AddField(FieldType::kString, true);
    const int32_t twin = AddField(FieldType::kString, false);
    const int32_t number = AddField(FieldType::kNumber, true);
    const int32_t text = AddField(FieldType::kString, true);
    // Keys "k" and "x" alternate; the order fields run against the record numbers.
    const char* const words[] = {"pear", "apple", "fig", "kiwi", "date", "lime", "plum", "yuzu"};
    for (int32_t i = 0; i < 24; ++i) {
        const HValue selected = Text(i % 3 == 2 ? "x" : "k");
        AddRecord(10, {{key, selected}, {twin, selected}, {number, Long((i * 7) % 24)}, {text, Text(words[i % 8])}});
    }
    ASSERT_EQ(FlushDatabase(library), 1);
    HObject* byIndex = Query(key, "k");
    HObject* bySearch = Query(twin, "k");
    ASSERT_TRUE(CanUseIndexForQuery(Inner(), byIndex));
    ASSERT_FALSE(CanUseIndexForQuery(Inner(), bySearch));

    auto list = [&](HObject* query, const char* order, bool ascending, bool reverse) {
        HObject* rowSet = OpenRecordRowSet(Inner(), library, order, ascending, 0, 0, query, nullptr, 15, false, false, reverse);
        EXPECT_NE(rowSet, nullptr);
        if (rowSet == nullptr) return std::vector<int32_t>{};
        rowSet->SetProperty("Rows", Long(0));
        return Numbers(rowSet);
    };
    const std::string numberOrder = std::to_string(number), textOrder = std::to_string(text);
    struct Case {
        bool ascending, reverse;
    };
    // Neither flag first, while the maps are as they were loaded.
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
        for (const char* order : {static_cast<const char*>(nullptr), "m", numberOrder.c_str(), textOrder.c_str()}) {
            SCOPED_TRACE(std::string(order != nullptr ? order : "none") + (c.ascending ? " ascending" : "") +
                         (c.reverse ? " reverse" : ""));
            const std::vector<int32_t> searched = list(bySearch, order, c.ascending, c.reverse);
            EXPECT_EQ(searched.size(), 16u);
            EXPECT_EQ(list(byIndex, order, c.ascending, c.reverse), searched);
        }
    }
    // The record-number order itself, so that the comparison is not of two wrong lists.
    std::vector<int32_t> expected;
    for (int32_t n = 1; n <= 24; ++n)
        if (n % 3 != 0) expected.push_back(n);
    EXPECT_EQ(list(byIndex, nullptr, true, false), expected);
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(list(byIndex, nullptr, false, true), expected);
}

// A comparison on an indexed Number field lets the walk pass over the records the index rules
// out; the pages, their links and the hit count stay those of the same comparison on a field
// without an index. Values stored as longs and as texts (the search reads a text as a number)
// are among the candidates too.
TEST_F(IndexRouteTest, ComparisonCandidatesLeaveTheListAsItWas) {
    const int32_t indexed = AddField(FieldType::kNumber, true);
    const int32_t plain = AddField(FieldType::kNumber, false);
    std::mt19937 rng(77);
    for (int32_t i = 0; i < 300; ++i) {
        HValue value;
        switch (rng() % 10) {
            case 0: break;  // no value
            case 1: value = Long(static_cast<int32_t>(rng() % 200) - 20); break;
            case 2: value = Text(std::to_string(rng() % 200).c_str()); break;
            default: value.SetDouble(static_cast<double>(rng() % 2000) / 10 - 20); break;
        }
        std::vector<std::pair<int32_t, HValue>> values;
        if (!value.IsEmpty()) values = {{indexed, value}, {plain, value}};
        AddRecord(10, values);
    }
    ASSERT_EQ(FlushDatabase(library), 1);

    auto page = [&](HObject* query, int32_t rows, const char* order, bool ascending) {
        HObject* rowSet = OpenRecordRowSet(Inner(), library, order, ascending, 0, 0, query, nullptr, 15, false);
        EXPECT_NE(rowSet, nullptr);
        if (rowSet == nullptr) return std::string();
        rowSet->SetProperty("Rows", Long(rows));
        // The count before the page: it counts only while no page is filled.
        const std::string hits = rowSet->GetProperty("HitCount").AsString();
        std::string shown;
        for (int32_t n : Numbers(rowSet)) shown += std::to_string(n) + " ";
        return shown + "| next " + rowSet->GetProperty("Next").AsString() + " hits " + hits;
    };
    struct Case {
        const char* expr;
        const char* bound;
        bool narrowed;  // the index names the candidates (few enough)
    };
    const Case cases[] = {
        {"LT", "-5", true}, {"LE", "-5", true}, {"LE", "0", true}, {"GR", "150.5", true}, {"GE", "150.5", true},
        {"GE", "170", true}, {"LT", "10", true}, {"LT", "100", false}, {"GR", "-100", false}, {"LT", "-1000", true},
        {"LT", "abc", false},
    };
    const std::string byNumber = std::to_string(indexed);
    int32_t shown = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.expr) + " " + c.bound);
        HObject* narrowed = Query(indexed, c.bound, c.expr);
        std::vector<uint32_t> ids;
        EXPECT_EQ(ReadComparisonCandidates(Inner(), narrowed, ids), c.narrowed);
        HObject* walked = Query(plain, c.bound, c.expr);
        for (const int32_t rows : {0, 7}) {
            for (const char* order : {static_cast<const char*>(nullptr), byNumber.c_str()}) {
                const std::string expected = page(walked, rows, order, false);
                EXPECT_EQ(page(narrowed, rows, order, false), expected) << (order ? order : "by number");
                shown += static_cast<int32_t>(expected.find('|') > 4);
            }
        }
    }
    EXPECT_GT(shown, 20);  // most cases listed records, so the lists said something

    // Two conditions, a second group or an equality are left to their own roads.
    HDBQuery* two = Query(indexed, "10", "LT");
    HObject* item = two->AddConditionItem(1);
    item->SetProperty("FID", Long(indexed));
    item->SetProperty("Text", Text("0"));
    item->SetProperty("Expr", Text("GR"));
    std::vector<uint32_t> ids;
    EXPECT_FALSE(ReadComparisonCandidates(Inner(), two, ids));
    EXPECT_FALSE(ReadComparisonCandidates(Inner(), Query(indexed, "10", "EQ"), ids));
    EXPECT_FALSE(ReadComparisonCandidates(Inner(), Query(plain, "10", "LT"), ids));
}

}  // namespace
