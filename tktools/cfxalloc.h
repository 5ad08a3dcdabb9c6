// Size-class pool for the many small blocks a request process makes and drops.
// Called by name (string buffers, the serialisation buffer); the global operator new is
// left alone because pool blocks are only 8-byte aligned.
#pragma once

#include <cstddef>
#include <cstdint>

// Every block handed out is preceded by this header.
struct HPoolBlockHeader {
    uint32_t size;    // usable bytes: the request rounded up to a multiple of 16
    uint32_t marker;  // kPoolBlockMarker
};

constexpr uint32_t kPoolBlockMarker = 296381;
constexpr uint32_t kPoolStep = 16;
constexpr uint32_t kPoolLargest = 512;  // larger blocks go straight to the heap

// A block of at least size bytes (null for 0). Throws HBadAllocException.
void* PoolAlloc(size_t size);
// Releases a block of PoolAlloc / PoolRealloc; null does nothing.
void PoolFree(void* block);
// Grows a block (never shrinks it); null block allocates, size 0 frees and gives null.
void* PoolRealloc(void* block, size_t size);
// The usable size of a block (0 for null).
uint32_t PoolBlockSize(const void* block);
uint32_t PoolRoundUp(uint32_t size);

// Bytes of chunks taken from the heap, and bytes free inside the pool.
size_t PoolHeapSize();
size_t PoolFreeBytes();

// For a process forked from one that has used the pool: the free blocks and the free space it
// inherited are left where they are, so that its blocks come from chunks of its own. Reusing the
// parent's scattered free blocks would write into as many of the parent's pages, each one then
// copied for this process; new chunks are written densely. Blocks of the parent that this
// process frees are reused as before.
void PoolLeaveInheritedFreeBlocks();

// The chunk that holds an address (null if none), and returning a chunk to the heap.
void* PoolFindChunk(const void* address);
void PoolReleaseChunk(void* chunk);
