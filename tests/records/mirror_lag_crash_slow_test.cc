// Walks whose first commit cannot update the mirror, their power cut at the first and the last
// step of every run of like steps after that failure.
#include "tests/records/mirror_lag_crash.h"

namespace {

using mirror_lag::MirrorLagCrashTest;

TEST_F(MirrorLagCrashTest, APowerCutAtEveryRunAfterAFailedMirrorUpdateLeavesAStoreThatOpens) { CutEachWalk(true); }

}  // namespace
