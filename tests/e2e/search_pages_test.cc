// The search results page and the record form's relation lookups over HTTP
// (tests/e2e/search_pages_http.py): free-text results against python3's selection, a lookup
// button and the search-lookup window filling the form, the relation links, and a library the
// user may not read kept out of his form.
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, SearchResultsAndLookupsFillTheRecordForm) {
    auto run = e2e::Run("/usr/bin/python3",
                        {e2e::SourceDir() + "/tests/e2e/search_pages_http.py", Url(""), "hanako", "hana-pw", "jiro",
                         "jiro-pw"},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

}  // namespace
