// The program's file mappings made ready for forks: see fork_image.h.
#include "platform/fork_image.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22
#endif

namespace platform {

namespace {

// Maps every page of the range readable now; a kernel without the advice gets each page read.
void MapEveryPage(char* start, size_t length) {
    if (::madvise(start, length, MADV_POPULATE_READ) == 0) return;
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    for (size_t at = 0; at < length; at += page) (void)*static_cast<volatile char*>(start + at);
}

}  // namespace

int PrepareImageForForks() {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 0;
    self[n] = '\0';
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (maps == nullptr) return 0;
    // Collected first: changing a protection while reading the list could change the list.
    struct Range {
        unsigned long start, end;
        bool exec;
    };
    Range ranges[16];
    int count = 0;
    char line[PATH_MAX + 128];
    while (count < 16 && std::fgets(line, sizeof line, maps)) {
        unsigned long start = 0, end = 0;
        char perms[5] = {};
        int pathAt = 0;
        if (std::sscanf(line, "%lx-%lx %4s %*s %*s %*s %n", &start, &end, perms, &pathAt) < 3 || pathAt == 0) continue;
        std::string path(line + pathAt);
        if (!path.empty() && path.back() == '\n') path.pop_back();
        // Only the file's own mappings that are never written: read-only data and code.
        if (path != self || perms[0] != 'r' || perms[1] != '-' || perms[3] != 'p') continue;
        ranges[count++] = Range{start, end, perms[2] == 'x'};
    }
    std::fclose(maps);
    int prepared = 0;
    for (int i = 0; i < count; ++i) {
        char* start = reinterpret_cast<char*>(ranges[i].start);
        const size_t length = ranges[i].end - ranges[i].start;
        const int kept = PROT_READ | (ranges[i].exec ? PROT_EXEC : 0);
        if (::mprotect(start, length, kept | PROT_WRITE) != 0) continue;
        // One private page: the byte written is the one that is there.
        volatile char* first = start;
        *first = *first;
        if (::mprotect(start, length, kept) != 0) continue;
        MapEveryPage(start, length);
        ++prepared;
    }
    return prepared;
}

}  // namespace platform

namespace platform {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define FORK_IMAGE_FOREIGN_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define FORK_IMAGE_FOREIGN_HEAP 1
#endif
#endif

size_t FillHeapHolesForForks() {
#if defined(FORK_IMAGE_FOREIGN_HEAP) || !defined(__GLIBC__)
    return 0;
#else
    // The heap's unused end (its top block) begins this far below the break; a block handed out
    // from there is where the free blocks ran out. A heap that is not one stretch up to the
    // break is left alone.
    const struct mallinfo2 before = ::mallinfo2();
    char* const brk = static_cast<char*>(::sbrk(0));
    if (brk == reinterpret_cast<char*>(-1) || before.keepcost == 0 || before.arena == 0) return 0;
    char* top = brk - before.keepcost;
    const size_t holes = before.fordblks - before.keepcost;
    constexpr size_t kChunkHeader = 2 * sizeof(size_t);
    // The largest size the per-size caches hold.
    constexpr size_t kCachedLargest = 1032;
    size_t taken = 0;
    // Bounded by what was free (the caches' blocks are not in the count), so that a heap unlike
    // the one assumed here ends the loop anyway.
    const size_t bound = holes + (size_t{1} << 20);
    auto drain = [&](size_t size) {
        while (taken <= bound) {
            void* block = std::malloc(size);
            if (block == nullptr) return;
            char* chunk = static_cast<char*>(block) - kChunkHeader;
            if (chunk >= top) {
                // From the unused end: given back, it rejoins it, unless it is small enough for
                // the per-size caches, where a child would take it again: kept then.
                if (size > kCachedLargest) {
                    std::free(block);
                } else {
                    top = chunk + kChunkHeader + ::malloc_usable_size(block) + sizeof(size_t);
                }
                return;
            }
            taken += ::malloc_usable_size(block) + sizeof(size_t);
        }
    };
    // Each size of the per-size caches first (a request takes only its own size's), then the
    // rest from large pieces to small.
    for (size_t size = 24; size <= kCachedLargest; size += 16) drain(size);
    for (size_t size = size_t{1} << 16; size >= 32; size /= 2) drain(size);
    drain(24);
    return taken;
#endif
}

}  // namespace platform
