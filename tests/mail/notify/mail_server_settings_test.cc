// The mail-server settings: what the three set-ups refuse before anything is written, what they
// store (a password sent back as its mask stays), the connection tests against Exim and Dovecot
// on loopback, and the notification link base.
#include "mail/mail_server_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/library_root.h"
#include "objstore/object.h"
#include "server/data_stores.h"
#include "tests/pages/page_fixture.h"
#include "tests/support/mail_servers.h"
#include "tests/support/raised_code.h"

namespace {

using mail_servers::Dovecot;
using mail_servers::Exim;

class MailSettingsTest : public pagetest::PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        db = MakeMainRoot();
    }
    // Read anew: a set-up lets go of the main store before it tests the servers.
    HObject* Stored() { return GetDBRoot()->GetObject("MailServer"); }
    // The stored text of a key, "<none>" when absent.
    std::string Key(const char* name) {
        HObject* settings = Stored();
        if (settings == nullptr) return "<no settings>";
        const HValue& v = settings->GetProperty(name);
        return v.IsEmpty() ? "<none>" : v.AsString();
    }
    static std::string Port(uint16_t port) { return std::to_string(port); }

    HObject* db = nullptr;
};

// Every refusal of the checks comes before anything is written or any connection is tried.
TEST_F(MailSettingsTest, BadTextsAndPortsAreRefusedBeforeAnythingIsStored) {
    using namespace std::string_literals;
    struct Case {
        std::string address, host, port;
        HErrorCode code;
    };
    const std::vector<Case> cases = {
        {"a@example.com", "127.0.0.1", "", HErrorCode::kNameEmpty},
        {"", "127.0.0.1", "25", HErrorCode::kNameEmpty},
        {"a@example.com", " \t ", "25", HErrorCode::kNameEmpty},
        {"a@example.com", "127.0.0.1", "0", HErrorCode::kInputInvalid},
        {"a@example.com", "127.0.0.1", "65536", HErrorCode::kInputInvalid},
        {"a@example.com", "127.0.0.1", "99999999999999999999", HErrorCode::kInputInvalid},
        {"a@example.com", "127.0.0.1", "-1", HErrorCode::kInputInvalid},
        {"a@example.com", "127.0.0.1", "25 ", HErrorCode::kInputInvalid},
        {"a@example.com", "127.0.0.1", "\x82\x51\x82\x54", HErrorCode::kInputInvalid},  // full-width 25
        {"a@example.com", "mail\r\nhost", "25", HErrorCode::kInputInvalid},
        {"a@example.com", "mail host", "25", HErrorCode::kInputInvalid},
        {"a@example.com", "mail\0host"s, "25", HErrorCode::kInputInvalid},
        {"a@example.com\r\nRCPT TO:<x@y>", "127.0.0.1", "25", HErrorCode::kInputInvalid},
        {"a@example.com\n", "127.0.0.1", "2\n5", HErrorCode::kInputInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address + "|" + c.host + "|" + c.port);
        EXPECT_EQ(RaisedCode([&] { SaveSmtpSettings(c.address, c.host, c.port); }), ToInt(c.code));
        EXPECT_EQ(RaisedCode([&] { SaveSmtpAuthSettings(c.address, c.host, c.port, 2, "", "user", "pw"); }),
                  ToInt(c.code));
        EXPECT_EQ(RaisedCode([&] {
                      SavePopBeforeSmtpSettings(c.address, c.host, c.port, 0, "127.0.0.1", "110", 0, "", "a", "b");
                  }),
                  ToInt(c.code));
        EXPECT_EQ(Stored(), nullptr);
    }
    // What the two other set-ups add is checked the same way.
    struct PopCase {
        std::string host, port, account;
        HErrorCode code;
    };
    for (const PopCase& c : std::vector<PopCase>{{"", "110", "a", HErrorCode::kNameEmpty},
                                                 {"127.0.0.1", "", "a", HErrorCode::kNameEmpty},
                                                 {"127.0.0.1", "110", " ", HErrorCode::kNameEmpty},
                                                 {"127.0.0.1", "0", "a", HErrorCode::kInputInvalid},
                                                 {"pop\rhost", "110", "a", HErrorCode::kInputInvalid}}) {
        SCOPED_TRACE(c.host + "|" + c.port + "|" + c.account);
        EXPECT_EQ(RaisedCode([&] {
                      SavePopBeforeSmtpSettings("a@example.com", "127.0.0.1", "25", 0, c.host, c.port, 0, "", c.account,
                                                "pw");
                  }),
                  ToInt(c.code));
    }
    for (int32_t type : {0, 4, -1})
        EXPECT_EQ(RaisedCode([&] { SaveSmtpAuthSettings("a@example.com", "127.0.0.1", "25", type, "", "u", "p"); }),
                  ToInt(HErrorCode::kInputInvalid))
            << type;
    EXPECT_EQ(RaisedCode([&] { SaveSmtpAuthSettings("a@example.com", "127.0.0.1", "25", 1, "", "  ", "p"); }),
              ToInt(HErrorCode::kNameEmpty));
    EXPECT_EQ(Stored(), nullptr);
}

// A closed port and a host that cannot exist fail the test, and the settings stay as they were;
// a server that answers is stored with its port without the leading zero.
TEST_F(MailSettingsTest, ConnectionTestFailuresRaiseTheirCodesAndStoreNothing) {
    uint16_t closed = mail_servers::FreePort();
    EXPECT_EQ(RaisedCode([&] { SaveSmtpSettings(" a@example.com ", "127.0.0.1", "0" + Port(closed)); }),
              ToInt(HErrorCode::kSmtpUnreachable));
    EXPECT_EQ(Stored(), nullptr);
    EXPECT_EQ(RaisedCode([&] { SaveSmtpSettings("a@example.com", "nowhere.invalid", "25"); }),
              ToInt(HErrorCode::kMailHostUnknown));
    EXPECT_EQ(Stored(), nullptr);
    Exim exim;
    ASSERT_EQ(exim.Start(), "");
    SaveSmtpSettings(" a@example.com ", "127.0.0.1", "0" + Port(exim.Port()));
    EXPECT_EQ(Key("SMTPPORT"), Port(exim.Port()));
    EXPECT_EQ(Key("Address"), "a@example.com");
    EXPECT_EQ(RaisedCode([&] { SaveSmtpSettings("b@example.com", "127.0.0.1", Port(closed)); }),
              ToInt(HErrorCode::kSmtpUnreachable));
    EXPECT_EQ(Key("Address"), "a@example.com");
}

// The servers are tested with no store held: while the POP3 server greets each of the set-up's
// connections, the main store that the page holds for writing is free to another writer; the
// settings are stored after the tests passed.
TEST_F(MailSettingsTest, ServersAreTestedWithTheMainStoreLetGo) {
    const std::string mainPath = MakeMainStorePath(process.system.GetProgramDirectory());
    mail_servers::LockNotingPop3 pop3({mainPath});
    ASSERT_NE(pop3.Port(), 0);
    Exim exim;
    ASSERT_EQ(exim.Start(), "");
    Stored();
    ASSERT_FALSE(mail_servers::FreeToWrite(mainPath)) << "the page should hold the main store here";
    SavePopBeforeSmtpSettings("notice@example.com", "127.0.0.1", Port(exim.Port()), 0, "127.0.0.1",
                              Port(pop3.Port()), 0, "", "box", "secret");
    EXPECT_EQ(pop3.Held(), 0);
    EXPECT_GE(pop3.Free(), 2) << "the greeting probe and the log-in";
    EXPECT_EQ(Key("POP3PORT"), Port(pop3.Port()));
    EXPECT_EQ(Key("_Password"), "secret");
}

TEST_F(MailSettingsTest, ThreeSetUpsAgainstEximAndDovecotKeepPasswordsUnderTheMask) {
    Exim exim;
    ASSERT_EQ(exim.Start(), "");
    Dovecot dovecot;
    ASSERT_EQ(dovecot.Start(false), "");
    const std::string smtpPort = "0" + Port(exim.Port());
    const std::string popPort = Port(dovecot.Port());

    // POP before SMTP, then the same form again with the mask in the password field.
    SavePopBeforeSmtpSettings("notice@example.com", "127.0.0.1", smtpPort, 250, "127.0.0.1", popPort, 0,
                              "***************", Dovecot::kAccount, Dovecot::kPassword);
    EXPECT_EQ(Key("_Password"), Dovecot::kPassword);
    SavePopBeforeSmtpSettings("notice@example.com", "127.0.0.1", smtpPort, -5, "127.0.0.1", popPort, 0,
                              "***************", Dovecot::kAccount, "***************");
    EXPECT_EQ(Key("_Password"), Dovecot::kPassword) << "the mask sent back keeps the stored password";
    HDBMailServer read = GetMailServer();
    EXPECT_EQ(read.GetAddress(), "notice@example.com");
    EXPECT_EQ(read.GetSmtpHost(), "127.0.0.1");
    EXPECT_EQ(read.GetSmtpPort(), exim.Port());
    EXPECT_TRUE(read.GetPopBeforeSmtp());
    EXPECT_EQ(read.GetWaitingTime(), -5);
    EXPECT_EQ(read.GetPop3Port(), dovecot.Port());
    EXPECT_EQ(read.GetPop3Account(), Dovecot::kAccount);
    EXPECT_EQ(read.GetPop3Password(), Dovecot::kPassword);
    EXPECT_FALSE(read.GetSmtpAuth());

    // A wrong POP3 password: refused by the log-in test, after it was written.
    EXPECT_EQ(RaisedCode([&] {
                  SavePopBeforeSmtpSettings("notice@example.com", "127.0.0.1", smtpPort, 0, "127.0.0.1", popPort, 0,
                                            "***************", Dovecot::kAccount, "wrong");
              }),
              ToInt(HErrorCode::kPop3LoginRefused));
    // Nothing listens: the greeting test fails first.
    EXPECT_EQ(RaisedCode([&] {
                  SavePopBeforeSmtpSettings("notice@example.com", "127.0.0.1", smtpPort, 0, "127.0.0.1",
                                            Port(mail_servers::FreePort()), 0, "", Dovecot::kAccount, "x");
              }),
              ToInt(HErrorCode::kPop3Unreachable));

    // SMTP authentication: the POP keys go; the mask keeps the SMTP password.
    SaveSmtpAuthSettings("notice@example.com", "127.0.0.1", smtpPort, 2, "---------------", Exim::kAccount,
                         Exim::kPassword);
    SaveSmtpAuthSettings("notice@example.com", "127.0.0.1", smtpPort, 3, "---------------", Exim::kAccount,
                         "---------------");
    EXPECT_EQ(Key("_SMTPPassword"), Exim::kPassword);
    EXPECT_EQ(Key("SMTPType"), "3");
    for (const char* gone : {"POPBeforeSMTP", "POP3", "POP3PORT", "Account", "_Password", "APOP"})
        EXPECT_EQ(Key(gone), "<none>") << gone;
    read = GetMailServer();
    EXPECT_TRUE(read.GetSmtpAuth());
    EXPECT_EQ(read.GetSmtpAccount(), Exim::kAccount);

    // A wrong SMTP password: 12112 with the server's reply for the error page, the password in
    // no part of it.
    EXPECT_EQ(RaisedCode([&] {
                  SaveSmtpAuthSettings("notice@example.com", "127.0.0.1", smtpPort, 2, "", Exim::kAccount,
                                       "wrong-secret");
              }),
              ToInt(HErrorCode::kSmtpAuthRefused));
    std::string reply = Arg("ReplyString");
    EXPECT_EQ(reply.substr(0, 3), "535") << reply;
    EXPECT_EQ(reply.find("wrong-secret"), std::string::npos);

    // Plain SMTP removes every key of the other two.
    SaveSmtpSettings("notice@example.com", "127.0.0.1", smtpPort);
    for (const char* gone : {"SMTPAuth", "SMTPType", "SMTPAccount", "_SMTPPassword", "POPBeforeSMTP"})
        EXPECT_EQ(Key(gone), "<none>") << gone;
    EXPECT_EQ(Key("SMTPPORT"), Port(exim.Port()));
}

TEST_F(MailSettingsTest, ClearingKeepsApopAndTheAuthKeysAndReadingStopsWithoutAHost) {
    HObject* settings = GetOrCreateChild(db, "MailServer", "Object");
    for (const char* key : {"Address", "SMTP", "SMTPPORT", "POP3", "POP3PORT", "Account", "_Password",
                            "SMTPAccount", "_SMTPPassword"})
        settings->SetProperty(key, "x");
    for (const char* key : {"POPBeforeSMTP", "WaitingTimeBeforeSMTP", "APOP", "SMTPAuth", "SMTPType"})
        settings->SetProperty(key, 1);
    ClearMailServerSettings();
    for (const char* gone : {"Address", "SMTP", "SMTPPORT", "POPBeforeSMTP", "WaitingTimeBeforeSMTP", "POP3",
                             "POP3PORT", "Account", "_Password"})
        EXPECT_EQ(Key(gone), "<none>") << gone;
    for (const char* kept : {"APOP", "SMTPAuth", "SMTPType", "SMTPAccount", "_SMTPPassword"})
        EXPECT_NE(Key(kept), "<none>") << kept;
    HDBMailServer read = GetMailServer();
    EXPECT_EQ(read.GetSmtpHost(), "");
    EXPECT_FALSE(read.GetSmtpAuth()) << "nothing after the missing host is read";
    EXPECT_EQ(read.GetSmtpAccount(), "");
    EXPECT_EQ(read.GetSmtpPort(), 0);

    // A stored port that is no port reads as the default.
    settings->SetProperty("SMTP", "mail.example.com");
    settings->SetProperty("SMTPPORT", "70000");
    EXPECT_EQ(GetMailServer().GetSmtpPort(), 25);
    EXPECT_EQ(GetMailServer().GetPop3Port(), 110);
}

TEST_F(MailSettingsTest, NotifyUrlIsTrimmedAndCleared) {
    EXPECT_EQ(RaisedCode([] { SetMailNotifyURL("  \t"); }), ToInt(HErrorCode::kNameEmpty));
    SetMailNotifyURL("  http://db.example.com/cgi-bin/db?  ");
    HObject* notify = db->GetObject("MailNotifyURL");
    ASSERT_NE(notify, nullptr);
    EXPECT_EQ(notify->GetProperty("NotifyURL").AsInt(), 1);
    EXPECT_STREQ(notify->GetProperty("NotifyURLString").AsString(), "http://db.example.com/cgi-bin/db?");
    ClearMailNotifyURL();
    EXPECT_EQ(notify->GetProperty("NotifyURL").AsInt(), 0);
    EXPECT_TRUE(notify->GetProperty("NotifyURLString").IsEmpty());
}

TEST_F(MailSettingsTest, MailErrorsBecomeTheirApplicationCodesAndTheReplyIsKept) {
    struct Case {
        MailLibError error;
        HErrorCode code;
    };
    for (const Case& c : std::vector<Case>{{MailLibError::kBadArgument, HErrorCode::kSmtpLoginTestFailed},
                                           {MailLibError::kTransferFailed, HErrorCode::kSmtpLoginTestFailed},
                                           {MailLibError::kHostNotFound, HErrorCode::kSmtpLoginTestFailed},
                                           {MailLibError::kAuthRequired, HErrorCode::kSmtpAuthRefused},
                                           {MailLibError::kMailboxRefused, HErrorCode::kSmtpUnreachable}})
        EXPECT_EQ(RaisedCode([&] { RaiseMailError(c.error, HErrorCode::kSmtpUnreachable); }), ToInt(c.code))
            << static_cast<int>(c.error);
    SetReplyString(nullptr);
    EXPECT_EQ(Arg("ReplyString"), "<none>");
    SetReplyString("535 first");
    SetReplyString("421 second");
    EXPECT_EQ(Arg("ReplyString"), "421 second");
}

}  // namespace
