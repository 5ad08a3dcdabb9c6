// The warm parent's children: forked ahead of demand, counted, timed and replaced.
#include "server/warm_parent.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>

#include "platform/scgi.h"

namespace {

using Clock = std::chrono::steady_clock;

// Children tell the parent their pid once they hold a connection; the signal handlers write a
// zero pid so that the parent's wait ends. Writes of 4 bytes to a pipe are never split.
int g_notify[2] = {-1, -1};
volatile sig_atomic_t g_stop = 0;

void Wake() {
    const int32_t none = 0;
    const int saved = errno;
    [[maybe_unused]] ssize_t n = ::write(g_notify[1], &none, sizeof none);
    errno = saved;
}

void OnChild(int) { Wake(); }
void OnStop(int) {
    g_stop = 1;
    Wake();
}

// The keeper's parent, to which a stop goes on at once.
volatile pid_t g_keptParent = 0;

void OnKeeperStop(int) {
    g_stop = 1;
    if (g_keptParent > 0) ::kill(g_keptParent, SIGTERM);
}

void SetHandler(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

// The connection becomes the request's CGI frame: only the request's own variables in the
// environment (nothing of the parent's or of another request), the body on standard input and
// the answer on standard output.
bool TakeRequest(int connection) {
    platform::ScgiHeaders headers;
    if (!platform::ReadScgiHeaders(connection, headers)) return false;
    ::clearenv();
    for (const auto& [name, value] : headers)
        if (name != "SCGI") ::setenv(name.c_str(), value.c_str(), 1);
    if (::dup2(connection, STDIN_FILENO) < 0 || ::dup2(connection, STDOUT_FILENO) < 0) return false;
    if (connection != STDIN_FILENO && connection != STDOUT_FILENO) ::close(connection);
    return true;
}

[[noreturn]] void RunChild(int listenFd, pid_t parent, const std::function<void()>& serve) {
    // A child waiting for a connection goes with the parent: a new parent listens on a new socket.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(0);
    SetHandler(SIGCHLD, SIG_DFL);
    SetHandler(SIGTERM, SIG_DFL);
    SetHandler(SIGINT, SIG_DFL);
    SetHandler(SIGPIPE, SIG_DFL);
    ::close(g_notify[0]);
    int connection;
    do {
        connection = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    } while (connection < 0 && (errno == EINTR || errno == ECONNABORTED));
    if (connection < 0) ::_exit(1);
    // A request in hand is answered even when the parent goes meanwhile: a parent that died
    // after this accept (its pipe already closed) must not take the child with it through
    // SIGPIPE on the note below, which would reset the connection unanswered.
    ::prctl(PR_SET_PDEATHSIG, 0);
    const int32_t self = static_cast<int32_t>(::getpid());
    SetHandler(SIGPIPE, SIG_IGN);
    [[maybe_unused]] ssize_t n = ::write(g_notify[1], &self, sizeof self);
    SetHandler(SIGPIPE, SIG_DFL);
    ::close(g_notify[1]);
    ::close(listenFd);
    if (!TakeRequest(connection)) ::_exit(1);
    serve();
    ::_exit(0);
}

struct Child {
    bool serving = false;
    bool killed = false;
    Clock::time_point since;
};

}  // namespace

int RunWarmKeeper(char** argv) {
    g_stop = 0;
    SetHandler(SIGTERM, OnKeeperStop);
    SetHandler(SIGINT, OnKeeperStop);
    while (!g_stop) {
        const auto started = Clock::now();
        const pid_t parent = ::fork();
        if (parent == 0) {
            SetHandler(SIGTERM, SIG_DFL);
            SetHandler(SIGINT, SIG_DFL);
            ::setenv(kWarmParentMark, "1", 1);
            ::execv(argv[0], argv);
            ::execv("/proc/self/exe", argv);
            ::_exit(127);
        }
        if (parent > 0) {
            g_keptParent = parent;
            if (g_stop) ::kill(parent, SIGTERM);
            while (::waitpid(parent, nullptr, 0) < 0 && errno == EINTR) {
            }
            g_keptParent = 0;
        }
        if (!g_stop && Clock::now() - started < std::chrono::seconds(1)) ::sleep(1);
    }
    return 0;
}

int RunWarmParent(int listenFd, const HWarmParentLimits& limits, const std::function<void()>& serve) {
    if (::pipe2(g_notify, O_CLOEXEC) != 0) return 1;
    ::fcntl(g_notify[0], F_SETFL, O_NONBLOCK);
    ::fcntl(g_notify[1], F_SETFL, O_NONBLOCK);
    SetHandler(SIGCHLD, OnChild);
    SetHandler(SIGTERM, OnStop);
    SetHandler(SIGINT, OnStop);
    SetHandler(SIGPIPE, SIG_IGN);
    const pid_t self = ::getpid();
    std::map<pid_t, Child> children;
    const auto limit = std::chrono::seconds(limits.requestSeconds);
    while (!g_stop) {
        for (;;) {
            int status;
            pid_t pid = ::waitpid(-1, &status, WNOHANG);
            if (pid <= 0) break;
            children.erase(pid);
        }
        int32_t pid;
        while (::read(g_notify[0], &pid, sizeof pid) == sizeof pid) {
            auto found = children.find(pid);
            if (pid > 0 && found != children.end() && !found->second.serving) {
                found->second.serving = true;
                found->second.since = Clock::now();
            }
        }
        const auto now = Clock::now();
        int32_t waiting = 0;
        for (auto& [id, child] : children) {
            if (!child.serving) {
                ++waiting;
            } else if (!child.killed && now - child.since >= limit) {
                ::kill(id, SIGKILL);
                child.killed = true;
            }
        }
        while (waiting < limits.spareChildren && static_cast<int32_t>(children.size()) < limits.maxChildren) {
            const pid_t child = ::fork();
            if (child == 0) RunChild(listenFd, self, serve);
            if (child < 0) break;
            children[child] = Child{};
            ++waiting;
        }
        // Woken by a child's note, a child's end or a stop; else once a second for the time
        // limit (and a fork that failed is tried again then).
        struct pollfd p = {g_notify[0], POLLIN, 0};
        ::poll(&p, 1, 1000);
    }
    for (const auto& [id, child] : children) ::kill(id, SIGTERM);
    return 0;
}
