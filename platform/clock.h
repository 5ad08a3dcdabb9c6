// The wall clock that a request reads its time from.
#pragma once

#include <ctime>

namespace platform {

// Seconds since the epoch: the system clock, or what the hook answers.
time_t Now();

// Tests only: a test build of the program installs one to stand for a later day (for the
// password lifetimes, which run in days). Null (the default) reads the system clock.
using NowHook = time_t (*)();
void SetNowHook(NowHook hook);

}  // namespace platform
