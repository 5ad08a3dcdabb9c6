// Duplicating fields through the field list over HTTP (tests/e2e/field_duplicate_http.py): from an
// empty program directory, the duplicates join the list, the view and the form views with their
// sources' settings, a Calc duplicate holds its source's values, and refused duplicates show their
// words and change nothing.
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, FieldDuplicatesJoinViewsAndFormViewsOrAreRefused) {
    auto run = e2e::Run("/usr/bin/python3",
                        {e2e::SourceDir() + "/tests/e2e/field_duplicate_http.py", Url(""), "hanako", "hana-pw"},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

}  // namespace
