// Unpredictable bytes from the operating system, for identifiers and secrets.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Fills buf with len bytes from getrandom(); blocks only until the kernel pool is ready.
// Throws std::runtime_error when the source fails (never falls back to a weak source).
void SecureRandomBytes(void* buf, size_t len);

// A uniformly distributed number below bound (bound > 0), from the same source.
uint32_t SecureRandomBelow(uint32_t bound);

}  // namespace platform
