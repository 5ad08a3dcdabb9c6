// Base64 coding.
#include "tktools/base64.h"

#include <cstdint>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int DecodeChar(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    if (c == '=') return 64;  // padding
    return -1;
}

}  // namespace

void Base64EncodeString(std::string& text) {
    std::string out;
    out.reserve((text.size() + 2) / 3 * 4);
    size_t i = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (; i + 3 <= text.size(); i += 3) {
        uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8) | p[i + 2];
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    size_t rest = text.size() - i;
    if (rest > 0) {
        uint32_t v = uint32_t{p[i]} << 16;
        if (rest == 2) v |= uint32_t{p[i + 1]} << 8;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    text.swap(out);
}

void Base64DecodeString(std::string& text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    int group[4];
    int filled = 0;
    for (unsigned char c : text) {
        int v = DecodeChar(c);
        if (v < 0) continue;
        group[filled++] = v;
        if (filled < 4) continue;
        filled = 0;
        // A group needs two data characters; padding may only stand at its end.
        if (group[0] == 64 || group[1] == 64 || (group[2] == 64 && group[3] != 64)) continue;
        uint32_t bits = (uint32_t(group[0]) << 18) | (uint32_t(group[1]) << 12);
        out.push_back(static_cast<char>(bits >> 16));
        if (group[2] == 64) continue;
        bits |= uint32_t(group[2]) << 6;
        out.push_back(static_cast<char>((bits >> 8) & 0xFF));
        if (group[3] == 64) continue;
        bits |= uint32_t(group[3]);
        out.push_back(static_cast<char>(bits & 0xFF));
    }
    text.swap(out);
}
