// For the test builds of `db` whose behaviour a file beside the program switches.
#pragma once

#include <unistd.h>

#include <string>

namespace e2e {

// The path of the file name in the running program's folder; empty when the program's own path
// cannot be read.
inline std::string BesideProgram(const char* name) {
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "";
    const std::string path(exe, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/') + 1) + name;
}

}  // namespace e2e
