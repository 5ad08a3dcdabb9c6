// Small text tests shared by the readers of request text (headers, cookies, INI lines).
#pragma once

#include <string>
#include <string_view>

#include "tktools/char_class.h"

// Without blanks (0x09-0x0D, space) at both ends.
inline std::string TrimBlanks(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && IsSpaceChar(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && IsSpaceChar(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

// ASCII letters compare without case; a null text never matches.
inline bool StartsWithNoCase(const char* text, size_t length, std::string_view prefix) {
    if (text == nullptr || length < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        unsigned char a = static_cast<unsigned char>(text[i]), b = static_cast<unsigned char>(prefix[i]);
        if (IsUpperLetter(a)) a = static_cast<unsigned char>(a + 32);
        if (IsUpperLetter(b)) b = static_cast<unsigned char>(b + 32);
        if (a != b) return false;
    }
    return true;
}

inline bool StartsWithNoCase(const char* text, std::string_view prefix) {
    return text != nullptr && StartsWithNoCase(text, std::string_view(text).size(), prefix);
}

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && StartsWithNoCase(a.data(), a.size(), b);
}
