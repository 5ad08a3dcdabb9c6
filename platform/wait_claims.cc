#include "platform/wait_claims.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/share_file.h"

namespace platform {

namespace {

// A hidden name that is still unlocked this long after its last change was left by a process
// killed between its making and its lock (a moment): removed then.
constexpr time_t kHiddenClaimLeftoverSeconds = 60;
// A claim is a few lines; anything longer is not one.
constexpr size_t kLongestClaim = 64 * 1024;

enum class ClaimHold { kKept, kFree, kUnknown };

// Whether another open file description keeps a lock on the file (fd holds none of its own).
// Only the kernel's plain "no lock" makes a claim free: a probe that fails says nothing.
ClaimHold ClaimHoldOf(int fd) {
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0;
    probe.l_len = 0;
    if (::fcntl(fd, F_OFD_GETLK, &probe) != 0) return ClaimHold::kUnknown;
    return probe.l_type == F_UNLCK ? ClaimHold::kFree : ClaimHold::kKept;
}

bool WriteWholeClaim(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ReadWholeClaim(int fd, std::string& out) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buffer, static_cast<size_t>(n));
        if (out.size() > kLongestClaim) return false;
    }
}

std::string ClaimFolderOf(const char* folder) {
    std::string native = NativePath(folder);
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    return native;
}

// The board's folder opened as a folder of this process's user, never through a link (the board
// removes what it finds there): -1 otherwise, with errno set.
int OpenBoard(const std::string& native) {
    const int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

// Whether name is one that Post gives a claim: "<pid>-<hex>", hidden with a leading dot while it
// is written. Nothing else in the folder is the board's to read or remove.
bool IsClaimName(const std::string& name, bool& hidden) {
    hidden = !name.empty() && name[0] == '.';
    size_t at = hidden ? 1 : 0;
    const size_t pidStart = at;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9') ++at;
    if (at == pidStart || at - pidStart > 10 || at >= name.size() || name[at] != '-') return false;
    const size_t hexStart = ++at;
    while (at < name.size() && std::isxdigit(static_cast<unsigned char>(name[at])) && !std::isupper(static_cast<unsigned char>(name[at])))
        ++at;
    return at == name.size() && at > hexStart && at - hexStart <= 16;
}

}  // namespace

bool WaitClaim::Post(const char* folder, const std::string& text) {
    Withdraw();
    if (folder == nullptr || *folder == '\0') {
        errno = EINVAL;
        return false;
    }
    const std::string native = ClaimFolderOf(folder);
    if (::mkdir(native.c_str(), 0777) != 0 && errno != EEXIST) return false;
    const int board = OpenBoard(native);
    if (board < 0) return false;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    char name[64];
    std::snprintf(name, sizeof name, "%ld-%llx", static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(now.tv_sec) * 1000000000ull + static_cast<unsigned long long>(now.tv_nsec));
    const std::string hidden = std::string(".") + name;
    const int fd = ::openat(board, hidden.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int cause = errno;
        ::close(board);
        errno = cause;
        return false;
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    // Kept from here until the claim is taken down or the process ends; the rename keeps it.
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0 || !WriteWholeClaim(fd, text) || ::renameat(board, hidden.c_str(), board, name) != 0) {
        const int cause = errno;
        ::unlinkat(board, hidden.c_str(), 0);
        ::close(fd);
        ::close(board);
        errno = cause;
        return false;
    }
    m_fd = fd;
    m_board = board;
    m_name = name;
    return true;
}

void WaitClaim::Withdraw() {
    if (m_fd < 0) return;
    // The name goes first: nobody reads a claim whose lock is already gone. Removed from the
    // folder it was posted in, whatever the board's name points at now.
    ::unlinkat(m_board, m_name.c_str(), 0);
    ::close(m_fd);
    ::close(m_board);
    m_fd = -1;
    m_board = -1;
    m_name.clear();
}

std::vector<WaitClaim::Posted> WaitClaim::ReadKept(const char* folder) {
    std::vector<Posted> kept;
    if (folder == nullptr || *folder == '\0') return kept;
    const int board = OpenBoard(ClaimFolderOf(folder));
    if (board < 0) return kept;
    const int listed = ::dup(board);
    DIR* dir = listed < 0 ? nullptr : ::fdopendir(listed);
    if (dir == nullptr) {
        if (listed >= 0) ::close(listed);
        ::close(board);
        return kept;
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        bool hidden = false;
        if (IsClaimName(name, hidden)) names.push_back(name);
    }
    ::closedir(dir);
    const time_t now = ::time(nullptr);
    for (const std::string& name : names) {
        bool hidden = false;
        IsClaimName(name, hidden);
        // Never blocking (a FIFO would hold the open), never through a link.
        const int fd = ::openat(board, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;  // taken down meanwhile, or no file of the board's
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
            ::close(fd);
            continue;
        }
        const ClaimHold hold = ClaimHoldOf(fd);
        if (hidden) {
            if (hold == ClaimHold::kFree && st.st_mtime + kHiddenClaimLeftoverSeconds < now)
                ::unlinkat(board, name.c_str(), 0);
        } else if (hold == ClaimHold::kFree) {
            // Its claimant is gone: names are never used twice, so this is no one's live claim.
            ::unlinkat(board, name.c_str(), 0);
        } else {
            Posted posted{name, {}};
            if (ReadWholeClaim(fd, posted.text)) kept.push_back(std::move(posted));
        }
        ::close(fd);
    }
    ::close(board);
    return kept;
}

std::string FileIdentity(const char* path) {
    if (path == nullptr) return {};
    struct stat st {};
    if (::stat(NativePath(path).c_str(), &st) != 0) return {};
    char text[48];
    std::snprintf(text, sizeof text, "%llx:%llx", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    return text;
}

}  // namespace platform
