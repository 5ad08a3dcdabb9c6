// The optimiser's kill, power-loss and concurrency tests on a larger library: more records, so
// more copy steps and commits to cut, and more rounds of requests meeting the optimiser; the
// kills also of children of a warm parent.
#include <gtest/gtest.h>

#include "tests/e2e/optimize_cgi.h"

namespace optimize_cgi {
namespace {

TEST_F(OptimizeCgiTest, AKillAtEveryStepOfALargerLibraryLosesNothing) { KillAtSteps(20, true); }

TEST_F(OptimizeWarmTest, AKillAtEveryStepOfALargerLibraryLosesNothing) { KillAtSteps(20, true); }

TEST_F(OptimizeCgiTest, APowerLossAtEveryStepOfALargerLibraryLosesNothing) { PowerLossAtSteps(20, 1); }

TEST_F(OptimizeCgiTest, ManyRoundsOfOptimisingWhileOthersReadAndWriteLoseNothing) { OptimiseWhileOthersWork(40, 20); }

}  // namespace
}  // namespace optimize_cgi
