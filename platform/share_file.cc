// Share modes on flock, durable renames and deletes, and the separator conversion of paths.
//
// How share modes map onto flock (whole-file, per open file description, gone with the holder):
//   deny all   -> exclusive lock: refused while anyone else has the file open, and refuses them.
//   deny write -> shared lock: readers that deny writers hold the file together.
//   deny read  -> exclusive lock: flock has no lock that lets writers in but keeps readers out,
//                 so this mode excludes more than asked (nothing in the system uses it).
//   deny none  -> shared lock as well. A full-sharing open therefore fails with a sharing
//                 violation while another process holds the file deny-all, and a deny-all open
//                 fails while a full-sharing open exists, as the original platform does. What
//                 flock cannot express: a full-sharing open with write access is not refused by
//                 readers that deny writers; the system never opens a store file that way.
#include "platform/share_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/file_io.h"
#include "platform/sjis_lead_byte.h"

namespace platform {

namespace {

// A path swapped out under us between open and lock is retried this often before giving up.
constexpr int kReopenTries = 100;

int LockOperation(ShareMode share) {
    switch (share) {
    case ShareMode::kDenyAll:
    case ShareMode::kDenyRead: return LOCK_EX;
    default: return LOCK_SH;
    }
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

void CloseKeepingErrno(int fd) {
    int err = errno;
    FileIO().Close(fd);
    errno = err;
}

BeforeLockHook g_beforeLock = nullptr;

}  // namespace

void SetBeforeLockHook(BeforeLockHook hook) { g_beforeLock = hook; }

std::string NativePath(const char* path) {
    std::string out;
    if (!path) return out;
    // Without a 0x5C byte there is nothing to turn.
    if (std::strchr(path, '\\') == nullptr) return path;
    out.reserve(std::strlen(path));
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p; ++p) {
        if (IsSjisLeadByte(*p) && p[1]) {
            out.push_back(static_cast<char>(*p));
            out.push_back(static_cast<char>(*++p));
        } else {
            out.push_back(*p == '\\' ? '/' : static_cast<char>(*p));
        }
    }
    return out;
}

int OpenShared(const char* path, const OpenRequest& request, bool* created) {
    if (created) *created = false;
    std::string native = NativePath(path);
    HFileIO& io = FileIO();
    int base = request.access | (request.append ? O_APPEND : 0);
    for (int attempt = 0; attempt < kReopenTries; ++attempt) {
        bool made = false;
        int fd;
        if (request.create && request.exclusive) {
            fd = io.Open(native.c_str(), base | O_CREAT | O_EXCL, request.permission);
            made = fd >= 0;
        } else if (request.create) {
            // Open first without creating, so that we know whether the file is new: a new file
            // needs its folder synced, an existing one must not be truncated before the lock.
            fd = io.Open(native.c_str(), base, 0);
            if (fd < 0 && errno == ENOENT) {
                fd = io.Open(native.c_str(), base | O_CREAT | O_EXCL, request.permission);
                if (fd < 0 && errno == EEXIST) continue;  // someone else created it just now
                made = fd >= 0;
            }
        } else {
            fd = io.Open(native.c_str(), base, 0);
        }
        if (fd < 0) return -1;

        if (g_beforeLock) g_beforeLock(native.c_str());
        if (::flock(fd, LockOperation(request.share) | LOCK_NB) != 0) {
            if (errno == EINTR) { CloseKeepingErrno(fd); continue; }
            CloseKeepingErrno(fd);
            return -1;  // EWOULDBLOCK: the sharing violation
        }
        // The lock belongs to the inode we opened; if the path has since been renamed over or
        // unlinked, that inode is no longer the file and another process could be writing the
        // new one. Start again on whatever the path names now.
        struct stat opened {}, named {};
        if (::fstat(fd, &opened) != 0) { CloseKeepingErrno(fd); return -1; }
        // Linux opens a folder for reading; the system's files never are folders, and reading
        // one as an empty file would hide the mistake.
        if (S_ISDIR(opened.st_mode)) {
            io.Close(fd);
            errno = EISDIR;
            return -1;
        }
        if (::stat(native.c_str(), &named) != 0 || !SameFile(opened, named)) {
            io.Close(fd);
            if (request.exclusive) { errno = EEXIST; return -1; }
            continue;
        }
        if (request.truncate && !made && io.Truncate(fd, 0) != 0) { CloseKeepingErrno(fd); return -1; }
        if (created) *created = made;
        return fd;
    }
    errno = EWOULDBLOCK;
    return -1;
}

bool RenamePath(const char* from, const char* to, bool keepExisting) {
    std::string nativeFrom = NativePath(from), nativeTo = NativePath(to);
    if (FileIO().Rename(nativeFrom.c_str(), nativeTo.c_str(), keepExisting) != 0) return false;
    std::string fromDir = FolderOf(nativeFrom), toDir = FolderOf(nativeTo);
    bool ok = SyncFolder(toDir) == 0;
    if (fromDir != toDir) ok = SyncFolder(fromDir) == 0 && ok;
    return ok;
}

bool RemovePath(const char* path) {
    std::string native = NativePath(path);
    if (FileIO().Unlink(native.c_str()) != 0) return false;
    SyncFolder(FolderOf(native));
    return true;
}

namespace {

// Empties the folder open at dirFd; every name is resolved relative to it, so a symbolic link
// anywhere below cannot lead the walk outside the folder.
bool RemoveContentsAt(int dirFd) {
    int walkFd = ::dup(dirFd);
    if (walkFd < 0) return false;
    DIR* dir = ::fdopendir(walkFd);
    if (!dir) { ::close(walkFd); return false; }
    std::vector<std::string> subdirs;
    bool ok = true;
    while (struct dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        struct stat st {};
        if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) { ok = false; break; }
        if (S_ISDIR(st.st_mode)) {
            subdirs.emplace_back(e->d_name);
        } else if (::unlinkat(dirFd, e->d_name, 0) != 0) {
            ok = false;
            break;
        }
    }
    ::closedir(dir);
    if (!ok) return false;
    for (const std::string& name : subdirs) {
        int sub = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) return false;
        bool emptied = RemoveContentsAt(sub);
        ::close(sub);
        if (!emptied || ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0) return false;
    }
    FileIO().Sync(dirFd);
    return true;
}

}  // namespace

bool RemoveDirectoryContents(const char* path) {
    std::string native = NativePath(path);
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    if (native.empty()) return false;
    // A link given as the folder itself is refused too: it would lead outside the tree.
    int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = RemoveContentsAt(fd);
    CloseKeepingErrno(fd);
    return ok;
}

}  // namespace platform
