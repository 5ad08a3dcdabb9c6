// A library made from a CSV file through lighttpd (tests/e2e/import_between_batches_http.py with
// the test build of `db`): stopped between its batches, the import lets a request waiting for
// the library in, keeps nobody from the library list or from making a library, and the records
// committed so far are whole batches.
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

}  // namespace
