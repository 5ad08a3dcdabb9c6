// The warm parent's children: forked ahead of demand, counted and replaced; and the keeper
// that keeps a parent on the socket.
#include "server/warm_parent.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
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
// is gone (or has taken its keeper's place), and then decide about the keeper's place, never
// while they hold a connection.
int g_alive[2] = {-1, -1};
// The keeper's place, kept by record locks on a file without a name that every process of the
// socket holds open (the first keeper makes it; the others inherit it, also across exec). A
// process's record locks are neither inherited by the processes it forks nor dropped by its exec,
// and go with its death, whatever kills it. The holder of kPlaceByte is the keeper. The holder of
// kTurnByte is the one deciding: a process takes the turn, then the place if it is free, and
// holds the turn until, as the keeper, it has started its parent, so that a process that looks
// meanwhile waits to see whether it gets that far; killed before, it leaves both to the next.
// The file's first byte, once set, says that the keeper was told to stop; the 4 bytes at
// kParentAt hold the pid of the parent the keeper started last.
int g_place = -1;
constexpr off_t kPlaceByte = 0;
constexpr off_t kTurnByte = 1;
// Held by the warden while it runs, so that a keeper sees whether one watches the place.
constexpr off_t kWardenByte = 2;
constexpr off_t kStoppedAt = 0;
constexpr off_t kParentAt = 4;
// The parent, as its children knew it: one whose parent is another has outlived it.
pid_t g_parentPid = 0;
// A serving child's copy of the listening socket, and the environment it was forked with: what
// it needs to take the keeper's place after its request.
int g_listening = -1;
char** g_processEnvironment = nullptr;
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

// The environment entry that names the place's file to every process after the first keeper
// (the number of the descriptor they hold across exec).
constexpr char kPlaceMark[] = "WEBDB_WARM_PLACE";

// The place's file; made by the first keeper (the one the web server starts). -1 when there is
// none: then no process takes a keeper's place.
int PlaceFd() {
    if (const char* mark = std::getenv(kPlaceMark)) return std::atoi(mark);
    const int fd = ::memfd_create("webdb-keeper", 0);
    if (fd >= 0) ::setenv(kPlaceMark, std::to_string(fd).c_str(), 1);
    return fd;
}

bool LockByte(off_t byte, short type, bool wait) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = byte;
    range.l_len = 1;
    while (::fcntl(g_place, wait ? F_SETLKW : F_SETLK, &range) != 0)
        if (errno != EINTR) return false;
    return true;
}

// Whether this process takes the keeper's place: it does when the place is free (its keeper is
// gone and nobody took it since, nor was the keeper told to stop). It waits while another that
// took the place has not yet started its parent, and takes it when that one dies first. It waits
// too while the keeper that holds the place has not yet started a parent after this process's
// own (gone) parent: a keeper killed before that leaves the place to this process. Holding the
// place, it holds the turn too, until SettleInKeepersPlace.
bool TakesKeepersPlace() {
    if (g_place < 0) return false;
    // A keeper starts the next parent at once when its parent was killed, else within a second:
    // one that has not after this while is alive and busy, and this process is not needed.
    for (int waits = 0; waits < 500; ++waits) {
        if (!LockByte(kTurnByte, F_WRLCK, true)) return false;
        char stopped = 0;
        int32_t parent = 0;
        if (::pread(g_place, &stopped, 1, kStoppedAt) != 1) stopped = 0;
        if (::pread(g_place, &parent, sizeof parent, kParentAt) != sizeof parent) parent = 0;
        if (stopped == 0 && LockByte(kPlaceByte, F_WRLCK, false)) return true;
        LockByte(kTurnByte, F_UNLCK, false);
        if (stopped != 0 || parent != g_parentPid) return false;
        ::usleep(10000);
    }
    return false;
}

void SettleInKeepersPlace() { LockByte(kTurnByte, F_UNLCK, false); }

// Whether another process holds a lock on byte: the keeper asks it of the warden's byte.
bool ByteHeld(off_t byte) {
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = byte;
    range.l_len = 1;
    // Unknown counts as held: nothing is started on a guess.
    return ::fcntl(g_place, F_GETLK, &range) != 0 || range.l_type != F_UNLCK;
}

// The environment entry by which the warden tells the keeper it starts to take a free place
// (or to end at once when another took it meanwhile).
constexpr char kWardenSentMark[] = "WEBDB_WARM_WARDEN";

// The warden's program, beside the keeper's.
std::string WardenPath(const char* program) {
    const std::string path = program != nullptr ? program : "";
    const size_t slash = path.rfind('/');
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + kWarmWardenFile;
}

// Starts the warden when none holds its byte and its program is there (without it the keeper
// keeps a parent as before, and nothing is left once every `db` process is killed).
void KeepWarden(const std::string& warden, char* program, const sigset_t& mask) {
    if (g_place < 0 || ByteHeld(kWardenByte) || ::access(warden.c_str(), X_OK) != 0) return;
    if (::fork() != 0) return;
    SetHandler(SIGTERM, SIG_DFL);
    SetHandler(SIGINT, SIG_DFL);
    SetHandler(SIGCHLD, SIG_DFL);
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    // A session of its own: a kill of the keeper's process group, or the terminal's signals,
    // do not take it.
    ::setsid();
    char* args[] = {const_cast<char*>(warden.c_str()), program, nullptr};
    ::execv(args[0], args);
    ::_exit(127);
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
        // The parent is gone: seen before the socket, so that the children left decide about the
        // keeper's place at once also while connections keep coming.
        if (ready[1].revents != 0) return kParentGone;
        if (ready[0].revents != 0) {
            const int connection = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) return connection;
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) return -1;
        }
    }
}

// Answers only when the child is to take the keeper's place: a waiting one whose parent is gone,
// or a serving one whose parent went meanwhile, once its answer is complete.
void RunChild(int listenFd, const HWarmParentLimits& limits, const std::function<int()>& serve) {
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
    const int connection = AwaitConnection(listenFd);
    if (connection < 0) {
        if (connection == kParentGone && TakesKeepersPlace()) return;
        ::_exit(0);
    }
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
    g_listening = ::fcntl(listenFd, F_DUPFD_CLOEXEC, 3);
    ::close(listenFd);
    g_processEnvironment = environ;
    if (!TakeRequest(connection)) ::_exit(1);
    const int32_t seconds = limits.requestSeconds;
    LimitChild(timer, timed, g_requestLimitHook != nullptr ? g_requestLimitHook(seconds) : seconds);
    const int status = serve();
    if (timed) ::timer_delete(timer);
    // The answer is complete once the connection closes. A child whose parent went meanwhile
    // then decides about the keeper's place as a waiting one does: when the keeper went too and
    // every waiting child took a connection, the serving ones are all that is left of it.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO})
        if (null < 0 || ::dup2(null, fd) < 0) ::close(fd);
    if (::getppid() == g_parentPid || g_listening < 0 || !TakesKeepersPlace()) ::_exit(status);
    ::dup2(g_listening, STDIN_FILENO);
    environ = g_processEnvironment;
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
    // The first keeper takes the place in the file it makes, and one the warden started takes it
    // if it is still free; one that took a keeper's place took it before its exec.
    const bool first = std::getenv(kPlaceMark) == nullptr;
    const bool sent = std::getenv(kWardenSentMark) != nullptr;
    ::unsetenv(kWardenSentMark);
    g_place = PlaceFd();
    if (first) TakesKeepersPlace();
    else if (sent && !TakesKeepersPlace()) return 0;
    // The `db` processes in a group of their own, without the web server and the warden: a
    // memory killer that takes the group leaves those two.
    ::setpgid(0, 0);
    const std::string warden = WardenPath(argv[0]);
    // Named to the parent as taken here: a keeper killed before its child looks would leave a
    // parent that took init for its keeper and never learnt that its keeper was gone.
    const std::string self = std::to_string(::getpid());
    for (bool settled = false; !g_stop;) {
        const auto started = Clock::now();
        const pid_t parent = ::fork();
        if (parent == 0) {
            SetHandler(SIGTERM, SIG_DFL);
            SetHandler(SIGINT, SIG_DFL);
            SetHandler(SIGCHLD, SIG_DFL);
            ::sigprocmask(SIG_SETMASK, &waiting, nullptr);
            // The parent knows its keeper by this, also when the keeper is gone before it looks.
            ::setenv(kWarmParentMark, self.c_str(), 1);
            ::execv(argv[0], argv);
            ::execv("/proc/self/exe", argv);
            ::_exit(127);
        }
        int status = 0;
        if (parent > 0) {
            // Its parent watches it now: a process that looks at the place may go on.
            const int32_t parentPid = parent;
            [[maybe_unused]] ssize_t written = ::pwrite(g_place, &parentPid, sizeof parentPid, kParentAt);
            if (!settled) SettleInKeepersPlace();
            settled = true;
            g_keptParent = parent;
            if (g_stop) ::kill(parent, SIGTERM);
            if (!g_stop) KeepWarden(warden, argv[0], waiting);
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
                if (!told) KeepWarden(warden, argv[0], waiting);
            }
            g_keptParent = 0;
        }
        // A parent that was killed is replaced at once, while the connections wait on the
        // socket; one that ended by itself soon after its start (it cannot start) after a pause.
        const bool killed = parent > 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        if (!g_stop && !killed && Clock::now() - started < std::chrono::seconds(1)) ::sleep(1);
    }
    if (g_place >= 0) {
        [[maybe_unused]] ssize_t written = ::pwrite(g_place, "\1", 1, kStoppedAt);
    }
    return 0;
}

int RunWarmParent(int listenFd, const HWarmParentLimits& limits, const std::function<int()>& serve) {
    if (::pipe2(g_notify, O_CLOEXEC) != 0 || ::pipe2(g_alive, O_CLOEXEC) != 0) return 1;
    ::fcntl(g_notify[0], F_SETFL, O_NONBLOCK);
    ::fcntl(g_notify[1], F_SETFL, O_NONBLOCK);
    ::fcntl(listenFd, F_SETFL, ::fcntl(listenFd, F_GETFL) | O_NONBLOCK);
    SetHandler(SIGCHLD, OnChild);
    SetHandler(SIGTERM, OnStop);
    SetHandler(SIGINT, OnStop);
    SetHandler(SIGPIPE, SIG_IGN);
    const char* mark = std::getenv(kWarmParentMark);
    const pid_t keeper = mark != nullptr && std::atoi(mark) > 1 ? std::atoi(mark) : ::getppid();
    if (const char* place = std::getenv(kPlaceMark)) g_place = std::atoi(place);
    g_parentPid = ::getpid();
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
        // Decided before the waiting children are told to go, so that a free place is this
        // process's. Those serving finish; the process in the keeper's place reaps them when it
        // is this one.
        const bool taken = TakesKeepersPlace();
        ::close(g_alive[1]);
        return taken ? kWarmKeeperGone : 0;
    }
    for (const Child& c : children) ::kill(c.pid, SIGTERM);
    return 0;
}

int ReplaceWarmKeeper(char** argv) {
    ::prctl(PR_SET_PDEATHSIG, 0);
    ::unsetenv(kWarmParentMark);
    // Nothing of a request goes across (a store's lock least of all), but the place, whose locks
    // the exec keeps only while its descriptor stays open, and the web server's pidfd.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    for (const char* kept : {kPlaceMark, kWebServerMark})
        if (const char* fd = std::getenv(kept)) ::fcntl(std::atoi(fd), F_SETFD, 0);
    ::execv(argv[0], argv);
    ::execv("/proc/self/exe", argv);
    return RunWarmKeeper(argv);
}

namespace {

void OnWardenWake(int) {}

// Whether the web server has ended (its pidfd reads as ready).
bool WebServerGone(int webServer, int milliseconds) {
    struct pollfd server = {webServer, POLLIN, 0};
    return webServer >= 0 && ::poll(&server, 1, milliseconds) > 0;
}

}  // namespace

int RunWarmWarden(char** argv) {
    const char* place = std::getenv(kPlaceMark);
    const char* server = std::getenv(kWebServerMark);
    if (argv[0] == nullptr || argv[1] == nullptr || place == nullptr || server == nullptr) return 2;
    g_place = std::atoi(place);
    const int webServer = std::atoi(server);
    if (!LockByte(kWardenByte, F_WRLCK, false)) return 0;  // another warden watches
    // Both without SA_RESTART: a keeper's end and the second's alarm end the wait for the place.
    SetHandler(SIGCHLD, OnWardenWake);
    SetHandler(SIGALRM, OnWardenWake);
    pid_t keeper = 0;
    auto started = Clock::now() - std::chrono::seconds(1);
    for (;;) {
        if (WebServerGone(webServer, 0)) return 0;
        int status;
        for (pid_t pid; (pid = ::waitpid(-1, &status, WNOHANG)) > 0;)
            if (pid == keeper) keeper = 0;
        // Asleep while a keeper holds the place; once a second it looks at the web server.
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_start = kPlaceByte;
        range.l_len = 1;
        ::alarm(1);
        const bool free = ::fcntl(g_place, F_SETLKW, &range) == 0;
        ::alarm(0);
        if (!free) continue;
        LockByte(kPlaceByte, F_UNLCK, false);
        // The keeper started last is still taking the place, or leaving it to another.
        if (keeper != 0) {
            ::usleep(20000);
            continue;
        }
        // A keeper told to stop: by the web server as it ends, or by a person's kill of every
        // `db` process by name, after which the service comes back as after any other kill.
        char stopped = 0;
        if (::pread(g_place, &stopped, 1, kStoppedAt) == 1 && stopped != 0) {
            if (WebServerGone(webServer, 1000)) return 0;
            [[maybe_unused]] ssize_t written = ::pwrite(g_place, "", 1, kStoppedAt);
        }
        // A program that ends at once (it cannot start) is started once a second at most.
        const auto next = started + std::chrono::seconds(1);
        if (Clock::now() < next) ::usleep(static_cast<useconds_t>(
                                     std::chrono::duration_cast<std::chrono::microseconds>(next - Clock::now()).count()));
        started = Clock::now();
        keeper = ::fork();
        if (keeper == 0) {
            SetHandler(SIGCHLD, SIG_DFL);
            SetHandler(SIGALRM, SIG_DFL);
            ::setenv(kWardenSentMark, "1", 1);
            ::execv(argv[1], argv + 1);
            ::_exit(127);
        }
        if (keeper < 0) keeper = 0;
    }
}
