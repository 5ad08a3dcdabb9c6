// A record copy run's second step killed at each sync of its commit
// (tests/e2e/record_copy_killed_http.py with the test build of `db`): the pages say no more than
// the destination holds, the words' link finishes the run and every record is copied once. A first
// or second step killed between the destination's commit and the source's
// (tests/e2e/record_copy_cut_finish_http.py), finished from the link by its manager or another, or
// from the run page, also after other runs' steps and a resent step: every record once. As a CGI
// program and from a warm parent.
#include "tests/e2e/commit_cut.h"

namespace {

class RecordCopyKilled : public e2e::CommitCutTest, public ::testing::WithParamInterface<const char*> {
protected:
    RecordCopyKilled() { mode = GetParam(); }
};

TEST_P(RecordCopyKilled, EachStopIsSaidAndFinishedWithoutCopyingTwice) {
    const e2e::Result run = Drive("record_copy_killed_http.py", {});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("ok\n"), std::string::npos) << run.out;
}

TEST_P(RecordCopyKilled, ACutBetweenTheTwoCommitsIsFinishedOnceByWhoeverTakesItUp) {
    const e2e::Result run = Drive("record_copy_cut_finish_http.py", {});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("ok\n"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Modes, RecordCopyKilled, ::testing::Values("cgi", "warm"));

}  // namespace
