// Who may do what (tests/e2e/gate_table_http.py): every page of the templates folder asked for by
// a guest, a user without rights, a reader and a manager through lighttpd, on an installation
// whose every store is made through the pages; every answer read by xmllint (or the CSV reader).
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, GateTableOverEveryPage) {
    auto run = e2e::Run("/usr/bin/python3",
                        {e2e::SourceDir() + "/tests/e2e/gate_table_http.py", Url(""), e2e::SourceDir() + "/ui/page"},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

}  // namespace
