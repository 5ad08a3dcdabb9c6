// Linked only into db_time_limit, a test build of `db`: while the file "slow-upload" lies beside
// the program, a warm child that takes a request has a time limit of one second, and a request
// stands for four seconds when the file of its second upload (or of the upload whose number the
// file holds) has been made, so that it runs past its time limit while it carries uploads, all
// complete but the last one begun. A CGI process, which has no time limit of its own, goes on
// after the stand (unless the test stops it then). Without the file both run as `db` does.
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "server/multipart.h"
#include "server/warm_parent.h"
#include "tests/e2e/beside_program.h"

namespace {

constexpr int32_t kLimitSeconds = 1;
constexpr unsigned kStandSeconds = 4;

std::string g_markerPath;
int g_uploadsMade = 0;

bool Slow() { return !g_markerPath.empty() && ::access(g_markerPath.c_str(), F_OK) == 0; }

int32_t ShortLimit(int32_t seconds) { return Slow() ? kLimitSeconds : seconds; }

void StandAtItsUpload() {
    ++g_uploadsMade;
    std::ifstream marker(g_markerPath);
    int standAt = 2;
    if (!marker || !(marker >> standAt)) standAt = 2;
    if (marker.is_open() && g_uploadsMade == standAt) ::sleep(kStandSeconds);
}

struct TimeLimitInstaller {
    TimeLimitInstaller() {
        g_markerPath = e2e::BesideProgram("slow-upload");
        if (g_markerPath.empty()) return;
        SetRequestLimitHook(ShortLimit);
        SetAfterUploadCreatedHook(StandAtItsUpload);
    }
} g_timeLimitInstaller;

}  // namespace
