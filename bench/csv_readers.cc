// CSV reading: the file reader and the upload reader on a 100,000-row file, beside python3's
// csv module reading the same file in the same run (its start-up measured apart and taken off).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "server/csv_reader.h"
#include "server/multipart.h"

namespace {

// 100,000 rows of six fields: numbers, plain and quoted texts with commas, quotes and line breaks.
const std::string& SampleFile() {
    static const std::string path = [] {
        std::string p = "/tmp/bench_csv_readers." + std::to_string(::getpid()) + ".csv";
        std::ofstream out(p, std::ios::binary);
        unsigned seed = 7;
        for (int i = 0; i < 100000; ++i) {
            seed = seed * 1103515245u + 12345u;
            out << i << ",name " << (seed >> 20) << ",\"a, \"\"quoted\"\" text\"," << (seed % 1000) << ".25,"
                << "\"line one\nline two\"," << "\x93\xfa\x96\x7b\x8c\xea" << (i % 7) << "\r\n";
        }
        std::atexit([] { std::remove(path.c_str()); });
        return p;
    }();
    return path;
}

int64_t FileBytes() {
    std::ifstream in(SampleFile(), std::ios::binary | std::ios::ate);
    return static_cast<int64_t>(in.tellg());
}

void FileReader(benchmark::State& state) {
    for (auto _ : state) {
        HCSVReader reader(SampleFile().c_str());
        int64_t rows = 0;
        while (reader.ReadRecord()) {
            ++rows;
            reader.ReleaseRecord();
        }
        benchmark::DoNotOptimize(rows);
    }
    state.SetBytesProcessed(state.iterations() * FileBytes());
}
BENCHMARK(FileReader)->Unit(benchmark::kMillisecond);

void UploadReader(benchmark::State& state) {
    HFileItem item("User");
    item.m_tempPath = SampleFile();
    item.m_value.SetString("bench.csv");
    for (auto _ : state) {
        HCSVUploadReader reader(item);
        int64_t rows = 0;
        while (reader.ReadRow()) ++rows;
        benchmark::DoNotOptimize(rows);
    }
    item.m_tempPath.clear();
    state.SetBytesProcessed(state.iterations() * FileBytes());
}
BENCHMARK(UploadReader)->Unit(benchmark::kMillisecond);

double RunSeconds(const std::string& command) {
    auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// python3's csv.reader over the same file; the time of a python3 that only starts is taken off.
void PythonCsv(benchmark::State& state) {
    const std::string read = "python3 -c 'import csv,sys\nn=0\nfor r in csv.reader(open(sys.argv[1], newline=\"\", "
                             "encoding=\"latin-1\")): n+=1' " + SampleFile();
    const std::string start = "python3 -c 'import csv'";
    for (auto _ : state) {
        double seconds = RunSeconds(read) - RunSeconds(start);
        state.SetIterationTime(seconds > 0 ? seconds : 1e-9);
    }
    state.SetBytesProcessed(state.iterations() * FileBytes());
}
BENCHMARK(PythonCsv)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
