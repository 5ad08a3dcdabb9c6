// A library's mail import through its pages (tests/e2e/mail_record_pages_http.py), over lighttpd
// from an empty program directory, against Dovecot on loopback: three small mails and one too
// large wait in the mailbox; the small ones become records, the large one is deleted through
// the pages and the mailbox is left empty.
#include <string>

#include "tests/e2e/lighttpd_fixture.h"
#include "tests/support/mail_servers.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, MailImportSetUpReceivedAndRemoved) {
    mail_servers::Dovecot dovecot;
    ASSERT_EQ(dovecot.Start(false), "");
    dovecot.AddMessage("From: First <first@example.com>\r\nSubject: first subject\r\n"
                       "Date: Mon, 14 Dec 2026 09:00:00 +0900\r\n\r\nthe first text\r\n");
    dovecot.AddMessage("From: second@example.com\r\nSubject: second subject\r\n\r\nthe second text\r\n");
    dovecot.AddMessage("From: Big <big@example.com>\r\nSubject: too large\r\nDate: Mon, 14 Dec 2026 09:30:00 +0900\r\n\r\n" + std::string(4096, 'x') + "\r\n");
    dovecot.AddMessage("From: Third <third@example.com>\r\nSubject: third subject\r\n\r\nthe third text\r\n");
    auto run = e2e::Run("/usr/bin/python3",
                        {e2e::SourceDir() + "/tests/e2e/mail_record_pages_http.py", Url(""),
                         std::to_string(dovecot.Port()), mail_servers::Dovecot::kAccount,
                         mail_servers::Dovecot::kPassword},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
    EXPECT_EQ(dovecot.MessagesLeft(), 0u);
}

}  // namespace
