// The B-tree map against std::map in memory and against an indexed SQLite table on disk, doing
// the same work: insert 1,000,000 number keys in random order, find each, walk them in order.
// The B-tree lives in a file store; "Commit" writes its nodes to disk.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "objstore/btree_maps.h"
#include "objstore/odb_database.h"

namespace {

// Times three ordered containers on one shared, shuffled key list and reports each result as keys
// processed. The insert and commit benchmarks build a fresh container per iteration and keep most
// of the setup and teardown off the clock. The find and walk benchmarks share one container per
// kind, filled on first use and kept until the process ends. The two file-backed fixtures each use
// one fixed path, so a fresh fixture must not be made while the shared one of its kind is alive.
constexpr int32_t kKeys = 1000000;

// Built on the first call and then shared by every benchmark. The fixed seed repeats the same
// order on each run, so the containers receive identical work. The keys are 1 to 1,000,000 without
// duplicates, which is why a full set of lookups must count exactly kKeys hits.
const std::vector<int32_t>& Keys() {
    static std::vector<int32_t> keys = [] {
        std::vector<int32_t> k(kKeys);
        std::iota(k.begin(), k.end(), 1);
        std::shuffle(k.begin(), k.end(), std::mt19937(42));
        return k;
    }();
    return keys;
}

std::string TempPath(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string("webdb-bench-") + name)).string();
}

HValue Long(int32_t v) {
    HValue value;
    value = v;
    return value;
}

// A file store holding one number map; entries name members by identifier only.
struct TreeStore {
    std::string path = TempPath("btree.odb");
    std::unique_ptr<HOdbDatabase> db;
    // Comes from db and is not deleted here; it must not be used once db is reset.
    HDWordMap* map = nullptr;

    TreeStore() {
        // The path is the same on every run, so a file left by an interrupted run is cleared
        // before Create. Removing a file that does not exist is not an error.
        std::filesystem::remove(path);
        std::filesystem::remove(path + ".mrr");
        db = std::make_unique<HOdbDatabase>(0x100000, 4096);
        db->Create(path.c_str(), kStoreReadWrite, nullptr);
        map = dynamic_cast<HDWordMap*>(db->CreateObject("DWordMap"));
        db->SetRootChild("m", map);
        map->SetProperty("Reverse", Long(0));
    }
    ~TreeStore() {
        // The store is destroyed first, before its files are removed. Left to the normal member
        // destruction, it would outlive the two removes below.
        db.reset();
        std::filesystem::remove(path);
        std::filesystem::remove(path + ".mrr");
    }
    // Inserts in the shuffled order and uses each key as its entry's identifier too. Nothing is
    // committed here, so BTreeInsert leaves out the cost that BTreeCommit measures.
    void Fill() {
        for (int32_t k : Keys()) {
            auto entry = map->NewEntry();
            entry->SetID(static_cast<uint32_t>(k));
            entry->m_key = k;
            // The entry is moved away here, so its identifier and key have to be set before this
            // call.
            map->Insert(std::move(entry));
        }
    }
};

void BTreeInsert(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = std::make_unique<TreeStore>();
        state.ResumeTiming();
        tree->Fill();
        state.PauseTiming();
        // Resetting the tree inside the pause keeps its destruction and the file removal off the
        // clock; at the end of the scope they would run after ResumeTiming.
        tree.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BTreeCommit(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = std::make_unique<TreeStore>();
        // Filling happens during the pause, so the measured time is that of the one Commit call,
        // although the rate is given per key.
        tree->Fill();
        state.ResumeTiming();
        tree->db->Commit(0);
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

TreeStore& FilledTree() {
    static TreeStore tree;
    // The comma expression runs Fill once, when this static is initialized, and yields true. Later
    // calls return the same filled tree.
    static bool filled = (tree.Fill(), true);
    (void)filled;
    return tree;
}

void BTreeFind(benchmark::State& state) {
    TreeStore& tree = FilledTree();
    HValue key;
    for (auto _ : state) {
        int64_t found = 0;
        for (int32_t k : Keys()) {
            key = k;
            found += tree.map->Find(key) != nullptr;
        }
        if (found != kKeys) state.SkipWithError("a key was not found");
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BTreeIterate(benchmark::State& state) {
    TreeStore& tree = FilledTree();
    for (auto _ : state) {
        HBTreeWalk walk;
        // FindAll prepares the walk; after that Settle must succeed before each Step, and its
        // false result ends the loop.
        tree.map->FindAll(walk);
        // The keys add up to 1,000,000 * 1,000,001 / 2 = 500,000,500,000, far beyond 32 bits.
        int64_t sum = 0;
        while (tree.map->Settle(walk, 0)) sum += tree.map->Step(walk, 0).m_key;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void StdInsert(benchmark::State& state) {
    for (auto _ : state) {
        std::map<int32_t, uint32_t> m;
        for (int32_t k : Keys()) m.emplace(k, static_cast<uint32_t>(k));
        benchmark::DoNotOptimize(m.size());
        state.PauseTiming();
        // Frees the nodes while the clock is stopped, leaving the map's destructor an empty map.
        m.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

const std::map<int32_t, uint32_t>& FilledStd() {
    static std::map<int32_t, uint32_t> m = [] {
        std::map<int32_t, uint32_t> out;
        for (int32_t k : Keys()) out.emplace(k, static_cast<uint32_t>(k));
        return out;
    }();
    return m;
}

void StdFind(benchmark::State& state) {
    const auto& m = FilledStd();
    for (auto _ : state) {
        int64_t found = 0;
        for (int32_t k : Keys()) found += m.find(k) != m.end();
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void StdIterate(benchmark::State& state) {
    const auto& m = FilledStd();
    for (auto _ : state) {
        int64_t sum = 0;
        for (auto& [k, v] : m) sum += k;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

// An SQLite table (key, member) with an index on the key, in one transaction.
struct SqliteTable {
    std::string path = TempPath("btree.sqlite");
    sqlite3* db = nullptr;
    SqliteTable() {
        std::filesystem::remove(path);
        sqlite3_open(path.c_str(), &db);
        // The index exists before the first row, so every insert maintains both the table and the
        // index.
        sqlite3_exec(db, "CREATE TABLE m(k INTEGER, id INTEGER); CREATE INDEX mk ON m(k);", nullptr, nullptr, nullptr);
    }
    ~SqliteTable() {
        // SQLite refuses to close a connection that still has unfinalized statements, so each user
        // of db finalizes its own first.
        sqlite3_close(db);
        std::filesystem::remove(path);
    }
    // One transaction spares a commit per row. COMMIT is part of Fill, so SqliteInsert includes it
    // in the measured time, unlike the tree's Fill.
    void Fill() {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO m VALUES(?, ?)", -1, &insert, nullptr);
        for (int32_t k : Keys()) {
            sqlite3_bind_int(insert, 1, k);
            sqlite3_bind_int(insert, 2, k);
            sqlite3_step(insert);
            // A statement that has been stepped must be reset before new values can be bound to
            // it.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
};

void SqliteInsert(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto table = std::make_unique<SqliteTable>();
        state.ResumeTiming();
        table->Fill();
        state.PauseTiming();
        table.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

SqliteTable& FilledSqlite() {
    static SqliteTable table;
    // Filled once, as in FilledTree, and the table's file stays in place until the process exits.
    static bool filled = (table.Fill(), true);
    (void)filled;
    return table;
}

void SqliteFind(benchmark::State& state) {
    SqliteTable& table = FilledSqlite();
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(table.db, "SELECT id FROM m WHERE k = ?", -1, &select, nullptr);
    for (auto _ : state) {
        int64_t found = 0;
        for (int32_t k : Keys()) {
            sqlite3_bind_int(select, 1, k);
            // Keys are unique, so a single step settles the lookup: SQLITE_ROW adds 1, and a
            // missing key adds 0 and fails the count below.
            found += sqlite3_step(select) == SQLITE_ROW;
            sqlite3_reset(select);
        }
        if (found != kKeys) state.SkipWithError("a key was not found");
    }
    sqlite3_finalize(select);
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void SqliteIterate(benchmark::State& state) {
    SqliteTable& table = FilledSqlite();
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(table.db, "SELECT k, id FROM m ORDER BY k", -1, &select, nullptr);
    for (auto _ : state) {
        int64_t sum = 0;
        while (sqlite3_step(select) == SQLITE_ROW) sum += sqlite3_column_int(select, 0);
        // Rewinds the finished query so that the next iteration starts again at the first row.
        sqlite3_reset(select);
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(select);
    state.SetItemsProcessed(state.iterations() * kKeys);
}

}  // namespace

// The order of registration matters: the insert and commit benchmarks finish with their own stores
// before BTreeFind creates the shared one on the same path. The same holds for SqliteInsert and
// SqliteFind.
BENCHMARK(BTreeInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BTreeCommit)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BTreeFind)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BTreeIterate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(StdInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(StdFind)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(StdIterate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(SqliteInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(SqliteFind)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(SqliteIterate)->Unit(benchmark::kMillisecond)->Iterations(3);
