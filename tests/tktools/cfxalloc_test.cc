// Pool allocator: size classes, reuse, reallocation, chunk growth and its refusals.
#include "tktools/cfxalloc.h"

#include "tktools/exceptions.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>
#include <gtest/gtest.h>

namespace {

uint32_t Marker(const void* block) {
    uint32_t m;
    std::memcpy(&m, static_cast<const char*>(block) - 4, 4);
    return m;
}

}  // namespace

// Sizes go up to the next multiple of 16: 17 gives 32, 100 gives 112, 513 gives 528. The limit for
// chunk blocks is a request of 512; at 513 the block is still marked and usable, but PoolFindChunk
// returns null for it.
TEST(Pool, SizesRoundUpTo16AndCarryTheHeader) {
    struct Case {
        size_t request;
        uint32_t size;
        bool pooled;
    } cases[] = {
        {1, 16, true}, {16, 16, true}, {17, 32, true}, {100, 112, true},
        {511, 512, true}, {512, 512, true}, {513, 528, false}, {5000, 5008, false},
    };
    for (const auto& c : cases) {
        void* p = PoolAlloc(c.request);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(PoolBlockSize(p), c.size) << c.request;
        EXPECT_EQ(Marker(p), kPoolBlockMarker) << c.request;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u) << c.request;
        EXPECT_EQ(PoolFindChunk(p) != nullptr, c.pooled) << c.request;
        std::memset(p, 0xAB, c.request);
        PoolFree(p);
    }
    EXPECT_EQ(PoolAlloc(0), nullptr);
    EXPECT_EQ(PoolBlockSize(nullptr), 0u);
    PoolFree(nullptr);
    EXPECT_EQ(PoolRoundUp(0), 0u);
    EXPECT_EQ(PoolRoundUp(33), 48u);
}

// 10 rounds to 16 and 193 to 208, the classes of the blocks just freed, so the same addresses come
// back. Both a and b are live again by the end, which is why they are freed a second time.
TEST(Pool, AFreedBlockIsTheNextOfItsSize) {
    void* a = PoolAlloc(16);
    PoolFree(a);
    EXPECT_EQ(PoolAlloc(10), a);
    void* b = PoolAlloc(200);
    PoolFree(b);
    void* other = PoolAlloc(16);  // another size class leaves it alone
    EXPECT_EQ(PoolAlloc(193), b);
    PoolFree(a);
    PoolFree(b);
    PoolFree(other);
}

// A forked process leaves the blocks its parent had freed: none of them, nor the rest of the
// chunk being carved, is handed out again; what it frees itself is.
TEST(Pool, InheritedFreeBlocksAreLeftAlone) {
    std::vector<void*> freed;
    for (int i = 0; i < 8; ++i) freed.push_back(PoolAlloc(48));
    void* kept = PoolAlloc(48);
    for (void* p : freed) PoolFree(p);
    const size_t heap = PoolHeapSize();
    PoolLeaveInheritedFreeBlocks();
    EXPECT_EQ(PoolFreeBytes(), 0u);
    std::vector<void*> fresh;
    // A request for 40 rounds to 48, the class of the freed blocks, and 40 requests outnumber the
    // 8 of them, so reuse would show. kept stands for the inherited chunk.
    for (int i = 0; i < 40; ++i) {
        fresh.push_back(PoolAlloc(40));
        EXPECT_EQ(std::find(freed.begin(), freed.end(), fresh.back()), freed.end()) << i;
        EXPECT_NE(PoolFindChunk(fresh.back()), PoolFindChunk(kept)) << "carved from the inherited chunk " << i;
    }
    EXPECT_GT(PoolHeapSize(), heap);
    PoolFree(kept);
    EXPECT_EQ(PoolAlloc(48), kept);
    for (void* p : fresh) PoolFree(p);
    PoolFree(kept);
}

TEST(Pool, ReallocKeepsTheBytes) {
    auto* p = static_cast<unsigned char*>(PoolAlloc(32));
    for (int i = 0; i < 32; ++i) p[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(PoolRealloc(p, 20), p);  // never shrinks
    EXPECT_EQ(PoolRealloc(p, 32), p);
    // 600 exceeds the old 32 bytes and the 512-byte pool limit, so the data moves; 608 is 38 x 16.
    // The 568 bytes filled next are 600 - 32, which lets the later move be checked over the full
    // request.
    auto* q = static_cast<unsigned char*>(PoolRealloc(p, 600));
    EXPECT_NE(q, p);
    EXPECT_EQ(PoolBlockSize(q), 608u);
    for (int i = 0; i < 32; ++i) ASSERT_EQ(q[i], i);
    std::memset(q + 32, 0x5A, 568);
    auto* r = static_cast<unsigned char*>(PoolRealloc(q, 100000));  // heap to heap
    EXPECT_EQ(PoolBlockSize(r), 100000u);
    for (int i = 0; i < 32; ++i) ASSERT_EQ(r[i], i);
    for (int i = 32; i < 600; ++i) ASSERT_EQ(r[i], 0x5A);
    EXPECT_EQ(PoolRealloc(r, 0), nullptr);
    void* s = PoolRealloc(nullptr, 40);
    EXPECT_EQ(PoolBlockSize(s), 48u);
    PoolFree(s);
}

TEST(Pool, RefusesSizesItCannotDescribe) {
    try {
        // Rounding 0xFFFFFFFF up to a multiple of 16 in 32 bits would wrap to 0, so the request
        // has to raise instead. The expected line numbers tell this refusal from the one in
        // PoolRealloc.
        PoolAlloc(0xFFFFFFFFu);
        FAIL() << "no exception";
    } catch (const HBadAllocException& e) {
        EXPECT_STREQ(e.GetSourceFile(), "cfxalloc");
        EXPECT_EQ(e.GetLine(), 373);
    }
    void* p = PoolAlloc(8);
    try {
        PoolRealloc(p, SIZE_MAX);
        FAIL() << "no exception";
    } catch (const HBadAllocException& e) {
        EXPECT_EQ(e.GetLine(), 491);
    }
    EXPECT_EQ(PoolBlockSize(p), 16u);  // the old block survives
    PoolFree(p);
}

TEST(Pool, BlocksNeverOverlap) {
    // Random allocations, reallocations and frees; every live block keeps its own bytes.
    struct Live {
        size_t size;
        unsigned char tag;
    };
    std::map<unsigned char*, Live> live;
    uint32_t seed = 99;
    auto next = [&seed](uint32_t n) {
        // Unsigned arithmetic wraps at 2^32, and the fixed seed gives the same numbers on each
        // run. The low eight bits are dropped because the low bits of such a generator have short
        // periods.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    auto check = [](unsigned char* p, const Live& l) {
        for (size_t i = 0; i < l.size; ++i)
            if (p[i] != l.tag) return false;
        return true;
    };
    for (int step = 0; step < 20000; ++step) {
        // Values 0 to 4 allocate, 5 to 7 free, 8 and 9 reallocate; an empty map forces an
        // allocation. About one size in four comes from 1 to 2000, the rest from 1 to 520, so both
        // sides of the 512 limit can come up.
        uint32_t op = next(10);
        if (op < 5 || live.empty()) {
            size_t size = 1 + next(next(4) == 0 ? 2000 : 520);
            auto* p = static_cast<unsigned char*>(PoolAlloc(size));
            ASSERT_EQ(live.count(p), 0u);
            ASSERT_GE(PoolBlockSize(p), size);
            unsigned char tag = static_cast<unsigned char>(step);
            std::memset(p, tag, size);
            live[p] = {size, tag};
        } else {
            auto it = live.begin();
            std::advance(it, next(static_cast<uint32_t>(live.size())));
            ASSERT_TRUE(check(it->first, it->second)) << "block overwritten at step " << step;
            if (op < 8) {
                PoolFree(it->first);
                live.erase(it);
            } else {
                size_t size = 1 + next(1200);
                // The entry is copied before erase ends its life. The erase also has to precede
                // live[q]: a reallocation in place returns the same address, and erasing
                // afterwards would drop the new entry.
                Live l = it->second;
                auto* q = static_cast<unsigned char*>(PoolRealloc(it->first, size));
                live.erase(it);
                size_t kept = l.size < size ? l.size : size;
                for (size_t i = 0; i < kept; ++i) ASSERT_EQ(q[i], l.tag);
                std::memset(q, l.tag, size);
                live[q] = {size, l.tag};
            }
        }
    }
    for (auto& [p, l] : live) {
        ASSERT_TRUE(check(p, l));
        PoolFree(p);
    }
    EXPECT_LE(PoolFreeBytes(), PoolHeapSize());
}

// 2000 blocks of 512 leave over 1,000,000 idle bytes. The 10000 small blocks take 24 bytes each
// with their header, 240,000 together, so an unchanged heap size shows they were carved from idle
// blocks.
TEST(Pool, IdleBlocksAreCarvedBeforeTheHeapIsAskedAgain) {
    std::vector<void*> big;
    for (int i = 0; i < 2000; ++i) big.push_back(PoolAlloc(512));
    for (void* p : big) PoolFree(p);
    size_t heap = PoolHeapSize();
    // More than any chunk the pool would take next, less than half of what lies idle.
    std::vector<void*> small;
    for (int i = 0; i < 10000; ++i) small.push_back(PoolAlloc(16));
    EXPECT_EQ(PoolHeapSize(), heap);
    for (void* p : small) PoolFree(p);
}

TEST(Pool, FirstChunkAndItsRelease) {
    // A child process starts with an empty pool.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style runs the test program anew for the child, which is why its pool starts
    // empty. The parent sees the exit status, so the checks are folded into ok. After one 24-byte
    // block, 4096 - 24 - 16 = 4056 bytes are free.
    EXPECT_EXIT(
        {
            void* p = PoolAlloc(16);
            // 2 x 20 blocks of 24 bytes = 960, rounded up to one page.
            bool ok = PoolHeapSize() == 4096 && PoolFreeBytes() + 24 + 16 == 4096;
            void* chunk = PoolFindChunk(p);
            ok = ok && chunk != nullptr && PoolFindChunk(static_cast<char*>(p) + 8) == chunk;
            PoolFree(p);
            PoolReleaseChunk(chunk);
            ok = ok && PoolHeapSize() == 0 && PoolFreeBytes() == 0 && PoolFindChunk(p) == nullptr;
            void* again = PoolAlloc(16);
            ok = ok && again != p && PoolHeapSize() == 4096;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

#if defined(__SANITIZE_ADDRESS__)
// 10 rounds up to 16, so p[12] lies inside the block but past the request and must still be
// reported. volatile keeps the compiler from dropping the stores.
TEST(Pool, SanitizerSeesPastTheRequestedSize) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto* p = static_cast<volatile char*>(PoolAlloc(10));
            p[12] = 1;
        },
        "AddressSanitizer");
    EXPECT_DEATH(
        {
            auto* p = static_cast<volatile char*>(PoolAlloc(40));
            PoolFree(const_cast<char*>(p));
            p[0] = 1;
        },
        "AddressSanitizer");
}
#endif
