// Runs a template against the test system object and prints the page: the way template
// behaviour is tried by hand until the request cycle exists.
//   run_template FOLDER PAGE [NAME=VALUE ...]
#include <cstdio>
#include <cstring>

#include "tests/script/test_system.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: run_template FOLDER PAGE [NAME=VALUE ...]\n");
        return 2;
    }
    testsys::TestServer server;
    testsys::ResetTemplateState(server);
    for (int i = 3; i < argc; ++i) {
        const char* eq = std::strchr(argv[i], '=');
        if (!eq) continue;
        std::string name(argv[i], static_cast<size_t>(eq - argv[i]));
        server.GetRequest().GetArgs().Add(name).GetValue().Parse(eq + 1, static_cast<int32_t>(std::strlen(eq + 1)));
    }
    server.SetHtmlPage(true);
    testsys::TestSystem system;
    testsys::RunResult r = testsys::RunPage(server, system, argv[1], argv[2]);
    std::fwrite(r.page.data(), 1, r.page.size(), stdout);
    if (r.error) std::printf("\n[error %d line %d]\n", r.error, system.GetErrorLine());
    return r.error ? 1 : 0;
}
