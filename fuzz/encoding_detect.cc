// Encoding detection and the whole in-place conversion to Shift_JIS on arbitrary bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "tktools/encoding.h"

FUZZ_TARGET(encoding_detect) {
    std::vector<char> text(data, data + size);
    // DetectJapaneseEncoding, ConvertTextToSjis and strlen get no length, so the text needs a NUL;
    // what follows an earlier NUL in the input is not checked.
    text.push_back('\0');
    int32_t kind = DetectJapaneseEncoding(text.data());
    if (kind < kEncodingAscii || kind > kEncodingEuc) std::abort();
    size_t before = std::strlen(text.data());
    int32_t after = ConvertTextToSjis(text.data());
    if (after < 0 || static_cast<size_t>(after) > before) std::abort();
    // Text detected as ASCII must come through the conversion byte for byte.
    if (kind == kEncodingAscii && std::memcmp(text.data(), data, before) != 0) std::abort();
    return 0;
}
