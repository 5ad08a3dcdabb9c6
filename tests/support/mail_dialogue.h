// A mail server without a network, for the clients' tests and fuzz targets: it answers through
// the byte-source seam, giving out its next answer (as chunks) only once the client has written
// the next command line, so that a client that drains input before a command still sees every
// answer. When the answers run out the server stays silent, closes or breaks the connection.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "mail/mail_socket.h"

class MailDialogue : public CMailByteSource {
public:
    enum class End { kSilent, kClosed, kBroken };

    // greeting: the chunks sent at once; answers: the chunks sent after each command line.
    MailDialogue(std::vector<std::string> greeting, std::vector<std::vector<std::string>> answers,
                 End end = End::kSilent)
        : m_answers(std::move(answers)), m_end(end) {
        for (std::string& chunk : greeting) m_ready.push_back(std::move(chunk));
    }

    Wait WaitReadable(int64_t) override {
        if (!m_ready.empty()) return Wait::kReady;
        if (m_next < m_answers.size() || m_end == End::kSilent) return Wait::kTimedOut;
        return m_end == End::kBroken ? Wait::kFailed : Wait::kReady;
    }
    long Read(char* into, size_t room) override {
        if (m_ready.empty()) return m_end == End::kClosed ? 0 : -1;
        std::string& chunk = m_ready.front();
        size_t n = std::min(room, chunk.size());
        std::memcpy(into, chunk.data(), n);
        chunk.erase(0, n);
        if (chunk.empty()) m_ready.pop_front();
        return static_cast<long>(n);
    }
    long Write(const char* data, size_t length) override {
        m_written.append(data, length);
        for (size_t lf; (lf = m_written.find('\n', m_lineStart)) != std::string::npos; m_lineStart = lf + 1) {
            if (m_next >= m_answers.size()) continue;
            for (std::string& chunk : m_answers[m_next])
                if (!chunk.empty()) m_ready.push_back(std::move(chunk));
            ++m_next;
        }
        return static_cast<long>(length);
    }

    // Everything the client wrote.
    const std::string& Written() const { return m_written; }

private:
    std::deque<std::string> m_ready;
    std::vector<std::vector<std::string>> m_answers;
    End m_end;
    size_t m_next = 0;
    std::string m_written;
    size_t m_lineStart = 0;
};

// The whole content of a file a client streamed a message into through its descriptor.
inline std::string StreamedText(int fd) {
    std::string text;
    char buf[4096];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    return text;
}
