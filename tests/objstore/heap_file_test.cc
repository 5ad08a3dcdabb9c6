// The heap file: the layout of a new file, splitting, merging, reuse, bounds, damaged free
// lists and block headers met on the way, reads that always see the bytes written, and writes
// that reach the file gathered into runs.
#include "objstore/heap_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "../support/temp_folder.h"
#include "../tktools/raises.h"
#include "heap_bytes.h"
#include "io_calls.h"
#include "platform/file_io.h"
#include "tktools/byte_order.h"

namespace {

TEST(HeapFile, FirstAllocationInANewFileLaysOutHeaderUsedAndFreeBlock) {
    TempFolder dir;
    std::string path = dir / "new.odb";
    {
        OpenHeap h(path, 0x80000, true);
        ASSERT_TRUE(h.opened);
        EXPECT_EQ(h.heap.Allocate(20), 28);
        h.heap.WriteHeader();
    }
    std::string expected(524288, '\0');
    PutWord(expected, 4, 28);
    PutWord(expected, 8, 52);
    PutBlock(expected, 16, 20, 0, 0);
    PutBlock(expected, 52, 524220, -1, -1);
    EXPECT_EQ(ReadFileBytes(path), expected);
}

// Exact growth: blocks a (data 100) and a guard; a freed, then a request that leaves the
// remainder named.
TEST(HeapFile, SplitOnlyWhenTheRemainderHoldsAFreeBlock) {
    struct Case {
        int32_t request;
        int32_t usedSize;   // data size of the handed-out block
        int32_t freeSize;   // data size of the remainder block, 0 when none
    } cases[] = {
        {100 - 31, 100, 0},
        {100 - 32, 68, 16},
        {100, 100, 0},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        std::string path = dir / "split.odb";
        {
            OpenHeap h(path, 0, true);
            int32_t a = h.heap.Allocate(100);
            ASSERT_EQ(a, 28);
            h.heap.Allocate(8);  // guard: a has no free neighbour
            h.heap.Free(a);
            EXPECT_EQ(h.heap.GetFreeHead(), 16);
            EXPECT_EQ(h.heap.Allocate(c.request), a) << c.request;
            h.heap.WriteHeader();
        }
        std::string bytes = ReadFileBytes(path);
        EXPECT_EQ(GetWord(bytes, 16), c.usedSize) << c.request;
        EXPECT_EQ(GetWord(bytes, 20), 0);
        EXPECT_EQ(GetWord(bytes, 24), 0);
        if (c.freeSize) {
            int32_t rest = 16 + c.usedSize + 16;
            EXPECT_EQ(GetWord(bytes, 8), rest);
            EXPECT_EQ(GetWord(bytes, rest), c.freeSize);
            EXPECT_EQ(GetWord(bytes, rest + 4), -1);
            EXPECT_EQ(GetWord(bytes, rest + 8), -1);
            EXPECT_EQ(GetWord(bytes, rest + 12 + c.freeSize), rest);
        } else {
            EXPECT_EQ(GetWord(bytes, 8), -1) << c.request;
        }
    }
}

TEST(HeapFile, FreeingBetweenTwoFreeBlocksMergesIntoThePreviousOne) {
    TempFolder dir;
    std::string path = dir / "merge.odb";
    OpenHeap h(path, 0, true);
    int32_t a = h.heap.Allocate(40), b = h.heap.Allocate(50), c = h.heap.Allocate(60);
    h.heap.Allocate(8);
    h.heap.Free(a);
    h.heap.Free(c);
    h.heap.Free(b);
    h.heap.WriteHeader();
    std::string bytes = ReadFileBytes(path);
    EXPECT_EQ(GetWord(bytes, 8), 16);
    EXPECT_EQ(GetWord(bytes, 16), 40 + 50 + 60 + 32);
    EXPECT_EQ(GetWord(bytes, 20), -1);
    EXPECT_EQ(GetWord(bytes, 24), -1);
    EXPECT_EQ(GetWord(bytes, 16 + 12 + 182), 16);
    // The merged block serves a request as large as all three.
    EXPECT_EQ(h.heap.Allocate(182), a);
    EXPECT_EQ(h.heap.GetFreeHead(), -1);
}

TEST(HeapFile, FreedBlocksAreReusedBeforeTheFileGrows) {
    TempFolder dir;
    OpenHeap h(dir / "reuse.odb", 4096, true);
    int32_t a = h.heap.Allocate(64);
    int32_t b = h.heap.Allocate(64);
    int32_t length = h.heap.GetLength();
    h.heap.Free(a);
    EXPECT_EQ(h.heap.Allocate(64), a);
    h.heap.Free(b);
    EXPECT_EQ(h.heap.Allocate(64), b);
    EXPECT_EQ(h.heap.GetLength(), length);
}

TEST(HeapFile, ReleasesThatDoNotNameAnAllocatedBlockChangeNothing) {
    TempFolder dir;
    std::string path = dir / "noop.odb";
    OpenHeap h(path, 0, true);
    int32_t a = h.heap.Allocate(40);
    int32_t b = h.heap.Allocate(40);
    h.heap.Allocate(8);
    h.heap.Free(a);
    h.heap.WriteHeader();
    std::string before = ReadFileBytes(path);
    for (int32_t position : {a, b + 4, 0, -100, h.heap.GetLength() + 12, 0x7FFFFFFF}) {
        h.heap.Free(position);
        h.heap.WriteHeader();
        EXPECT_EQ(ReadFileBytes(path), before) << position;
    }
}

TEST(HeapFile, SeekIsBoundedByTheHeapLength) {
    TempFolder dir;
    OpenHeap h(dir / "seek.odb", 256, true);
    h.heap.Allocate(10);
    int64_t length = h.heap.GetLength();
    EXPECT_EQ(h.heap.Seek(length, 0), length);
    struct Case {
        int64_t offset;
        int32_t origin;
        int32_t line;
    } cases[] = {{length + 1, 0, 105}, {-1, 0, 105}, {1, 2, 123}, {-length - 1, 2, 123}};
    for (const Case& c : cases) {
        try {
            h.heap.Seek(c.offset, c.origin);
            ADD_FAILURE() << "no raise for " << c.offset;
        } catch (const HFileException& e) {
            EXPECT_EQ(e.GetCause(), kFileCauseBadSeek);
            EXPECT_STREQ(e.GetSourceFile(), "HeapFile");
            EXPECT_EQ(e.GetLine(), c.line);
        }
    }
    h.heap.Seek(length, 0);
    ExpectRaise<HFileException>([&] { h.heap.Seek(1, 1); }, "HeapFile", 115, "forward past the end");
    h.heap.Seek(0, 0);
    ExpectRaise<HFileException>([&] { h.heap.Seek(-1, 1); }, "HeapFile", 117, "before the start");
    // Writes are bounded too, wherever the file's own position was left.
    h.heap.WriteHeader();
    ExpectRaise<HFileException>([&] { h.heap.WriteAt(-1, "x", 1); }, "HeapFile", 105, "a write before the start");
}

// The heap file of these bytes refuses a request with cause 6 and, closed again, holds them.
void ExpectDamagedListRefused(const std::string& path, const std::string& bytes, int32_t growthStep, int32_t request,
                              const char* what) {
    WriteFileBytes(path, bytes);
    OpenHeap h(path, growthStep, false);
    ASSERT_TRUE(h.opened) << what;
    try {
        h.heap.Allocate(request);
        ADD_FAILURE() << what << ": allocated";
    } catch (const HFileException& e) {
        EXPECT_EQ(e.GetCause(), kFileCauseInvalidFile) << what;
    }
    h.heap.Close();
    EXPECT_EQ(ReadFileBytes(path), bytes) << what;
}

// Damaged free lists are refused with cause 6: no loop, no write into other blocks.
TEST(HeapFile, DamagedFreeListsAreRefused) {
    // Two free blocks at 16 (size 32) and 64 (size 32) in a 112-byte file, then damaged.
    auto twoFree = [] {
        std::string bytes(112, '\0');
        PutWord(bytes, 4, 28);
        PutWord(bytes, 8, 16);
        PutBlock(bytes, 16, 32, -1, 64);
        PutBlock(bytes, 64, 32, 16, -1);
        return bytes;
    };
    struct Case {
        const char* what;
        void (*damage)(std::string&);
    } cases[] = {
        {"cycle", [](std::string& b) { PutWord(b, 64 + 8, 16); }},
        {"self loop", [](std::string& b) { PutWord(b, 16 + 8, 16); }},
        {"link outside", [](std::string& b) { PutWord(b, 16 + 8, 0x7FFF0000); }},
        {"back link wrong", [](std::string& b) { PutWord(b, 64 + 4, -1); }},
        {"size past the end", [](std::string& b) { PutWord(b, 64, 0x40000000); }},
        {"head outside", [](std::string& b) { PutWord(b, 8, 4); }},
        {"trailer wrong", [](std::string& b) { PutWord(b, 64 + 12 + 32, 12); }},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        std::string bytes = twoFree();
        c.damage(bytes);
        ExpectDamagedListRefused(dir / "damaged.odb", bytes, 0, 48, c.what);
    }
}

// Free blocks are found through a map kept beside the list on disk. The block it names is read
// back before anything is written: one that changed on disk since is refused, never handed out.
TEST(HeapFile, ABlockThatChangedSinceTheFreeListWasReadIsRefused) {
    // Three free blocks of 32 at 16, 64 and 112; taking the first reads the list.
    std::string bytes(160, '\0');
    PutWord(bytes, 4, 28);
    PutWord(bytes, 8, 16);
    PutBlock(bytes, 16, 32, -1, 64);
    PutBlock(bytes, 64, 32, 16, 112);
    PutBlock(bytes, 112, 32, 64, -1);
    struct Case {
        const char* what;
        int32_t position;
        int32_t word;
    } cases[] = {
        {"size past the end", 64, 0x40000000},
        {"taken: links cleared", 68, 0},
        {"trailer wrong", 64 + 12 + 32, 12},
        {"next block's back link wrong", 112 + 4, -1},
        {"link outside", 64 + 8, 0x7FFF0000},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        std::string path = dir / "changed.odb";
        WriteFileBytes(path, bytes);
        OpenHeap h(path, 0, false);
        ASSERT_EQ(h.heap.Allocate(32), 28) << c.what;
        unsigned char word[4];
        for (int i = 0; i < 4; ++i) word[i] = static_cast<unsigned char>(static_cast<uint32_t>(c.word) >> (8 * i));
        h.heap.WriteAt(c.position, word, 4);
        if (c.position == 68) h.heap.WriteAt(72, word, 4);
        h.heap.WriteHeader();
        const std::string before = ReadFileBytes(path);
        try {
            h.heap.Allocate(32);
            ADD_FAILURE() << c.what << ": allocated";
        } catch (const HFileException& e) {
            EXPECT_EQ(e.GetCause(), kFileCauseInvalidFile) << c.what;
        }
        EXPECT_EQ(ReadFileBytes(path), before) << c.what;
    }
}

// One run of the test below; large: the size of a block taken first, which makes the file long.
void RandomAllocationsKeepASoundHeap(int32_t large) {
    TempFolder dir;
    const std::string path = dir / "random.odb";
    std::mt19937 rng(17);
    std::map<int32_t, std::string> live;  // data position -> bytes written there
    auto open = std::make_unique<OpenHeap>(path, 4096, true);
    ASSERT_TRUE(open->opened);
    if (large) live[open->heap.Allocate(large)] = "";
    // First a list some hundreds of blocks long: every other one of many small blocks freed.
    std::vector<int32_t> many;
    for (int32_t i = 0; i < 600; ++i) many.push_back(open->heap.Allocate(static_cast<int32_t>(rng() % 40) + 1));
    for (size_t i = 0; i < many.size(); ++i) {
        if (i % 2) open->heap.Free(many[i]);
        else live[many[i]] = "";
    }
    for (int32_t step = 0; step < 3000; ++step) {
        CHeapFile& heap = open->heap;
        if (step % 500 == 499) {
            heap.WriteHeader();
            open.reset();
            open = std::make_unique<OpenHeap>(path, 4096, false);
            ASSERT_TRUE(open->opened);
            continue;
        }
        if (!live.empty() && rng() % 5 < 2) {
            auto victim = live.begin();
            std::advance(victim, rng() % live.size());
            heap.Free(victim->first);
            // Released again at once: its words now lie inside a free block, or are one's own.
            if (rng() % 4 == 0) heap.Free(victim->first);
            live.erase(victim);
            continue;
        }
        const int32_t size = static_cast<int32_t>(rng() % 5 == 0 ? rng() % 2000 + 1 : rng() % 120 + 1);
        // The first block of the list on disk that holds the request.
        int32_t fit = -1;
        for (int32_t at = heap.GetFreeHead(); at != -1 && fit == -1;) {
            unsigned char words[12];
            heap.ReadAt(at, words, 12);
            if (static_cast<int32_t>(GetLE32(words)) >= size) fit = at;
            at = static_cast<int32_t>(GetLE32(words + 8));
        }
        const int32_t length = heap.GetLength();
        const int32_t block = heap.Allocate(size);
        ASSERT_GT(block, 0) << step;
        if (fit != -1) {
            ASSERT_EQ(block, fit + kBlockDataOffset) << step;
        } else {
            ASSERT_GE(block, length) << step;
        }
        ASSERT_EQ(live.count(block), 0u) << step;
        std::string fill(static_cast<size_t>(size), '\0');
        for (char& c : fill) c = static_cast<char>(rng());
        heap.WriteAt(block, fill.data(), size);
        live[block] = fill;
    }
    open->heap.WriteHeader();
    open.reset();

    ExpectSoundHeap(ReadFileBytes(path), live);
}

// Allocations and frees in random order, with the file closed and opened again now and then as
// another writer would find it: each request gets the first block of the list on disk that
// holds it (the file grows only when none does), every live block keeps its bytes, and the
// list names exactly the free blocks that tile the file. A short file's list is read whole; in
// a long one (a large block first) it is read only as far as requests need, and releases meet
// free neighbours beyond the part read.
TEST(HeapFile, RandomAllocationsKeepEveryLiveBlockAndASoundFreeList) {
    for (int32_t large : {0, 3 << 20}) {
        SCOPED_TRACE(large ? "long file" : "short file");
        RandomAllocationsKeepASoundHeap(large);
    }
}

// Fills the heap with count blocks of varied sizes and frees every other one in shuffled order,
// so that the free list jumps about the file; the blocks in the order taken, those kept in live.
std::vector<int32_t> FillAndFreeEveryOther(CHeapFile& heap, int32_t count, std::map<int32_t, std::string>& live) {
    std::vector<int32_t> blocks;
    for (int32_t i = 0; i < count; ++i) blocks.push_back(heap.Allocate(24 + (i % 5) * 40));
    std::vector<int32_t> freed;
    for (int32_t i = 1; i < count; i += 2) freed.push_back(blocks[static_cast<size_t>(i)]);
    std::shuffle(freed.begin(), freed.end(), std::mt19937(9));
    for (int32_t block : freed) heap.Free(block);
    for (int32_t i = 0; i < count; i += 2) live[blocks[static_cast<size_t>(i)]] = "";
    return blocks;
}

// The free list of a heap file's bytes, in its order: each block's start and size.
std::vector<std::pair<int32_t, int32_t>> FreeListOf(const std::string& bytes) {
    std::vector<std::pair<int32_t, int32_t>> list;
    for (int32_t at = GetWord(bytes, 8); at != -1; at = GetWord(bytes, at + 8)) list.push_back({at, GetWord(bytes, at)});
    return list;
}

// A free list thousands of blocks long, linked in no order of the file: a process that opens
// the file reads it in far fewer reads than one per block, takes the same blocks the list on
// disk names first, and still refuses a list damaged anywhere along it, changing nothing.
TEST(HeapFile, ALongFreeListIsReadWholeAndChecked) {
    TempFolder dir;
    const std::string path = dir / "long.odb";
    std::vector<int32_t> blocks;
    std::map<int32_t, std::string> live;
    constexpr int32_t kBlocks = 6000;
    {
        OpenHeap h(path, 0x10000, true);
        ASSERT_TRUE(h.opened);
        blocks = FillAndFreeEveryOther(h.heap, kBlocks, live);
        h.heap.WriteHeader();
    }
    const std::string sound = ReadFileBytes(path);
    const std::vector<std::pair<int32_t, int32_t>> list = FreeListOf(sound);
    ASSERT_EQ(list.size(), static_cast<size_t>(kBlocks / 2));
    {
        OpenHeap h(path, 0x10000, false);
        ASSERT_TRUE(h.opened);
        HPositionRecordingIO io;
        std::vector<int32_t> taken;
        io.During([&] {
            for (int32_t size : {150, 60, 180, 24}) taken.push_back(h.heap.Allocate(size));
        });
        EXPECT_LT(io.reads.size(), list.size() / 4) << "one read per listed block";
        // Each request takes the first block of the list that holds it; a rest large enough for
        // a block of its own keeps the block's place.
        std::vector<std::pair<int32_t, int32_t>> remaining = list;
        size_t i = 0;
        for (int32_t size : {150, 60, 180, 24}) {
            auto fit = std::find_if(remaining.begin(), remaining.end(), [&](auto& b) { return b.second >= size; });
            ASSERT_NE(fit, remaining.end());
            EXPECT_EQ(taken[i++], fit->first + kBlockDataOffset) << size;
            const int32_t rest = fit->second - size - kBlockOverhead;
            if (rest + kBlockOverhead >= 32)
                *fit = {fit->first + size + kBlockOverhead, rest};
            else
                remaining.erase(fit);
        }
        for (int32_t block : taken) live[block] = "";
        h.heap.WriteHeader();
    }
    ExpectSoundHeap(ReadFileBytes(path), live);

    // Damage far along the list, past where the walk stops reading block by block.
    const int32_t deep = list[list.size() - 40].first;
    const int32_t deeper = list[list.size() - 39].first;
    struct Case {
        const char* what;
        int32_t position;
        int32_t word;
    } cases[] = {
        {"cycle", deep + 8, list[10].first},
        {"back link wrong", deeper + 4, -1},
        {"trailer wrong", deep + kBlockDataOffset + GetWord(sound, deep), 12},
        {"link outside", deep + 8, 0x7FFF0000},
        {"link to an allocated block", deep + 8, blocks[0] - kBlockDataOffset},
    };
    for (const Case& c : cases) {
        std::string bytes = sound;
        PutWord(bytes, static_cast<size_t>(c.position), c.word);
        ExpectDamagedListRefused(path, bytes, 0x10000, 100000, c.what);
    }
}

// In a long file the list is read from its head only as far as a request's first fit and the
// block after it: a request that fits early reads a few blocks however long the list is, takes
// the block the whole list names first, and never meets damage further along. Damage there
// still refuses a request that reads on to it and a release beside it, changing nothing.
TEST(HeapFile, InALongFileTheListIsReadOnlyAsFarAsRequestsNeed) {
    TempFolder dir;
    const std::string path = dir / "lazy.odb";
    constexpr int32_t kBlocks = 4000;
    std::vector<int32_t> blocks;
    std::map<int32_t, std::string> live;
    {
        OpenHeap h(path, 0x10000, true);
        ASSERT_TRUE(h.opened);
        live[h.heap.Allocate(2 << 20)] = "";  // makes the file long
        blocks = FillAndFreeEveryOther(h.heap, kBlocks, live);
        h.heap.WriteHeader();
    }
    const std::string sound = ReadFileBytes(path);
    const std::vector<std::pair<int32_t, int32_t>> list = FreeListOf(sound);
    ASSERT_GE(list.size(), static_cast<size_t>(kBlocks / 2));
    auto firstFit = [&](int32_t size) {
        return std::find_if(list.begin(), list.end(), [&](auto& b) { return b.second >= size; }) - list.begin();
    };
    // Damage near the list's end, on a block of the first fill: its trailer.
    const auto [deep, deepSize] = list[list.size() - 20];
    const size_t deepIndex = std::find(blocks.begin(), blocks.end(), deep + kBlockDataOffset) - blocks.begin();
    ASSERT_TRUE(deepIndex > 0 && deepIndex + 1 < blocks.size());
    ASSERT_LT(firstFit(184), 10);
    std::string damaged = sound;
    PutWord(damaged, static_cast<size_t>(deep + kBlockDataOffset + deepSize), 12);

    for (const std::string* bytes : {&sound, static_cast<const std::string*>(&damaged)}) {
        SCOPED_TRACE(bytes == &sound ? "sound" : "damaged");
        WriteFileBytes(path, *bytes);
        OpenHeap h(path, 0x10000, false);
        ASSERT_TRUE(h.opened);
        HPositionRecordingIO io;
        std::vector<int32_t> taken;
        io.During([&] {
            for (int32_t size : {184, 24, 104}) taken.push_back(h.heap.Allocate(size));
        });
        EXPECT_LT(io.reads.size(), 20u) << "a list of " << list.size() << " blocks";
        EXPECT_EQ(taken[0], list[static_cast<size_t>(firstFit(184))].first + kBlockDataOffset);
        h.heap.WriteHeader();
        if (bytes == &sound) {
            h.heap.Close();
            std::map<int32_t, std::string> now = live;
            for (int32_t block : taken) now[block] = "";
            ExpectSoundHeap(ReadFileBytes(path), now);
            continue;
        }
        const std::string before = ReadFileBytes(path);
        // The blocks on either side of the damaged one, then a request that fits nowhere.
        h.heap.Free(blocks[deepIndex - 1]);
        h.heap.Free(blocks[deepIndex + 1]);
        h.heap.WriteHeader();
        EXPECT_EQ(ReadFileBytes(path), before) << "a release beside the damaged block";
        try {
            h.heap.Allocate(100000);
            ADD_FAILURE() << "allocated past the damaged block";
        } catch (const HFileException& e) {
            EXPECT_EQ(e.GetCause(), kFileCauseInvalidFile);
        }
        h.heap.Close();
        EXPECT_EQ(ReadFileBytes(path), before);
    }
}

// A writer that lets others have the file between its batches keeps its free map across the
// close for the file as it left it only. Left alone, the file is opened again and the block is
// taken from the kept map without reading the list. Another writer that takes a free block
// behind the list's head (header and length unchanged), or another file with that block taken
// renamed into its place, makes the reopened heap read the list again: it never hands out a
// block in use.
TEST(HeapFile, AFreeMapKeptAcrossACloseServesOnlyTheFileAsItWasLeft) {
    enum class Other { kNothing, kTakesABlock, kReplacesTheFile };
    for (Other other : {Other::kNothing, Other::kTakesABlock, Other::kReplacesTheFile}) {
        SCOPED_TRACE(static_cast<int>(other));
        TempFolder dir;
        const std::string path = dir / "kept.odb";
        HFile file;
        CHeapFile heap(&file, 4096);
        HFileException status;
        ASSERT_TRUE(heap.Open(path.c_str(), 0x29013, &status));
        std::map<int32_t, std::string> live;
        // The list: a block of 40 that fits no request below, then x, of exactly 100.
        const int32_t x = heap.Allocate(100), a = heap.Allocate(100), h = heap.Allocate(40), b = heap.Allocate(100);
        heap.Free(x);
        heap.Free(h);
        live[a] = live[b] = "";
        heap.WriteHeader();
        heap.CloseForReopen();
        const bool kept = heap.WaitsForReopen();
        if (other == Other::kTakesABlock) {
            OpenHeap o(path, 4096, false);
            ASSERT_TRUE(o.opened);
            ASSERT_EQ(o.heap.Allocate(100), x);
            o.heap.WriteAt(x, "the other writer's", 18);
            o.heap.WriteHeader();
            live[x] = "the other writer's";
        } else if (other == Other::kReplacesTheFile) {
            std::string bytes = ReadFileBytes(path);
            const int32_t hStart = h - kBlockDataOffset, xStart = x - kBlockDataOffset;
            ASSERT_EQ(GetWord(bytes, 8), hStart);
            ASSERT_EQ(GetWord(bytes, hStart + 8), xStart);
            const int32_t after = GetWord(bytes, xStart + 8);
            PutWord(bytes, static_cast<size_t>(hStart + 8), after);
            if (after != -1) PutWord(bytes, static_cast<size_t>(after + 4), hStart);
            PutWord(bytes, static_cast<size_t>(xStart + 4), 0);
            PutWord(bytes, static_cast<size_t>(xStart + 8), 0);
            WriteFileBytes(path + ".new", bytes);
            ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
            live[x] = "";
        }
        HPositionRecordingIO io;
        int32_t mine = -1;
        io.During([&] {
            ASSERT_TRUE(heap.Open(path.c_str(), 0x8013, &status));
            mine = heap.Allocate(100);
        });
        if (other == Other::kNothing) {
            EXPECT_EQ(mine, x);
            if (kept) {
                EXPECT_TRUE(io.reads.empty()) << "the list read again";
            }
        } else {
            EXPECT_NE(mine, x) << "a block in use handed out";
        }
        live[mine] = "";
        heap.WriteHeader();
        heap.Close();
        ExpectSoundHeap(ReadFileBytes(path), live);
    }
}

TEST(HeapFile, BlockDataSizeChecksTheWholeBlock) {
    TempFolder dir;
    std::string path = dir / "sizes.odb";
    std::string bytes(16 + 48 + 48, '\0');
    PutBlock(bytes, 16, 32, 0, 0);
    PutBlock(bytes, 64, 32, -1, -1);
    WriteFileBytes(path, bytes);
    OpenHeap h(path, 0, false);
    struct Case {
        int32_t position;
        int32_t size;
    } cases[] = {{28, 32}, {76, 0}, {29, 0}, {12, 0}, {100, 0}, {-5, 0}, {0x7FFFFFF0, 0}};
    for (const Case& c : cases) EXPECT_EQ(h.heap.GetBlockDataSize(c.position), c.size) << c.position;
}

TEST(HeapFile, StatusBytesAreWrittenAloneAndReadBackOnOpen) {
    TempFolder dir;
    std::string path = dir / "status.odb";
    {
        OpenHeap h(path, 256, true);
        h.heap.Allocate(20);
        h.heap.WriteHeader();
        h.heap.SetStatus(kStatusCommitRunning, 1);
        h.heap.FlushStatus();
    }
    std::string bytes = ReadFileBytes(path);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\0\0\1\0", 4));
    OpenHeap again(path, 256, false);
    EXPECT_EQ(again.heap.GetStatus(kStatusCommitRunning), 1);
    EXPECT_EQ(again.heap.GetRootPosition(), 28);
}

// Reads are served from a window read ahead; every write, growth, header and status write of
// the heap must leave no stale byte in it. Reads around each change, of every length from a
// byte to past the window's largest size and past the heap's end (zeros), against the file.
TEST(HeapFile, ReadsSeeEveryWriteOfTheHeap) {
    TempFolder dir;
    std::string path = dir / "window.odb";
    OpenHeap h(path, 0x8000, true);
    ASSERT_TRUE(h.opened);
    std::mt19937 rng(5);
    std::vector<int32_t> blocks;
    auto check = [&](int32_t position, int32_t count, const char* after) {
        if (position < 0) position = 0;
        if (position > h.heap.GetLength()) position = h.heap.GetLength();
        std::string got(static_cast<size_t>(count), '\x7f');
        h.heap.ReadAt(position, got.data(), count);
        // A read sees writes still waiting in memory: the file holds the same once they are out.
        h.heap.FlushPending();
        std::string expected(static_cast<size_t>(count), '\0');
        std::ifstream file(path, std::ios::binary);
        file.seekg(position);
        file.read(expected.data(), count);
        const auto differs = std::mismatch(got.begin(), got.end(), expected.begin());
        ASSERT_EQ(differs.first, got.end()) << after << ": a read at " << position << " for " << count
                                            << " differs from the file at byte " << (differs.first - got.begin());
    };
    const int32_t lengths[] = {1, 4, 12, 300, 4095, 4097, 20000, 70000};
    auto probe = [&](int32_t place, const char* after) {
        const int32_t count = lengths[rng() % std::size(lengths)];
        check(place - static_cast<int32_t>(rng() % 64), count, after);
    };
    for (int32_t step = 0; step < 400; ++step) {
        // A block read before the change, so that the window the change must drop is there.
        const int32_t target = blocks.empty() ? 0 : blocks[rng() % blocks.size()];
        probe(target, "before");
        int32_t at = 0;
        const char* what = "";
        switch (rng() % 6) {
            case 0:
            case 1: {
                what = "allocate";
                const int32_t block = h.heap.Allocate(static_cast<int32_t>(rng() % 3000) + 1);
                ASSERT_GT(block, 0);
                blocks.push_back(block);
                at = block;
                break;
            }
            case 2:
                if (blocks.empty()) continue;
                what = "free";
                at = target;
                h.heap.Free(at);
                blocks.erase(std::find(blocks.begin(), blocks.end(), at));
                break;
            case 3: {
                if (blocks.empty()) continue;
                what = "write";
                at = target;
                std::string bytes(static_cast<size_t>(std::min(h.heap.GetBlockDataSize(at), 64)), '\0');
                for (char& c : bytes) c = static_cast<char>(rng());
                h.heap.WriteAt(at, bytes.data(), static_cast<int32_t>(bytes.size()));
                break;
            }
            case 4:
                what = "header";
                h.heap.WriteHeader();
                break;
            default:
                what = "status";
                h.heap.SetStatus(kStatusCommitRunning, static_cast<uint8_t>(rng() % 2));
                h.heap.FlushStatus();
                break;
        }
        probe(target, what);
        probe(at, what);
        probe(h.heap.GetLength() - 40, what);
        if (HasFatalFailure()) return;
    }
}

}  // namespace

namespace {

// Counts the positioned writes that reach the file I/O, with their positions.
class HWriteCountingIO : public platform::HFileIO {
public:
    ssize_t WriteAt(int fd, const void* buffer, size_t count, off_t offset) override {
        positions.push_back(static_cast<int64_t>(offset));
        return HFileIO::WriteAt(fd, buffer, count, offset);
    }
    std::vector<int64_t> positions;
};

}  // namespace

// Writes wait in memory until the header goes out: reads see them meanwhile, the file gets one
// write per run of touching or overlapping writes, in position order, with the later bytes
// winning where writes overlap; runs a few bytes apart go as one write that carries the file's
// bytes between them unchanged.
TEST(HeapFile, WritesGoOutAsOneWritePerRunInPositionOrder) {
    struct Write {
        int32_t position;
        std::string bytes;
    };
    struct Case {
        const char* what;
        std::vector<Write> writes;
        std::vector<int64_t> runs;  // the positions of the file's writes before the header's
    } cases[] = {
        {"apart, out of order", {{2900, "cc"}, {100, "aa"}, {1500, "bb"}}, {100, 1500, 2900}},
        {"a few bytes apart", {{300, "cc"}, {100, "aa"}, {200, "bb"}}, {100}},
        {"side by side", {{100, "aaaa"}, {104, "bbbb"}, {96, "zzzz"}}, {96}},
        {"overlapping: the later wins", {{100, "aaaaaaaa"}, {104, "BB"}, {98, "XXX"}}, {98}},
        {"a write bridging two runs", {{100, "aa"}, {110, "bb"}, {101, "0123456789"}}, {100}},
        {"inside a run", {{100, "aaaaaaaaaa"}, {103, "Q"}, {1500, "z"}}, {100, 1500}},
        {"covering runs", {{120, "b"}, {110, "a"}, {100, std::string(40, 'w')}}, {100}},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        const std::string path = dir / "runs.odb";
        {
            OpenHeap h(path, 0x1000, true);
            ASSERT_TRUE(h.opened);
            ASSERT_EQ(h.heap.Allocate(400), 28);
            h.heap.WriteHeader();
            std::string expected = ReadFileBytes(path);
            HWriteCountingIO io;
            platform::HFileIO* before = platform::InstallFileIO(&io);
            for (const Write& w : c.writes) {
                h.heap.WriteAt(w.position, w.bytes.data(), static_cast<int32_t>(w.bytes.size()));
                expected.replace(static_cast<size_t>(w.position), w.bytes.size(), w.bytes);
            }
            std::string seen(300, '\0');
            h.heap.ReadAt(50, seen.data(), 300);
            EXPECT_EQ(seen, expected.substr(50, 300)) << c.what;
            for (const Write& w : c.writes) {
                std::string back(w.bytes.size(), '\0');
                h.heap.ReadAt(w.position, back.data(), static_cast<int32_t>(back.size()));
                EXPECT_EQ(back, expected.substr(static_cast<size_t>(w.position), w.bytes.size())) << c.what;
            }
            EXPECT_TRUE(io.positions.empty()) << c.what;
            h.heap.WriteHeader();
            platform::InstallFileIO(before);
            std::vector<int64_t> runs = c.runs;
            runs.push_back(0);  // the header
            EXPECT_EQ(io.positions, runs) << c.what;
            EXPECT_EQ(ReadFileBytes(path), expected) << c.what;
        }
    }
}

// Once an open heap has read its free list, allocations take their block and its links from
// memory and a release reads only its own block and the words of the one after it, however
// long the list is; releasing words left inside a merged free block again changes nothing;
// the list on disk stays the one a fresh open reads and every live block keeps its bytes.
TEST(HeapFile, AfterTheListIsReadAllocationsAndReleasesReadNoOtherBlock) {
    TempFolder dir;
    const std::string path = dir / "inmemory.odb";
    std::vector<int32_t> blocks;
    {
        OpenHeap h(path, 0x10000, true);
        ASSERT_TRUE(h.opened);
        for (int32_t i = 0; i < 400; ++i) blocks.push_back(h.heap.Allocate(40 + (i % 7) * 24));
        // Every other block freed: a list of 200 blocks spread over the file.
        for (size_t i = 1; i < blocks.size(); i += 2) h.heap.Free(blocks[i]);
        h.heap.WriteHeader();
    }
    // The blocks of the first fill still allocated hold nothing the test wrote.
    std::map<int32_t, std::string> live;
    for (size_t i = 0; i < blocks.size(); i += 2) live[blocks[i]] = "";
    OpenHeap h(path, 0x10000, false);
    ASSERT_TRUE(h.opened);
    // The first allocation reads the list.
    const int32_t first = h.heap.Allocate(40);
    ASSERT_GT(first, 0);
    live[first] = std::string(40, 'f');
    h.heap.WriteAt(first, live[first].data(), 40);
    h.heap.WriteHeader();
    HPositionRecordingIO io;
    std::mt19937 rng(3);
    std::vector<int32_t> releases;
    io.During([&] {
        for (int32_t step = 0; step < 150; ++step) {
            if (step % 3 == 2) {
                // A block of the first fill, beside free ones; or one released already, whose words
                // still look like a block inside the free block it became part of.
                const int32_t victim = blocks[2 * (rng() % (blocks.size() / 2))];
                const auto now = live.find(victim);
                if (now != live.end() && !now->second.empty()) continue;
                const int32_t size = h.heap.GetBlockDataSize(victim);
                if (size == 0) continue;
                io.reads.clear();
                h.heap.Free(victim);
                for (int64_t at : io.reads) {
                    EXPECT_GE(at, victim - kBlockDataOffset) << "release at step " << step;
                    EXPECT_LT(at, victim + size + kBlockOverhead) << "release at step " << step;
                }
                live.erase(victim);
                releases.push_back(victim);
                continue;
            }
            const int32_t size = static_cast<int32_t>(rng() % 150) + 1;
            io.reads.clear();
            const int32_t block = h.heap.Allocate(size);
            ASSERT_GT(block, 0);
            EXPECT_TRUE(io.reads.empty()) << "allocation at step " << step << " read the file";
            live[block] = std::string(static_cast<size_t>(size), static_cast<char>('a' + step % 26));
            h.heap.WriteAt(block, live[block].data(), size);
        }
    });
    EXPECT_FALSE(releases.empty());
    h.heap.WriteHeader();
    h.heap.Close();
    ExpectSoundHeap(ReadFileBytes(path), live);
}
