// A bulk replacement through lighttpd writes what was typed (tests/e2e/bulk_typed_http.py):
// Japanese words, spaces and symbols reach the confirmation and the records as typed, over one
// field and over every field, a part of the values or the whole; a record whose edit form is
// open is left alone, with words, so that the form's save undoes nothing; as a CGI program and
// from a warm parent.
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;
using e2e::LighttpdWarmTest;

void ReplaceAsTyped(const std::string& base) {
    auto run = e2e::Run("/usr/bin/python3", {e2e::SourceDir() + "/tests/e2e/bulk_typed_http.py", base},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

TEST_F(LighttpdTest, BulkReplacementWritesWhatWasTypedAndLeavesOpenFormsAlone) { ReplaceAsTyped(Url("")); }

TEST_F(LighttpdWarmTest, BulkReplacementWritesWhatWasTypedAndLeavesOpenFormsAlone) { ReplaceAsTyped(Url("")); }

}  // namespace
