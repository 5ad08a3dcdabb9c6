// Duplicating a Calc field over the fixed data set (bench/dataset.py): the library "Items" of
// 100,000 records, filled as bench/fill_library fills it, with the Calc field "Twice" ("Num" × 2)
// computed. Three ways of giving 100,000 records a new value of "Num" × 2, same run:
// - DuplicateField on "Twice", committed as the request does (the duplicate is computed record
//   by record in batches of 1000, a commit between them);
// - the recompute of "Twice" itself as bench/calc_recompute.cc does it, its operator turned to
//   "Plus" beforehand so that every value changes (unchanged values are not written);
// - SQLite on the data set's file: ALTER TABLE ... ADD COLUMN, then UPDATE ... SET = Num * 2,
//   one transaction, synchronous=FULL.
// Each iteration starts from the same files, copied back while the clock stands. The goal: the
// duplicate takes at most 1.25 times the recompute. WEBDB_DATASET names a folder where
// dataset.py already wrote the data set.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/items_library.h"
#include "bench/result_lines.h"
#include "bench/scratch_folder.h"
#include "bench/sqlite_reference.h"
#include "model/index_rebuild.h"
#include "model/library_store.h"
#include "model/records.h"
#include "model/type_change.h"
#include "query/calculators.h"
#include "records/field_duplicate.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kItems = 100000;

const std::string& Folder() { return ScratchFolder("field-duplicate-bench"); }
const std::string& DatasetFolder() { return ItemsDatasetFolder(Folder()); }

// The library with "Twice" computed, its store files kept aside for every iteration to start
// from.
struct TwiceWorld {
    TwiceWorld() : library(Root()) {
        library.MakeLibrary();
        // Made before the fill, so that the record editor computes it with every add.
        const int32_t number = library.GetLibrary();
        HDBField* field = CreateField(WriteInner(number), FieldType::kCalc);
        field->SetProperty("Name", "Twice");
        twice = static_cast<int32_t>(field->GetID());
        HDBCalculator* calculator = GetOrCreateCalculator(field);
        calculator->SetProperty("CalcType", "Operation");
        calculator->SetProperty("Operand1", LongValue(library.GetFid(HItemsLibrary::kNum)));
        HValue two;
        two.SetDouble(2);
        calculator->SetProperty("Number2", two);
        calculator->SetProperty("Operator", "Multi");
        if (!FlushDatabase(number)) ItemsFail("cannot commit Twice");
        library.Load(DatasetFolder() + "items.csv", kItems);
        Check(twice, false);
        library.Release();
        fs::copy(Stores(), Kept(), fs::copy_options::recursive);
    }
    static std::string Root() { return Folder() + "items/"; }
    static std::string Stores() { return Root() + "tva/data/db"; }
    static std::string Kept() { return Folder() + "kept"; }

    // The library's store files as they were after the fill.
    void Restore() {
        library.Release();
        fs::remove_all(Stores());
        fs::copy(Kept(), Stores(), fs::copy_options::recursive);
    }
    // Ends the program when the field of record 1 does not hold "Num" × 2 (or "Num" + 2): a
    // benchmark that did not do its work measures nothing.
    void Check(int32_t fid, bool plus) {
        HObject* inner = ReadInner(library.GetLibrary());
        HRecord* record = AsRecord(GetRecord(inner, 1));
        if (record == nullptr) ItemsFail("no record 1");
        const double num = record->GetValue(library.GetFid(HItemsLibrary::kNum)).AsDouble();
        if (record->GetValue(fid).AsDouble() != (plus ? num + 2 : num * 2)) ItemsFail("the field was not computed");
    }

    HDBCalculatorRegistrars calculatorClasses;
    HItemsLibrary library;
    int32_t twice = 0;
};

TwiceWorld& World() {
    static TwiceWorld* world = new TwiceWorld;
    return *world;
}

void BM_DuplicateCalcField(benchmark::State& state) {
    TwiceWorld& world = World();
    const int32_t number = world.library.GetLibrary();
    for (auto _ : state) {
        state.PauseTiming();
        world.Restore();
        state.ResumeTiming();
        const int32_t copy = DuplicateField(number, world.twice);
        if (!FlushDatabase(number)) ItemsFail("cannot commit the duplicate");
        state.PauseTiming();
        world.Check(copy, false);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_DuplicateCalcField)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RecomputeCalcField(benchmark::State& state) {
    TwiceWorld& world = World();
    const int32_t number = world.library.GetLibrary();
    for (auto _ : state) {
        state.PauseTiming();
        world.Restore();
        GetCalculatorById(WriteInner(number), world.twice)->SetProperty("Operator", "Plus");
        state.ResumeTiming();
        RecalculateFields(LibraryAccessOf(number), {world.twice});
        if (!FlushDatabase(number)) ItemsFail("cannot commit the recompute");
        state.PauseTiming();
        world.Check(world.twice, true);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_RecomputeCalcField)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SqliteAddColumnUpdate(benchmark::State& state) {
    const std::string path = Folder() + "items.sqlite";
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3* db = OpenReferenceCopy(DatasetFolder() + "items.sqlite", path);
        state.ResumeTiming();
        Exec(db, "BEGIN; ALTER TABLE items ADD COLUMN Twice REAL; UPDATE items SET Twice = Num * 2; COMMIT");
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_SqliteAddColumnUpdate)->Unit(benchmark::kMillisecond)->Iterations(3);
WEBDB_BENCH_COMPARE("field duplicate against our recompute", "BM_DuplicateCalcField", "BM_RecomputeCalcField", 1.25, 0);

}  // namespace
