// The maintenance window over HTTP (tests/e2e/maintenance_pages_http.py): set on its page from an
// empty program directory, it shuts out everybody but the browser that set it, with its message,
// until it is cancelled.
#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, MaintenanceWindowShutsOutAllButItsHolder) {
    auto run = e2e::Run("/usr/bin/python3", {e2e::SourceDir() + "/tests/e2e/maintenance_pages_http.py", Url("")},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

}  // namespace
