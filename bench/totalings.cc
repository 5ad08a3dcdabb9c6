// Queries over a library of 100,000 records on its own store file, each beside SQLite or the
// standard library doing the same work in the same run: a totaling with three grouping levels
// and a cross table (SQLite: the GROUP BY of every level and cell), an index search for one
// value (SQLite: the indexed lookup, ordered as the result is) and sorting 100,000 rows into a
// result collection (std::sort of the same rows). Then the totaling page's own run on the fixed
// data set (bench/dataset.py): the stored total of "Num" by year and month of "Day" over the
// library "Items" filled as bench/fill_library fills it, beside SQLite's GROUP BY on the data
// set's SQLite file. WEBDB_DATASET names a folder where dataset.py already wrote the data set.
#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/items_library.h"
#include "bench/scratch_folder.h"
#include "model/fields.h"
#include "model/index_map.h"
#include "model/index_search.h"
#include "model/library_root.h"
#include "model/model_classes.h"
#include "model/record_indexes.h"
#include "model/records.h"
#include "model/search_results.h"
#include "objstore/odb_database.h"
#include "query/totaling_run.h"
#include "query/totalings.h"

namespace {

// Measures totaling, index search, row sorting and a stored totaling against SQLite or std::sort.
// RowOf derives a record's values from its number alone, so MakeLibrary and OpenSqlite fill their
// stores with the same rows without sharing data. Both build their file on first use, and the
// benchmarks call them before the clock starts. The last pair works on the separate Items data
// set, which ItemsWorld opens or fills once per process.
constexpr int32_t kRecords = 100000;
// RowOf picks from this list modulo 10 and from the next one modulo 5, so a changed length needs a
// changed divisor there.
const char* const kCats[] = {"food", "tools", "books", "toys", "games", "music", "art", "garden", "car", "home"};
const char* const kKinds[] = {"new", "used", "gift", "sale", "other"};

const std::string& Folder() { return ScratchFolder("totaling-bench"); }

// The record i's values: amount, category, region, day of 2024, kind, and the indexed key
// (1000 distinct values, 100 records each).
struct Row {
    int32_t amount, cat, region, month, day, kind, key;
};
Row RowOf(int32_t i) {
    // Unsigned multiplication wraps at 32 bits and spreads neighbouring numbers apart. For i = 1,
    // h is 2654435761: amount 5761, category 9 (home), region 15, 12 April, kind 3 (sale), key
    // 761. Key and amount come from the same low digits, so the key equals the amount modulo
    // 1,000.
    const uint32_t h = static_cast<uint32_t>(i) * 2654435761u;
    return {static_cast<int32_t>(h % 10000), static_cast<int32_t>(h >> 8) % 10, static_cast<int32_t>(h >> 12) % 20,
            1 + static_cast<int32_t>(h >> 16) % 12, 1 + static_cast<int32_t>(h >> 20) % 28,
            static_cast<int32_t>(h >> 24) % 5, static_cast<int32_t>(h % 1000)};
}
// Zero padding gives the texts one length and makes text order agree with number order: 761
// becomes k0761.
std::string KeyText(int32_t key) {
    char text[16];
    std::snprintf(text, sizeof text, "k%04d", key);
    return text;
}

HValue Text(const char* text) {
    HValue v;
    v.SetString(text);
    return v;
}

std::string StorePath() { return Folder() + "lib.qel"; }

// Positions in OpenLibrary's fids, in the order MakeLibrary creates the fields. kKey has to stay
// the last field, since MakeLibrary finds it as the back of the list.
enum Fid { kAmount, kCat, kRegion, kDay, kKind, kKey, kFieldCount };

// Holds the store open for the length of a scope, with its root object and field ids at hand. The
// pointer inner belongs to the open store and must not be used after this object is gone.
struct OpenLibrary {
    explicit OpenLibrary(int32_t mode) : store(0x80000, 4096) {
        if (!store.Open(StorePath().c_str(), mode, nullptr)) std::abort();
        inner = store.GetRootChild("Database");
        for (HDBField* field : ListFields(inner)) fids.push_back(static_cast<int32_t>(field->GetID()));
    }
    ~OpenLibrary() { store.Close(nullptr); }
    HOdbDatabase store;
    HObject* inner = nullptr;
    std::vector<int32_t> fids;
};

void MakeLibrary() {
    static bool made = false;
    if (made) return;
    made = true;
    // Kept for the whole process and made before the first store, as later benchmarks create and
    // load model objects too.
    static HDBModelRegistrars* registrars = new HDBModelRegistrars;
    (void)registrars;
    {
        // The inner scope ends this store before the batches below open the same file.
        HOdbDatabase store(0x80000, 4096);
        if (!store.Create(StorePath().c_str(), kStoreReadWrite, nullptr)) std::abort();
        HPersist* inner = store.CreateObject("Object");
        store.SetRootChild("Database", inner);
        const FieldType types[kFieldCount] = {FieldType::kNumber, FieldType::kString, FieldType::kNumber,
                                              FieldType::kDate,   FieldType::kString, FieldType::kString};
        for (FieldType type : types) CreateField(inner, type);
        HDBField* key = ListFields(inner).back();
        // The sort setting and the index are put in place while the library is still empty, so
        // that each record can be entered in the index as it is created.
        key->SetProperty("Sort", LongValue(1));
        GetOrCreateChild(key, "Index", HDBIndexMap::kClassTag);
        store.Commit(0);
        store.Close(nullptr);
    }
    // Twenty batches of 5,000, each with its own open store. The inner loop doesn't check
    // kRecords, so the count has to stay a multiple of 5,000.
    for (int32_t from = 0; from < kRecords; from += 5000) {
        OpenLibrary library(kStoreReadWrite);
        // Looked up again for each batch, because the field belongs to the store just opened.
        HDBField* key = ListFields(library.inner).back();
        for (int32_t i = from; i < from + 5000; ++i) {
            const Row r = RowOf(i);
            HRecord* record = CreateRecordInDatabase(library.inner, 0);
            HValue amount, day;
            amount.SetDouble(r.amount);
            day.SetDate(HDate{2024, static_cast<int8_t>(r.month), static_cast<int8_t>(r.day)});
            record->SetValue(library.fids[kAmount], amount);
            record->SetValue(library.fids[kCat], Text(kCats[r.cat]));
            record->SetValue(library.fids[kRegion], LongValue(r.region));
            record->SetValue(library.fids[kDay], day);
            record->SetValue(library.fids[kKind], Text(kKinds[r.kind]));
            record->SetValue(library.fids[kKey], Text(KeyText(r.key).c_str()));
            // The empty value stands for the old one, since a new record has nothing in the index
            // to replace.
            UpdateFieldIndex(library.inner, key, record, HValue(), true);
        }
        // Must come before the end of the scope, where the destructor closes the store.
        library.store.Commit(0);
    }
}

// Opens the SQLite copy of the rows, filling it when the file is new; the caller closes the
// connection. Whether the file exists is read before the open, which may create it.
sqlite3* OpenSqlite() {
    const std::string path = Folder() + "sql.db";
    const bool exists = std::filesystem::exists(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    if (exists) return db;
    sqlite3_exec(db,
                 "CREATE TABLE records(rnumber INTEGER PRIMARY KEY, amount REAL, cat TEXT, region INTEGER, "
                 "ym TEXT, kind TEXT, key TEXT);"
                 "CREATE INDEX records_key ON records(key);",
                 nullptr, nullptr, nullptr);
    // A single transaction, so the 100,000 inserts are committed together.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO records(amount, cat, region, ym, kind, key) VALUES(?,?,?,?,?,?)", -1, &insert,
                       nullptr);
    for (int32_t i = 0; i < kRecords; ++i) {
        const Row r = RowOf(i);
        char ym[16];
        std::snprintf(ym, sizeof ym, "2024-%02d", r.month);
        const std::string key = KeyText(r.key);
        sqlite3_bind_double(insert, 1, r.amount);
        sqlite3_bind_text(insert, 2, kCats[r.cat], -1, SQLITE_STATIC);
        sqlite3_bind_int(insert, 3, r.region);
        // The month and key texts are locals of one pass, so SQLite is told to copy them; the
        // category and kind texts are constants and are used in place.
        sqlite3_bind_text(insert, 4, ym, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 5, kKinds[r.kind], -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 6, key.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return db;
}

// Runs a query and adds up its first column, so each row is fetched and its value read. An empty
// bind means the query has no parameter. The sum serves to keep the work from being optimized
// away.
double SqliteRows(sqlite3* db, const char* sql, const std::string& bind = std::string()) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    if (!bind.empty()) sqlite3_bind_text(statement, 1, bind.c_str(), -1, SQLITE_TRANSIENT);
    double sum = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) sum += sqlite3_column_double(statement, 0);
    sqlite3_finalize(statement);
    return sum;
}

// ---- totaling

void BM_TotalingThreeLevelsCrossTable(benchmark::State& state) {
    MakeLibrary();
    size_t groups = 0;
    for (auto _ : state) {
        // Opened in each iteration, as the SQLite counterpart does, so both timings include
        // opening the store.
        OpenLibrary library(kStoreReadOnly);
        HDBTotalingTree tree(library.fids[kAmount], TotalingType::kTotal, true);
        // Category, region and day nest from the outermost level inwards; the kind forms the
        // columns of the cross table.
        tree.SetLevel(1, LongValue(library.fids[kCat]), kNoDateFormat);
        tree.SetLevel(2, LongValue(library.fids[kRegion]), kNoDateFormat);
        tree.SetLevel(3, LongValue(library.fids[kDay]), 1);
        tree.SetCrossTable(LongValue(library.fids[kKind]), kNoDateFormat);
        HObject* records = library.inner->GetObject("Records");
        records->SetProperty("CanDeactivate", LongValue(1));
        records->SetProperty("CanIterate", LongValue(1));
        for (HIterator* it = AsDWordMap(records)->Begin(); it->HasMore();) {
            HObject* record = it->Next();
            const HValue value = AsRecord(record)->GetValue(library.fids[kAmount]);
            // Starts as null for each record and is shared by the two calls below, the cross
            // table's first and then the tree's.
            HDBTotalingHTreeNode* column = nullptr;
            tree.GetCrossTable().AddValue(record, value, column);
            tree.AddValue(record, value, column);
        }
        tree.SortByValue(1);
        // Counting groups and filled cells uses the finished tree, so building it can't be dropped
        // as unused.
        groups += static_cast<size_t>(tree.GetCount()) + tree.GetCrossTable().GetFilledCellCount();
    }
    benchmark::DoNotOptimize(groups);
}

void BM_SqliteGroupByLevelsAndCells(benchmark::State& state) {
    // Without this call the first iteration would create the table and time 100,000 inserts.
    sqlite3_close(OpenSqlite());  // made before the clock runs
    // Four depths, from the grand total to category, region and month, and then the same four
    // split by kind, which give the cross table's cells.
    static const char* const queries[] = {
        "SELECT SUM(amount) FROM records",
        "SELECT SUM(amount) FROM records GROUP BY cat ORDER BY 1 DESC",
        "SELECT SUM(amount) FROM records GROUP BY cat, region",
        "SELECT SUM(amount) FROM records GROUP BY cat, region, ym",
        "SELECT SUM(amount) FROM records GROUP BY kind",
        "SELECT SUM(amount) FROM records GROUP BY cat, kind",
        "SELECT SUM(amount) FROM records GROUP BY cat, region, kind",
        "SELECT SUM(amount) FROM records GROUP BY cat, region, ym, kind",
    };
    double sum = 0;
    for (auto _ : state) {
        sqlite3* db = OpenSqlite();
        for (const char* sql : queries) sum += SqliteRows(db, sql);
        sqlite3_close(db);
    }
    benchmark::DoNotOptimize(sum);
}

// ---- index search for one value (100 records)

void BM_IndexSearchOneValue(benchmark::State& state) {
    MakeLibrary();
    int32_t found = 0, n = 0;
    for (auto _ : state) {
        OpenLibrary library(kStoreReadOnly);
        HDBField* field = GetFieldById(library.inner, library.fids[kKey]);
        HDBSearchResultCollection result(library.inner, HValue(), false);
        HDBIndexMap* index = HDBIndexSearch::GetFieldIndex(library.inner, field, 15);
        // The counter walks the keys k0000 to k0999 and starts over, so neighbouring iterations
        // look up different values.
        HDBIndexSearch::ReadIndexEntry(*index, Text(KeyText(n++ % 1000).c_str()), result);
        found += static_cast<int32_t>(result.Rows().size());
    }
    benchmark::DoNotOptimize(found);
}

// The same walk on a store opened once: what the search costs without opening the store.
void BM_IndexSearchOneValueStoreOpen(benchmark::State& state) {
    MakeLibrary();
    // Outside the loop, and destroyed after it, so neither opening nor closing the store is timed.
    OpenLibrary library(kStoreReadOnly);
    HDBField* field = GetFieldById(library.inner, library.fids[kKey]);
    int32_t found = 0, n = 0;
    for (auto _ : state) {
        // A fresh collection per search, so the rows of one key don't add to those of the next.
        HDBSearchResultCollection result(library.inner, HValue(), false);
        HDBIndexMap* index = HDBIndexSearch::GetFieldIndex(library.inner, field, 15);
        HDBIndexSearch::ReadIndexEntry(*index, Text(KeyText(n++ % 1000).c_str()), result);
        found += static_cast<int32_t>(result.Rows().size());
    }
    benchmark::DoNotOptimize(found);
}

void BM_SqliteIndexedLookup(benchmark::State& state) {
    sqlite3_close(OpenSqlite());
    int32_t n = 0;
    double sum = 0;
    for (auto _ : state) {
        sqlite3* db = OpenSqlite();
        // The key is bound as text, and numbers are read back in descending order, so SQLite has
        // to order the matching rows as well.
        sum += SqliteRows(db, "SELECT rnumber FROM records WHERE key = ? ORDER BY rnumber DESC", KeyText(n++ % 1000));
        sqlite3_close(db);
    }
    benchmark::DoNotOptimize(sum);
}

// ---- 100,000 rows into a result collection, by a text field with many equal keys

struct Loaded {
    Loaded() : library(kStoreReadOnly) {
        HObject* map = library.inner->GetObject("Records");
        map->SetProperty("CanIterate", LongValue(1));
        // The record pointers belong to the open store, so library has to live as long as this
        // list.
        for (HIterator* it = AsDWordMap(map)->Begin(); it->HasMore();) records.push_back(it->Next());
    }
    OpenLibrary library;
    std::vector<HObject*> records;
};

Loaded& AllRecords() {
    // Has to run before Loaded is constructed, because its constructor opens the file and aborts
    // when it is missing.
    MakeLibrary();
    static Loaded* loaded = new Loaded;
    return *loaded;
}

void BM_ResultCollectionAdd(benchmark::State& state) {
    Loaded& all = AllRecords();
    // Sorting by category puts 100,000 rows under ten distinct texts, so most comparisons between
    // neighbours are ties that something other than the text must settle.
    const HValue sortKey = LongValue(all.library.fids[kCat]);
    size_t rows = 0;
    for (auto _ : state) {
        HDBSearchResultCollection result(all.library.inner, sortKey, false);
        for (HObject* record : all.records) result.Add(record);
        rows += result.Rows().size();
    }
    benchmark::DoNotOptimize(rows);
}

void BM_StdSortSameRows(benchmark::State& state) {
    Loaded& all = AllRecords();
    const int32_t fid = all.library.fids[kCat];
    size_t rows = 0;
    for (auto _ : state) {
        std::vector<HDBSearchResult> sorted;
        sorted.reserve(all.records.size());
        for (HObject* record : all.records)
            sorted.push_back({AsRecord(record)->GetValue(fid), record->GetProperty("RNumber").AsInt(), record->GetID()});
        // Sorts the greatest row first. Testing for above zero, and not for zero or above, keeps
        // equal rows from each preceding the other, which std::sort forbids.
        std::sort(sorted.begin(), sorted.end(),
                  [](const HDBSearchResult& a, const HDBSearchResult& b) { return a.CompareTo(b) > 0; });
        rows += sorted.size();
    }
    benchmark::DoNotOptimize(rows);
}

// ---- the fixed data set's totaling, as the totaling page runs it

const std::string& DatasetFolder() { return ItemsDatasetFolder(Folder()); }

// The library "Items" with its stored totaling, made once and kept for the process (its request
// world stays installed): the one that bench/fill_library laid out when WEBDB_ITEMS gives its
// program directory, library and totaling ("ROOT LIBRARY TOTALING", as bench/totaling_page.sh
// does), else filled here in a program directory of its own.
struct ItemsWorld {
    ItemsWorld() {
        std::string root;
        int32_t number = 0;
        // On success the root, library number and totaling id are filled in and the given library
        // is used as it stands, with no loading.
        if (GivenItems(root, number, totaling)) {
            library = std::make_unique<HItemsLibrary>(root, number);
            return;
        }
        library = std::make_unique<HItemsLibrary>(Folder() + "items/");
        library->MakeUsers();
        library->MakeLibrary();
        // The data set is loaded before the totaling is made, and Release comes last, once the id
        // has been kept.
        library->Load(DatasetFolder() + "items.csv", kRecords);
        totaling = library->MakeTotaling();
        library->Release();
    }
    std::unique_ptr<HItemsLibrary> library;
    int32_t totaling = 0;
};

// The first caller pays for opening or filling the library. Both benchmark calls of this function
// sit before the loop, so that cost stays out of the timing.
ItemsWorld& ItemsLibrary() {
    static ItemsWorld* items = new ItemsWorld;
    return *items;
}

// The totaling page's call: every record, by key ascending, with the read right.
void BM_ItemsTotalingNumByMonth(benchmark::State& state) {
    ItemsWorld& items = ItemsLibrary();
    int32_t groups = 0;
    for (auto _ : state) {
        HDBTotalingTree* tree = RunTotaling(items.library->GetLibrary(), items.totaling, nullptr, 0, nullptr, "s", 1, 1);
        // Read while the tree still exists; the next call removes it.
        groups = tree->GetCount();
        RemoveCreatedObject(tree);
        // Giving back the library is inside the loop, so it is timed together with the totaling.
        ReleaseDatabase(items.library->GetLibrary());
    }
    state.counters["groups"] = groups;
}

void BM_SqliteItemsGroupByMonth(benchmark::State& state) {
    const std::string path = DatasetFolder() + "items.sqlite";
    double sum = 0;
    for (auto _ : state) {
        sqlite3* db = nullptr;
        // Opened read-only, so a missing data set is an error that ends the program instead of a
        // new, empty database.
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) std::abort();
        // The first seven characters of the date text are its year and month: 2024-04-12 falls
        // into the group 2024-04.
        sum += SqliteRows(db, "SELECT SUM(Num) FROM items GROUP BY substr(Day, 1, 7) ORDER BY substr(Day, 1, 7)");
        sqlite3_close(db);
    }
    benchmark::DoNotOptimize(sum);
}

}  // namespace

// Benchmarks run in the order they are registered, so each one is reported next to the SQLite or
// std::sort run it is measured against.
BENCHMARK(BM_TotalingThreeLevelsCrossTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteGroupByLevelsAndCells)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexSearchOneValue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IndexSearchOneValueStoreOpen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteIndexedLookup)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResultCollectionAdd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortSameRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItemsTotalingNumByMonth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteItemsGroupByMonth)->Unit(benchmark::kMillisecond);
