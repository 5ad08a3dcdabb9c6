// The pool: 32 free lists of 16-byte size classes, refilled from chunks of the C heap.
#include "tktools/cfxalloc.h"

#include "tktools/exceptions.h"

#include <cstdlib>
#include <cstring>

// Under AddressSanitizer the pool marks free and unused bytes, so that a read past a
// block is caught as it would be for a block of the C heap.
#if defined(__SANITIZE_ADDRESS__)
#define POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define POOL_ASAN 1
#endif
#endif
#ifdef POOL_ASAN
#include <sanitizer/asan_interface.h>
#define POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define POOL_POISON(p, n) ((void)(p), (void)(n))
#define POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

const char kAllocModule[] = "cfxalloc";

constexpr uint32_t kListCount = kPoolLargest / kPoolStep;  // 32
constexpr uint32_t kBlocksPerRefill = 20;
constexpr size_t kChunkRound = 4096;
constexpr size_t kLargestChunkRequest = 0xA00000;
constexpr size_t kHeader = sizeof(HPoolBlockHeader);
constexpr size_t kLargestRequest = 0xFFFFFFFFu - kPoolStep - kHeader;

// Every chunk starts with this; the list is only walked by PoolFindChunk / PoolReleaseChunk.
struct Chunk {
    size_t size;  // whole chunk, header included
    Chunk* next;
};

// A released block keeps the next free block in its header's place.
struct FreeBlock {
    FreeBlock* next;
};
static_assert(sizeof(FreeBlock) <= kHeader, "a free link must fit in the block header");

struct PoolState {
    char* freeStart = nullptr;
    char* freeEnd = nullptr;
    FreeBlock* lists[kListCount + 1] = {};  // index 1..32
    size_t heapSize = 0;
    size_t freeBytes = 0;
    Chunk* chunks = nullptr;
};

// Constant-initialised, so it is ready before any static constructor allocates.
constinit PoolState g_pool;

inline HPoolBlockHeader* HeaderOf(const void* block) {
    return reinterpret_cast<HPoolBlockHeader*>(static_cast<char*>(const_cast<void*>(block)) - kHeader);
}

inline void PushFree(char* blockStart, uint32_t list) {
    POOL_UNPOISON(blockStart, kHeader);
    auto* f = reinterpret_cast<FreeBlock*>(blockStart);
    f->next = g_pool.lists[list];
    g_pool.lists[list] = f;
}

inline char* PopFree(uint32_t list) {
    FreeBlock* f = g_pool.lists[list];
    if (!f) return nullptr;
    g_pool.lists[list] = f->next;
    return reinterpret_cast<char*>(f);
}

void SetFreeChunk(char* start, char* end) {
    g_pool.freeStart = start;
    g_pool.freeEnd = end;
    POOL_POISON(start, static_cast<size_t>(end - start));
}

void NewChunk(size_t blocks, size_t blockSize) {
    size_t request = 2 * blocks * blockSize + ((g_pool.heapSize / 16 + 15) & ~size_t{15});
    if (request > kLargestChunkRequest) request = kLargestChunkRequest;
    size_t size = ((request + sizeof(Chunk)) / kChunkRound + 1) * kChunkRound;
    auto* chunk = static_cast<Chunk*>(std::malloc(size));
    if (!chunk) throw HBadAllocException(kAllocModule, 115);
    chunk->size = size;
    chunk->next = g_pool.chunks;
    g_pool.chunks = chunk;
    char* start = reinterpret_cast<char*>(chunk) + sizeof(Chunk);
    SetFreeChunk(start, reinterpret_cast<char*>(chunk) + size);
    g_pool.heapSize += size;
    g_pool.freeBytes += size - sizeof(Chunk);
}

// Hands out up to n consecutive blocks of b bytes from the free chunk, n lowered to what came.
char* TakeBlocks(size_t& n, size_t b) {
    for (;;) {
        size_t avail = static_cast<size_t>(g_pool.freeEnd - g_pool.freeStart);
        if (avail >= b) {
            if (avail < n * b) n = avail / b;
            char* p = g_pool.freeStart;
            g_pool.freeStart += n * b;
            return p;
        }
        // The remainder is too small: keep it as a free block when it can be one.
        if (avail >= kHeader + kPoolStep) PushFree(g_pool.freeStart, static_cast<uint32_t>((avail - kHeader) / kPoolStep));
        g_pool.freeStart = g_pool.freeEnd;
        bool found = false;
        if (g_pool.freeBytes * 2 > g_pool.heapSize && b <= kPoolLargest + kHeader) {
            // Much of the pool lies idle on the lists: carve from a free block of this size or larger.
            for (uint32_t j = static_cast<uint32_t>((b - kHeader) / kPoolStep); j <= kListCount; ++j) {
                if (char* blk = PopFree(j)) {
                    SetFreeChunk(blk, blk + j * kPoolStep + kHeader);
                    found = true;
                    break;
                }
            }
        }
        if (!found) NewChunk(n, b);
    }
}

char* Refill(uint32_t list) {
    size_t b = list * kPoolStep + kHeader;
    size_t n = kBlocksPerRefill;
    char* p = TakeBlocks(n, b);
    // The rest go on the list in address order.
    for (size_t k = n; k-- > 1;) PushFree(p + k * b, list);
    return p;
}

inline void* Finish(char* start, uint32_t rounded, size_t requested) {
    POOL_UNPOISON(start, kHeader + requested);
    auto* h = reinterpret_cast<HPoolBlockHeader*>(start);
    h->size = rounded;
    h->marker = kPoolBlockMarker;
    char* block = start + kHeader;
    POOL_POISON(block + requested, rounded - requested);
    return block;
}

}  // namespace

uint32_t PoolRoundUp(uint32_t size) { return (size + kPoolStep - 1) & ~(kPoolStep - 1); }

void* PoolAlloc(size_t size) {
    if (size == 0) return nullptr;
    if (size > kLargestRequest) throw HBadAllocException(kAllocModule, 373);
    uint32_t rounded = PoolRoundUp(static_cast<uint32_t>(size));
    if (rounded <= kPoolLargest) {
        uint32_t list = rounded / kPoolStep;
        char* start = PopFree(list);
        if (!start) start = Refill(list);
        g_pool.freeBytes -= rounded + kHeader;
        return Finish(start, rounded, size);
    }
    auto* start = static_cast<char*>(std::malloc(rounded + kHeader));
    if (!start) throw HBadAllocException(kAllocModule, 373);
    return Finish(start, rounded, size);
}

void PoolFree(void* block) {
    if (!block) return;
    HPoolBlockHeader* h = HeaderOf(block);
    uint32_t size = h->size;
    if (size > kPoolLargest) {
        POOL_UNPOISON(h, kHeader + size);
        std::free(h);
        return;
    }
    POOL_POISON(block, size);
    PushFree(reinterpret_cast<char*>(h), size / kPoolStep);
    g_pool.freeBytes += size + kHeader;
}

void* PoolRealloc(void* block, size_t size) {
    if (!block) return PoolAlloc(size);
    if (size == 0) {
        PoolFree(block);
        return nullptr;
    }
    if (size > kLargestRequest) throw HBadAllocException(kAllocModule, 491);
    uint32_t old = HeaderOf(block)->size;
    uint32_t rounded = PoolRoundUp(static_cast<uint32_t>(size));
    if (old >= rounded) {
        POOL_UNPOISON(block, size);
        POOL_POISON(static_cast<char*>(block) + size, old - size);
        return block;
    }
    POOL_UNPOISON(block, old);
    if (old <= kPoolLargest || rounded <= kPoolLargest) {
        void* fresh = PoolAlloc(size);
        std::memcpy(fresh, block, old);
        PoolFree(block);
        return fresh;
    }
    auto* start = static_cast<char*>(std::malloc(rounded + kHeader));
    if (!start) {
        POOL_POISON(block, old);
        throw HBadAllocException(kAllocModule, 491);
    }
    void* fresh = Finish(start, rounded, size);
    std::memcpy(fresh, block, old);
    PoolFree(block);
    return fresh;
}

uint32_t PoolBlockSize(const void* block) { return block ? HeaderOf(block)->size : 0; }

void PoolLeaveInheritedFreeBlocks() {
    for (FreeBlock*& list : g_pool.lists) list = nullptr;
    g_pool.freeStart = g_pool.freeEnd = nullptr;
    // What was free stays out of the count: the pool only gets more of its own.
    g_pool.freeBytes = 0;
}

size_t PoolHeapSize() { return g_pool.heapSize; }
size_t PoolFreeBytes() { return g_pool.freeBytes; }

void* PoolFindChunk(const void* address) {
    auto* a = static_cast<const char*>(address);
    for (Chunk* c = g_pool.chunks; c; c = c->next) {
        auto* start = reinterpret_cast<const char*>(c);
        if (a >= start && a < start + c->size) return c;
    }
    return nullptr;
}

void PoolReleaseChunk(void* chunk) {
    Chunk** link = &g_pool.chunks;
    while (*link && *link != chunk) link = &(*link)->next;
    if (!*link) return;
    Chunk* c = *link;
    *link = c->next;
    char* start = reinterpret_cast<char*>(c);
    char* end = start + c->size;
    // Nothing inside the chunk may be handed out again.
    if (g_pool.freeStart >= start && g_pool.freeStart < end) {
        g_pool.freeBytes -= static_cast<size_t>(g_pool.freeEnd - g_pool.freeStart);
        g_pool.freeStart = g_pool.freeEnd = nullptr;
    }
    for (uint32_t j = 1; j <= kListCount; ++j) {
        FreeBlock** f = &g_pool.lists[j];
        while (*f) {
            char* p = reinterpret_cast<char*>(*f);
            if (p >= start && p < end) {
                *f = (*f)->next;
                g_pool.freeBytes -= j * kPoolStep + kHeader;
            } else {
                f = &(*f)->next;
            }
        }
    }
    g_pool.heapSize -= c->size;
    POOL_UNPOISON(start, c->size);
    std::free(c);
}
