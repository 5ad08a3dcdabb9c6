// Imports killed on their way through lighttpd (tests/e2e/import_cuts_http.py with the test build
// of `db`): a CSV merge at each of its batch commits, a library made from a CSV file, a library
// made from an uploaded data file; at chosen steps and at random ones (the seed in the output).
// After each kill a merge has kept whole batches, the stores open with sound indexes, only
// complete libraries are listed and the same request succeeds.
#include "tests/e2e/commit_cut.h"

namespace {

using e2e::CommitCutTest;

class ImportCuts : public CommitCutTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ImportCuts, KilledImportsKeepWholeBatchesAndBlockNothing) {
    auto run = e2e::Run("/usr/bin/python3",
                        {e2e::SourceDir() + "/tests/e2e/import_cuts_http.py", Url(""), root.string(), GetParam()},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("\nok\n"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Steps, ImportCuts, ::testing::Values("some", "random"));

}  // namespace
