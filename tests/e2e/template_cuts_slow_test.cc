// Template requests killed on their way through lighttpd (tests/e2e/template_cuts_http.py with
// the test build of `db`): right after the store file was copied into place, and at random
// steps (the seed in the output). After each kill the lists name only complete templates and
// libraries and the same request succeeds; creators at once get distinct numbers or 102.
#include "tests/e2e/commit_cut.h"

namespace {

using e2e::CommitCutTest;

class TemplateCuts : public CommitCutTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TemplateCuts, KilledRequestsBlockNothing) {
    auto run = e2e::Run("/usr/bin/python3",
                        {e2e::SourceDir() + "/tests/e2e/template_cuts_http.py", Url(""), root.string(), GetParam()},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("\nok\n"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Steps, TemplateCuts, ::testing::Values("some", "random"));

}  // namespace
