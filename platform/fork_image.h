// What a process that forks many short-lived children (server/warm_parent.h) does once so that
// each child starts with the parent's code already mapped, instead of faulting it in page by page.
#pragma once

#include <cstddef>

namespace platform {

// Linux copies a parent's page table entries into a child at fork only for mappings that hold
// private (anonymous) pages; the program's code and read-only data are mapped from its file and
// hold none, so every child takes a page fault for each stretch of code it runs. This maps every
// page of the program file's read-only and executable mappings in this process and gives each
// mapping one private page (a byte rewritten with its own value, the protection restored at
// once), so that forks from now on copy the entries. The code and data are unchanged. Returns
// how many mappings were prepared; a mapping that cannot be prepared is left as it was (the
// children then fault it in as before). Call it single-threaded, before forking.
int PrepareImageForForks();

// A child's allocations would otherwise reuse the free blocks scattered over the heap it
// inherited, each one a write into a page of the parent's and so a copy of that page. This takes
// up every free block of the C heap in this process for good (they stay this process's, as
// they were), so that the blocks a child allocates come from the heap's unused end, written
// densely on pages of its own. Returns the bytes taken up; 0 where the heap is not the C
// library's own (a sanitizer's). Call it single-threaded, once the process has built what it
// keeps, before forking.
size_t FillHeapHolesForForks();

}  // namespace platform
