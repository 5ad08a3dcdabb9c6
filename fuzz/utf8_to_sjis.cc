// UTF-8 decoding and the UTF-8 <-> Shift_JIS converters on arbitrary bytes, read from an
// unterminated buffer of the exact size; conversions that succeed must round-trip.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_target.h"
#include "tktools/cfxstring.h"
#include "tktools/encoding.h"

namespace fuzz_utf8_to_sjis {

// Bytes a decode walk takes before a NUL, a malformed or a cut sequence; true if all of them.
bool DecodesWhole(const char* bytes, size_t size) {
    for (size_t at = 0; at < size;) {
        int32_t count = 0;
        int32_t left = static_cast<int32_t>(size - at);
        int32_t cp = Utf8Decode(bytes + at, count, left);
        if (cp <= 0) return false;
        char again[5];
        if (count < 1 || count > left || Utf8Encode(static_cast<uint32_t>(cp), again) != count ||
            std::memcmp(again, bytes + at, count) != 0)
            std::abort();
        at += count;
    }
    return true;
}

}  // namespace fuzz_utf8_to_sjis

FUZZ_TARGET(utf8_to_sjis) {
    using namespace fuzz_utf8_to_sjis;
    std::unique_ptr<char[]> exact(new char[size ? size : 1]);
    std::memcpy(exact.get(), data, size);
    const char* bytes = exact.get();
    const int32_t n = static_cast<int32_t>(size);
    const bool whole = DecodesWhole(bytes, size);

    for (int32_t option = 0; option <= 4; ++option) {
        HString sjis;
        int32_t ok = ConvertUtf8ToSjis(bytes, n, sjis, option);
        if (ok && option == kUnmappedFails && whole) {
            HString back;
            if (SjisToUtf8(sjis.GetText(), sjis.GetLength(), back) != 1 ||
                std::string(back.GetText(), back.GetLength()) != std::string(bytes, size))
                std::abort();
        }
    }
    HString refs;
    Utf8ToNumericReferences(bytes, n, refs);

    // The same bytes read as Shift_JIS: what converts comes back as its normalised codes.
    HString utf8;
    if (SjisToUtf8(bytes, n, utf8) && !std::memchr(bytes, 0, size)) {
        std::string normal(bytes, size);
        NormalizeSjisVendorChars(normal.data());
        HString again;
        if (ConvertUtf8ToSjis(utf8.GetText(), utf8.GetLength(), again, kUnmappedFails) != 1 ||
            std::string(again.GetText(), again.GetLength()) != normal)
            std::abort();
    }
    return 0;
}
