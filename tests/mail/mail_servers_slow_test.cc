// The clients and the connection's readers against real servers on loopback, the longer runs:
// Exim's log-ins, refusals and size limit, a delivered message read with python's email
// package; Dovecot's log-ins, APOP, the probe, an empty mailbox; the readers by hand.
#include "mail/mail_socket.h"
#include "mail/pop3_client.h"
#include "mail/smtp_client.h"

#include <string>
#include <vector>

#include "tests/support/mail_servers.h"
#include "tests/support/python_oracle.h"

#include <gtest/gtest.h>

namespace {

using mail_servers::Dovecot;
using mail_servers::Exim;

// Sets up the smallest message the tests send. Callers change it afterwards, with SetAuth for a
// log-in or a second SetBody for another text; a different recipient has to come in through the
// argument, since AddTo adds to the list.
void Compose(CSmtpClient& client, const Exim& exim, const char* to = "b@example.com") {
    client.SetServer("127.0.0.1", exim.Port());
    client.SetFrom("a@example.com");
    client.AddTo(to);
    client.SetBody("hello", nullptr);
}

TEST(RealMailServersLong, DeliveredMessageReadByPython) {
    Exim exim;
    ASSERT_EQ(exim.Start(), "");
    CSmtpClient client;
    client.SetServer("127.0.0.1", exim.Port());
    client.SetFrom("\x8e\x52\x93\x63 <a@example.com>");  // 山田
    client.AddTo("b@example.com, c@example.com");
    client.AddBcc("hidden@example.com");
    client.SetSubject("\x83\x65\x83\x58\x83\x67\x82\xcc\x8c\x8f\x96\xbc");  // テストの件名
    client.SetMailer("Tester");
    client.AddHeader("Library", "Books");
    const std::string body = "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x96\x7b\x95\xb6\nsecond line\n";  // 日本語の本文
    client.SetBody(body.c_str(), nullptr);
    client.AddAttachment("hello", 5, "text/plain", "a.txt", false);
    ASSERT_EQ(client.Send(), 1) << exim.Log();
    // Three files are expected: one each for b and c, given in a single AddTo call, and one for
    // the Bcc recipient. The assertion also guards the use of delivered[0].
    std::vector<std::string> delivered = exim.Delivered(3);
    ASSERT_EQ(delivered.size(), 3u) << exim.Log();

    auto rows = oracle::Rows(oracle::Tool("mail_delivered.py") + " " + delivered[0]);
    std::vector<std::string> headers, parts;
    std::string subject, from, text;
    for (const auto& row : rows) {
        // Every kind of row is read at row[1], so shorter rows are dropped first. Part rows are
        // read up to row[3] and check for their four fields themselves.
        if (row.size() < 2) continue;
        if (row[0] == "header") headers.push_back(row[1]);
        if (row[0] == "subject") subject = row[1];
        if (row[0] == "from") from = row[1];
        if (row[0] == "body") text = row[1];
        if (row[0] == "part" && row.size() == 4) parts.push_back(row[1] + " " + row[2] + " " + row[3]);
    }
    // The tool reports text as hex, so the expected Shift_JIS bytes are put through the same
    // function.
    EXPECT_EQ(subject, oracle::Hex("\x83\x65\x83\x58\x83\x67\x82\xcc\x8c\x8f\x96\xbc"));
    EXPECT_EQ(from, oracle::Hex("\x8e\x52\x93\x63 <a@example.com>"));
    // Before a boundary the last line break belongs to the boundary.
    EXPECT_EQ(text, oracle::Hex(body.substr(0, body.size() - 1)));
    // AddHeader was given "Library" and the message carries "X-Library": the prefix is added by
    // the client, not by the caller.
    for (const char* name : {"X-Library", "X-Mailer", "Message-ID", "Date", "To"})
        EXPECT_NE(std::find(headers.begin(), headers.end(), name), headers.end()) << name;
    // The hidden address must get its copy, counted above, without being named in any header.
    EXPECT_EQ(std::find(headers.begin(), headers.end(), "Bcc"), headers.end());
    // Type, disposition and filename are joined by spaces. The body has neither of the last two,
    // which leaves the two spaces after its "text/plain".
    EXPECT_EQ(parts, (std::vector<std::string>{"text/plain  ", "text/plain attachment a.txt"}));
}

TEST(RealMailServersLong, EximLogIns) {
    // ok is the expected result of Send. logged is text the server's log must contain, or null for
    // a refused log-in, where the reply code is checked instead.
    struct Case {
        int type;
        const char* password;
        int ok;
        const char* logged;
    };
    // Exim writes P=smtp for a session opened with HELO and P=esmtp for EHLO, so the last row also
    // shows which greeting is used when no log-in is asked for.
    const Case cases[] = {
        {CSmtpClient::kAuthPlain, Exim::kPassword, 1, "A=plain:user"},
        {CSmtpClient::kAuthLogin, Exim::kPassword, 1, "A=login:user"},
        {CSmtpClient::kAuthCramMd5, Exim::kPassword, 1, "A=cram:user"},
        {CSmtpClient::kAuthPlain, "wrong", 0, nullptr},
        {CSmtpClient::kAuthLogin, "wrong", 0, nullptr},
        {CSmtpClient::kAuthCramMd5, "wrong", 0, nullptr},
        {CSmtpClient::kAuthNone, nullptr, 1, "P=smtp"},
    };
    Exim exim;
    ASSERT_EQ(exim.Start(), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CSmtpClient client;
        Compose(client, exim);
        client.SetAuth(c.type, Exim::kAccount, c.password);
        EXPECT_EQ(client.Send(), c.ok) << exim.Log();
        if (!c.ok) {
            // A wrong password is reported under the same error for all three log-in methods.
            EXPECT_EQ(client.GetError(), MailLibError::kAuthRequired);
            // Building a std::string from a null pointer is undefined, so the reply is checked
            // before its first three characters, the code, are taken.
            ASSERT_NE(client.GetLastReply(), nullptr);
            EXPECT_EQ(std::string(client.GetLastReply()).substr(0, 3), "535");
        }
    }
    // The server is stopped before its log is read, so no line can still be on its way. The log
    // covers all the cases together, which works because each expected entry has a different text.
    exim.Stop();
    std::string log = exim.Log();
    for (const Case& c : cases)
        if (c.logged) {
            EXPECT_NE(log.find(c.logged), std::string::npos) << c.logged << "\n" << log;
        }
}

TEST(RealMailServersLong, EximRefusals) {
    struct Case {
        const char* to;
        size_t bodyBytes;
        MailLibError error;
        const char* code;
    };
    // The first two rows are refused because of the recipient. The third uses an address that is
    // accepted elsewhere, so its 30000 bytes are what brings the 552.
    const Case cases[] = {
        {"refuse550@example.com", 10, MailLibError::kMailboxRefused, "550"},
        {"later451@example.com", 10, MailLibError::kLocalError, "451"},
        {"b@example.com", 30000, MailLibError::kStorageExceeded, "552"},
    };
    Exim exim;
    ASSERT_EQ(exim.Start(), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        CSmtpClient client;
        Compose(client, exim, c.to);
        // Replaces the "hello" set by Compose. The temporary string is gone after this statement,
        // so Send depends on SetBody having kept its own copy.
        client.SetBody(std::string(c.bodyBytes, 'x').c_str(), nullptr);
        CMailBuffer copy;
        EXPECT_EQ(client.Send(&copy), 0);
        EXPECT_EQ(client.GetError(), c.error);
        ASSERT_NE(client.GetLastReply(), nullptr);
        EXPECT_EQ(std::string(client.GetLastReply()).substr(0, 3), c.code);
        // A failed Send must leave the caller's copy empty, even when the message was composed
        // before the server refused it.
        EXPECT_EQ(copy.GetLength(), 0u);
    }
}

// The connection's own readers against Exim: the greeting and a multi-line EHLO reply.
TEST(RealMailServersLong, SmtpReadersAgainstExim) {
    Exim exim;
    ASSERT_EQ(exim.Start(), "");
    CMailConnection smtp;
    smtp.SetTimeout(10000);
    ASSERT_EQ(smtp.Connect("127.0.0.1", exim.Port()), 1);
    size_t length = smtp.ReadReply();
    ASSERT_GT(length, 0u);
    // The space after the code marks the last line of a reply; a hyphen, as in "250-" below, says
    // that more lines follow.
    EXPECT_EQ(std::string(smtp.GetBuffer(), 4), "220 ");
    smtp.Write("EHLO tester\r\n");
    // The command has to be flushed before the reply is read. If it were still held back, client
    // and server would each wait for the other.
    ASSERT_EQ(smtp.Flush(), 1);
    length = smtp.ReadReply();
    ASSERT_GT(length, 0u);
    // Copied out of the connection's buffer with the returned length, so the searches below cover
    // exactly this reply.
    std::string reply(smtp.GetBuffer(), length);
    EXPECT_EQ(reply.substr(0, 4), "250-");
    // Finding the "250 " line proves that ReadReply went on past the "250-" lines to the end of
    // the reply.
    EXPECT_NE(reply.find("\r\n250 "), std::string::npos) << reply;
    EXPECT_NE(reply.find("AUTH PLAIN LOGIN CRAM-MD5"), std::string::npos) << reply;
    smtp.Write("QUIT\r\n");
    smtp.Flush();
    EXPECT_GT(smtp.ReadReply(), 0u);
}

TEST(RealMailServersLong, DovecotLogIns) {
    Dovecot dovecot;
    ASSERT_EQ(dovecot.Start(true), "");
    CPop3Client client;
    client.SetAccount(Dovecot::kAccount, Dovecot::kPassword, "127.0.0.1", dovecot.Port());
    // The result is 3 here and 1 for the second server below, which offers no APOP stamp, so the
    // difference of 2 stands for the stamp.
    EXPECT_EQ(client.ProbeServer("127.0.0.1", dovecot.Port()), 3);
    EXPECT_EQ(client.Connect(false), 1) << dovecot.Log();
    // The argument chooses APOP. This second Connect comes without a Quit in between, so the
    // client must cope with a session that is already open.
    EXPECT_EQ(client.Connect(true), 1) << dovecot.Log();
    // An empty mailbox: no messages, no error, the session stays open.
    EXPECT_EQ(client.Stat(true), 0u);
    EXPECT_EQ(client.GetError(), MailLibError::kNone);
    EXPECT_TRUE(client.IsConnected());
    const char* const* ids = client.Uidl();
    ASSERT_NE(ids, nullptr);
    // The id list ends with a null pointer. For an empty mailbox that end mark is the first entry,
    // while the list itself is not null.
    EXPECT_EQ(ids[0], nullptr);
    EXPECT_EQ(client.Quit(), 1);
    // One refusal per server: Dovecot delays the answers to repeated failures.
    CPop3Client wrongDigest;
    wrongDigest.SetAccount(Dovecot::kAccount, "wrong", "127.0.0.1", dovecot.Port());
    // APOP sends a digest made from the server's stamp and the password, so the server sees only a
    // digest that does not match. The error is the same as for a plain log-in with a wrong
    // password.
    EXPECT_EQ(wrongDigest.Connect(true), 0);
    EXPECT_EQ(wrongDigest.GetError(), MailLibError::kPasswordRefused);

    Dovecot plain;
    ASSERT_EQ(plain.Start(false), "");
    CPop3Client noApop;
    noApop.SetAccount(Dovecot::kAccount, Dovecot::kPassword, "127.0.0.1", plain.Port());
    EXPECT_EQ(noApop.ProbeServer("127.0.0.1", plain.Port()), 1);
    // Without a stamp the client fails rather than falling back to sending the password in the
    // clear. The same client can then still connect when a plain log-in is asked for.
    EXPECT_EQ(noApop.Connect(true), 0);
    EXPECT_EQ(noApop.GetError(), MailLibError::kNoApopStamp);
    EXPECT_EQ(noApop.Connect(false), 1);
    CPop3Client wrongPassword;
    wrongPassword.SetAccount(Dovecot::kAccount, "wrong", "127.0.0.1", plain.Port());
    EXPECT_EQ(wrongPassword.Connect(false), 0);
    EXPECT_EQ(wrongPassword.GetError(), MailLibError::kPasswordRefused);
}

// The connection's POP3 readers by hand against Dovecot: the greeting, a log-in and LIST.
TEST(RealMailServersLong, Pop3ReadersAgainstDovecot) {
    Dovecot dovecot;
    ASSERT_EQ(dovecot.Start(), "");
    // Both messages are stored before the log-in, because a POP3 session works on the mailbox as
    // it was when the session began.
    dovecot.AddMessage("Subject: one\r\n\r\nbody\r\n");
    dovecot.AddMessage("Subject: two\r\n\r\n..dots\r\n");
    CMailSocket pop;
    pop.SetTimeout(10000);
    ASSERT_EQ(pop.Connect("127.0.0.1", dovecot.Port()), 1);
    ASSERT_GT(pop.ReadStatus(), 0u);
    EXPECT_EQ(std::string(pop.GetBuffer(), 4), "+OK ");
    // USER must come before PASS, and each status line is read before the next command so that
    // replies stay matched to commands.
    for (const char* line : {"USER mrose\r\n", "PASS tanstaaf\r\n"}) {
        ASSERT_EQ(pop.SendCommand(line, std::strlen(line)), 1);
        ASSERT_GT(pop.ReadStatus(), 0u) << line;
    }
    ASSERT_EQ(pop.SendCommand("LIST\r\n", 6), 1);
    CMailBuffer list;
    size_t length = pop.ReadMultiline(list, 1 << 16);
    ASSERT_GT(length, 0u);
    std::string text(list.GetText(), length);
    // ReadMultiline keeps the status line, which is cut off here, and leaves out the closing dot
    // line. The sizes count CR LF as two bytes: 12 + 2 + 2 + 4 + 2 = 22 for the first message, and
    // 24 for the second, whose "..dots" is two longer than "body".
    EXPECT_EQ(text.substr(text.find("\r\n") + 2), "1 22\r\n2 24\r\n");
    ASSERT_EQ(pop.SendCommand("QUIT\r\n", 6), 1);
    EXPECT_GT(pop.ReadStatus(), 0u);
}

}  // namespace
