// The processes of `db` served warm, found through /proc: the keeper that the web server
// started, the parent it runs, and the parent's children; and requests sent at once after some
// of them are killed.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace e2e {

// The keeper, the parent it runs, and the parent's children.
struct WarmProcesses {
    pid_t keeper = 0;
    pid_t parent = 0;
    std::vector<pid_t> children;
};

inline pid_t ParentOf(pid_t pid) {
    // Read without streams, which throw when the process ends while it is read.
    std::string stat;
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buffer[1024];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) stat.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    char state = 0;
    int ppid = 0;
    std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid);
    return state == 'Z' ? 0 : ppid;
}

// The processes whose executable is program (canonical).
inline std::vector<pid_t> ProcessesOf(const std::filesystem::path& program) {
    std::vector<pid_t> mine;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path() / "exe", error) == program) mine.push_back(std::stoi(name));
    }
    return mine;
}

// The wardens of the warm server laid out in root (its file `warden` beside `db`).
inline std::vector<pid_t> WardensOf(const std::filesystem::path& root) {
    std::error_code error;
    const std::filesystem::path warden = std::filesystem::canonical(root / "warden", error);
    return error ? std::vector<pid_t>{} : ProcessesOf(warden);
}

// Stops each of what lists, again until a look finds none it has not stopped, then kills them
// all: none sees another go and starts it again before it goes itself.
inline void KillTogether(const std::function<std::vector<pid_t>()>& lists) {
    std::vector<pid_t> stopped;
    for (bool found = true; found;) {
        found = false;
        for (pid_t pid : lists())
            if (std::find(stopped.begin(), stopped.end(), pid) == stopped.end()) {
                ::kill(pid, SIGSTOP);
                stopped.push_back(pid);
                found = true;
            }
        ::usleep(20000);
    }
    for (pid_t pid : stopped) ::kill(pid, SIGKILL);
}

// The processes of program whose parent is another program: the keeper alone, once those that
// outlived their parent have gone.
inline std::vector<pid_t> Roots(const std::filesystem::path& program) {
    const std::vector<pid_t> mine = ProcessesOf(program);
    std::vector<pid_t> roots;
    for (pid_t pid : mine)
        if (ParentOf(pid) != 0 && std::find(mine.begin(), mine.end(), ParentOf(pid)) == mine.end())
            roots.push_back(pid);
    return roots;
}

// Started as a parent (the keeper's mark in the environment it was started with): a parent that
// outlived its keeper is such a process until it has taken the keeper's place, and so is a child.
inline bool IsMarkedParent(pid_t pid) {
    // Read without streams: the process may end while it is read.
    std::string environ;
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/environ").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) environ.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return environ.rfind("WEBDB_WARM_PARENT=", 0) == 0 || environ.find(std::string("\0WEBDB_WARM_PARENT=", 19)) != std::string::npos;
}

// Those whose executable is program (canonical): the keeper is the one whose parent is another
// program.
inline WarmProcesses FindWarmProcesses(const std::filesystem::path& program) {
    const std::vector<pid_t> mine = ProcessesOf(program);
    auto isMine = [&](pid_t pid) { return std::find(mine.begin(), mine.end(), pid) != mine.end(); };
    WarmProcesses found;
    for (pid_t pid : mine)
        if (ParentOf(pid) != 0 && !isMine(ParentOf(pid))) found.keeper = pid;
    for (pid_t pid : mine)
        if (found.keeper != 0 && ParentOf(pid) == found.keeper) found.parent = pid;
    for (pid_t pid : mine)
        if (found.parent != 0 && ParentOf(pid) == found.parent) found.children.push_back(pid);
    return found;
}

// The children waiting for a connection: their standard input is still the listening socket
// that they share with their parent (a serving child's is its connection).
inline std::vector<pid_t> WaitingChildren(const WarmProcesses& warm) {
    std::vector<pid_t> waiting;
    std::error_code error;
    const auto listening = std::filesystem::read_symlink("/proc/" + std::to_string(warm.parent) + "/fd/0", error);
    if (error) return waiting;
    for (pid_t child : warm.children) {
        const auto input = std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/fd/0", error);
        if (!error && input == listening) waiting.push_back(child);
    }
    return waiting;
}

// Whether an answer is the warden's page for a program that cannot start: 503, the product's
// header, and in Shift_JIS as the page declares, the words that say so.
inline bool IsCannotStartPage(const std::string& answer) {
    const bool status = answer.rfind("HTTP/1.0 503 ", 0) == 0 || answer.rfind("HTTP/1.1 503 ", 0) == 0;
    // "プログラムを起動できません"
    return status && answer.find("<div class=\"tv-header\">") != std::string::npos &&
           answer.find("<html lang=\"ja\">") != std::string::npos &&
           answer.find("\x83\x76\x83\x8D\x83\x4F\x83\x89\x83\x80\x82\xF0\x8B\x4E\x93\xAE\x82\xC5\x82\xAB\x82\xDC"
                       "\x82\xB9\x82\xF1") != std::string::npos;
}

// Whether an answer is one of our own pages for a status the web server gives by itself
// (ui/static/status-*.html): a 5xx status, the product's header and, in UTF-8 as the page
// declares, the words asking to try again; or the warden's page above.
inline bool IsOurServerErrorPage(const std::string& answer) {
    const bool status = answer.rfind("HTTP/1.0 5", 0) == 0 || answer.rfind("HTTP/1.1 5", 0) == 0;
    // "もう一度お試しください"
    return IsCannotStartPage(answer) ||
           (status && answer.find("<div class=\"tv-header\">") != std::string::npos &&
            answer.find("\xE3\x82\x82\xE3\x81\x86\xE4\xB8\x80\xE5\xBA\xA6\xE3\x81\x8A\xE8\xA9\xA6\xE3\x81\x97"
                        "\xE3\x81\x8F\xE3\x81\xA0\xE3\x81\x95\xE3\x81\x84") != std::string::npos);
}

// Sends a GET of path to the web server on port of 127.0.0.1 on a connection of its own, with no
// program started in between, and answers all that came back ("" when nothing did).
inline std::string AskAtOnce(int port, const std::string& path) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const struct timeval bound = {60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            char buffer[8192];
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return answer;
}

// rounds times: waits for a parent with its waiting children, kills the parent (parent true) or
// every waiting child with SIGKILL, and asks for path at once. Answers what came back for each
// request that was not answered "200".
inline std::vector<std::string> LostAfterKills(const std::filesystem::path& program, int port, const std::string& path,
                                               bool parent, int rounds) {
    std::vector<std::string> lost;
    pid_t killed = 0;
    for (int round = 0; round < rounds; ++round) {
        WarmProcesses warm;
        std::vector<pid_t> waiting;
        // Until the parent has forked its spare children (four), or a generous while.
        for (int tries = 0; tries < 1500; ++tries) {
            warm = FindWarmProcesses(program);
            waiting = warm.parent != 0 && warm.parent != killed ? WaitingChildren(warm) : std::vector<pid_t>{};
            if (waiting.size() >= 4) break;
            ::usleep(20000);
        }
        if (waiting.empty()) {
            lost.push_back("round " + std::to_string(round) + ": no parent with waiting children");
            continue;
        }
        if (parent) {
            killed = warm.parent;
            ::kill(warm.parent, SIGKILL);
        } else {
            for (pid_t child : waiting) ::kill(child, SIGKILL);
        }
        const std::string answer = AskAtOnce(port, path);
        if (answer.rfind("HTTP/1.0 200 ", 0) != 0 && answer.rfind("HTTP/1.1 200 ", 0) != 0)
            lost.push_back("round " + std::to_string(round) + ": " + answer.substr(0, answer.find('\r')));
    }
    return lost;
}

}  // namespace e2e
