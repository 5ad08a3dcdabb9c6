// Request input: a 10 MB multipart upload, a 1,000-argument form and a 1 MB form of 100,000
// distinct names, each against a plain reference that does the same reading and splitting
// without the argument store.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "server/request_body.h"
#include "server/server.h"
#include "tktools/url_coding.h"

namespace {

const std::string kBoundary = "----BenchBoundary7";

std::string MultipartBody() {
    std::string data;
    data.reserve(10 << 20);
    unsigned x = 12345;
    while (data.size() < (10u << 20)) {
        x = x * 1103515245u + 12345u;
        char c = static_cast<char>(x >> 16);
        data.push_back(c);
        if ((x & 0x3F) == 0) data += "\r\n";
    }
    return "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nupload\r\n--" + kBoundary +
           "\r\nContent-Disposition: form-data; name=\"0\"; filename=\"C:\\data\\big file.bin\"\r\n"
           "Content-Type: application/octet-stream\r\n\r\n" + data + "\r\n--" + kBoundary + "--\r\n";
}

std::string FormBody() {
    std::string body;
    for (int i = 0; i < 1000; ++i) {
        if (i) body += '&';
        body += "field" + std::to_string(i) + "=" + (i % 3 == 0 ? std::to_string(i * 7) : "some+text%21+value");
    }
    return body;
}

// 100,000 distinct names in an order that is not sorted, each with a short value: about 1 MB,
// the body a client can send to make every name an insertion into the middle of the store.
constexpr int kManyNames = 100000;

std::string ManyNamesBody() {
    std::string body;
    body.reserve(1 << 20);
    unsigned x = 7;
    for (int i = 0; i < kManyNames; ++i) {
        x = x * 1103515245u + 12345u;
        if (i) body += '&';
        body += 'n';
        body += std::to_string((x >> 8) % 1000);
        body += '_';
        body += std::to_string(i);
        body += "=v";
    }
    return body;
}

// The body in a temporary file that serves as standard input for every iteration.
struct Input {
    explicit Input(const std::string& body) : file(std::tmpfile()), size(body.size()) {
        fwrite(body.data(), 1, body.size(), file);
        fflush(file);
    }
    ~Input() { std::fclose(file); }
    int Rewound() const {
        lseek(fileno(file), 0, SEEK_SET);
        return fileno(file);
    }
    FILE* file;
    size_t size;
};

std::string ReadBody(int fd, size_t size) {
    std::string body(size, '\0');
    size_t got = 0;
    ssize_t n;
    while (got < body.size() && (n = read(fd, body.data() + got, body.size() - got)) > 0) got += size_t(n);
    return body;
}

// Reads the request as a fresh request object whose argument store is sorted, as the request
// cycle switches it before reading the request.
void RunServer(HServer& server, const char* type, size_t size) {
    std::string len = std::to_string(size);
    setenv("REQUEST_METHOD", "POST", 1);
    setenv("CONTENT_TYPE", type, 1);
    setenv("CONTENT_LENGTH", len.c_str(), 1);
    server.GetRequest().GetArgs().SetSortedMode(true);
    if (server.ReadRequestForResponse() != 0) std::abort();
}

void BM_MultipartUpload(benchmark::State& state) {
    static Input input(MultipartBody());
    std::string folder = (std::filesystem::temp_directory_path() / ("bench-up-" + std::to_string(getpid()))).string();
    std::string type = "multipart/form-data; boundary=" + kBoundary;
    for (auto _ : state) {
        SetRequestInput(input.Rewound());
        HServer server;
        server.GetRequest().GetUploads().SetTempFolder(folder);
        RunServer(server, type.c_str(), input.size);
        if (server.GetRequest().GetUploads().GetCount() != 1) std::abort();
    }
    std::filesystem::remove_all(folder);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size));
}

// Reference: read the body in 64 KB blocks, find the delimiters with memmem and write the
// file's bytes to a temporary file.
void BM_MultipartReference(benchmark::State& state) {
    static Input input(MultipartBody());
    std::string delim = "\r\n--" + kBoundary;
    std::string path = (std::filesystem::temp_directory_path() / ("bench-ref-" + std::to_string(getpid()))).string();
    for (auto _ : state) {
        int fd = input.Rewound();
        std::string body = ReadBody(fd, input.size);
        size_t start = body.find("\r\n\r\n", body.find("filename=")) + 4;
        const void* end = memmem(body.data() + start, body.size() - start, delim.data(), delim.size());
        FILE* out = std::fopen(path.c_str(), "wb");
        std::fwrite(body.data() + start, 1, static_cast<const char*>(end) - (body.data() + start), out);
        std::fclose(out);
        benchmark::DoNotOptimize(end);
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size));
}

void BM_Form1000(benchmark::State& state) {
    static Input input(FormBody());
    for (auto _ : state) {
        SetRequestInput(input.Rewound());
        HServer server;
        RunServer(server, "application/x-www-form-urlencoded", input.size);
        if (server.GetRequest().GetArgs().GetCount() != 1000) std::abort();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 1000));
}

void BM_FormManyNames(benchmark::State& state) {
    static Input input(ManyNamesBody());
    for (auto _ : state) {
        SetRequestInput(input.Rewound());
        HServer server;
        RunServer(server, "application/x-www-form-urlencoded", input.size);
        if (server.GetRequest().GetArgs().GetCount() != kManyNames) std::abort();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kManyNames));
}

// Reference: read, split at '&' and '=', decode each value into a vector of pairs.
void SplitReference(const Input& input, size_t expected) {
    int fd = input.Rewound();
    std::string body = ReadBody(fd, input.size);
    std::vector<std::pair<std::string, std::string>> args;
    size_t pos = 0;
    while (pos < body.size()) {
        size_t amp = body.find('&', pos);
        if (amp == std::string::npos) amp = body.size();
        size_t eq = body.find('=', pos);
        std::string value = body.substr(eq + 1, amp - eq - 1);
        UrlDecodeString(value);
        args.emplace_back(body.substr(pos, eq - pos), value);
        pos = amp + 1;
    }
    if (args.size() != expected) std::abort();
    benchmark::DoNotOptimize(args.data());
}

void BM_FormManyNamesReference(benchmark::State& state) {
    static Input input(ManyNamesBody());
    for (auto _ : state) SplitReference(input, kManyNames);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kManyNames));
}

void BM_FormReference(benchmark::State& state) {
    static Input input(FormBody());
    for (auto _ : state) SplitReference(input, 1000);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 1000));
}

}  // namespace

BENCHMARK(BM_MultipartUpload)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MultipartReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Form1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FormReference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FormManyNames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormManyNamesReference)->Unit(benchmark::kMillisecond);
