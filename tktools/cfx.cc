// Process utilities on Linux: clock_gettime, nanosleep and the getrandom secret source.
#include "tktools/cfx.h"

#include "platform/random.h"
#include "tktools/exceptions.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <ctime>

namespace {

const char kCfxModule[] = "cfx";
// The line a quit request names: not a code, so the request frame reports it as invalid state.
constexpr int32_t kLineQuit = 118;

// For k = 1..31 the smallest prime above 2^k.
const uint32_t kPrimes[31] = {
    3,        5,        11,       17,        37,        67,        131,       257,
    521,      1031,     2053,     4099,      8209,      16411,     32771,     65537,
    131101,   262147,   524309,   1048583,   2097169,   4194319,   8388617,   16777259,
    33554467, 67108879, 134217757, 268435459, 536870923, 1073741827, 2147483659u,
};

bool g_seeded = false;
uint32_t g_randomState = 1;
volatile sig_atomic_t g_quitRequested = 0;

// Microseconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochDelta = 11644473600LL * 1000000;

int64_t NowMicroseconds() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000 + kEpochDelta;
}

void ThrowIfQuit() {
    if (g_quitRequested) {
        g_quitRequested = 0;
        throw HException(kCfxModule, kLineQuit);
    }
}

}  // namespace

void SwapByteOrder(void* buffer, int32_t size) {
    if (size != 2 && size != 4 && size != 8) return;
    auto* b = static_cast<unsigned char*>(buffer);
    for (int32_t i = 0, j = size - 1; i < j; ++i, --j) {
        unsigned char t = b[i];
        b[i] = b[j];
        b[j] = t;
    }
}

bool IsPrime(uint32_t n) {
    if (n % 2 == 0) return false;
    // The single-precision root never falls below a prime whose square is n, the only
    // case where the smallest factor and the truncated root meet.
    uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<float>(n)));
    if (r % 2 == 0) --r;
    for (uint64_t d = r; d >= 3; d -= 2)
        if (n % d == 0) return false;
    return true;
}

uint32_t NextPrime(uint32_t n, bool useTable) {
    if (useTable && n <= kPrimes[30]) {
        for (uint32_t p : kPrimes)
            if (p >= n) return p;
    }
    for (uint64_t c = (n % 2 == 0) ? uint64_t{n} + 1 : uint64_t{n} + 2; c < 4294967295u; c += 2)
        if (IsPrime(static_cast<uint32_t>(c))) return static_cast<uint32_t>(c);
    return 0;
}

void SeedRandomOnce() {
    if (g_seeded) return;
    g_seeded = true;
    SeedRandom(static_cast<uint32_t>((NowMicroseconds() / 1000) % 1000));
}

void SeedRandom(uint32_t seed) { g_randomState = seed; }

void ForgetRandomSeed() {
    g_seeded = false;
    g_randomState = 1;
}

int32_t GetRandom() {
    SeedRandomOnce();
    g_randomState = g_randomState * 214013u + 2531011u;
    return static_cast<int32_t>((g_randomState >> 16) & 0x7FFF);
}

int32_t GetSecureRandom() { return static_cast<int32_t>(platform::SecureRandomBelow(32768)); }

void GetSystemTimeSeconds(uint32_t& seconds, int32_t& microseconds) {
    int64_t now = NowMicroseconds();
    seconds = static_cast<uint32_t>(static_cast<uint64_t>(now / 1000000));
    microseconds = static_cast<int32_t>(now % 1000000);
}

void RequestQuit() { g_quitRequested = 1; }

void PumpMessages(int32_t milliseconds) {
    ThrowIfQuit();
    if (milliseconds <= 0) return;
    timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) ThrowIfQuit();
    ThrowIfQuit();
}

void HStopwatch::Start() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    m_count = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double HStopwatch::SecondsSince(const HStopwatch& earlier) const {
    return static_cast<double>(m_count - earlier.m_count) * 1e-9;
}

// Linux sockets need no start and no cleanup at exit.
int32_t InitWinsock() { return 1; }
