#include "platform/clock.h"

namespace platform {

namespace {
// Names joined with other files of the target in one unit stay apart.
NowHook g_nowHook = nullptr;
}  // namespace

void SetNowHook(NowHook hook) { g_nowHook = hook; }

time_t Now() { return g_nowHook != nullptr ? g_nowHook() : std::time(nullptr); }

}  // namespace platform
