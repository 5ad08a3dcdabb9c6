// The record-copy pages over HTTP (tests/e2e/record_copy_pages_http.py): from an empty program
// directory a manager defines copies between two libraries made through the pages, sees bad
// definitions refused with their message, and runs a copy over all records, a query and a search
// text step after step, each step showing the count and the values left empty; the first step
// of an ended run sent again copies nothing and says that the run is done.
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;
using e2e::LighttpdWarmTest;

void DefineAndRun(const std::string& base, const std::string& root) {
    auto run = e2e::Run("/usr/bin/python3",
                        {e2e::SourceDir() + "/tests/e2e/record_copy_pages_http.py", base, "hanako", "hana-pw", root},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

TEST_F(LighttpdTest, RecordCopyDefinedAndRunThroughThePages) { DefineAndRun(Url(""), root.string()); }

// A run's steps are recognised by what the destination keeps: the same from a warm parent.
TEST_F(LighttpdWarmTest, RecordCopyDefinedAndRunThroughThePages) { DefineAndRun(Url(""), root.string()); }

}  // namespace
