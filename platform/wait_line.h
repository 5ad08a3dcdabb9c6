// The order in which processes waiting for a file's share-mode lock are let in: first come, first
// served, instead of whoever happens to try at the moment the holder lets go.
//
// A place in the line is a record lock (open file description lock, never an flock, so it does
// not meet the share-mode locks) on the file itself, far beyond any byte a store holds, at an
// offset taken from the system-wide monotonic clock at arrival. Each process asks the kernel
// whether a lock lies before its own; one that dies leaves the line with its descriptor, so a kill
// never blocks the line. Writers wait for every earlier place, readers only for earlier writers
// (readers share the file, and a writer waiting for readers to leave keeps later readers out).
#pragma once

#include <cstdint>

namespace platform {

class WaitLine {
public:
    WaitLine() = default;
    WaitLine(const WaitLine&) = delete;
    WaitLine& operator=(const WaitLine&) = delete;
    ~WaitLine() { Leave(); }

    // Takes a place at the end of the line of the file at path (a writer's place when writer).
    // False when the file cannot be opened or locked: the caller then waits as without a line.
    bool Join(const char* path, bool writer);
    bool IsJoined() const { return m_fd >= 0; }
    // Whether any place, a reader's or a writer's, is taken in the line of the file at path
    // (false when the file cannot be opened): a holder asks it to learn whether to let go.
    static bool AnyoneWaiting(const char* path);
    // The earliest place before this one that it waits for; 0 when none does (its turn). A
    // change of it shows that the line moves. 0 also when not joined.
    uint64_t EarliestAhead() const;
    // Gives the place up (when the file is open, or the wait given up); nothing when not joined.
    void Leave();

private:
    uint64_t EarliestIn(uint64_t region) const;

    int m_fd = -1;
    uint64_t m_place = 0;
    bool m_writer = false;
};

}  // namespace platform
