// The warm parent's children: forked ahead of demand, counted and replaced; and the keeper
// that keeps a parent on the socket.
#include "server/warm_parent.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

// kWebServerGoneFd when the web server had ended before the first keeper looked: its parent is
// init then, which a pidfd would wait for without end, and the keeper would outlive it.
constexpr int kWebServerGoneFd = -2;

int WebServerFd() {
    if (const char* mark = std::getenv(kWebServerMark)) return std::atoi(mark);
    const pid_t server = ::getppid();
    if (server <= 1) return kWebServerGoneFd;
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, server, 0));
    if (fd >= 0 && ::getppid() != server) {
        ::close(fd);
        return kWebServerGoneFd;
    }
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

// The lock another process holds on byte, into range (F_UNLCK: none); false when it cannot be
// told.
bool ProbeByte(off_t byte, struct flock& range) {
    range = {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = byte;
    range.l_len = 1;
    return ::fcntl(g_place, F_GETLK, &range) == 0;
}

// Whether another process holds a lock on byte: the keeper asks it of the warden's byte.
bool ByteHeld(off_t byte) {
    struct flock range {};
    // Unknown counts as held: nothing is started on a guess.
    return !ProbeByte(byte, range) || range.l_type != F_UNLCK;
}

// The environment entry by which the warden tells the keeper it starts to take a free place
// (or to end at once when another took it meanwhile).
constexpr char kWardenSentMark[] = "WEBDB_WARM_WARDEN";

// Where a keeper the warden starts finds the warden's own output again (the numbers of the two
// descriptors it holds across exec, "OUT,ERR"): its start's output goes to a file the warden
// reads when the start fails.
constexpr char kStartOutputMark[] = "WEBDB_WARM_OUTPUT";

// In a keeper the warden started: its output goes where the warden's goes again, now that it
// runs.
void RestoreStartOutput() {
    const char* mark = std::getenv(kStartOutputMark);
    if (mark == nullptr) return;
    int out = -1, err = -1;
    if (std::sscanf(mark, "%d,%d", &out, &err) == 2 && out > STDERR_FILENO && err > STDERR_FILENO) {
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::close(out);
        ::close(err);
    }
    ::unsetenv(kStartOutputMark);
}

// The warden's program, beside the keeper's.
std::string WardenPath(const char* program) {
    const std::string path = program != nullptr ? program : "";
    const size_t slash = path.rfind('/');
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + kWarmWardenFile;
}

// The process that holds byte, 0 when none does or it cannot be told.
pid_t ByteHolder(off_t byte) {
    struct flock range {};
    return ProbeByte(byte, range) && range.l_type != F_UNLCK ? range.l_pid : 0;
}

// Starts the warden when none holds its byte and its program is there (without it the keeper
// keeps a parent as before, and nothing is left once every `db` process is killed). Answers the
// warden that runs: the one holding its byte, else the one just started, else 0.
pid_t KeepWarden(const std::string& warden, char* program, const sigset_t& mask) {
    if (g_place < 0) return 0;
    if (const pid_t holder = ByteHolder(kWardenByte)) return holder;
    if (ByteHeld(kWardenByte) || ::access(warden.c_str(), X_OK) != 0) return 0;
    const pid_t started = ::fork();
    if (started != 0) return started > 0 ? started : 0;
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

// The warden as the keeper watches it: a pidfd that reads as ready the moment it ends (its
// byte is free by then), so that another is started at once, not on the keeper's next wake; a
// warden killed just before every `db` process would otherwise leave nothing to start them.
struct WardenWatch {
    int fd = -1;
    void Close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    // Starts a warden when none runs, and watches the one that runs.
    void Keep(const std::string& warden, char* program, const sigset_t& mask) {
        if (fd >= 0) {
            struct pollfd ended = {fd, POLLIN, 0};
            if (::poll(&ended, 1, 0) == 0) return;
            Close();
        }
        const pid_t pid = KeepWarden(warden, program, mask);
        if (pid <= 0) return;
        fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
};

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

// A keeper that ends by itself this soon after its start, leaving the place free, could not
// start (a broken program, a missing library, a configuration it refuses).
constexpr auto kStartWindow = std::chrono::seconds(5);
// The longest pause between two starts of a program that cannot start.
constexpr auto kLongestStartPause = std::chrono::seconds(60);
// What the warden keeps of a failed start's output for its log line.
constexpr size_t kStartOutputBytes = 2048;

// The page the warden answers while the program cannot start: the web server's busy page says
// only that nothing answers, this one why.
const char kCannotStartPage[] =
    "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"Shift_JIS\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>"
    // "プログラムを起動できません - データベース"
    "\x83\x76\x83\x8D\x83\x4F\x83\x89\x83\x80\x82\xF0\x8B\x4E\x93\xAE\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x20\x2D\x20\x83\x66\x81\x5B\x83\x5E\x83\x78\x81\x5B\x83\x58"
    "</title>\n<link rel=\"stylesheet\" type=\"text/css\" href=\"/static/webdb.css\">\n</head>\n<body>\n<div class=\"tv-header\">\n<span class=\"tv-title\">"
    // "データベース"
    "\x83\x66\x81\x5B\x83\x5E\x83\x78\x81\x5B\x83\x58"
    "</span>\n<a href=\"/db?page=DBIndex\">"
    // "トップ"
    "\x83\x67\x83\x62\x83\x76"
    "</a>\n</div>\n<div class=\"tv-main\">\n<h1>"
    // "プログラムを起動できません"
    "\x83\x76\x83\x8D\x83\x4F\x83\x89\x83\x80\x82\xF0\x8B\x4E\x93\xAE\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1"
    "</h1>\n<p class=\"tv-error\" id=\"tv_message\">"
    // "サーバーのプログラムを起動できないため、いまは応答できません。"
    "\x83\x54\x81\x5B\x83\x6F\x81\x5B\x82\xCC\x83\x76\x83\x8D\x83\x4F\x83\x89\x83\x80\x82\xF0\x8B\x4E\x93\xAE\x82\xC5\x82\xAB\x82\xC8\x82\xA2\x82\xBD\x82\xDF\x81\x41\x82\xA2\x82\xDC\x82\xCD\x89\x9E\x93\x9A\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81\x42"
    "</p>\n<p>"
    // "管理者がプログラムを直すと使えるようになります。しばらくしてからもう一度お試しください。入力した内容は保存されていません。"
    "\x8A\xC7\x97\x9D\x8E\xD2\x82\xAA\x83\x76\x83\x8D\x83\x4F\x83\x89\x83\x80\x82\xF0\x92\xBC\x82\xB7\x82\xC6\x8E\x67\x82\xA6\x82\xE9\x82\xE6\x82\xA4\x82\xC9\x82\xC8\x82\xE8\x82\xDC\x82\xB7\x81\x42\x82\xB5\x82\xCE\x82\xE7\x82\xAD\x82\xB5\x82\xC4\x82\xA9\x82\xE7\x82\xE0\x82\xA4\x88\xEA\x93\x78\x82\xA8\x8E\x8E\x82\xB5\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81\x42\x93\xFC\x97\xCD\x82\xB5\x82\xBD\x93\xE0\x97\x65\x82\xCD\x95\xDB\x91\xB6\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1\x81\x42"
    "</p>\n<ul class=\"tv-links\" id=\"tv_back\">\n<li><a id=\"tv_history\" href=\"javascript:history.back()\">"
    // "前の画面に戻る"
    "\x91\x4F\x82\xCC\x89\xE6\x96\xCA\x82\xC9\x96\xDF\x82\xE9"
    "</a></li>\n<li><a id=\"tv_top\" href=\"/db?page=DBIndex\">"
    // "トップページへ"
    "\x83\x67\x83\x62\x83\x76\x83\x79\x81\x5B\x83\x57\x82\xD6"
    "</a></li>\n</ul>\n</div>\n</body>\n</html>\n";
const char kCannotStartHead[] =
    "Status: 503 Service Unavailable\r\n"
    "Content-Type: text/html; charset=Shift_JIS\r\n"
    "Cache-Control: no-store\r\n"
    "Retry-After: 60\r\n"
    "\r\n";

// The program file as it is on disk: a change (a new build, the old one put back) is tried at
// once, whatever the pause.
struct ProgramFile {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    struct timespec modified {};
    struct timespec changed {};
    bool operator==(const ProgramFile& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

ProgramFile ProgramFileOf(const char* path) {
    ProgramFile file;
    struct stat st {};
    if (::stat(path, &st) != 0) return file;
    file.device = st.st_dev;
    file.inode = st.st_ino;
    file.size = st.st_size;
    file.modified = st.st_mtim;
    file.changed = st.st_ctim;
    return file;
}

void WriteAll(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
}

// Answers one connection that waits on the socket with the page above; none waiting, nothing.
// Every step on the connection is bounded, so that a silent one holds the warden a moment only.
void AnswerCannotStart(int listenFd) {
    const int connection = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    const struct timeval bound = {1, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    std::string block;
    platform::ScgiHeaders headers;
    // Read first, so that the web server has sent its request before it reads the answer.
    if (platform::ReadScgiHeaders(connection, block, headers)) {
        WriteAll(connection, kCannotStartHead, sizeof kCannotStartHead - 1);
        WriteAll(connection, kCannotStartPage, sizeof kCannotStartPage - 1);
        ::shutdown(connection, SHUT_WR);
        // The body the request sent is read off, so that the close does not reset the answer.
        char buffer[4096];
        for (int reads = 0; reads < 256 && ::read(connection, buffer, sizeof buffer) > 0; ++reads) {}
    }
    ::close(connection);
}

// Sleeps until until, answering meanwhile whatever waits on the socket with the page above. Ends
// early (false) when the web server is gone, or (true) when the program file changed, another
// process took the keeper's place, or a stop came.
bool AnswerWhileItCannotStart(int listenFd, int webServer, const char* program, const ProgramFile& tried,
                              Clock::time_point until) {
    // Never waiting inside accept, as the parent's children do; left so, as every parent sets it.
    const int flags = ::fcntl(listenFd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) == 0) ::fcntl(listenFd, F_SETFL, flags | O_NONBLOCK);
    bool serverThere = true;
    while (!g_stop && Clock::now() < until) {
        if (ByteHeld(kPlaceByte) || !(ProgramFileOf(program) == tried)) break;
        struct pollfd ready[2] = {{listenFd, POLLIN, 0}, {webServer, POLLIN, 0}};
        const int count = ::poll(ready, webServer >= 0 ? 2 : 1, 250);
        if (count < 0 && errno != EINTR) break;
        if (count <= 0) continue;
        if (webServer >= 0 && ready[1].revents != 0) {
            serverThere = false;
            break;
        }
        if (ready[0].revents != 0) AnswerCannotStart(listenFd);
    }
    return serverThere;
}

// What a failed start printed, on one line and cut short.
std::string StartOutput(int output) {
    std::string text;
    if (output < 0) return text;
    char buffer[kStartOutputBytes];
    const ssize_t n = ::pread(output, buffer, sizeof buffer, 0);
    for (ssize_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(buffer[i]);
        text += c == '\n' || c == '\r' || c == '\t' ? ' ' : c < 0x20 ? '?' : static_cast<char>(c);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string EndOf(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

void LogLine(const std::string& line) {
    const std::string text = line + "\n";
    WriteAll(STDERR_FILENO, text.data(), text.size());
}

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
    if (webServer == kWebServerGoneFd) return 0;
    // The first keeper takes the place in the file it makes, and one the warden started takes it
    // if it is still free; one that took a keeper's place took it before its exec.
    RestoreStartOutput();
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
    WardenWatch wardenWatch;
    // Named to the parent as taken here: a keeper killed before its child looks would leave a
    // parent that took init for its keeper and never learnt that its keeper was gone.
    const std::string self = std::to_string(::getpid());
    for (bool settled = false; !g_stop;) {
        const auto started = Clock::now();
        const ProgramFile tried = ProgramFileOf(argv[0]);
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
            if (!g_stop) wardenWatch.Keep(warden, argv[0], waiting);
            // Children of a parent that took a killed keeper's place are this process's too.
            for (bool ended = false, told = g_stop != 0; !ended;) {
                int any;
                for (pid_t pid; (pid = ::waitpid(-1, &any, WNOHANG)) > 0;)
                    if (pid == parent) {
                        ended = true;
                        status = any;
                    }
                if (ended) break;
                struct pollfd ready[2] = {{told ? -1 : webServer, POLLIN, 0}, {told ? -1 : wardenWatch.fd, POLLIN, 0}};
                const struct timespec second = {1, 0};
                if (::ppoll(ready, 2, &second, &waiting) > 0 && !told && ready[0].revents != 0) {
                    g_stop = 1;
                    ::kill(parent, SIGTERM);
                }
                told = told || g_stop != 0;
                if (!told) wardenWatch.Keep(warden, argv[0], waiting);
            }
            g_keptParent = 0;
        }
        // A parent that was killed is replaced at once, while the connections wait on the
        // socket; one that ended by itself soon after its start (it cannot start) after a pause,
        // in which the connections get the page that says so rather than wait for nobody (and a
        // new program file is tried at once).
        const bool killed = parent > 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        if (!g_stop && !killed && Clock::now() - started < std::chrono::seconds(1) &&
            !AnswerWhileItCannotStart(STDIN_FILENO, webServer, argv[0], tried, Clock::now() + std::chrono::seconds(1)))
            g_stop = 1;
    }
    wardenWatch.Close();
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
    SetHandler(SIGPIPE, SIG_IGN);
    pid_t keeper = 0;
    auto started = Clock::now() - std::chrono::seconds(1);
    // The starts that failed one after another, the pause they earned, and what was logged last
    // of them: a failure is logged when it differs from the one before.
    int failures = 0;
    auto pause = std::chrono::seconds(1);
    std::string logged;
    ProgramFile tried;
    int output = -1;
    bool endedAtOnce = false;
    auto startFailed = [&](int status) {
        ++failures;
        pause = failures == 1 ? std::chrono::seconds(1) : std::min<std::chrono::seconds>(pause * 2, kLongestStartPause);
        const std::string printed = StartOutput(output);
        const std::string line = std::string("warden: ") + argv[1] + " cannot start (" + EndOf(status) + ")" +
                                 (printed.empty() ? std::string() : ": " + printed);
        if (line != logged) {
            LogLine(line + "; the web server answers 503 meanwhile, the next try comes later each time, at once "
                           "when the program file changes");
            logged = line;
        }
    };
    auto startWorked = [&] {
        if (failures > 0 && !logged.empty()) LogLine(std::string("warden: ") + argv[1] + " started again");
        failures = 0;
        pause = std::chrono::seconds(1);
        logged.clear();
    };
    for (;;) {
        if (WebServerGone(webServer, 0)) return 0;
        int status;
        for (pid_t pid; (pid = ::waitpid(-1, &status, WNOHANG)) > 0;) {
            if (pid != keeper) continue;
            keeper = 0;
            char stopped = 0;
            if (::pread(g_place, &stopped, 1, kStoppedAt) != 1) stopped = 0;
            // A sent keeper that found the place taken ends with 0, and one told to stop or
            // killed ended by another's hand: none of them failed to start.
            const bool failed = WIFEXITED(status) ? WEXITSTATUS(status) != 0
                                                  : WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL &&
                                                        WTERMSIG(status) != SIGTERM && WTERMSIG(status) != SIGINT;
            endedAtOnce = !WIFSIGNALED(status) && Clock::now() - started < std::chrono::seconds(1);
            if (failed && stopped == 0 && !ByteHeld(kPlaceByte) && Clock::now() - started < kStartWindow)
                startFailed(status);
            else if (Clock::now() - started >= kStartWindow)
                startWorked();
        }
        // The keeper started last is still taking the place: the place is left alone meanwhile,
        // since a keeper that finds it locked for a moment leaves it to whoever holds it.
        if (keeper != 0 && !ByteHeld(kPlaceByte)) {
            ::usleep(20000);
            continue;
        }
        // A keeper in the place: the program starts.
        if (failures > 0 && ByteHeld(kPlaceByte)) startWorked();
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
        if (failures > 0) {
            // A program that cannot start is tried again after a pause that grows, and at once
            // when its file changes; meanwhile the requests get the page that says so, instead of
            // waiting on the socket for nobody.
            if (!AnswerWhileItCannotStart(STDIN_FILENO, webServer, argv[1], tried, started + pause)) return 0;
            if (ByteHeld(kPlaceByte)) continue;
        } else if (endedAtOnce) {
            // A program that ends at once otherwise is started once a second at most; one that was
            // killed is started again at once, as the warden may be the next to go.
            const auto next = started + std::chrono::seconds(1);
            if (Clock::now() < next)
                ::usleep(static_cast<useconds_t>(
                    std::chrono::duration_cast<std::chrono::microseconds>(next - Clock::now()).count()));
        }
        started = Clock::now();
        tried = ProgramFileOf(argv[1]);
        if (output >= 0) ::close(output);
        output = ::memfd_create("webdb-start", MFD_CLOEXEC);
        keeper = ::fork();
        if (keeper == 0) {
            SetHandler(SIGCHLD, SIG_DFL);
            SetHandler(SIGALRM, SIG_DFL);
            SetHandler(SIGPIPE, SIG_DFL);
            ::setenv(kWardenSentMark, "1", 1);
            if (output >= 0) {
                const int out = ::fcntl(STDOUT_FILENO, F_DUPFD, 3);
                const int err = ::fcntl(STDERR_FILENO, F_DUPFD, 3);
                if (out >= 0 && err >= 0) {
                    ::setenv(kStartOutputMark, (std::to_string(out) + "," + std::to_string(err)).c_str(), 1);
                    ::dup2(output, STDOUT_FILENO);
                    ::dup2(output, STDERR_FILENO);
                }
            }
            ::execv(argv[1], argv + 1);
            const std::string failed = std::string("cannot run ") + argv[1] + ": " + std::strerror(errno) + "\n";
            WriteAll(STDERR_FILENO, failed.data(), failed.size());
            ::_exit(127);
        }
        if (keeper < 0) keeper = 0;
    }
}
