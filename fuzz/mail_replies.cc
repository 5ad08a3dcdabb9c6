// Fuzzes the connection's readers over arbitrary chunk sequences. Byte 0 picks the reader (SMTP
// reply, POP3 status line, POP3 multi-line answer) and how the server ends (silence, close,
// broken connection); byte 1 the multi-line ceiling; then chunks, each a length byte and its
// bytes. Every read ends, within its bounds, with a result or an error and a freed buffer.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "mail/mail_socket.h"

namespace fuzz_mail_replies {

class FuzzChunks : public CMailByteSource {
public:
    FuzzChunks(std::vector<std::string> chunks, int end) : m_chunks(std::move(chunks)), m_end(end) {}
    Wait WaitReadable(int64_t) override {
        if (m_next < m_chunks.size()) return Wait::kReady;
        return m_end == 0 ? Wait::kTimedOut : m_end == 3 ? Wait::kFailed : Wait::kReady;
    }
    long Read(char* into, size_t room) override {
        if (m_next >= m_chunks.size()) return m_end == 1 ? 0 : -1;
        const std::string& c = m_chunks[m_next++];
        size_t n = std::min(room, c.size());
        std::memcpy(into, c.data(), n);
        return static_cast<long>(n);
    }

private:
    std::vector<std::string> m_chunks;
    int m_end;
    size_t m_next = 0;
};

}  // namespace fuzz_mail_replies

FUZZ_TARGET(mail_replies) {
    using namespace fuzz_mail_replies;
    if (size < 2) return 0;
    int reader = data[0] % 3;
    int end = (data[0] >> 2) & 3;
    size_t ceiling = (static_cast<size_t>(data[1]) + 1) * 64;
    std::vector<std::string> chunks;
    size_t total = 0;
    for (size_t at = 2; at < size;) {
        size_t n = std::min<size_t>(data[at], size - at - 1);
        chunks.emplace_back(reinterpret_cast<const char*>(data + at + 1), n);
        total += n;
        at += 1 + n;
    }
    FuzzChunks source(chunks, end);
    CMailConnection connection;
    connection.SetSource(&source);
    size_t length = 0;
    CMailBuffer out;
    if (reader == 0) {
        length = connection.ReadReply();
    } else if (reader == 1) {
        length = connection.ReadStatus();
    } else {
        length = connection.ReadMultiline(out, ceiling);
        if (length != out.GetLength() || length > ceiling) std::abort();
        if (length == 0 && out.GetData()) std::abort();
    }
    if (length == 0 && connection.GetError() == MailLibError::kNone) std::abort();
    if (length > total) std::abort();
    if (reader != 2 && length > 0 &&
        (!connection.GetBuffer() || connection.GetBuffer()[length] != '\0' ||
         length > CMailSocket::kMaxReplyLength + CMailSocket::kChunk))
        std::abort();
    return 0;
}
