// SCGI header blocks: see scgi.h.
#include "platform/scgi.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

bool IsDecimal(std::string_view text) {
    // Without this an empty value would pass as a number.
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Reads exactly n bytes; false when the connection ends or fails first.
bool ReadExactly(int fd, char* buf, size_t n) {
    while (n > 0) {
        ssize_t got = ::read(fd, buf, n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        buf += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

}  // namespace

// Each pass takes one name and value off the front. For CONTENT_LENGTH with value "5", nameEnd is
// 14 and valueEnd 16, so 17 bytes are removed.
bool ParseScgiHeaders(std::string_view block, ScgiHeaders& out) {
    out.clear();
    bool scgi = false;
    while (!block.empty()) {
        const size_t nameEnd = block.find('\0');
        if (nameEnd == std::string_view::npos) return false;
        const std::string_view name = block.substr(0, nameEnd);
        const size_t valueEnd = block.find('\0', nameEnd + 1);
        if (valueEnd == std::string_view::npos) return false;
        const std::string_view value = block.substr(nameEnd + 1, valueEnd - nameEnd - 1);
        if (name.empty() || name.find('=') != std::string_view::npos) return false;
        // out is empty only at the first header, so this fixes which one must lead.
        if (out.empty() && (name != "CONTENT_LENGTH" || !IsDecimal(value))) return false;
        if (name == "SCGI") scgi = value == "1";
        out.emplace_back(name, value);
        block.remove_prefix(valueEnd + 1);
    }
    // Still false for an empty block or one without the SCGI header; if that header is repeated,
    // the last one decides.
    return scgi;
}

bool ReadScgiHeaders(int fd, std::string& block, ScgiHeaders& out) {
    out.clear();
    block.clear();
    size_t length = 0;
    int digits = 0;
    for (;;) {
        char c;
        if (!ReadExactly(fd, &c, 1)) return false;
        if (c == ':') break;
        // At most 8 digits, leading zeros included, keep length below 100,000,000, so the
        // multiplication cannot overflow.
        if (c < '0' || c > '9' || ++digits > 8) return false;
        length = length * 10 + static_cast<size_t>(c - '0');
    }
    if (digits == 0 || length > kMaxScgiHeaderBytes) return false;
    // The extra byte is for the comma, which is read together with the block and dropped before
    // parsing.
    block.assign(length + 1, '\0');
    if (!ReadExactly(fd, block.data(), block.size()) || block.back() != ',') return false;
    block.pop_back();
    return ParseScgiHeaders(block, out);
}

void ScgiEnvironment(std::string& block, const ScgiHeaders& headers, std::vector<char*>& entries) {
    entries.clear();
    entries.reserve(headers.size() + 1);
    for (const auto& [name, value] : headers) {
        if (name == "SCGI") continue;
        // The offset into block gives a writable pointer to the name, so the headers must view
        // this very block, not a copy.
        char* entry = block.data() + (name.data() - block.data());
        // The value's own NUL ends the entry: HOST NUL a NUL becomes "HOST=a".
        entry[name.size()] = '=';
        const size_t named = name.size() + 1;
        // The compared length includes the '=', so HTTP_A does not match an entry for HTTP_AB.
        auto same = std::find_if(entries.begin(), entries.end(),
                                 [&](const char* e) { return std::strncmp(e, entry, named) == 0; });
        if (same != entries.end()) {
            *same = entry;
        } else {
            entries.push_back(entry);
        }
    }
    entries.push_back(nullptr);
}

bool IsListeningSocket(int fd) {
    int listening = 0;
    socklen_t size = sizeof listening;
    // On a descriptor that is no socket getsockopt fails, and on a connected socket the option is
    // 0; both give false.
    return ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening != 0;
}

}  // namespace platform
