// One IPv4 TCP connection for the mail library: connect within a timeout, bounded waits with
// poll, and sends that never raise SIGPIPE. There is no start-up step on this platform, so
// opening a socket fails only for the reasons a connect fails.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class TcpSocket {
public:
    enum class ConnectResult { kConnected, kHostNotFound, kFailed };
    enum class WaitResult { kReady, kTimedOut, kFailed };

    TcpSocket() = default;
    ~TcpSocket() { Close(); }
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Resolves host with ResolveIPv4 (a dotted address or the first IPv4 address of the name)
    // and connects. timeoutMs > 0 bounds the wait for the connection; 0 waits as long as the
    // system's own connect does. Closes an earlier connection first.
    ConnectResult Connect(const char* host, uint16_t port, int64_t timeoutMs);

    bool IsOpen() const { return m_fd >= 0; }

    // Waits at most the given microseconds (0: only looks) for the socket to become readable
    // (or closed by the peer), resp. writable. kFailed without a socket or on a poll error.
    WaitResult WaitReadable(int64_t microseconds) const { return Wait(true, microseconds); }
    WaitResult WaitWritable(int64_t microseconds) const { return Wait(false, microseconds); }

    // One recv of at most room bytes: the count, 0 when the peer closed, -1 on failure.
    long Receive(char* into, size_t room);
    // One send of at most length bytes without SIGPIPE: the count sent (0 when the socket would
    // block), -1 on failure.
    long Send(const char* data, size_t length);

    // Shuts down both directions.
    void Shutdown();
    void Close();

private:
    WaitResult Wait(bool readable, int64_t microseconds) const;

    int m_fd = -1;
};

}  // namespace platform
