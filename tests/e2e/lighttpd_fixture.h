// `db` served by lighttpd on 127.0.0.1 (a free port) from a throw-away program directory, and
// curl to ask it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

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

// lighttpd (through tools/run-server.sh) serving `db` as CGI from the program directory root,
// with the templates of the folder pages, on a free port of 127.0.0.1; stopped when it goes.
class LighttpdServer {
public:
    LighttpdServer() = default;
    LighttpdServer(const LighttpdServer&) = delete;
    LighttpdServer& operator=(const LighttpdServer&) = delete;
    ~LighttpdServer() { Stop(); }

    // Lays out root (see run-server.sh) and starts the server; true once it accepts.
    bool Start(const std::filesystem::path& root, const std::string& pages) {
        port = FreePort();
        m_pid = ::fork();
        if (m_pid == 0) {
            ::setenv("WEBDB_ROOT", root.c_str(), 1);
            ::setenv("WEBDB_PORT", std::to_string(port).c_str(), 1);
            ::setenv("WEBDB_PAGES", pages.c_str(), 1);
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
        }
    }
    std::string Url(const std::string& rest) const { return "http://127.0.0.1:" + std::to_string(port) + rest; }

    int port = 0;

private:
    pid_t m_pid = -1;
};

class LighttpdTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = pages.Root() / "server";
        ASSERT_TRUE(m_server.Start(root, pages.Pages())) << "lighttpd did not start";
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

    ProgramDir pages;
    std::filesystem::path root;
    int port = 0;

private:
    LighttpdServer m_server;
};

}  // namespace e2e
