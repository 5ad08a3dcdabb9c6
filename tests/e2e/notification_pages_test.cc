// The mail pages over HTTP (tests/e2e/notification_pages_http.py): from an empty program
// directory the administrator sets the link base of notification mail, and a library's manager
// builds a condition on a draft with the preview of a record beside it, saves, changes and
// deletes it; refused values and visitors change nothing.
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, NotificationPagesBuildPreviewAndKeepConditions) {
    auto run = e2e::Run("/usr/bin/python3", {e2e::SourceDir() + "/tests/e2e/notification_pages_http.py", Url("")},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

}  // namespace
