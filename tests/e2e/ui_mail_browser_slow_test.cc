// The mail stage of the browser road (tests/e2e/ui_road_mail.py) on its own, in Debian's Chromium
// headless through lighttpd, with Exim (SMTP with authentication) and Dovecot (POP3) on loopback:
// the administrator's mail server, a notification condition with its preview and the mail a
// user's edit sends, the mail import of three mails and the removal of a too large one, and the
// libraries' log downloads. Screenshots and the page bytes of every step are kept under the
// build folder (tests/e2e/ui_mail).
#include <string>

#include "tests/e2e/ui_road.h"
#include "tests/support/mail_servers.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, MailStageOfTheRoadInTheBrowser) {
    mail_servers::Exim exim;
    ASSERT_EQ(exim.Start(), "");
    mail_servers::Dovecot dovecot;
    ASSERT_EQ(dovecot.Start(false), "");
    const std::string out = e2e::RoadOut("ui_mail");
    auto browser = e2e::Run("/usr/bin/python3",
                            {e2e::SourceDir() + "/tests/e2e/ui_road_mail.py", Url(""), out, "hanako", "hana-pw", "jiro",
                             "jiro-pw", std::to_string(exim.Port()), exim / "delivered", exim / "spool",
                             std::to_string(dovecot.Port()), mail_servers::Dovecot::kAccount,
                             mail_servers::Dovecot::kPassword, dovecot.Maildir().string()},
                            {{"PATH", "/usr/bin:/bin"}, {"HOME", out}});
    EXPECT_EQ(browser.status, 0) << browser.out << exim.Log();
    EXPECT_EQ(browser.out.rfind("ok: ", 0), 0u) << browser.out;
    EXPECT_EQ(dovecot.MessagesLeft(), 0u);
}

}  // namespace
