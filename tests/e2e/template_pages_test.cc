// The library template pages over HTTP (tests/e2e/template_pages_http.py): from an empty program
// directory a manager makes, downloads, uploads, renames and deletes templates and makes
// libraries from them; bad uploads are refused before anything is made.
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, TemplatesKeptAndUsedThroughThePages) {
    auto run = e2e::Run("/usr/bin/python3",
                        {e2e::SourceDir() + "/tests/e2e/template_pages_http.py", Url(""), root.string(), "hanako",
                         "hana-pw"},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

}  // namespace
