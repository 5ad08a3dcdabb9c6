// Walks whose first commit cannot update the mirror, their power cut at the first and the last
// step of each kind after that failure (the slow suite cuts at every run of like steps).
#include "tests/records/mirror_lag_crash.h"

namespace {

using mirror_lag::MirrorLagCrashTest;

TEST_F(MirrorLagCrashTest, APowerCutAfterAFailedMirrorUpdateLeavesAStoreThatOpens) { CutEachWalk(false); }

}  // namespace
