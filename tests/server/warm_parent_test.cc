// The warm parent over a real socket: each child answers one request from that request's own
// headers and body and nothing else, and a child that crashes, is killed, hangs past the time
// limit or gets a malformed request ends only its own request; a child killed while it waits
// takes no connection with it, a silent connection holds a child only for the header limit, and
// a serving child keeps its time limit when its parent is killed.
#include "server/warm_parent.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace std::string_literals;

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "(none)";
}

// What a child's memory held from an earlier request, if it were one.
std::string g_lastQuery = "(none)";

// The request "cycle" of the test: answers what it can see of this and any earlier request,
// then leaves traces of its own in the environment and memory.
int Serve() {
    const std::string query = Env("QUERY_STRING");
    if (query == "crash") std::abort();
    if (query == "kill") ::kill(::getpid(), SIGKILL);
    if (query == "hang") for (;;) ::pause();
    std::string body(static_cast<size_t>(std::atoi(Env("CONTENT_LENGTH").c_str())), '\0');
    size_t got = 0;
    while (got < body.size()) {
        ssize_t n = ::read(STDIN_FILENO, body.data() + got, body.size() - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    body.resize(got);
    std::vector<std::string> names;
    for (char** e = environ; e && *e; ++e) names.emplace_back(*e, std::strchr(*e, '=') - *e);
    std::sort(names.begin(), names.end());
    std::string env;
    for (const std::string& n : names) env += n + " ";
    const std::string answer = "Status: 200 OK\r\n\r\nquery=" + query + "\ncookie=" + Env("HTTP_COOKIE") +
                               "\nleft=" + Env("LEFT_BEHIND") + "\nprevious=" + g_lastQuery + "\nbody=" + body +
                               "\nenv=" + env + "\n";
    [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, answer.data(), answer.size());
    ::setenv("LEFT_BEHIND", query.c_str(), 1);
    g_lastQuery = query;
    return 0;
}

class WarmParentTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/webdb-warm-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        m_path = m_folder + "/db.socket";
        const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr = Address();
        ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(::listen(listening, 16), 0);
        // The parent's own environment, which no request may see.
        ::setenv("PARENT_ONLY", "secret", 1);
        m_parent = ::fork();
        if (m_parent == 0) {
            HWarmParentLimits limits;
            limits.spareChildren = 2;
            limits.maxChildren = 4;
            limits.requestSeconds = 1;
            limits.headerSeconds = 1;
            ::_exit(RunWarmParent(listening, limits, Serve));
        }
        ::unsetenv("PARENT_ONLY");
        ::close(listening);
    }
    void TearDown() override {
        if (m_parentKilled) {
            ::waitpid(m_parent, nullptr, 0);
            ::unlink(m_path.c_str());
            ::rmdir(m_folder.c_str());
            return;
        }
        ASSERT_EQ(::waitpid(m_parent, nullptr, WNOHANG), 0) << "the parent did not survive its children";
        ::kill(m_parent, SIGTERM);
        int status = -1;
        ASSERT_EQ(::waitpid(m_parent, &status, 0), m_parent);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        ::unlink(m_path.c_str());
        ::rmdir(m_folder.c_str());
    }

    sockaddr_un Address() const {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, m_path.c_str(), sizeof addr.sun_path - 1);
        return addr;
    }

    // A connection to the parent's socket; reads on it give up after a minute.
    int Connect() {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr = Address();
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        const struct timeval bound = {60, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        return fd;
    }
    // Everything until the connection ends, or why the read failed (a minute of silence too).
    static std::string ReadToEnd(int fd) {
        std::string answer;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0) answer.append(buf, static_cast<size_t>(n));
        const std::string why = n < 0 ? std::strerror(errno) : "";
        ::close(fd);
        return n < 0 ? "(no end: " + why + ")" : answer;
    }
    // Sends the bytes as they are and answers everything until the connection ends.
    std::string SendRaw(const std::string& bytes) {
        const int fd = Connect();
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::shutdown(fd, SHUT_WR);
        return ReadToEnd(fd);
    }
    // The parent's children (read from /proc), waiting ones unless a request is under way.
    std::vector<pid_t> Children() const {
        std::vector<pid_t> found;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            char line[512] = {};
            FILE* stat = std::fopen((entry.path() / "stat").c_str(), "r");
            if (stat == nullptr) continue;
            const bool read = std::fgets(line, sizeof line, stat) != nullptr;
            std::fclose(stat);
            const char* close = read ? std::strrchr(line, ')') : nullptr;
            char state = 0;
            int ppid = 0;
            if (close != nullptr && std::sscanf(close + 1, " %c %d", &state, &ppid) == 2 && state != 'Z' &&
                ppid == m_parent)
                found.push_back(std::stoi(name));
        }
        return found;
    }
    // A request as the web server sends it: CONTENT_LENGTH first, the SCGI mark, the rest.
    std::string Ask(const std::string& query, const std::string& cookie = "", const std::string& body = "") {
        std::string block = "CONTENT_LENGTH\0"s + std::to_string(body.size()) + "\0SCGI\0" "1\0"s +
                            "REQUEST_METHOD\0"s + (body.empty() ? "GET" : "POST") + "\0QUERY_STRING\0"s + query + '\0';
        if (!cookie.empty()) block += "HTTP_COOKIE\0"s + cookie + '\0';
        return SendRaw(std::to_string(block.size()) + ":" + block + "," + body);
    }

    pid_t m_parent = -1;
    bool m_parentKilled = false;
    std::string m_folder;
    std::string m_path;
};

std::string Expected(const std::string& query, const std::string& cookie, const std::string& body) {
    return "Status: 200 OK\r\n\r\nquery=" + query + "\ncookie=" + (cookie.empty() ? "(none)" : cookie) +
           "\nleft=(none)\nprevious=(none)\nbody=" + body + "\nenv=CONTENT_LENGTH " +
           (cookie.empty() ? "" : "HTTP_COOKIE ") + "QUERY_STRING REQUEST_METHOD \n";
}

TEST_F(WarmParentTest, EachRequestSeesOnlyItsOwnHeadersAndBody) {
    // Two users back to back, then more than the children kept waiting: every answer is what a
    // fresh process would give, with nothing of the parent or of the requests before it.
    struct Case {
        const char* query;
        const char* cookie;
        const char* body;
    } cases[] = {
        {"page=DBList&id=1", "s=user-one-session", "password=first-users-secret"},
        {"page=DBList&id=1", "s=user-two-session", ""},
        {"page=DBRecord", "", "a=b"},
        {"", "", ""},
        {"page=Last", "s=user-one-session", "x"},
    };
    for (const Case& c : cases) EXPECT_EQ(Ask(c.query, c.cookie, c.body), Expected(c.query, c.cookie, c.body)) << c.query;
}

TEST_F(WarmParentTest, AFailedChildEndsOnlyItsOwnRequest) {
    const std::string block = "CONTENT_LENGTH\0" "0\0SCGI\0" "1\0"s;
    const std::string unmarked = "CONTENT_LENGTH\0" "0\0OTHER\0" "1\0"s;
    struct Case {
        const char* what;
        std::string sent;
    } cases[] = {
        {"crash", ""},
        {"kill", ""},
        {"hang", ""},  // past the time limit
        {"no SCGI mark", std::to_string(unmarked.size()) + ":" + unmarked + ","},
        {"cut short", std::to_string(block.size() + 5) + ":" + block},
    };
    for (const Case& c : cases) {
        const std::string answer = c.sent.empty() ? Ask(c.what) : SendRaw(c.sent);
        EXPECT_EQ(answer, "") << c.what;
        EXPECT_EQ(Ask("next"), Expected("next", "", "")) << "after " << c.what;
    }
}

TEST_F(WarmParentTest, AChildKilledWhileItWaitsTakesNoConnectionWithIt) {
    for (int round = 0; round < 5; ++round) {
        std::vector<pid_t> waiting;
        for (int tries = 0; tries < 1500 && waiting.size() < 2; ++tries) {
            waiting = Children();
            if (waiting.size() < 2) ::usleep(10000);
        }
        ASSERT_GE(waiting.size(), 2u) << "round " << round;
        for (pid_t child : waiting) ::kill(child, SIGKILL);
        EXPECT_EQ(Ask("next"), Expected("next", "", "")) << "round " << round;
    }
}

TEST_F(WarmParentTest, SilentConnectionsHoldAChildOnlyForTheHeaderLimit) {
    // As many as there may be children, none of which sends a byte.
    std::vector<int> silent;
    for (int i = 0; i < 4; ++i) silent.push_back(Connect());
    EXPECT_EQ(Ask("next"), Expected("next", "", ""));
    for (int fd : silent) EXPECT_EQ(ReadToEnd(fd), "");
}

TEST_F(WarmParentTest, AServingChildKeepsItsTimeLimitWhenItsParentIsKilled) {
    const std::string block = "CONTENT_LENGTH\0" "0\0SCGI\0" "1\0QUERY_STRING\0hang\0"s;
    const int fd = Connect();
    const std::string request = std::to_string(block.size()) + ":" + block + ",";
    ASSERT_EQ(::write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    // The parent goes once a child has the request.
    for (int tries = 0; tries < 1500; ++tries) {
        bool serving = false;
        for (pid_t child : Children()) {
            std::error_code error;
            serving = serving || std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/fd/0", error) !=
                                     std::filesystem::read_symlink("/proc/self/fd/0", error);
        }
        if (serving) break;
        ::usleep(10000);
    }
    ::kill(m_parent, SIGKILL);
    m_parentKilled = true;
    EXPECT_EQ(ReadToEnd(fd), "");
}

}  // namespace
