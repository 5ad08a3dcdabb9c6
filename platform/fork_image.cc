// The program's file mappings made ready for forks: see fork_image.h.
#include "platform/fork_image.h"

#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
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
