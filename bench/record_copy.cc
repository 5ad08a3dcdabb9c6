// Copying the fixed data set's library "Items" (bench/dataset.py: 100,000 records, no files,
// filled as bench/fill_library fills it) into a new library with the same fields and indexes,
// step by step as the copy run page does it: each step is one request that calls "Exec" of the
// page object "RecordCopy" over all records from where the last step stopped (the row set's page
// of 1000 records), then commits and closes the libraries. Beside it, same run:
// - the record editor's 100,000 adds of the same rows into such a library, committing every
//   1,000 (the fill of bench/record_editor.cc, on these rows);
// - SQLite copying the data set's table into a table with the library's indexes ("Num", "Day",
//   creation and change time) by INSERT INTO ... SELECT, 1,000 rows to a committed transaction,
//   synchronous=FULL.
// The goal: the copy takes at most 1.25 times the record editor's adds. WEBDB_DATASET names a
// folder where dataset.py already wrote the data set.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/items_library.h"
#include "bench/result_lines.h"
#include "bench/scratch_folder.h"
#include "bench/sqlite_reference.h"
#include "model/library_store.h"
#include "model/records.h"
#include "pages/form_readers.h"
#include "pages/record_copy_command.h"
#include "records/record_copier.h"
#include "tktools/args.h"

namespace {

constexpr int32_t kItems = 100000;

const std::string& Folder() { return ScratchFolder("record-copy-bench"); }
const std::string& DatasetFolder() { return ItemsDatasetFolder(Folder()); }

// The filled source library; every destination is made beside it in the same program directory.
struct CopyWorld {
    CopyWorld() : items(Folder() + "items/") {
        source = items.MakeLibrary();
        for (int32_t f = 0; f < HItemsLibrary::kFieldCount; ++f)
            sourceFids.push_back(items.GetFid(static_cast<HItemsLibrary::Field>(f)));
        items.Load(DatasetFolder() + "items.csv", kItems);
        items.Release();
        command.Attach(&items.GetSystem());
    }

    // A definition of the source into a new library with the same fields, each field paired
    // with its namesake; committed. Its number.
    int32_t NewDefinition() {
        destination = items.MakeLibrary();
        HDBRecordCopiers* list = GetOrCreateRecordCopiersOfDatabase(source);
        HDBRecordCopier* copier = list->NewRecordCopier();
        copier->SetName(("Copy " + std::to_string(destination)).c_str(), *list);
        copier->SetDestinationLibrary(destination);
        for (int32_t f = 0; f < HItemsLibrary::kFieldCount; ++f)
            copier->AddFieldPair(sourceFids[f], items.GetFid(static_cast<HItemsLibrary::Field>(f)));
        const int32_t id = static_cast<int32_t>(copier->GetID());
        EndRequest(destination);
        return id;
    }

    // One step of the page: "Exec" of "RecordCopy" with the position and count that the last
    // step handed back, as the next POST carries them; whether the copy goes on.
    bool Step(int32_t definition, int32_t& head, int32_t& headId, int32_t& count) {
        HCGIArgs& request = items.GetSystem().GetRequest().GetArgs();
        const HValue dropped = ArgumentValue(request, "Dropped");
        request.RemoveAll();
        request.Add("DID").SetValue(LongValue(source));
        request.Add("Dropped").SetValue(dropped);
        HArgs args;
        for (int32_t value : {definition, head, headId, count}) args.Add(LongValue(value));
        const bool more = !command.Call("Exec", args).IsEmpty();
        head = ArgumentValue(request, "Head").AsInt();
        headId = ArgumentValue(request, "HID").AsInt();
        count = ArgumentValue(request, "Count").AsInt();
        EndRequest(destination);
        return more;
    }

    // What a request's end does to the libraries it opened: commit and close.
    void EndRequest(int32_t destination) {
        ReleaseDatabase(destination);
        ReleaseDatabase(source);
    }

    // Ends the program unless the library holds every row, the first one's title copied: a
    // benchmark that did not do its work measures nothing.
    void Check(int32_t library, int32_t titleFid) {
        HObject* inner = ReadInner(library);
        if (inner->GetObject("Records")->GetProperty("Count").AsInt() != kItems) ItemsFail("a library without every row");
        HRecord* first = AsRecord(GetRecord(inner, 1));
        if (first == nullptr || std::string(first->GetValue(titleFid).AsString()) != "Item 000001")
            ItemsFail("the first record's title is not the data set's");
        ReleaseDatabase(library);
    }

    HDBRecordCopierRegistrars copierClasses;
    HItemsLibrary items;
    HDBRecordCopyCommand command;
    int32_t source = 0, destination = 0;
    std::vector<int32_t> sourceFids;
};

CopyWorld& World() {
    static CopyWorld* world = new CopyWorld;
    return *world;
}

void BM_CopyStepByStep(benchmark::State& state) {
    CopyWorld& world = World();
    int32_t steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const int32_t definition = world.NewDefinition();
        state.ResumeTiming();
        int32_t head = 0, headId = 0, count = 0;
        steps = 1;
        while (world.Step(definition, head, headId, count)) ++steps;
        state.PauseTiming();
        if (count != kItems) ItemsFail("the copy did not count every row");
        world.Check(world.items.GetLibrary(), world.items.GetFid(HItemsLibrary::kTitle));
        state.ResumeTiming();
    }
    state.counters["steps"] = steps;
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_CopyStepByStep)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_EditorAddSameRows(benchmark::State& state) {
    CopyWorld& world = World();
    for (auto _ : state) {
        state.PauseTiming();
        world.items.MakeLibrary();
        state.ResumeTiming();
        world.items.Load(DatasetFolder() + "items.csv", kItems);
        state.PauseTiming();
        world.Check(world.items.GetLibrary(), world.items.GetFid(HItemsLibrary::kTitle));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_EditorAddSameRows)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SqliteInsertSelect(benchmark::State& state) {
    const std::string path = Folder() + "copy.sqlite";
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3* db = OpenReferenceCopy(DatasetFolder() + "items.sqlite", path);
        Exec(db, "CREATE TABLE copies(RNumber INTEGER PRIMARY KEY, Title TEXT, Num INTEGER, Day TEXT, Note TEXT, "
                 "CTime INTEGER, MTime INTEGER, UID INTEGER, Creater TEXT, MID INTEGER, Modifier TEXT); "
                 "CREATE INDEX copies_num ON copies(Num); CREATE INDEX copies_day ON copies(Day); "
                 "CREATE INDEX copies_ctime ON copies(CTime); CREATE INDEX copies_mtime ON copies(MTime)");
        sqlite3_stmt* copy = nullptr;
        if (sqlite3_prepare_v2(db,
                               "INSERT INTO copies(Title, Num, Day, Note, CTime, MTime, UID, Creater, MID, Modifier) "
                               "SELECT Title, Num, Day, Note, ?1, ?1, 10, 'bench', 10, 'bench' FROM items "
                               "WHERE RNumber > ?2 ORDER BY RNumber LIMIT 1000",
                               -1, &copy, nullptr) != SQLITE_OK)
            std::abort();
        state.ResumeTiming();
        for (int32_t last = 0; last < kItems; last += 1000) {
            Exec(db, "BEGIN");
            sqlite3_bind_int(copy, 1, 1700000000);
            sqlite3_bind_int(copy, 2, last);
            if (sqlite3_step(copy) != SQLITE_DONE) std::abort();
            sqlite3_reset(copy);
            Exec(db, "COMMIT");
        }
        state.PauseTiming();
        sqlite3_finalize(copy);
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_SqliteInsertSelect)->Unit(benchmark::kMillisecond)->Iterations(1);
WEBDB_BENCH_COMPARE("record copy against our editor adds", "BM_CopyStepByStep", "BM_EditorAddSameRows", 1.25, 0);

}  // namespace
