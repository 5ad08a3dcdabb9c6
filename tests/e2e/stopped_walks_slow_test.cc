// Walks over a library's records killed after their first commit and finished as the pages offer
// (tests/e2e/stopped_walks_http.py with the test build of `db`): a field's type change, the
// rebuild of a field's index, the numbering of existing records, the rebuild of the creation-time
// index, a re-lookup, a bulk replacement, the rebuild of the creator index and a bulk deletion,
// with the log lines of the re-lookup, the replacement and the deletion;
// as a CGI program and from a warm parent.
#include "tests/e2e/commit_cut.h"

namespace {

class StoppedWalks : public e2e::CommitCutTest, public ::testing::WithParamInterface<const char*> {
protected:
    StoppedWalks() { mode = GetParam(); }
};

TEST_P(StoppedWalks, EachSaysItHasNotEndedAndIsFinishedWithoutDoingARecordTwice) {
    const e2e::Result run = Drive("stopped_walks_http.py", {});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("ok\n"), std::string::npos) << run.out;
}

// The confirming forms of the replacement and the deletion sent again: twice at once, from the
// stopped run's link, as a new search with the same conditions, by the manager after a writer.
TEST_P(StoppedWalks, SentAgainTheyChangeEachRecordOnce) {
    const e2e::Result run = Drive("stopped_walks_http.py", {"again"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("ok\n"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Modes, StoppedWalks, ::testing::Values("cgi", "warm"));

}  // namespace
