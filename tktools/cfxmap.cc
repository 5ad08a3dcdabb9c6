// Key hashing of the string-keyed hash maps.
#include "tktools/cfxmap.h"

// Hashes a map key to pick its bucket; null gives 0, as empty text does.
uint32_t HashStringKey(const char* text, int32_t caseSensitive) {
    uint32_t h = 0;
    if (!text) return h;
    for (const char* p = text; *p; ++p) {
        int32_t b = static_cast<signed char>(*p);
        if (!caseSensitive && b >= 'A' && b <= 'Z') b += 32;
        // For "ab", 97 * 5 + 98 = 583.
        h = h * 5 + static_cast<uint32_t>(b);
    }
    return h;
}
