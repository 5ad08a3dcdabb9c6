// Our MD5 and SHA-256 throughput against `openssl dgst` on the same 64 MB of bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "tktools/digest.h"

namespace {

// Hashes one pseudo-random buffer in process and has the openssl command hash the same bytes from
// a temporary file. Buffer and file are each made once, on first use and ahead of the timed loops.
// All four benchmarks report kSize bytes per iteration, which makes their rates comparable.
constexpr size_t kSize = size_t(64) << 20;

const std::string& Bytes() {
    static const std::string bytes = [] {
        std::string b(kSize, '\0');
        uint32_t seed = 7;
        for (auto& c : b) {
            // The fixed seed gives the same bytes in every run. The first step wraps to
            // 3429651764, whose bits 16 to 23 give the byte 108; the lowest bits of such a
            // generator repeat too soon to be used.
            seed = seed * 1103515245 + 12345;
            c = char(seed >> 16);
        }
        return b;
    }();
    return bytes;
}

// The bytes as a file for openssl, removed when the benchmark program ends.
const std::string& File() {
    struct TempFile {
        std::string path;
        ~TempFile() { std::remove(path.c_str()); }
    };
    static const TempFile file = [] {
        std::string p = (std::filesystem::temp_directory_path() / ("digest_bench_" + std::to_string(getpid()))).string();
        // The unnamed stream is closed at the end of this statement, so the file is complete
        // before its path is handed out.
        std::ofstream(p, std::ios::binary).write(Bytes().data(), Bytes().size());
        // Builds the static object in place. A separate temporary would delete the file in its own
        // destructor.
        return TempFile{p};
    }();
    return file.path;
}

void OursMd5(benchmark::State& state) {
    const std::string& bytes = Bytes();  // made before timing starts
    uint8_t d[16];
    for (auto _ : state) {
        MD5Ctx ctx;
        MD5Init(&ctx);
        MD5Update(&ctx, bytes.data(), bytes.size());
        MD5Final(d, &ctx);
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void OursSha256(benchmark::State& state) {
    const std::string& bytes = Bytes();
    uint8_t d[32];
    for (auto _ : state) {
        Sha256Ctx ctx;
        Sha256Init(&ctx);
        Sha256Update(&ctx, bytes.data(), bytes.size());
        // Takes the context first and the digest second, the reverse of MD5Final.
        Sha256Final(&ctx, d);
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

// The whole `openssl dgst` process on the file (start-up included; small beside 64 MB).
void Openssl(benchmark::State& state, const char* algo) {
    std::string cmd = std::string("openssl dgst -") + algo + " -r '" + File() + "' >/dev/null";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("openssl failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void OpensslMd5(benchmark::State& state) { Openssl(state, "md5"); }
void OpensslSha256(benchmark::State& state) { Openssl(state, "sha256"); }

}  // namespace

BENCHMARK(OursMd5)->Unit(benchmark::kMillisecond);
// The hashing happens in a child process, whose CPU time is not counted for this one, so the rate
// has to come from wall time.
BENCHMARK(OpensslMd5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OursSha256)->Unit(benchmark::kMillisecond);
BENCHMARK(OpensslSha256)->Unit(benchmark::kMillisecond)->UseRealTime();
