// The order in which processes waiting for a file's share-mode lock are let in: first come, first
// served, instead of whoever happens to try at the moment the holder lets go.
//
// A place in the line is a record lock (open file description lock, never an flock, so it does
// not meet the share-mode locks) on the file itself, far beyond any byte a store holds, at an
// offset taken from the system-wide monotonic clock at arrival. Each process asks the kernel
// whether a lock lies before its own; one that dies leaves the line with its descriptor, so a kill
// never blocks the line. Writers wait for every earlier place, readers only for earlier writers
// (readers share the file, and a writer waiting for readers to leave keeps later readers out).
//
// A process that already holds another store takes a holder's place: it waits only for earlier
// holders' places, and every place of a process holding nothing waits for it. A holder may be
// what the one before it in a line waits for (it holds the file that one waits to open), so a
// holder that waited behind places of processes holding nothing could close a circle of waits
// (a reader of A waiting for B, behind a writer that waits for A's reader); holders pass them.
// Holders that wait for one another's stores can still close a circle, which no line's order
// undoes: the store opens find it on the board of waits (platform/wait_claims.h) and end it.
//
// A waiter sleeps: behind another place, in a blocking lock on that place's byte, woken when
// its process leaves the line; at the head, in a blocking share lock on the file, woken when the
// holder lets go. Each sleep is bounded by a timer, so that the caller can judge its wait.
#pragma once

#include <cstdint>

namespace platform {

class WaitLine {
public:
    WaitLine() = default;
    WaitLine(const WaitLine&) = delete;
    WaitLine& operator=(const WaitLine&) = delete;
    ~WaitLine() { Leave(); }

    // Takes a place at the end of the line of the file at path (a writer's place when writer; a
    // holder's when holder: the process holds another store while it waits for this one).
    // False when the file cannot be opened or locked: the caller then waits as without a line.
    bool Join(const char* path, bool writer, bool holder = false);
    bool IsJoined() const { return m_fd >= 0; }
    // The place taken (its arrival on the monotonic clock); 0 when not joined.
    uint64_t GetPlace() const { return m_fd >= 0 ? m_place : 0; }
    // Whether any place, a reader's or a writer's, is taken in the line of the file at path
    // (false when the file cannot be opened): a holder asks it to learn whether to let go.
    static bool AnyoneWaiting(const char* path);
    // The earliest place before this one that it waits for; 0 when none does (its turn). A
    // change of it shows that the line moves. 0 also when not joined.
    uint64_t EarliestAhead() const;
    // Sleeps until the last place before this one that it waits for is given up, or for at most
    // milliseconds; at once when none is (or when not joined). A signal ends the sleep early.
    void SleepWhileAhead(int32_t milliseconds) const;
    // Sleeps until the file at path could be opened with the share lock of a writer (writer) or
    // a reader, or for at most milliseconds; the lock is not kept. True when it could be taken;
    // false when the time passed, a signal came, or the file cannot be opened.
    static bool SleepUntilFree(const char* path, bool writer, int32_t milliseconds);
    // Gives the place up (when the file is open, or the wait given up); nothing when not joined.
    void Leave();

private:
    struct Place {
        uint64_t region = 0;
        uint64_t offset = 0;  // 0: none
    };
    // The regions and how far into each this place waits for: calls see(region, before).
    template <typename See>
    void ForEachAwaited(See see) const;
    uint64_t EarliestIn(uint64_t region, uint64_t before) const;
    uint64_t LatestIn(uint64_t region, uint64_t before) const;

    int m_fd = -1;
    uint64_t m_place = 0;
    bool m_writer = false;
    bool m_holder = false;
};

}  // namespace platform
