// Who may create libraries and folders (tests/e2e/create_rights_http.py): set by the administrator
// through DBAdminCreate from an empty program directory, offered and refused on the pages.
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, TheAdministratorDecidesWhoCreatesLibraries) {
    auto run = e2e::Run("/usr/bin/python3", {e2e::SourceDir() + "/tests/e2e/create_rights_http.py", Url("")},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

}  // namespace
