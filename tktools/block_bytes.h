// The upper bound on the byte size of a growable block (array storage, hash buckets).
// Sizes are 32-bit counts throughout the system; a block whose bytes would not fit one is refused
// rather than allowed to wrap into a short allocation that later writes run past.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int64_t kMaxBlockBytes = INT32_MAX;

// Whether count elements of elemSize bytes stay within the bound (a negative count never does).
constexpr bool BlockBytesFit(int64_t count, size_t elemSize) {
    return count >= 0 && count <= kMaxBlockBytes / static_cast<int64_t>(elemSize);
}
