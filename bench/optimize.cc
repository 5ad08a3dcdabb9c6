// The store optimiser on the fixed data set (bench/dataset.py): OptimizeFile of the library
// "Items" of 100,000 records (filled through the record editor, committing every 1,000, so its
// store holds the dead space of a hundred commits), beside SQLite's integrity check plus VACUUM
// of the data set's SQLite file with the same rows and indexes. Each run starts from the same
// unoptimised bytes (copied back before the clock runs). WEBDB_ITEMS ("ROOT LIBRARY ID", ID
// unused) names stores that bench/fill_library laid out, WEBDB_DATASET the data set's folder.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/items_library.h"
#include "bench/result_lines.h"
#include "bench/scratch_folder.h"
#include "bench/sqlite_reference.h"
#include "model/maintenance.h"

namespace {

constexpr int32_t kRecords = 100000;

const std::string& Folder() { return ScratchFolder("optimize-bench"); }

// The library laid out once for the process, and a copy of its store file and mirror as filled.
struct ItemsStoreWorld {
    ItemsStoreWorld() {
        std::string root;
        int32_t number = 0, unused = 0;
        if (GivenItems(root, number, unused)) {
            library = std::make_unique<HItemsLibrary>(root, number);
        } else {
            library = std::make_unique<HItemsLibrary>(Folder() + "items/");
            library->MakeUsers();
            library->MakeLibrary();
            if (library->Load(ItemsDatasetFolder(Folder()) + "items.csv", kRecords) != kRecords)
                ItemsFail("the data set is short");
        }
        library->Release();
        path = GetStoreFilePath(library->GetLibrary());
        std::filesystem::copy_file(path, Folder() + "filled.qel", std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(path + ".mrr", Folder() + "filled.qel.mrr",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    void PutBackFilled() {
        std::filesystem::copy_file(Folder() + "filled.qel", path, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(Folder() + "filled.qel.mrr", path + ".mrr",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    std::unique_ptr<HItemsLibrary> library;
    std::string path;
};

ItemsStoreWorld& ItemsStore() {
    static ItemsStoreWorld* world = new ItemsStoreWorld;
    return *world;
}

void BM_OptimizeFile(benchmark::State& state) {
    ItemsStoreWorld& world = ItemsStore();
    HDBOptimizer optimizer;
    int64_t before = 0, after = 0;
    for (auto _ : state) {
        state.PauseTiming();
        world.PutBackFilled();
        before = static_cast<int64_t>(std::filesystem::file_size(world.path));
        state.ResumeTiming();
        try {
            optimizer.OptimizeFile(world.path, 0);
        } catch (const HException&) {
            state.SkipWithError("the optimiser failed");
            break;
        }
        after = static_cast<int64_t>(std::filesystem::file_size(world.path));
    }
    state.counters["bytes_before"] = static_cast<double>(before);
    state.counters["bytes_after"] = static_cast<double>(after);
}
BENCHMARK(BM_OptimizeFile)->Unit(benchmark::kMillisecond);

// The same rows in SQLite: the integrity check, then VACUUM, on a fresh copy of the data set's
// file each time (synchronous=FULL, rollback journal).
void BM_SqliteIntegrityCheckAndVacuum(benchmark::State& state) {
    const std::string source = ItemsDatasetFolder(Folder()) + "items.sqlite", copy = Folder() + "items-vacuum.sqlite";
    int64_t before = 0, after = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing);
        before = static_cast<int64_t>(std::filesystem::file_size(copy));
        state.ResumeTiming();
        sqlite3* db = nullptr;
        if (sqlite3_open(copy.c_str(), &db) != SQLITE_OK) std::abort();
        Exec(db, "PRAGMA synchronous=FULL");
        sqlite3_stmt* check = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) != SQLITE_OK) std::abort();
        if (sqlite3_step(check) != SQLITE_ROW ||
            std::string(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))) != "ok")
            state.SkipWithError("the integrity check failed");
        sqlite3_finalize(check);
        Exec(db, "VACUUM");
        sqlite3_close(db);
        after = static_cast<int64_t>(std::filesystem::file_size(copy));
    }
    state.counters["bytes_before"] = static_cast<double>(before);
    state.counters["bytes_after"] = static_cast<double>(after);
}
BENCHMARK(BM_SqliteIntegrityCheckAndVacuum)->Unit(benchmark::kMillisecond);
WEBDB_BENCH_COMPARE("OptimizeFile against integrity check + VACUUM", "BM_OptimizeFile", "BM_SqliteIntegrityCheckAndVacuum", 2, 64);

}  // namespace
