// Stopped CSV merges continued through lighttpd (tests/e2e/merge_continue_http.py with the test
// build of `db`): files with and without record numbers killed after their first commit, in the
// middle, before and after their last commit; each stopped run continued with its own file takes
// exactly the rows it did not take, another file or its file changed is refused with nothing
// stored and the words kept, and the ordinary merge of its file says so first; as a CGI program
// and from a warm parent. Slow: the files merged and continued are of three thousand rows each.
#include <string>

#include "tests/e2e/commit_cut.h"

namespace {

// (serving mode)
class MergeContinue : public e2e::CommitCutTest, public ::testing::WithParamInterface<const char*> {
protected:
    MergeContinue() { mode = GetParam(); }
};

TEST_P(MergeContinue, AStoppedRunTakesEachRowOfItsOwnFileOnce) {
    const e2e::Result run = Drive("merge_continue_http.py", {});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("ok\n"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Modes, MergeContinue, ::testing::Values("cgi", "warm"));

}  // namespace
