// Kills of `db` at every commit step of one request after another through lighttpd
// (tests/e2e/commit_cut.h), for each store, until a request runs past its last step; served as
// a CGI program and from a warm parent.
#include <iostream>
#include <tuple>

#include "tests/e2e/commit_cut.h"

namespace {

using e2e::CommitCutTest;

class EveryStep : public CommitCutTest, public ::testing::WithParamInterface<std::tuple<const char*, const char*>> {
protected:
    void SetUp() override {
        mode = std::get<1>(GetParam());
        CommitCutTest::SetUp();
    }
};

TEST_P(EveryStep, TheNextRequestAfterEachKillSucceedsAndLosesNothing) {
    e2e::Result run = Cut(std::get<0>(GetParam()), "all");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("\nok\n"), std::string::npos) << run.out;
    std::cout << run.out;
}

// The CGI cases keep their plain names; the warm ones end in "_warm".
INSTANTIATE_TEST_SUITE_P(Stores, EveryStep,
                         ::testing::Combine(::testing::Values("library", "users", "main", "syslog"),
                                            ::testing::Values("cgi", "warm")),
                         [](const auto& info) {
                             const std::string mode = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param)) + (mode == "cgi" ? "" : "_" + mode);
                         });

}  // namespace
