// The mail pages over HTTP (tests/e2e/notification_pages_http.py): from an empty program
// directory the administrator sets the link base of notification mail, and a library's manager
// builds a condition on a draft with the preview of a record beside it, saves, changes and
// deletes it; refused values and visitors change nothing. With the mail server set to Exim on
// loopback, record edits mail a condition only while the library's notification is switched on.
#include <string>

#include "tests/e2e/lighttpd_fixture.h"
#include "tests/support/mail_servers.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, NotificationPagesBuildPreviewAndKeepConditions) {
    mail_servers::Exim exim;
    ASSERT_EQ(exim.Start(), "");
    auto run = e2e::Run("/usr/bin/python3",
                        {e2e::SourceDir() + "/tests/e2e/notification_pages_http.py", Url(""),
                         std::to_string(exim.Port()), exim / "delivered", exim / "spool"},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out << exim.Log();
    EXPECT_EQ(run.out, "ok\n");
}

}  // namespace
