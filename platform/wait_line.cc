#include "platform/wait_line.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/share_file.h"

namespace platform {

namespace {

// Four regions of offsets, one for each kind of place; a place is its arrival in nanoseconds of
// the monotonic clock (since boot: far below the size of a region for decades of uptime).
constexpr uint64_t kRegionSize = 1ull << 60;
constexpr uint64_t kReaderRegion = kRegionSize;
constexpr uint64_t kWriterRegion = 2 * kRegionSize;
constexpr uint64_t kHolderReaderRegion = 3 * kRegionSize;
constexpr uint64_t kHolderWriterRegion = 4 * kRegionSize;
constexpr uint64_t kRegionsEnd = 5 * kRegionSize;
// After the first, a sleep's timer comes again this often: a timer that fired just before the
// blocking call began (its signal then wakes nothing) ends the sleep a little later instead.
constexpr long kTimerRepeatNanoseconds = 20 * 1000000L;

// The nap of a waiter that cannot sleep on the place before its own.
constexpr long kNapNanoseconds = 2 * 1000000L;

uint64_t ArrivalNow() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t place = static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec) + 1;
    return place < kRegionSize ? place : kRegionSize - 1;
}

int WakeSignal() { return SIGRTMIN + 4; }

void OnWake(int) {}

// A timer of the calling thread that interrupts its blocking call (EINTR) after milliseconds.
class WakeTimer {
public:
    explicit WakeTimer(int32_t milliseconds) {
        static const bool installed = [] {
            struct sigaction action {};
            action.sa_handler = OnWake;
            sigemptyset(&action.sa_mask);
            action.sa_flags = 0;  // no restart: the blocking call is to end
            return ::sigaction(WakeSignal(), &action, nullptr) == 0;
        }();
        if (!installed) return;
        sigset_t wake;
        sigemptyset(&wake);
        sigaddset(&wake, WakeSignal());
        ::pthread_sigmask(SIG_UNBLOCK, &wake, nullptr);
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = WakeSignal();
        event._sigev_un._tid = static_cast<pid_t>(::syscall(SYS_gettid));
        if (::timer_create(CLOCK_MONOTONIC, &event, &m_timer) != 0) return;
        m_made = true;
        itimerspec when{};
        when.it_value.tv_sec = milliseconds / 1000;
        when.it_value.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
        if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
        when.it_interval.tv_nsec = kTimerRepeatNanoseconds;
        ::timer_settime(m_timer, 0, &when, nullptr);
    }
    ~WakeTimer() {
        if (m_made) ::timer_delete(m_timer);
    }
    WakeTimer(const WakeTimer&) = delete;
    WakeTimer& operator=(const WakeTimer&) = delete;
    // Without a timer nothing would end the sleep: the caller does not block then.
    bool IsMade() const { return m_made; }

private:
    timer_t m_timer{};
    bool m_made = false;
};

}  // namespace

bool WaitLine::Join(const char* path, bool writer, bool holder) {
    Leave();
    if (path == nullptr) return false;
    // Open for writing when it may be: a sleeper behind this place waits with a write lock on
    // the byte before its own, which only a descriptor open for writing may ask for.
    const std::string native = NativePath(path);
    int fd = ::open(native.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const uint64_t place = ArrivalNow();
    const uint64_t region = holder ? (writer ? kHolderWriterRegion : kHolderReaderRegion)
                                   : (writer ? kWriterRegion : kReaderRegion);
    // Read locks never conflict with one another: taking a place never waits, and two
    // arrivals in the same nanosecond simply stand side by side.
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(region + place);
    lock.l_len = 1;
    int result;
    do {
        result = ::fcntl(fd, F_OFD_SETLK, &lock);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_place = place;
    m_writer = writer;
    m_holder = holder;
    return true;
}

uint64_t WaitLine::EarliestIn(uint64_t region, uint64_t before) const {
    // The kernel names one lock in the range asked about, not the first: narrowing the range to
    // before each one found ends at the earliest.
    uint64_t earliest = 0;
    while (before > 0) {
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        probe.l_start = static_cast<off_t>(region);
        probe.l_len = static_cast<off_t>(before);
        if (::fcntl(m_fd, F_OFD_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) break;
        const uint64_t found = static_cast<uint64_t>(probe.l_start) - region;
        if (found >= before) break;
        earliest = found;
        before = found;
    }
    return earliest;
}

uint64_t WaitLine::LatestIn(uint64_t region, uint64_t before) const {
    // As EarliestIn, narrowing to after each one found.
    uint64_t latest = 0;
    uint64_t from = 0;
    while (from < before) {
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        probe.l_start = static_cast<off_t>(region + from);
        probe.l_len = static_cast<off_t>(before - from);
        if (::fcntl(m_fd, F_OFD_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) break;
        const uint64_t found = static_cast<uint64_t>(probe.l_start) - region;
        if (found < from || found >= before) break;
        latest = found;
        from = found + 1;
    }
    return latest;
}

template <typename See>
void WaitLine::ForEachAwaited(See see) const {
    if (m_holder) {
        see(kHolderWriterRegion, m_place);
        if (m_writer) see(kHolderReaderRegion, m_place);
        return;
    }
    // Every holder's place comes first, whenever it was taken.
    see(kHolderWriterRegion, kRegionSize);
    see(kWriterRegion, m_place);
    if (m_writer) {
        see(kHolderReaderRegion, kRegionSize);
        see(kReaderRegion, m_place);
    }
}

bool WaitLine::AnyoneWaiting(const char* path) {
    if (path == nullptr) return false;
    int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Every region at once: the kernel names a conflicting lock of another open file
    // description, and every place is one (this descriptor holds none).
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = static_cast<off_t>(kReaderRegion);
    probe.l_len = static_cast<off_t>(kRegionsEnd - kReaderRegion);
    const bool waiting = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return waiting;
}

uint64_t WaitLine::EarliestAhead() const {
    if (m_fd < 0) return 0;
    // A holder's place counts before any other: as a place, the earliest is the smallest
    // arrival shifted past every other region's.
    uint64_t earliest = 0;
    uint64_t rank = 0;
    ForEachAwaited([&](uint64_t region, uint64_t before) {
        const uint64_t found = EarliestIn(region, before);
        if (found == 0) return;
        const uint64_t ranked = found + (region >= kHolderReaderRegion ? 0 : kRegionSize);
        if (earliest == 0 || ranked < rank) {
            earliest = found;
            rank = ranked;
        }
    });
    return earliest;
}

void WaitLine::SleepWhileAhead(int32_t milliseconds) const {
    if (m_fd < 0) return;
    // The one just before this place: when it goes, this one is next (or the head).
    Place last;
    uint64_t rank = 0;
    ForEachAwaited([&](uint64_t region, uint64_t before) {
        const uint64_t found = LatestIn(region, before);
        if (found == 0) return;
        const uint64_t ranked = found + (region >= kHolderReaderRegion ? 0 : kRegionSize);
        if (last.offset == 0 || ranked > rank) {
            last = {region, found};
            rank = ranked;
        }
    });
    if (last.offset == 0) return;
    WakeTimer timer(milliseconds);
    if (!timer.IsMade()) return;
    // A write lock on that place's byte is granted once its read lock is gone; it is given back
    // at once, so that nobody takes it for a place.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(last.region + last.offset);
    lock.l_len = 1;
    if (::fcntl(m_fd, F_OFD_SETLKW, &lock) == 0) {
        lock.l_type = F_UNLCK;
        ::fcntl(m_fd, F_OFD_SETLK, &lock);
    } else if (errno != EINTR) {
        // A descriptor that may only read (the file is not writable to this process) cannot
        // sleep on the place: a short nap instead, so that the caller does not spin.
        timespec nap{0, kNapNanoseconds};
        ::nanosleep(&nap, nullptr);
    }
}

bool WaitLine::SleepUntilFree(const char* path, bool writer, int32_t milliseconds) {
    if (path == nullptr) return false;
    int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool free = false;
    {
        WakeTimer timer(milliseconds);
        if (timer.IsMade()) free = ::flock(fd, writer ? LOCK_EX : LOCK_SH) == 0;
    }
    ::close(fd);
    return free;
}

void WaitLine::Leave() {
    if (m_fd < 0) return;
    ::close(m_fd);
    m_fd = -1;
    m_place = 0;
}

}  // namespace platform
