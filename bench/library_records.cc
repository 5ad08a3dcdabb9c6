// A library's records on its own store file beside SQLite doing the same work on an indexed
// table, for libraries of 10,000 and 100,000 records (adding and deleting also 1,000,000: a
// write must not cost more as the library grows). Each operation is one request's worth:
// open the store, do the work, commit when something changed (synced, as a request commits),
// close. Operations: add a record (entered in the field index and the creation-time index),
// open one record by number, page 1 and a page in the middle of the library sorted by a text
// field (20 rows, reached by its start key as the list pages' paging does), delete one record
// (out of every index). The library store keeps the field index as its B-tree of the record's
// value; SQLite has an index on (value, rnumber) and one on ctime.
#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench/scratch_folder.h"
#include "model/fields.h"
#include "model/index_map.h"
#include "model/library_root.h"
#include "model/model_classes.h"
#include "model/record_indexes.h"
#include "model/records.h"
#include "objstore/odb_database.h"

namespace {

constexpr int32_t kPageRows = 20;
constexpr int32_t kStartTime = 1700000000;

const std::string& Folder() { return ScratchFolder("library-bench"); }

void RegisterClasses() {
    // The registry keeps the registrars for the life of the process.
    static HDBModelRegistrars* registrars = new HDBModelRegistrars;
    (void)registrars;
}

// The value of the record numbered n (1-based) in a library of size records: a shuffled rank,
// so that records enter the field index in no particular order.
std::string ValueText(int32_t rank) {
    char text[16];
    std::snprintf(text, sizeof text, "v%08d", rank);
    return text;
}

std::vector<int32_t> Ranks(int32_t size) {
    std::vector<int32_t> ranks(static_cast<size_t>(size));
    std::iota(ranks.begin(), ranks.end(), 0);
    std::shuffle(ranks.begin(), ranks.end(), std::mt19937(7));
    return ranks;
}

HValue TextOf(const std::string& text) {
    HValue value;
    value.SetString(text.c_str());
    return value;
}

HValue StampOf(int32_t seconds) {
    HValue value;
    value.SetTimeStamp(static_cast<time_t>(seconds));
    return value;
}

// ---- the library store ----

std::string LibraryPath(int32_t size) { return Folder() + "lib" + std::to_string(size) + ".qel"; }

struct OpenLibrary {
    OpenLibrary(int32_t size, int32_t mode) : store(0x80000, 4096) {
        if (!store.Open(LibraryPath(size).c_str(), mode, nullptr)) std::abort();
        inner = store.GetRootChild("Database");
        field = ListFields(inner).front();
        fid = static_cast<int32_t>(field->GetID());
    }
    ~OpenLibrary() { store.Close(nullptr); }
    HOdbDatabase store;
    HObject* inner = nullptr;
    HDBField* field = nullptr;
    int32_t fid = 0;
};

void AddLibraryRecord(HObject* inner, HDBField* field, int32_t rank, int32_t ctime) {
    HRecord* record = CreateRecordInDatabase(inner, 0);
    record->SetProperty("CTime", StampOf(ctime));
    record->SetValue(static_cast<int32_t>(field->GetID()), TextOf(ValueText(rank)));
    UpdateFieldIndex(inner, field, record, HValue(), true);
    UpdateCreateTimeIndex(inner, record, HValue(), true);
}

void MakeLibrary(int32_t size) {
    RegisterClasses();
    const std::string path = LibraryPath(size);
    if (std::filesystem::exists(path)) return;
    {
        HOdbDatabase store(0x80000, 4096);
        if (!store.Create(path.c_str(), kStoreReadWrite, nullptr)) std::abort();
        HPersist* inner = store.CreateObject("Object");
        store.SetRootChild("Database", inner);
        HDBField* field = CreateField(inner, FieldType::kString);
        field->SetProperty("Sort", LongValue(1));
        GetOrCreateChild(field, "Index", HDBIndexMap::kClassTag);
        GetOrCreateChild(inner, "CreateTimeIndex", HDBIndexMap::kClassTag);
        store.Commit(0);
        store.Close(nullptr);
    }
    const std::vector<int32_t> ranks = Ranks(size);
    for (int32_t from = 0; from < size; from += 5000) {
        OpenLibrary library(size, kStoreReadWrite);
        for (int32_t i = from; i < size && i < from + 5000; ++i)
            AddLibraryRecord(library.inner, library.field, ranks[static_cast<size_t>(i)], kStartTime + i);
        library.store.Commit(0);
    }
}

// ---- SQLite ----

sqlite3* OpenSqlite(int32_t size) {
    const std::string path = Folder() + "sql" + std::to_string(size) + ".db";
    const bool exists = std::filesystem::exists(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    if (exists) return db;
    sqlite3_exec(db,
                 "CREATE TABLE records(rnumber INTEGER PRIMARY KEY, ctime INTEGER, value TEXT);"
                 "CREATE INDEX records_value ON records(value, rnumber);"
                 "CREATE INDEX records_ctime ON records(ctime);",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO records(ctime, value) VALUES(?, ?)", -1, &insert, nullptr);
    const std::vector<int32_t> ranks = Ranks(size);
    for (int32_t i = 0; i < size; ++i) {
        const std::string value = ValueText(ranks[static_cast<size_t>(i)]);
        sqlite3_bind_int(insert, 1, kStartTime + i);
        sqlite3_bind_text(insert, 2, value.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return db;
}

// One statement of a request on a fresh connection; answers the rows' text bytes read.
size_t SqliteRequest(int32_t size, const char* sql, const std::function<void(sqlite3_stmt*)>& bind) {
    sqlite3* db = OpenSqlite(size);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    bind(statement);
    size_t bytes = 0;
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) bytes += static_cast<size_t>(sqlite3_column_bytes(statement, 1));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    if (step != SQLITE_DONE) std::abort();
    return bytes;
}

int32_t Size(const benchmark::State& state) { return static_cast<int32_t>(state.range(0)); }

// Bytes handed to write() so far by this process.
int64_t WrittenBytes() {
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t value = 0;
    while (io >> key >> value)
        if (key == "wchar:") return value;
    return 0;
}

// The next record number or value rank of a writing benchmark, kept across its repetitions so
// that each run works on records that are there (deleting) or new (adding).
int32_t& Counter(const char* what, int32_t size, int32_t start) {
    static std::map<std::pair<std::string, int32_t>, int32_t> counters;
    return counters.try_emplace({what, size}, start).first->second;
}

// Measures the bytes written per iteration around a writing benchmark's loop.
class WrittenPerIteration {
public:
    explicit WrittenPerIteration(benchmark::State& state) : m_state(state), m_before(WrittenBytes()) {}
    ~WrittenPerIteration() {
        m_state.counters["bytes_per_op"] =
            static_cast<double>(WrittenBytes() - m_before) / static_cast<double>(std::max<int64_t>(1, m_state.iterations()));
    }

private:
    benchmark::State& m_state;
    int64_t m_before;
};

// The key of the middle page: the value of rank size / 2.
std::string MiddleKey(int32_t size) { return ValueText(size / 2); }

// ---- the benchmarks ----

void BM_LibraryAddRecord(benchmark::State& state) {
    const int32_t size = Size(state);
    MakeLibrary(size);
    int32_t& next = Counter("library add", size, size);
    WrittenPerIteration written(state);
    for (auto _ : state) {
        OpenLibrary library(size, kStoreReadWrite);
        AddLibraryRecord(library.inner, library.field, next, kStartTime + next);
        ++next;
        if (!library.store.Commit(1)) state.SkipWithError("commit failed");
    }
}

void BM_SqliteAddRecord(benchmark::State& state) {
    const int32_t size = Size(state);
    sqlite3_close(OpenSqlite(size));  // made before the clock runs
    int32_t& next = Counter("sqlite add", size, size);
    WrittenPerIteration written(state);
    for (auto _ : state) {
        const std::string value = ValueText(next);
        SqliteRequest(size, "INSERT INTO records(ctime, value) VALUES(?, ?)", [&](sqlite3_stmt* s) {
            sqlite3_bind_int(s, 1, kStartTime + next);
            sqlite3_bind_text(s, 2, value.c_str(), -1, SQLITE_TRANSIENT);
        });
        ++next;
    }
}

void BM_LibraryOpenRecord(benchmark::State& state) {
    const int32_t size = Size(state);
    MakeLibrary(size);
    std::mt19937 random(3);
    size_t bytes = 0;
    for (auto _ : state) {
        OpenLibrary library(size, kStoreReadOnly);
        const int32_t number = 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(size));
        HObject* record = GetRecord(library.inner, number);
        if (record == nullptr) state.SkipWithError("no record");
        else bytes += std::strlen(AsRecord(record)->GetValue(library.fid).GetString());
    }
    benchmark::DoNotOptimize(bytes);
}

void BM_SqliteOpenRecord(benchmark::State& state) {
    const int32_t size = Size(state);
    sqlite3_close(OpenSqlite(size));  // made before the clock runs
    std::mt19937 random(3);
    size_t bytes = 0;
    for (auto _ : state) {
        const int32_t number = 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(size));
        bytes += SqliteRequest(size, "SELECT rnumber, value FROM records WHERE rnumber = ?",
                               [&](sqlite3_stmt* s) { sqlite3_bind_int(s, 1, number); });
    }
    benchmark::DoNotOptimize(bytes);
}

// 20 rows of the field index from the start key (empty: from the first entry), each record
// loaded and its value read, as a list page shows them.
size_t LibraryPage(int32_t size, const std::string& startKey) {
    OpenLibrary library(size, kStoreReadOnly);
    auto* index = dynamic_cast<HDBIndexMap*>(library.field->GetObject("Index"));
    HBTreeWalk walk;
    if (startKey.empty())
        index->FindAll(walk);
    else
        index->FindFirst(walk, TextOf(startKey), 0, 0);
    size_t bytes = 0;
    for (int32_t row = 0; row < kPageRows && index->Settle(walk, 0); ++row) {
        HObject* record = index->Step(walk, 0).GetObject(&library.store);
        if (record != nullptr) bytes += std::strlen(AsRecord(record)->GetValue(library.fid).GetString());
    }
    return bytes;
}

void BM_LibraryPage(benchmark::State& state) {
    const int32_t size = Size(state);
    MakeLibrary(size);
    const std::string key = state.range(1) ? MiddleKey(size) : std::string();
    size_t bytes = 0;
    for (auto _ : state) bytes += LibraryPage(size, key);
    benchmark::DoNotOptimize(bytes);
}

void BM_SqlitePage(benchmark::State& state) {
    const int32_t size = Size(state);
    sqlite3_close(OpenSqlite(size));  // made before the clock runs
    const std::string key = state.range(1) ? MiddleKey(size) : std::string();
    size_t bytes = 0;
    for (auto _ : state)
        bytes += SqliteRequest(size, "SELECT rnumber, value FROM records WHERE value >= ? ORDER BY value, rnumber LIMIT 20",
                               [&](sqlite3_stmt* s) { sqlite3_bind_text(s, 1, key.c_str(), -1, SQLITE_TRANSIENT); });
    benchmark::DoNotOptimize(bytes);
}

void BM_LibraryDeleteRecord(benchmark::State& state) {
    const int32_t size = Size(state);
    MakeLibrary(size);
    int32_t& number = Counter("library delete", size, 0);
    WrittenPerIteration written(state);
    for (auto _ : state) {
        OpenLibrary library(size, kStoreReadWrite);
        HObject* record = GetRecord(library.inner, ++number);
        if (record == nullptr) {
            state.SkipWithError("no record");
            break;
        }
        RemoveRecordFromIndexes(library.inner, record);
        AsDWordMap(library.inner->GetObject("Records"))->Remove(LongValue(number), record->GetID());
        if (!library.store.Commit(1)) state.SkipWithError("commit failed");
    }
}

void BM_SqliteDeleteRecord(benchmark::State& state) {
    const int32_t size = Size(state);
    sqlite3_close(OpenSqlite(size));  // made before the clock runs
    int32_t& number = Counter("sqlite delete", size, 0);
    WrittenPerIteration written(state);
    for (auto _ : state) {
        ++number;
        SqliteRequest(size, "DELETE FROM records WHERE rnumber = ?", [&](sqlite3_stmt* s) { sqlite3_bind_int(s, 1, number); });
    }
}

void Sizes(benchmark::internal::Benchmark* b) { b->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond); }
void PageSizes(benchmark::internal::Benchmark* b) {
    for (int64_t size : {10000, 100000})
        for (int64_t deep : {0, 1}) b->Args({size, deep});
    b->ArgNames({"records", "deep"})->Unit(benchmark::kMicrosecond);
}
// Writing benchmarks run a bounded number of times: each changes the library for the next.
void WriteSizes(benchmark::internal::Benchmark* b) { Sizes(b); b->Arg(1000000)->Iterations(300); }

}  // namespace

BENCHMARK(BM_LibraryAddRecord)->Apply(WriteSizes);
BENCHMARK(BM_SqliteAddRecord)->Apply(WriteSizes);
BENCHMARK(BM_LibraryOpenRecord)->Apply(Sizes);
BENCHMARK(BM_SqliteOpenRecord)->Apply(Sizes);
BENCHMARK(BM_LibraryPage)->Apply(PageSizes);
BENCHMARK(BM_SqlitePage)->Apply(PageSizes);
BENCHMARK(BM_LibraryDeleteRecord)->Apply(WriteSizes);
BENCHMARK(BM_SqliteDeleteRecord)->Apply(WriteSizes);
