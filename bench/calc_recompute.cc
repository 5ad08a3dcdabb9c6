// Recomputing a Calc field (c = a + b, then c = a - b, so that every value changes) over
// 100,000 records of a library store, in batches of 1000 with a mirrored commit between them,
// beside SQLite doing the same on the same numbers: UPDATE t SET c = a + b (then a - b) in one
// transaction, synchronous=FULL.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/result_lines.h"
#include "bench/scratch_folder.h"
#include "model/fields.h"
#include "model/model_classes.h"
#include "model/records.h"
#include "model/type_change.h"
#include "objstore/odb_database.h"
#include "query/calculators.h"

namespace {

// Builds a library file with two number fields and a Calc field over them, then times repeated
// recomputation of that field against an SQLite UPDATE on equal inputs. The file is written and
// closed once by the Library constructor; the benchmark reopens it and passes the store to
// RecomputeOnce with a counter that alternates the operator. The calculators must be installed in
// their slot before the first pass.
const int kRecords = BenchRecords(100000);

const std::string& Folder() { return ScratchFolder("calc-bench"); }

// For i = 1000, A gives 250 and B gives 23 * 1.5 = 34.5, so the field alternates between 284.5 and
// 215.5. The steps of 0.25 and 1.5 are exact in binary, and the results need no more than two
// decimals.
double A(int i) { return i * 0.25; }
double B(int i) { return (i % 977) * 1.5; }

HValue Real(double x) {
    HValue value;
    value.SetDouble(x);
    return value;
}

struct Library {
    std::string path = Folder() + "lib.qel";
    // Field identifiers rather than pointers, so they remain usable after the constructor closes
    // the store and the benchmark opens it again.
    int32_t a = 0, b = 0, c = 0;

    Library() {
        // Static, so the registrars are in place before the first object is created and stay for
        // the store that the benchmark opens later.
        static HDBModelRegistrars model;
        static HDBCalculatorRegistrars calculators;
        HOdbDatabase store(0x80000, 4096);
        store.Create(path.c_str(), kStoreReadWrite, nullptr);
        HPersist* inner = store.CreateObject("Object");
        store.SetRootChild("Database", inner);
        a = static_cast<int32_t>(CreateField(inner, FieldType::kNumber)->GetID());
        b = static_cast<int32_t>(CreateField(inner, FieldType::kNumber)->GetID());
        HDBField* calc = CreateField(inner, FieldType::kCalc);
        calc->SetProperty("Decimal", LongValue(2));
        c = static_cast<int32_t>(calc->GetID());
        HDBCalculator* definition = GetOrCreateCalculator(calc);
        // The operator is not set here; RecomputeOnce writes it before every recalculation.
        definition->SetProperty("CalcType", "Operation");
        definition->SetProperty("Operand1", LongValue(a));
        definition->SetProperty("Operand2", LongValue(b));
        for (int i = 1; i <= kRecords; ++i) {
            // The root is fetched again for each record, because CommitAndReload runs between
            // batches and the earlier pointer is not relied on after it.
            HRecord* record = CreateRecordInDatabase(store.GetRootChild("Database"), 0);
            record->SetValue(a, Real(A(i)));
            record->SetValue(b, Real(B(i)));
            if (i % 5000 == 0) store.CommitAndReload(0);
        }
        store.Commit(0);
        store.RefreshMirror();
        store.Close();
    }
};

const Library& Data() {
    static const Library library;
    return library;
}

// One measured pass, kept out of line so that a profiler can count it alone
// (valgrind --tool=callgrind --toggle-collect='*RecomputeOnce*').
[[gnu::noinline]] void RecomputeOnce(HOdbDatabase& store, const HDBLibraryAccess& access, int32_t calc, int flip) {
    // An even flip selects Plus and an odd one Minus, so four iterations run plus, minus, plus,
    // minus. The calculator is looked up on each pass because the previous one ended in a reload.
    GetCalculatorById(store.GetRootChild("Database"), calc)->SetProperty("Operator", flip % 2 ? "Minus" : "Plus");
    RecalculateFields(access, {calc});
    store.CommitAndReload(1);
}

void BM_RecomputeCalcField(benchmark::State& state) {
    const Library& library = Data();
    HDBQueryCalculators calculators;
    // The slot is given a pointer to a local object, so it is set back to null before this
    // function returns.
    HDBCalculatorSlot::Install(&calculators);
    HOdbDatabase store(0x80000, 4096);
    store.Open(library.path.c_str(), kStoreReadWrite, nullptr);
    // The first callback commits and reloads, the second fetches the current root. Both capture
    // store by reference, so access must not outlive it.
    HDBLibraryAccess access{[&] { store.CommitAndReload(1); }, [&] { return store.GetRootChild("Database"); }};
    int flip = 0;
    for (auto _ : state) RecomputeOnce(store, access, library.c, flip++);
    state.SetItemsProcessed(state.iterations() * kRecords);
    HDBCalculatorSlot::Install(nullptr);
}
BENCHMARK(BM_RecomputeCalcField)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_SqliteUpdate(benchmark::State& state) {
    const std::string path = Folder() + "t.db";
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA synchronous=FULL; CREATE TABLE IF NOT EXISTS t(a REAL, b REAL, c REAL)", nullptr,
                 nullptr, nullptr);
    // The table may remain from an earlier call, so it is emptied and refilled to kRecords rows.
    // Column c stays NULL until the first UPDATE.
    sqlite3_exec(db, "BEGIN; DELETE FROM t", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t(a, b) VALUES (?, ?)", -1, &insert, nullptr);
    for (int i = 1; i <= kRecords; ++i) {
        sqlite3_bind_double(insert, 1, A(i));
        sqlite3_bind_double(insert, 2, B(i));
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    int flip = 0;
    for (auto _ : state) {
        // Run outside an explicit transaction, each UPDATE commits by itself, so the commit is
        // inside the measured time.
        const char* sql = flip++ % 2 ? "UPDATE t SET c = a - b" : "UPDATE t SET c = a + b";
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) state.SkipWithError("update failed");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    sqlite3_close(db);
}
BENCHMARK(BM_SqliteUpdate)->Unit(benchmark::kMillisecond)->Iterations(4);
WEBDB_BENCH_COMPARE("one Calc field recomputed", "BM_RecomputeCalcField", "BM_SqliteUpdate", 3, 64);

}  // namespace
