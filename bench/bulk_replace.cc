// Bulk replacement of a Text value over 100,000 records of a library on its store file: every
// record's text holds the old word once, and the records were last changed at different times;
// the walk replaces the word in pages of 1000 records with a synced commit between them, stamping
// every record (its "MTime" re-keyed in "WhatsNew"), and then once more, when all of them share
// one "MTime".
// Beside it SQLite does the same in one transaction, synchronous=FULL:
// UPDATE records SET t = replace(t, old, new), mtime = ? WHERE instr(t, old) > 0.
// The two words swap on every run, so that every value is written every time.
// Then the same replacement over a selection: the 100 records that a stored query picks by an
// indexed mark, in a library of 100 records and in the one of 100,000, side by side: the cost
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
#include "model/notification.h"
#include "model/records.h"
#include "records/record_replacer.h"
#include "tests/support/quiet_services.h"

namespace {

const int32_t kRecords = BenchRecords(100000);
constexpr int32_t kPicked = 100;

const std::string& Folder() { return ScratchFolder("bulk-replace-bench"); }

// The text of record i before the first run: a few words around the word that is replaced.
std::string TextOf(int32_t i) { return "record " + std::to_string(i) + " of the alpha series, page " + std::to_string(i / 1000); }

// The word the run replaces and the word it becomes.
const char* OldWord(int32_t run) { return run % 2 ? "alpha" : "beta"; }
const char* NewWord(int32_t run) { return run % 2 ? "beta" : "alpha"; }

// A library of texts, every size/kPicked-th record marked as picked.
struct HTexts {
    int32_t library = 0, text = 0, mark = 0, query = 0;
    int32_t run = 0;  // replacements run over it so far (the words swap on each)
};

// Two libraries of texts (kRecords and kPicked records) on their store files.
struct World : HBenchRequestWorld {
    World() : HBenchRequestWorld(Folder()) {
        HDBNotifier::Install(&notifier);
        HDBOperationLog::Install(&log);
        all = MakeTexts("Texts", kRecords);
        few = MakeTexts("Few texts", kPicked);
    }
    HTexts MakeTexts(const char* title, int32_t count) {
        HTexts t;
        t.library = MakeLibrary(title);
        t.text = static_cast<int32_t>(CreateField(GetDatabaseInner(t.library, false), FieldType::kText)->GetID());
        t.mark = HBenchSelection::AddMarkField(t.library);
        for (int32_t i = 1; i <= count; ++i) {
            HObject* inner = GetDatabaseInner(t.library, false);
            HRecord* record = CreateRecordInDatabase(inner, 0);
            record->SetValue(t.text, TextValue(TextOf(i).c_str()));
            record->SetValue(t.mark, TextValue(i % (count / kPicked) == 0 ? kPickedMark : kOtherMark));
            system.SetRequestTime(1600000000 + i);
            TouchRecord(inner, record, true);
            if (i % 5000 == 0) FlushDatabase(t.library);
        }
        FlushDatabase(t.library);
        t.query = HBenchSelection::MakePickedQuery(t.library, t.mark);
        return t;
    }
    // Replaces the run's word in the library's records, or in the picked ones with a query.
    int32_t Replace(const HTexts& t, int32_t run, int32_t query) {
        HCGIArgs& args = server.GetRequest().GetArgs();
        args.RemoveAll();
        args.Add("FID").GetValue().SetLong(t.text);
        args.Add("OldStr").GetValue() = TextValue(OldWord(run));
        args.Add("NewStr").GetValue() = TextValue(NewWord(run));
        if (query != 0) args.Add("QID").GetValue().SetLong(query);
        system.SetRequestTime(1700000000 + run);
        return ReplaceRecords(server.GetRequest(), t.library);
    }

    // Notification off and no log, as on an installation without them.
    HDBQuietNotifier notifier;
    HDBQuietOperationLog log;
    HBenchSelection selection;
    HTexts all, few;
};

World& TheWorld() {
    static World* world = new World;
    return *world;
}

void BM_BulkReplace(benchmark::State& state) {
    World& world = TheWorld();
    for (auto _ : state) {
        const int32_t changed = world.Replace(world.all, ++world.all.run, 0);
        // The request's own commit of the last page.
        FlushDatabase(world.all.library);
        if (changed != kRecords) state.SkipWithError("not every record was replaced");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_BulkReplace)->Unit(benchmark::kMillisecond)->Iterations(1);

// The run right after it: every record now starts under the one "MTime" that the first run
// gave them all, and is re-keyed from among 100,000 equal keys.
void BM_BulkReplaceAgain(benchmark::State& state) { BM_BulkReplace(state); }
BENCHMARK(BM_BulkReplaceAgain)->Unit(benchmark::kMillisecond)->Iterations(1);

// The picked 100 records by the stored query; the argument is the library's size. The picked
// records of the large library hold the same word as all its others after the two runs above.
void BM_BulkReplaceSelection(benchmark::State& state) {
    World& world = TheWorld();
    HTexts& texts = state.range(0) == kPicked ? world.few : world.all;
    for (auto _ : state) {
        const int32_t changed = world.Replace(texts, ++texts.run, texts.query);
        FlushDatabase(texts.library);
        if (changed != kPicked) state.SkipWithError("not every picked record was replaced");
    }
    state.SetItemsProcessed(state.iterations() * kPicked);
}
BENCHMARK(BM_BulkReplaceSelection)->Arg(kPicked)->Arg(kRecords)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_SqliteReplace(benchmark::State& state) {
    const std::string path = Folder() + "bulk_replace.db";
    sqlite3* db = OpenReference(path, "CREATE TABLE records(rnumber INTEGER PRIMARY KEY, t TEXT, mtime INTEGER); "
                                      "CREATE INDEX records_mtime ON records(mtime)");
    Exec(db, "BEGIN");
    InsertTexts(db, "INSERT INTO records(t) VALUES (?)", 1, kRecords, TextOf);
    Exec(db, "COMMIT");
    int32_t run = 0;
    for (auto _ : state) {
        ++run;
        const std::string update = std::string("UPDATE records SET t = replace(t, '") + OldWord(run) + "', '" +
                                   NewWord(run) + "'), mtime = " + std::to_string(1700000000 + run) +
                                   " WHERE instr(t, '" + OldWord(run) + "') > 0";
        Exec(db, update.c_str());
        if (sqlite3_changes(db) != kRecords) state.SkipWithError("not every row was replaced");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    sqlite3_close(db);
}
BENCHMARK(BM_SqliteReplace)->Unit(benchmark::kMillisecond)->Iterations(1);
WEBDB_BENCH_COMPARE("bulk replacement", "BM_BulkReplace", "BM_SqliteReplace", 3, 64);
WEBDB_BENCH_COMPARE("bulk replacement, the same again", "BM_BulkReplaceAgain", "BM_SqliteReplace", 3, 64);

}  // namespace
