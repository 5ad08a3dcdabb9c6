// 100,000 values through the record display writers, each beside a reference doing the same
// work plainly in the same run: numbers with separators, a unit and a mark (reference: snprintf
// and a hand-written separator loop), dates in the era form (reference: snprintf of the plain
// year), and 1 KB texts with links as the lines viewer writes them (reference: a plain escape
// loop into the page).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "records/date_time_printer.h"
#include "records/number_chain.h"
#include "script/html_writer.h"
#include "script/script.h"
#include "server/server.h"
#include "tktools/url_coding.h"

namespace {

// Times three kinds of display output in pairs, the project's writer against a plain reference,
// over one set of inputs that Data builds once. The number and date benchmarks append to a string
// that is cleared for each pass but keeps its capacity, so later passes hardly allocate. The two
// text benchmarks run their loops through OnPage, which gives them a server and an emptied page.
// Each pass handles kValues items, which is what the reported rate is based on.
constexpr int kValues = 100000;
// Cycling keeps the input at 64 KB instead of 100 MB. As 100,000 is 1,562 times 64 plus 32, the
// first 32 texts are written once more than the others.
constexpr int kTexts = 64;  // distinct 1 KB texts, cycled

struct Values {
    std::vector<double> numbers;
    std::vector<HDate> dates;
    std::vector<std::string> texts;

    Values() {
        // The fixed seed gives every run of the same build the same values. Numbers and days are
        // drawn in turn from this one generator, so an added or moved draw changes all that
        // follow.
        std::mt19937 rng(20261212);
        std::uniform_real_distribution<double> number(-9.9e7, 9.9e7);
        std::uniform_int_distribution<int> day(0, 200 * 366);
        for (int i = 0; i < kValues; ++i) {
            numbers.push_back(number(rng));
            int d = day(rng);
            // Makes a valid date from any d, since the day stays within 1 to 28: d = 400 gives
            // year 1861, month 5, day 9. Years run from 1860 to 2060, the last only for d =
            // 73,200.
            dates.push_back({static_cast<int16_t>(1860 + d / 366), static_cast<int8_t>(1 + d % 12),
                             static_cast<int8_t>(1 + d % 28)});
        }
        for (int t = 0; t < kTexts; ++t) {
            std::string text;
            // The number in the link is the text's length before the line is added, so it differs
            // from line to line. Twelve lines pass 1,000 bytes, and the cut to 1,024 then falls
            // inside the last line's link, so an unfinished link is part of the input too.
            while (text.size() < 1000)
                text += "Line " + std::to_string(t) + ": see http://intra.example/db?page=DBView&did=" +
                        std::to_string(text.size()) + " or mail team@example.com <soon>\r\n";
            texts.push_back(text.substr(0, 1024));
        }
    }
};

const Values& Data() {
    // Built on the first call, which each benchmark makes before its loop, so generating the data
    // is not timed.
    static const Values values;
    return values;
}

HDBNumberValueFormat YenFormat() {
    HDBNumberValueFormat format;
    format.SetMinusMark(kMinusWhiteTriangle);
    format.SetUnitPosition(kUnitAfter);
    format.SetUnit(HString("\x89\x7E"));  // 円
    format.SetDecimals(2);
    format.SetComma(1);
    return format;
}

void BM_NumbersThroughChain(benchmark::State& state) {
    const Values& v = Data();
    // Built once outside the loop, so the time covers writing values and not setting up the
    // format.
    HDBNumberValueChain chain(YenFormat());
    std::string out;
    for (auto _ : state) {
        out.clear();
        for (double x : v.numbers) chain.Write(x, out);
        // Makes the compiler treat the text as used, so it cannot drop the work that produced it.
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_NumbersThroughChain)->Unit(benchmark::kMillisecond);

void BM_NumbersWithSnprintf(benchmark::State& state) {
    const Values& v = Data();
    std::string out;
    for (auto _ : state) {
        out.clear();
        for (double x : v.numbers) {
            char digits[64];
            int n = std::snprintf(digits, sizeof digits, "%.2f", x < 0 ? -x : x);
            if (x < 0) out += "\x81\xA2";  // △
            // The index of the decimal point, as "%.2f" always ends in a point and two digits. For
            // 1234567.89, n is 10 and point is 7, so commas go before indexes 1 and 4, giving
            // 1,234,567.89. The test i > 0 prevents a leading comma for 123.45, and i < point
            // keeps commas out of the decimals.
            int point = n - 3;
            for (int i = 0; i < n; ++i) {
                if (i > 0 && i < point && (point - i) % 3 == 0) out += ',';
                out += digits[i];
            }
            out += "\x89\x7E";
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_NumbersWithSnprintf)->Unit(benchmark::kMillisecond);

void BM_DatesInEraForm(benchmark::State& state) {
    const Values& v = Data();
    const HDBDateTimePrinter& printer = GetDateTimePrinter();
    std::string out;
    for (auto _ : state) {
        out.clear();
        for (const HDate& d : v.dates) printer.AppendDate(out, d, "emdjp");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_DatesInEraForm)->Unit(benchmark::kMillisecond);

void BM_DatesWithSnprintf(benchmark::State& state) {
    const Values& v = Data();
    std::string out;
    for (auto _ : state) {
        out.clear();
        for (const HDate& d : v.dates) {
            char text[64];
            // The small integer members are promoted to int when passed, which is what %d expects.
            // At most 14 bytes are written, well within the buffer.
            int n = std::snprintf(text, sizeof text, "%d\x94\x4E%d\x8C\x8E%d\x93\xFA", d.year, d.month, d.day);
            out.append(text, static_cast<size_t>(n));
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_DatesWithSnprintf)->Unit(benchmark::kMillisecond);

// The page of a server of its own, emptied before each pass.
template <class Body>
void OnPage(benchmark::State& state, Body body) {
    HServer server;
    server.SetProgramFileName("db");
    // PrintTextWithLinks is given no page, so this server has to be the script's current one while
    // the body runs.
    GetScript().m_server = &server;
    HResponse& page = server.GetRequest().GetResponse();
    for (auto _ : state) {
        // Without the reset each pass would add another 100 MB or more to the page of the last
        // one.
        page.ResetOutput();
        page.BeginOutputBuffering(true, 0);
        body(page);
        benchmark::DoNotOptimize(page.GetPageText().data());
    }
    state.SetItemsProcessed(state.iterations() * kValues);
    // The server is a local and dies on return, so the script must not keep pointing at it.
    GetScript().m_server = nullptr;
}

void BM_LinesWithLinks(benchmark::State& state) {
    const Values& v = Data();
    OnPage(state, [&](HResponse&) {
        for (int i = 0; i < kValues; ++i) PrintTextWithLinks(v.texts[static_cast<size_t>(i % kTexts)], 0);
    });
}
BENCHMARK(BM_LinesWithLinks)->Unit(benchmark::kMillisecond);

void BM_LinesPlainEscape(benchmark::State& state) {
    const Values& v = Data();
    std::string out;
    OnPage(state, [&](HResponse& page) {
        for (int i = 0; i < kValues; ++i) {
            out.clear();
            AppendHtmlEscaped(out, v.texts[static_cast<size_t>(i % kTexts)], false, false);
            page.PutPageText(out);
        }
    });
}
BENCHMARK(BM_LinesPlainEscape)->Unit(benchmark::kMillisecond);

}  // namespace
