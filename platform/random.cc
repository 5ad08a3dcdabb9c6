// getrandom() wrapper: the one source of identifiers and secrets.
#include "platform/random.h"

#include <cerrno>
#include <stdexcept>
#include <sys/random.h>

namespace platform {

void SecureRandomBytes(void* buf, size_t len) {
    auto* p = static_cast<unsigned char*>(buf);
    while (len > 0) {
        ssize_t n = getrandom(p, len, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("getrandom failed");
        }
        p += n;
        len -= static_cast<size_t>(n);
    }
}

uint32_t SecureRandomBelow(uint32_t bound) {
    // Rejection sampling keeps the result unbiased.
    uint32_t limit = UINT32_MAX - (UINT32_MAX % bound);
    uint32_t v;
    do {
        SecureRandomBytes(&v, sizeof v);
    } while (v >= limit);
    return v % bound;
}

}  // namespace platform
