// Imports killed on their way through lighttpd (tests/e2e/import_cuts_http.py with the test build
// of `db`): a CSV merge at each of its batch commits, a library made from a CSV file, a library
// made from an uploaded data file; at chosen steps and at random ones (the seed in the output).
// After each kill a merge has kept whole batches, the stores open with sound indexes, only
// complete libraries are listed as complete (a library made from a CSV file whose import stopped
// says so) and the same request succeeds; as a CGI program and from a warm parent.
#include <tuple>

#include "tests/e2e/commit_cut.h"

namespace {

using e2e::CommitCutTest;

// (cut steps, serving mode)
class ImportCuts : public CommitCutTest,
                   public ::testing::WithParamInterface<std::tuple<const char*, const char*>> {
protected:
    ImportCuts() { mode = std::get<1>(GetParam()); }
};

TEST_P(ImportCuts, KilledImportsKeepWholeBatchesAndBlockNothing) {
    auto run = e2e::Run("/usr/bin/python3",
                        {e2e::SourceDir() + "/tests/e2e/import_cuts_http.py", Url(""), root.string(),
                         std::get<0>(GetParam())},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("\nok\n"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Steps, ImportCuts,
                         ::testing::Combine(::testing::Values("some", "random"), ::testing::Values("cgi", "warm")));

}  // namespace
