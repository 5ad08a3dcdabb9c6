// Base64 coding.
#include "tktools/base64.h"

#include <cstdint>

namespace {

// Turns bytes into base64 text and back, with two decoders that differ on irregular input. Both
// classify symbols through DecodeChar, while Base64EncodeString sizes a buffer and leaves the
// coding to Base64EncodeTo. Base64DecodeString drops unknown bytes and checks where padding
// stands; Base64DecodeLenient only counts pads and stops at a NUL.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int DecodeChar(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    // One above the largest 6-bit value, so padding cannot be mistaken for data.
    if (c == '=') return 64;  // padding
    return -1;
}

}  // namespace

size_t Base64EncodeTo(const char* text, size_t length, char* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    char* o = out;
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        // "Man" gives 0x4D616E, which splits into 19, 22, 5 and 46: "TWFu".
        uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8) | p[i + 2];
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = kAlphabet[v & 63];
    }
    size_t rest = length - i;
    if (rest > 0) {
        // The missing bytes count as zero bits: "M" becomes "TQ==" and "Ma" becomes "TWE=".
        uint32_t v = uint32_t{p[i]} << 16;
        if (rest == 2) v |= uint32_t{p[i + 1]} << 8;
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
    return static_cast<size_t>(o - out);
}

void Base64EncodeString(std::string& text) {
    std::string out((text.size() + 2) / 3 * 4, '\0');
    out.resize(Base64EncodeTo(text.data(), text.size(), out.data()));
    text.swap(out);
}

size_t Base64DecodeLenient(const char* text, size_t length, char* out) {
    char* o = out;
    uint32_t bits = 0;
    int filled = 0, pads = 0;
    for (size_t i = 0; i < length && text[i] != '\0'; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
        int v = DecodeChar(c);
        if (v < 0 || v == 64) {
            ++pads;
            // A pad still shifts in six zero bits, which keeps the group's earlier symbols in
            // place.
            v = 0;
        }
        bits = (bits << 6) | static_cast<uint32_t>(v);
        if (++filled < 4) continue;
        // "TQ==" has two pads, so only the top byte, 'M', is written; with three or four pads the
        // loop does not run.
        for (int k = 0; k < 3 - pads; ++k) *o++ = static_cast<char>(bits >> (16 - 8 * k));
        bits = 0;
        filled = pads = 0;
    }
    return static_cast<size_t>(o - out);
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
        // Reset before the padding check, so a rejected group is dropped whole and the next starts
        // clean.
        filled = 0;
        // A group needs two data characters; padding may only stand at its end.
        if (group[0] == 64 || group[1] == 64 || (group[2] == 64 && group[3] != 64)) continue;
        uint32_t bits = (uint32_t(group[0]) << 18) | (uint32_t(group[1]) << 12);
        out.push_back(static_cast<char>(bits >> 16));
        // Padding ends its group, not the text: "TQ==TWFu" decodes to "MMan".
        if (group[2] == 64) continue;
        bits |= uint32_t(group[2]) << 6;
        out.push_back(static_cast<char>((bits >> 8) & 0xFF));
        if (group[3] == 64) continue;
        bits |= uint32_t(group[3]);
        out.push_back(static_cast<char>(bits & 0xFF));
    }
    text.swap(out);
}
