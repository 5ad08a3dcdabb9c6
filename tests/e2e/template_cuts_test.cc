// Template requests killed at a few of their steps through lighttpd (tests/e2e/template_cuts_http.py
// with the test build of `db`): after each kill the lists name only complete templates and
// libraries and the same request succeeds; creators at once get distinct numbers or 102.
#include "tests/e2e/commit_cut.h"

namespace {

using e2e::CommitCutTest;

TEST_F(CommitCutTest, TemplateRequestsKilledAtSomeStepsBlockNothing) {
    auto run = e2e::Run("/usr/bin/python3", {e2e::SourceDir() + "/tests/e2e/template_cuts_http.py", Url(""), root.string(), "some"},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("\nok\n"), std::string::npos) << run.out;
}

}  // namespace
