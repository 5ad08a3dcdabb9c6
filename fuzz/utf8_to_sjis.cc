// UTF-8 decoding on arbitrary bytes in an unterminated buffer of the exact size.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tktools/encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<char[]> exact(new char[size ? size : 1]);
    std::memcpy(exact.get(), data, size);
    for (size_t at = 0; at < size;) {
        int32_t count = 0;
        int32_t left = static_cast<int32_t>(size - at);
        int32_t cp = Utf8Decode(exact.get() + at, count, left);
        if (cp < 0) break;
        char again[5];
        if (count < 1 || count > left || Utf8Encode(static_cast<uint32_t>(cp), again) != count ||
            std::memcmp(again, exact.get() + at, count) != 0)
            std::abort();
        at += count;
    }
    return 0;
}
