// The bulk pages over HTTP (tests/e2e/bulk_pages_http.py): replacing, looking up again, changing
// creators and deleting at once over a saved search and a search text touch exactly the records
// python3 picks; refusals change nothing; a manager frees a record another user keeps open.
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, BulkPagesChangeExactlyTheSelectedRecords) {
    auto run = e2e::Run("/usr/bin/python3", {e2e::SourceDir() + "/tests/e2e/bulk_pages_http.py", Url("")},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

}  // namespace
