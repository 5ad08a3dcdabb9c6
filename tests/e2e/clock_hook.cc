// Linked only into db_clock, a test build of `db`: while the file "clock-shift" lies beside the
// program, every reading of the clock is the system clock plus the seconds in it, so that a test
// through the pages can stand on a day when a password has run out, or past a lock's end. The
// file is read at each reading, so that a warm parent's children move with it as CGI processes
// do: a test moves the clock between two requests by writing the file.
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "platform/clock.h"
#include "tests/e2e/beside_program.h"

namespace {

std::string g_shiftPath;

time_t ShiftedNow() {
    long long shift = 0;
    if (FILE* file = std::fopen(g_shiftPath.c_str(), "r")) {
        if (std::fscanf(file, "%lld", &shift) != 1) shift = 0;
        std::fclose(file);
    }
    return static_cast<time_t>(std::time(nullptr) + shift);
}

struct ClockShiftInstaller {
    ClockShiftInstaller() {
        g_shiftPath = e2e::BesideProgram("clock-shift");
        if (g_shiftPath.empty()) return;
        platform::SetNowHook(ShiftedNow);
    }
} g_clockShiftInstaller;

}  // namespace
