// Dates and times typed into the record form in the ways people write them, through lighttpd
// from an empty program directory: each saved as the one stored value, the rest refused as typed.
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, TypedDatesAndTimesAreStoredAlikeOrRefusedAsTyped) {
    auto run = e2e::Run("/usr/bin/python3",
                        {e2e::SourceDir() + "/tests/e2e/typed_moments_http.py", Url(""), "hanako", "hana-pw"},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

}  // namespace
