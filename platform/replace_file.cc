// Temporary-and-rename rewriting of files, with the fsyncs that make the rename durable.
#include "platform/replace_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_io.h"
#include "platform/random.h"

namespace platform {

namespace {

// Gives two digits per byte, high half first: 0x3f becomes "3f". bytes must not exceed 16, the
// size of raw.
std::string RandomHex(size_t bytes) {
    static const char kDigits[] = "0123456789abcdef";
    unsigned char raw[16];
    SecureRandomBytes(raw, bytes);
    std::string out;
    for (size_t i = 0; i < bytes; ++i) {
        out += kDigits[raw[i] >> 4];
        out += kDigits[raw[i] & 15];
    }
    return out;
}

int WriteAll(int fd, const char* data, size_t count) {
    HFileIO& io = FileIO();
    while (count > 0) {
        ssize_t n = io.Write(fd, data, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A write that makes no progress is reported as a full disk; otherwise the loop would
        // never end.
        if (n == 0) return ENOSPC;
        data += n;
        count -= static_cast<size_t>(n);
    }
    return 0;
}

// The stream's buffer drains through FileIO like every other write.
ssize_t StreamWrite(void* cookie, const char* data, size_t count) {
    // The cookie is the address of m_fd, read at each call, so the descriptor must stay open for
    // as long as the stream can still flush.
    int err = WriteAll(*static_cast<int*>(cookie), data, count);
    if (err == 0) return static_cast<ssize_t>(count);
    errno = err;
    return -1;
}

}  // namespace

HReplacingFile::~HReplacingFile() { Discard(); }

void HReplacingFile::Discard() {
    // fclose may flush buffered bytes through StreamWrite, so it has to come before m_fd is closed
    // and reset.
    if (m_stream) fclose(m_stream);  // the descriptor is ours to close
    m_stream = nullptr;
    if (m_fd >= 0) FileIO().Close(m_fd);
    m_fd = -1;
    if (!m_temp.empty()) FileIO().Unlink(m_temp.c_str());
    m_temp.clear();
}

// Callers pass errno as an argument, so its value is taken before the cleanup in Discard can
// change it.
int HReplacingFile::Fail(const char* step, int err) {
    m_failedStep = step;
    Discard();
    return err;
}

int HReplacingFile::Open(const std::string& target, mode_t mode) {
    Discard();
    m_installed = false;
    m_target = target;
    std::string folder = FolderOf(target);
    size_t slash = target.rfind('/');
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    HFileIO& io = FileIO();
    // A leading dot and the ".tmp" ending keep folder readers from taking it for a real entry.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Eight random bytes give 16 digits, so "a.conf" becomes ".a.conf.", 16 digits and ".tmp".
        // O_EXCL turns a name already in use into EEXIST and another attempt.
        std::string temp = folder + "/." + base + "." + RandomHex(8) + ".tmp";
        int fd = io.Open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return Fail("open", errno);
        }
        m_fd = fd;
        // The name is recorded only once the file is ours, so Discard cannot unlink a file that
        // someone else created.
        m_temp = temp;
        // The umask would strip bits from a mode given to open; fchmod sets them exactly.
        if (fchmod(fd, mode) != 0) return Fail("fchmod", errno);
        return 0;
    }
    return Fail("open", EEXIST);
}

int HReplacingFile::Write(const void* data, size_t count) {
    if (m_fd < 0) return EBADF;
    // Bytes still in the stream's buffer go out first, so that mixed stream and direct writes keep
    // their order. EIO stands in when errno is 0, since returning 0 would mean success.
    if (m_stream && fflush(m_stream) != 0) return Fail("fflush", errno ? errno : EIO);
    int err = WriteAll(m_fd, static_cast<const char*>(data), count);
    return err ? Fail("write", err) : 0;
}

FILE* HReplacingFile::GetStream() {
    if (!m_stream && m_fd >= 0) {
        cookie_io_functions_t functions{};
        functions.write = StreamWrite;
        m_stream = fopencookie(&m_fd, "wb", functions);
    }
    return m_stream;
}

int HReplacingFile::Finish(bool keepExisting) {
    if (m_fd < 0) return Fail("open", EBADF);
    if (m_stream) {
        // ferror catches an earlier stream write that failed, even when nothing is left to flush
        // now.
        if (fflush(m_stream) != 0 || ferror(m_stream)) return Fail("fflush", errno ? errno : EIO);
        fclose(m_stream);
        m_stream = nullptr;
    }
    HFileIO& io = FileIO();
    // The content must reach the disk before the rename, or a power loss could leave the target's
    // name on incomplete data.
    if (io.Sync(m_fd) != 0) return Fail("fsync", errno);
    int fd = m_fd;
    // Reset before closing, so that Discard does not close the same descriptor again if Close
    // reports an error.
    m_fd = -1;
    if (io.Close(fd) != 0) return Fail("fclose", errno);
    if (io.Rename(m_temp.c_str(), m_target.c_str(), keepExisting) != 0) return Fail("rename", errno);
    // The temporary's name no longer exists; clearing it keeps Discard from unlinking it.
    m_temp.clear();
    m_installed = true;
    int err = SyncFolder(FolderOf(m_target));
    // Fail is not used here because there is nothing left to undo.
    if (err != 0) m_failedStep = "fsync";
    return err;
}

int HReplacingFile::Commit() { return Finish(false); }

int HReplacingFile::CommitNew() { return Finish(true); }

int ReplaceFileContent(const std::string& path, std::string_view content, mode_t mode) {
    HReplacingFile file;
    if (int err = file.Open(path, mode)) return err;
    if (int err = file.Write(content.data(), content.size())) return err;
    return file.Commit();
}

mode_t ReplacementMode(const std::string& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
    // The umask can be read only by setting one, so it is put back at once. With a mask of 022 a
    // new file gets 0644.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace platform
