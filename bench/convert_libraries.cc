// The conversion of earlier versions' data: ConvertAll over 200 libraries of version 3 with
// 1,000 records each (the layout of tests/support/old_installation.h: old formats, menus,
// notification switches, red negatives, presets, an unrepaired creation-time index), slice after
// slice until it answers 0; beside SQLite updating as many rows, 1,000 in one transaction, in
// each of 200 files of about that size. Both start each run from the same files, copied back
// before the clock runs.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "admin/converter_steps.h"
#include "bench/request_world.h"
#include "bench/result_lines.h"
#include "bench/scratch_folder.h"
#include "bench/sqlite_reference.h"
#include "mail/notification_conditions.h"
#include "model/records.h"
#include "tests/support/old_installation.h"

namespace {

namespace fs = std::filesystem;

// Times two jobs of matching size: ConvertAll raising 200 old libraries to the current data
// version, and SQLite rewriting every row of 200 small files. Both sides build their input once,
// keep a filled copy aside and restore it with the clock paused, because a run changes the very
// files it reads. The library side must also reset properties of the system's root object, which
// the final check reads. Both timed parts include making the changes durable through a commit.
constexpr int kLibraries = 200;
constexpr int kRecords = 1000;

const std::string& Folder() { return ScratchFolder("convert-bench"); }

// The 200 libraries laid out once for the process; their files kept aside as filled.
struct OldLibrariesWorld {
    OldLibrariesWorld() : world(Folder() + "program/") {
        ::setenv("HTTP_COOKIE", "SSID=bench-session", 1);
        world.system.SetRequestTime(1700000000);
        for (int i = 0; i < kLibraries; ++i) {
            oldstores::OldLibrary library = oldstores::AddOldLibrary("3");
            HObject* inner = WriteInner(library.number);
            for (int n = 1; n <= kRecords; ++n) {
                HRecord* record = CreateRecordInDatabase(inner, 0);
                // Only fields 0, 1 and 3 are filled. Field 3 alternates 1, 0, 1, 0, so half of the
                // 1,000 records carry each value, as the flag column does on the SQLite side.
                record->SetValue(library.fields[0], LongValue(n));
                record->SetValue(library.fields[1], TextValue(("item " + std::to_string(n) + " of the old library").c_str()));
                record->SetValue(library.fields[3], LongValue(n % 2));
            }
            ReleaseDatabase(library.number);
        }
        // Taken before any conversion has run; PutBackFilled depends on this copy staying
        // unconverted.
        fs::copy(data(), Folder() + "filled", fs::copy_options::recursive);
    }
    // Lies under the program folder that the constructor hands to world, so the two paths have to
    // change together.
    std::string data() { return Folder() + "program/tva/data/db"; }
    // Deletes the folder before copying, since fs::copy without an overwrite option throws on
    // existing files, and files added by a conversion would otherwise remain.
    void PutBackFilled() {
        fs::remove_all(data());
        fs::copy(Folder() + "filled", data(), fs::copy_options::recursive);
        HObject* root = world.system.m_db;
        // The check after each run reads this same property. Left at the converted value, it would
        // let a run that did nothing pass.
        root->SetProperty("Version", "3");
        for (const char* name : {"RepairedAllCreateTimeIndex", "StartTime"}) root->RemoveProperty(name);
    }

    // Declared before world so that it is constructed first and already exists while world is
    // being set up.
    HDBNotificationRegistrars notificationClasses;
    HBenchRequestWorld world;
};

OldLibrariesWorld& OldLibraries() {
    // Built by the first call and never deleted, so repeated calls of the benchmark function share
    // one set of libraries.
    static OldLibrariesWorld* world = new OldLibrariesWorld;
    return *world;
}

void BM_ConvertAllLibraries(benchmark::State& state) {
    OldLibrariesWorld& world = OldLibraries();
    HDBTolva70ToTolva80 converter;
    int slices = 0;
    for (auto _ : state) {
        state.PauseTiming();
        world.PutBackFilled();
        state.ResumeTiming();
        // Reset in each iteration, so the counter reports the slices of the last run and not a sum
        // over all runs.
        slices = 0;
        int32_t resume = 0;
        do {
            // Each answer is passed to the next call, and 0 both starts and ends the sequence.
            // Answers of 40, 90 and 0 would count as three slices.
            resume = converter.ConvertAll(resume);
            ++slices;
        } while (resume != 0);
        world.world.system.Commit();
        HObject* root = world.world.system.m_db;
        if (!IsCurrentDataVersion(root->GetProperty("Version")) || root->GetObject("BrokenDBs") != nullptr)
            state.SkipWithError("the libraries were not all converted");
    }
    state.counters["slices"] = slices;
    state.counters["libraries"] = kLibraries;
}
BENCHMARK(BM_ConvertAllLibraries)->Unit(benchmark::kMillisecond);

// 200 files of 1,000 rows of the same values; in each, one transaction updates every row.
void BM_SqliteUpdateEveryRowOf200Files(benchmark::State& state) {
    const std::string filled = Folder() + "sqlite-filled/", work = Folder() + "sqlite/";
    // The benchmark library may call this function several times while settling the iteration
    // count; only the first call finds no folder and fills it.
    if (!fs::exists(filled)) {
        fs::create_directories(filled);
        for (int i = 0; i < kLibraries; ++i) {
            sqlite3* db = OpenReference(filled + std::to_string(i) + ".sqlite",
                                        "CREATE TABLE items (id INTEGER PRIMARY KEY, number INTEGER, name TEXT, flag INTEGER,"
                                        " version TEXT, ctime INTEGER); CREATE INDEX items_ctime ON items (ctime)");
            Exec(db, "BEGIN");
            sqlite3_stmt* add = nullptr;
            if (sqlite3_prepare_v2(db, "INSERT INTO items (number, name, flag, version, ctime) VALUES (?, ?, ?, '3', ?)", -1,
                                   &add, nullptr) != SQLITE_OK)
                std::abort();
            for (int n = 1; n <= kRecords; ++n) {
                const std::string name = "item " + std::to_string(n) + " of the old library";
                sqlite3_bind_int(add, 1, n);
                // SQLITE_TRANSIENT makes SQLite keep its own copy, because the binding survives
                // the reset below while name ends with this round.
                sqlite3_bind_text(add, 2, name.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int(add, 3, n % 2);
                sqlite3_bind_int(add, 4, 1700000000 - n);
                if (sqlite3_step(add) != SQLITE_DONE) std::abort();
                sqlite3_reset(add);
            }
            // The statement has to be finalized before the close, or sqlite3_close answers busy
            // and leaves the connection open.
            sqlite3_finalize(add);
            Exec(db, "COMMIT");
            sqlite3_close(db);
        }
    }
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(work);
        fs::copy(filled, work, fs::copy_options::recursive);
        state.ResumeTiming();
        for (int i = 0; i < kLibraries; ++i) {
            sqlite3* db = nullptr;
            if (sqlite3_open((work + std::to_string(i) + ".sqlite").c_str(), &db) != SQLITE_OK) std::abort();
            // Makes each commit wait for the disk. The setting belongs to the connection and
            // cannot change inside a transaction, so it comes after every open and before BEGIN.
            Exec(db, "PRAGMA synchronous=FULL");
            Exec(db, "BEGIN");
            // 1 - flag turns 0 into 1 and 1 into 0, so every row gets a changed flag as well as a
            // new version. The ctime index is not touched.
            Exec(db, "UPDATE items SET version = '8.0', flag = 1 - flag");
            Exec(db, "COMMIT");
            sqlite3_close(db);
        }
    }
    state.counters["files"] = kLibraries;
}
BENCHMARK(BM_SqliteUpdateEveryRowOf200Files)->Unit(benchmark::kMillisecond);
WEBDB_BENCH_COMPARE("ConvertAll of 200 libraries against SQLite updating 200 files", "BM_ConvertAllLibraries",
                    "BM_SqliteUpdateEveryRowOf200Files", 0, 0);

}  // namespace
