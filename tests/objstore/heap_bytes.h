// Test helpers for store files: little-endian words in byte strings, and heap files opened on
// a path for the duration of a test.
#pragma once

#include <cstdint>
#include <string>

#include "objstore/heap_file.h"
#include "tktools/cfxfile.h"

inline void PutWord(std::string& bytes, size_t offset, int32_t value) {
    if (bytes.size() < offset + 4) bytes.resize(offset + 4, '\0');
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
}

inline int32_t GetWord(const std::string& bytes, size_t offset) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes.at(offset + i));
    return static_cast<int32_t>(v);
}

// A heap block as it lies in the file: size, links, trailer.
inline void PutBlock(std::string& bytes, int32_t start, int32_t size, int32_t prev, int32_t next) {
    PutWord(bytes, start, size);
    PutWord(bytes, start + 4, prev);
    PutWord(bytes, start + 8, next);
    PutWord(bytes, start + 12 + size, start);
}

// A heap on its own file, read-write and deny-all as a store is opened for writing.
struct OpenHeap {
    OpenHeap(const std::string& path, int32_t growthStep, bool create) : heap(&file, growthStep) {
        HFileException status;
        opened = heap.Open(path.c_str(), create ? 0x29013 : 0x8013, &status) != 0;
        cause = status.GetCause();
    }
    HFile file;
    CHeapFile heap;
    bool opened = false;
    int32_t cause = 0;
};
