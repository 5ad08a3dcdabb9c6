// Totaling runs against SQLite's GROUP BY over the same generated records (empty values
// included): every type by year, month and day, the cross-table cells, both sorts in both
// directions, the group limits and a run over several pages.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "model/library_store.h"
#include "query/totaling_run.h"
#include "tests/model/indexed_library.h"
#include "tests/support/raised_code.h"
#include "tktools/args.h"

namespace {

// The format must contain "%.*f", whose star takes the decimals: with 1 decimal, 12.5 gives
// "12.5". Both sides of a comparison rely on this rounding, so a change here changes the expected
// texts.
std::string Format(const char* format, int32_t decimals, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, decimals, value);
    return text;
}

// The casts narrow to the small field types of HDate, so the arguments must already be a valid
// year, month and day.
HValue DateOf(int32_t y, int32_t m, int32_t d) {
    HValue v;
    v.SetDate(HDate{static_cast<int16_t>(y), static_cast<int8_t>(m), static_cast<int8_t>(d)});
    return v;
}

// A key as the SQL side writes it: dates "yyyy-mm-dd", texts as they are, empty "-".
std::string KeyText(const HValue& key) {
    // Tested first, because an empty key has neither a date nor a text that would give the "-" of
    // the SQL side.
    if (key.IsEmpty()) return "-";
    if (key.GetType() == kValueDate) {
        const HDate d = key.AsDate();
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
        return text;
    }
    return key.AsString();
}

}  // namespace

// Fixture that keeps the same records twice, in the library under test and in a SQLite table.
// Generate fills both, Define and Run produce the totaling, and Sql and Children turn the two
// results into maps of the same form, so a test only compares maps.
class TotalingRunTest : public IndexedLibraryTest {
protected:
    void SetUp() override {
        IndexedLibraryTest::SetUp();
        amount = AddField(FieldType::kNumber, false);
        // One decimal is enough for the halves that Generate writes. The expected decimals in the
        // tests follow from it.
        Field(amount)->SetProperty("Decimal", Long(1));
        day = AddField(FieldType::kDate, false);
        category = AddField(FieldType::kString, false);
        // The database lives in memory and is opened anew for each test, so no rows carry over;
        // TearDown closes it.
        ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        Exec("CREATE TABLE t(n INTEGER, amount REAL, y INTEGER, m INTEGER, d INTEGER, cat TEXT)");
    }
    void TearDown() override {
        sqlite3_close(db);
        IndexedLibraryTest::TearDown();
    }
    // A failed ASSERT leaves only this helper. The calling test goes on, but is marked as failed
    // with the SQL text in the message.
    void Exec(const std::string& sql) { ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql; }

    // count records with random halves, dates over two years and three categories; about one
    // value in six of each field is empty. The same rows go into SQLite.
    void Generate(int32_t count) {
        // The fixed seed gives the same records on each run. The standard defines the output of
        // mt19937 but not that of the distributions, so the values below are taken with % to stay
        // the same on all platforms.
        std::mt19937 rng(108);
        const char* const cats[] = {"a", "b", "c"};
        for (int32_t i = 0; i < count; ++i) {
            std::vector<std::pair<int32_t, HValue>> values;
            // The row grows in the column order of the table: n, amount, y, m, d, cat. Each branch
            // below must add its columns even when the field is empty.
            std::string row = "INSERT INTO t VALUES(" + std::to_string(i + 1);
            if (rng() % 6 != 0) {
                HValue v;
                // The values run from -50 (0 / 2 - 50) to 149.5 (399 / 2 - 50) in steps of 0.5.
                // Halves are exact in a double, so the sums do not depend on the order of adding.
                v.SetDouble(static_cast<double>(rng() % 400) / 2 - 50);
                values.emplace_back(amount, v);
                row += "," + Format("%.*f", 1, v.AsDouble());
            } else {
                row += ",NULL";
            }
            if (rng() % 6 != 0) {
                // Days stop at 28, which exists in every month, so no invalid date can arise.
                const int32_t y = 2023 + static_cast<int32_t>(rng() % 2), m = 1 + static_cast<int32_t>(rng() % 12),
                              d = 1 + static_cast<int32_t>(rng() % 28);
                values.emplace_back(day, DateOf(y, m, d));
                row += "," + std::to_string(y) + "," + std::to_string(m) + "," + std::to_string(d);
            } else {
                // One empty date fills three columns, so it takes three NULLs.
                row += ",NULL,NULL,NULL";
            }
            if (rng() % 6 != 0) {
                const char* c = cats[rng() % 3];
                values.emplace_back(category, Text(c));
                row += std::string(",'") + c + "'";
            } else {
                row += ",NULL";
            }
            // Empty fields are simply left out of the values. The record itself is still added,
            // since Count has to count it too.
            AddRecord(10, values);
            Exec(row + ")");
        }
        ASSERT_EQ(FlushDatabase(library), 1);
    }

    // A stored totaling: the type, the value field, grouping items with their date formats,
    // and the cross field when given.
    int32_t Define(const char* type, std::vector<std::pair<HValue, const char*>> levels, HValue cross = HValue(),
                   const char* crossFormat = nullptr) {
        HDBTotaling* t = GetOrCreateTotalings(Inner())->NewTotaling();
        // The name is built from the totaling's ID, so several definitions in one test do not
        // share a name.
        t->SetProperty("Name", Text(("t" + std::to_string(t->GetID())).c_str()));
        t->SetProperty("Type", Text(type));
        // Count works on records and gets no value field.
        if (std::string(type) != "Count") t->SetProperty("FID", Long(amount));
        HVector* items = AsVector(GetOrCreateChild(t, "SubFIDs", "Items"));
        for (size_t i = 0; i < levels.size(); ++i) {
            items->Add(levels[i].first);
            // The vector counts from 0 and the property names from 1: the format of levels[0] goes
            // to "DateFormat1". A null format leaves the property unset.
            if (levels[i].second) t->SetProperty(("DateFormat" + std::to_string(i + 1)).c_str(), Text(levels[i].second));
        }
        // A format without a field also turns the cross table on. The cross-table test uses this
        // to get one that has no cross field.
        if (!cross.IsEmpty() || crossFormat) {
            t->SetProperty("CrossTable", Long(1));
            if (!cross.IsEmpty()) AsVector(GetOrCreateChild(t, "HSubFIDs", "Items"))->Add(cross);
            if (crossFormat) t->SetProperty("DateFormatH1", Text(crossFormat));
        }
        return Number(t);
    }
    // The defaults sort by key in ascending order. With another sort name the direction has the
    // opposite sense: 1 then puts the largest value first.
    HDBTotalingTree* Run(int32_t id, const char* sort = "s", int32_t direction = 1, int32_t queryId = 0) {
        return RunTotaling(library, id, nullptr, queryId, nullptr, sort, direction, 15);
    }
    // key text → result text, by SQL: the aggregate over the group expression.
    std::map<std::string, std::string> Sql(const std::string& aggregate, const std::string& group, const char* format,
                                           int32_t decimals) {
        std::map<std::string, std::string> out;
        // GROUP BY 1 groups by the first selected column, which is the key expression itself, so
        // the caller passes that only once.
        const std::string sql = "SELECT " + group + ", " + aggregate + " FROM t GROUP BY 1";
        sqlite3_stmt* st = nullptr;
        // A fatal ASSERT is not possible in a function that returns a value. If preparing fails,
        // st stays null, sqlite3_step then returns an error code, the loop is skipped and the map
        // stays empty.
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
        while (sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char* key = sqlite3_column_text(st, 0);
            const std::string k = key ? reinterpret_cast<const char*>(key) : "-";
            // SUM, AVG, MAX and MIN give NULL for a group in which all amounts are NULL. This
            // becomes an empty text, as the tree gives for such a group, and not "0.0".
            out[k] = sqlite3_column_type(st, 1) == SQLITE_NULL ? "" : Format(format, decimals, sqlite3_column_double(st, 1));
        }
        sqlite3_finalize(st);
        return out;
    }
    // Collects the direct children of a node as key text and result text. The map orders them
    // itself, so these comparisons do not depend on how the tree is sorted.
    static std::map<std::string, std::string> Children(HDBBaseTotalingTreeNode& node) {
        std::map<std::string, std::string> out;
        for (int32_t i = 0; i < node.GetCount(); ++i) {
            HDBBaseTotalingTreeNode* child = node.GetChild(static_cast<size_t>(i));
            out[KeyText(child->GetKey())] = child->GetValueText().GetText();
        }
        return out;
    }

    static inline HDBTotalingRegistrars* s_totalingClasses = new HDBTotalingRegistrars;
    sqlite3* db = nullptr;
    int32_t amount = 0, day = 0, category = 0;
};

TEST_F(TotalingRunTest, EveryTypeByYearMonthAndDayMatchesGroupBy) {
    Generate(400);
    // The SQL group expressions of the three date formats (empty dates in one group).
    const struct {
        const char* format;
        const char* group;
    } formats[] = {
        {"y", "CASE WHEN y IS NULL THEN '-' ELSE printf('%04d-01-01', y) END"},
        {"ym", "CASE WHEN y IS NULL THEN '-' ELSE printf('%04d-%02d-01', y, m) END"},
        {"ymd", "CASE WHEN y IS NULL THEN '-' ELSE printf('%04d-%02d-%02d', y, m, d) END"},
    };
    // The amounts have one decimal and Ave shows one more: the average of 1.0 and 2.5 must appear
    // as 1.75. Count shows none.
    const struct {
        const char* type;
        const char* aggregate;
        const char* format;
        int32_t decimals;
    } types[] = {
        {"Total", "SUM(amount)", "%.*f", 1}, {"Ave", "AVG(amount)", "%.*f", 2}, {"Max", "MAX(amount)", "%.*f", 1},
        {"Min", "MIN(amount)", "%.*f", 1},   {"Count", "COUNT(*)", "%.*f", 0},
    };
    for (const auto& f : formats) {
        for (const auto& t : types) {
            SCOPED_TRACE(std::string(t.type) + " by " + f.format);
            // Two levels, the date and below it the category. The first is compared for all its
            // groups, the second inside one of them.
            HDBTotalingTree* tree = Run(Define(t.type, {{Long(day), f.format}, {Long(category), nullptr}}));
            EXPECT_EQ(Children(*tree), Sql(t.aggregate, f.group, t.format, t.decimals));
            // The second level inside one group of the first.
            ASSERT_GT(tree->GetCount(), 1);
            HDBBaseTotalingTreeNode* first = tree->GetChild(1);
            // Compares the group expression with the key text of the node. This also works for the
            // group of empty dates, as both sides write it as "-".
            const std::string where = std::string(f.group) + " = '" + KeyText(first->GetKey()) + "'";
            // The condition filters the aggregate and not the rows, so each category still
            // appears. One without matching records gives NULL, or 0 for Count, and is erased
            // below because the tree has no such child.
            auto inner = Sql(std::string(t.aggregate) + " FILTER (WHERE " + where + ")",
                             "COALESCE(cat, '-')", t.format, t.decimals);
            for (auto it = inner.begin(); it != inner.end();)
                it = it->second.empty() || (std::string(t.type) == "Count" && it->second == "0") ? inner.erase(it) : ++it;
            auto got = Children(*first);
            // A child whose records all lack an amount has an empty result. It is dropped here as
            // on the SQL side, otherwise the maps would differ in keys alone.
            for (auto it = got.begin(); it != got.end();) it = it->second.empty() ? got.erase(it) : ++it;
            EXPECT_EQ(got, inner);
            // The whole.
            EXPECT_EQ(tree->GetValueText().GetText(), Sql(t.aggregate, "'all'", t.format, t.decimals)["all"]);
        }
    }
}

TEST_F(TotalingRunTest, CrossTableCellsMatchGroupBy) {
    Generate(300);
    for (const char* type : {"Total", "Count"}) {
        SCOPED_TRACE(type);
        const bool count = std::string(type) == "Count";
        // Categories form the rows and years the columns.
        HDBTotalingTree* tree = Run(Define(type, {{Long(category), nullptr}}, Long(day), "y"));
        HDBTotalingCrossTable& cross = tree->GetCrossTable();
        // Columns: the years and the empty date, in ascending key order.
        ASSERT_EQ(cross.GetCount(), 3);
        // The empty key sorts before all dates.
        EXPECT_TRUE(cross.GetChild(0)->GetKey().IsEmpty());
        std::map<std::string, std::string> cells;
        std::map<std::string, int32_t> counts;
        for (int32_t r = 0; r < tree->GetCount(); ++r) {
            HDBBaseTotalingTreeNode* row = tree->GetChild(static_cast<size_t>(r));
            for (int32_t c = 0; c < cross.GetCount(); ++c) {
                HDBBaseTotalingTreeNode* column = cross.GetChild(static_cast<size_t>(c));
                HArgs args;
                // The column index comes first and the row index second; swapped, they would
                // address another cell. The indexes come from the nodes and not from the loop
                // positions.
                args.Add(Long(column->GetCrossTabIndex()));
                args.Add(Long(row->GetCrossTabIndex()));
                const std::string key = KeyText(row->GetKey()) + "/" + KeyText(column->GetKey());
                const std::string value = cross.Call("GetValue", args).AsString();
                if (!value.empty()) cells[key] = value;
                // Called in lower case, so the method has to be found whatever the case of its
                // name. Counts are kept even for cells without a value.
                counts[key] = cross.Call("getcount", args).AsInt();
            }
        }
        // Builds the same keys as the loop above, such as "a/2023-01-01" or "-/-".
        const std::string group = "COALESCE(cat, '-') || '/' || CASE WHEN y IS NULL THEN '-' ELSE printf('%04d-01-01', y) END";
        auto expected = Sql(count ? "COUNT(*)" : "SUM(amount)", group, "%.*f", count ? 0 : 1);
        for (auto it = expected.begin(); it != expected.end();) it = it->second.empty() ? expected.erase(it) : ++it;
        EXPECT_EQ(cells, expected);
        // Each SQL group holds at least one record. If a cell is missing from counts, the look-up
        // adds it with 0 and the comparison fails.
        for (const auto& [key, n] : Sql("COUNT(*)", group, "%.*f", 0)) EXPECT_EQ(counts[key], std::stoi(n)) << key;
        // Only the cells that records fell into are kept.
        EXPECT_LE(cross.GetFilledCellCount(), Sql("COUNT(*)", group, "%.*f", 0).size());
    }
    // A cross-table totaling without a cross field keeps no cells.
    HDBTotalingTree* bare = Run(Define("Total", {{Long(category), nullptr}}, HValue(), "y"));
    // Asking for cell 0, 0 of this table below must give an empty value, not an error, although it
    // has no columns.
    EXPECT_EQ(bare->GetCrossTable().GetCount(), 0);
    EXPECT_EQ(bare->GetCrossTable().GetFilledCellCount(), 0u);
    HArgs args;
    args.Add(Long(0));
    args.Add(Long(0));
    EXPECT_TRUE(bare->GetCrossTable().Call("GetValue", args).IsEmpty());
    // Without the flag there is no cross table.
    HDBTotalingTree* flat = Run(Define("Total", {{Long(category), nullptr}}));
    HArgs none;
    EXPECT_EQ(RaisedCode([&] { flat->Call("GetCrossTable", none); }), 101);
}

TEST_F(TotalingRunTest, AveHasOneMoreDecimalAndBothSortsRunBothWays) {
    // Replaces the one decimal set by the fixture, so an average is expected with exactly one.
    Field(amount)->SetProperty("Decimal", Long(0));
    // An empty value leaves the amount out, but still adds the record to its category.
    auto add = [&](const char* cat, HValue value) {
        std::vector<std::pair<int32_t, HValue>> values{{category, Text(cat)}};
        if (!value.IsEmpty()) values.emplace_back(amount, value);
        AddRecord(10, values);
    };
    add("x", Long(10));
    // The record without an amount must not count in the divisor: x gives (10 + 20) / 2 = 15.0,
    // where dividing by all three records would give 10.0.
    add("x", HValue());
    add("x", Long(20));
    add("y", Long(40));
    add("z", HValue());  // no value at all: an empty result
    add("w", Long(1));
    HDBTotalingTree* tree = Run(Define("Ave", {{Long(category), nullptr}}));
    EXPECT_EQ(Children(*tree)["x"], "15.0");
    EXPECT_EQ(Children(*tree)["z"], "");
    // Reads the keys of the tree in their present order, so it can be called again after each
    // sort.
    auto order = [&] {
        std::string keys;
        for (int32_t i = 0; i < tree->GetCount(); ++i) keys += KeyText(tree->GetChild(static_cast<size_t>(i))->GetKey());
        return keys;
    };
    tree->SortByKey(1);
    EXPECT_EQ(order(), "wxyz");
    tree->SortByKey(0);
    EXPECT_EQ(order(), "zyxw");
    // The direction means the opposite of the one for keys: 0 sorts values ascending. The results
    // are z empty, w 1, x 15 and y 40.
    tree->SortByValue(0);
    EXPECT_EQ(order(), "zwxy") << "ascending, the empty result first";
    EXPECT_EQ(tree->GetMaxChildValue(), 40);
    tree->SortByValue(1);
    EXPECT_EQ(order(), "yxwz") << "descending, the empty result last";
    // The run sorts as asked: "s" by key, anything else by value.
    EXPECT_EQ(KeyText(Run(Define("Ave", {{Long(category), nullptr}}), "S", 0)->GetChild(0)->GetKey()), "z");
    // By value with direction 1 the highest average comes first, which is the 40 of y.
    EXPECT_EQ(KeyText(Run(Define("Ave", {{Long(category), nullptr}}), "r", 1)->GetChild(0)->GetKey()), "y");
    // Template answers.
    HDBBaseTotalingTreeNode* x = tree->GetChild(1);
    // The last sort left the order y, x, w, z, so child 1 is x.
    EXPECT_STREQ(x->GetProperty("FieldValue").AsString(), "x");
    EXPECT_STREQ(x->GetProperty("Value").AsString(), "15.0");
    // 1 is the number of Ave, counted from 0 in the order Total, Ave, Max, Min, Count.
    EXPECT_EQ(tree->GetProperty("Type").AsInt(), 1);
    EXPECT_EQ(tree->GetProperty("FID").AsInt(), amount);
    // The root stands for all records and has no key of its own.
    EXPECT_TRUE(tree->GetProperty("FieldValue").IsEmpty());
    HArgs one;
    one.Add(Long(1));
    EXPECT_EQ(tree->Call("GetSubFieldID", one).AsInt(), category);
    // Level 1 is a text field that was defined without a date format.
    EXPECT_TRUE(tree->Call("GetSubDateFormat", one).IsEmpty());
}

TEST_F(TotalingRunTest, DateGrouping) {
    HValue morning, evening, stamp;
    // Two moments in the same month that differ in both day and time. They may share a key only
    // when grouped by year or by month.
    morning.SetDateTime(HDateTime{HDate{2024, 3, 5}, HTime{10, 0, 0, 0}});
    evening.SetDateTime(HDateTime{HDate{2024, 3, 28}, HTime{9, 0, 0, 0}});
    // The codes run from coarse to fine: 0 year, 1 month, 2 day, 3 date and time. By month, 5
    // March 10:00 becomes 1 March 0:00.
    const HValue first = GroupDateKey(morning, 1);
    EXPECT_EQ(first.Compare(GroupDateKey(evening, 1)), 0);
    // The type is kept: a date with time stays one, and only its finer parts are reset.
    EXPECT_EQ(first.GetType(), kValueDateTime);
    EXPECT_EQ(first.AsDateTime().date.Compare(HDate{2024, 3, 1}), 0);
    EXPECT_EQ(first.AsDateTime().time.hour, 0);
    EXPECT_EQ(GroupDateKey(morning, 0).AsDateTime().date.Compare(HDate{2024, 1, 1}), 0);
    EXPECT_EQ(GroupDateKey(morning, 2).AsDateTime().date.Compare(HDate{2024, 3, 5}), 0);
    // Code 3 cuts nothing, so even the time remains.
    EXPECT_EQ(GroupDateKey(morning, 3).Compare(morning), 0);
    EXPECT_EQ(GroupDateKey(DateOf(2024, 3, 5), 2).Compare(DateOf(2024, 3, 5)), 0);
    EXPECT_EQ(GroupDateKey(DateOf(2024, 3, 5), 1).Compare(DateOf(2024, 3, 1)), 0);
    // Values that are no dates pass through unchanged, whatever the code.
    EXPECT_EQ(GroupDateKey(Long(7), 0).Compare(Long(7)), 0);
    stamp.SetTimeStamp(kModelNow);
    // A time stamp does change its type: its key is a date with time.
    EXPECT_EQ(GroupDateKey(stamp, 0).GetType(), kValueDateTime);
}

TEST_F(TotalingRunTest, GroupLimits) {
    const int32_t code = AddField(FieldType::kNumber, false);
    // i % 1000 gives the codes 0 to 999, with 0 twice, so exactly 1000 groups. i % 101 gives 101
    // categories, one more than the columns allowed.
    for (int32_t i = 0; i < 1001; ++i) AddRecord(10, {{code, Long(i % 1000)}, {category, Long(i % 101)}});
    const int32_t byCode = Define("Count", {{Long(code), nullptr}});
    // Has no grouping levels, so only the limit on columns can stop it.
    const int32_t byColumn = Define("Count", {}, Long(category));
    ASSERT_EQ(FlushDatabase(library), 1);
    // 1000 groups and 100 columns fit.
    HDBTotalingTree* tree = Run(byCode);
    EXPECT_EQ(tree->GetCount(), 1000);
    ReleaseDatabase(library);  // the run read the library; the next record is written again
    // Code 1000 is new and makes the 1001st group.
    AddRecord(10, {{code, Long(1000)}});
    ASSERT_EQ(FlushDatabase(library), 1);
    // The two limits have codes of their own: 13845 for groups and 13849 for cross-table columns.
    EXPECT_EQ(RaisedCode([&] { Run(byCode); }), 13845);
    EXPECT_EQ(RaisedCode([&] { Run(byColumn); }), 13849);
}

TEST_F(TotalingRunTest, RecordsOverThreePages) {
    for (int32_t i = 0; i < 2500; ++i) AddRecord(10, {{category, Text(i % 2 ? "odd" : "even")}});
    ASSERT_EQ(FlushDatabase(library), 1);
    const int32_t id = Define("Count", {{Long(category), nullptr}});
    // Built by hand, so that the test can call the page function itself and count its calls; Run
    // hides the pages.
    HDBTotalingTree* tree = HDBTotalingTree::Create(0, TotalingType::kCount, false);
    // The level has to be set before the first page is filled, since the records are sorted into
    // groups as they are read.
    tree->SetLevel(1, Long(category), kNoDateFormat);
    // head and headId carry the reading position from one call to the next and start at 0. pages
    // starts at 1 because the call that returns false has also filled a page: two true results
    // make three pages.
    int32_t head = 0, headId = 0, pages = 1;
    while (FillTotalingPage(*tree, library, head, headId, nullptr, 0, nullptr, 15)) ++pages;
    EXPECT_EQ(pages, 3);
    // The total of all pages. A record lost or read twice where two pages meet would change it.
    EXPECT_STREQ(tree->GetValueText().GetText(), "2500");
    // The run gives the same and the groups split the records.
    HDBTotalingTree* run = Run(id);
    EXPECT_EQ(Children(*run), (std::map<std::string, std::string>{{"even", "1250"}, {"odd", "1250"}}));
    // Missing totalings and queries are errors.
    EXPECT_EQ(RaisedCode([&] { Run(9999); }), 501);
    EXPECT_EQ(RaisedCode([&] { Run(id, "s", 1, 12345); }), 501);
}

TEST_F(TotalingRunTest, UnreadableFieldsAreRefused) {
    AddRecord(10, {{category, Text("a")}});
    const int32_t id = Define("Total", {{Long(category), nullptr}});
    SetFieldAccessEntry(library, amount, Text("All"), false, false);
    // The totaling reads two fields, the amount and the category. Here only the amount is closed.
    EXPECT_EQ(RaisedCode([&] { Run(id); }), 13848);
    // Opens the amount again, so the second refusal can come only from the grouping field.
    SetFieldAccessEntry(library, amount, Text("All"), true, true);
    SetFieldAccessEntry(library, category, Text("All"), false, false);
    EXPECT_EQ(RaisedCode([&] { Run(id); }), 13848);
    // Record-info names are no fields.
    EXPECT_EQ(Run(Define("Count", {{Text("CTime"), "y"}}))->GetCount(), 1);
}
