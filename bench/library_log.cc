// The operation log: 100,000 record-view lines written one by one through a writer, each
// reading the library's switch, formatting its fields and appending the line to the day file
// (folders checked, opened for appending, one write, closed). Beside it a C loop that opens the
// same file for appending, writes the same line's bytes and closes it, 100,000 times, in the
// same run. The day file is removed before each iteration of either.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "admin/library_log.h"
#include "bench/request_world.h"
#include "bench/result_lines.h"
#include "bench/scratch_folder.h"
#include "model/library_log.h"
#include "records/record_log.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr int32_t kLines = 100000;
constexpr int32_t kRecord = 12345;
// 2016-09-13 10:01:02 UTC: the day file is log20160913.csv.
constexpr time_t kLogTime = 1473760862;

struct LogWorld {
    LogWorld() : world(ScratchFolder("library-log-bench")) {
        setenv("TZ", "UTC", 1);
        tzset();
        setenv("REMOTE_ADDR", "192.0.2.7", 1);
        world.system.SetRequestTime(kLogTime);
        HDBOperationLog::Install(&log);
        library = world.MakeLibrary("Orders");
        GetOrCreateLibraryLogConf(library)->SetProperty("RecordView", 1);
        path = ScratchFolder("library-log-bench") + "tva/file/DB/logs/" + std::to_string(library) + "/log20160913.csv";
        // The C loop writes the bytes the writer writes.
        std::remove(path.c_str());
        if (HDBRecordViewLogWriter(library, kRecord, 0).Write() != 1) std::abort();
        line = ReadFileBytes(path);
        if (line.empty() || line.back() != '\n') std::abort();
    }

    HBenchRequestWorld world;
    HDBLibraryLog log;
    int32_t library = 0;
    std::string path;
    std::string line;
};

LogWorld& TheLogWorld() {
    static LogWorld* world = new LogWorld;
    return *world;
}

void BM_LibraryLogWriter100k(benchmark::State& state) {
    LogWorld& w = TheLogWorld();
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(w.path.c_str());
        state.ResumeTiming();
        for (int32_t i = 0; i < kLines; ++i)
            if (HDBRecordViewLogWriter(w.library, kRecord, 0).Write() != 1) state.SkipWithError("a line was not written");
    }
    if (ReadFileBytes(w.path).size() != w.line.size() * kLines) state.SkipWithError("the day file is not the lines");
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_LibraryLogWriter100k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CLoopOpenAppendClose100k(benchmark::State& state) {
    LogWorld& w = TheLogWorld();
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(w.path.c_str());
        state.ResumeTiming();
        for (int32_t i = 0; i < kLines; ++i) {
            const int fd = open(w.path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
            if (fd < 0 || write(fd, w.line.data(), w.line.size()) != static_cast<ssize_t>(w.line.size()))
                state.SkipWithError("the C loop could not append");
            close(fd);
        }
    }
    if (ReadFileBytes(w.path).size() != w.line.size() * kLines) state.SkipWithError("the day file is not the lines");
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_CLoopOpenAppendClose100k)->Unit(benchmark::kMillisecond)->Iterations(3);

// At least 0.8 of the C loop's lines per second: at most 1.25 times its time.
WEBDB_BENCH_COMPARE("100,000 operation-log lines against a C open-append-close loop", "BM_LibraryLogWriter100k",
                    "BM_CLoopOpenAppendClose100k", 1.25, 0);

}  // namespace
