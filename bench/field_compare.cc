// Sorting the values of a Text field: CompareFieldValues, which reads both texts with their line
// ends as CR LF at every comparison, beside std::sort of the same texts normalised once up front.
#include <algorithm>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "model/field_codec.h"
#include "model/fields.h"
#include "tests/objstore/memory_store.h"

namespace {

HDBFieldRegistrars g_fieldClasses;

// Memo texts as users write them: a shared opening, a number, and both line-end styles.
std::vector<HValue> MakeTexts(int n) {
    std::vector<HValue> texts(n);
    for (int i = 0; i < n; ++i) {
        int k = static_cast<int>((i * 7919LL) % 1000003);
        std::string text = "Meeting notes\n" + std::to_string(k) + (i % 2 ? "\r\nfollow-up\r\n" : "\nfollow-up\n");
        texts[i].SetString(text.c_str());
    }
    return texts;
}

void CompareFieldValuesSort(benchmark::State& state) {
    HMemoryStore store;
    store.Create("mem", kStoreReadWrite, nullptr);
    HObject* inner = store.CreateObject("Object");
    store.SetRootChild("Database", inner);
    HDBField& field = *CreateField(inner, FieldType::kText);
    const std::vector<HValue> texts = MakeTexts(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<HValue> values = texts;
        std::sort(values.begin(), values.end(),
                  [&](const HValue& a, const HValue& b) { return CompareFieldValues(a, field, b, field) < 0; });
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void NormalisedOnceSort(benchmark::State& state) {
    const std::vector<HValue> texts = MakeTexts(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<std::string> values;
        values.reserve(texts.size());
        for (const HValue& text : texts) {
            std::string normalised;
            const char* p = text.GetString();
            for (size_t i = 0; p[i] != '\0'; ++i) {
                if (p[i] == '\n' && (i == 0 || p[i - 1] != '\r')) normalised += '\r';
                normalised += p[i];
            }
            values.push_back(std::move(normalised));
        }
        std::sort(values.begin(), values.end());
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(CompareFieldValuesSort)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(NormalisedOnceSort)->Arg(100000)->Unit(benchmark::kMillisecond);
