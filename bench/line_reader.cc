// Line reading: HStdioFile::ReadString against std::getline on the same file, same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "tktools/cfxfile.h"

namespace {

// About 8 MB of CR LF lines of mixed lengths, as logs, CSV and INI files have them.
const std::string& SampleFile() {
    // The file is written once, on the first call, and later calls return the same path. The
    // process id in the name keeps concurrent runs apart.
    static const std::string path = [] {
        std::string p = "/tmp/bench_line_reader." + std::to_string(::getpid());
        std::ofstream out(p, std::ios::binary);
        unsigned seed = 1;
        for (int i = 0; i < 100000; ++i) {
            seed = seed * 1103515245u + 12345u;
            // The shift leaves 0 to 65535, so lengths run from 0 to 159 and empty lines occur.
            // From seed 1 the first step gives 1103527590, shifted 16838, and a length of 38. The
            // fixed seed repeats the same lengths in each run.
            int length = static_cast<int>(seed >> 16) % 160;
            out << std::string(length, static_cast<char>('a' + i % 26)) << "\r\n";
        }
        std::atexit([] { std::remove(path.c_str()); });
        return p;
    }();
    return path;
}

void ReadString(benchmark::State& state) {
    // Fetched before the loop so that writing the sample is not timed; opening and closing the
    // file are.
    const std::string& path = SampleFile();
    int64_t bytes = 0;
    for (auto _ : state) {
        HStdioFile file;
        file.Open(path.c_str(), OpenRead | OpenBinary, nullptr);
        HString line;
        int64_t lines = 0;
        while (file.ReadString(line, 0)) {
            bytes += line.GetLength() + 2;
            ++lines;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(bytes);
}

void StdGetline(benchmark::State& state) {
    const std::string& path = SampleFile();
    int64_t bytes = 0;
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        std::string line;
        int64_t lines = 0;
        while (std::getline(in, line)) {
            // std::getline drops the LF but leaves the CR in a binary stream. Removing it gives
            // the bare line, and the 2 added below counts both bytes again.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            bytes += static_cast<int64_t>(line.size()) + 2;
            ++lines;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(bytes);
}

}  // namespace

BENCHMARK(ReadString)->Unit(benchmark::kMillisecond);
BENCHMARK(StdGetline)->Unit(benchmark::kMillisecond);
