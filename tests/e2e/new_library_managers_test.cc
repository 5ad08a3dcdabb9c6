// Who manages a library made from a CSV file or a template (tests/e2e/new_library_managers_http.py):
// from an empty program directory, its maker alone unless the post names managers; another user
// meets the design pages' refusal.
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, LibrariesFromCsvOrATemplateAreTheirMakersToManage) {
    auto run = e2e::Run("/usr/bin/python3", {e2e::SourceDir() + "/tests/e2e/new_library_managers_http.py", Url("")},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

}  // namespace
