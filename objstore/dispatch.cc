// The name comparison of the dispatch tables.
#include "objstore/dispatch.h"

// Walks both names in step, folding only A to Z, until a byte differs or both end; a shorter name
// differs at its terminator, so neither is read beyond it.
bool IsName(const char* name, const char* literal) {
    if (name == nullptr || literal == nullptr) return false;
    for (;; ++name, ++literal) {
        unsigned char a = static_cast<unsigned char>(*name);
        unsigned char b = static_cast<unsigned char>(*literal);
        if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
        if (a != b) return false;
        if (a == 0) return true;
    }
}
