// The file store beside SQLite (rollback journal and WAL, synchronous=FULL) doing the same
// work: commit one small object into stores of 1,000 and 100,000 objects, and load 10,000
// objects by identifier. Bytes handed to write() per commit come from /proc/self/io.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "bench/result_lines.h"
#include "bench/scratch_folder.h"
#include "objstore/odb_database.h"
#include "tests/objstore/blob_object.h"

namespace {

// Times one-object commits and a 10,000-object load in the file store and in SQLite. OdbStore and
// SqliteStore build a database file per size on first request and hand back the same file
// afterwards. The commit benchmarks read WrittenBytes once the store is open and again after the
// loop, and report the difference per iteration. They add to the kept files, so those grow from
// run to run, while the loads use a size of their own, 10,000, that no commit benchmark touches.
const std::string& Folder() { return ScratchFolder("store-bench"); }

// Bytes this process has passed to write calls since it started, whichever file they went to, so
// callers subtract two readings. The loop reads pairs of a name and a number until it meets wchar;
// if the file can't be opened or lacks that name, the result is 0.
int64_t WrittenBytes() {
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t value = 0;
    while (io >> key >> value)
        if (key == "wchar:") return value;
    return 0;
}

const std::string kPayload(48, 'p');

// A store of n blobs with a current mirror, made once per size.
std::string OdbStore(int n) {
    std::string path = Folder() + "odb" + std::to_string(n) + ".odb";
    if (std::filesystem::exists(path)) return path;
    HOdbDatabase store(0x80000, 4096);
    store.Create(path.c_str(), kStoreReadWrite, nullptr);
    for (int i = 0; i < n; ++i) {
        AddBlob(store, kPayload);
        // Commits after blobs 5,000, 10,000 and so on keep a batch at 5,000 objects; a store of
        // 1,000 has no commit here and depends on the one after the loop.
        if (i % 5000 == 4999) store.Commit(0);
    }
    store.Commit(0);
    store.Close();
    // Copied after Close, so that the mirror holds the file's final bytes.
    std::filesystem::copy_file(path, path + ".mrr");
    return path;
}

sqlite3* SqliteStore(int n, bool wal) {
    std::string path = Folder() + "sql" + std::to_string(n) + (wal ? "wal" : "del") + ".db";
    // Read before the open, because opening and setting the journal mode can create the file,
    // which would then pass for one already filled.
    bool exists = std::filesystem::exists(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, wal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    // SQLite keeps this setting per connection and not in the file, so it is set again on an
    // existing database.
    sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    if (!exists) {
        sqlite3_exec(db, "CREATE TABLE objects(id INTEGER PRIMARY KEY, data BLOB)", nullptr, nullptr, nullptr);
        // One transaction around the filling; without it each insert would be committed and synced
        // by itself.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO objects(data) VALUES(?)", -1, &insert, nullptr);
        for (int i = 0; i < n; ++i) {
            sqlite3_bind_blob(insert, 1, kPayload.data(), static_cast<int>(kPayload.size()), SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    return db;
}

void BM_OdbCommitOne(benchmark::State& state) {
    std::string path = OdbStore(static_cast<int>(state.range(0)));
    HOdbDatabase store(0x80000, 4096);
    store.Open(path.c_str(), kStoreReadWrite, nullptr);
    int64_t before = WrittenBytes();
    for (auto _ : state) {
        AddBlob(store, kPayload);
        if (!store.Commit(1)) state.SkipWithError("commit failed");
    }
    state.counters["bytes_per_commit"] = static_cast<double>(WrittenBytes() - before) / state.iterations();
}

void SqliteCommitOne(benchmark::State& state, bool wal) {
    sqlite3* db = SqliteStore(static_cast<int>(state.range(0)), wal);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO objects(data) VALUES(?)", -1, &insert, nullptr);
    int64_t before = WrittenBytes();
    for (auto _ : state) {
        sqlite3_bind_blob(insert, 1, kPayload.data(), static_cast<int>(kPayload.size()), SQLITE_STATIC);
        // There is no BEGIN, so the insert is a transaction of its own and commits within this
        // step.
        if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError("insert failed");
        sqlite3_reset(insert);
    }
    // Read before sqlite3_close, so a WAL checkpoint made on closing is not counted, while one
    // that falls inside the loop is.
    state.counters["bytes_per_commit"] = static_cast<double>(WrittenBytes() - before) / state.iterations();
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

void BM_SqliteJournalCommitOne(benchmark::State& state) { SqliteCommitOne(state, false); }
void BM_SqliteWalCommitOne(benchmark::State& state) { SqliteCommitOne(state, true); }

constexpr int kLoadCount = 10000;

void BM_OdbLoad10000(benchmark::State& state) {
    std::string path = OdbStore(kLoadCount);
    for (auto _ : state) {
        // A new store object per iteration, so opening and destroying it are timed along with the
        // loads.
        HOdbDatabase store(0x80000, 4096);
        store.Open(path.c_str(), kStoreReadOnly, nullptr);
        size_t bytes = 0;
        // Ids 2 to 10,001 make 10,000 loads; the SQLite rows read below run from 1 to 10,000.
        for (uint32_t id = 2; id <= kLoadCount + 1; ++id)
            if (TestBlob* blob = LoadBlob(store, id)) bytes += blob->data.size();
        benchmark::DoNotOptimize(bytes);
    }
}

void SqliteLoad(benchmark::State& state, bool wal) {
    sqlite3* db = SqliteStore(kLoadCount, wal);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT data FROM objects WHERE id=?", -1, &select, nullptr);
    for (auto _ : state) {
        size_t bytes = 0;
        for (int id = 1; id <= kLoadCount; ++id) {
            sqlite3_bind_int(select, 1, id);
            if (sqlite3_step(select) == SQLITE_ROW) bytes += static_cast<size_t>(sqlite3_column_bytes(select, 0));
            sqlite3_reset(select);
        }
        benchmark::DoNotOptimize(bytes);
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
}

void BM_SqliteJournalLoad10000(benchmark::State& state) { SqliteLoad(state, false); }
void BM_SqliteWalLoad10000(benchmark::State& state) { SqliteLoad(state, true); }

}  // namespace

BENCHMARK(BM_OdbCommitOne)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteJournalCommitOne)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteWalCommitOne)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
// The quoted names are a function's name followed by the /100000 that Arg(100000) adds, so a
// renamed function or changed argument needs the same change here.
WEBDB_BENCH_COMPARE("one-record commit into 100,000 (SQLite journal)", "BM_OdbCommitOne/100000", "BM_SqliteJournalCommitOne/100000", 1, 64);
WEBDB_BENCH_COMPARE("one-record commit into 100,000 (SQLite WAL)", "BM_OdbCommitOne/100000", "BM_SqliteWalCommitOne/100000", 0, 64);
BENCHMARK(BM_OdbLoad10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteJournalLoad10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteWalLoad10000)->Unit(benchmark::kMillisecond);
