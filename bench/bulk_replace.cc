// Bulk replacement of a Text value over 100,000 records of a library on its store file: every
// record's text holds the old word once, and the records were last changed at different times;
// the walk replaces the word in pages of 1000 records with a synced commit between them, stamping
// every record (its "MTime" re-keyed in "WhatsNew"), and then once more, when all of them share
// one "MTime".
// Beside it SQLite does the same in one transaction, synchronous=FULL:
// UPDATE records SET t = replace(t, old, new), mtime = ? WHERE instr(t, old) > 0.
// The two words swap on every run, so that every value is written every time.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/request_world.h"
#include "bench/scratch_folder.h"
#include "bench/sqlite_reference.h"
#include "model/fields.h"
#include "model/library_log.h"
#include "model/library_store.h"
#include "model/notification.h"
#include "model/quiet_services.h"
#include "model/records.h"
#include "records/record_replacer.h"

namespace {

constexpr int32_t kRecords = 100000;

const std::string& Folder() { return ScratchFolder("bulk-replace-bench"); }

// The text of record i before the first run: a few words around the word that is replaced.
std::string TextOf(int32_t i) { return "record " + std::to_string(i) + " of the alpha series, page " + std::to_string(i / 1000); }

// The word the run replaces and the word it becomes.
const char* OldWord(int32_t run) { return run % 2 ? "alpha" : "beta"; }
const char* NewWord(int32_t run) { return run % 2 ? "beta" : "alpha"; }

struct World : HBenchRequestWorld {
    World() : HBenchRequestWorld(Folder()) {
        HDBNotifier::Install(&notifier);
        HDBOperationLog::Install(&log);
        library = MakeLibrary("Texts");
        text = static_cast<int32_t>(CreateField(GetDatabaseInner(library, false), FieldType::kText)->GetID());
        for (int32_t i = 1; i <= kRecords; ++i) {
            HObject* inner = GetDatabaseInner(library, false);
            HRecord* record = CreateRecordInDatabase(inner, 0);
            record->SetValue(text, TextValue(TextOf(i).c_str()));
            system.SetRequestTime(1600000000 + i);
            TouchRecord(inner, record, true);
            if (i % 5000 == 0) FlushDatabase(library);
        }
        FlushDatabase(library);
    }
    int32_t Replace(int32_t run) {
        HCGIArgs& args = server.GetRequest().GetArgs();
        args.RemoveAll();
        args.Add("FID").GetValue().SetLong(text);
        args.Add("OldStr").GetValue() = TextValue(OldWord(run));
        args.Add("NewStr").GetValue() = TextValue(NewWord(run));
        system.SetRequestTime(1700000000 + run);
        return ReplaceRecords(server.GetRequest(), library);
    }

    // Notification off and no log, as on an installation without them.
    HDBQuietNotifier notifier;
    HDBQuietOperationLog log;
    int32_t library = 0, text = 0;
};

void BM_BulkReplace(benchmark::State& state) {
    static World* world = new World;
    static int32_t run = 0;
    for (auto _ : state) {
        const int32_t changed = world->Replace(++run);
        // The request's own commit of the last page.
        FlushDatabase(world->library);
        if (changed != kRecords) state.SkipWithError("not every record was replaced");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_BulkReplace)->Unit(benchmark::kMillisecond)->Iterations(1);

// The run right after it: every record now starts under the one "MTime" that the first run
// gave them all, and is re-keyed from among 100,000 equal keys.
void BM_BulkReplaceAgain(benchmark::State& state) { BM_BulkReplace(state); }
BENCHMARK(BM_BulkReplaceAgain)->Unit(benchmark::kMillisecond)->Iterations(1);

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

}  // namespace
