// The real file I/O (the system calls themselves) and the slot a test double is installed in.
#include "platform/file_io.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "platform/share_file.h"

namespace platform {

namespace {

// The system calls themselves: one call where the base class composes two.
class HSystemFileIO final : public HFileIO {
public:
    ssize_t WriteAt(int fd, const void* buffer, size_t count, off_t offset) override {
        return ::pwrite(fd, buffer, count, offset);
    }
    int DataSync(int fd) override { return ::fdatasync(fd); }
};

HSystemFileIO g_real;
// Never null: InstallFileIO turns null into g_real, so FileIO dereferences it unchecked.
HFileIO* g_current = &g_real;

}  // namespace

int HFileIO::Open(const char* path, int flags, mode_t mode) { return ::open(path, flags | O_CLOEXEC, mode); }

int HFileIO::Close(int fd) { return ::close(fd); }

ssize_t HFileIO::Read(int fd, void* buffer, size_t count) { return ::read(fd, buffer, count); }

ssize_t HFileIO::ReadAt(int fd, void* buffer, size_t count, off_t offset) { return ::pread(fd, buffer, count, offset); }

ssize_t HFileIO::Write(int fd, const void* buffer, size_t count) { return ::write(fd, buffer, count); }

ssize_t HFileIO::WriteAt(int fd, const void* buffer, size_t count, off_t offset) {
    // A failed seek must stop here, or the bytes would land at whatever position the descriptor
    // had.
    if (Seek(fd, offset, SEEK_SET) < 0) return -1;
    return Write(fd, buffer, count);
}

off_t HFileIO::Seek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }

int HFileIO::Truncate(int fd, off_t length) { return ::ftruncate(fd, length); }

int HFileIO::Sync(int fd) { return ::fsync(fd); }

int HFileIO::DataSync(int fd) { return Sync(fd); }

int HFileIO::Rename(const char* from, const char* to, bool keepExisting) {
    if (!keepExisting) return ::rename(from, to);
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    // Only these two errors mean that the no-replace flag is not supported and lead to the
    // fallback. Any other, such as EEXIST, is the real answer and goes back with errno as set.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A hard link fails when the target exists; then the old name goes.
    if (Link(from, to) != 0) return -1;
    if (Unlink(from) != 0) {
        // The rollback's own Unlink may overwrite errno, while the caller needs the reason the old
        // name could not be removed.
        int err = errno;
        Unlink(to);  // back to one name
        errno = err;
        return -1;
    }
    return 0;
}

int HFileIO::Link(const char* from, const char* to) { return ::link(from, to); }

int HFileIO::Unlink(const char* path) { return ::unlink(path); }

HFileIO& FileIO() { return *g_current; }

HFileIO* InstallFileIO(HFileIO* io) {
    HFileIO* before = g_current;
    g_current = io ? io : &g_real;
    // The real implementation is reported as null, so a caller can hand the result straight back
    // to InstallFileIO to restore what was there before.
    return before == &g_real ? nullptr : before;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // The root's slash is kept, since cutting before it would leave an empty path: "/a" gives "/",
    // "/a/b" gives "/a" and "b" gives ".".
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

int SyncFolder(const std::string& folder) {
    HFileIO& io = FileIO();
    int fd = io.Open(folder.c_str(), O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) return errno;
    // errno is taken before Close, which could replace it. A failure of Close itself is not
    // reported, as the result tells only about the sync.
    int err = io.Sync(fd) == 0 ? 0 : errno;
    io.Close(fd);
    return err;
}

// NativePath comes first because FolderOf looks for '/' alone.
bool SyncParentDirectory(const char* path) { return SyncFolder(FolderOf(NativePath(path))) == 0; }

}  // namespace platform
