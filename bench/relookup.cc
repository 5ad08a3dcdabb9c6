// A re-lookup over 100,000 records: "Orders" on its store file looks up the customer's name from
// "Customers" (1,000 records, the key field indexed) through a relation, in pages of 1000 records
// with a synced commit between them; every record is touched. Beside it SQLite does the same
// update through a join on an indexed key, synchronous=FULL, in one transaction:
// UPDATE orders SET name = (SELECT name FROM customers WHERE code = orders.cust), mtime = ?.
// The names change on every run, so that every value is written.
// Then the same re-lookup over a selection: the 100 orders that a stored query picks by an
// indexed mark, in a library of 100 orders and in the one of 100,000, side by side: the cost
// follows the selection, not the library.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/request_world.h"
#include "bench/result_lines.h"
#include "bench/scratch_folder.h"
#include "bench/sqlite_reference.h"
#include "bench/stored_selection.h"
#include "model/fields.h"
#include "model/library_log.h"
#include "model/library_store.h"
#include "model/lookup.h"
#include "model/notification.h"
#include "model/records.h"
#include "model/relations.h"
#include "tests/support/quiet_services.h"

namespace {

const int32_t kOrders = BenchRecords(100000);
constexpr int32_t kCustomers = 1000;
constexpr int32_t kPicked = 100;

const std::string& Folder() { return ScratchFolder("relookup-bench"); }

std::string Code(int32_t i) { return "C" + std::to_string(i % kCustomers); }
std::string Name(int32_t i, int32_t run) { return "name-" + std::to_string(i) + "-" + std::to_string(run); }

// An orders library related to the customers, with the lookup field and the mark of the
// picked orders (every size/kPicked-th one).
struct HOrders {
    int32_t library = 0, cust = 0, lookup = 0, mark = 0, relation = 0, query = 0;
};

// The customers and two orders libraries (kOrders and kPicked orders) on their store files, as
// one request of a logged-in user sees them.
struct World : HBenchRequestWorld {
    World() : HBenchRequestWorld(Folder()) {
        HDBNotifier::Install(&notifier);
        HDBOperationLog::Install(&log);
        customers = MakeLibrary("Customers");
        HObject* c = GetDatabaseInner(customers, false);
        code = static_cast<int32_t>(CreateField(c, FieldType::kString)->GetID());
        name = static_cast<int32_t>(CreateField(c, FieldType::kString)->GetID());
        for (int32_t i = 0; i < kCustomers; ++i) {
            HRecord* r = CreateRecordInDatabase(GetDatabaseInner(customers, false), 0);
            r->SetValue(code, TextValue(Code(i).c_str()));
        }
        FlushDatabase(customers);
        all = MakeOrders("Orders", kOrders);
        few = MakeOrders("Few orders", kPicked);
    }
    HOrders MakeOrders(const char* title, int32_t count) {
        HOrders o;
        o.library = MakeLibrary(title);
        HObject* inner = GetDatabaseInner(o.library, false);
        o.cust = static_cast<int32_t>(CreateField(inner, FieldType::kString)->GetID());
        o.lookup = static_cast<int32_t>(CreateField(inner, FieldType::kString)->GetID());
        o.mark = HBenchSelection::AddMarkField(o.library);
        for (int32_t i = 1; i <= count; ++i) {
            HRecord* r = CreateRecordInDatabase(GetDatabaseInner(o.library, false), 0);
            r->SetValue(o.cust, TextValue(Code(i).c_str()));
            r->SetValue(o.mark, TextValue(i % (count / kPicked) == 0 ? kPickedMark : kOtherMark));
            if (i % 5000 == 0) FlushDatabase(o.library);
        }
        o.relation = CreateFieldRelation("Customer", o.library, o.cust, customers, code, 0, 0, 0);
        SetFieldLookup(o.library, o.lookup, o.relation, name);
        FlushDatabase(o.library);
        o.query = HBenchSelection::MakePickedQuery(o.library, o.mark);
        FlushDatabase(customers);
        return o;
    }
    // New names for every customer, committed, so that the re-lookup writes every value.
    void Rename(int32_t run) {
        int32_t i = 0;
        HObject* c = GetDatabaseInner(customers, false);
        for (int32_t n = 1; n <= kCustomers; ++n) AsRecord(GetRecord(c, n))->SetValue(name, TextValue(Name(i++, run).c_str()));
        FlushDatabase(customers);
    }

    // Notification off and no log, as on an installation without them.
    HDBQuietNotifier notifier;
    HDBQuietOperationLog log;
    HBenchSelection selection;
    int32_t customers = 0, code = 0, name = 0;
    HOrders all, few;
};

World& TheWorld() {
    static World* world = new World;
    return *world;
}

// Re-looks up the orders the mode picks, each run after new names; expected: the records handled.
void ReLookupRuns(benchmark::State& state, const HOrders& orders, ReLookupMode mode, int32_t query, int32_t expected) {
    World& world = TheWorld();
    static int32_t run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        world.Rename(++run);
        // Each run stamps the orders with its own time, as the reference's update does.
        world.system.SetRequestTime(1700000000 + run);
        state.ResumeTiming();
        const HDBReLookupResult result = ReLookupRelation(orders.library, orders.relation, mode, "", query);
        // The request's own commit of the last page.
        FlushDatabase(orders.library);
        if (result.records != expected) state.SkipWithError("not every record the mode picks was handled");
    }
    state.SetItemsProcessed(state.iterations() * expected);
}

void BM_ReLookup(benchmark::State& state) { ReLookupRuns(state, TheWorld().all, ReLookupMode::kAll, 0, kOrders); }
BENCHMARK(BM_ReLookup)->Unit(benchmark::kMillisecond)->Iterations(3);

// The picked 100 orders by the stored query; the argument is the library's size.
void BM_ReLookupSelection(benchmark::State& state) {
    const HOrders& orders = state.range(0) == kPicked ? TheWorld().few : TheWorld().all;
    ReLookupRuns(state, orders, ReLookupMode::kQuery, orders.query, kPicked);
}
BENCHMARK(BM_ReLookupSelection)->Arg(kPicked)->Arg(kOrders)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_SqliteJoinUpdate(benchmark::State& state) {
    const std::string path = Folder() + "relookup.db";
    sqlite3* db = OpenReference(path, "CREATE TABLE customers(code TEXT, name TEXT); "
             "CREATE INDEX customers_code ON customers(code); "
             "CREATE TABLE orders(rnumber INTEGER PRIMARY KEY, cust TEXT, name TEXT, mtime INTEGER); "
             "CREATE INDEX orders_name ON orders(name, rnumber); CREATE INDEX orders_mtime ON orders(mtime)");
    Exec(db, "BEGIN");
    InsertTexts(db, "INSERT INTO customers(code) VALUES (?)", 0, kCustomers - 1, Code);
    InsertTexts(db, "INSERT INTO orders(cust) VALUES (?)", 1, kOrders, Code);
    Exec(db, "COMMIT");
    int32_t run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string rename = "UPDATE customers SET name = 'name-' || rowid || '-" + std::to_string(++run) + "'";
        Exec(db, rename.c_str());
        state.ResumeTiming();
        const std::string update =
            "UPDATE orders SET name = (SELECT name FROM customers WHERE customers.code = orders.cust), mtime = " +
            std::to_string(1700000000 + run);
        Exec(db, update.c_str());
    }
    state.SetItemsProcessed(state.iterations() * kOrders);
    sqlite3_close(db);
}
BENCHMARK(BM_SqliteJoinUpdate)->Unit(benchmark::kMillisecond)->Iterations(3);
WEBDB_BENCH_COMPARE("re-lookup of one relation", "BM_ReLookup", "BM_SqliteJoinUpdate", 3, 64);

}  // namespace
