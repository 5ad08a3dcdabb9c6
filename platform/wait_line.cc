#include "platform/wait_line.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "platform/share_file.h"

namespace platform {

namespace {

// Two regions of offsets, one for each kind of place; a place is its arrival in nanoseconds of
// the monotonic clock (since boot: far below the size of a region for decades of uptime).
constexpr uint64_t kRegionSize = 1ull << 60;
constexpr uint64_t kReaderRegion = kRegionSize;
constexpr uint64_t kWriterRegion = 2 * kRegionSize;

uint64_t ArrivalNow() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t place = static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec) + 1;
    return place < kRegionSize ? place : kRegionSize - 1;
}

}  // namespace

bool WaitLine::Join(const char* path, bool writer) {
    Leave();
    if (path == nullptr) return false;
    int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const uint64_t place = ArrivalNow();
    // Read locks never conflict with one another: taking a place never waits, and two
    // arrivals in the same nanosecond simply stand side by side.
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>((writer ? kWriterRegion : kReaderRegion) + place);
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
    return true;
}

uint64_t WaitLine::EarliestIn(uint64_t region) const {
    // The kernel names one lock in the range asked about, not the first: narrowing the range to
    // before each one found ends at the earliest.
    uint64_t earliest = 0;
    uint64_t before = m_place;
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

bool WaitLine::AnyoneWaiting(const char* path) {
    if (path == nullptr) return false;
    int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Both regions at once: the kernel names a conflicting lock of another open file
    // description, and every place is one (this descriptor holds none).
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = static_cast<off_t>(kReaderRegion);
    probe.l_len = static_cast<off_t>(kWriterRegion + kRegionSize - kReaderRegion);
    const bool waiting = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return waiting;
}

uint64_t WaitLine::EarliestAhead() const {
    if (m_fd < 0) return 0;
    uint64_t earliest = EarliestIn(kWriterRegion);
    if (m_writer) {
        const uint64_t reader = EarliestIn(kReaderRegion);
        if (reader != 0 && (earliest == 0 || reader < earliest)) earliest = reader;
    }
    return earliest;
}

void WaitLine::Leave() {
    if (m_fd < 0) return;
    ::close(m_fd);
    m_fd = -1;
    m_place = 0;
}

}  // namespace platform
