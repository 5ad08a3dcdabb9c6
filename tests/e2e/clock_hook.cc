// Linked only into db_clock, a test build of `db`: while the file "clock-shift" lies beside the
// program, every request's time is the system clock plus the seconds in it, so that a test
// through the pages can stand on a day when a password has run out.
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "platform/clock.h"

namespace {

long long g_clockShift = 0;

time_t ShiftedNow() { return static_cast<time_t>(std::time(nullptr) + g_clockShift); }

struct ClockShiftInstaller {
    ClockShiftInstaller() {
        char exe[4096];
        ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n <= 0) return;
        std::string path(exe, static_cast<size_t>(n));
        path = path.substr(0, path.rfind('/') + 1) + "clock-shift";
        FILE* file = std::fopen(path.c_str(), "r");
        if (file == nullptr) return;
        if (std::fscanf(file, "%lld", &g_clockShift) == 1) platform::SetNowHook(ShiftedNow);
        std::fclose(file);
    }
} g_clockShiftInstaller;

}  // namespace
