// Loading and running a 2,000-line page template with many substitutions, against writing the
// same page text as one prepared string (the floor of the output path).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/script/test_system.h"

namespace {

// Times a generated template from loading to finished page, and the plain output of the same page
// for comparison. Fixture writes the template into a temporary folder and removes both at the end.
// BM_TemplateLoadAndRun resets the template state and runs the page in each iteration, while
// BM_WritePreparedPage runs it once and then only puts the finished text into the response.
struct Fixture {
    std::string folder;
    std::string expected;

    Fixture() {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array.
        char pattern[] = "/tmp/bench_template_XXXXXX";
        const char* made = ::mkdtemp(pattern);
        folder = std::string(made ? made : "/tmp") + "/";
        std::string text;
        text += "'$title = \"Records\"\n";
        text += "'for $i = 1 to 3\n<tr><td>$i</td><td>$Obj.Name</td><td>$title</td></tr>\n'next\n";
        // Ten lines form a block: an if, eight cell rows and an endif, 601 bytes together. The
        // 1,990 lines give 199 whole blocks, about 120,000 bytes, so the line limit ends the loop
        // and the last if is closed.
        for (int line = 0; text.size() < 200000 && line < 1990; ++line) {
            if (line % 10 == 0)
                text += "'if $Obj.Size = 3\n";
            else if (line % 10 == 9)
                text += "'endif\n";
            else
                text += "<td class=\"c\">$Obj.Name $Obj.Size $title $Items.count $_Obj.Markup</td>\n";
        }
        FILE* f = std::fopen((folder + "page.html").c_str(), "wb");
        if (f) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
    }
    ~Fixture() {
        // The page goes first, because rmdir removes only an empty folder.
        std::remove((folder + "page.html").c_str());
        ::rmdir(folder.c_str());
    }
};

void BM_TemplateLoadAndRun(benchmark::State& state) {
    // Declared before the server and the system, so the template's folder outlives both.
    Fixture fixture;
    testsys::TestServer server;
    testsys::TestSystem system;
    size_t bytes = 0;
    for (auto _ : state) {
        testsys::ResetTemplateState(server);
        testsys::RunResult r = testsys::RunPage(server, system, fixture.folder, "page.html");
        bytes = r.page.size();
        benchmark::DoNotOptimize(r.page.data());
    }
    state.counters["page_bytes"] = static_cast<double>(bytes);
    testsys::ResetTemplateState(server);
}
BENCHMARK(BM_TemplateLoadAndRun)->Unit(benchmark::kMicrosecond);

void BM_WritePreparedPage(benchmark::State& state) {
    Fixture fixture;
    testsys::TestServer server;
    testsys::TestSystem system;
    testsys::ResetTemplateState(server);
    // The page is copied out of the run's result, so the loop involves no template work.
    std::string page = testsys::RunPage(server, system, fixture.folder, "page.html").page;
    for (auto _ : state) {
        HResponse& out = server.GetRequest().GetResponse();
        out.ResetOutput();
        out.PutPageText(page);
        benchmark::DoNotOptimize(out.GetPageText().data());
    }
    testsys::ResetTemplateState(server);
}
BENCHMARK(BM_WritePreparedPage)->Unit(benchmark::kMicrosecond);

}  // namespace
