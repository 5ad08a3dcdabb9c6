// Filling the month grid of one month from a library of 100,000 records on its store file, the
// records dated over five years (about 1,700 a month, so the fill reads two pages and releases
// the store between them), through the calendar factory as a request does: the view, the date
// field's index from the first day of the grid, the value getters, the release. Beside it SQLite
// selects the same range from an indexed date column, opening and closing its file each time
// as our fill opens and releases the store.
// Then the month grid page's own fill on the fixed data set (bench/dataset.py): the month of the
// view "Month" of the library "Items" (about 330 records on the indexed "Day"), through the page
// object "View" as the page asks for it, beside SQLite's range query on the indexed "Day" of the
// data set's SQLite file over the same days. WEBDB_ITEMS ("ROOT LIBRARY VIEW") names the stores
// that bench/fill_library laid out, WEBDB_DATASET the folder where dataset.py wrote the data set.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/items_library.h"
#include "bench/request_world.h"
#include "bench/result_lines.h"
#include "bench/scratch_folder.h"
#include "model/calendar_arrays.h"
#include "model/fields.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/record_indexes.h"
#include "model/records.h"
#include "model/views.h"
#include "pages/view_command.h"
#include "query/calendar_getters.h"
#include "query/value_getters.h"

namespace {

constexpr int32_t kRecords = 100000;
constexpr int32_t kMonths = 60;  // 2024-2028

const std::string& Folder() { return ScratchFolder("calendar-bench"); }

// Record i's date: scattered over the five years.
HDate DateOf(int32_t i) {
    const uint32_t h = static_cast<uint32_t>(i) * 2654435761u;
    const int32_t month = static_cast<int32_t>(h % kMonths);
    return HDate{static_cast<int16_t>(2024 + month / 12), static_cast<int8_t>(1 + month % 12),
                 static_cast<int8_t>(1 + (h >> 8) % 28)};
}

std::string Iso(const HDate& d) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
    return text;
}

// The library on its store file, with a calendar view on its indexed date field.
struct World : HBenchRequestWorld {
    World() : HBenchRequestWorld(Folder()) {
        HDBValueGetterFactory::Slot::Install(&getters);
        HDBCalendarDateGetters::Install(&dates);
        library = MakeLibrary("Diary");
        HObject* inner = GetDatabaseInner(library, false);
        HDBField* field = CreateField(inner, FieldType::kDate);
        field->SetProperty("Sort", LongValue(1));
        GetOrCreateChild(field, "Index", HDBIndexMap::kClassTag);
        fid = static_cast<int32_t>(field->GetID());
        view = CreateView(library, "Calendar");
        GetViews(GetDatabaseInner(library, false))->GetView(view)->SetDateFID(fid);
        for (int32_t i = 0; i < kRecords; ++i) {
            inner = GetDatabaseInner(library, false);
            HRecord* record = CreateRecordInDatabase(inner, 0);
            HValue day;
            day.SetDate(DateOf(i));
            record->SetValue(fid, day);
            UpdateFieldIndex(inner, GetFieldById(inner, fid), record, HValue(), true);
            if ((i + 1) % 5000 == 0) FlushDatabase(library);
        }
        ReleaseDatabase(library);
    }

    HDBValueGetterFactory getters;
    HDBCalendarValueGetters dates;
    int32_t library = 0, fid = 0, view = 0;
};

World& TheWorld() {
    static World* world = new World;
    return *world;
}

// The months filled in turn: each run reads another month's records from the file.
HDate MonthOf(int32_t n) { return HDate{static_cast<int16_t>(2024 + (n / 12) % 5), static_cast<int8_t>(1 + n % 12), 15}; }

// The records the grid of the month must show, counted from the generated dates.
int64_t ExpectedInGrid(const HDBCalendarRecordIDArray& grid) {
    int64_t count = 0;
    for (int32_t i = 0; i < kRecords; ++i) {
        const HDate d = DateOf(i);
        if (d.Compare(grid.GetStartDate()) >= 0 && d.Compare(grid.GetEndDate()) <= 0) ++count;
    }
    return count;
}

void BM_CalendarFillOneMonth(benchmark::State& state) {
    World& world = TheWorld();
    int32_t n = 0;
    int64_t filed = 0;
    for (auto _ : state) {
        HDBCalendarRecordIDArray* grid =
            HDBCalendarRecordIDArrayFactory::Create(world.library, 0, world.view, MonthOf(n++));
        int64_t shown = 0;
        HDate day = grid->GetStartDate();
        for (int32_t i = 0; i < grid->GetCellCount(); ++i, day.AddDay()) shown += grid->GetRecordCount(day);
        if (n == 1) {
            state.PauseTiming();
            if (shown != ExpectedInGrid(*grid)) state.SkipWithError("the grid misses records");
            state.ResumeTiming();
        }
        filed += shown;
        // The request's end: its arrays go and its stores close.
        RemoveCreatedObject(grid);
        ReleaseDatabase(world.library);
    }
    state.counters["records"] = benchmark::Counter(static_cast<double>(filed), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CalendarFillOneMonth)->Unit(benchmark::kMillisecond);

sqlite3* OpenSqlite() {
    const std::string path = Folder() + "sql.db";
    const bool exists = std::filesystem::exists(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    if (exists) return db;
    sqlite3_exec(db, "CREATE TABLE records(rnumber INTEGER PRIMARY KEY, day TEXT); CREATE INDEX records_day ON records(day);",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO records(rnumber, day) VALUES(?,?)", -1, &insert, nullptr);
    for (int32_t i = 0; i < kRecords; ++i) {
        sqlite3_bind_int(insert, 1, i + 1);
        const std::string day = Iso(DateOf(i));
        sqlite3_bind_text(insert, 2, day.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return db;
}

// The same grid range (the grid's first and last day), its rows collected in date order.
void BM_SqliteSelectOneMonth(benchmark::State& state) {
    sqlite3_close(OpenSqlite());  // made before the clock runs
    int32_t n = 0;
    int64_t filed = 0;
    std::vector<int32_t> rows;
    for (auto _ : state) {
        HDBCalendarRecordIDArray shape(MonthOf(n++));
        sqlite3* db = OpenSqlite();
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, "SELECT rnumber, day FROM records WHERE day >= ? AND day <= ? ORDER BY day", -1, &select,
                           nullptr);
        const std::string from = Iso(shape.GetStartDate()), to = Iso(shape.GetEndDate());
        sqlite3_bind_text(select, 1, from.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(select, 2, to.c_str(), -1, SQLITE_TRANSIENT);
        rows.clear();
        while (sqlite3_step(select) == SQLITE_ROW) rows.push_back(sqlite3_column_int(select, 0));
        sqlite3_finalize(select);
        sqlite3_close(db);
        filed += static_cast<int64_t>(rows.size());
    }
    state.counters["records"] = benchmark::Counter(static_cast<double>(filed), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SqliteSelectOneMonth)->Unit(benchmark::kMillisecond);
WEBDB_BENCH_COMPARE("a month of the calendar, 100,000 records over five years", "BM_CalendarFillOneMonth", "BM_SqliteSelectOneMonth", 3, 64);

// ---- the month grid page's fill on the fixed data set

// The library "Items" and its month grid view, made once and kept for the process: the stores
// of WEBDB_ITEMS, else filled here in a program directory of their own.
struct ItemsMonthWorld {
    ItemsMonthWorld() {
        HDBValueGetterFactory::Slot::Install(&getters);
        HDBCalendarDateGetters::Install(&dates);
        std::string root;
        int32_t number = 0;
        if (GivenItems(root, number, view)) {
            library = std::make_unique<HItemsLibrary>(root, number);
        } else {
            library = std::make_unique<HItemsLibrary>(Folder() + "items/");
            library->MakeUsers();
            library->MakeLibrary();
            library->Load(ItemsDatasetFolder(Folder()) + "items.csv", kRecords);
            view = library->MakeViews().calendar;
            library->Release();
        }
        // The page's request: the library in "DID", the query, view and date as its arguments.
        library->SetForm({});
        arguments.Add(HValue());
        arguments.Add(LongValue(view));
        HValue date;
        date.SetDate(HDate{HItemsLibrary::kCalendarYear, HItemsLibrary::kCalendarMonth, 1});
        arguments.Add(date);
    }
    HDBCalendarRecordIDArray* Fill() {
        auto* grid = static_cast<HDBCalendarRecordIDArray*>(static_cast<HObject*>(
            library->ViewObject().Call("GetCalendarRecordIDArray", arguments).GetPointer()));
        if (grid == nullptr) ItemsFail("no month grid");
        return grid;
    }

    HDBValueGetterFactory getters;
    HDBCalendarValueGetters dates;
    std::unique_ptr<HItemsLibrary> library;
    int32_t view = 0;
    HArgs arguments;
};

ItemsMonthWorld& ItemsMonth() {
    static ItemsMonthWorld* world = new ItemsMonthWorld;
    return *world;
}

// The record numbers of each day from first to last as SQLite selects them from the data set.
using DayRecords = std::map<std::string, std::vector<int32_t>>;
DayRecords SqliteDays(sqlite3* db, const HDate& first, const HDate& last) {
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT Day, RNumber FROM items WHERE Day >= ? AND Day <= ? ORDER BY Day", -1, &select,
                           nullptr) != SQLITE_OK)
        std::abort();
    const std::string from = Iso(first), to = Iso(last);
    sqlite3_bind_text(select, 1, from.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(select, 2, to.c_str(), -1, SQLITE_TRANSIENT);
    DayRecords days;
    while (sqlite3_step(select) == SQLITE_ROW)
        days[reinterpret_cast<const char*>(sqlite3_column_text(select, 0))].push_back(sqlite3_column_int(select, 1));
    sqlite3_finalize(select);
    return days;
}

sqlite3* OpenItemsSqlite() {
    sqlite3* db = nullptr;
    const std::string path = ItemsDatasetFolder(Folder()) + "items.sqlite";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) std::abort();
    return db;
}

// The grid's records of each day, in the order of SQLite's rows.
DayRecords GridDays(HDBCalendarRecordIDArray& grid) {
    DayRecords days;
    HDate day = grid.GetStartDate();
    for (int32_t i = 0; i < grid.GetCellCount(); ++i, day.AddDay())
        for (int32_t n = 0; n < grid.GetRecordCount(day); ++n) days[Iso(day)].push_back(grid.GetRecordID(day, n));
    for (auto& [text, records] : days) std::sort(records.begin(), records.end());
    return days;
}

// The grid as the page gets it, its cells counted; the request's end releases it and the store.
void BM_ItemsMonthGrid(benchmark::State& state) {
    ItemsMonthWorld& world = ItemsMonth();
    int64_t shown = 0, inMonth = 0;
    for (auto _ : state) {
        HDBCalendarRecordIDArray* grid = world.Fill();
        shown = 0;
        inMonth = 0;
        HDate day = grid->GetStartDate();
        for (int32_t i = 0; i < grid->GetCellCount(); ++i, day.AddDay()) {
            const int32_t count = grid->GetRecordCount(day);
            shown += count;
            if (day.month == HItemsLibrary::kCalendarMonth) inMonth += count;
        }
        RemoveCreatedObject(grid);
        ReleaseDatabase(world.library->GetLibrary());
    }
    // What the grid holds must be what SQLite selects for its days, record for record.
    HDBCalendarRecordIDArray* grid = world.Fill();
    sqlite3* db = OpenItemsSqlite();
    DayRecords expected = SqliteDays(db, grid->GetStartDate(), grid->GetEndDate());
    sqlite3_close(db);
    for (auto& [text, records] : expected) std::sort(records.begin(), records.end());
    if (GridDays(*grid) != expected) state.SkipWithError("the grid differs from SQLite's rows of its days");
    RemoveCreatedObject(grid);
    ReleaseDatabase(world.library->GetLibrary());
    state.counters["records"] = static_cast<double>(shown);
    state.counters["in_month"] = static_cast<double>(inMonth);
}
BENCHMARK(BM_ItemsMonthGrid)->Unit(benchmark::kMillisecond);

// SQLite's range query over the grid's days on the indexed "Day", its file opened each time as
// the fill opens the library's store.
void BM_SqliteItemsMonthRange(benchmark::State& state) {
    const HDBCalendarRecordIDArray shape(HDate{HItemsLibrary::kCalendarYear, HItemsLibrary::kCalendarMonth, 1});
    const std::string from = Iso(shape.GetStartDate()), to = Iso(shape.GetEndDate());
    sqlite3_close(OpenItemsSqlite());  // the data set written before the clock runs
    int64_t rows = 0;
    for (auto _ : state) {
        sqlite3* db = OpenItemsSqlite();
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, "SELECT RNumber, Day FROM items WHERE Day >= ? AND Day <= ? ORDER BY Day", -1, &select,
                           nullptr);
        sqlite3_bind_text(select, 1, from.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(select, 2, to.c_str(), -1, SQLITE_TRANSIENT);
        rows = 0;
        while (sqlite3_step(select) == SQLITE_ROW) rows += sqlite3_column_int(select, 0) != 0;
        sqlite3_finalize(select);
        sqlite3_close(db);
    }
    state.counters["records"] = static_cast<double>(rows);
}
BENCHMARK(BM_SqliteItemsMonthRange)->Unit(benchmark::kMillisecond);
WEBDB_BENCH_COMPARE("a month of the calendar page, fixed data set", "BM_ItemsMonthGrid", "BM_SqliteItemsMonthRange", 3, 64);

}  // namespace
