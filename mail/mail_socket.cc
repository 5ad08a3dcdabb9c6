// The mail library's connection: bounded receives, the POP3 readers and the SMTP reply reader.
#include "mail/mail_socket.h"

#include <cstdlib>
#include <cstring>
#include <new>

// Moves bytes between the mail clients and a server, over a platform socket or a byte source put
// in its place, and finds where a reply ends. Receives go into one growing, NUL-terminated buffer
// that the status and reply readers extend until the reply is complete, while ReadMultiline uses
// it as scratch space and collects the message in the caller's buffer. Failures are recorded as a
// MailLibError and returned as zero. Text queued by Write leaves only with Flush, and SendCommand
// first discards unread input so that the next reply belongs to its command.
CMailByteSource::Wait CMailSocket::SocketSource::WaitReadable(int64_t microseconds) {
    switch (m_socket.WaitReadable(microseconds)) {
        case platform::TcpSocket::WaitResult::kReady: return Wait::kReady;
        case platform::TcpSocket::WaitResult::kTimedOut: return Wait::kTimedOut;
        default: return Wait::kFailed;
    }
}

// Never negative: a deadline already past gives a wait of 0, so a reader still takes what has
// arrived but waits no longer.
int64_t CMailSocket::LeftUntil(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    return left > 0 ? left : 0;
}

void CMailSocket::FreeBuffer() {
    std::free(m_buffer);
    m_buffer = nullptr;
    m_bufferLength = m_capacity = 0;
}

// A null host is refused before Close, so a connection already open survives it. With a byte
// source in place no socket is opened and the call succeeds.
int CMailSocket::Connect(const char* host, uint16_t port) {
    if (!host) return Fail(MailLibError::kHostNotFound);
    Close();
    if (m_source) return 1;
    // Rounded up, so that a bound below one millisecond does not read as none.
    switch (m_socket.Connect(host, port, (TimeoutUs() + 999) / 1000)) {
        case platform::TcpSocket::ConnectResult::kConnected: m_lastConnect = 0; return 1;
        case platform::TcpSocket::ConnectResult::kHostNotFound: return Fail(MailLibError::kHostNotFound);
        default: m_lastConnect = -1; return Fail(MailLibError::kTransferFailed);
    }
}

void CMailSocket::SetTimeout(int64_t milliseconds) {
    if (milliseconds < 0) milliseconds = 0;
    // Split into whole seconds and the rest: 2500 ms becomes 2 s and 500000 µs.
    m_waitSeconds = milliseconds / 1000;
    m_waitMicroseconds = milliseconds % 1000 * 1000;
}

size_t CMailSocket::Receive(size_t offset) { return ReceiveWaiting(offset, TimeoutUs()); }

size_t CMailSocket::ReceiveWaiting(size_t offset, int64_t firstWaitUs) {
    if (!IsConnected()) return Fail(MailLibError::kNotConnected);
    // An offset past the data is pulled back to its end, so no gap of unset bytes can arise.
    if (offset > m_bufferLength) offset = m_bufferLength;
    if (offset == 0 && m_capacity < m_growStep + 1) {
        char* grown = static_cast<char*>(std::realloc(m_buffer, m_growStep + 1));
        if (!grown) return Fail(MailLibError::kNoMemory);
        m_buffer = grown;
        m_capacity = m_growStep + 1;
    }
    // Everything from the offset on is given up before waiting. After a time-out the bytes before
    // it are still in the buffer, but a read error or end of stream frees the whole buffer.
    m_bufferLength = offset;
    // On the stack: a thread-local block of this size gave every program linked with the mail
    // code a TLS segment that the linker laid out where the loader could not protect it.
    char block[kChunk];
    size_t end = offset;
    size_t received = 0;
    // Only the first wait uses the caller's limit; later chunks get the fixed kNextChunkWaitUs,
    // and running out of that simply ends the call with what has come.
    for (int64_t wait = firstWaitUs;; wait = kNextChunkWaitUs) {
        CMailByteSource::Wait ready = Source().WaitReadable(wait);
        if (ready == CMailByteSource::Wait::kFailed) return Fail(MailLibError::kTransferFailed);
        if (ready == CMailByteSource::Wait::kTimedOut) {
            // A time-out is an error only when this call has received nothing.
            if (received == 0) return Fail(MailLibError::kTransferFailed);
            break;
        }
        long n = Source().Read(block, kChunk);
        if (n < 0 || (n == 0 && received == 0)) {
            FreeBuffer();
            return Fail(MailLibError::kTransferFailed);
        }
        if (n == 0) break;
        size_t count = static_cast<size_t>(n);
        // Strictly less, to leave a byte for the closing NUL. With a grow step of 100 and a
        // capacity of 101, adding 50 bytes to 80 needs more than 130, so the capacity becomes 201.
        bool fitted = end + count < m_capacity;
        if (!fitted) {
            size_t capacity = m_capacity;
            while (capacity <= end + count) {
                // Checked before adding, since a wrapped capacity would be too small and the copy
                // would run past the block.
                if (capacity > SIZE_MAX - m_growStep) {
                    FreeBuffer();
                    return Fail(MailLibError::kNoMemory);
                }
                capacity += m_growStep;
            }
            char* grown = static_cast<char*>(std::realloc(m_buffer, capacity));
            if (!grown) {
                FreeBuffer();
                return Fail(MailLibError::kNoMemory);
            }
            m_buffer = grown;
            m_capacity = capacity;
        }
        std::memcpy(m_buffer + end, block, count);
        end += count;
        received += count;
        m_bufferLength = end;
        // Only a buffer raised to whole-message size keeps collecting chunks in one call.
        if (!(m_growStep >= kChunk && m_capacity - end >= count && fitted)) break;
    }
    if (end >= m_capacity) {
        char* grown = static_cast<char*>(std::realloc(m_buffer, end + 1));
        if (!grown) {
            FreeBuffer();
            return Fail(MailLibError::kNoMemory);
        }
        m_buffer = grown;
        m_capacity = end + 1;
    }
    // The NUL lies beyond the returned length, so it is not counted as received.
    m_buffer[end] = '\0';
    return end;
}

int CMailSocket::Send(const char* data, size_t length) {
    if (!IsConnected()) return Fail(MailLibError::kNotConnected);
    if (!data) return Fail(MailLibError::kTransferFailed);
    if (m_source) {
        while (length > 0) {
            long n = m_source->Write(data, length);
            if (n <= 0) return Fail(MailLibError::kTransferFailed);
            data += n;
            length -= static_cast<size_t>(n);
        }
        return 1;
    }
    // A send may take only part of the data, so the loop goes on with the rest. The time-out
    // bounds each wait, not the send as a whole.
    while (length > 0) {
        if (m_socket.WaitWritable(TimeoutUs()) != platform::TcpSocket::WaitResult::kReady)
            return Fail(MailLibError::kTransferFailed);
        long n = m_socket.Send(data, length);
        if (n < 0) return Fail(MailLibError::kTransferFailed);
        data += n;
        length -= static_cast<size_t>(n);
    }
    return 1;
}

void CMailSocket::Close() {
    // Shutdown is only for a socket that did connect. Resetting the mark below makes a second
    // Close skip it.
    if (m_lastConnect == 0) m_socket.Shutdown();
    m_socket.Close();
    m_lastConnect = -1;
    FreeBuffer();
}

int CMailSocket::SendCommand(const char* text, size_t length) {
    if (!IsConnected()) return Fail(MailLibError::kNotConnected);
    // A server that never stops talking must not hold the command back for longer than the
    // timeout.
    const auto deadline = Clock::now() + std::chrono::microseconds(TimeoutUs());
    char drained[kChunk];
    // Leftovers of an earlier reply are read and dropped here; otherwise the next read would take
    // them for the answer to this command.
    while (Source().WaitReadable(kDrainWaitUs) == CMailByteSource::Wait::kReady) {
        if (Source().Read(drained, sizeof drained) <= 0 || Expired(deadline)) break;
    }
    return Send(text, length);
}

const char* CMailSocket::FindInBuffer(const char* text, size_t length) const {
    if (!m_buffer || !text) return nullptr;
    size_t n = std::strlen(text);
    // The result points into the receive buffer, so the next receive or Close can invalidate it.
    if (length > m_bufferLength) length = m_bufferLength;
    if (n == 0 || n > length) return nullptr;
    const void* at = memmem(m_buffer, length, text, n);
    return static_cast<const char*>(at);
}

size_t CMailSocket::ReadStatus() {
    // One deadline covers the whole status line, so a server sending a byte at a time cannot
    // restart the clock with each one.
    const auto deadline = Clock::now() + std::chrono::microseconds(TimeoutUs());
    size_t length = ReceiveWaiting(0, TimeoutUs());
    size_t scanned = 0;
    for (;;) {
        if (length == 0) {
            FreeBuffer();
            return Fail(MailLibError::kNoStatusLine);
        }
        if (length > 1 && memmem(m_buffer + scanned, length - scanned, "\r\n", 2)) break;
        if (length > kMaxReplyLength || Expired(deadline)) {
            FreeBuffer();
            return Fail(MailLibError::kNoStatusLine);
        }
        // The last byte is scanned again, because a CR there may be the first half of a CR LF that
        // the next receive completes.
        scanned = length - 1;
        length = ReceiveWaiting(length, LeftUntil(deadline));
    }
    if (m_buffer[0] != '+') return Fail(MailLibError::kNegativeStatus);
    return length;
}

size_t CMailSocket::ReadMultiline(CMailBuffer& out, size_t ceiling) {
    out.Clear();
    out.SetGrowStep(CMailBuffer::kMinGrowStep);
    auto fail = [&](MailLibError error) {
        out.Clear();
        FreeBuffer();
        return static_cast<size_t>(Fail(error));
    };
    bool first = true;
    bool ended = false;
    while (!ended) {
        size_t n = Receive(0);
        // Passes on the error that Receive recorded, which the lambda would otherwise replace.
        if (n == 0) return fail(m_error);
        if (first && n > 3 && m_buffer[0] == '-') return fail(MailLibError::kNegativeStatus);
        first = false;
        // Tested before the chunk is added, so the caller's buffer never holds more than the
        // ceiling.
        if (out.GetLength() + n > ceiling) return fail(MailLibError::kNoMemory);
        size_t before = out.GetLength();
        if (!out.Append(m_buffer, n)) return fail(MailLibError::kNoMemory);
        char* text = out.GetData();
        // NUL bytes become blanks, so that code reading the message as a C string does not stop
        // early. Only the new part needs it.
        for (size_t i = before; i < out.GetLength(); ++i)
            if (text[i] == '\0') text[i] = ' ';
        // Starts a little before the new chunk, since the four-byte end mark may be split between
        // two: with 100 bytes collected the search starts at 96.
        size_t from = before > 4 ? before - 4 : 0;
        const char* end = static_cast<const char*>(memmem(text + from, out.GetLength() - from, "\n.\r\n", 4));
        // Truncate takes the number of bytes to drop. For "A\r\n.\r\n" the match is at 2, so 6 - 3
        // = 3 bytes go and "A\r\n" stays.
        if (end) {
            // Keep the CR LF before the terminating line, drop the line and anything after it.
            out.Truncate(out.GetLength() - static_cast<size_t>(end + 1 - text));
            ended = true;
        }
    }
    // Dot-unstuffing starts after the header block: header lines keep their dots.
    char* text = out.GetData();
    size_t length = out.GetLength();
    const char* blank = static_cast<const char*>(memmem(text, length, "\r\n\r\n", 4));
    if (blank) {
        size_t w = static_cast<size_t>(blank - text) + 4;
        // Moves the text down in place. The write position never passes the read position, so
        // text[r - 1] is still the received byte: in a line "..x" only the first dot follows a
        // line feed, which leaves ".x".
        for (size_t r = w; r < length; ++r) {
            if (text[r] == '.' && text[r - 1] == '\n') continue;
            text[w++] = text[r];
        }
        out.Truncate(length - w);
    }
    if (!out.Terminate()) return fail(MailLibError::kNoMemory);
    m_error = MailLibError::kNone;
    return out.GetLength();
}

// The allocation may fail and leave null, which is why Write and Flush test the pointer.
CMailConnection::CMailConnection() : m_write(new (std::nothrow) CMailBuffer) {}

CMailConnection::~CMailConnection() {
    delete m_write;
    Close();
}

int CMailConnection::Write(const char* text, size_t length) {
    if (!m_write) return Fail(MailLibError::kNothing);
    if (!text) return 1;
    // A length of 0 means a NUL-terminated text, not an empty one.
    if (length == 0) length = std::strlen(text);
    if (!m_write->Append(text, length)) return Fail(m_write->GetError());
    return 1;
}

int CMailConnection::Flush() {
    if (!m_write) return Fail(MailLibError::kNothing);
    if (m_write->GetLength() == 0) return 1;
    int sent = Send(m_write->GetData(), m_write->GetLength());
    // The queue is emptied whether or not the send succeeded, so a later Flush does not repeat
    // these bytes.
    m_write->Truncate(m_write->GetLength());
    return sent;
}

namespace {

// A code not listed gives kNone, which ReadReply takes as success; 250 and 354 pass that way.
MailLibError SmtpCodeError(int code) {
    switch (code) {
        case 421: return MailLibError::kServiceClosing;
        case 432: case 454: case 503: case 530: case 534: case 535: case 538: return MailLibError::kAuthRequired;
        case 450: case 550: case 553: return MailLibError::kMailboxRefused;
        case 451: case 452: return MailLibError::kLocalError;
        case 500: case 501: case 502: case 504: return MailLibError::kReplyMalformed;
        case 551: return MailLibError::kUserNotLocal;
        case 552: return MailLibError::kStorageExceeded;
        case 554: return MailLibError::kTransactionFailed;
        default: return MailLibError::kNone;
    }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

size_t CMailConnection::ReadReply() {
    const auto deadline = Clock::now() + std::chrono::microseconds(TimeoutUs());
    auto giveUp = [&] {
        FreeBuffer();
        return static_cast<size_t>(Fail(MailLibError::kReplyMalformed));
    };
    size_t length = ReceiveWaiting(0, TimeoutUs());
    // Kept as an offset, not a pointer, because a further receive may move the buffer.
    size_t line = 0;  // start of the line being scanned
    for (;;) {
        if (length == 0) return giveUp();
        const char* lf;
        while ((lf = static_cast<const char*>(std::memchr(m_buffer + line, '\n', length - line)))) {
            size_t at = static_cast<size_t>(lf - m_buffer);
            if (at - line < 3) return Fail(MailLibError::kReplyMalformed);
            if (m_buffer[at - 1] != '\r') {  // a bare LF line is neither final nor continued
                line = at + 1;
                continue;
            }
            size_t textLength = at - 1 - line;
            if (textLength < 3) return Fail(MailLibError::kReplyMalformed);
            // A hyphen after the code means more lines follow. In "250-A\r\n250 OK\r\n" the first
            // line moves the start to 7; the second has a blank at 10, so it is final and 15 is
            // returned.
            if (textLength >= 4 && m_buffer[line + 3] == '-') {
                line = at + 1;
                continue;
            }
            // A reply that does not start with a number is no reply, not a success.
            if (!IsDigit(m_buffer[0]) || !IsDigit(m_buffer[1]) || !IsDigit(m_buffer[2]))
                return Fail(MailLibError::kReplyMalformed);
            // The code comes from the start of the buffer, not from the final line.
            int code = (m_buffer[0] - '0') * 100 + (m_buffer[1] - '0') * 10 + (m_buffer[2] - '0');
            MailLibError error = SmtpCodeError(code);
            // The buffer is kept here, unlike in giveUp, so the text of a refusal can still be
            // read.
            if (error != MailLibError::kNone) return Fail(error);
            m_error = MailLibError::kNone;
            return length;
        }
        // Reached only when no complete final line is in the buffer, so a finished reply is
        // accepted even if it arrived at the deadline.
        if (length > kMaxReplyLength || Expired(deadline)) return giveUp();
        length = ReceiveWaiting(length, LeftUntil(deadline));
    }
}
