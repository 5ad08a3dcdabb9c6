// EucToSjis on arbitrary bytes, in an unterminated buffer of the exact size and NUL-terminated.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "tktools/encoding.h"

FUZZ_TARGET(euc_to_sjis) {
    std::unique_ptr<char[]> exact(new char[size ? size : 1]);
    std::memcpy(exact.get(), data, size);
    int32_t n = EucToSjis(exact.get(), static_cast<int32_t>(size));
    if (n < 0 || static_cast<size_t>(n) > size) std::abort();

    std::vector<char> text(data, data + size);
    text.push_back('\0');
    size_t before = std::strlen(text.data());
    int32_t m = EucToSjis(text.data(), -1);
    if (m < 0 || static_cast<size_t>(m) > before) std::abort();
    // Input that ends at its first NUL converts the same either way.
    if (before == size && (m != n || std::memcmp(text.data(), exact.get(), n) != 0)) std::abort();
    return 0;
}
