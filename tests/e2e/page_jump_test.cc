// Jumping to a page of a record list over HTTP (tests/e2e/page_jump_http.py): from an empty
// program directory, page N of the plain, sorted, queried and searched lists against python3's
// pages, the pager's links onward from a page reached by number, numbers past the end or none.
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, RecordListsJumpToAPageByItsNumber) {
    auto run = e2e::Run("/usr/bin/python3",
                        {e2e::SourceDir() + "/tests/e2e/page_jump_http.py", Url(""), "hanako", "hana-pw"},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

}  // namespace
