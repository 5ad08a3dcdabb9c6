// A library's settings and the customisation of its pages over HTTP
// (tests/e2e/library_settings_http.py): from an empty program directory, its manager customises
// the header, menu and presets and the library's pages follow; he renames it, gives a second user
// rights without one field, sets its default view, repairs its indexes and deletes it. Refusals
// keep their documented codes and change nothing.
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, LibrarySettingsAndCustomisationThroughThePages) {
    auto run = e2e::Run("/usr/bin/python3",
                        {e2e::SourceDir() + "/tests/e2e/library_settings_http.py", Url(""), "hanako", "hana-pw",
                         "jiro", "jiro-pw"},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

}  // namespace
