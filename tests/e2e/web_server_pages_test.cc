// The answers lighttpd gives by itself for the program are our Japanese pages: for a `db` killed
// before its answer was out, served as a CGI program and warm, for a request that finds nothing
// serving the warm server's socket, and for an address that names nothing; each page says it is
// Japanese.
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/lighttpd_fixture.h"
#include "tests/e2e/warm_processes.h"

namespace {

namespace fs = std::filesystem;

// A program directory with a page that runs long enough to be killed in the middle, served in
// mode.
struct Served {
    explicit Served(const std::string& mode) {
        std::ofstream(fs::path(dir.Pages()) / "Spin.html", std::ios::binary) << "'for $i = 1 to 2000000000\n'next\nspun\n";
        root = dir.Root() / "server";
        started = server.Start(root, dir.Pages(), mode);
    }
    e2e::ProgramDir dir;
    e2e::LighttpdServer server;
    fs::path root;
    bool started = false;
};

// The process of program that is running a request: the CGI program, or a warm parent's child
// that no longer waits on the socket. 0 when none came within a generous while.
pid_t Serving(const fs::path& program, bool warmMode) {
    for (int tries = 0; tries < 600; ++tries) {
        const e2e::WarmProcesses warm = e2e::FindWarmProcesses(program);
        if (!warmMode) {
            // A CGI program: lighttpd's own child.
            const std::vector<pid_t> running = e2e::ProcessesOf(program);
            if (!running.empty()) return running.front();
        } else if (warm.parent != 0) {
            const std::vector<pid_t> waiting = e2e::WaitingChildren(warm);
            for (pid_t child : warm.children)
                if (std::find(waiting.begin(), waiting.end(), child) == waiting.end()) return child;
        }
        ::usleep(50000);
    }
    return 0;
}

TEST(WebServerPagesTest, ADbKilledBeforeItsAnswerIsOutGetsOurPage) {
    for (const char* mode : {"cgi", "warm"}) {
        Served served(mode);
        ASSERT_TRUE(served.started) << mode;
        const fs::path program = fs::canonical(served.root / "db");
        std::string answer;
        std::thread asker([&] { answer = e2e::AskAtOnce(served.server.port, "/db?page=Spin"); });
        const pid_t serving = Serving(program, std::string(mode) == "warm");
        EXPECT_NE(serving, 0) << mode << ": nothing took the long page";
        if (serving != 0) ::kill(serving, SIGKILL);
        asker.join();
        EXPECT_TRUE(e2e::IsOurServerErrorPage(answer)) << mode << ":\n" << answer;
    }
}

TEST(WebServerPagesTest, ARequestThatFindsNothingServingGetsOurBusyPage) {
    Served served("warm");
    ASSERT_TRUE(served.started);
    const fs::path program = fs::canonical(served.root / "db");
    // The keeper lighttpd started is killed first, so that lighttpd no longer starts one itself;
    // then the warden and every `db` process together: nothing is left on the socket.
    e2e::WarmProcesses before;
    for (int tries = 0; tries < 600 && (before.parent == 0 || e2e::WardensOf(served.root).empty()); ++tries) {
        before = e2e::FindWarmProcesses(program);
        ::usleep(50000);
    }
    ASSERT_NE(before.parent, 0);
    ASSERT_FALSE(e2e::WardensOf(served.root).empty()) << "no warden beside the keeper";
    ::kill(before.keeper, SIGKILL);
    std::string answer;
    for (int tries = 0; tries < 600; ++tries) {
        answer = e2e::AskAtOnce(served.server.port, "/db?page=DBLogin");
        if (answer.rfind("HTTP/1.0 200 ", 0) == 0) break;
        ::usleep(50000);
    }
    ASSERT_EQ(answer.rfind("HTTP/1.0 200 ", 0), 0u) << answer.substr(0, 300);
    // Every process at the same instant: each is stopped first, so that none sees another go
    // and starts it again, until a look finds none that is not stopped; then all are killed.
    e2e::KillTogether([&] {
        std::vector<pid_t> all = e2e::WardensOf(served.root);
        for (pid_t pid : e2e::ProcessesOf(program)) all.push_back(pid);
        return all;
    });
    ::usleep(100000);
    answer = e2e::AskAtOnce(served.server.port, "/db?page=DBLogin");
    EXPECT_EQ(answer.rfind("HTTP/1.0 503 ", 0), 0u) << answer.substr(0, 300);
    EXPECT_TRUE(e2e::IsOurServerErrorPage(answer)) << answer;
}

// An address below the program's that is no download, or outside it, names nothing: lighttpd's
// 404 is our Japanese page.
TEST(WebServerPagesTest, AnAddressThatNamesNothingGetsOurJapanese404) {
    Served served("warm");
    ASSERT_TRUE(served.started);
    for (const char* path : {"/db/nothing/here", "/db/nothing/here?page=DBLogin", "/nothing.html", "/static/missing.css"}) {
        const std::string answer = e2e::AskAtOnce(served.server.port, path);
        EXPECT_EQ(answer.rfind("HTTP/1.0 404 ", 0), 0u) << path << "\n" << answer.substr(0, 300);
        EXPECT_NE(answer.find("<html lang=\"ja\">"), std::string::npos) << path << "\n" << answer;
        EXPECT_NE(answer.find("<div class=\"tv-header\">"), std::string::npos) << path << "\n" << answer;
        // "ページが見つかりません"
        EXPECT_NE(answer.find("\xE3\x83\x9A\xE3\x83\xBC\xE3\x82\xB8\xE3\x81\x8C\xE8\xA6\x8B\xE3\x81\xA4\xE3\x81\x8B"
                              "\xE3\x82\x8A\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93"),
                  std::string::npos)
            << path;
    }
}

// Every page the web server may answer by itself is marked Japanese, so that a reader speaks it
// as such; the statuses the program's addresses can meet each have one.
TEST(WebServerPagesTest, EveryStatusPageSaysItIsJapanese) {
    e2e::ProgramDir dir;
    e2e::LighttpdServer server;
    const fs::path root = dir.Root() / "server";
    ASSERT_TRUE(server.Start(root, dir.Pages(), "cgi"));
    std::vector<std::string> statuses;
    for (const auto& entry : fs::directory_iterator(root / "htdocs/static")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("status-", 0) != 0) continue;
        statuses.push_back(name.substr(7, 3));
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(text.find("<html lang=\"ja\">"), std::string::npos) << name;
    }
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<std::string>{"404", "413", "500", "502", "503", "504"}));
}

}  // namespace
