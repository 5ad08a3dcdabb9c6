// Text and value comparison for index keys and sorted rows.
#include "model/sort_compare.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>

#include "tktools/char_class.h"

namespace {

// The length of the equal, all-ASCII start of two texts of at least n bytes, eight bytes at a
// step; it stops early at a word with a byte above 0x7F, where the lead-byte walk must look.
int32_t EqualAsciiPrefix(const char* a, const char* b, int32_t n) {
    constexpr uint64_t kHighBits = 0x8080808080808080ULL;
    int32_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= n; i += 8) {
            uint64_t wa, wb;
            std::memcpy(&wa, a + i, 8);
            std::memcpy(&wb, b + i, 8);
            const uint64_t diff = wa ^ wb;
            if (diff == 0) {
                if ((wa & kHighBits) != 0) return i;
                continue;
            }
            // The bytes below the first different one are equal: skip them when all are ASCII.
            const int32_t equal = std::countr_zero(diff) / 8;
            const uint64_t below = equal == 0 ? 0 : (~0ULL >> (64 - 8 * equal));
            return (wa & below & kHighBits) == 0 ? i + equal : i;
        }
    }
    return i;
}

}  // namespace

int32_t TextSortCompare(const char* a, int32_t la, const char* b, int32_t lb) {
    const int32_t n = la < lb ? la : lb;
    bool inDouble = false;  // the bytes at this position are trail bytes (both walks stay aligned)
    // An equal ASCII start leaves no trail byte to track: the walk begins after it.
    for (int32_t i = EqualAsciiPrefix(a, b, n); i < n; ++i) {
        const int32_t ca = static_cast<unsigned char>(a[i]);
        const int32_t cb = static_cast<unsigned char>(b[i]);
        // Index keys share long prefixes: equal bytes only move the lead-byte state on.
        if (ca == cb) {
            inDouble = !inDouble && IsJisLeadByte(ca);
            continue;
        }
        if (inDouble) return ca < cb ? -1 : 1;
        if (IsJisLeadByte(ca)) return IsJisLeadByte(cb) && ca < cb ? -1 : 1;
        if (IsJisLeadByte(cb)) return -1;
        const int32_t c = CompareCharNoCase(ca, cb);
        if (c != 0) return c;
    }
    return la - lb;
}

namespace {

// 0 non-empty text, 1 empty text or undefined, 2 any other type.
int32_t SortRank(const HValue& v) {
    if (v.GetType() == kValueUndef) return 1;
    if (v.GetType() != kValueString) return 2;
    return v.GetString()[0] == '\0' ? 1 : 0;
}

int32_t TextLength(const HValue& v) { return static_cast<int32_t>(std::strlen(v.GetString())); }

}  // namespace

int32_t CompareSortValues(const HValue& a, const HValue& b) {
    // Index inserts compare a key with a dozen others, mostly of its own type: those answer
    // here as the rules below would, without ranking either side first.
    const int32_t type = a.GetType();
    if (type == b.GetType()) {
        if (type == kValueLong || type == kValueTimeStamp) {
            const int32_t x = a.AsInt(), y = b.AsInt();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        if (type == kValueDouble) {
            const double x = a.AsDouble(), y = b.AsDouble();
            const bool na = std::isnan(x), nb = std::isnan(y);
            if (na || nb) return na == nb ? 0 : (na ? 1 : -1);
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        if (type == kValueString) {
            const char* sa = a.GetString();
            const char* sb = b.GetString();
            if (*sa != '\0' && *sb != '\0')
                return -TextSortCompare(sa, static_cast<int32_t>(std::strlen(sa)), sb, static_cast<int32_t>(std::strlen(sb)));
        }
    }
    const int32_t ra = SortRank(a), rb = SortRank(b);
    if (ra != rb) {
        // The empty side before a text answers the text's length, as stored orders expect.
        if (ra == 1 && rb == 0) return TextLength(b);
        return ra < rb ? -1 : 1;
    }
    if (ra == 0) return -TextSortCompare(a.GetString(), TextLength(a), b.GetString(), TextLength(b));
    if (ra == 1) return 0;
    if (a.GetType() == kValueDouble && b.GetType() == kValueDouble) {
        // A NaN compares with nothing; held after every other double, equal to itself.
        const bool na = std::isnan(a.AsDouble()), nb = std::isnan(b.AsDouble());
        if (na || nb) return na == nb ? 0 : (na ? 1 : -1);
    }
    if (a.GetType() == kValuePointer && b.GetType() == kValuePointer) {
        const void* pa = a.GetPointer();
        const void* pb = b.GetPointer();
        return std::less<const void*>()(pa, pb) ? -1 : (pa == pb ? 0 : 1);
    }
    return a.Compare(b);
}

HIndexKeyComparer GetIndexKeyComparer() { return &CompareSortValues; }
