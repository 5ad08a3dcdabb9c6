// `db` served by lighttpd on 127.0.0.1 (a free port) from a throw-away program directory, and
// curl to ask it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/program_dir.h"

namespace e2e {

inline int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

inline bool Accepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// The optimised `db` the load tests serve: WEBDB_OPTIMISED_DB, else the release build beside the
// sources (`make run`'s); "" when there is none.
inline std::string OptimisedProgram() {
    const char* given = std::getenv("WEBDB_OPTIMISED_DB");
    const std::string path = given != nullptr ? given : SourceDir() + "/build/release/app/db";
    return std::filesystem::exists(path) ? path : std::string();
}

// The folder of a browser script's screenshots, page bytes and Chromium profile: the build
// folder's tests/e2e/outName, made empty.
inline std::string BrowserOut(const std::string& outName) {
    const std::string out = std::string(WEBDB_BUILD_DIR) + "/tests/e2e/" + outName;
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    return out;
}

// Runs tests/e2e/SCRIPT BASE OUT ARGS... under python3, OUT (BrowserOut(outName)) its home too.
inline Result RunBrowserScript(const std::string& script, const std::string& base, const std::string& outName,
                               const std::vector<std::string>& args = {}) {
    const std::string out = BrowserOut(outName);
    std::vector<std::string> all = {SourceDir() + "/tests/e2e/" + script, base, out};
    all.insert(all.end(), args.begin(), args.end());
    return Run("/usr/bin/python3", all, {{"PATH", "/usr/bin:/bin"}, {"HOME", out}});
}

// lighttpd (through tools/run-server.sh) serving `db` from the program directory root, with the
// templates of the folder pages, on a free port of 127.0.0.1; stopped when it goes. The mode is
// run-server.sh's: "cgi" (a process started for each request) or "warm" (one parent forks a
// child for each request). program is the `db` executable laid out (a test build of it), or
// empty for the build's own.
class LighttpdServer {
public:
    LighttpdServer() = default;
    LighttpdServer(const LighttpdServer&) = delete;
    LighttpdServer& operator=(const LighttpdServer&) = delete;
    ~LighttpdServer() { Stop(); }

    // Lays out root (see run-server.sh) and starts the server; true once it accepts. A sanitized
    // `db` writes what its sanitizers find into root, where Stop reads it: written to lighttpd's
    // error output, a report after the page was sent failed no test. Without leakChecks it skips
    // its leak check at the end of each request, which was more than half of every page's time:
    // the tests that walk every page keep it.
    bool Start(const std::filesystem::path& root, const std::string& pages, const std::string& mode = "cgi",
               const std::string& program = "", bool leakChecks = false) {
        port = FreePort();
        m_reports = root / "sanitizer-report";
        const std::string asan = SanitizerOptions("ASAN_OPTIONS") + (leakChecks ? "" : ":detect_leaks=0");
        const std::string ubsan = SanitizerOptions("UBSAN_OPTIONS");
        m_pid = ::fork();
        if (m_pid == 0) {
            ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
            ::setenv("UBSAN_OPTIONS", ubsan.c_str(), 1);
            ::setenv("WEBDB_MODE", mode.c_str(), 1);
            ::setenv("WEBDB_ROOT", root.c_str(), 1);
            ::setenv("WEBDB_PORT", std::to_string(port).c_str(), 1);
            ::setenv("WEBDB_PAGES", pages.c_str(), 1);
            if (!program.empty()) ::setenv("WEBDB_PROGRAM", program.c_str(), 1);
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            std::string script = SourceDir() + "/tools/run-server.sh";
            ::execl(script.c_str(), script.c_str(), WEBDB_BUILD_DIR, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Start-up is waited for by polling until the server accepts or its script ends; the
        // bound is generous because the script copies db, and a loaded 2-core machine is slow.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!Accepts(port) && std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return Accepts(port);
    }
    void Stop() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
            ExpectNoSanitizerReport();
        }
    }
    std::string Url(const std::string& rest) const { return "http://127.0.0.1:" + std::to_string(port) + rest; }

    int port = 0;

private:
    // The inherited options with the report's place (a file for each process that reports).
    std::string SanitizerOptions(const char* name) const {
        const char* inherited = std::getenv(name);
        return std::string(inherited != nullptr && *inherited != 0 ? std::string(inherited) + ":" : "") +
               "log_path=" + m_reports.string();
    }
    void ExpectNoSanitizerReport() const {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(m_reports.parent_path(), error)) {
            if (entry.path().filename().string().rfind(m_reports.filename().string() + ".", 0) != 0) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            ADD_FAILURE() << "the served db reported (" << entry.path().filename() << "):\n" << text.substr(0, 6000);
        }
    }

    pid_t m_pid = -1;
    std::filesystem::path m_reports;
};

// An empty program directory as `make run` lays it out, served by lighttpd so that set-up steps
// (tests/e2e/page_setups_http.py) make its stores through the pages as a user would; tests then
// run `db` in it as a CGI program too, with their own small templates beside the pages.
class PagesMadeProgram {
public:
    // Starts lighttpd; false when it does not come up.
    bool Start(const std::string& mode = "cgi") { return m_server.Start(Root(), m_pages.Pages(), mode); }
    std::filesystem::path Root() const { return m_pages.Root() / "server"; }
    std::string Program() const { return (Root() / "db").string(); }
    std::string Pages() const { return m_pages.Pages(); }
    // Runs the set-up step with its arguments and answers the NAME=VALUE lines it printed; when
    // the step fails, the test fails with what it said and the answer is empty.
    std::map<std::string, std::string> Make(const std::string& step, const std::vector<std::string>& args = {}) {
        std::vector<std::string> all = {SourceDir() + "/tests/e2e/page_setups_http.py", m_server.Url(""), step};
        all.insert(all.end(), args.begin(), args.end());
        const Result run = Run("/usr/bin/python3", all, {{"PATH", "/usr/bin:/bin"}});
        std::map<std::string, std::string> values;
        EXPECT_EQ(run.status, 0) << step << ": " << run.out;
        if (run.status != 0) return values;
        for (size_t at = 0, end; (end = run.out.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = run.out.substr(at, end - at);
            const size_t eq = line.find('=');
            if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return values;
    }

private:
    ProgramDir m_pages;
    LighttpdServer m_server;
};

// The number a set-up step printed under name (0 when it printed none).
inline int32_t NumberOf(const std::map<std::string, std::string>& values, const std::string& name) {
    const auto found = values.find(name);
    return found == values.end() ? 0 : static_cast<int32_t>(std::stol(found->second));
}

class LighttpdTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = pages.Root() / "server";
        ASSERT_TRUE(m_server.Start(root, pages.Pages(), mode, program, leakChecks)) << "lighttpd did not start";
        port = m_server.port;
    }
    void TearDown() override { m_server.Stop(); }
    // curl's output: the response headers and body (-i), or what -w asks for.
    Result Curl(std::vector<std::string> args) {
        std::vector<std::string> all = {"-s", "--max-time", "30"};
        all.insert(all.end(), args.begin(), args.end());
        return e2e::Run("/usr/bin/curl", all, {{"PATH", "/usr/bin:/bin"}});
    }
    std::string Url(const std::string& rest) { return m_server.Url(rest); }
    // Sets up the fresh installation through its pages as its administrator would
    // (tests/e2e/field_pages_http.py, install): the administrator's password "kanri-pw", guests
    // let in or not, and users (account, password) added on the users page. The output of a
    // failure, or "".
    std::string InstallThroughPages(bool guests, const std::vector<std::pair<std::string, std::string>>& users = {}) {
        std::string list;
        for (const auto& [account, password] : users) list += "('" + account + "', '" + password + "'),";
        const std::string script = "import sys; sys.dont_write_bytecode = True; sys.path.insert(0, sys.argv[1]); "
                                   "from field_pages_http import install; install(sys.argv[2], [" + list + "], " +
                                   (guests ? "True" : "False") + ")";
        auto run = e2e::Run("/usr/bin/python3", {"-c", script, SourceDir() + "/tests/e2e", Url("")},
                            {{"PATH", "/usr/bin:/bin"}});
        return run.status == 0 ? std::string() : run.out + " (exit " + std::to_string(run.status) + ")";
    }

    ProgramDir pages;
    std::filesystem::path root;
    int port = 0;
    // The server's mode (see LighttpdServer), set by a derived fixture's constructor.
    std::string mode = "cgi";
    // The `db` served (see LighttpdServer), set the same way.
    std::string program;
    // Whether the served `db` checks for leaks at the end of each request (see LighttpdServer).
    bool leakChecks = false;

private:
    LighttpdServer m_server;
};

// The same with `db` served by a warm parent (one long-lived process that forks a child for each
// request) instead of a CGI process per request.
class LighttpdWarmTest : public LighttpdTest {
protected:
    LighttpdWarmTest() { mode = "warm"; }
};

// A served `db` that checks for leaks at the end of each request: the road of the tests that walk
// every page.
class LeakCheckedLighttpdTest : public LighttpdTest {
protected:
    LeakCheckedLighttpdTest() { leakChecks = true; }
};

class LeakCheckedLighttpdWarmTest : public LeakCheckedLighttpdTest {
protected:
    LeakCheckedLighttpdWarmTest() { mode = "warm"; }
};

}  // namespace e2e
