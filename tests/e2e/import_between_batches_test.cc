// Imports through lighttpd that stand between their batches (tests/e2e/import_between_batches_http.py
// with the test build of `db`): a library made from a CSV file lets a request waiting for the
// library in, keeps nobody from the library list or from making a library, and the records
// committed so far are whole batches; a merge that commits a batch for a waiting reader and is
// killed there leaves words of its own on the library's pages, with its file's name and how many
// records came, beside those of other stopped files and whatever other merges end, until the
// rest of its file comes (killed before its first commit, or after the commit of its last rows,
// it says nothing); as a CGI program and from a warm parent.
#include <string>

#include "tests/e2e/commit_cut.h"

namespace {

class ImportBetweenBatches : public e2e::CommitCutTest {};

TEST_F(ImportBetweenBatches, ANewLibraryImportLetsOthersIntoTheLibraryListBetweenItsBatches) {
    auto run = e2e::Run("/usr/bin/python3",
                        {e2e::SourceDir() + "/tests/e2e/import_between_batches_http.py", Url(""), root.string()},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("ok\n"), std::string::npos) << run.out;
}

// (serving mode)
class MergeCutBetweenBatches : public e2e::CommitCutTest, public ::testing::WithParamInterface<const char*> {
protected:
    MergeCutBetweenBatches() { mode = GetParam(); }
};

TEST_P(MergeCutBetweenBatches, EachStoppedMergeSaysSoUntilTheRestOfItsFileComes) {
    const e2e::Result run = Drive("import_between_batches_http.py", {"merge"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("ok\n"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Modes, MergeCutBetweenBatches, ::testing::Values("cgi", "warm"));

}  // namespace
