// A TCP server on a loopback address that answers one connection at a time with a canned reply.
#pragma once

#include <arpa/inet.h>
#include <cerrno>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

class CannedServer {
public:
    enum Mode {
        kAnswer,            // read the request, send the reply, close
        kCloseUnanswered,   // read the request, close without a word
        kStaySilent,        // read the request, then say nothing until the client gives up
    };

    // Binds address:port; port 0 picks a free one. error() tells whether it is listening.
    CannedServer(const char* address, uint16_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        inet_pton(AF_INET, address, &at.sin_addr);
        socklen_t len = sizeof at;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(fd_, 8) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &len) != 0) {
            error_ = errno;
            return;
        }
        port_ = ntohs(at.sin_port);
    }
    ~CannedServer() {
        if (thread_.joinable()) thread_.join();
        close(fd_);
    }
    CannedServer(const CannedServer&) = delete;
    CannedServer& operator=(const CannedServer&) = delete;

    int error() const { return error_; }
    uint16_t port() const { return port_; }

    // Serves the next connection in the background.
    void Serve(std::string reply, Mode mode = kAnswer) {
        request_.clear();
        thread_ = std::thread([this, reply = std::move(reply), mode] {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 30000) != 1) return;  // nobody came: the test fails on its own
            int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            char buf[4096];
            while (mode == kStaySilent || request_.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                request_.append(buf, static_cast<size_t>(n));
            }
            if (mode == kAnswer) send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            close(c);
        });
    }

    // Serves the next connection in the background with a script of the test's own, which gets
    // the connected socket; the socket closes when the script returns.
    void ServeScript(std::function<void(int)> script) {
        request_.clear();
        thread_ = std::thread([this, script = std::move(script)] {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 30000) != 1) return;
            int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            script(c);
            close(c);
        });
    }

    // Waits until the connection is over; the bytes the client sent.
    std::string Finish() {
        if (thread_.joinable()) thread_.join();
        return request_;
    }

private:
    int fd_ = -1;
    int error_ = 0;
    uint16_t port_ = 0;
    std::thread thread_;
    std::string request_;
};
