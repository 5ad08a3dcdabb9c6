// The stored-query pages over HTTP (tests/e2e/query_pages_http.py): from a fresh installation a
// query saved, reopened, edited and run from the record list against python3's selection, and
// refused to a user it does not allow.
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, QueryPagesSaveReopenEditRunAndRefuse) {
    auto run = e2e::Run("/usr/bin/python3",
                        {e2e::SourceDir() + "/tests/e2e/query_pages_http.py", Url(""), "hanako", "hana-pw", "jiro",
                         "jiro-pw"},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

}  // namespace
