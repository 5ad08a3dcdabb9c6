// A library's operation log over HTTP (tests/e2e/library_log_http.py): from an empty program
// directory its manager switches kinds, changes records and downloads the log by date; the
// download is the day files byte for byte, and a wrong range is refused before any byte of it.
// Every operation that logs, through the pages and the command line, writes its line
// (tests/e2e/library_log_calls_http.py).
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, LibraryLogSwitchedWrittenAndDownloaded) {
    auto run = e2e::Run("/usr/bin/python3",
                        {e2e::SourceDir() + "/tests/e2e/library_log_http.py", Url(""), root.string()},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

TEST_F(LighttpdTest, EveryLoggedOperationWritesItsLine) {
    auto run = e2e::Run("/usr/bin/python3",
                        {e2e::SourceDir() + "/tests/e2e/library_log_calls_http.py", Url(""), root.string()},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

}  // namespace
