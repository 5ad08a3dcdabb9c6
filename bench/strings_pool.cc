// The pool against the C heap for request-sized churn, and shared strings against std::string.
#include "tktools/cfxalloc.h"
#include "tktools/cfxstring.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Sizes of a typical request: mostly string buffers and nodes, a few large blocks.
std::vector<size_t> Sizes() {
    std::vector<size_t> v;
    // A fixed seed gives the pool and the heap the same 4,096 sizes on each run.
    uint32_t seed = 7;
    for (int i = 0; i < 4096; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // About one size in 16 is large, 600 to 4,599 bytes, and the others are 8 to 207. The
        // first seed is 1025555898: shifted by 8 it leaves 13 modulo 16, so the size is small, 8 +
        // 250379 % 200 = 187.
        v.push_back((seed >> 8) % 16 == 0 ? 600 + (seed >> 12) % 4000 : 8 + (seed >> 12) % 200);
    }
    return v;
}

template <void* (*Alloc)(size_t), void (*Free)(void*)>
void Churn(benchmark::State& state) {
    std::vector<size_t> sizes = Sizes();
    std::vector<void*> live(sizes.size());
    for (auto _ : state) {
        for (size_t i = 0; i < sizes.size(); ++i) live[i] = Alloc(sizes[i]);
        for (size_t i = 0; i < sizes.size(); i += 2) Free(live[i]);
        // Refills the freed even slots with the size from seven places on, so a block seldom fits
        // the hole it replaces exactly.
        for (size_t i = 0; i < sizes.size(); i += 2) live[i] = Alloc(sizes[(i + 7) % sizes.size()]);
        for (void* p : live) Free(p);
        benchmark::ClobberMemory();
    }
    // 4,096 allocations and 2,048 refills make 6,144 items per iteration.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sizes.size() * 3 / 2));
}

void* HeapAlloc(size_t n) { return std::malloc(n); }
void HeapFree(void* p) { std::free(p); }

void BM_PoolChurn(benchmark::State& state) { Churn<PoolAlloc, PoolFree>(state); }
void BM_HeapChurn(benchmark::State& state) { Churn<HeapAlloc, HeapFree>(state); }
BENCHMARK(BM_PoolChurn);
BENCHMARK(BM_HeapChurn);

// Passing a 200-byte text through a list of copies: sharing against copying.
const std::string kLong(200, 'x');

void BM_HStringCopies(benchmark::State& state) {
    HString s(kLong.c_str());
    for (auto _ : state) {
        // The 64 copies are also destroyed within the iteration, so both making and releasing them
        // is timed.
        std::vector<HString> v(64, s);
        benchmark::DoNotOptimize(v.data());
    }
}
void BM_StdStringCopies(benchmark::State& state) {
    std::string s(kLong);
    for (auto _ : state) {
        std::vector<std::string> v(64, s);
        benchmark::DoNotOptimize(v.data());
    }
}
BENCHMARK(BM_HStringCopies);
BENCHMARK(BM_StdStringCopies);

// Building a text by appends.
void BM_HStringAppend(benchmark::State& state) {
    for (auto _ : state) {
        // Starting from an empty string each time puts the growth to 8,000 bytes into the timing.
        HString s;
        for (int i = 0; i < 1000; ++i) s.Append("abcdefgh", 8);
        benchmark::DoNotOptimize(s.GetText());
    }
}
void BM_StdStringAppend(benchmark::State& state) {
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < 1000; ++i) s.append("abcdefgh", 8);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_HStringAppend);
BENCHMARK(BM_StdStringAppend);

}  // namespace
