// Libraries made from CSV files through lighttpd (tests/e2e/making_continue_http.py with the test
// build of `db`), as a CGI program and from a warm parent: a making of 20,000 rows killed after a
// committed batch and continued from its words' link with the pages' defaults, and from the merge
// page's button, ends with the success page and its count, each row once and no words left; a
// command-line import killed and run again says it continued and what it took; makings of 5,000
// rows while two other sessions of the same user read the top page and add records answer the
// success page every time. Slow: the files are of tens of thousands of rows.
#include <string>

#include "tests/e2e/commit_cut.h"

namespace {

// (serving mode, flow)
class MakingContinue : public e2e::CommitCutTest,
                       public ::testing::WithParamInterface<std::tuple<const char*, const char*>> {
protected:
    MakingContinue() { mode = std::get<0>(GetParam()); }
};

TEST_P(MakingContinue, EndsWithTheSuccessPageAndEachRowOnce) {
    const e2e::Result run = Drive("making_continue_http.py", {std::get<1>(GetParam())});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("ok\n"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(ModesAndFlows, MakingContinue,
                         ::testing::Combine(::testing::Values("cgi", "warm"), ::testing::Values("continue", "sessions")),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param);
                         });

}  // namespace
