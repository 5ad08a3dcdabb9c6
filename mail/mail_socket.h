// The mail library's connection to SMTP and POP3 servers: a socket that receives whatever has
// arrived into a growing buffer, the POP3 status and multi-line readers, and the SMTP connection
// with its write buffer and reply reader. Every read from a server is bounded in bytes and time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "mail/mail_buffer.h"
#include "mail/mail_error.h"
#include "platform/tcp_socket.h"

// Where the receive side reads from. The socket is one source; tests and fuzz targets feed
// chunk sequences through their own without a network.
class CMailByteSource {
public:
    enum class Wait { kReady, kTimedOut, kFailed };
    virtual ~CMailByteSource() = default;
    // Waits at most the given microseconds for something to read (or the peer's close).
    virtual Wait WaitReadable(int64_t microseconds) = 0;
    // At most room bytes: the count, 0 when the peer closed, -1 on failure.
    virtual long Read(char* into, size_t room) = 0;
    // Takes what the client sends: the count taken, -1 on failure. A source that only answers
    // takes everything.
    virtual long Write(const char* data, size_t length) {
        (void)data;
        return static_cast<long>(length);
    }
};

class CMailSocket {
public:
    static constexpr size_t kDefaultGrowStep = 1024;
    static constexpr size_t kChunk = 32768;
    // A POP3 status line or an SMTP reply longer than this is refused: no server needs more.
    static constexpr size_t kMaxReplyLength = 65536;
    static constexpr int64_t kNextChunkWaitUs = 10000;
    static constexpr int64_t kDrainWaitUs = 100;

    CMailSocket() = default;
    ~CMailSocket() { Close(); }
    CMailSocket(const CMailSocket&) = delete;
    CMailSocket& operator=(const CMailSocket&) = delete;

    // Connects to host (a dotted address, else the first IPv4 address of the name) within the
    // timeout when one is set. 1, or 0 with error 17 (null host, name not found) or 16.
    int Connect(const char* host, uint16_t port);
    // The wait before every send and before the first chunk of every receive; 0 (the start)
    // only looks.
    void SetTimeout(int64_t milliseconds);
    // Every wait (connect included) also ends by this moment, whatever the timeout: a caller's
    // time budget for several sessions. Once it has passed, each wait fails at once.
    using Deadline = std::chrono::steady_clock::time_point;
    void SetDeadline(Deadline deadline) {
        m_deadline = deadline;
        m_hasDeadline = true;
    }
    // Appends what arrives to the receive buffer at offset (at most its content length) and
    // NUL-terminates it; returns the new content length. 0 with error 15 (no socket), 16 (the
    // wait ran out before anything arrived, the peer closed before sending anything, a receive
    // error: the last two free the buffer) or 1 (memory, the buffer freed).
    size_t Receive(size_t offset);
    // Sends all bytes, waiting at most the timeout for room each time. 1, or 0 with error 15
    // (not connected), 16 (null data, a wait ran out, a send error).
    int Send(const char* data, size_t length);
    // Shuts down both directions after a successful connect, closes, frees the receive buffer.
    void Close();

    // POP3: drops input still waiting (for at most the timeout), then sends. 1, or 0 with 15
    // or 16.
    int SendCommand(const char* text, size_t length);
    // POP3: receives until the buffer holds CR LF; returns the content length when it starts
    // with '+'. 0 with error 65 (negative, the line stays in the buffer) or, the buffer freed,
    // 64: a receive failed, the line passed kMaxReplyLength, or the timeout counted from the
    // start of this call ran out first.
    size_t ReadStatus();
    // POP3 multi-line answer: fills out (replacing its content; NUL-terminated) with the text up
    // to the terminating line, dot-unstuffed after the header block, NUL bytes as blanks;
    // returns its length. 0 with out emptied, the receive buffer freed and error 65 (a negative
    // answer), 16 (a receive failed) or 1 (memory, or the answer passed ceiling bytes).
    size_t ReadMultiline(CMailBuffer& out, size_t ceiling);
    // First position of text within the first length bytes of the receive buffer, or null.
    const char* FindInBuffer(const char* text, size_t length) const;

    // Talks to source (not owned) instead of the socket, and Connect opens nothing; null goes
    // back to the socket.
    void SetSource(CMailByteSource* source) { m_source = source; }
    void SetGrowStep(size_t n) { m_growStep = n ? n : kDefaultGrowStep; }
    const char* GetBuffer() const { return m_buffer; }
    size_t GetBufferLength() const { return m_bufferLength; }
    size_t GetBufferCapacity() const { return m_capacity; }
    MailLibError GetError() const { return m_error; }
    bool IsConnected() const { return m_source || m_socket.IsOpen(); }

protected:
    using Clock = std::chrono::steady_clock;

    int Fail(MailLibError error) {
        m_error = error;
        return 0;
    }
    // The part of the timeout left before deadline, in microseconds (never negative).
    static int64_t LeftUntil(Clock::time_point deadline);
    // Whether a set timeout has run out; without one only the byte bounds end a read.
    bool Expired(Clock::time_point deadline) const { return TimeoutUs() > 0 && LeftUntil(deadline) == 0; }
    int64_t TimeoutUs() const {
        int64_t timeout = m_waitSeconds * 1000000 + m_waitMicroseconds;
        if (!m_hasDeadline) return timeout;
        int64_t left = LeftUntil(m_deadline);
        if (left < 1) left = 1;  // still a bound, never "no timeout"
        return timeout > 0 && timeout < left ? timeout : left;
    }
    // Receive with the first wait given.
    size_t ReceiveWaiting(size_t offset, int64_t firstWaitUs);
    void FreeBuffer();

    int m_lastConnect = -1;
    MailLibError m_error = MailLibError::kNone;
    char* m_buffer = nullptr;
    size_t m_bufferLength = 0;
    size_t m_capacity = 0;
    size_t m_growStep = kDefaultGrowStep;

private:
    class SocketSource : public CMailByteSource {
    public:
        explicit SocketSource(platform::TcpSocket& socket) : m_socket(socket) {}
        Wait WaitReadable(int64_t microseconds) override;
        long Read(char* into, size_t room) override { return m_socket.Receive(into, room); }

    private:
        platform::TcpSocket& m_socket;
    };

    CMailByteSource& Source() { return m_source ? *m_source : m_socketSource; }

    platform::TcpSocket m_socket;
    SocketSource m_socketSource{m_socket};
    CMailByteSource* m_source = nullptr;
    int64_t m_waitSeconds = 0;
    int64_t m_waitMicroseconds = 0;
    Deadline m_deadline{};
    bool m_hasDeadline = false;
};

// The SMTP side: commands are collected in a write buffer and sent by Flush.
class CMailConnection : public CMailSocket {
public:
    CMailConnection();
    ~CMailConnection();

    // Appends length bytes (0: up to the NUL) to the write buffer. 1, or 0 with error 2 (no
    // write buffer) or 1.
    int Write(const char* text, size_t length = 0);
    // Sends the write buffer and empties it. 1, or 0 with error 2 (no write buffer) or Send's.
    int Flush();
    // Reads one complete SMTP reply (continuation lines "nnn-" up to the final "nnn "); returns
    // its length, the text staying in the receive buffer. 0 with error 32 (malformed, a receive
    // failed, longer than kMaxReplyLength, the timeout counted from the start of this call ran
    // out: the last three free the buffer) or the error of the reply's code.
    size_t ReadReply();

    CMailBuffer* GetWriteBuffer() { return m_write; }

private:
    CMailBuffer* m_write = nullptr;
};
