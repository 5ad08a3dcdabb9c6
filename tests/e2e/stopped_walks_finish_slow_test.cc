// Walks over a library's records killed after their first commit and then finished as users do
// (tests/e2e/stopped_walks_finish_http.py with the test build of `db`): a re-lookup sent again
// after its related record changed, a numbering finished after a record was added, and a type
// change whose field form is sent before it is finished; as a CGI program and from a warm parent.
#include "tests/e2e/commit_cut.h"

namespace {

class StoppedWalksFinished : public e2e::CommitCutTest, public ::testing::WithParamInterface<const char*> {
protected:
    StoppedWalksFinished() { mode = GetParam(); }
};

TEST_P(StoppedWalksFinished, NothingIsSkippedNothingIsDoneTwiceAndARefusalChangesNothing) {
    const e2e::Result run = Drive("stopped_walks_finish_http.py", {});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("ok\n"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Modes, StoppedWalksFinished, ::testing::Values("cgi", "warm"));

}  // namespace
