// The main of every benchmark program: Google Benchmark's console output as usual, then a
// result line for each registered comparison (bench/result_lines.h) in the tab-separated form
// that bench/results.py reads:
//   BENCH-RESULT  workload  ours  reference  unit  goal  ours-peak-KB  reference-peak-KB  peak-limit-MB
// The times are the wall-clock time of one iteration in ms; goal is "<=N" on the ratio
// ours/reference or "-". The peak of a benchmark is the process's peak resident memory from the
// end of the benchmark before it (Linux resets the high-water mark on request), so it includes
// what the process still holds from earlier ones ("-" where the kernel offers no reset).
#include "bench/result_lines.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

std::vector<HBenchComparison>& ResultComparisons() {
    static std::vector<HBenchComparison> rows;
    return rows;
}

// The process's peak resident memory in KB since the last reset; -1 when unknown.
long ResultPeakKb() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::strtol(line + 6, nullptr, 10);
    std::fclose(status);
    return kb;
}

// Starts a new high-water mark at the present resident size; false when the kernel refuses.
bool ResultResetPeak() {
    FILE* refs = std::fopen("/proc/self/clear_refs", "w");
    if (refs == nullptr) return false;
    const bool written = std::fputs("5", refs) >= 0;
    return std::fclose(refs) == 0 && written;
}

struct ResultMeasured {
    double ms = 0;
    long peakKb = -1;
};

// The console reporter that also keeps each benchmark's time and peak.
class ResultRecordingReporter : public benchmark::ConsoleReporter {
public:
    explicit ResultRecordingReporter(OutputOptions options) : ConsoleReporter(options) {}
    bool ReportContext(const Context& context) override {
        m_canReset = ResultResetPeak();
        return ConsoleReporter::ReportContext(context);
    }
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        const long peak = m_canReset ? ResultPeakKb() : -1;
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
            const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            m_measured[name] = ResultMeasured{seconds * 1000.0, peak};
        }
        if (m_canReset) m_canReset = ResultResetPeak();
    }
    const std::map<std::string, ResultMeasured>& Measurements() const { return m_measured; }

private:
    bool m_canReset = false;
    std::map<std::string, ResultMeasured> m_measured;
};

void ResultPrintPeak(long kb) {
    if (kb < 0)
        std::printf("\t-");
    else
        std::printf("\t%ld", kb);
}

// The console's options as the library's own main chooses them: colour on a terminal only (the
// log that the summary reads stays plain), counters as columns when asked.
benchmark::ConsoleReporter::OutputOptions ResultConsoleOptions(int argc, char** argv) {
    int options = benchmark::ConsoleReporter::OO_None;
    if (isatty(fileno(stdout)) != 0) options |= benchmark::ConsoleReporter::OO_Color;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--benchmark_counters_tabular=true") == 0 ||
            std::strcmp(argv[i], "--benchmark_counters_tabular") == 0)
            options |= benchmark::ConsoleReporter::OO_Tabular;
    return static_cast<benchmark::ConsoleReporter::OutputOptions>(options);
}

}  // namespace

int RegisterBenchComparison(const HBenchComparison& comparison) {
    ResultComparisons().push_back(comparison);
    return 0;
}

int BenchRecords(int standard) {
    const char* given = std::getenv("WEBDB_BENCH_RECORDS");
    const int records = given != nullptr ? std::atoi(given) : 0;
    return records > 0 ? records : standard;
}

// Whether the caller asked for another output than the console's (a script reading JSON): then
// the library's own reporter writes it, and no result line is mixed into it.
static bool OtherFormatAsked(int argc, char** argv) {
    static const char kFlag[] = "--benchmark_format=";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], kFlag, sizeof kFlag - 1) == 0 && std::strcmp(argv[i] + sizeof kFlag - 1, "console") != 0)
            return true;
    return false;
}

int main(int argc, char** argv) {
    const benchmark::ConsoleReporter::OutputOptions options = ResultConsoleOptions(argc, argv);
    const bool otherFormat = OtherFormatAsked(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (otherFormat) {
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    }
    ResultRecordingReporter reporter(options);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto& measured = reporter.Measurements();
    for (const HBenchComparison& row : ResultComparisons()) {
        const auto ours = measured.find(row.ours), reference = measured.find(row.reference);
        if (ours == measured.end() || reference == measured.end()) continue;
        std::printf("BENCH-RESULT\t%s\t%.4f\t%.4f\tms\t", row.workload, ours->second.ms, reference->second.ms);
        if (row.maxRatio > 0)
            std::printf("<=%g", row.maxRatio);
        else
            std::printf("-");
        ResultPrintPeak(ours->second.peakKb);
        ResultPrintPeak(reference->second.peakKb);
        std::printf("\t%g\n", row.peakLimitMb);
    }
    std::fflush(stdout);
    return 0;
}
