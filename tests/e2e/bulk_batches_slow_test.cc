// The bulk pages over more than ten batches of records through lighttpd
// (tests/e2e/bulk_batches_http.py): the replacement, the re-lookup, the creator change and the
// deletion commit batches on their way and answer with their words, read after their walk; the
// fixture fails the test on any sanitizer report; as a CGI program and from a warm parent.
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

// (serving mode)
class BulkBatches : public e2e::LighttpdTest, public ::testing::WithParamInterface<const char*> {
protected:
    BulkBatches() { mode = GetParam(); }
};

TEST_P(BulkBatches, EachBulkPageAnswersWithItsWordsAfterCommittingItsBatches) {
    auto run = e2e::Run("/usr/bin/python3", {e2e::SourceDir() + "/tests/e2e/bulk_batches_http.py", Url("")},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

INSTANTIATE_TEST_SUITE_P(Modes, BulkBatches, ::testing::Values("cgi", "warm"));

}  // namespace
