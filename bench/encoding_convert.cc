// Shift_JIS <-> UTF-8 conversion of a few megabytes of Japanese text, ours beside glibc iconv.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "tktools/cfxstring.h"
#include "tktools/encoding.h"

namespace {

// Shift_JIS in the mix of running Japanese prose: mostly kana and kanji, some ASCII,
// punctuation and half-width katakana, in lines; about the given number of megabytes.
std::string MakeSjisText(size_t megabytes) {
    // A fixed seed, and a generator whose sequence the C++ standard defines, give the same text in
    // every run.
    std::mt19937 rng(932);
    std::string t;
    t.reserve(megabytes << 20);
    auto pick = [&](int n) { return static_cast<int>(rng() % n); };
    // Whole characters are appended, so the text never ends in half a character; it may run one
    // byte past the requested size.
    while (t.size() < (megabytes << 20)) {
        int kind = pick(100);
        if (kind < 35) {                       // hiragana
            t += '\x82';
            // pick(83) gives 0 to 82, so the trail byte runs from 0x9F to 0xF1, the hiragana
            // range.
            t += static_cast<char>(0x9F + pick(0xF1 - 0x9F + 1));
        } else if (kind < 45) {                // katakana
            t += '\x83';
            // Stops at 0x7E, because 0x7F is never a trail byte in Shift_JIS.
            t += static_cast<char>(0x40 + pick(0x3F));
        } else if (kind < 80) {                // level-1 kanji, rows 0x88-0x98
            // Gives lead bytes 0x89 to 0x97. Rows 0x88 and 0x98 are left out, as level-1 kanji
            // fill them only in part.
            int lead = 0x89 + pick(0x98 - 0x89);
            int trail = 0x40 + pick(0xFC - 0x40 + 1);
            // Moves the one invalid value of the range to its neighbour, so 0x80 comes up twice as
            // often as the other trail bytes.
            if (trail == 0x7F) trail = 0x80;
            t += static_cast<char>(lead);
            t += static_cast<char>(trail);
        } else if (kind < 85) {                // 、。「」
            static const char* marks[] = {"\x81\x41", "\x81\x42", "\x81\x75", "\x81\x76"};
            t += marks[pick(4)];
        } else if (kind < 87) {
            // Half-width katakana take one byte here but three in UTF-8, the steepest growth in
            // the mix.
            t += static_cast<char>(0xB1 + pick(0xDD - 0xB1 + 1));
        } else if (kind < 99) {
            t += static_cast<char>('a' + pick(26));
        } else {
            t += '\n';
        }
    }
    return t;
}

const std::string& SjisText() {
    static const std::string text = MakeSjisText(4);
    return text;
}

// 10 MB for the page helper's conversion.
const std::string& SjisText10() {
    static const std::string text = MakeSjisText(10);
    return text;
}

const std::string& Utf8Text() {
    static const std::string text = [] {
        HString out;
        // Our own converter makes this text, and both UTF-8 to Shift_JIS benchmarks then read it,
        // so they start from identical input.
        SjisToUtf8(SjisText().c_str(), static_cast<int32_t>(SjisText().size()), out);
        return std::string(out.GetText(), out.GetLength());
    }();
    return text;
}

std::string IconvConvert(iconv_t cd, const std::string& in) {
    // Kana and kanji grow from two bytes to three. By the mix above, 100 characters average 185
    // bytes in and 274 out, just under the 277 that a factor of 3/2 allows, so the buffer seldom
    // has to grow.
    std::string out(in.size() * 3 / 2 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    // Puts the descriptor back into its initial state, since callers reuse one descriptor for all
    // iterations.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    while (srcLeft) {
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) {
            // Any error but a full buffer, such as an invalid or cut-off sequence, gives an empty
            // string, which callers take as failure because their input is not empty.
            if (errno != E2BIG) return {};
            // iconv has already moved src past what it converted, so the loop carries on from
            // there. The bytes used are counted before the resize, and dst is set anew because the
            // buffer may move. With 100 bytes and 1 left, used is 99, and after doubling 101 are
            // free.
            size_t used = out.size() - dstLeft;
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dstLeft = out.size() - used;
        }
    }
    out.resize(out.size() - dstLeft);
    return out;
}

void Ours_SjisToUtf8(benchmark::State& state) {
    const std::string& in = SjisText();
    for (auto _ : state) {
        HString out;
        if (!SjisToUtf8(in.c_str(), static_cast<int32_t>(in.size()), out)) state.SkipWithError("failed");
        benchmark::DoNotOptimize(out.GetText());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void Iconv_SjisToUtf8(benchmark::State& state) {
    const std::string& in = SjisText();
    // iconv_open takes the target encoding first and the source second. It is opened outside the
    // loop so that its set-up is not timed.
    iconv_t cd = iconv_open("UTF-8", "CP932");
    for (auto _ : state) {
        std::string out = IconvConvert(cd, in);
        if (out.empty()) state.SkipWithError("iconv failed");
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void Ours_Utf8ToSjis(benchmark::State& state) {
    const std::string& in = Utf8Text();
    for (auto _ : state) {
        HString out;
        if (!Utf8ToSjis(in.c_str(), static_cast<int32_t>(in.size()), out, 0)) state.SkipWithError("failed");
        benchmark::DoNotOptimize(out.GetText());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SjisText().size()));
}

void Iconv_Utf8ToSjis(benchmark::State& state) {
    const std::string& in = Utf8Text();
    iconv_t cd = iconv_open("CP932", "UTF-8");
    for (auto _ : state) {
        // Characters do not get longer in this direction, so the starting buffer is always large
        // enough and the growth step is not reached.
        std::string out = IconvConvert(cd, in);
        if (out.empty()) state.SkipWithError("iconv failed");
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SjisText().size()));
}

}  // namespace

// Bytes processed count the Shift_JIS side in both directions, so the rates compare directly.
// The page helper's "ConvertUTF8" (never fails) beside iconv on the same 10 MB.
void Ours_ConvertUTF8_10MB(benchmark::State& state) {
    // The first call builds the 10 MB text, which therefore has to happen before the loop starts
    // the clock.
    const std::string& in = SjisText10();
    for (auto _ : state) {
        std::string out = SjisToUtf8Replacing(in);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void Iconv_ConvertUTF8_10MB(benchmark::State& state) {
    const std::string& in = SjisText10();
    iconv_t cd = iconv_open("UTF-8", "CP932");
    for (auto _ : state) {
        std::string out = IconvConvert(cd, in);
        if (out.empty()) state.SkipWithError("iconv failed");
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

BENCHMARK(Ours_ConvertUTF8_10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(Iconv_ConvertUTF8_10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_SjisToUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(Iconv_SjisToUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_Utf8ToSjis)->Unit(benchmark::kMillisecond);
BENCHMARK(Iconv_Utf8ToSjis)->Unit(benchmark::kMillisecond);
