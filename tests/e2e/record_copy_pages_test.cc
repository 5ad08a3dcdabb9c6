// The record-copy pages over HTTP (tests/e2e/record_copy_pages_http.py): from an empty program
// directory a manager defines copies between two libraries made through the pages, sees bad
// definitions refused with their message, and runs a copy over all records, a query and a search
// text step after step, each step showing the count and the values left empty.
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, RecordCopyDefinedAndRunThroughThePages) {
    auto run = e2e::Run("/usr/bin/python3",
                        {e2e::SourceDir() + "/tests/e2e/record_copy_pages_http.py", Url(""), "hanako", "hana-pw",
                         root.string()},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

}  // namespace
