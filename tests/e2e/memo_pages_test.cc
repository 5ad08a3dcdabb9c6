// Memos and descriptions of the design pages over HTTP (tests/e2e/memo_pages_http.py), from an
// empty program directory: a text with a control byte or a broken Shift_JIS character is refused
// on every page that stores one, with its code and words, and nothing is stored.
#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, BrokenMemosAreRefusedOnEveryDesignPage) {
    auto run = e2e::Run("/usr/bin/python3", {e2e::SourceDir() + "/tests/e2e/memo_pages_http.py", Url("")},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

}  // namespace
