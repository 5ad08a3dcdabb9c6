// Text-mode standard output on a POSIX descriptor.
#include "platform/std_output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

namespace platform {

namespace {
// Writes are gathered up to this size before they reach the descriptor. The buffer keeps one
// size: a page's whole text translated into it at once made it grow by copies, and in a warm
// child every page it touches anew is a page fault.
constexpr size_t kStreamBuffer = 16384;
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
    if (m_pending.capacity() < kStreamBuffer) m_pending.reserve(kStreamBuffer);
    while (n > 0) {
        // Each byte becomes at most two, so a slice of half the room left never outgrows it.
        const size_t slice = std::min(n, (kStreamBuffer - m_pending.size()) / 2);
        if (slice == 0) {
            Flush();
            continue;
        }
        Translate(data, slice, m_pending);
        data += slice;
        n -= slice;
        if (m_pending.size() >= kStreamBuffer / 2) Flush();
    }
}

void TextModeOutput::WriteTaking(std::string& text) {
    Flush();
    if (text.empty()) return;
    const size_t n = text.size();
    size_t bare = 0;
    if (!m_binary) {
        for (const char* at = text.data(); (at = static_cast<const char*>(std::memchr(at, '\n', n - (at - text.data())))) != nullptr; ++at)
            if ((at > text.data() ? at[-1] : m_last) != '\r') ++bare;
    }
    if (bare > 0) {
        // From the back, each bare LF widened to CR LF: every byte read lies before the place
        // written, so nothing is read after it was overwritten.
        text.resize(n + bare);
        char* d = text.data();
        for (size_t from = n, to = n + bare; bare > 0;) {
            const char c = d[--from];
            d[--to] = c;
            if (c == '\n' && (from > 0 ? d[from - 1] : m_last) != '\r') {
                d[--to] = '\r';
                --bare;
            }
        }
    }
    m_last = text.back();
    WriteAll(text.data(), text.size());
}

void TextModeOutput::WriteDirect(const char* data, size_t n) {
    Flush();
    Write(data, n);
    Flush();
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
