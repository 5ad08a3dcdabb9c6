// Small process-wide services: byte order, primes for table sizes, the seeded random numbers,
// wall-clock time, the bounded wait of retry loops, a stopwatch and the socket start.
#pragma once

#include <cstdint>

// Reverses a 2-, 4- or 8-byte value in place; any other size is left alone.
void SwapByteOrder(void* buffer, int32_t size);

// Odd numbers without an odd divisor from 3 up to the square root (so 1 counts, 2 does not).
bool IsPrime(uint32_t n);
// With the table: its first entry not below n (for n up to 2,147,483,659). Otherwise the next
// number above n that IsPrime accepts, or 0 when none fits in 32 bits.
uint32_t NextPrime(uint32_t n, bool useTable);

// The process's seeded generator (0-32767), for chance-driven housekeeping only.
void SeedRandomOnce();
int32_t GetRandom();
// Seeds the same generator again (the scrambled cookie values do this from the time).
void SeedRandom(uint32_t seed);
// Back to the state of a process that has drawn nothing: the next draw seeds from the clock.
void ForgetRandomSeed();
// A number 0-32767 from the operating system's secret source, for identifiers, keys and
// temporary names; it does not touch the seeded generator.
int32_t GetSecureRandom();

// Now (UTC) counted from 1601-01-01: the low 32 bits of the whole seconds and the microseconds.
void GetSystemTimeSeconds(uint32_t& seconds, int32_t& microseconds);

// Waits up to the given time. A quit request, before or during the wait, ends it with an
// HException (source "cfx", line 118).
void PumpMessages(int32_t milliseconds);
// Asks the next or current wait to end; safe to call from a signal handler.
void RequestQuit();

// A high-resolution clock reading.
class HStopwatch {
public:
    void Start();
    // Seconds from an earlier reading to this one.
    double SecondsSince(const HStopwatch& earlier) const;

private:
    int64_t m_count = 0;
};

// 1 when the socket layer is ready for the mail client (started once per process).
int32_t InitWinsock();
