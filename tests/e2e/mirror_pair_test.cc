// A library made on the form under the number of one whose store and mirror a killed request
// left behind, then cut in later commits (tests/e2e/mirror_pair_http.py), served as a CGI program
// and from a warm parent: its store is paired only with a mirror made from it, and no cut brings
// back the other library's bytes.
#include "tests/e2e/commit_cut.h"

namespace {

class MirrorOfALeftOverStore : public e2e::CommitCutTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        mode = GetParam();
        CommitCutTest::SetUp();
    }
};

TEST_P(MirrorOfALeftOverStore, IsNeverTakenForTheNewLibrarysMirror) {
    e2e::Result run = Drive("mirror_pair_http.py", {});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("\nok\n"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Modes, MirrorOfALeftOverStore, ::testing::Values("cgi", "warm"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
