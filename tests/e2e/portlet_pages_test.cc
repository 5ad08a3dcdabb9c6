// Portlets over HTTP (tests/e2e/portlet_pages_http.py): from an empty program directory a manager
// makes a view and a totaling portlet through the pages; a visitor without a login opens them by
// their keys (in any case), a wrong key shows nothing of the library, and the portlet's own
// rights and deletion are kept.
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, PortletsThroughThePages) {
    auto run = e2e::Run("/usr/bin/python3", {e2e::SourceDir() + "/tests/e2e/portlet_pages_http.py", Url("")},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

}  // namespace
