// Bounded reading of the request body.
#include "server/request_body.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {
// Reads the request body through one fixed buffer. ReadLine and Read copy from it and call Fill
// once it is used up; Fill waits for input and marks the body as ended on end of input, error or
// silence. The descriptor and timeout are shared by the process.
int g_input = STDIN_FILENO;
int g_timeout = 60000;

// Waits until the descriptor has bytes (or its end) to read; false when it stayed silent.
bool WaitReadable(int fd) {
    struct pollfd p = {fd, POLLIN, 0};
    for (;;) {
        int n = ::poll(&p, 1, g_timeout);
        // A signal starts the wait again with the full timeout, not the rest of it.
        if (n < 0 && errno == EINTR) continue;
        // POLLHUP and POLLERR also end the wait: the read that follows reports them.
        return n != 0;
    }
}
}  // namespace

int GetRequestInput() { return g_input; }
void SetRequestInput(int fd) { g_input = fd; }
int GetRequestInputTimeout() { return g_timeout; }
void SetRequestInputTimeout(int milliseconds) { g_timeout = milliseconds; }

int64_t GetContentLength() {
    const char* text = std::getenv("CONTENT_LENGTH");
    if (text == nullptr) return 0;
    while (*text == ' ' || *text == '\t') ++text;
    bool negative = (*text == '-');
    if (*text == '+' || *text == '-') ++text;
    int64_t n = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        n = n * 10 + (*text - '0');
        // The check follows each digit, so n is at most 2^40 before the next multiplication and
        // cannot overflow.
        if (n > (int64_t{1} << 40)) break;  // more than any body can be; reading stops at EOF
    }
    return negative ? 0 : n;
}

bool HRequestBody::Fill() {
    m_pos = m_len = 0;
    if (m_remaining <= 0 || m_eof) return false;
    // With 100 declared bytes left this asks for 100, not 65536, so nothing after the body is
    // taken.
    size_t want = static_cast<size_t>(std::min<int64_t>(m_remaining, sizeof m_buf));
    for (;;) {
        if (!WaitReadable(m_fd)) {
            m_eof = true;
            return false;
        }
        ssize_t n = ::read(m_fd, m_buf, want);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            m_eof = true;
            return false;
        }
        m_len = static_cast<size_t>(n);
        m_remaining -= n;
        return true;
    }
}

size_t HRequestBody::ReadLine(char* buf, size_t max) {
    size_t got = 0;
    while (got < max) {
        if (m_pos == m_len && !Fill()) break;
        size_t avail = std::min(m_len - m_pos, max - got);
        const char* start = m_buf + m_pos;
        const void* lf = std::memchr(start, '\n', avail);
        // The LF is counted in: from "ab\ncd" the first call takes 3 bytes and the next starts at
        // "cd". A line longer than max comes in pieces.
        size_t take = lf != nullptr ? static_cast<size_t>(static_cast<const char*>(lf) - start) + 1 : avail;
        std::memcpy(buf + got, start, take);
        got += take;
        m_pos += take;
        if (lf != nullptr) break;
    }
    return got;
}

size_t HRequestBody::Read(char* buf, size_t n) {
    size_t got = 0;
    while (got < n) {
        // Bytes already copied are still returned when the input ends here, so a short count is
        // not an error by itself.
        if (m_pos == m_len && !Fill()) break;
        size_t take = std::min(m_len - m_pos, n - got);
        std::memcpy(buf + got, m_buf + m_pos, take);
        got += take;
        m_pos += take;
    }
    return got;
}
