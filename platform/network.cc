// POSIX name resolution and non-blocking sockets behind the installer's host probes.
#include "platform/network.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// Waits until fd is ready for events or the deadline passes; false on timeout or error.
bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    // Each pass computes the time left afresh, so signals that interrupt poll cannot stretch the
    // wait past the deadline.
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Less than a millisecond left is truncated to 0 and counts as expired. A negative count
        // must not reach poll, which would take it as a wait without limit.
        if (left.count() <= 0) return false;
        pollfd p{fd, events, 0};
        int n = poll(&p, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        // An error or hang-up on the socket also makes poll return 1, so true means only that
        // there is something to look at; ExchangeOnce then checks SO_ERROR or the result of send
        // or recv.
        return n > 0;
    }
}

// Owns one non-blocking TCP socket, so that every return path of ExchangeOnce closes it. Copying
// is deleted because two owners would close the same descriptor twice.
class Socket {
public:
    Socket() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (fd_ >= 0) close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace

bool LocalHostInfo(std::string* name, std::string* address) {
    char host[256];
    if (gethostname(host, sizeof host) != 0) return false;
    // gethostname may leave a truncated name without its terminating NUL.
    host[sizeof host - 1] = '\0';
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return false;
    char dotted[INET_ADDRSTRLEN];
    const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    bool ok = inet_ntop(AF_INET, &in->sin_addr, dotted, sizeof dotted) != nullptr;
    // Both results are copied out before freeaddrinfo, because ai_canonname points into the list
    // it releases. On failure neither output is touched, which LocalHostName relies on.
    if (ok) {
        *name = found->ai_canonname ? found->ai_canonname : host;
        *address = dotted;
    }
    freeaddrinfo(found);
    return ok;
}

bool LocalHostName(std::string* name) {
    char host[256];
    if (gethostname(host, sizeof host) != 0) return false;
    host[sizeof host - 1] = '\0';
    std::string address;
    if (!LocalHostInfo(name, &address)) *name = host;
    return true;
}

bool ResolveIPv4(const char* host, in_addr* address) {
    // A numeric address needs no resolver. inet_aton also takes short forms, such as 127.1 for
    // 127.0.0.1.
    if (inet_aton(host, address)) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return false;
    *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

// The three phases have separate time limits: with timeout_ms 5000 a slow server can hold the
// caller for about 15 seconds.
bool ExchangeOnce(const in_addr& address, uint16_t port, std::string_view request,
                  size_t max_reply, int timeout_ms, std::string* reply) {
    using Clock = std::chrono::steady_clock;
    const auto timeout = std::chrono::milliseconds(timeout_ms);
    Socket sock;
    if (sock.fd() < 0) return false;

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr = address;
    if (connect(sock.fd(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        if (errno != EINPROGRESS || !WaitFor(sock.fd(), POLLOUT, Clock::now() + timeout)) return false;
        int err = 0;
        socklen_t len = sizeof err;
        // Writable means only that the connection attempt has ended; SO_ERROR tells whether it
        // succeeded.
        if (getsockopt(sock.fd(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return false;
    }

    // One deadline covers the whole request, so a peer that accepts a few bytes at a time cannot
    // extend it.
    auto deadline = Clock::now() + timeout;
    while (!request.empty()) {
        // MSG_NOSIGNAL: a peer that closes early must not kill the calling program.
        ssize_t n = send(sock.fd(), request.data(), request.size(), MSG_NOSIGNAL);
        if (n > 0) {
            // send may take only part of the request; the rest goes out on the next pass.
            request.remove_prefix(static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitFor(sock.fd(), POLLOUT, deadline)) return false;
        } else {
            return false;
        }
    }

    deadline = Clock::now() + timeout;
    reply->assign(max_reply, '\0');
    for (;;) {
        if (!WaitFor(sock.fd(), POLLIN, deadline)) return false;
        // The first successful recv ends the exchange, so a reply that arrives in several pieces
        // yields only what is there now. The buffer is then cut from max_reply to the n bytes
        // received.
        ssize_t n = recv(sock.fd(), reply->data(), max_reply, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) return false;
        reply->resize(static_cast<size_t>(n));
        return true;
    }
}

}  // namespace platform
