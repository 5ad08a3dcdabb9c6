// The mail library's TCP connection over POSIX sockets.
#include "platform/tcp_socket.h"

#include "platform/network.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// poll() counts in milliseconds: a wait of a few microseconds still looks once.
int PollMilliseconds(int64_t microseconds) {
    if (microseconds <= 0) return 0;
    // Rounded up, so 1 microsecond becomes 1 ms and 1500 become 2; rounding down would end a wait
    // before its time.
    int64_t ms = (microseconds + 999) / 1000;
    return ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
}

}  // namespace

TcpSocket::ConnectResult TcpSocket::Connect(const char* host, uint16_t port, int64_t timeoutMs) {
    Close();
    in_addr address{};
    if (!host || !ResolveIPv4(host, &address)) return ConnectResult::kHostNotFound;
    // Non-blocking from the start: connect returns at once with EINPROGRESS and Wait bounds the
    // rest, and later Receive and Send calls never block.
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0) return ConnectResult::kFailed;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr = address;
    if (connect(m_fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        // Zero or less becomes -1, which Wait takes as no limit; 1500 ms become 1500000
        // microseconds.
        bool ok = errno == EINPROGRESS &&
                  Wait(false, timeoutMs > 0 ? timeoutMs * 1000 : -1) == WaitResult::kReady;
        int err = 0;
        socklen_t len = sizeof err;
        // A refused connection also makes the socket ready, so only SO_ERROR tells whether the
        // connect succeeded.
        if (!ok || getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            Close();
            return ConnectResult::kFailed;
        }
    }
    return ConnectResult::kConnected;
}

TcpSocket::WaitResult TcpSocket::Wait(bool readable, int64_t microseconds) const {
    if (m_fd < 0) return WaitResult::kFailed;
    using Clock = std::chrono::steady_clock;
    const bool forever = microseconds < 0;
    // Fixed once before the loop, so a poll interrupted by a signal resumes with the time left,
    // not the full wait.
    const auto deadline = Clock::now() + std::chrono::microseconds(forever ? 0 : microseconds);
    for (;;) {
        int64_t left = forever ? -1
                               : std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
        pollfd p{m_fd, static_cast<short>(readable ? POLLIN : POLLOUT), 0};
        int n = poll(&p, 1, forever ? -1 : PollMilliseconds(left));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return WaitResult::kFailed;
        // A closed or broken peer counts as ready: the following recv or send tells which.
        return n > 0 ? WaitResult::kReady : WaitResult::kTimedOut;
    }
}

long TcpSocket::Receive(char* into, size_t room) {
    if (m_fd < 0) return -1;
    for (;;) {
        ssize_t n = recv(m_fd, into, room, 0);
        if (n < 0 && errno == EINTR) continue;
        // Nothing to read gives -1, as a failure does, because 0 means the peer closed;
        // WaitReadable comes first.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return -1;
        return static_cast<long>(n);
    }
}

long TcpSocket::Send(const char* data, size_t length) {
    if (m_fd < 0) return -1;
    for (;;) {
        // MSG_NOSIGNAL: a peer that closes must not kill the calling program.
        ssize_t n = send(m_fd, data, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // Nothing was taken: the caller can use WaitWritable and offer the same bytes again.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        return static_cast<long>(n);
    }
}

void TcpSocket::Shutdown() {
    // The descriptor stays held, so IsOpen remains true until Close.
    if (m_fd >= 0) shutdown(m_fd, SHUT_RDWR);
}

void TcpSocket::Close() {
    if (m_fd >= 0) close(m_fd);
    // Forgetting the number makes a second Close, such as the destructor's, do nothing instead of
    // closing a descriptor that has since reused it.
    m_fd = -1;
}

}  // namespace platform
