// Fuzzes the SCGI netstring reader and header parser: what they accept must be a well-formed
// block, and the reader must leave exactly the bytes after the comma on the connection.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_target.h"
#include "platform/scgi.h"

FUZZ_TARGET(scgi_headers) {
    if (size > 60000) return 0;  // one socket buffer, so that the write never blocks
    const std::string input(reinterpret_cast<const char*>(data), size);
    platform::ScgiHeaders parsed;
    if (platform::ParseScgiHeaders(input, parsed)) {
        std::string again;
        for (const auto& [name, value] : parsed) {
            again.append(name).push_back('\0');
            again.append(value).push_back('\0');
        }
        if (again != input || parsed.front().first != "CONTENT_LENGTH") std::abort();
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 0;
    int sndbuf = 1 << 17;
    ::setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    if (::write(pair[1], input.data(), input.size()) == static_cast<ssize_t>(input.size())) {
        ::shutdown(pair[1], SHUT_WR);
        std::string block;
        if (platform::ReadScgiHeaders(pair[0], block, parsed)) {
            const size_t colon = input.find(':');
            const size_t length = std::strtoul(input.c_str(), nullptr, 10);
            std::string rest;
            char buf[4096];
            ssize_t n;
            while ((n = ::read(pair[0], buf, sizeof buf)) > 0) rest.append(buf, static_cast<size_t>(n));
            if (rest != input.substr(colon + 1 + length + 1)) std::abort();
        }
    }
    ::close(pair[0]);
    ::close(pair[1]);
    return 0;
}
