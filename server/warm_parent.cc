// The warm parent's children: forked ahead of demand, counted and replaced; and the keeper
// that keeps a parent on the socket.
#include "server/warm_parent.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/scgi.h"
#include "platform/signals.h"

namespace {

using Clock = std::chrono::steady_clock;

// Children tell the parent their pid once they hold a connection; the signal handlers write a
// zero pid so that the parent's wait ends. Writes of 4 bytes to a pipe are never split.
int g_notify[2] = {-1, -1};
// The parent holds the writing end alone: its waiting children see the end of the pipe when it
// is gone, and go on their own, never while they hold a connection.
int g_alive[2] = {-1, -1};
// The place of a keeper that is gone, one byte in a pipe: the parent takes it when it replaces
// its keeper, and a waiting child when the keeper and the parent are gone together, so that
// exactly one process goes on holding the socket.
int g_succession[2] = {-1, -1};
// Pidfds of the parent's keeper (readable once the keeper is gone) and of the parent itself, for
// its children; -1 when they could not be opened.
int g_keeper = -1;
int g_parent = -1;
volatile sig_atomic_t g_stop = 0;
// A child's request environment: the SCGI header block as read, made into the entries in place.
// Held here for the rest of the process, where the leak check sees it held.
struct RequestEnvironment {
    std::string block;
    std::vector<char*> entries;
};
RequestEnvironment* g_environment = nullptr;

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

void OnKeeperChild(int) {}

void SetHandler(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

// The signal by which the kernel tells a parent that its keeper is gone.
constexpr int kKeeperGoneSignal = SIGUSR2;

// The environment entry that names the web server to every keeper and parent after the first
// keeper (the number of a pidfd they hold across exec): a keeper that outlives the web server
// stops, since nothing else would stop one that took a killed keeper's place.
constexpr char kWebServerMark[] = "WEBDB_WARM_SERVER";

int WebServerFd() {
    if (const char* mark = std::getenv(kWebServerMark)) return std::atoi(mark);
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, ::getppid(), 0));
    if (fd < 0) return -1;
    ::fcntl(fd, F_SETFD, 0);
    ::setenv(kWebServerMark, std::to_string(fd).c_str(), 1);
    return fd;
}

int32_t (*g_requestLimitHook)(int32_t) = nullptr;

// The child's own time limit, which holds also when its parent is gone: the time limit's signal
// when it runs out, which ends the child once its request's uploads are removed.
void LimitChild(timer_t& timer, bool& made, int32_t seconds) {
    if (!made) {
        struct sigevent event {};
        event.sigev_notify = SIGEV_SIGNAL;
        event.sigev_signo = platform::kTimeLimitSignal;
        made = ::timer_create(CLOCK_MONOTONIC, &event, &timer) == 0;
        if (!made) return;
    }
    struct itimerspec limit {};
    limit.it_value.tv_sec = seconds;
    ::timer_settime(timer, 0, &limit, nullptr);
}

// The connection becomes the request's CGI frame: only the request's own variables in the
// environment (nothing of the parent's or of another request), the body on standard input and
// the answer on standard output.
bool TakeRequest(int connection) {
    // The environment is made in place in the block as read, rather than by setenv's copy of
    // each entry.
    g_environment = new RequestEnvironment;
    platform::ScgiHeaders headers;
    if (!platform::ReadScgiHeaders(connection, g_environment->block, headers)) return false;
    platform::ScgiEnvironment(g_environment->block, headers, g_environment->entries);
    environ = g_environment->entries.data();
    if (::dup2(connection, STDIN_FILENO) < 0 || ::dup2(connection, STDOUT_FILENO) < 0) return false;
    if (connection != STDIN_FILENO && connection != STDOUT_FILENO) ::close(connection);
    return true;
}

// A connection waits on the socket; the child takes it with an accept that does not wait (the
// socket does not block), so that it never sleeps inside accept: a child killed there would
// still take the connection that woke it and close it unanswered. Killed while it polls, it
// takes nothing. kParentGone when the parent is gone, -1 when the socket fails.
constexpr int kParentGone = -2;

int AwaitConnection(int listenFd) {
    for (;;) {
        struct pollfd ready[2] = {{listenFd, POLLIN, 0}, {g_alive[0], POLLIN, 0}};
        if (::poll(ready, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (ready[0].revents != 0) {
            const int connection = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) return connection;
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) return -1;
        }
        // The parent is gone: the next one forks its own children.
        if (ready[1].revents != 0) return kParentGone;
    }
}

// Whether a waiting child whose parent is gone takes the keeper's place: when the keeper is gone
// too, and no other process took the place first. The web server would not start its program
// again: it does so only when nothing holds the socket, and the dying children still hold it
// when it looks. The child waits until it knows: the keeper gone, or the parent reaped while the
// keeper is still there afterwards, which only the keeper does (the kernel marks a keeper gone
// before it gives its children to another reaper), and a keeper that reaps starts the next parent.
bool TakesKeepersPlace() {
    if (g_keeper < 0 || g_parent < 0) return false;
    for (bool reaped = false;;) {
        struct pollfd keeper = {g_keeper, POLLIN, 0};
        const int ready = ::poll(&keeper, 1, reaped ? 0 : 20);
        if (ready > 0) break;
        if (ready < 0 && errno != EINTR) return false;
        if (reaped) return false;
        reaped = ::syscall(SYS_pidfd_send_signal, g_parent, 0, nullptr, 0) != 0 && errno == ESRCH;
    }
    char place;
    return ::read(g_succession[0], &place, 1) == 1;
}

// Answers only when the child is to take the keeper's place.
void RunChild(int listenFd, const HWarmParentLimits& limits, const std::function<void()>& serve) {
    SetHandler(SIGCHLD, SIG_DFL);
    SetHandler(SIGTERM, SIG_DFL);
    SetHandler(SIGINT, SIG_DFL);
    SetHandler(SIGPIPE, SIG_DFL);
    SetHandler(kKeeperGoneSignal, SIG_DFL);
    SetHandler(platform::kTimeLimitSignal, SIG_DFL);
    sigset_t limit;
    sigemptyset(&limit);
    sigaddset(&limit, platform::kTimeLimitSignal);
    ::sigprocmask(SIG_UNBLOCK, &limit, nullptr);
    ::close(g_notify[0]);
    ::close(g_alive[1]);
    ::close(g_succession[1]);
    const int connection = AwaitConnection(listenFd);
    if (connection < 0) {
        if (connection == kParentGone && TakesKeepersPlace()) return;
        ::_exit(0);
    }
    // A keeper's place needs the web server's pidfd; a child with a request does not.
    if (const char* server = std::getenv(kWebServerMark)) ::close(std::atoi(server));
    ::close(g_succession[0]);
    ::close(g_keeper);
    ::close(g_parent);
    timer_t timer;
    bool timed = false;
    LimitChild(timer, timed, limits.headerSeconds);
    // A request in hand is answered even when the parent goes meanwhile: a parent that died
    // after this accept (its pipe already closed) must not take the child with it through
    // SIGPIPE on the note below, which would reset the connection unanswered.
    const int32_t self = static_cast<int32_t>(::getpid());
    SetHandler(SIGPIPE, SIG_IGN);
    [[maybe_unused]] ssize_t n = ::write(g_notify[1], &self, sizeof self);
    SetHandler(SIGPIPE, SIG_DFL);
    ::close(g_notify[1]);
    ::close(g_alive[0]);
    ::close(listenFd);
    if (!TakeRequest(connection)) ::_exit(1);
    const int32_t seconds = limits.requestSeconds;
    LimitChild(timer, timed, g_requestLimitHook != nullptr ? g_requestLimitHook(seconds) : seconds);
    serve();
    ::_exit(0);
}

struct Child {
    pid_t pid = 0;
    bool serving = false;
};

}  // namespace

void SetRequestLimitHook(int32_t (*hook)(int32_t seconds)) { g_requestLimitHook = hook; }

int RunWarmKeeper(char** argv) {
    g_stop = 0;
    SetHandler(SIGTERM, OnKeeperStop);
    SetHandler(SIGINT, OnKeeperStop);
    // SIGCHLD is let in only while the keeper waits, so that no parent's end comes between its
    // look and its wait.
    SetHandler(SIGCHLD, OnKeeperChild);
    sigset_t childSignal, waiting;
    sigemptyset(&childSignal);
    sigaddset(&childSignal, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &childSignal, &waiting);
    sigdelset(&waiting, SIGCHLD);
    const int webServer = WebServerFd();
    while (!g_stop) {
        const auto started = Clock::now();
        const pid_t parent = ::fork();
        if (parent == 0) {
            SetHandler(SIGTERM, SIG_DFL);
            SetHandler(SIGINT, SIG_DFL);
            SetHandler(SIGCHLD, SIG_DFL);
            ::sigprocmask(SIG_SETMASK, &waiting, nullptr);
            // The parent knows its keeper by this, also when the keeper is gone before it looks.
            ::setenv(kWarmParentMark, std::to_string(::getppid()).c_str(), 1);
            ::execv(argv[0], argv);
            ::execv("/proc/self/exe", argv);
            ::_exit(127);
        }
        int status = 0;
        if (parent > 0) {
            g_keptParent = parent;
            if (g_stop) ::kill(parent, SIGTERM);
            // Children of a parent that took a killed keeper's place are this process's too.
            for (bool ended = false, told = g_stop != 0; !ended;) {
                int any;
                for (pid_t pid; (pid = ::waitpid(-1, &any, WNOHANG)) > 0;)
                    if (pid == parent) {
                        ended = true;
                        status = any;
                    }
                if (ended) break;
                struct pollfd server = {told ? -1 : webServer, POLLIN, 0};
                const struct timespec second = {1, 0};
                if (::ppoll(&server, 1, &second, &waiting) > 0 && !told) {
                    g_stop = 1;
                    ::kill(parent, SIGTERM);
                }
                told = told || g_stop != 0;
            }
            g_keptParent = 0;
        }
        // A parent that was killed is replaced at once, while the connections wait on the
        // socket; one that ended by itself soon after its start (it cannot start) after a pause.
        const bool killed = parent > 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        if (!g_stop && !killed && Clock::now() - started < std::chrono::seconds(1)) ::sleep(1);
    }
    return 0;
}

int RunWarmParent(int listenFd, const HWarmParentLimits& limits, const std::function<void()>& serve) {
    if (::pipe2(g_notify, O_CLOEXEC) != 0 || ::pipe2(g_alive, O_CLOEXEC) != 0 ||
        ::pipe2(g_succession, O_CLOEXEC | O_NONBLOCK) != 0)
        return 1;
    const char place = 1;
    if (::write(g_succession[1], &place, 1) != 1) return 1;
    ::fcntl(g_notify[0], F_SETFL, O_NONBLOCK);
    ::fcntl(g_notify[1], F_SETFL, O_NONBLOCK);
    ::fcntl(listenFd, F_SETFL, ::fcntl(listenFd, F_GETFL) | O_NONBLOCK);
    SetHandler(SIGCHLD, OnChild);
    SetHandler(SIGTERM, OnStop);
    SetHandler(SIGINT, OnStop);
    SetHandler(SIGPIPE, SIG_IGN);
    const char* mark = std::getenv(kWarmParentMark);
    const pid_t keeper = mark != nullptr && std::atoi(mark) > 1 ? std::atoi(mark) : ::getppid();
    // Opened before the first look at the keeper below, which then makes sure it names the
    // keeper and not a process that took its pid.
    g_keeper = static_cast<int>(::syscall(SYS_pidfd_open, keeper, 0));
    g_parent = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0));
    SetHandler(kKeeperGoneSignal, OnChild);
    ::prctl(PR_SET_PDEATHSIG, kKeeperGoneSignal);
    // A vector of its full size from the start: after each fork every page the parent writes
    // is copied, and a map's node allocations wrote several.
    std::vector<Child> children;
    children.reserve(static_cast<size_t>(std::max(limits.maxChildren, 1)));
    bool keeperGone = false;
    while (!g_stop && !(keeperGone = ::getppid() != keeper)) {
        for (;;) {
            int status;
            pid_t pid = ::waitpid(-1, &status, WNOHANG);
            if (pid <= 0) break;
            std::erase_if(children, [&](const Child& c) { return c.pid == pid; });
        }
        int32_t pid;
        while (::read(g_notify[0], &pid, sizeof pid) == sizeof pid) {
            for (Child& c : children)
                if (pid > 0 && c.pid == pid) c.serving = true;
        }
        int32_t waiting = 0;
        for (const Child& c : children)
            if (!c.serving) ++waiting;
        while (waiting < limits.spareChildren && static_cast<int32_t>(children.size()) < limits.maxChildren) {
            // _Fork, not fork: the parent ran a thread once (it built its objects on one), so
            // fork would lock and unlock every heap arena and the stdio list around each child,
            // writing pages that parent and child then both copy (8 of a list request's faults).
            // The parent has one thread here, so no such lock is held, and the program registers
            // no fork handler.
            const pid_t child = ::_Fork();
            if (child == 0) {
                RunChild(listenFd, limits, serve);
                return kWarmKeeperGone;
            }
            if (child < 0) break;
            children.push_back(Child{child, false});
            ++waiting;
        }
        // Woken by a child's note, a child's end, a stop or the keeper's end; else once a
        // second (a fork that failed is tried again then).
        struct pollfd p = {g_notify[0], POLLIN, 0};
        ::poll(&p, 1, 1000);
    }
    if (keeperGone) {
        // The waiting children go; those serving finish, and the process that takes the
        // keeper's place reaps them. The place is this process's, whatever becomes of it now.
        char place;
        [[maybe_unused]] ssize_t taken = ::read(g_succession[0], &place, 1);
        ::close(g_alive[1]);
        return kWarmKeeperGone;
    }
    for (const Child& c : children) ::kill(c.pid, SIGTERM);
    return 0;
}

int ReplaceWarmKeeper(char** argv) {
    ::prctl(PR_SET_PDEATHSIG, 0);
    ::unsetenv(kWarmParentMark);
    ::execv(argv[0], argv);
    ::execv("/proc/self/exe", argv);
    return RunWarmKeeper(argv);
}
