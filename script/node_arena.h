// Blocks for the nodes of parsed templates (items, blocks, expression operands). A page request
// parses a few thousand of them; taking them from large chunks by moving a pointer costs a sixth
// of the heap's general allocator, and packs them onto fewer pages. A chunk goes back to the heap
// once every node in it was freed, so processes that parse many templates do not grow.
// Under AddressSanitizer the free bytes of a chunk are marked, so that misuse is still caught.
// Like the rest of the interpreter it serves the process's one thread: nothing here is locked.
#pragma once

#include <cstddef>
#include <new>

// A block of size bytes, 8-byte aligned. Raises std::bad_alloc like operator new.
void* TakeNodeBlock(size_t size);
// Returns a block of TakeNodeBlock; size is the size it was taken with. Null does nothing.
void GiveNodeBlock(void* block, size_t size) noexcept;

// Bytes of the chunks held from the heap.
size_t NodeChunkBytes();

// Gives a class its nodes from the chunks.
#define SCRIPT_NODE_ALLOCATION                                                          \
    static void* operator new(size_t size) { return TakeNodeBlock(size); }              \
    static void* operator new(size_t size, const std::nothrow_t&) noexcept {            \
        try {                                                                           \
            return TakeNodeBlock(size);                                                 \
        } catch (const std::bad_alloc&) {                                               \
            return nullptr;                                                             \
        }                                                                               \
    }                                                                                   \
    static void operator delete(void* block, size_t size) noexcept { GiveNodeBlock(block, size); }

// The allocator of containers that belong to nodes (a statement line's tokens).
template <class T>
struct HNodeAllocator {
    using value_type = T;
    HNodeAllocator() = default;
    template <class U>
    HNodeAllocator(const HNodeAllocator<U>&) noexcept {}
    T* allocate(size_t n) { return static_cast<T*>(TakeNodeBlock(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { GiveNodeBlock(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const HNodeAllocator<U>&) const noexcept { return true; }
};
