// The totaling pages over HTTP (tests/e2e/totaling_pages_http.py): from an empty program
// directory, a totaling made on its form and its result held against sqlite3, cell by cell.
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, TotalingPagesMatchSqlite) {
    auto run = e2e::Run("/usr/bin/python3", {e2e::SourceDir() + "/tests/e2e/totaling_pages_http.py", Url("")},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

}  // namespace
