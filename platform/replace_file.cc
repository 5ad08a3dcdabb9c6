// Temporary-and-rename rewriting of files, with the fsyncs that make the rename durable.
#include "platform/replace_file.h"

#include "platform/random.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

int SyncFolder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = fsync(fd) == 0 ? 0 : errno;
    close(fd);
    return err;
}

ReplacingFile::~ReplacingFile() {
    if (stream_) fclose(stream_);
    if (!temp_.empty()) unlink(temp_.c_str());
}

int ReplacingFile::Fail(const char* step, int err) {
    failed_step_ = step;
    if (stream_) fclose(stream_);
    stream_ = nullptr;
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
    return err;
}

int ReplacingFile::Open(const std::string& target, mode_t mode) {
    target_ = target;
    std::string folder = FolderOf(target);
    size_t slash = target.rfind('/');
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // A leading dot and the ".tmp" ending keep folder readers from taking it for a real entry.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string temp = folder + "/." + base + "." + RandomHex(8) + ".tmp";
        int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return Fail("open", errno);
        }
        temp_ = temp;
        if (fchmod(fd, mode) != 0) {
            int err = errno;
            close(fd);
            return Fail("fchmod", err);
        }
        stream_ = fdopen(fd, "wb");
        if (!stream_) {
            int err = errno;
            close(fd);
            return Fail("fdopen", err);
        }
        return 0;
    }
    return Fail("open", EEXIST);
}

int ReplacingFile::Commit() {
    if (!stream_) return Fail("open", EBADF);
    if (fflush(stream_) != 0 || ferror(stream_)) return Fail("fflush", errno ? errno : EIO);
    if (fsync(fileno(stream_)) != 0) return Fail("fsync", errno);
    FILE* s = stream_;
    stream_ = nullptr;
    if (fclose(s) != 0) return Fail("fclose", errno);
    if (rename(temp_.c_str(), target_.c_str()) != 0) return Fail("rename", errno);
    temp_.clear();
    int err = SyncFolder(FolderOf(target_));
    if (err != 0) failed_step_ = "fsync";
    return err;
}

int ReplaceFileContent(const std::string& path, std::string_view content, mode_t mode) {
    ReplacingFile file;
    if (int err = file.Open(path, mode)) return err;
    if (!content.empty() && fwrite(content.data(), 1, content.size(), file.stream()) != content.size())
        return errno ? errno : EIO;
    return file.Commit();
}

}  // namespace platform
