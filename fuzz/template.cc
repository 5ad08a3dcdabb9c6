// Parses and runs arbitrary template text (statements, expressions, names) against the test
// system object with a few request arguments. Includes name files of the work folder only;
// loops are cut short by the pass limit.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/fuzz_target.h"
#include "tests/script/test_system.h"

namespace fuzz_template {

std::string WorkFolder() {
    static std::string folder = [] {
        char pattern[] = "/tmp/fuzz_template_XXXXXX";
        const char* made = ::mkdtemp(pattern);
        std::string f = made ? made : "/tmp";
        // One include target, so that include lines parse and run a file.
        if (FILE* inc = std::fopen((f + "/inc.html").c_str(), "wb")) {
            std::fputs("[inc $Obj.Name]\n'call s\n", inc);
            std::fclose(inc);
        }
        return f + "/";
    }();
    return folder;
}

}  // namespace fuzz_template

// A template may double a text on every loop pass; in a request that ends in the no-memory
// error once an allocation is refused. Refusing large blocks here keeps that path short of
// the fuzzer's memory limit.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=128";
}

FUZZ_TARGET(template) {
    using namespace fuzz_template;
    std::string folder = WorkFolder();
    {
        FILE* f = std::fopen((folder + "page.html").c_str(), "wb");
        if (!f) return 0;
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    testsys::TestServer server;
    testsys::ResetTemplateState(server);
    // Request parts that names compose into dates, times and button presses.
    const char* const args[][2] = {{"d.Year", "2009"}, {"d.Month", "4"}, {"d.Day", "1"}, {"t.Hour", "15"},
                                   {"t.Minute", "30"}, {"go.x", "3"}, {"n", "1234567"}, {"s", "x"}};
    for (const auto& a : args)
        server.GetRequest().GetArgs().Add(a[0]).GetValue().Parse(a[1], static_cast<int32_t>(std::strlen(a[1])));
    GetScript().SetLoopPassLimit(20000);
    server.GetRequest().GetResponse().SetPageLimit(16 << 20);
    server.SetHtmlPage(true);
    testsys::TestSystem system;
    testsys::RunPage(server, system, folder, "page.html");
    testsys::ResetTemplateState(server);
    GetScript().m_server = nullptr;
    return 0;
}
