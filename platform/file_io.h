// The one door through which the system's files are opened, read, written, renamed, removed and
// made durable: the operating system by default, a test double (a simulated power loss) when a
// test installs one. One virtual call per system call, never per byte.
#pragma once

#include <string>
#include <sys/types.h>

namespace platform {

// Every path here is native (Linux separators). Every function answers as its system call does:
// -1 (or the errno where said) with errno set on failure, and changes nothing a failed call would
// not change. The real implementation makes the system calls themselves; a double derives from
// this class and overrides what it watches (WriteAt and DataSync then reach its Seek, Write and
// Sync, so a double that watches those sees them too).
class HFileIO {
public:
    virtual ~HFileIO() = default;

    // open(2) with O_CLOEXEC added: a descriptor, or -1.
    virtual int Open(const char* path, int flags, mode_t mode);
    // close(2); the descriptor is gone either way. 0 or -1.
    virtual int Close(int fd);
    // read(2) and write(2): bytes moved, or -1 (EINTR is the caller's to retry).
    virtual ssize_t Read(int fd, void* buffer, size_t count);
    // pread(2): bytes read at offset without moving the descriptor's position, or -1.
    virtual ssize_t ReadAt(int fd, void* buffer, size_t count, off_t offset);
    virtual ssize_t Write(int fd, const void* buffer, size_t count);
    // pwrite(2): bytes written at offset, or -1. Here a seek and a write (the descriptor's
    // position moves); the real implementation leaves the position alone.
    virtual ssize_t WriteAt(int fd, const void* buffer, size_t count, off_t offset);
    // lseek(2): the new position, or -1.
    virtual off_t Seek(int fd, off_t offset, int whence);
    // ftruncate(2). 0 or -1.
    virtual int Truncate(int fd, off_t length);
    // fsync(2): the file's bytes (a folder's names, for a folder) on the disk. 0 or -1.
    virtual int Sync(int fd);
    // fdatasync(2): the file's bytes and length on the disk, without its times. Here Sync.
    virtual int DataSync(int fd);
    // rename(2), or with keepExisting renameat2(RENAME_NOREPLACE), falling back to link and
    // unlink where the file system lacks it (EEXIST when to exists). No folder sync. 0 or -1.
    virtual int Rename(const char* from, const char* to, bool keepExisting);
    // link(2) and unlink(2). No folder sync. 0 or -1.
    virtual int Link(const char* from, const char* to);
    virtual int Unlink(const char* path);
};

// The implementation in use: the real one unless a test installed another.
HFileIO& FileIO();
// Tests only: installs io (null puts the real one back) and returns the one it replaces. The
// caller keeps io alive while it is installed.
HFileIO* InstallFileIO(HFileIO* io);

// The folder part of a native path: "." for a bare name, "/" for a name in the root.
std::string FolderOf(const std::string& path);

// The one folder sync: makes the creations, renames and deletions inside a native folder
// durable (fsync of the folder, through FileIO). 0 or an errno.
int SyncFolder(const std::string& folder);

// The same for the folder holding path, given in the system's form (either separator).
// True on success.
bool SyncParentDirectory(const char* path);

}  // namespace platform
