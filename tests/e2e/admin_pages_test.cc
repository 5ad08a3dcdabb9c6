// The administrator's pages over HTTP (tests/e2e/admin_pages_http.py): the password set on its
// page, every administration page and POST refused without the administrator's cookie, and the
// users pages' refusals leaving the users as they were.
#include "tests/e2e/lighttpd_fixture.h"
#include "tests/e2e/stores.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, AdministratorPagesGateAndRefuse) {
    e2e::MakeUsers(root, {{"hanako", "hana-pw"}});
    e2e::MakeSettings(root, [](HObject*, HObject*) {});
    auto run = e2e::Run("/usr/bin/python3", {e2e::SourceDir() + "/tests/e2e/admin_pages_http.py", Url(""), "hanako"},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

}  // namespace
