// The workloads a benchmark program compares with a reference measured in the same run, for the
// summary table that `make bench` prints at its end (bench/results.py gathers the lines). The
// programs' shared main (bench/result_lines.cc) runs the benchmarks and then prints one line for
// each comparison whose two benchmarks both ran.
#pragma once

// One row of the summary: our benchmark and the reference's, by name as Google Benchmark shows
// it without its "/iterations:" part ("BM_OdbCommitOne/100000"); the ratio ours/reference that
// must not be exceeded (0: none stated); the peak resident memory that our run must stay under,
// in MB (0: none stated).
struct HBenchComparison {
    const char* workload;
    const char* ours;
    const char* reference;
    double maxRatio;
    double peakLimitMb;
};

// Registers the row before main runs; returns a dummy value to initialise a static with.
int RegisterBenchComparison(const HBenchComparison& comparison);

#define WEBDB_BENCH_JOIN2(a, b) a##b
#define WEBDB_BENCH_JOIN(a, b) WEBDB_BENCH_JOIN2(a, b)
// WEBDB_BENCH_COMPARE("workload", "BM_Ours", "BM_Reference", max ratio, peak MB limit);
#define WEBDB_BENCH_COMPARE(...)                                                     \
    static const int WEBDB_BENCH_JOIN(kBenchComparison, __LINE__) [[maybe_unused]] = \
        RegisterBenchComparison(HBenchComparison{__VA_ARGS__})

// The number of records of a workload: WEBDB_BENCH_RECORDS when set (a reduced size for
// profiling under callgrind), else the standard figure.
int BenchRecords(int standard);
