// Records added through the record editor from a form's arguments: 100,000 adds into a new
// library committing every 1,000, and one add with its commit into a library that already holds
// 100,000. The library keeps "WhatsNew", "CreateTimeIndex" and the value indexes of a String and
// a Number field. Beside them SQLite does the same on a table with the same four indexes,
// synchronous=FULL: 100,000 inserts committed every 1,000, and one insert committed into a table
// of 100,000 rows.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/request_world.h"
#include "bench/result_lines.h"
#include "bench/scratch_folder.h"
#include "bench/sqlite_reference.h"
#include "model/fields.h"
#include "model/folders.h"
#include "model/library_log.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/model_classes.h"
#include "model/notification.h"
#include "model/records.h"
#include "query/calculators.h"
#include "records/record_editor.h"
#include "server/db_server.h"
#include "server/db_system.h"
#include "server/request.h"
#include "tests/model/user_table.h"
#include "tests/objstore/memory_store.h"
#include "tests/support/quiet_services.h"

namespace {

// Loads the same names and amounts into a library through form arguments and into a SQLite table
// through a prepared insert, timing each as one bulk load and as single committed adds on top of
// such a load. Both library benchmarks share the World that TheWorld builds on first use. They
// clear its fids and call MakeLibrary, which appends the new library's two field numbers there,
// and Add then reads those to name the arguments. The SQLite benchmarks share nothing: each opens
// its own table, prepares kInsert and hands the statement to Insert.
const int32_t kRecords = BenchRecords(100000);
constexpr int32_t kBatch = 1000;

const std::string& Folder() { return ScratchFolder("record-editor-bench"); }

// Libraries on their store files below a program directory, the "DB" root in a store kept in
// memory, a logged-in user, notification off and no log.
struct World {
    // The order matters: the "DB" object must exist before the system is pointed at it, and the
    // quiet services and the calculators are installed before the first library is made. The
    // Install calls take addresses of members, so this object has to outlive all library work.
    World() {
        std::filesystem::create_directories(Folder() + "tva/data/db");
        std::filesystem::create_directories(Folder() + "tva/file");
        main.Create("main", kStoreReadWrite, nullptr);
        HPersist* db = main.CreateObject("Object");
        main.SetRootChild("DB", db);
        db->SetProperty("Version", "8.0");
        system.m_db = db;
        server.SetProgramDirectory(Folder());
        system.Attach(server);
        users.users = {10};
        users.current = 10;
        HDBNotifier::Install(&notifier);
        HDBOperationLog::Install(&log);
        HDBCalculatorSlot::Install(&calculators);
        system.OpenForWriting(StoreWriteSlot::Libraries);
    }
    // A new library with the indexed String and Number fields.
    int32_t MakeLibrary() {
        HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
        entry->SetProperty("Name", "Orders");
        HObject* inner = CreateDatabaseInner(entry);
        GetOrCreateChild(inner, "CreateTimeIndex", "DBIndexMap");
        for (FieldType type : {FieldType::kString, FieldType::kNumber}) {
            HDBField* field = CreateField(inner, type);
            field->SetProperty("Sort", LongValue(1));
            GetOrCreateChild(field, "Index", "DBIndexMap");
            // The loop's order fixes the positions that Add relies on: the String field at
            // fids[0], the Number field at fids[1]. A second call appends at 2 and 3, so a caller
            // clears fids first or Add would go on using the earlier library's numbers.
            fids.push_back(static_cast<int32_t>(field->GetID()));
        }
        const int32_t library = static_cast<int32_t>(entry->GetID());
        // Commits the empty library with its fields and indexes, so that this cost falls before
        // the timed adds.
        FlushDatabase(library);
        return library;
    }
    // One add of a form: the text and the number of i.
    int32_t Add(int32_t library, int32_t i) {
        HCGIArgs& args = server.GetRequest().GetArgs();
        // The request is shared by all adds; clearing it keeps the last record's arguments out of
        // this one.
        args.RemoveAll();
        // The remainder in front scatters the names over the String index instead of always
        // appending at its end, and i at the end keeps them distinct: 997 gives "order-0-997", 998
        // gives "order-1-998".
        args.Add(std::to_string(fids[0])).GetValue() = ("order-" + std::to_string(i % 997) + "-" + std::to_string(i)).c_str();
        // Amounts repeat: among 100,000 records each value from 0 to 999 occurs 100 times, so the
        // Number index holds many equal keys.
        args.Add(std::to_string(fids[1])).GetValue() = std::to_string(i % 1000).c_str();
        return HDBTolvaRecordEditor(library, server.GetRequest()).AddRecord();
    }
    // 100,000 adds with a commit after every 1,000.
    void Fill(int32_t library) {
        for (int32_t i = 1; i <= kRecords; ++i) {
            Add(library, i);
            // The flush runs only when i is a multiple of kBatch; a failed commit ends the program
            // rather than yielding a time for work not stored.
            if (i % kBatch == 0 && !FlushDatabase(library)) std::abort();
        }
    }

    HDBModelRegistrars registrars;
    HMemoryStore main;
    HBenchSystem system;
    // Takes the system by reference at construction, so it has to stay declared after it.
    HDBServer server{system};
    HUserTable users;
    HDBQuietNotifier notifier;
    HDBQuietOperationLog log;
    HDBQueryCalculators calculators;
    std::vector<int32_t> fids;
};

World& TheWorld() {
    // Never deleted, so the installed services stay valid until the process ends and no destructor
    // runs at exit.
    static World* world = new World;
    return *world;
}

void BM_EditorAdd100kCommitEvery1000(benchmark::State& state) {
    World& world = TheWorld();
    for (auto _ : state) {
        state.PauseTiming();
        world.fids.clear();
        const int32_t library = world.MakeLibrary();
        state.ResumeTiming();
        world.Fill(library);
        state.PauseTiming();
        // Closing the library is left out of the time. The clock is started again afterwards
        // because the benchmark loop expects it to be running when an iteration ends.
        ReleaseDatabase(library);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_EditorAdd100kCommitEvery1000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_EditorAddOneInto100k(benchmark::State& state) {
    World& world = TheWorld();
    world.fids.clear();
    // Making and filling the library happens before the loop, where the clock is not yet running.
    const int32_t library = world.MakeLibrary();
    world.Fill(library);
    int32_t i = kRecords;
    for (auto _ : state) {
        // Numbering goes on after the fill, so the first timed add is 100,001 with the name
        // "order-301-100001". Over the 200 iterations the library grows by 200 records, which
        // barely changes its size.
        world.Add(library, ++i);
        if (!FlushDatabase(library)) std::abort();
    }
}
BENCHMARK(BM_EditorAddOneInto100k)->Unit(benchmark::kMillisecond)->Iterations(200);

// A table of records with the library's four indexes.
sqlite3* OpenTable(const std::string& path) {
    return OpenReference(path, "CREATE TABLE records(rnumber INTEGER PRIMARY KEY, name TEXT, amount REAL, "
             "ctime INTEGER, mtime INTEGER, uid INTEGER, creater TEXT, mid INTEGER, modifier TEXT); "
             "CREATE INDEX records_name ON records(name, rnumber); CREATE INDEX records_amount ON records(amount, rnumber); "
             "CREATE INDEX records_ctime ON records(ctime, rnumber); CREATE INDEX records_mtime ON records(mtime, rnumber)");
}

void Insert(sqlite3_stmt* insert, int32_t i) {
    const std::string name = "order-" + std::to_string(i % 997) + "-" + std::to_string(i);
    sqlite3_bind_int(insert, 1, i);
    // SQLITE_TRANSIENT makes SQLite take its own copy. The statement keeps its bindings after the
    // reset, while name is gone once this function returns.
    sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(insert, 3, i % 1000);
    // Every row gets the same times, so in those two indexes the order is decided by rnumber alone
    // and new entries go to the end.
    sqlite3_bind_int(insert, 4, 1700000000);
    sqlite3_bind_int(insert, 5, 1700000000);
    if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
    // A statement that has been stepped must be reset before new values can be bound to it, so the
    // next call depends on this.
    sqlite3_reset(insert);
}

// The five placeholders are the ones Insert binds, in column order; the user columns are
// constants. A changed column list has to be followed in both places and in OpenTable.
constexpr const char* kInsert =
    "INSERT INTO records VALUES(?, ?, ?, ?, ?, 10, 'bench', 10, 'bench')";

void FillTable(sqlite3* db, sqlite3_stmt* insert) {
    for (int32_t i = 1; i <= kRecords; ++i) {
        // Row 1 opens a transaction and row 1,000 commits it, row 1,001 opens the next: 100
        // transactions for 100,000 rows. The count has to be a multiple of kBatch, or the last
        // transaction would still be open on return.
        if (i % kBatch == 1) Exec(db, "BEGIN");
        Insert(insert, i);
        if (i % kBatch == 0) Exec(db, "COMMIT");
    }
}

void BM_SqliteInsert100kCommitEvery1000(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3* db = OpenTable(Folder() + "records.db");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, kInsert, -1, &insert, nullptr);
        state.ResumeTiming();
        FillTable(db, insert);
        state.PauseTiming();
        sqlite3_finalize(insert);
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_SqliteInsert100kCommitEvery1000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SqliteInsertOneInto100k(benchmark::State& state) {
    sqlite3* db = OpenTable(Folder() + "one.db");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, kInsert, -1, &insert, nullptr);
    FillTable(db, insert);
    int32_t i = kRecords;
    for (auto _ : state) {
        // Each insert is a transaction of its own, the counterpart of the flush after each library
        // add.
        Exec(db, "BEGIN");
        Insert(insert, ++i);
        Exec(db, "COMMIT");
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
}
BENCHMARK(BM_SqliteInsertOneInto100k)->Unit(benchmark::kMillisecond)->Iterations(200);
WEBDB_BENCH_COMPARE("records added through the record editor, committing every 1,000", "BM_EditorAdd100kCommitEvery1000", "BM_SqliteInsert100kCommitEvery1000", 2, 64);
WEBDB_BENCH_COMPARE("one record added into the 100,000", "BM_EditorAddOneInto100k", "BM_SqliteInsertOneInto100k", 0, 64);

}  // namespace

