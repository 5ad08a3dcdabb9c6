// The page helper's Shift_JIS to UTF-8 conversion on arbitrary bytes: the output is always
// UTF-8 (every sequence decodes and encodes back to itself) and at most three bytes per input byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_target.h"
#include "tktools/encoding.h"

FUZZ_TARGET(sjis_to_utf8_page) {
    std::string out = SjisToUtf8Replacing(std::string_view(reinterpret_cast<const char*>(data), size));
    if (out.size() > size * 3) std::abort();
    for (size_t at = 0; at < out.size();) {
        int32_t count = 0;
        int32_t left = static_cast<int32_t>(out.size() - at);
        int32_t cp = Utf8Decode(out.data() + at, count, left);
        if (out[at] == '\0') {
            ++at;  // a NUL of the input is copied
            continue;
        }
        char again[5];
        if (cp <= 0 || count < 1 || count > left || Utf8Encode(static_cast<uint32_t>(cp), again) != count ||
            std::memcmp(again, out.data() + at, static_cast<size_t>(count)) != 0)
            std::abort();
        at += static_cast<size_t>(count);
    }
    return 0;
}
