// The field and relation pages over HTTP (tests/e2e/field_pages_http.py): the gate on every page
// and every POST, refused settings that leave the library as it was, and forms that keep what is
// stored when they are sent back unchanged.
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, FieldPagesGateRefuseAndKeepWhatIsStored) {
    auto run = e2e::Run("/usr/bin/python3",
                        {e2e::SourceDir() + "/tests/e2e/field_pages_http.py", Url(""), "hanako", "hana-pw", "jiro",
                         "jiro-pw"},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

}  // namespace
