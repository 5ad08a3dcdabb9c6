// A python3 reference run beside our code: the program prints the seconds its own work took, so
// its start-up is not counted, and they become the benchmark's manual iteration time.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

inline void TimePythonReference(benchmark::State& state, const std::string& command) {
    for (auto _ : state) {
        FILE* p = popen(command.c_str(), "r");
        double seconds = 0;
        if (!p || std::fscanf(p, "%lf", &seconds) != 1) state.SkipWithError("python3");
        if (p) pclose(p);
        state.SetIterationTime(seconds);
    }
}
