// Little-endian integers and doubles written and read byte by byte: the byte order of every
// stored and wire form, whatever the host's order or alignment.
#pragma once

#include <cstdint>
#include <cstring>

inline void PutLE16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

inline void PutLE32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

inline void PutLE64(unsigned char* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

inline uint16_t GetLE16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t GetLE32(const unsigned char* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

inline uint64_t GetLE64(const unsigned char* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// IEEE 754 binary64, least significant byte first.
inline void PutDoubleLE(unsigned char* p, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    PutLE64(p, bits);
}

inline double GetDoubleLE(const unsigned char* p) {
    uint64_t bits = GetLE64(p);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}
