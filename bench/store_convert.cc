// Whole-store copies: conversion file store -> SQLite and back, and compaction of a fragmented
// 100,000-object file store, each beside plain SQLite doing the same amount of work (inserting
// or reading the same record BLOBs in one transaction, VACUUM of the same records).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/scratch_folder.h"
#include "objstore/sqlite_database.h"
#include "tests/objstore/blob_object.h"

namespace {

// Times conversion between the two store formats and compaction, next to SQLite runs over the same
// records. MakeFileStore and MakeSQLiteStore build the inputs once per name, the SQLite ones by
// converting a file store, and the benchmarks share them. Each benchmark that writes a target
// removes the previous one with the clock paused, then times a single whole-store operation.
// Inputs are only read or copied, since a changed input would alter the work of the benchmarks
// that run later.
const std::string& Folder() { return ScratchFolder("convert-bench"); }

// Deletes a store together with the files that can lie beside it. The empty suffix stands for the
// store itself, and a name that doesn't exist is passed over without an error.
void Remove(const std::string& path) {
    for (const char* suffix : {"", ".mrr", ".dup", ".mrr.dup", "-journal", ".tmp"})
        std::filesystem::remove(path + suffix);
}

// A file store of count blobs of 100 to 400 bytes; with dropEvery > 0 every blob whose number
// is not a multiple of it is deleted again, which leaves the file full of holes.
std::string MakeFileStore(const char* name, int count, int dropEvery) {
    std::string path = Folder() + name;
    // The name alone decides whether a store is reused; count and dropEvery are not compared, so
    // one name must go with one pair of values.
    if (std::filesystem::exists(path)) return path;
    HOdbDatabase store(0x80000, 4096);
    HFileException status;
    if (!store.Create(path.c_str(), kStoreReadWrite, &status)) std::abort();
    std::vector<uint32_t> ids;
    for (int i = 0; i < count; ++i) {
        // Sizes run from 100 to 399 bytes and repeat only after 300 blobs, as 7919 and 300 share
        // no factor. Blob 1 gets 100 + 7919 % 300 = 219 bytes of the letter b. For 100,000 blobs
        // the product stays below 800 million, within an int.
        ids.push_back(AddBlob(store, std::string(100 + (i * 7919) % 300, static_cast<char>('a' + i % 26))));
        if ((i + 1) % 10000 == 0 && !store.CommitAndReload(0)) std::abort();
    }
    if (!store.Commit(0)) std::abort();
    if (dropEvery > 0) {
        for (size_t i = 0; i < ids.size(); ++i) {
            // With dropEvery 3 the blobs 0, 3, 6 and so on stay, which leaves 33,334 of 100,000.
            if (i % dropEvery == 0) continue;
            if (HPersist* object = store.LoadObject(ids[i])) object->Delete();
            if ((i + 1) % 10000 == 0 && !store.CommitAndReload(0)) std::abort();
        }
        if (!store.Commit(0)) std::abort();
    }
    store.Close();
    return path;
}

std::string MakeSQLiteStore(const char* name, const std::string& from) {
    std::string path = Folder() + name;
    // As in MakeFileStore, an existing file is returned whatever store from names. Callers write
    // MakeFileStore as the argument, so the source store is there before the conversion needs it.
    if (std::filesystem::exists(path)) return path;
    HSQLiteDatabase store;
    if (!store.ConvertFromFileStore(from.c_str(), path.c_str(), nullptr, nullptr)) std::abort();
    return path;
}

// The record BLOBs of an SQLite store, read with plain SQLite.
std::vector<std::string> ReadBlobs(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    // Ordered by oid, so the inserting benchmark writes the records in the order the store holds
    // them.
    sqlite3_prepare_v2(db, "SELECT object_data FROM tk_main ORDER BY oid", -1, &statement, nullptr);
    std::vector<std::string> out;
    // The blob pointer is valid only until the next step, so each record is copied into a string
    // of its own.
    while (sqlite3_step(statement) == SQLITE_ROW)
        out.emplace_back(static_cast<const char*>(sqlite3_column_blob(statement, 0)), sqlite3_column_bytes(statement, 0));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return out;
}

constexpr int kConvertCount = 20000;

void BM_ConvertFileStoreToSQLite(benchmark::State& state) {
    std::string source = MakeFileStore("convert.odb", kConvertCount, 0);
    std::string target = Folder() + "to.odbx";
    for (auto _ : state) {
        state.PauseTiming();
        Remove(target);
        state.ResumeTiming();
        // Made inside the timed part, so constructing and destroying the database object count
        // towards the conversion.
        HSQLiteDatabase store;
        if (!store.ConvertFromFileStore(source.c_str(), target.c_str(), nullptr, nullptr)) state.SkipWithError("failed");
    }
    state.SetItemsProcessed(state.iterations() * kConvertCount);
}

void BM_ConvertSQLiteToFileStore(benchmark::State& state) {
    // The inner call makes the file store and the outer one its SQLite form. Both names return at
    // once when another benchmark has already built them.
    std::string source = MakeSQLiteStore("convert.odbx", MakeFileStore("convert.odb", kConvertCount, 0));
    std::string target = Folder() + "back.odb";
    for (auto _ : state) {
        state.PauseTiming();
        Remove(target);
        state.ResumeTiming();
        HOdbDatabase store(0x80000, 4096);
        if (!store.ConvertFromSQLite(source.c_str(), target.c_str(), nullptr, nullptr)) state.SkipWithError("failed");
    }
    state.SetItemsProcessed(state.iterations() * kConvertCount);
}

// Reference: the same BLOBs inserted into a new SQLite table in one transaction.
void BM_ReferenceSQLiteInsertSameRecords(benchmark::State& state) {
    // The records are read into memory before the loop, so the timing covers writing them and not
    // fetching them.
    std::vector<std::string> blobs = ReadBlobs(MakeSQLiteStore("convert.odbx", MakeFileStore("convert.odb", kConvertCount, 0)));
    std::string target = Folder() + "plain.db";
    for (auto _ : state) {
        state.PauseTiming();
        Remove(target);
        state.ResumeTiming();
        sqlite3* db = nullptr;
        sqlite3_open_v2(target.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        // The table is created and filled in one exclusive transaction, so the inserts share a
        // single commit at the end.
        sqlite3_exec(db, "BEGIN EXCLUSIVE; CREATE TABLE t( oid INTEGER PRIMARY KEY AUTOINCREMENT, object_data BLOB );",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t( oid, object_data ) VALUES( ?1, ?2 )", -1, &statement, nullptr);
        int64_t id = 0;
        for (const std::string& blob : blobs) {
            // A statement that has been stepped must be reset before it takes new bindings; on the
            // first pass this does nothing.
            sqlite3_reset(statement);
            sqlite3_bind_int64(statement, 1, ++id);
            // SQLITE_STATIC makes SQLite use the bytes in place, which holds because blobs is
            // unchanged until the statement is finalized.
            sqlite3_bind_blob(statement, 2, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
            sqlite3_step(statement);
        }
        sqlite3_finalize(statement);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    state.SetItemsProcessed(state.iterations() * kConvertCount);
}

// Reference: every BLOB of the same SQLite store read once.
void BM_ReferenceSQLiteReadSameRecords(benchmark::State& state) {
    std::string source = MakeSQLiteStore("convert.odbx", MakeFileStore("convert.odb", kConvertCount, 0));
    // Opening the database and copying the records out are part of each timed read.
    for (auto _ : state) benchmark::DoNotOptimize(ReadBlobs(source));
    state.SetItemsProcessed(state.iterations() * kConvertCount);
}

constexpr int kCompactCount = 100000;

// A fragmented store of 100,000 objects (two of every three deleted afterwards), compacted.
void BM_CompactFileStore(benchmark::State& state) {
    std::string fragmented = MakeFileStore("fragmented.odb", kCompactCount, 3);
    std::string path = Folder() + "compact.odb";
    for (auto _ : state) {
        state.PauseTiming();
        Remove(path);
        // Compact works on the file at path itself, so each iteration needs a fresh fragmented
        // copy. copy_file throws when its target exists, hence the Remove before it.
        std::filesystem::copy_file(fragmented, path);
        std::filesystem::copy_file(fragmented, path + ".mrr");
        state.ResumeTiming();
        HOdbDatabase store(0x80000, 4096);
        if (!store.Compact(path.c_str(), 0)) state.SkipWithError("failed");
    }
    state.counters["before_bytes"] = static_cast<double>(std::filesystem::file_size(fragmented));
    // Taken after the loop, so it is the size the last iteration's compaction left.
    state.counters["after_bytes"] = static_cast<double>(std::filesystem::file_size(path));
    // The rate counts the 100,000 objects first added, not the third that is left to copy.
    state.SetItemsProcessed(state.iterations() * kCompactCount);
}

// Reference: the SQLite store of the same fragmented records, integrity-checked and vacuumed.
void BM_ReferenceSQLiteVacuumSameRecords(benchmark::State& state) {
    std::string fragmented = Folder() + "fragmented.odbx";
    if (!std::filesystem::exists(fragmented)) {
        // The full store in SQLite, then the same deletions, so that its file has the holes.
        std::string full = MakeSQLiteStore("full.odbx", MakeFileStore("full.odb", kCompactCount, 0));
        std::filesystem::copy_file(full, fragmented);
        sqlite3* db = nullptr;
        sqlite3_open_v2(fragmented.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        // Matches the deletions in MakeFileStore when blob i has oid i + 2: oid 2 stays, 3 and 4
        // go, 5 stays. Row 1 is kept by the first condition.
        sqlite3_exec(db, "DELETE FROM tk_main WHERE oid > 1 AND (oid - 2) % 3 != 0", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    std::string path = Folder() + "vacuum.odbx";
    for (auto _ : state) {
        state.PauseTiming();
        Remove(path);
        std::filesystem::copy_file(fragmented, path);
        state.ResumeTiming();
        HSQLiteDatabase store;
        if (!store.Compact(path.c_str(), 0)) state.SkipWithError("failed");
    }
    state.counters["before_bytes"] = static_cast<double>(std::filesystem::file_size(fragmented));
    state.counters["after_bytes"] = static_cast<double>(std::filesystem::file_size(path));
    state.SetItemsProcessed(state.iterations() * kCompactCount);
}

// The iteration counts are fixed, so the library doesn't rerun these long functions to find a
// count. Each conversion or compaction is followed by its SQLite reference.
BENCHMARK(BM_ConvertFileStoreToSQLite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReferenceSQLiteInsertSameRecords)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ConvertSQLiteToFileStore)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReferenceSQLiteReadSameRecords)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CompactFileStore)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReferenceSQLiteVacuumSameRecords)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
