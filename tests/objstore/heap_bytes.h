// Test helpers for store files: little-endian words in byte strings, and heap files opened on
// a path for the duration of a test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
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

// The bytes of a closed heap file: every live block (data position -> bytes written there)
// keeps its bytes and, unless anyLive, every allocated block is live; walking the tiling and
// then the list finds the same free blocks, none beside another.
inline void ExpectSoundHeap(const std::string& bytes, const std::map<int32_t, std::string>& live, bool anyLive = false) {
    for (const auto& [block, fill] : live)
        EXPECT_EQ(bytes.substr(static_cast<size_t>(block), fill.size()), fill) << block;
    std::set<int32_t> tiledFree, listed;
    bool previousFree = false;
    for (int32_t at = kHeapHeaderSize; at < static_cast<int32_t>(bytes.size());) {
        const int32_t size = GetWord(bytes, at);
        ASSERT_GT(size, 0) << at;
        ASSERT_EQ(GetWord(bytes, at + kBlockDataOffset + size), at) << at;
        const bool isFree = GetWord(bytes, at + 4) != 0;
        if (isFree) {
            tiledFree.insert(at);
        } else if (!anyLive) {
            EXPECT_EQ(live.count(at + kBlockDataOffset), 1u) << "allocated block not live at " << at;
        }
        EXPECT_FALSE(isFree && previousFree) << "free neighbours at " << at;
        previousFree = isFree;
        at += size + kBlockOverhead;
    }
    int32_t expectedPrev = -1;
    for (int32_t at = GetWord(bytes, 8); at != -1; at = GetWord(bytes, at + 8)) {
        ASSERT_TRUE(at >= kHeapHeaderSize && at < static_cast<int32_t>(bytes.size())) << "link outside: " << at;
        ASSERT_TRUE(listed.insert(at).second) << "listed twice: " << at;
        EXPECT_EQ(GetWord(bytes, at + 4), expectedPrev) << at;
        expectedPrev = at;
    }
    EXPECT_EQ(listed, tiledFree);
}
