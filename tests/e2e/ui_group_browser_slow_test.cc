// The work-group stage of the browser road (tests/e2e/ui_road_group.py) on its own, in Debian's
// Chromium headless through lighttpd with Dovecot (POP3) on loopback, on an empty program
// directory that the script sets up through the pages over HTTP: one library filled by the record
// form, a CSV merge, a record copy and a mail, shared with a second user in a second browser (the
// edit lock, the refused save, the retry) and with guests; its CSV download compared with what
// went in, optimised, its store file kept, written back and restored, its log download read;
// then every store of the program directory checked by the store_check tool. Screenshots and the
// page bytes of every step are kept under the build folder (tests/e2e/ui_group).
#include <string>

#include "tests/e2e/ui_road.h"
#include "tests/support/mail_servers.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, GroupStageOfTheRoadInTheBrowser) {
    mail_servers::Dovecot dovecot;
    ASSERT_EQ(dovecot.Start(false), "");
    // The temporary paths hold no quote or backslash.
    const std::string servers = "{\"pop3_port\": \"" + std::to_string(dovecot.Port()) + "\", \"pop3_account\": \"" +
                                mail_servers::Dovecot::kAccount + "\", \"pop3_password\": \"" +
                                mail_servers::Dovecot::kPassword + "\", \"mailbox\": \"" + dovecot.Maildir().string() +
                                "\"}";
    const std::string out = e2e::RoadOut("ui_group");
    auto browser = e2e::Run("/usr/bin/python3",
                            {e2e::SourceDir() + "/tests/e2e/ui_road_group.py", Url(""), root.string(), out, "ichiro",
                             "ichiro-pw", "jiro", "jiro-pw", WEBDB_STORE_CHECK_PATH, servers},
                            {{"PATH", "/usr/bin:/bin"}, {"HOME", out}});
    EXPECT_EQ(browser.status, 0) << browser.out;
    EXPECT_EQ(browser.out.rfind("ok: ", 0), 0u) << browser.out;
    EXPECT_EQ(dovecot.MessagesLeft(), 0u);
}

}  // namespace
