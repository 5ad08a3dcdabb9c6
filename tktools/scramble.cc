// Cookie-value scrambling: hex digits through a position-dependent affine map modulo 47.
#include "tktools/scramble.h"

#include "tktools/cfx.h"

#include <cstring>
#include <ctime>
#include <string>

#include "tktools/cfxstring.h"
#include "tktools/exceptions.h"

namespace {

// Key tables. Values already written into cookies can only be read back with these same tables.
// Every multiplier lies in 2-46 (so it is invertible modulo 47) and every addend in 0-46, which
// keeps each intermediate value of both directions non-negative.
const int16_t kMultiplier[24] = {5, 17, 29, 11, 38, 23, 7, 41, 13, 31, 19, 3,
                                 44, 26, 9, 35, 21, 15, 40, 2, 33, 27, 12, 46};
const int16_t kAddend[24] = {14, 3, 40, 22, 9, 31, 0, 45, 18, 27, 6, 37,
                             12, 25, 43, 2, 34, 20, 8, 29, 16, 39, 11, 5};

// The check sum is a 16-bit signed total that wraps on long texts (above 234 bytes). The wrapped
// total can be negative, and its truncated remainder would then name no letter; both directions
// use the non-negative remainder instead.
struct CheckSum {
    uint16_t bits = 0;
    void Add(int code) { bits = uint16_t(bits + code); }
    int32_t Letter() const {
        int32_t r = int16_t(bits) % 47;
        return r < 0 ? r + 47 : r;
    }
};

// The random start: re-seeds the housekeeping generator from the clock, as the stored values were
// made. Identifiers and secrets come from another source (platform/random.h), which this leaves
// alone.
int32_t DrawScrambleStart() {
    SeedRandom(uint32_t(std::time(nullptr)));
    return GetRandom();
}

int UpperHexValue(int code) {
    if (code >= '0' && code <= '9') return code - '0';
    if (code >= 'A' && code <= 'F') return code - 'A' + 10;
    return -1;
}

int32_t Inverse(int32_t m) {
    for (int32_t e = 2; e < 2 + 47; ++e)
        if (e * m % 47 == 1) return e;
    return 1;
}

}  // namespace

char EncodeScrambleLetter(int32_t value) {
    switch (value) {
    case 8: return 'v';
    case 14: return 'w';
    case 37: return 'x';
    default: return value < 26 ? char('A' + value) : char('a' + value - 26);
    }
}

int32_t DecodeScrambleLetter(char letter) {
    if (letter >= 'A' && letter <= 'Z') return letter - 'A';
    if (letter >= 'a' && letter <= 'u') return letter - 'a' + 26;
    switch (letter) {
    case 'v': return 8;
    case 'w': return 14;
    case 'x': return 37;
    default: return -1;
    }
}

int EncodeScrambledHex(HString& out, const char* text, int32_t start) {
    static const char kHex[] = "0123456789ABCDEF";
    if (start < 0) start = DrawScrambleStart();
    start %= 24;
    size_t n = text ? std::strlen(text) : 0;
    try {
        HString result;
        char* p = result.GetBuffer(int32_t(2 * n + 2));
        CheckSum sum;
        int32_t j = start;
        for (size_t i = 0; i < 2 * n; ++i) {
            unsigned char byte = static_cast<unsigned char>(text[i / 2]);
            int code = kHex[i % 2 == 0 ? byte >> 4 : byte & 15];
            int32_t v = code - 47;
            p[i] = EncodeScrambleLetter((kMultiplier[j] * v + kAddend[j]) % 47);
            sum.Add(code);
            j = j == 23 ? 0 : j + 1;
        }
        p[2 * n] = EncodeScrambleLetter(sum.Letter());
        p[2 * n + 1] = EncodeScrambleLetter(start);
        result.ReleaseBuffer(int32_t(2 * n + 2));
        out = result;
    } catch (const HBadAllocException&) {
        return 0;
    }
    return 1;
}

int DecodeScrambledHex(HString& out, const char* encoded, int32_t* start) {
    size_t length = encoded ? std::strlen(encoded) : 0;
    if (length < 2 || length % 2 != 0) return 0;
    if (length == 2) return 1;
    int32_t first = DecodeScrambleLetter(encoded[length - 1]);
    if (first < 0 || first > 23) return 0;
    if (start) *start = first;
    std::string bytes;
    bytes.reserve((length - 2) / 2);
    CheckSum sum;
    bool hex = true;
    int32_t j = first;
    int high = 0;
    for (size_t i = 0; i < length - 2; ++i) {
        int32_t s = DecodeScrambleLetter(encoded[i]);
        if (s < 0) return 0;
        int32_t code = (s + 47 - kAddend[j]) * Inverse(kMultiplier[j]) % 47 + 47;
        sum.Add(code);
        // A forged value can decode to digit codes that are no hex digits; such a value is
        // rejected rather than read as some arbitrary byte.
        int nibble = UpperHexValue(code);
        if (nibble < 0) {
            hex = false;
            nibble = 0;
        }
        if (i % 2 == 0) high = nibble;
        else bytes += char(high << 4 | nibble);
        j = j == 23 ? 0 : j + 1;
    }
    out.Assign(bytes.c_str());  // as a text: ends at the first zero byte
    return hex && EncodeScrambleLetter(sum.Letter()) == encoded[length - 2] ? 1 : 0;
}
