// Parses and runs arbitrary template text against the test system object. Includes name files
// of the corpus folder's own pages only; loops are cut short by the pass limit.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/script/test_system.h"

namespace {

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string folder = WorkFolder();
    {
        FILE* f = std::fopen((folder + "page.html").c_str(), "wb");
        if (!f) return 0;
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    testsys::ResetTemplateState();
    GetScript().SetLoopPassLimit(20000);
    testsys::TestServer server;
    server.SetHtmlPage(true);
    testsys::TestSystem system;
    testsys::RunPage(server, system, folder, "page.html");
    testsys::ResetTemplateState();
    return 0;
}
