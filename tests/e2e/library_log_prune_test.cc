// The pruning of every library's operation log by the administrator, over HTTP
// (tests/e2e/library_log_prune_http.py), with the test build whose clock runs ahead by a file
// beside it.
#include <filesystem>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, OperationLogsPrunedUpToADayBeforeToday) {
    // The server runs the program it copied in; a new file renamed over it answers the next request.
    namespace fs = std::filesystem;
    fs::copy_file(WEBDB_DB_CLOCK_PATH, root / "db.clock", fs::copy_options::overwrite_existing);
    fs::rename(root / "db.clock", root / "db");
    auto run = e2e::Run("/usr/bin/python3",
                        {e2e::SourceDir() + "/tests/e2e/library_log_prune_http.py", Url(""), root.string()},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

}  // namespace
