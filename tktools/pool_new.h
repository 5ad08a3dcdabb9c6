// Objects built in pool-allocator blocks (list nodes, map entries), with the pool's failure
// reported as the caller's own source and line.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

#include "tktools/cfxalloc.h"
#include "tktools/exceptions.h"

template <class T, class... A>
T* PoolNew(const char* source, int32_t line, A&&... args) {
    static_assert(alignof(T) <= 8, "pool blocks are 8-byte aligned");
    void* block;
    try {
        block = PoolAlloc(sizeof(T));
    } catch (const HBadAllocException&) {
        throw HBadAllocException(source, line);
    }
    try {
        return new (block) T{std::forward<A>(args)...};
    } catch (...) {
        PoolFree(block);
        throw;
    }
}

template <class T>
void PoolDelete(T* p) {
    p->~T();
    PoolFree(p);
}
