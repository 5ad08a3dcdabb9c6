// The local host's name and address, and one request-and-reply exchange with a TCP server,
// every wait bounded by a timeout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <string>
#include <string_view>

namespace platform {

// The local host's official name and its first IPv4 address in dotted form; false when the
// host name cannot be read or resolved.
bool LocalHostInfo(std::string* name, std::string* address);

// The local host's name, replaced by its full name when it resolves; false when it cannot be
// read.
bool LocalHostName(std::string* name);

// A dotted IPv4 address, or else the first IPv4 address that a host name resolves to.
bool ResolveIPv4(const char* host, in_addr* address);

// Connects to address:port, sends the whole request and receives once, at most max_reply
// bytes. Connecting, sending and receiving each wait at most timeout_ms. False on any
// failure or when the reply is empty.
bool ExchangeOnce(const in_addr& address, uint16_t port, std::string_view request,
                  size_t max_reply, int timeout_ms, std::string* reply);

}  // namespace platform
