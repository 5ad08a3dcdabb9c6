// Text-mode standard output on a POSIX descriptor.
#include "platform/std_output.h"

#include <cerrno>
#include <cstring>
#include <csignal>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

namespace platform {

namespace {
// Writes are gathered up to this size before they reach the descriptor.
constexpr size_t kStreamBuffer = 65536;
}  // namespace

TextModeOutput::~TextModeOutput() { Flush(); }

void TextModeOutput::Translate(const char* data, size_t n, std::string& out) {
    if (n == 0) return;
    if (m_binary) {
        out.append(data, n);
    } else {
        // Whole runs between line feeds: a page is tens of kilobytes, written a byte at a time
        // this was a tenth of a list page's own work.
        size_t start = 0;
        while (start < n) {
            const void* feed = std::memchr(data + start, '\n', n - start);
            const size_t end = feed != nullptr ? static_cast<size_t>(static_cast<const char*>(feed) - data) : n;
            out.append(data + start, end - start);
            if (end == n) break;
            if ((end > 0 ? data[end - 1] : m_last) != '\r') out.push_back('\r');
            out.push_back('\n');
            start = end + 1;
        }
    }
    m_last = data[n - 1];
}

void TextModeOutput::WriteAll(const char* data, size_t n) {
    if (n == 0) return;
    // A reader that went away (the client hung up) makes the write fail, as the system
    // expects, instead of killing the process before it has cleaned up: SIGPIPE is held back
    // during the write and a pending one is taken off again.
    sigset_t pipeSignal, old;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    bool pendingBefore = false;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
    sigset_t pending;
    if (sigpending(&pending) == 0) pendingBefore = sigismember(&pending, SIGPIPE) == 1;
    bool broken = false;
    while (n > 0) {
        ssize_t w = ::write(m_fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            broken = errno == EPIPE;
            break;  // write failures of the output are not reported to the caller
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    if (broken && !pendingBefore) {
        struct timespec zero = {0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void TextModeOutput::Write(const char* data, size_t n) {
    Translate(data, n, m_pending);
    if (m_pending.size() >= kStreamBuffer) Flush();
}

void TextModeOutput::WriteDirect(const char* data, size_t n) {
    Flush();
    std::string out;
    Translate(data, n, out);
    WriteAll(out.data(), out.size());
}

void TextModeOutput::Flush() {
    if (m_pending.empty()) return;
    WriteAll(m_pending.data(), m_pending.size());
    m_pending.clear();
}

void TextModeOutput::SetBinary(bool on) {
    Flush();
    m_binary = on;
}

void TextModeOutput::SetDescriptor(int fd) {
    Flush();
    m_fd = fd;
    m_last = 0;
}

TextModeOutput& StandardOutput() {
    static TextModeOutput out(STDOUT_FILENO);
    return out;
}

}  // namespace platform
