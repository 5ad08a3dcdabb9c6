// The multipart/form-data reader and the upload temporary files.
#include "server/multipart.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_io.h"
#include "platform/random.h"
#include "platform/share_file.h"
#include "platform/signals.h"
#include "server/cgi_args.h"
#include "server/cgi_text.h"
#include "server/request_body.h"
#include "server/sjis_text.h"
#include "tktools/char_class.h"
#include "tktools/exceptions.h"

namespace {

constexpr size_t kLineMax = 4096;

// The last path component, after the last '/' or '\\' that is not the second byte of a
// Shift_JIS character.
std::string LastPathComponent(const std::string& path) {
    size_t start = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        if (IsSjisLeadByte(c)) {
            ++i;
            continue;
        }
        if (c == '/' || c == '\\') start = i + 1;
    }
    return path.substr(start);
}

// The attribute value after `attr="` up to the next double quote; empty when absent.
std::string Attribute(std::string_view line, const char* attr) {
    std::string key = std::string(attr) + "=\"";
    size_t at = 0;
    // The attribute must stand as a word of its own: "name" is not found inside "filename".
    for (;;) {
        at = line.find(key, at);
        if (at == std::string_view::npos) return std::string();
        if (at == 0 || line[at - 1] == ' ' || line[at - 1] == ';' || line[at - 1] == '\t') break;
        at += key.size();
    }
    size_t begin = at + key.size();
    size_t end = line.find('"', begin);
    if (end == std::string_view::npos) end = line.size();
    return std::string(line.substr(begin, end - begin));
}

void MakeFolder(const std::string& folder) {
    std::string path;
    for (size_t i = 0; i <= folder.size(); ++i) {
        if (i == folder.size() || ((folder[i] == '/' || folder[i] == '\\') && i > 0)) {
            path = folder.substr(0, i);
            if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
                throw HFileException("MultiPart", __LINE__, GetFileErrorCause());
        }
    }
}

// Reads the body in lines of at most 4096 bytes and knows whether a piece starts a line, so
// that the tail of an over-long line is never taken for a boundary.
class PartLines {
public:
    PartLines(HRequestBody& body, const std::string& boundary) : m_body(body), m_boundary(boundary) {}

    bool Next() {
        m_startsLine = m_prevEnded;
        m_len = m_body.ReadLine(m_buf, kLineMax);
        if (m_len == 0) return false;
        m_prevEnded = m_buf[m_len - 1] == '\n';
        return true;
    }
    const char* Data() const { return m_buf; }
    size_t Length() const { return m_len; }
    bool StartsLine() const { return m_startsLine; }
    bool IsEmptyLine() const {
        return m_startsLine && (m_len == 1 || (m_len == 2 && m_buf[0] == '\r')) && m_buf[m_len - 1] == '\n';
    }
    bool StartsWith(const char* prefix) const { return m_startsLine && StartsWithNoCase(m_buf, m_len, prefix); }
    // Exact comparison: a line that differs only in letter case is content.
    bool IsBoundary() const {
        return m_startsLine && m_len >= m_boundary.size() &&
               std::memcmp(m_buf, m_boundary.data(), m_boundary.size()) == 0;
    }
    // 0 for the closing boundary, 1 for another part.
    int BoundaryResult() const {
        size_t b = m_boundary.size();
        if (m_len < b + 2) return 1;
        return (m_buf[b] == '-' && m_buf[b + 1] == '-') ? 0 : 1;
    }

private:
    HRequestBody& m_body;
    const std::string& m_boundary;
    char m_buf[kLineMax];
    size_t m_len = 0;
    bool m_startsLine = true;
    bool m_prevEnded = true;
};

// Splits off the line end that may belong to the next boundary: CR LF, LF or a lone CR.
size_t HeldTail(const std::string& s) {
    size_t n = s.size();
    if (n >= 2 && s[n - 2] == '\r' && s[n - 1] == '\n') return 2;
    if (n >= 1 && (s[n - 1] == '\n' || s[n - 1] == '\r')) return 1;
    return 0;
}

// Reads a part's header lines up to the empty line: 2 when the body follows, the boundary
// result when a boundary came first, -1 when the input ended.
template <typename F>
int ReadPartHeaders(PartLines& lines, F onHeader) {
    while (lines.Next()) {
        if (lines.IsBoundary()) return lines.BoundaryResult();
        if (lines.IsEmptyLine()) return 2;
        onHeader();
    }
    return -1;
}

int ReadFilePart(PartLines& lines, HFileItem& item, const std::string& folder) {
    int headers = ReadPartHeaders(lines, [&] {
        if (lines.StartsWith("Content-Type:"))
            item.SetContentType(TrimBlanks(std::string_view(lines.Data() + 13, lines.Length() - 13)));
    });
    if (headers != 2) return headers;
    MakeFolder(folder);
    HUploadTempFile file;
    file.Open(folder);
    std::string held, piece;
    while (lines.Next()) {
        if (lines.IsBoundary()) {
            // The held line end precedes the boundary and is not part of the file.
            int64_t size = file.GetLength();
            item.m_tempPath = file.GetPath();
            item.m_size = size <= INT32_MAX ? static_cast<int32_t>(size) : -1;
            item.m_dataOffset = 0;
            item.m_dataLength = item.m_size;
            file.Close();
            return lines.BoundaryResult();
        }
        piece.assign(held);
        piece.append(lines.Data(), lines.Length());
        size_t tail = HeldTail(piece);
        file.Write(piece.data(), piece.size() - tail);
        held.assign(piece, piece.size() - tail, tail);
    }
    return -1;  // the temporary file is deleted with `file`
}

int ReadTextPart(PartLines& lines, std::string& value) {
    value.clear();
    int headers = ReadPartHeaders(lines, [] {});
    if (headers != 2) return headers;
    while (lines.Next()) {
        if (lines.IsBoundary()) {
            // The line end before the boundary belongs to it; then one more CR, as the
            // system always did.
            if (!value.empty() && value.back() == '\n') value.pop_back();
            if (!value.empty() && value.back() == '\r') value.pop_back();
            if (!value.empty() && value.back() == '\r') value.pop_back();
            ConvertTextToSjis(value);
            return lines.BoundaryResult();
        }
        value.append(lines.Data(), lines.Length());
    }
    value.clear();
    return -1;
}

// The upload temporaries that exist right now, for a signal that ends the process early (a web
// server giving up on the request, or the request's own time limit): the handler removes them,
// then the signal does what it did before. The table grows by blocks, each linked in once it is
// whole, and only while the ending signals wait, so that the handler always walks a whole chain;
// a slot's path is written before the slot is marked used.
constexpr int kTrackedPerBlock = 64;
struct TrackedPath {
    volatile sig_atomic_t used;
    char path[PATH_MAX];
};
struct TrackedBlock {
    TrackedPath slots[kTrackedPerBlock];
    TrackedBlock* volatile next;
};
TrackedBlock g_tracked;
constexpr int kEndingSignals[] = {SIGTERM, platform::kTimeLimitSignal};
constexpr int kEndingSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];
struct sigaction g_previousEnding[kEndingSignalCount];
bool g_endingWatched = false;

extern "C" void RemoveUploadsOnEnding(int sig) {
    for (TrackedBlock* block = &g_tracked; block != nullptr; block = block->next)
        for (auto& t : block->slots)
            if (t.used) ::unlink(t.path);
    for (int i = 0; i < kEndingSignalCount; ++i)
        if (kEndingSignals[i] == sig) ::sigaction(sig, &g_previousEnding[i], nullptr);
    ::raise(sig);
}

void (*g_afterUploadCreated)() = nullptr;

// Puts the removing handler in place (once) for each ending signal that the process does not
// ignore.
void WatchEndingSignals() {
    if (g_endingWatched) return;
    g_endingWatched = true;
    for (int i = 0; i < kEndingSignalCount; ++i) {
        struct sigaction current;
        // A process told to ignore a signal keeps ignoring it.
        if (::sigaction(kEndingSignals[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
        struct sigaction mine {};
        mine.sa_handler = RemoveUploadsOnEnding;
        sigfillset(&mine.sa_mask);
        ::sigaction(kEndingSignals[i], &mine, &g_previousEnding[i]);
    }
}

// A slot for an upload about to be made, the table grown by a block when every slot is used; null
// when there is no memory for one. Called while the ending signals wait.
TrackedPath* FreeSlot() {
    TrackedBlock* last = &g_tracked;
    for (TrackedBlock* block = &g_tracked; block != nullptr; block = block->next) {
        for (auto& t : block->slots)
            if (!t.used) return &t;
        last = block;
    }
    TrackedBlock* grown = new (std::nothrow) TrackedBlock{};
    if (grown == nullptr) return nullptr;
    last->next = grown;
    return &grown->slots[0];
}

void UntrackUpload(const std::string& path) {
    for (TrackedBlock* block = &g_tracked; block != nullptr; block = block->next)
        for (auto& t : block->slots)
            if (t.used && path == t.path) t.used = 0;
}

}  // namespace

// ---- HUploadTempFile

void SetAfterUploadCreatedHook(void (*hook)()) { g_afterUploadCreated = hook; }

HUploadTempFile::HUploadTempFile() {
    m_buffer.reset(new (std::nothrow) char[kBufferSize]);
    if (!m_buffer) throw HMemoryException("MultiPart", 42);
}

HUploadTempFile::~HUploadTempFile() {
    if (m_fd < 0) return;
    try {
        Drain();
    } catch (...) {
        // The file is being discarded; a failed write changes nothing.
    }
    ::close(m_fd);
    ::unlink(m_path.c_str());
    UntrackUpload(m_path);
}

void HUploadTempFile::Open(const std::string& folder) {
    if (m_fd >= 0) return;
    std::string dir = folder;
    if (dir.empty()) throw HFileException("MultiPart", __LINE__, kFileCauseBadPath);
    if (dir.back() != '/' && dir.back() != '\\') dir.push_back('/');
    for (int tries = 0; tries < 100 && m_fd < 0; ++tries) {
        uint32_t r = 0;
        platform::SecureRandomBytes(&r, sizeof r);
        char name[32];
        std::snprintf(name, sizeof name, "%05x%010x", static_cast<unsigned>(::getpid()), r);
        std::string path = dir + name;
        // An ending signal between the file's making and its tracking would leave it behind: it
        // waits until the handler knows the file.
        WatchEndingSignals();
        sigset_t ending, before;
        sigemptyset(&ending);
        for (int signal : kEndingSignals) sigaddset(&ending, signal);
        ::sigprocmask(SIG_BLOCK, &ending, &before);
        // A path too long for the table is left to the daily purge of old temporaries.
        TrackedPath* slot = path.size() < PATH_MAX ? FreeSlot() : nullptr;
        if (slot == nullptr && path.size() < PATH_MAX) {
            ::sigprocmask(SIG_SETMASK, &before, nullptr);
            throw HMemoryException("MultiPart", __LINE__);
        }
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const int openError = errno;
        if (m_fd >= 0) {
            m_path = path;
            if (g_afterUploadCreated != nullptr) g_afterUploadCreated();
            if (slot != nullptr) {
                std::memcpy(slot->path, path.c_str(), path.size() + 1);
                slot->used = 1;
            }
        }
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        errno = openError;
        if (m_fd < 0 && openError != EEXIST) break;
    }
    if (m_fd < 0) throw HFileException("MultiPart", __LINE__, GetFileErrorCause());
}

void HUploadTempFile::WriteOut(const char* data, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(m_fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) throw HFileException("MultiPart", __LINE__, w < 0 ? GetFileErrorCause() : kFileCauseDiskFull);
        data += w;
        n -= static_cast<size_t>(w);
    }
}

void HUploadTempFile::Drain() {
    size_t n = m_buffered;
    m_buffered = 0;
    if (n > 0) WriteOut(m_buffer.get(), n);
}

void HUploadTempFile::Write(const char* data, size_t n) {
    if (n > kBufferSize) {
        Drain();
        WriteOut(data, n);
        return;
    }
    size_t space = kBufferSize - m_buffered;
    if (n > space) {
        std::memcpy(m_buffer.get() + m_buffered, data, space);
        m_buffered = kBufferSize;
        Drain();
        data += space;
        n -= space;
    }
    std::memcpy(m_buffer.get() + m_buffered, data, n);
    m_buffered += n;
}

void HUploadTempFile::Flush() {
    Drain();
    if (m_fd >= 0) ::fsync(m_fd);
}

void HUploadTempFile::Close() {
    if (m_fd < 0) return;
    Drain();
    ::close(m_fd);
    m_fd = -1;
}

void HUploadTempFile::SetLength(int64_t n) {
    Drain();
    if (::ftruncate(m_fd, n) != 0) throw HFileException("MultiPart", __LINE__, GetFileErrorCause());
}

int64_t HUploadTempFile::GetLength() {
    Drain();
    struct stat st;
    if (::fstat(m_fd, &st) != 0) return -1;
    return st.st_size;
}

// ---- HFileItem

HFileItem::~HFileItem() {
    if (m_tempPath.empty()) return;
    ::unlink(m_tempPath.c_str());
    UntrackUpload(m_tempPath);
}

void HFileItem::SetContentType(std::string_view type) {
    m_contentType.assign(type);
    size_t slash = m_contentType.find('/');
    if (slash == std::string::npos) {
        m_mainType = m_contentType;
        m_subType.clear();
    } else {
        m_mainType = m_contentType.substr(0, slash);
        m_subType = m_contentType.substr(slash + 1);
    }
}

bool HFileItem::MoveTo(const std::string& target) {
    if (m_tempPath.empty()) return false;
    // The upload's bytes reach the disk before its new name does; the rename replaces an
    // existing target in one step (never deleted first) and syncs both folders.
    platform::HFileIO& io = platform::FileIO();
    int fd = io.Open(m_tempPath.c_str(), O_RDONLY, 0);
    if (fd < 0) return false;
    bool synced = io.Sync(fd) == 0;
    io.Close(fd);
    if (!synced) return false;
    // A failed folder sync comes after the rename: the file is in its place all the same.
    if (!platform::RenamePath(m_tempPath.c_str(), target.c_str(), false) && ::access(m_tempPath.c_str(), F_OK) == 0)
        return false;
    UntrackUpload(m_tempPath);
    m_tempPath.clear();
    return true;
}

bool HFileItem::ReadContents(std::string& out) const {
    out.clear();
    if (m_tempPath.empty()) return false;
    int fd = ::open(m_tempPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) out.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return true;
}

// ---- HMultiPart

void HMultiPart::Read(int64_t length, const std::string& boundary) {
    HRequestBody body(GetRequestInput(), length);
    Read(body, boundary);
}

void HMultiPart::Read(HRequestBody& body, const std::string& boundary) {
    PartLines lines(body, boundary);
    int result = -1;
    while (lines.Next()) {
        if (lines.IsBoundary()) {
            result = lines.BoundaryResult();
            break;
        }
    }
    if (result < 0) return;  // no part at all
    HFileItem* current = nullptr;
    while (result == 1) {
        bool found = false;
        while (lines.Next()) {
            if (lines.StartsWith("Content-Disposition: form-data;")) {
                found = true;
                break;
            }
        }
        if (!found) {
            result = -1;
            break;
        }
        std::string_view line(lines.Data(), lines.Length());
        std::string name = Attribute(line, "name");
        std::string fileName = Attribute(line, "filename");
        if (!fileName.empty()) {
            m_items.push_back(std::make_unique<HFileItem>(name));
            HFileItem* item = m_items.back().get();
            result = ReadFilePart(lines, *item, m_tempFolder);
            if (result < 0) {
                m_items.pop_back();  // the item of this part, not an older one of its name
                current = nullptr;
                break;
            }
            ConvertTextToSjis(fileName);
            fileName = LastPathComponent(fileName);
            for (char& c : fileName)
                if (c == ' ') c = '_';
            item->m_value.SetString(fileName.data(), static_cast<int32_t>(fileName.size()));
            m_args.Add(name).GetValue().SetString(fileName.data(), static_cast<int32_t>(fileName.size()));
            current = item;
        } else {
            std::string value;
            result = ReadTextPart(lines, value);
            if (result >= 0) {
                if (current != nullptr && (value.find(".type") != std::string::npos ||
                                           value.find(".Type") != std::string::npos ||
                                           value.find(".TYPE") != std::string::npos)) {
                    std::string extended = current->m_value.AsString();
                    if (extended.find('.') == std::string::npos && value[0] != '.') extended.push_back('.');
                    size_t slash = value.find('/');
                    extended.append(value, 0, slash);
                    if (slash != std::string::npos) current->m_contentType = value.substr(slash + 1);
                    current->m_value.SetString(extended.data(), static_cast<int32_t>(extended.size()));
                } else {
                    m_args.Add(name).GetValue().Parse(value.data(), static_cast<int32_t>(value.size()));
                }
            }
            current = nullptr;
        }
    }
    if (result < 0) m_uploadFailed = 1;
}

HFileItem* HMultiPart::FindByName(std::string_view name) {
    for (auto& item : m_items)
        if (CompareArgNames(item->m_name, name) == 0) return item.get();
    return nullptr;
}

HFileItem* HMultiPart::GetFileByIndex(int n) { return FindByName(std::to_string(n)); }

void HMultiPart::RemoveAll() {
    m_items.clear();
    m_uploadFailed = 0;
}
