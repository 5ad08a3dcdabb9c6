// Kills of `db` at every commit step of one request after another through lighttpd
// (tests/e2e/commit_cut.h), for each store, until a request runs past its last step.
#include <iostream>

#include "tests/e2e/commit_cut.h"

namespace {

using e2e::CommitCutTest;

class EveryStep : public CommitCutTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EveryStep, TheNextRequestAfterEachKillSucceedsAndLosesNothing) {
    e2e::Result run = Cut(GetParam(), "all");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("\nok\n"), std::string::npos) << run.out;
    std::cout << run.out;
}

INSTANTIATE_TEST_SUITE_P(Stores, EveryStep, ::testing::Values("library", "users", "main", "syslog"));

}  // namespace
