#include "platform/wait_claims.h"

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

// Whether another open file description keeps a lock on the file (fd holds none of its own).
bool ClaimIsKept(int fd) {
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0;
    probe.l_len = 0;
    return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

bool WriteWholeClaim(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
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

}  // namespace

bool WaitClaim::Post(const char* folder, const std::string& text) {
    Withdraw();
    if (folder == nullptr || *folder == '\0') return false;
    const std::string native = ClaimFolderOf(folder);
    if (::mkdir(native.c_str(), 0777) != 0 && errno != EEXIST) return false;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    char name[64];
    std::snprintf(name, sizeof name, "%ld-%llx", static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(now.tv_sec) * 1000000000ull + static_cast<unsigned long long>(now.tv_nsec));
    const std::string hidden = native + "/." + name;
    const std::string path = native + "/" + name;
    const int fd = ::open(hidden.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    // Kept from here until the claim is taken down or the process ends; the rename keeps it.
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0 || !WriteWholeClaim(fd, text) || ::rename(hidden.c_str(), path.c_str()) != 0) {
        ::unlink(hidden.c_str());
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_path = path;
    m_name = name;
    return true;
}

void WaitClaim::Withdraw() {
    if (m_fd < 0) return;
    // The name goes first: nobody reads a claim whose lock is already gone.
    ::unlink(m_path.c_str());
    ::close(m_fd);
    m_fd = -1;
    m_path.clear();
    m_name.clear();
}

std::vector<WaitClaim::Posted> WaitClaim::ReadKept(const char* folder) {
    std::vector<Posted> kept;
    if (folder == nullptr || *folder == '\0') return kept;
    const std::string native = ClaimFolderOf(folder);
    DIR* dir = ::opendir(native.c_str());
    if (dir == nullptr) return kept;
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    const time_t now = ::time(nullptr);
    for (const std::string& name : names) {
        const std::string path = native + "/" + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;  // taken down meanwhile
        if (name[0] == '.') {
            struct stat st {};
            if (!ClaimIsKept(fd) && ::fstat(fd, &st) == 0 && st.st_mtime + kHiddenClaimLeftoverSeconds < now)
                ::unlink(path.c_str());
        } else if (!ClaimIsKept(fd)) {
            // Its claimant is gone: names are never used twice, so this is no one's live claim.
            ::unlink(path.c_str());
        } else {
            Posted posted{name, {}};
            if (ReadWholeClaim(fd, posted.text)) kept.push_back(std::move(posted));
        }
        ::close(fd);
    }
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
