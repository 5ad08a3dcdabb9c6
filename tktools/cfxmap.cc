// Key hashing and bucket-count primes of the string-keyed hash maps.
#include "tktools/cfxmap.h"

uint32_t HashStringKey(const char* text, int32_t caseSensitive) {
    uint32_t h = 0;
    if (!text) return h;
    for (const char* p = text; *p; ++p) {
        int32_t b = static_cast<signed char>(*p);
        if (!caseSensitive && b >= 'A' && b <= 'Z') b += 32;
        h = h * 5 + static_cast<uint32_t>(b);
    }
    return h;
}

uint32_t HashTablePrime(uint32_t n) {
    // For k = 1..31, the smallest prime above 2^k.
    static constexpr uint32_t kPrimes[31] = {
        3u,         5u,         11u,        17u,        37u,        67u,        131u,
        257u,       521u,       1031u,      2053u,      4099u,      8209u,      16411u,
        32771u,     65537u,     131101u,    262147u,    524309u,    1048583u,   2097169u,
        4194319u,   8388617u,   16777259u,  33554467u,  67108879u,  134217757u, 268435459u,
        536870923u, 1073741827u, 2147483659u,
    };
    for (uint32_t p : kPrimes)
        if (p >= n) return p;
    return 0;
}
