// Little-endian integers and doubles written and read byte by byte: the byte order of every
// stored and wire form, whatever the host's order or alignment.
#pragma once

#include <cstdint>
#include <cstring>

inline void PutLE16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

// Spelled out byte by byte so that the compiler sees one load or store of the whole word:
// store files are parsed through these a few hundred thousand times a page.
inline void PutLE32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

inline void PutLE64(unsigned char* p, uint64_t v) {
    PutLE32(p, static_cast<uint32_t>(v));
    PutLE32(p + 4, static_cast<uint32_t>(v >> 32));
}

inline uint16_t GetLE16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t GetLE32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

inline uint64_t GetLE64(const unsigned char* p) {
    return static_cast<uint64_t>(GetLE32(p)) | static_cast<uint64_t>(GetLE32(p + 4)) << 32;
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
