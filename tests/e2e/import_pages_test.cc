// The CSV import pages over HTTP (tests/e2e/import_pages_http.py): from an empty program directory
// a user turns a CSV file python3 wrote into a library, merges a second file into it, and meets
// the refusals of bad uploads and of another user's draft key, and makes a second library from the
// first one's data file.
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, CsvFilesBecomeAndMergeIntoLibrariesThroughThePages) {
    auto run = e2e::Run("/usr/bin/python3",
                        {e2e::SourceDir() + "/tests/e2e/import_pages_http.py", Url(""), root.string()},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

}  // namespace
