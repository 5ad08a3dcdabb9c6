// Free search over a library of 100,000 records for one word and for two words, as a row set's
// "HitCount" counts it: every record tested against the factory's condition (every text column,
// the number, the record information). Beside it SQLite counts the rows whose columns match the
// same words with LIKE (and the number column for a numeric word), on the same data, in the
// same run. Both read from memory: the library's records are loaded once before timing.
#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "model/fields.h"
#include "model/model_classes.h"
#include "model/records.h"
#include "objstore/odb_database.h"
#include "query/search_conditions.h"
#include "query/value_getters.h"

namespace {

constexpr int32_t kRecords = 100000;
// Title draws its word with a literal modulus of 8, so this list and that 8 must change together.
// "tokyo" does not contain the searched "kyoto".
const char* const kWords[] = {"tokyo", "osaka", "kyoto", "nagoya", "sapporo", "fukuoka", "sendai", "kobe"};

std::string Title(std::mt19937& random) {
    return std::string(kWords[random() % 8]) + " order " + std::to_string(random() % 100000);
}

// Holds the same rows twice, in an object store on disk and in an SQLite table in memory. The
// constructor fills both in one loop from the same values, so the HitCount of each search can be
// compared with its SQL counterpart.
struct Library {
    Library() : store(0x80000, 4096) {
        static HDBModelRegistrars* registrars = new HDBModelRegistrars;
        (void)registrars;
        // mkdtemp writes the final name over the X's, so the pattern has to be a writable array,
        // not a pointer to a literal.
        char pattern[] = "/var/tmp/free-search-XXXXXX";
        folder = mkdtemp(pattern);
        const std::string path = folder + "/lib.qel";
        if (!store.Create(path.c_str(), kStoreReadWrite, nullptr)) std::abort();
        inner = store.CreateObject("Object");
        store.SetRootChild("Database", AsPersist(inner));
        const int32_t title = static_cast<int32_t>(CreateField(inner, FieldType::kString)->GetID());
        const int32_t note = static_cast<int32_t>(CreateField(inner, FieldType::kText)->GetID());
        const int32_t amount = static_cast<int32_t>(CreateField(inner, FieldType::kNumber)->GetID());
        sqlite3_open(":memory:", &db);
        sqlite3_exec(db, "CREATE TABLE t(rnumber INTEGER PRIMARY KEY, creater TEXT, modifier TEXT, title TEXT, note TEXT, amount REAL)",
                     nullptr, nullptr, nullptr);
        // Without one transaction around the inserts SQLite would commit after each of the 100,000
        // rows.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
        // A fixed seed, so that repeated runs of one build search the same texts.
        std::mt19937 random(11);
        for (int32_t n = 1; n <= kRecords; ++n) {
            HRecord* record = CreateRecordInDatabase(inner, 0);
            // The title holds one drawn word and the note two, so a row misses "kyoto" with a
            // chance of (7/8)³, about 67%: the one-word search should hit near 33,000 rows.
            const std::string t = Title(random), x = Title(random) + " " + Title(random);
            const int32_t a = static_cast<int32_t>(random() % 5000);
            HValue v;
            v.SetString(t.c_str());
            record->SetValue(title, v);
            v.SetString(x.c_str());
            record->SetValue(note, v);
            v.SetLong(a);
            record->SetValue(amount, v);
            // Neither name contains "kyoto" or "4321": these columns are searched but add no hits.
            record->SetProperty("Creater", "sato");
            record->SetProperty("Modifier", "suzuki");
            sqlite3_bind_int(insert, 1, n);
            sqlite3_bind_text(insert, 2, "sato", -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 3, "suzuki", -1, SQLITE_STATIC);
            // t and x end with the iteration while a binding outlasts sqlite3_reset, so SQLite is
            // told to take its own copy. The literals above need none.
            sqlite3_bind_text(insert, 4, t.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 5, x.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 6, a);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        store.Commit(0);
        // The slot gets a pointer to a member, so the destructor has to clear it before the member
        // goes away.
        HDBValueGetterFactory::Slot::Install(&getters);
        // Every record in memory before timing, as SQLite's table is.
        for (int32_t n = 1; n <= kRecords; ++n) records.push_back(GetRecord(inner, n));
    }
    ~Library() {
        HDBValueGetterFactory::Slot::Install(nullptr);
        sqlite3_close(db);
        store.Close(nullptr);
        std::filesystem::remove_all(folder);
    }
    int32_t Count(HDBSearchCondition* condition) {
        int32_t hits = 0;
        for (HObject* record : records) hits += condition->Match(record);
        return hits;
    }
    // Compiles the statement on every call, so that cost is timed too. A statement that fails to
    // compile or run gives -1, which a real count cannot be.
    int32_t SqlCount(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
        int32_t hits = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
        sqlite3_finalize(statement);
        return hits;
    }

    std::string folder;
    HOdbDatabase store;
    HObject* inner = nullptr;
    HDBValueGetterFactory getters;
    HDBSearchConditionFactory factory;
    std::vector<HObject*> records;
    sqlite3* db = nullptr;
};

// Built by whichever benchmark runs first, before its timed loop, and shared by all four.
Library& TheLibrary() {
    static Library* library = new Library;
    return *library;
}

const char* kOneWordSql =
    "SELECT count(*) FROM t WHERE creater LIKE '%kyoto%' OR modifier LIKE '%kyoto%' OR title LIKE '%kyoto%' OR note LIKE '%kyoto%'";
// AND binds tighter than OR, so each word's alternatives need their parentheses. Numbers must
// equal 4321 while texts only contain it: "order 14321" matches, an amount of 1432 does not.
const char* kTwoWordsSql =
    "SELECT count(*) FROM t WHERE (creater LIKE '%kyoto%' OR modifier LIKE '%kyoto%' OR title LIKE '%kyoto%' OR note LIKE '%kyoto%')"
    " AND (rnumber = 4321 OR amount = 4321 OR creater LIKE '%4321%' OR modifier LIKE '%4321%' OR title LIKE '%4321%' OR note LIKE '%4321%')";

void FreeSearchOneWord(benchmark::State& state) {
    Library& library = TheLibrary();
    for (auto _ : state) {
        // Building and releasing the condition belong to the timed work, as compiling the SQL does
        // on the other side.
        HDBSearchCondition* condition = library.factory.CreateFromText(library.inner, "kyoto", 0);
        state.counters["HitCount"] = library.Count(condition);
        library.factory.Release(condition);
    }
}
BENCHMARK(FreeSearchOneWord)->Unit(benchmark::kMillisecond);

void SqliteLikeOneWord(benchmark::State& state) {
    Library& library = TheLibrary();
    for (auto _ : state) state.counters["HitCount"] = library.SqlCount(kOneWordSql);
}
BENCHMARK(SqliteLikeOneWord)->Unit(benchmark::kMillisecond);

void FreeSearchTwoWords(benchmark::State& state) {
    Library& library = TheLibrary();
    // The word list is made once, outside the timing; only the condition is built anew.
    HStringList words;
    words.AddTail("kyoto");
    words.AddTail("4321");
    for (auto _ : state) {
        HDBSearchCondition* condition = library.factory.CreateFromTexts(library.inner, words, 0);
        state.counters["HitCount"] = library.Count(condition);
        library.factory.Release(condition);
    }
}
BENCHMARK(FreeSearchTwoWords)->Unit(benchmark::kMillisecond);

void SqliteLikeTwoWords(benchmark::State& state) {
    Library& library = TheLibrary();
    for (auto _ : state) state.counters["HitCount"] = library.SqlCount(kTwoWordsSql);
}
BENCHMARK(SqliteLikeTwoWords)->Unit(benchmark::kMillisecond);

}  // namespace
