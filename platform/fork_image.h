// What a process that forks many short-lived children (server/warm_parent.h) does once so that
// each child starts with the parent's code already mapped, instead of faulting it in page by page.
#pragma once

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

}  // namespace platform
