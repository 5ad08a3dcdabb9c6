// Chunks of template nodes: see node_arena.h.
#include "script/node_arena.h"

#include <cstdlib>
#include <new>

// Under AddressSanitizer the bytes of a chunk that no live node holds are marked, so that a use
// after free or a read past a node is caught as it would be for a block of the C heap.
#if defined(__SANITIZE_ADDRESS__)
#define NODE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NODE_ASAN 1
#endif
#endif
#ifdef NODE_ASAN
#include <sanitizer/asan_interface.h>
#define NODE_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define NODE_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define NODE_POISON(p, n) ((void)(p), (void)(n))
#define NODE_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

// Chunks come from the heap's own area (below the size that it would map on its own); each block
// is preceded by the address of its chunk, so that giving it back finds the chunk's count.
constexpr size_t kChunkSize = 64 * 1024;
// Larger nodes (none of the template classes is near it) come from the heap.
constexpr size_t kLargestNode = 1024;

struct ChunkHeader {
    size_t live;  // blocks taken and not yet given back
};
constexpr size_t kFirstOffset = (sizeof(ChunkHeader) + 7) & ~size_t{7};
constexpr size_t kBlockHeader = sizeof(ChunkHeader*);

// The chunk being filled, and where its free space begins and ends.
ChunkHeader* g_current = nullptr;
char* g_next = nullptr;
char* g_end = nullptr;
size_t g_chunkBytes = 0;

size_t BlockBytes(size_t size) { return kBlockHeader + ((size + 7) & ~size_t{7}); }

}  // namespace

void* TakeNodeBlock(size_t size) {
    if (size > kLargestNode) return ::operator new(size);
    size_t need = BlockBytes(size);
    if (!g_current || static_cast<size_t>(g_end - g_next) < need) {
        void* chunk = std::malloc(kChunkSize);
        if (!chunk) throw std::bad_alloc();
        g_chunkBytes += kChunkSize;
        g_current = static_cast<ChunkHeader*>(chunk);
        g_current->live = 0;
        g_next = static_cast<char*>(chunk) + kFirstOffset;
        g_end = static_cast<char*>(chunk) + kChunkSize;
        NODE_POISON(g_next, kChunkSize - kFirstOffset);
    }
    char* start = g_next;
    g_next += need;
    ++g_current->live;
    NODE_UNPOISON(start, need);
    *reinterpret_cast<ChunkHeader**>(start) = g_current;
    return start + kBlockHeader;
}

void GiveNodeBlock(void* block, size_t size) noexcept {
    if (!block) return;
    if (size > kLargestNode) {
        ::operator delete(block);
        return;
    }
    char* start = static_cast<char*>(block) - kBlockHeader;
    ChunkHeader* chunk = *reinterpret_cast<ChunkHeader**>(start);
    NODE_POISON(start, BlockBytes(size));
    if (--chunk->live != 0) return;
    if (chunk == g_current) {
        // Emptied while being filled: it is filled again from its start.
        g_next = reinterpret_cast<char*>(chunk) + kFirstOffset;
        return;
    }
    NODE_UNPOISON(chunk, kChunkSize);
    std::free(chunk);
    g_chunkBytes -= kChunkSize;
}

size_t NodeChunkBytes() { return g_chunkBytes; }
