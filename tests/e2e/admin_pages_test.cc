// The administrator's pages over HTTP (tests/e2e/admin_pages_http.py) on an empty program
// directory: the password set on the first visit's page, every administration page and POST
// refused without the administrator's cookie, and the users pages' refusals leaving the users as
// they were.
#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, AdministratorPagesGateAndRefuse) {
    auto run = e2e::Run("/usr/bin/python3", {e2e::SourceDir() + "/tests/e2e/admin_pages_http.py", Url(""), "hanako"},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

}  // namespace
