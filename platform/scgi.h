// The web server's SCGI connection to the warm parent (server/warm_parent.h): the header block
// of one request, read off the socket so that the body after it stays there for the request to
// read as its standard input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Names and values in the order the web server sent them, as views into the block they were
// parsed from (a child copies nothing of them: see ScgiEnvironment).
using ScgiHeaders = std::vector<std::pair<std::string_view, std::string_view>>;

// Header blocks larger than this are refused (the web server's own limit on request headers is
// far below it).
inline constexpr size_t kMaxScgiHeaderBytes = 1024 * 1024;

// Parses the content of the header netstring: NAME NUL VALUE NUL, repeated. True when the block
// is well formed: every name non-empty and without '=' (it becomes an environment entry), every
// value terminated, the first header CONTENT_LENGTH of decimal digits, and "SCGI" = "1" among
// them. On false out holds whatever was parsed and must not be used.
bool ParseScgiHeaders(std::string_view block, ScgiHeaders& out);

// Reads the netstring "LENGTH:BLOCK," from the connection, byte by byte up to the colon and then
// exactly the block and its comma, so that nothing of the body is consumed, and parses it: block
// receives the block without its comma, out views into it. False when the connection ends or
// fails before the comma, the length is no decimal number or above kMaxScgiHeaderBytes, the comma
// is missing, or the block is refused by ParseScgiHeaders.
bool ReadScgiHeaders(int fd, std::string& block, ScgiHeaders& out);

// Makes every header but "SCGI" a "NAME=VALUE" entry of an environment, in place in the block the
// headers view (the NUL after each name becomes '='), so that no entry is copied: entries then
// point into block, end with a null pointer, and a later header of a name replaces an earlier one
// (as setenv would). The headers' views into block are not to be used afterwards.
void ScgiEnvironment(std::string& block, const ScgiHeaders& headers, std::vector<char*>& entries);

// Whether fd is a listening stream socket: how the web server hands its SCGI socket to a
// program it starts (as standard input).
bool IsListeningSocket(int fd);

}  // namespace platform
