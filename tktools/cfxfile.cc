// Files on descriptors with share modes, buffered line files, temporary files and the file cursor.
#include "tktools/cfxfile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_io.h"
#include "platform/random.h"
#include "platform/replace_file.h"
#include "tktools/cfx.h"

namespace {

// Passed with a line number to the exceptions raised here, so each failure site can be told apart
// by that pair. The numbers are plain arguments and do not follow the lines of this text.
const char kSource[] = "cfxfile";

[[noreturn]] void Raise(int32_t line, int32_t cause) { throw HFileException(kSource, line, cause); }
[[noreturn]] void RaiseSystem(int32_t line) { Raise(line, GetFileErrorCause()); }

// Callers may pass a null status when they only need the 0 or 1 result, so the causes on the open
// paths go through here and not straight to the pointer.
void SetStatus(HFileException* status, int32_t cause) {
    if (status) status->SetCause(cause);
}

// Values stored with native 0 are big-endian; the machine order is little-endian.
void StoreOrdered(uint64_t value, unsigned size, int32_t native, unsigned char* out) {
    // Walks from the least significant byte up. For value 0x0102 and size 2, native 1 gives 02 01,
    // while native 0 puts the low byte at index 1 and gives 01 02. Bits above size bytes are
    // dropped.
    for (unsigned i = 0; i < size; ++i) {
        unsigned char b = static_cast<unsigned char>(value >> (8 * i));
        out[native ? i : size - 1 - i] = b;
    }
}

uint64_t LoadOrdered(const unsigned char* in, unsigned size, int32_t native) {
    uint64_t value = 0;
    // The inverse of StoreOrdered, with the same index rule. Each byte is widened to 64 bits
    // before the shift, since shifts of up to 56 would overflow an int.
    for (unsigned i = 0; i < size; ++i) value |= uint64_t{in[native ? i : size - 1 - i]} << (8 * i);
    return value;
}

// The typed values are read whole or not at all: a value cut short by the end of the file is
// an error, never a number padded with zeros.
uint64_t ReadOrdered(HFile& file, unsigned size, int32_t native) {
    unsigned char bytes[8] = {};
    // Read returns fewer bytes only at the end of the file, so a short count is raised here as end
    // of file. The bytes that were there have been consumed by then, and the position is not put
    // back.
    if (file.Read(bytes, size) != size) Raise(557, kFileCauseEndOfFile);
    return LoadOrdered(bytes, size, native);
}

void WriteOrdered(HFile& file, uint64_t value, unsigned size, int32_t native) {
    unsigned char bytes[8];
    StoreOrdered(value, size, native, bytes);
    file.Write(bytes, size);
}

// Origins are 0 for the start and 1 for the current position; every other value counts from the
// end.
int WhenceOf(int32_t origin) { return origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END; }

// A seek before the start of the file is a bad seek, not a bad path as EINVAL reads elsewhere.
int32_t SeekFailureCause() { return errno == EINVAL ? kFileCauseBadSeek : GetFileErrorCause(); }

// Sets access and modification time alike, through the path if one is given and through the
// descriptor otherwise. Time 0 stands for the present moment, so the epoch itself cannot be set.
bool SetTimes(int fd, const char* nativePath, int32_t time) {
    struct timespec ts[2];
    if (time == 0) {
        ts[0].tv_nsec = ts[1].tv_nsec = UTIME_NOW;
        ts[0].tv_sec = ts[1].tv_sec = 0;
    } else {
        // The cast reads the 32-bit time as unsigned, so a negative argument is a time after 2038:
        // -1 becomes 4294967295 seconds and not one second before the epoch.
        ts[0].tv_sec = ts[1].tv_sec = static_cast<uint32_t>(time);
        ts[0].tv_nsec = ts[1].tv_nsec = 0;
    }
    return nativePath ? ::utimensat(AT_FDCWD, nativePath, ts, 0) == 0 : ::futimens(fd, ts) == 0;
}

// Open file description locks belong to the open and not to the process, so two separate opens in
// one process conflict, while duplicated descriptors share the lock. The call does not wait: a
// conflict fails at once. A count of 0 reaches to the end of the file, however far it grows.
bool LockBytes(int fd, int64_t offset, int64_t count, short type) {
    // The zeroed structure matters: these locks demand l_pid 0, and the kernel refuses the call
    // otherwise.
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = count;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

}  // namespace

// ---- free functions -----------------------------------------------------------------------


bool IsAbsolutePath(const char* path) {
    if (!path || !*path) return false;
    if (IsPathSeparator(path[0])) return true;
    unsigned char c = static_cast<unsigned char>(path[0]);
    // The tests run left to right and stop at the first mismatch, so path[2] is read only after a
    // letter and a colon, and a short string is never read past its terminator.
    return IsAsciiLetter(c) && path[1] == ':' && IsPathSeparator(path[2]);
}

int32_t GetFullPath(const char* path, HString& out) {
    if (!path || !path[0] || !path[1]) return 0;
    if (IsAbsolutePath(path)) {
        out.Append(path, -1);
        return 1;
    }
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) RaiseSystem(220);
    out.Assign(cwd, -1);
    if (!IsPathSeparator(out.GetLastChar())) out.AppendChar('/');
    out.Append(path, -1);
    return 1;
}

// A path that ends in a separator gives an empty name and still returns 1. On a null or empty
// path, out is left as it was.
int32_t GetFileName(const char* path, HString& out) {
    if (!path || !*path) return 0;
    const char* sep = SjisFindLastSeparator(path);
    out.Assign(sep ? sep + 1 : path, -1);
    return 1;
}

int32_t GetFileBaseName(const char* path, HString& out) {
    if (!GetFileName(path, out)) return 0;
    // The last '.' that is a character of its own.
    const char* text = out.GetText();
    int32_t dot = -1;
    for (int32_t i = 0; i < out.GetLength(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Steps over the second byte of a double-byte character, so the scan stays on character
        // boundaries. A lead byte that ends the text has no partner and is treated as a single
        // byte.
        if (IsSjisLeadByte(c) && i + 1 < out.GetLength()) ++i;
        else if (c == '.') dot = i;
    }
    // Only the last extension goes: "a.tar.gz" becomes "a.tar". A name whose only dot comes first,
    // such as ".rc", becomes empty.
    if (dot >= 0) out.Truncate(dot);
    return 1;
}

// A directory does not count as a file here. stat follows symbolic links, so a dangling link reads
// as absent, as does a path whose lookup fails for another reason.
int32_t FileExists(const char* path) {
    struct stat st {};
    return path && ::stat(platform::NativePath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

int32_t CopyFileTo(const char* from, const char* to, int32_t failIfExists) {
    HFile source;
    HFileException status;
    if (!source.Open(from, OpenRead | OpenBinary, &status)) return 0;
    // CopyFileContents reports some failures by returning 0 but lets the exceptions of Read and
    // Seek through; they are turned into 0 here, so callers of this function have one failure
    // result to test.
    try {
        return CopyFileContents(source, to, failIfExists);
    } catch (const HFileException&) {
        return 0;
    }
}

int32_t RemoveFile(const char* path) { return path && platform::RemovePath(path) ? 1 : 0; }

int32_t RemoveFileRetry(const char* path, int32_t tries, int32_t waitMs) {
    // The first attempt is made whatever tries says, and there is no wait after the last one:
    // tries 3 means at most three attempts with two waits between them.
    for (int32_t i = 0;; ++i) {
        if (RemoveFile(path)) return 1;
        if (i + 1 >= tries) return 0;
        PumpMessages(waitMs);
    }
}

int32_t RenameFile(const char* from, const char* to, int32_t keepExisting) {
    if (!from || !to) return 0;
    return platform::RenamePath(from, to, keepExisting != 0) ? 1 : 0;
}

int32_t RenameFileRetry(const char* from, const char* to, int32_t keepExisting, int32_t tries, int32_t waitMs) {
    for (int32_t i = 0;; ++i) {
        if (RenameFile(from, to, keepExisting)) return 1;
        if (i + 1 >= tries) return 0;
        PumpMessages(waitMs);
    }
}

int32_t SetFileTimes(const char* path, int32_t time) {
    return path && SetTimes(-1, platform::NativePath(path).c_str(), time) ? 1 : 0;
}

// Copies the whole source whatever its current position, and puts that position back after the
// loop. An exception from reading leaves the function before the position is restored. The data
// goes to a separate file first, so a failed read or write leaves the old target in place.
int32_t CopyFileContents(HFile& source, const char* path, int32_t failIfExists) {
    if (!path || !*path || !source.IsOpen()) return 0;
    bool exists = FileExists(path) != 0;
    if (failIfExists && exists) return 0;
    // A target that another process holds deny-all refuses the copy, as writing into it would.
    HFile held;
    HFileException status;
    if (exists && !held.Open(path, OpenRead | OpenBinary, &status)) return 0;
    std::string target = platform::NativePath(path);
    platform::HReplacingFile copy;
    if (copy.Open(target, platform::ReplacementMode(target)) != 0) return 0;
    int64_t saved = source.GetPosition();
    source.SeekToBegin();
    char block[16384];
    bool written = true;
    for (;;) {
        uint32_t n = source.Read(block, sizeof block);
        if (n && copy.Write(block, n) != 0) {
            written = false;
            break;
        }
        // Read fills the block unless the file ends, so a short block is the last one. A source of
        // 40000 bytes takes reads of 16384, 16384 and 7232; one of 32768 takes two full reads and
        // a third that returns 0.
        if (n < sizeof block) break;
    }
    source.Seek(saved, 0);
    if (!written) return 0;
    held.Close();
    // Without failIfExists the copy replaces the target in one rename; with it, a target that
    // appeared meanwhile is kept.
    int err = failIfExists ? copy.CommitNew() : copy.Commit();
    // A commit may report an error after the new file is already in place; the target then holds
    // the copy, so that counts as success.
    return err == 0 || copy.IsInstalled() ? 1 : 0;
}

// ---- HFile --------------------------------------------------------------------------------

HFile::~HFile() {
    try {
        HFile::Close();
    } catch (...) {
        // A destructor may run while another exception unwinds; Close reports failures itself.
    }
}

// Puts the object back in the closed state, in which m_fd is -1. It does not close anything, so
// the descriptor must have been dealt with before.
void HFile::ResetFields() {
    m_fd = -1;
    m_flags = 0;
    m_path.Assign("", 0);
    m_created = false;
}

void HFile::DeleteIfAsked() {
    // Linux has no delete-on-close: the name goes while this open still holds the lock.
    if ((m_flags & OpenDeleteOnClose) && !m_path.IsEmpty()) platform::RemovePath(m_path.GetText());
}

// The leading :: is needed: inside the class the plain name finds this member and not the free
// function.
int32_t HFile::GetFileName(HString& out) const { return ::GetFileName(m_path.GetText(), out); }

int32_t HFile::GetFileBaseName(HString& out) const { return ::GetFileBaseName(m_path.GetText(), out); }

int32_t HFile::SetFileTime(int32_t time) { return m_fd != -1 && SetTimes(m_fd, nullptr, time) ? 1 : 0; }

int32_t HFile::Open(const char* path, int32_t flags, HFileException* status) {
    return OpenInternal(path, flags, status, true);
}

int HFile::GetOpenMode(int32_t flags) const {
    // Indexed by the low two bits of the flags: 0 and 1 both read, 2 writes, 3 does both. A file
    // opened with no access bits is therefore readable.
    static const int kAccess[4] = {O_RDONLY, O_RDONLY, O_WRONLY, O_RDWR};
    int mode = kAccess[flags & 3];
    // Keep-contents and exclusive have a meaning only together with create. Without create an
    // existing file is never truncated, even when opened for writing.
    if (flags & OpenCreate) {
        mode |= O_CREAT;
        if (!(flags & OpenKeepContents)) mode |= O_TRUNC;
        if (flags & OpenExclusive) mode |= O_EXCL;
    }
    if (flags & OpenAppend) mode |= O_APPEND;
    return mode;
}

platform::ShareMode HFile::GetShareMode(int32_t flags) const {
    // The share mode is one value held in bits 4 to 7, not a set of flags, so it is compared as a
    // whole. An unknown value falls back to no denial.
    switch (flags & 0xF0) {
    case ShareDenyAll: return platform::ShareMode::kDenyAll;
    case ShareDenyWrite: return platform::ShareMode::kDenyWrite;
    case ShareDenyRead: return platform::ShareMode::kDenyRead;
    default: return platform::ShareMode::kDenyNone;
    }
}

// Permissions matter only for a file that this open creates, and the process umask still takes
// bits away from them. With access bits 1 the new file is read-only for everyone; with 2 or 3 it
// is 0666 before the umask.
mode_t HFile::GetPermissionMode(int32_t flags) const {
    if (!(flags & OpenCreate)) return 0;
    switch (flags & 3) {
    case 1: return 0444;
    case 2: case 3: return 0666;
    default: return 0;
    }
}

int32_t HFile::OpenInternal(const char* path, int32_t flags, HFileException* status, bool forceBinary) {
    // Opening an object that is already open fails with cause "none" and leaves the open file
    // untouched, so a caller must look at the return value and not only at the cause.
    if (IsOpen()) { SetStatus(status, kFileCauseNone); return 0; }
    if (!path || !*path) { SetStatus(status, kFileCauseBadPath); return 0; }
    int mode = GetOpenMode(flags);
    platform::OpenRequest request;
    request.access = mode & O_ACCMODE;
    request.create = (mode & O_CREAT) != 0;
    request.truncate = (mode & O_TRUNC) != 0;
    request.exclusive = (mode & O_EXCL) != 0;
    request.append = (mode & O_APPEND) != 0;
    request.permission = GetPermissionMode(flags);
    request.share = GetShareMode(flags);
    (void)forceBinary;  // no line-end translation on Linux
    // Must be emptied first: GetFullPath appends an absolute path to whatever the string already
    // holds.
    m_path.Assign("", 0);
    GetFullPath(path, m_path);
    // A path too short to be made absolute stays empty and the open fails on it, as it always has.
    bool created = false;
    // errno is set by hand for the empty path because no system call ran to set it, and the cause
    // below is derived from it.
    int fd = m_path.IsEmpty() ? (errno = ENOENT, -1) : platform::OpenShared(m_path.GetText(), request, &created);
    if (fd < 0) {
        // Taken at once, while errno still belongs to the failed open; the string and stat calls
        // further down may change it.
        int32_t cause = GetFileErrorCause();
        // Linux says "no such file" for a missing folder too; the system tells them apart.
        if (errno == ENOENT && !m_path.IsEmpty()) {
            HString folder(m_path);
            if (const char* sep = SjisFindLastSeparator(folder.GetText())) {
                folder.Truncate(static_cast<int32_t>(sep - folder.GetText()));
                struct stat st {};
                // For "/data/none/a.txt" the folder is "/data/none", and if stat fails on it the
                // cause becomes a bad path. For "/a.txt" the folder is empty, which means the
                // root, so the first cause stands.
                if (!folder.IsEmpty() && ::stat(platform::NativePath(folder.GetText()).c_str(), &st) != 0)
                    cause = kFileCauseBadPath;
            }
        }
        SetStatus(status, cause);
        m_path.Assign("", 0);
        return 0;
    }
    // The fields are set only once the open has succeeded. A failed open leaves m_fd at -1 and the
    // path empty, so the object can be opened again.
    m_fd = fd;
    m_flags = flags;
    m_created = created;
    return 1;
}

void HFile::Close() {
    if (m_fd == -1) return;
    DeleteIfAsked();
    int rc = platform::FileIO().Close(m_fd);
    // Saved before ResetFields, whose string work could overwrite errno. The fields are cleared
    // before the raise, so a later Close or the destructor does not close the same descriptor
    // number twice.
    int err = errno;
    ResetFields();  // the descriptor is gone either way
    if (rc != 0) Raise(495, FileErrorCauseFromErrno(err));
}

// The caller owns the returned object. Both descriptors refer to one open file description, so
// they share the file position and the range locks: a seek or read through one moves the other.
HFile* HFile::Duplicate() const {
    if (m_fd == -1) Raise(476, kFileCauseInvalidFile);
    int fd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) RaiseSystem(483);
    HFile* copy = new (std::nothrow) HFile;
    if (!copy) {
        // No object took the new descriptor over, so it has to be closed here before the exception
        // leaves.
        platform::FileIO().Close(fd);
        throw HBadAllocException(kSource, 480);
    }
    copy->m_fd = fd;
    copy->m_path = m_path;
    return copy;
}

bool HFile::IsOpen() const { return m_fd != -1; }

uint32_t HFile::Read(void* buffer, uint32_t count) {
    if (m_fd == -1) Raise(554, kFileCauseInvalidFile);
    platform::HFileIO& io = platform::FileIO();
    uint32_t done = 0;
    // One system call may deliver less than asked, so the loop goes on until count is reached or a
    // read returns 0. A result below count therefore means the end of the file, which ReadOrdered
    // and CopyFileContents rely on.
    while (done < count) {
        ssize_t n = io.Read(m_fd, static_cast<char*>(buffer) + done, count - done);
        if (n < 0) {
            // A signal that arrives before any byte was moved is not a failure; the same piece is
            // asked for again.
            if (errno == EINTR) continue;
            RaiseSystem(557);
        }
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
    }
    return done;
}

int16_t HFile::ReadInt16(int32_t native) { return static_cast<int16_t>(ReadOrdered(*this, 2, native)); }
int32_t HFile::ReadInt32(int32_t native) { return static_cast<int32_t>(ReadOrdered(*this, 4, native)); }
uint32_t HFile::ReadAt(int64_t position, void* buffer, uint32_t count) {
    if (m_fd == -1) Raise(558, kFileCauseInvalidFile);
    if (position < 0) Raise(559, kFileCauseBadSeek);
    platform::HFileIO& io = platform::FileIO();
    uint32_t done = 0;
    while (done < count) {
        // The offset advances along with the buffer, so after a partial read of 100 bytes at
        // position 1000 the next request starts at 1100.
        ssize_t n = io.ReadAt(m_fd, static_cast<char*>(buffer) + done, count - done, static_cast<off_t>(position + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            RaiseSystem(560);
        }
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
    }
    return done;
}

uint32_t HFile::ReadUInt32(int32_t native) { return static_cast<uint32_t>(ReadOrdered(*this, 4, native)); }

double HFile::ReadDouble(int32_t native) {
    uint64_t bits = ReadOrdered(*this, 8, native);
    double d;
    // Copies the bit pattern; converting the integer to double would give its numeric value
    // instead.
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

void HFile::Write(const void* buffer, uint32_t count) {
    if (m_fd == -1) Raise(564, kFileCauseInvalidFile);
    platform::HFileIO& io = platform::FileIO();
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = io.Write(m_fd, static_cast<const char*>(buffer) + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            RaiseSystem(567);
        }
        // A partial write goes on from the first byte not yet taken. If a later piece fails, the
        // earlier pieces are already in the file and are not undone.
        done += static_cast<uint32_t>(n);
    }
}

void HFile::WriteAt(int64_t position, const void* buffer, uint32_t count) {
    if (m_fd == -1) Raise(564, kFileCauseInvalidFile);
    if (position < 0) Raise(559, kFileCauseBadSeek);
    platform::HFileIO& io = platform::FileIO();
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = io.WriteAt(m_fd, static_cast<const char*>(buffer) + done, count - done, static_cast<off_t>(position + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            RaiseSystem(567);
        }
        done += static_cast<uint32_t>(n);
    }
}

// The cast to the unsigned type of the same width keeps the bit pattern, so -2 is stored as 0xFFFE
// and ReadInt16 turns it back into -2.
void HFile::WriteInt16(int16_t value, int32_t native) { WriteOrdered(*this, static_cast<uint16_t>(value), 2, native); }
void HFile::WriteInt32(int32_t value, int32_t native) { WriteOrdered(*this, static_cast<uint32_t>(value), 4, native); }
void HFile::WriteUInt32(uint32_t value, int32_t native) { WriteOrdered(*this, value, 4, native); }

void HFile::WriteDouble(double value, int32_t native) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    WriteOrdered(*this, bits, 8, native);
}

int32_t HFile::Flush() {
    // A closed file, or one whose flags lack write access, has nothing to flush and counts as
    // success.
    if (m_fd == -1 || !(m_flags & OpenWrite)) return 1;
    // The bytes and the length are what a reader needs back; the file's times are not.
    if (platform::FileIO().DataSync(m_fd) != 0) return 0;
    // Syncing a new file does not make its directory entry durable, so the parent directory is
    // synced as well, once. m_created is cleared only after that worked, so a failed attempt is
    // repeated by the next Flush.
    if (m_created) {
        if (!platform::SyncParentDirectory(m_path.GetText())) return 0;
        m_created = false;
    }
    return 1;
}

int64_t HFile::Seek(int64_t offset, int32_t origin) {
    if (m_fd == -1) Raise(529, kFileCauseInvalidFile);
    off_t pos = platform::FileIO().Seek(m_fd, offset, WhenceOf(origin));
    if (pos < 0) Raise(533, SeekFailureCause());
    return pos;
}

int64_t HFile::SeekToBegin() { return Seek(0, 0); }
int64_t HFile::SeekToEnd() { return Seek(0, 2); }

int64_t HFile::GetLength() const {
    if (m_fd == -1) Raise(505, kFileCauseInvalidFile);
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) RaiseSystem(509);
    return st.st_size;
}

bool HFile::StampNow(HFileStamp& stamp) const {
    struct stat st {};
    if (m_fd == -1 || ::fstat(m_fd, &st) != 0) return false;
    // Seconds and nanoseconds are joined into one 64-bit count, so 1.5 seconds becomes 1500000000
    // and two times can be compared with a single test.
    auto nanoseconds = [](const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
    stamp = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
             nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
    return true;
}

// Returns true only when a later write is bound to show up as a different stamp. On false the
// stamp may already be filled in, but an equal stamp later does not prove the contents unchanged.
bool HFile::StampForLaterWrites(HFileStamp& stamp) const {
    if (!StampNow(stamp)) return false;
    // A file system stamps with its own granularity, a power of ten of nanoseconds: a time that
    // is not a whole microsecond count comes from one of a tenth of a microsecond or finer.
    if (stamp.modified % 1000 == 0 || stamp.changed % 1000 == 0) return false;
    // Writes are stamped from the kernel's coarse clock (or a finer one, never behind it): once
    // it is past both times by more than the granularity, a later write cannot repeat them, and
    // the change time is not a time anyone can set.
    const int64_t latest = std::max(stamp.modified, stamp.changed) + 1000;
    for (int tries = 0; tries < 50; ++tries) {
        timespec now {};
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        const int64_t left = latest - (static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec);
        // The clock must be strictly past the limit, hence the + 1 in the sleep: with 800 ns left
        // it sleeps 801. Each sleep is capped at one millisecond and the tries at 50, so a stamp
        // far in the future ends in false and not in an endless wait.
        if (left < 0) return true;
        timespec pause{0, static_cast<long>(std::min<int64_t>(left + 1, 1000000))};
        nanosleep(&pause, nullptr);
    }
    return false;
}

// Returns 0 on success, unlike the methods that return 1, and raises on failure. The file position
// is not moved, so after shrinking it may lie beyond the new end.
int32_t HFile::SetLength(int64_t size) {
    if (m_fd == -1) Raise(541, kFileCauseInvalidFile);
    if (platform::FileIO().Truncate(m_fd, size) != 0) RaiseSystem(548);
    return 0;
}

int64_t HFile::GetPosition() const {
    if (m_fd == -1) Raise(517, kFileCauseInvalidFile);
    off_t pos = platform::FileIO().Seek(m_fd, 0, SEEK_CUR);
    if (pos < 0) RaiseSystem(521);
    return pos;
}

const HString& HFile::GetPath() const { return m_path; }

// Leaves the position at the start of the locked range and returns it. On a closed file it does
// nothing and hands back the offset. Whatever made the lock fail, the cause raised is a lock
// violation.
int64_t HFile::LockRange(int64_t offset, int64_t count) {
    if (m_fd == -1) return offset;
    Seek(offset, 0);
    if (!LockBytes(m_fd, offset, count, F_WRLCK)) Raise(603, kFileCauseLockViolation);
    return Seek(offset, 0);
}

void HFile::UnlockRange(int64_t offset, int64_t count) {
    if (m_fd == -1) return;
    Seek(offset, 0);
    if (!LockBytes(m_fd, offset, count, F_UNLCK)) Raise(619, kFileCauseLockViolation);
    Seek(offset, 0);
}

// ---- HTempFile ----------------------------------------------------------------------------

int32_t HTempFile::Open(const char* directory, int32_t flags, HFileException* status) {
    if (IsOpen()) { SetStatus(status, kFileCauseNone); return 0; }
    if (!directory || !*directory) { SetStatus(status, kFileCauseBadPath); return 0; }
    HString dir(directory);
    if (!IsPathSeparator(dir.GetLastChar())) dir.AppendChar('/');
    // The system's prefix: process id and a random number; the tail makes the name unique.
    HString prefix;
    // The prefix is made once per call and stays the same through the attempts below; only the
    // four hex digits of the tail are drawn again.
    prefix.Format("%05x%010x", static_cast<unsigned>(::getpid()), platform::SecureRandomBelow(32768));
    // Exclusive creation makes a name that already exists fail, so an existing file is never taken
    // over and the loop simply tries another name. Of the caller's flags, only delete-on-close
    // reaches the open itself.
    int32_t openFlags = OpenCreate | OpenExclusive | OpenRead | OpenWrite | OpenBinary | (flags & OpenDeleteOnClose);
    // Any failure leads to another attempt, not only a name that is taken, so status holds the
    // cause of the last one after 100 failures.
    for (int attempt = 0; attempt < 100 && !IsOpen(); ++attempt) {
        HString name(dir);
        name.Append(prefix.GetText(), prefix.GetLength());
        HString tail;
        tail.Format("%04x.tmp", platform::SecureRandomBelow(0x10000));
        name.Append(tail.GetText(), tail.GetLength());
        OpenInternal(name.GetText(), openFlags, status, true);
    }
    if (!IsOpen()) return 0;
    m_flags = flags;
    return 1;
}

// ---- HStdioFile ---------------------------------------------------------------------------

HStdioFile::~HStdioFile() {
    try {
        HStdioFile::Close();
    } catch (...) {
        // Never throw from a destructor; Close reports failures itself.
    }
}

int32_t HStdioFile::GetStreamMode(int32_t flags, HString& out) const {
    out.Assign("", 0);
    // Builds the mode for fdopen, which does not truncate on 'w'; whether old contents survive was
    // decided by GetOpenMode when the descriptor was opened. Read, write and binary together give
    // "w+b".
    if (flags & (OpenCreate | OpenWrite)) {
        out.AppendChar((flags & OpenAppend) ? 'a' : 'w');
        if (flags & OpenRead) out.AppendChar('+');
    } else {
        out.AppendChar('r');
    }
    if (flags & OpenBinary) out.AppendChar('b');
    else if (flags & OpenText) out.AppendChar('t');
    return out.GetLength();
}

namespace {
// fdopen wants no 't'; text and binary are the same on Linux.
HString StdioModeForLinux(const HString& mode) {
    HString out(mode);
    out.RemoveChar('t');
    return out;
}
}  // namespace

int32_t HStdioFile::Open(const char* path, int32_t flags, HFileException* status) {
    if (m_stream) { SetStatus(status, kFileCauseNone); return 0; }
    if (!OpenInternal(path, flags, status, false)) return 0;
    HString mode;
    GetStreamMode(flags, mode);
    m_stream = ::fdopen(m_fd, StdioModeForLinux(mode).GetText());
    if (m_stream) {
        ::__fsetlocking(m_stream, FSETLOCKING_BYCALLER);  // one thread per process
        // Fewer, larger reads than the block-sized default; the buffer lives until Close.
        m_buffer.reset(new char[kStreamBufferSize]);
        ::setvbuf(m_stream, m_buffer.get(), _IOFBF, kStreamBufferSize);
    }
    if (!m_stream) {
        // The cause is read before Close can change errno. A failed fdopen leaves the descriptor
        // open, so it has to be closed here.
        SetStatus(status, GetFileErrorCause());
        platform::FileIO().Close(m_fd);
        ResetFields();
        return 0;
    }
    return 1;
}

int32_t HStdioFile::Attach(int32_t fd, int32_t flags, HFileException* status) {
    if (m_stream) { SetStatus(status, kFileCauseNone); return 0; }
    if (fd == -1) { SetStatus(status, kFileCauseNotFound); return 0; }
    HString mode;
    GetStreamMode(flags, mode);
    m_path.Assign("", 0);
    // On success the stream owns the descriptor, and Close closes it. On failure it still belongs
    // to the caller. The path stays empty, so delete-on-close has no name to remove.
    m_stream = ::fdopen(fd, StdioModeForLinux(mode).GetText());
    if (!m_stream) { SetStatus(status, GetFileErrorCause()); return 0; }
    ::__fsetlocking(m_stream, FSETLOCKING_BYCALLER);
    m_fd = fd;
    m_flags = flags;
    return 1;
}

void HStdioFile::Close() {
    if (!m_stream) {
        ResetFields();
        return;
    }
    DeleteIfAsked();
    // fclose writes out what is still buffered and closes the descriptor as well. It must run
    // before m_buffer is released, because the stream uses that memory until then.
    int rc = ::fclose(m_stream);
    int err = errno;
    m_stream = nullptr;
    m_buffer.reset();
    // Also sets m_fd to -1. The base destructor runs after this one and would otherwise close a
    // descriptor number that fclose has already given back.
    ResetFields();
    if (rc != 0) Raise(1062, FileErrorCauseFromErrno(err));
}

bool HStdioFile::IsOpen() const { return m_stream != nullptr; }

uint32_t HStdioFile::Read(void* buffer, uint32_t count) {
    if (!m_stream) Raise(1106, kFileCauseInvalidFile);
    return static_cast<uint32_t>(::fread(buffer, 1, count, m_stream));
}

void HStdioFile::Write(const void* buffer, uint32_t count) {
    if (!m_stream) Raise(1114, kFileCauseInvalidFile);
    if (::fwrite(buffer, 1, count, m_stream) != count) RaiseSystem(1117);
}

int32_t HStdioFile::Flush() {
    if (!m_stream) return 1;
    // Hands the buffered bytes to the system and stops there; unlike HFile::Flush it asks for no
    // sync to the disk.
    return ::fflush(m_stream) == 0 ? 1 : 0;
}

int64_t HStdioFile::Seek(int64_t offset, int32_t origin) {
    if (!m_stream) Raise(1074, kFileCauseInvalidFile);
    // Besides moving, fseeko writes out pending output and is one of the calls C requires between
    // writing and reading on the same stream. It reports no position, so ftello is asked for it.
    if (::fseeko(m_stream, offset, WhenceOf(origin)) != 0) Raise(1078, SeekFailureCause());
    off_t pos = ::ftello(m_stream);
    if (pos < 0) RaiseSystem(1084);
    return pos;
}

int32_t HStdioFile::SetLength(int64_t size) {
    if (!m_stream) Raise(1093, kFileCauseInvalidFile);
    // Buffered output must go out first; written after the truncation, it could make the file
    // longer again.
    if (::fflush(m_stream) != 0 || platform::FileIO().Truncate(::fileno(m_stream), size) != 0) RaiseSystem(1100);
    return 0;
}

namespace {

// A line longer than a string can hold is refused rather than let its length wrap.
void AppendRaw(HString& out, const char* bytes, size_t count) {
    int32_t old = out.GetLength();
    int64_t length = int64_t{old} + static_cast<int64_t>(count);
    // The sum is made in 64 bits so that it cannot wrap. The limit keeps length + 1 within int32_t
    // as well.
    if (length >= INT32_MAX) throw HBadAllocException(kSource, 1143);
    char* text = out.GetBuffer(static_cast<int32_t>(length));
    std::memcpy(text + old, bytes, count);
    out.ReleaseBuffer(static_cast<int32_t>(length));
}

}  // namespace

// Returns 0 only if no byte could be read; an empty line gives 1 with an empty string. A last line
// without a line end is returned as it stands.
int32_t HStdioFile::ReadString(HString& out, int32_t keepLineEnd) {
    if (!m_stream) Raise(1143, kFileCauseInvalidFile);
    out.Assign("", 0);
    // The whole line in one piece, so a CR and its LF are never seen apart. Bytes are taken
    // straight from the stream's buffer (as getc does); NUL bytes stay part of the line.
    bool any = false;
    for (;;) {
#ifdef __GLIBC__
        char* p = m_stream->_IO_read_ptr;
        char* end = m_stream->_IO_read_end;
        if (p < end) {
            char* lf = static_cast<char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            size_t n = static_cast<size_t>((lf ? lf + 1 : end) - p);
            AppendRaw(out, p, n);
            // Moving the read pointer is what consumes the bytes. Without it the next pass, and
            // any later read on the stream, would see them again.
            m_stream->_IO_read_ptr += n;
            any = true;
            if (lf) break;
            continue;
        }
#endif
        // Reached when the buffer is empty. The refill hands over just one byte; the next pass
        // finds the rest in the buffer and takes it in bulk.
        int c = getc_unlocked(m_stream);  // refills the buffer
        if (c == EOF) break;
        char byte = static_cast<char>(c);
        AppendRaw(out, &byte, 1);
        any = true;
        if (c == '\n') break;
    }
    if (!any) return 0;
    int32_t length = out.GetLength();
    const char* text = out.GetText();
    if (text[length - 1] == '\n') {
        if (length >= 2 && text[length - 2] == '\r') {
            // "ab\r\n" has length 4. With keepLineEnd the CR at index 2 becomes LF and the text is
            // cut to 3, giving "ab\n"; without it the text is cut to 2, giving "ab".
            if (keepLineEnd) out.SetAt(length - 2, '\n');
            out.Truncate(length - (keepLineEnd ? 1 : 2));
        } else if (!keepLineEnd) {
            out.Truncate(length - 1);
        }
    }
    return 1;
}

// Takes at most size - 1 bytes per call, so a longer line comes back in pieces and only the piece
// that holds the LF is trimmed. With keepLineEnd a CR LF pair stays as it is, whereas ReadString
// reduces it to LF.
char* HStdioFile::ReadLine(char* buffer, int32_t size, int32_t keepLineEnd) {
    if (!m_stream) Raise(1123, kFileCauseInvalidFile);
    if (!buffer || size <= 0) return nullptr;
    if (!::fgets(buffer, size, m_stream)) return nullptr;
    if (!keepLineEnd) {
        size_t length = std::strlen(buffer);
        if (length && buffer[length - 1] == '\n') {
            buffer[--length] = '\0';
            if (length && buffer[length - 1] == '\r') buffer[--length] = '\0';
        }
    }
    return buffer;
}

int32_t HStdioFile::WriteString(const HString& text) { return WriteString(text.GetText(), text.GetLength()); }

int32_t HStdioFile::WriteString(const char* text, int32_t length) {
    if (!m_stream) Raise(1180, kFileCauseInvalidFile);
    // A negative length means the text ends at its NUL. Null or empty text writes nothing and
    // returns 0, which is not an error; a failed write raises.
    if (!text || (length < 0 && !*text) || length == 0) return 0;
    size_t count = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    if (::fwrite(text, 1, count, m_stream) != count) RaiseSystem(1190);
    return static_cast<int32_t>(count);
}

// Looks at the first line only and leaves the stream at the start of the file, whatever its
// position was before.
int32_t HStdioFile::HasMarkerLine(const char* prefix, const char* marker) {
    Seek(0, 0);
    HString line;
    int32_t got = ReadString(line, 0);
    Seek(0, 0);
    if (!got || !prefix || !marker) return 0;
    const char* text = line.GetText();
    // A UTF-8 byte order mark is stepped over, so the prefix is compared with the first real
    // character.
    if (line.GetLength() >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) text += 3;
    size_t prefixLength = std::strlen(prefix), markerLength = std::strlen(marker);
    if (std::strncmp(text, prefix, prefixLength) != 0 || markerLength == 0) return 0;
    // The marker must end at a space or at the end of the line. With prefix "#" and marker "v1",
    // the line "# v10 v1" fails at the first hit because a 0 follows, then matches at the second.
    for (const char* at = std::strstr(text + prefixLength, marker); at; at = std::strstr(at + 1, marker)) {
        char after = at[markerLength];
        if (after == '\0' || after == ' ') return 1;
    }
    return 0;
}

// ---- HFileIterator ------------------------------------------------------------------------

void HFileIterator::Attach(HFile* file) {
    m_file = file;
    m_length = m_windowStart = m_index = 0;
    m_window.Assign("", 0);
    if (!file) return;
    m_length = file->GetLength();
    int64_t pos = file->GetPosition();
    if (pos >= m_length) {
        // At the end of the file the window is filled with the bytes before the position, so
        // stepping back needs no new read. With length and position 10 and a larger kWindowSize,
        // the window holds bytes 0 to 9 and m_index is 10.
        int64_t count = pos < kWindowSize ? pos : kWindowSize;
        LoadWindow(pos - count, count);
        m_index = m_window.GetLength();
    } else {
        LoadWindow(pos, kWindowSize);
        m_index = 0;
    }
}

void HFileIterator::LoadWindow(int64_t start, int64_t count) {
    m_windowStart = start;
    m_window.Assign("", 0);
    if (count <= 0) return;
    // Seeks before each load, so iterators on the same file do not depend on where another one
    // left it. The file position ends up behind the window and is not restored.
    m_file->Seek(start, 0);
    char* buf = m_window.GetBuffer(static_cast<int32_t>(count));
    uint32_t n = m_file->Read(buf, static_cast<uint32_t>(count));
    // The window takes the length actually read, which near the end of the file is less than
    // count. The bounds tests use that length and not kWindowSize.
    m_window.ReleaseBuffer(static_cast<int32_t>(n));
}

uint8_t HFileIterator::WindowByte(int64_t index) const {
    if (index < 0 || index >= m_window.GetLength()) return 0;
    return static_cast<uint8_t>(m_window.GetText()[index]);
}

uint8_t HFileIterator::ReadByteAt(int64_t offset) {
    // Reads one byte outside the window without reloading it, and puts the file position back, so
    // peeking changes neither the iterator nor the file position.
    int64_t saved = m_file->GetPosition();
    m_file->Seek(offset, 0);
    unsigned char b = kNoByte;
    uint32_t n = m_file->Read(&b, 1);
    m_file->Seek(saved, 0);
    return n == 1 ? b : kNoByte;
}

int64_t HFileIterator::GetPosition() const { return m_windowStart + m_index; }
int64_t HFileIterator::GetLength() const { return m_length; }
// m_index is -1 after a step back past the first byte, and the position is then below the length
// although there is no current byte; hence the extra test.
bool HFileIterator::HasMore() const { return m_index >= 0 && GetPosition() < m_length; }
bool HFileIterator::IsAtBegin() const { return GetPosition() == 0; }
bool HFileIterator::IsAtEnd() const { return GetPosition() == m_length; }
// kNoByte is itself a byte value that a file may contain, so the result alone does not prove the
// end; HasMore does.
uint8_t HFileIterator::GetCurrent() const { return HasMore() ? WindowByte(m_index) : kNoByte; }

uint8_t HFileIterator::Advance() {
    if (!m_file) Raise(699, kFileCauseInvalidFile);
    int64_t windowLength = m_window.GetLength();
    if (m_index > windowLength) return kNoByte;
    ++m_index;
    if (m_index == windowLength) {
        // At the end of the file the window stays and m_index rests just behind its last byte. The
        // position then equals m_length, and StepBack can return to the last byte without reading.
        if (m_windowStart + windowLength >= m_length) return kNoByte;
        LoadWindow(m_windowStart + windowLength, kWindowSize);
        m_index = 0;
    }
    return WindowByte(m_index);
}

uint8_t HFileIterator::StepBack() {
    if (!m_file) Raise(731, kFileCauseInvalidFile);
    if (m_index < 0) return kNoByte;
    if (m_index == 0) {
        if (m_windowStart == 0) {
            // Marks the place before the first byte. Another StepBack stays there, and Advance
            // brings the index back to 0.
            m_index = -1;
            return kNoByte;
        }
        // Loads the stretch that ends just before the current window. With m_windowStart at 10 and
        // a larger kWindowSize it reads bytes 0 to 9 and lands on index 9; the next Advance loads
        // a window from 10 again.
        int64_t count = m_windowStart < kWindowSize ? m_windowStart : kWindowSize;
        LoadWindow(m_windowStart - count, count);
        if (m_window.GetLength() == 0) Raise(761, kFileCauseBadSeek);
        m_index = m_window.GetLength() - 1;
        return WindowByte(m_index);
    }
    --m_index;
    return WindowByte(m_index);
}

uint8_t HFileIterator::PeekNext() {
    if (!m_file) Raise(776, kFileCauseInvalidFile);
    // Before the first byte m_index is -1, so this yields byte 0, the one Advance would move to.
    if (m_index + 1 < m_window.GetLength()) return WindowByte(m_index + 1);
    if (m_windowStart + m_window.GetLength() >= m_length) return kNoByte;
    return ReadByteAt(m_windowStart + m_index + 1);
}

uint8_t HFileIterator::PeekPrevious() {
    if (!m_file) Raise(803, kFileCauseInvalidFile);
    if (m_index > 0) return WindowByte(m_index - 1);
    if (m_windowStart == 0) return kNoByte;
    return ReadByteAt(m_windowStart - 1);
}

HInputIterator& HFileIterator::Next() {
    Advance();
    return *this;
}

HInputIterator& HFileIterator::Previous() {
    StepBack();
    return *this;
}

// Signed: negative when this iterator stands before the other. The number has a meaning only if
// both are on the same file.
int64_t HFileIterator::Distance(const HFileIterator& other) const { return GetPosition() - other.GetPosition(); }

// Both iterators then refer to the same HFile, but each has its own window and index, so moving
// one does not move the other.
void HFileIterator::Assign(const HFileIterator& other) {
    m_file = other.m_file;
    m_length = other.m_length;
    m_windowStart = other.m_windowStart;
    m_index = other.m_index;
    m_window = other.m_window;
}
