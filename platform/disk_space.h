// Free disk space of the file system that holds a path.
#pragma once

#include <cstdint>

namespace platform {

// Bytes available to an unprivileged caller; false when the file system cannot be asked.
bool FreeDiskBytes(const char* path, uint64_t& out);

}  // namespace platform
