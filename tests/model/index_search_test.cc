// Index searches: numbering keys, key conversion by type, the index each right reads (creator
// copies included), and the index route against a scan of every record.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "model/index_search.h"
#include "model/record_maps.h"
#include "model/search_results.h"
#include "model/sort_compare.h"
#include "tests/model/indexed_library.h"
#include "tests/support/raised_code.h"

namespace {

HValue DateValue(int32_t y, int32_t m, int32_t d) {
    HValue v;
    v.SetDate(HDate{static_cast<int16_t>(y), static_cast<int8_t>(m), static_cast<int8_t>(d)});
    return v;
}
HValue TimeValue(int32_t h, int32_t m, int32_t s) {
    HValue v;
    v.SetTime(HTime{static_cast<int8_t>(h), static_cast<int8_t>(m), static_cast<int8_t>(s), 0});
    return v;
}
HValue DateTimeValue(int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, int32_t s) {
    HValue v;
    v.SetDateTime(HDateTime{HDate{static_cast<int16_t>(y), static_cast<int8_t>(mo), static_cast<int8_t>(d)},
                            HTime{static_cast<int8_t>(h), static_cast<int8_t>(mi), static_cast<int8_t>(s), 0}});
    return v;
}
HValue DoubleValue(double d) {
    HValue v;
    v.SetDouble(d);
    return v;
}

}  // namespace

using IndexSearchTest = IndexedLibraryTest;

TEST_F(IndexSearchTest, NumberingSearchesTheDisplayedText) {
    const int32_t fid = AddField(FieldType::kNumbering, true);
    Field(fid)->SetProperty("Prefix", Text("No."));
    const int32_t padded = AddRecord(10, {{fid, Text("No.0007")}})->GetProperty("RNumber").AsInt();
    const int32_t plain = AddRecord(10, {{fid, Text("No.7")}})->GetProperty("RNumber").AsInt();
    const int32_t bare = AddRecord(10, {{fid, Text("7")}})->GetProperty("RNumber").AsInt();
    HObject* query = Query(fid, "7");

    Field(fid)->SetProperty("ZeroSuppress", Long(4));
    EXPECT_EQ(Numbers(OpenQueryIndexRowSet(Inner(), query, HValue(), false, 15, false)), std::vector<int32_t>{padded});
    Field(fid)->RemoveProperty("ZeroSuppress");
    EXPECT_EQ(Numbers(OpenQueryIndexRowSet(Inner(), query, HValue(), false, 15, false)), std::vector<int32_t>{plain});
    EXPECT_EQ(Numbers(OpenQueryIndexRowSet(Inner(), query, HValue(), false, 15, true)), std::vector<int32_t>{bare});
    // The row set takes the same route and passes the flag on.
    EXPECT_EQ(Numbers(OpenRecordRowSet(Inner(), library, nullptr, false, 0, 0, query, nullptr, 15, false, true)),
              std::vector<int32_t>{bare});

    // Missing parts of the query are errors, not empty results.
    HObject* empty = GetOrCreateQueries(Inner())->NewQuery();
    EXPECT_EQ(RaisedCode([&] { OpenQueryIndexRowSet(Inner(), empty, HValue(), false, 15, false); }), 501);
    EXPECT_EQ(RaisedCode([&] { OpenQueryIndexRowSet(Inner(), Query(9999, "7"), HValue(), false, 15, false); }), 501);
    EXPECT_EQ(RaisedCode([&] { HDBIndexSearch::OpenFieldValueRowSetById(Inner(), 9999, "7", HValue(), false, 15); }),
              501);
}

TEST_F(IndexSearchTest, KeyConversionByType) {
    HValue span;
    span.SetLong(3723);
    struct Case {
        FieldType type;
        const char* text;
        HValue key;
    } cases[] = {
        {FieldType::kNumber, "12.5", DoubleValue(12.5)},
        {FieldType::kCalc, "3", DoubleValue(3)},
        {FieldType::kNumber, "abc", DoubleValue(0)},  // the runtime's conversion, as stored
        {FieldType::kDate, "2024/03/05", DateValue(2024, 3, 5)},
        {FieldType::kDate, "March", HValue()},
        {FieldType::kTime, "10:20:30", TimeValue(10, 20, 30)},
        {FieldType::kTime, "25:00", HValue()},
        {FieldType::kDateTime, "2024/03/05 10:20:30", DateTimeValue(2024, 3, 5, 10, 20, 30)},
        {FieldType::kDateTime, "2024/03/05", HValue()},
        {FieldType::kDateTime, "soon", HValue()},
        {FieldType::kTimeSpan, "1:02:03", span},
        {FieldType::kTimeSpan, "long", HValue()},
        {FieldType::kString, "2024/03/05", Text("2024/03/05")},
        {FieldType::kNumbering, "No.7", Text("No.7")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(FieldTypeName(c.type)) + " " + c.text);
        const HValue key = HDBIndexSearch::ConvertKey(c.type, c.text);
        if (c.type == FieldType::kDateTime && std::string(c.text) == "2024/03/05") {
            // A date alone is a date-time: the day at whatever time parsing gives it.
            EXPECT_EQ(key.GetType(), kValueDateTime);
            EXPECT_EQ(key.AsDate().Compare(HDate{2024, 3, 5}), 0);
            continue;
        }
        EXPECT_EQ(key.GetType(), c.key.GetType());
        EXPECT_EQ(key.Compare(c.key), 0) << key.AsString();
    }

    // A TimeCalc field keys by its result kind: a sum is a time span; without a calculator its
    // keys are texts.
    HDBField* calc = Field(AddField(FieldType::kTimeCalc, true));
    EXPECT_EQ(HDBIndexSearch::KeyType(Inner(), calc), FieldType::kTimeCalc);
    EXPECT_EQ(HDBIndexSearch::ConvertKeyForField(Inner(), calc, "1:02:03").GetType(), kValueString);
    GetOrCreateChild(calc, "TimeCalc", "Object")->SetProperty("CalcType", Text("Sum"));
    EXPECT_EQ(HDBIndexSearch::KeyType(Inner(), calc), FieldType::kTimeSpan);
    EXPECT_EQ(HDBIndexSearch::ConvertKeyForField(Inner(), calc, "1:02:03").Compare(span), 0);

    // Text that does not parse finds the records without a value.
    const int32_t date = AddField(FieldType::kDate, true);
    const int32_t valued = AddRecord(10, {{date, DateValue(2024, 3, 5)}})->GetProperty("RNumber").AsInt();
    const int32_t blank = AddRecord(10, {})->GetProperty("RNumber").AsInt();
    EXPECT_EQ(Numbers(HDBIndexSearch::OpenFieldValueRowSetById(Inner(), date, "2024/3/5", HValue(), false, 15)),
              std::vector<int32_t>{valued});
    EXPECT_EQ(Numbers(HDBIndexSearch::OpenFieldValueRowSetById(Inner(), date, "someday", HValue(), false, 15)),
              std::vector<int32_t>{blank});
}

TEST_F(IndexSearchTest, RightsChooseTheIndexOrTheCreatorCopy) {
    const int32_t fid = AddField(FieldType::kString, true);
    const int32_t plain = AddField(FieldType::kString, false);
    SetDatabaseAccessEntry(Inner(), Text("Creator"), true, true, false, true);
    // Records 1 and 3 are user 10's, 2 and 4 user 11's; all hold "x".
    for (int32_t creator : {10, 11, 10, 11}) AddRecord(creator, {{fid, Text("x")}, {plain, Text("x")}});
    const std::vector<int32_t> all{4, 3, 2, 1}, mine{3, 1}, none{};
    auto search = [&](int32_t right) {
        return Numbers(HDBIndexSearch::OpenFieldValueRowSetById(Inner(), fid, "x", HValue(), false, right));
    };
    struct Case {
        const char* what;
        int32_t all;      // the library's "All" mask
        int32_t creator;  // its "Creator" mask
        int32_t right;
        std::vector<int32_t> found;
    } cases[] = {
        {"full rights, read", 15, 15, 1, all},
        {"full rights, write", 15, 15, 2, all},
        {"full rights, delete", 15, 15, 8, all},
        {"no test", 0, 0, 15, all},
        {"creator read only", 0, 1, 1, mine},
        {"creator write only", 0, 2, 2, mine},
        {"creator delete only", 0, 8, 8, mine},
        {"creator may not read", 0, 2, 1, none},
        {"creator may not delete", 0, 1, 8, none},
        {"a right that is no bit", 15, 15, 4, none},
        {"a mix of bits", 15, 15, 3, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GetAccess(Inner())->SetProperty("All", Long(c.all));
        GetAccess(Inner())->SetProperty("Creator", Long(c.creator));
        EXPECT_EQ(search(c.right), c.found);
    }
    // Another user's copy holds only his records; a guest has none.
    GetAccess(Inner())->SetProperty("All", Long(0));
    GetAccess(Inner())->SetProperty("Creator", Long(15));
    users.current = 11;
    EXPECT_EQ(search(1), (std::vector<int32_t>{4, 2}));
    users.current = 0;
    EXPECT_EQ(search(1), none);

    // A field the user may not read or write gives nothing for those rights, even with every
    // library right.
    users.current = 10;
    GetAccess(Inner())->SetProperty("All", Long(15));
    SetFieldAccessEntry(library, fid, Text("All"), false, false);
    EXPECT_EQ(search(1), none);
    EXPECT_EQ(search(2), none);
    EXPECT_EQ(search(8), all);
    EXPECT_EQ(search(15), all);

    // A field without a value index answers an empty collection though every record matches.
    HObject* result = HDBIndexSearch::OpenFieldValueRowSetById(Inner(), plain, "x", HValue(), false, 15);
    EXPECT_EQ(Numbers(result), none);
    EXPECT_EQ(result->GetProperty("HitCount").AsInt(), 0);
}

// A generated library: random values (empty ones among them) in indexed fields of each keyed
// type, and random eligible queries; the index route must find exactly the records whose value
// equals the query's key, in the order of the result rows.
TEST_F(IndexSearchTest, IndexRouteFindsWhatAScanFinds) {
    const int32_t text = AddField(FieldType::kString, true);
    const int32_t number = AddField(FieldType::kNumber, true);
    const int32_t date = AddField(FieldType::kDate, true);
    const int32_t time = AddField(FieldType::kTime, true);
    Field(time)->SetProperty("Second", Long(1));
    const int32_t span = AddField(FieldType::kTimeSpan, true);
    std::mt19937 rng(33);
    const char* const texts[] = {"a", "A", "b", "\x82\xa0", "ab", ""};
    auto valueText = [&](int32_t fid) -> std::string {
        const int32_t n = static_cast<int32_t>(rng() % 6);
        if (fid == text) return texts[n];
        if (n == 5) return "";
        if (fid == number) return std::to_string(n * 3) + (n % 2 ? ".5" : "");
        if (fid == date) return "2024/3/" + std::to_string(n + 1);
        if (fid == time) return "10:0" + std::to_string(n) + ":30";
        return std::to_string(n) + ":00:00";
    };
    auto typeOf = [&](int32_t fid) { return Field(fid)->GetType(); };
    const std::vector<int32_t> fids{text, number, date, time, span};
    for (int32_t i = 0; i < 300; ++i) {
        std::vector<std::pair<int32_t, HValue>> values;
        for (int32_t fid : fids) {
            const std::string t = valueText(fid);
            if (!t.empty()) values.emplace_back(fid, HDBIndexSearch::ConvertKey(typeOf(fid), t.c_str()));
        }
        AddRecord(10 + i % 2, values);
    }
    ASSERT_EQ(FlushDatabase(library), 1);

    for (int32_t q = 0; q < 60; ++q) {
        const int32_t fid = fids[rng() % fids.size()];
        std::string t;
        while (t.empty()) t = valueText(fid);  // an empty text is never eligible
        SCOPED_TRACE(std::to_string(fid) + " '" + t + "'");
        HObject* query = Query(fid, t.c_str());
        ASSERT_TRUE(CanUseIndexForQuery(Inner(), query));
        const std::string order = rng() % 2 ? std::to_string(number) : "";
        const bool ascending = rng() % 2 != 0;
        HObject* rowSet = OpenRecordRowSet(Inner(), library, order.empty() ? nullptr : order.c_str(), ascending, 0, 0,
                                           query, nullptr, 1, false);
        ASSERT_NE(dynamic_cast<HDBSearchResultCollection*>(rowSet), nullptr);
        rowSet->SetProperty("Rows", Long(0));

        // The scan: every record whose value is the key, ordered as the rows must be.
        const HValue key = HDBIndexSearch::ConvertKey(typeOf(fid), t.c_str());
        struct Hit {
            HValue sort;
            uint32_t id;
            int32_t number;
        };
        std::vector<Hit> hits;
        HObject* inner = Inner();
        const int32_t last = inner->GetProperty("LastNumber").AsInt();
        for (int32_t n = 1; n <= last; ++n) {
            HRecord* record = AsRecord(GetRecord(inner, n));
            if (record == nullptr || CompareSortValues(record->GetValue(fid), key) != 0) continue;
            hits.push_back({order.empty() ? Long(n) : record->GetValue(number), record->GetID(), n});
        }
        std::sort(hits.begin(), hits.end(), [&](const Hit& a, const Hit& b) {
            int32_t c = CompareSortValues(a.sort, b.sort);
            if (c == 0) c = a.id < b.id ? -1 : (a.id > b.id ? 1 : 0);
            return ascending ? c < 0 : c > 0;
        });
        std::vector<int32_t> expected;
        for (const Hit& h : hits) expected.push_back(h.number);
        EXPECT_EQ(Numbers(rowSet), expected);
        EXPECT_EQ(rowSet->GetProperty("HitCount").AsInt(), static_cast<int32_t>(expected.size()));
    }
}

TEST_F(IndexSearchTest, OnlyPlainEqualitiesTakeTheIndexRoute) {
    const int32_t text = AddField(FieldType::kString, true);
    const int32_t plain = AddField(FieldType::kString, false);
    const int32_t date = AddField(FieldType::kDate, true);
    const int32_t time = AddField(FieldType::kTime, true);
    const int32_t timed = AddField(FieldType::kTime, true);
    Field(timed)->SetProperty("Second", Long(1));
    const int32_t stamp = AddField(FieldType::kDateTime, true);
    Field(stamp)->SetProperty("Second", Long(1));
    const int32_t sum = AddField(FieldType::kTimeCalc, true);
    GetOrCreateChild(Field(sum), "TimeCalc", "Object")->SetProperty("CalcType", Text("Sum"));
    const int32_t user = AddField(FieldType::kUser, true);
    struct Case {
        int32_t fid;
        const char* text;
        const char* expr;
        bool eligible;
    } cases[] = {
        {text, "a", "EQ", true},     {text, "a", "eq", true},         {text, "a", "NE", false},
        {text, "", "EQ", false},     {plain, "a", "EQ", false},       {9999, "a", "EQ", false},
        {date, "2024/3/5", "EQ", true}, {date, "Today", "EQ", false}, {date, "Day", "EQ", false},
        {time, "10:00:00", "EQ", false}, {timed, "10:00:00", "EQ", true},
        // A date alone is a whole day to the search route, which the index cannot answer.
        {stamp, "2024/3/5 10:00:00", "EQ", true}, {stamp, "2024/3/5", "EQ", false},
        {stamp, "Today", "EQ", false}, {sum, "1:00:00", "EQ", true},
        // A user is searched by his present name; the index keys the names the records stored.
        {user, "hanako", "EQ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fid) + " " + c.text + " " + c.expr);
        EXPECT_EQ(CanUseIndexForQuery(Inner(), Query(c.fid, c.text, c.expr)), c.eligible);
    }
    // Two conditions, or a second group with items, search record by record.
    HDBQuery* two = Query(text, "a");
    two->AddConditionItem(1);
    EXPECT_FALSE(CanUseIndexForQuery(Inner(), two));
    HDBQuery* grouped = Query(text, "a");
    grouped->GetOrCreateConditionList(2);
    EXPECT_TRUE(CanUseIndexForQuery(Inner(), grouped)) << "an empty second group";
    grouped->AddConditionItem(2);
    EXPECT_FALSE(CanUseIndexForQuery(Inner(), grouped));
}

TEST_F(IndexSearchTest, IndexRouteStartsAtTheStartRecord) {
    const int32_t text = AddField(FieldType::kString, true);
    for (int32_t i = 0; i < 6; ++i) AddRecord(10, {{text, Text("k")}});
    HObject* query = Query(text, "k");
    HObject* rowSet = OpenRecordRowSet(Inner(), library, nullptr, false, 4, 0, query, nullptr, 1, false);
    rowSet->SetProperty("Rows", Long(2));
    EXPECT_EQ(Numbers(rowSet), (std::vector<int32_t>{4, 3}));
    EXPECT_EQ(rowSet->GetProperty("Next").AsInt(), 2);
    EXPECT_EQ(rowSet->GetProperty("Prev").AsInt(), 6);
    // A start record that no longer exists starts at the beginning.
    rowSet = OpenRecordRowSet(Inner(), library, nullptr, false, 77, 0, query, nullptr, 1, false);
    rowSet->SetProperty("Rows", Long(2));
    EXPECT_EQ(Numbers(rowSet), (std::vector<int32_t>{6, 5}));
    // The user's page size applies: 20 for a user without a profile.
    rowSet = OpenRecordRowSet(Inner(), library, nullptr, false, 0, 0, query, nullptr, 1, false);
    EXPECT_EQ(Numbers(rowSet).size(), 6u);
}

// A walk of every record lists the whole library in each order, also after a page of the same
// map was listed earlier in the request; a page still stops at the page size.
TEST_F(IndexSearchTest, ScanWalksEveryRecordWhateverPageCameBefore) {
    AddField(FieldType::kString, false);
    std::vector<int32_t> all;
    for (int32_t i = 0; i < 45; ++i) all.push_back(AddRecord(10, {})->GetProperty("RNumber").AsInt());
    auto listed = [&](const char* order, bool scan) {
        std::vector<int32_t> numbers =
            Numbers(OpenRecordRowSet(Inner(), library, order, false, 0, 0, nullptr, nullptr, 15, scan));
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    };
    for (const char* order : {static_cast<const char*>(nullptr), "m"}) {
        SCOPED_TRACE(order == nullptr ? "by number" : order);
        EXPECT_EQ(listed(order, true), all);
        EXPECT_LT(listed(order, false).size(), all.size()) << "a page";
        EXPECT_EQ(listed(order, true), all) << "after a page";
    }
}
