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
        if (n == 0) return ENOSPC;
        data += n;
        count -= static_cast<size_t>(n);
    }
    return 0;
}

// The stream's buffer drains through FileIO like every other write.
ssize_t StreamWrite(void* cookie, const char* data, size_t count) {
    int err = WriteAll(*static_cast<int*>(cookie), data, count);
    if (err == 0) return static_cast<ssize_t>(count);
    errno = err;
    return -1;
}

}  // namespace

ReplacingFile::~ReplacingFile() { Discard(); }

void ReplacingFile::Discard() {
    if (stream_) fclose(stream_);  // the descriptor is ours to close
    stream_ = nullptr;
    if (fd_ >= 0) FileIO().Close(fd_);
    fd_ = -1;
    if (!temp_.empty()) FileIO().Unlink(temp_.c_str());
    temp_.clear();
}

int ReplacingFile::Fail(const char* step, int err) {
    failed_step_ = step;
    Discard();
    return err;
}

int ReplacingFile::Open(const std::string& target, mode_t mode) {
    Discard();
    installed_ = false;
    target_ = target;
    std::string folder = FolderOf(target);
    size_t slash = target.rfind('/');
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    HFileIO& io = FileIO();
    // A leading dot and the ".tmp" ending keep folder readers from taking it for a real entry.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string temp = folder + "/." + base + "." + RandomHex(8) + ".tmp";
        int fd = io.Open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return Fail("open", errno);
        }
        fd_ = fd;
        temp_ = temp;
        if (fchmod(fd, mode) != 0) return Fail("fchmod", errno);
        return 0;
    }
    return Fail("open", EEXIST);
}

int ReplacingFile::Write(const void* data, size_t count) {
    if (fd_ < 0) return EBADF;
    if (stream_ && fflush(stream_) != 0) return Fail("fflush", errno ? errno : EIO);
    int err = WriteAll(fd_, static_cast<const char*>(data), count);
    return err ? Fail("write", err) : 0;
}

FILE* ReplacingFile::stream() {
    if (!stream_ && fd_ >= 0) {
        cookie_io_functions_t functions{};
        functions.write = StreamWrite;
        stream_ = fopencookie(&fd_, "wb", functions);
    }
    return stream_;
}

int ReplacingFile::Finish(bool keepExisting) {
    if (fd_ < 0) return Fail("open", EBADF);
    if (stream_) {
        if (fflush(stream_) != 0 || ferror(stream_)) return Fail("fflush", errno ? errno : EIO);
        fclose(stream_);
        stream_ = nullptr;
    }
    HFileIO& io = FileIO();
    if (io.Sync(fd_) != 0) return Fail("fsync", errno);
    int fd = fd_;
    fd_ = -1;
    if (io.Close(fd) != 0) return Fail("fclose", errno);
    if (io.Rename(temp_.c_str(), target_.c_str(), keepExisting) != 0) return Fail("rename", errno);
    temp_.clear();
    installed_ = true;
    int err = SyncFolder(FolderOf(target_));
    if (err != 0) failed_step_ = "fsync";
    return err;
}

int ReplacingFile::Commit() { return Finish(false); }

int ReplacingFile::CommitNew() { return Finish(true); }

int ReplaceFileContent(const std::string& path, std::string_view content, mode_t mode) {
    ReplacingFile file;
    if (int err = file.Open(path, mode)) return err;
    if (int err = file.Write(content.data(), content.size())) return err;
    return file.Commit();
}

mode_t ReplacementMode(const std::string& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace platform
