// Process utilities: byte order, primes, the seeded and the secret random numbers, time, waits.
#include "tktools/cfx.h"

#include "tktools/exceptions.h"

#include <csignal>
#include <cstring>
#include <ctime>
#include <set>
#include <sys/time.h>
#include <gtest/gtest.h>

namespace {

bool SlowPrime(uint64_t n) {
    if (n < 2) return false;
    for (uint64_t d = 2; d * d <= n; ++d)
        if (n % d == 0) return false;
    return true;
}

}  // namespace

TEST(SwapByteOrder, ReversesTwoFourAndEightBytes) {
    struct Case {
        int32_t size;
        const char* want;
    } cases[] = {
        {2, "\x02\x01\x03\x04\x05\x06\x07\x08\x09"},
        {4, "\x04\x03\x02\x01\x05\x06\x07\x08\x09"},
        {8, "\x08\x07\x06\x05\x04\x03\x02\x01\x09"},
        {1, "\x01\x02\x03\x04\x05\x06\x07\x08\x09"},
        {3, "\x01\x02\x03\x04\x05\x06\x07\x08\x09"},
        {9, "\x01\x02\x03\x04\x05\x06\x07\x08\x09"},
        {0, "\x01\x02\x03\x04\x05\x06\x07\x08\x09"},
    };
    for (const auto& c : cases) {
        unsigned char buf[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        SwapByteOrder(buf, c.size);
        EXPECT_EQ(std::memcmp(buf, c.want, 9), 0) << c.size;
    }
}

TEST(Primes, IsPrimeAgreesWithTrialDivision) {
    // 1 counts as prime and 2 does not: the hash tables only ever ask about odd sizes.
    EXPECT_TRUE(IsPrime(1));
    EXPECT_FALSE(IsPrime(2));
    EXPECT_FALSE(IsPrime(0));
    for (uint32_t n = 3; n < 20000; n += 2) ASSERT_EQ(IsPrime(n), SlowPrime(n)) << n;
    struct Case {
        uint32_t n;
        bool prime;
    } cases[] = {
        {65537, true},
        {2147483647u, true},
        {4294967291u, true},
        {4294967295u, false},
        {65521u * 65521u, false},   // the largest prime square below 2^32
        {65519u * 65521u, false},
        {4294836225u, false},       // 65535^2
    };
    for (const auto& c : cases) EXPECT_EQ(IsPrime(c.n), c.prime) << c.n;
}

TEST(Primes, NextPrimeFromTheTableOrBySearch) {
    struct Case {
        uint32_t n;
        bool table;
        uint32_t want;
    } cases[] = {
        {37, true, 37},   {38, true, 67},  {7, true, 11},  {100, true, 131}, {0, true, 3},
        {2147483659u, true, 2147483659u},
        {2147483660u, true, 2147483693u},  // past the table: searched
        {7, false, 11},   {8, false, 11},  {2, false, 3},  {13, false, 17},
        {4294967291u, false, 0},           // nothing prime left below 2^32 - 1
    };
    for (const auto& c : cases) EXPECT_EQ(NextPrime(c.n, c.table), c.want) << c.n << (c.table ? " table" : "");
    // Each table entry is the smallest prime above a power of two.
    for (int k = 1; k <= 31; ++k) {
        uint64_t p = (uint64_t{1} << k) + 1;
        while (!SlowPrime(p)) ++p;
        EXPECT_EQ(NextPrime(static_cast<uint32_t>((uint64_t{1} << k) + 1), true), p) << k;
    }
}

TEST(Random, SeededOnceAndUndisturbedBySecrets) {
    int32_t first = GetRandom();  // seeds the generator
    EXPECT_GE(first, 0);
    SeedRandom(5);
    int32_t a = GetRandom(), b = GetRandom();
    SeedRandom(5);
    SeedRandomOnce();  // already seeded: the sequence goes on from 5
    for (int i = 0; i < 10; ++i) (void)GetSecureRandom();
    EXPECT_EQ(GetRandom(), a);
    EXPECT_EQ(GetRandom(), b);

    std::set<int32_t> seen, secret;
    for (int i = 0; i < 2000; ++i) {
        int32_t r = GetRandom(), s = GetSecureRandom();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 32767);
        ASSERT_GE(s, 0);
        ASSERT_LE(s, 32767);
        seen.insert(r);
        secret.insert(s);
    }
    EXPECT_GT(seen.size(), 1500u);
    EXPECT_GT(secret.size(), 1500u);
}

TEST(SystemTime, CountsFrom1601) {
    uint32_t seconds = 0;
    int32_t micro = -1;
    // The precise clock on both sides: time() reads a coarser one, which may still show the
    // last second when the reading between has passed into the next.
    auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_REALTIME, &t);
        return t.tv_sec;
    };
    time_t before = now();
    GetSystemTimeSeconds(seconds, micro);
    time_t after = now();
    uint32_t lo = static_cast<uint32_t>(static_cast<uint64_t>(before) + 11644473600ULL);
    uint32_t hi = static_cast<uint32_t>(static_cast<uint64_t>(after) + 11644473600ULL);
    EXPECT_GE(seconds - lo, 0u);
    EXPECT_LE(seconds - lo, hi - lo);
    EXPECT_GE(micro, 0);
    EXPECT_LT(micro, 1000000);
}

namespace {
void QuitOnAlarm(int) { RequestQuit(); }
}  // namespace

TEST(PumpMessages, QuitRequestEndsTheWaitWithAnException) {
    PumpMessages(1);  // no request: just returns
    RequestQuit();
    try {
        PumpMessages(600000);
        FAIL() << "no exception";
    } catch (const HException& e) {
        EXPECT_STREQ(e.GetSourceFile(), "cfx");
        EXPECT_EQ(e.GetLine(), 118);
    }
    PumpMessages(1);  // the request was used up

    // A request that arrives during the wait (here from a signal handler).
    struct sigaction sa {};
    sa.sa_handler = QuitOnAlarm;
    sigaction(SIGALRM, &sa, nullptr);
    itimerval t{};
    t.it_value.tv_usec = 20000;
    setitimer(ITIMER_REAL, &t, nullptr);
    EXPECT_THROW(PumpMessages(600000), HException);
    signal(SIGALRM, SIG_DFL);
}

TEST(Stopwatch, MeasuresSeconds) {
    HStopwatch a, b;
    a.Start();
    PumpMessages(20);
    b.Start();
    // A sleep never ends early, so only the lower bound is certain.
    EXPECT_GE(b.SecondsSince(a), 0.019);
    EXPECT_LE(a.SecondsSince(b), -0.019);
}

TEST(Sockets, StartIsIdempotent) {
    EXPECT_EQ(InitWinsock(), 1);
    EXPECT_EQ(InitWinsock(), 1);
}
