// CSV files in UTF-8 and Shift_JIS through the pages and the command line
// (tests/e2e/csv_encodings_http.py): imported, shown, downloaded and read back by python3's csv
// module, and the files that must be refused refused with their place, keeping nothing.
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, CsvFilesInEitherEncodingGoInAndComeOutTheSame) {
    auto run = e2e::Run("/usr/bin/python3",
                        {e2e::SourceDir() + "/tests/e2e/csv_encodings_http.py", Url(""), root.string()},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

}  // namespace
