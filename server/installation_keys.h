// What identifies this installation and what only it knows, each in a small file of the data
// folder made once: the installation identifier (public: it may go out in mail to other
// installations) and the installation secret (never leaves the server: it keys the digests of the
// API cookie and of the product token, so only holders of the file can make them).
#pragma once

#include <string>

// The installation identifier: 32 lower-case hex digits of 128 bits from the operating system's
// random source, read from "installid" of the data folder (native path, no trailing separator),
// which the first caller makes. Concurrent first callers all end with the one identifier that
// reached the disk first. Empty when the file can neither be read nor made, or holds anything
// but such an identifier: nothing is signed or accepted with an empty identifier.
std::string GetInstallationId(const std::string& dataFolder);

// The installation secret: 32 bytes from the operating system's random source in "apisecret"
// of the data folder (mode 0600), made by the first caller like the identifier. Empty when the
// file can neither be read nor made or is not exactly 32 bytes.
std::string GetInstallationSecret(const std::string& dataFolder);
