// Memos, descriptions and names over HTTP (tests/e2e/memo_pages_http.py), from an empty program
// directory: a text with a control byte or a broken Shift_JIS character is refused, with its code
// and words, on every page that stores a memo or description and on the pages that name condition
// formats, users, groups and application links (also from CSV files); rich-text markup the HTML
// filter cannot read is refused with the filter's code; nothing is stored.
#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, BrokenMemosAndNamesAreRefusedWhereverTheyAreStored) {
    auto run = e2e::Run("/usr/bin/python3", {e2e::SourceDir() + "/tests/e2e/memo_pages_http.py", Url("")},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

}  // namespace
