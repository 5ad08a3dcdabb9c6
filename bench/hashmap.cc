// String-keyed hash maps against std::unordered_map doing the same work: insert N keys, then
// look every key up. "Fixed" keeps the default 37 buckets (the maps never grow by themselves);
// "Sized" sets a bucket count near N first, as owners expecting many keys do.
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "tktools/cfxmap.h"

namespace {

std::vector<std::string> MakeKeys(int n) {
    std::vector<std::string> keys;
    keys.reserve(n);
    for (int i = 0; i < n; ++i) keys.push_back("Property" + std::to_string(i * 7919 % 1000003));
    return keys;
}

void OurInsert(benchmark::State& state, bool sized) {
    auto keys = MakeKeys(static_cast<int>(state.range(0)));
    int x = 0;
    for (auto _ : state) {
        HHashMapStringToPtr m;
        if (sized) m.SetHashTableSize(static_cast<uint32_t>(keys.size()));
        for (auto& k : keys) m.SetAt(k.c_str(), &x);
        benchmark::DoNotOptimize(m.GetCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void StdInsert(benchmark::State& state) {
    auto keys = MakeKeys(static_cast<int>(state.range(0)));
    int x = 0;
    for (auto _ : state) {
        std::unordered_map<std::string, void*> m;
        for (auto& k : keys) m[k.c_str()] = &x;
        benchmark::DoNotOptimize(m.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void OurLookup(benchmark::State& state, bool sized) {
    auto keys = MakeKeys(static_cast<int>(state.range(0)));
    int x = 0;
    HHashMapStringToPtr m;
    if (sized) m.SetHashTableSize(static_cast<uint32_t>(keys.size()));
    for (auto& k : keys) m.SetAt(k.c_str(), &x);
    for (auto _ : state) {
        for (auto& k : keys) {
            void* v = nullptr;
            benchmark::DoNotOptimize(m.Lookup(k.c_str(), v));
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Looked up by C text, as the system's callers do, so the std side builds a key string each
// time; with prebuilt keys it is the std map's best case.
void StdLookup(benchmark::State& state, bool prebuilt) {
    auto keys = MakeKeys(static_cast<int>(state.range(0)));
    int x = 0;
    std::unordered_map<std::string, void*> m;
    for (auto& k : keys) m[k] = &x;
    for (auto _ : state) {
        for (auto& k : keys) {
            if (prebuilt)
                benchmark::DoNotOptimize(m.find(k));
            else
                benchmark::DoNotOptimize(m.find(k.c_str()));
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_HashMapInsertFixed(benchmark::State& s) { OurInsert(s, false); }
void BM_HashMapInsertSized(benchmark::State& s) { OurInsert(s, true); }
void BM_StdUnorderedMapInsert(benchmark::State& s) { StdInsert(s); }
void BM_HashMapLookupFixed(benchmark::State& s) { OurLookup(s, false); }
void BM_HashMapLookupSized(benchmark::State& s) { OurLookup(s, true); }
void BM_StdUnorderedMapLookup(benchmark::State& s) { StdLookup(s, false); }
void BM_StdUnorderedMapLookupPrebuilt(benchmark::State& s) { StdLookup(s, true); }

}  // namespace

BENCHMARK(BM_HashMapInsertFixed)->Arg(30)->Arg(1000)->Arg(10000);
BENCHMARK(BM_HashMapInsertSized)->Arg(30)->Arg(1000)->Arg(10000);
BENCHMARK(BM_StdUnorderedMapInsert)->Arg(30)->Arg(1000)->Arg(10000);
BENCHMARK(BM_HashMapLookupFixed)->Arg(30)->Arg(1000)->Arg(10000);
BENCHMARK(BM_HashMapLookupSized)->Arg(30)->Arg(1000)->Arg(10000);
BENCHMARK(BM_StdUnorderedMapLookup)->Arg(30)->Arg(1000)->Arg(10000);
BENCHMARK(BM_StdUnorderedMapLookupPrebuilt)->Arg(30)->Arg(1000)->Arg(10000);
