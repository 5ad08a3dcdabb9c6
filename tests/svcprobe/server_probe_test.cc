// Identifying the web server on port 80: canned replies, the real lighttpd, and hosts that
// cannot answer. Each test that listens on port 80 takes a loopback address of its own
// (lighttpd 127.0.0.1, the canned servers 127.0.0.3 and 127.0.0.4), so the tests can run side
// by side; nothing listens on 127.0.0.2.
#include "svcprobe/svcprobe.h"

#include "tests/support/canned_server.h"
#include "tests/support/temp_folder.h"

#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

constexpr char kCannedAddress[] = "127.0.0.3";
constexpr char kSilentAddress[] = "127.0.0.4";

#define SKIP_UNLESS_LISTENING(server, address)                                              \
    if ((server).error() != 0)                                                              \
    GTEST_SKIP() << "port 80 on " << (address) << " is not available to this test ("      \
                 << std::strerror((server).error()) << "); run as root with port 80 free"

TEST(ServerProbe, NamesTheEarliestWordOfTheReply) {
    CannedServer server(kCannedAddress, 80);
    SKIP_UNLESS_LISTENING(server, kCannedAddress);
    const std::pair<std::string, int32_t> cases[] = {
        {"HTTP/1.1 200 OK\r\nServer: Apache/1.3.41 (Unix)\r\n\r\n", 4},
        {"HTTP/1.1 200 OK\r\nServer: Apache/2.2.3 (CentOS)\r\n\r\n", 3},
        {"HTTP/1.1 200 OK\r\nServer: Microsoft-IIS/6.0\r\n\r\n", 1},
        {"HTTP/1.1 200 OK\r\nServer: TORVIK-WS/1.0\r\n\r\n", 2},
        {"HTTP/1.1 200 OK\r\nServer: nginx/1.22.1\r\n\r\n", 0},
        {"HTTP/1.1 200 OK\r\nX-Note: Lotus\r\nServer: Apache/2.4.57\r\n\r\n", 5},
        {"HTTP/1.1 200 OK\r\nServer: Apache/2.4 Microsoft-IIS\r\n\r\n", 3},
        {std::string("HTTP/1.1 200 OK\r\n\0Server: Apache\r\n\r\n", 36), 0},
    };
    for (const auto& [reply, kind] : cases) {
        SCOPED_TRACE(reply);
        server.Serve(reply);
        EXPECT_EQ(get_server_name(kCannedAddress), kind);
        EXPECT_EQ(server.Finish(), "HEAD / HTTP/1.0\r\n\r\n");
    }
    server.Serve("", CannedServer::kCloseUnanswered);
    EXPECT_EQ(get_server_name(kCannedAddress), -1);
    server.Finish();
}

TEST(ServerProbe, GivesUpOnASilentServer) {
    CannedServer server(kSilentAddress, 80);
    SKIP_UNLESS_LISTENING(server, kSilentAddress);
    server.Serve("", CannedServer::kStaySilent);
    EXPECT_EQ(get_server_name(kSilentAddress), -1);
    server.Finish();
}

TEST(ServerProbe, FailsForHostsThatCannotAnswer) {
    const std::string cases[] = {
        "127.0.0.2",                          // nothing listens
        "",                                   // no host
        std::string(300, 'h'),                // longer than any host name
        std::string(70, 'h') + ".localdomain",  // a label longer than 63 bytes
    };
    for (const std::string& host : cases) EXPECT_EQ(get_server_name(host.c_str()), -1) << host;
}

// lighttpd from Debian with a throwaway configuration, stopped when the test ends.
class Lighttpd {
public:
    explicit Lighttpd(const TempFolder& dir) {
        std::filesystem::create_directory(dir / "htdocs");
        WriteFileBytes(dir / "lighttpd.conf",
                       "server.document-root = \"" + dir / "htdocs" + "\"\n"
                       "server.bind = \"127.0.0.1\"\n"
                       "server.port = 80\n"
                       "server.errorlog = \"" + dir / "error.log" + "\"\n");
        std::string conf = dir / "lighttpd.conf";
        char* argv[] = {const_cast<char*>(kProgram), const_cast<char*>("-D"), const_cast<char*>("-f"),
                        conf.data(), nullptr};
        if (posix_spawn(&pid_, kProgram, nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    }
    ~Lighttpd() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Waits (bounded) until it accepts connections; false when it exited or never did.
    bool WaitUntilListening() {
        for (int i = 0; i < 200 && pid_ > 0; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_port = htons(80);
            inet_pton(AF_INET, "127.0.0.1", &at.sin_addr);
            bool up = connect(s, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
            close(s);
            if (up) return true;
            usleep(50000);
        }
        return false;
    }
    static constexpr char kProgram[] = "/usr/sbin/lighttpd";

private:
    pid_t pid_ = -1;
};

TEST(ServerProbe, LighttpdIsNoneOfTheKnownServers) {
    if (access(Lighttpd::kProgram, X_OK) != 0) GTEST_SKIP() << Lighttpd::kProgram << " is not installed";
    {
        CannedServer probe("127.0.0.1", 80);
        SKIP_UNLESS_LISTENING(probe, "127.0.0.1");
    }
    TempFolder dir;
    Lighttpd server(dir);
    ASSERT_TRUE(server.WaitUntilListening()) << ReadFileBytes(dir / "error.log");
    // Its reply names "lighttpd/1.4.69": an answer (not -1) holding none of the words.
    EXPECT_EQ(get_server_name("127.0.0.1"), 0);
    EXPECT_EQ(get_server_name("localhost"), 0);
}

}  // namespace
