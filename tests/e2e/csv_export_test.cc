// The CSV download over HTTP (tests/e2e/csv_export_http.py): from an empty program directory a
// library of every importable type is downloaded, read by python3, imported into a new library
// and downloaded again to the same bytes.
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, CsvDownloadReadsBackAndMergesToTheSameBytes) {
    auto run = e2e::Run("/usr/bin/python3", {e2e::SourceDir() + "/tests/e2e/csv_export_http.py", Url("")},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

}  // namespace
