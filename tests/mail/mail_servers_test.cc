// The clients against real servers on loopback, the short run: a Japanese message through Exim,
// and a Dovecot mailbox counted, listed, read, streamed and emptied. The longer runs are in
// mail_servers_slow_test.cc.
#include "mail/pop3_client.h"
#include "mail/smtp_client.h"

#include <string>
#include <vector>

#include "mail/mail_text.h"
#include "tests/support/mail_servers.h"

#include <gtest/gtest.h>

namespace {

using mail_servers::Dovecot;
using mail_servers::Exim;

// The message as Exim stored it, without the lines Exim puts before it, with CR LF line ends.
std::string WithoutEximLines(const std::string& stored) {
    // The cut falls just after the line break, so the result begins with "Date: ", the first
    // header the client writes. Text without such a line is returned whole, and the comparison in
    // the test then shows what was stored.
    size_t at = stored.find("\nDate: ");
    std::string text = at == std::string::npos ? stored : stored.substr(at + 1);
    std::string out;
    // Puts a CR before every LF, so "a\n" becomes "a\r\n". The stored file must have bare LF line
    // ends, since an existing CR would be doubled.
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

TEST(RealMailServers, JapaneseMessageThroughExim) {
    Exim exim;
    std::string failure = exim.Start();
    ASSERT_EQ(failure, "");
    CSmtpClient client;
    client.SetServer("127.0.0.1", exim.Port());
    client.SetAuth(CSmtpClient::kAuthPlain, Exim::kAccount, Exim::kPassword);
    ASSERT_EQ(client.SetFrom("\x8e\x52\x93\x63 <a@example.com>"), 1);  // 山田
    ASSERT_EQ(client.AddTo("b@example.com"), 1);
    ASSERT_EQ(client.AddBcc("hidden@example.com"), 1);
    // Caller text that tries to add recipients or header lines.
    EXPECT_EQ(client.AddTo("x@example.com\r\nRCPT TO:<evil1@example.com>"), 0);
    // Unlike AddTo, which refuses an address with a line break, SetSubject and AddHeader accept
    // such text and return 1. The checks on the delivery count and the log show that it added no
    // recipient.
    ASSERT_EQ(client.SetSubject("\x83\x65\x83\x58\x83\x67\r\nBcc: evil2@example.com"), 1);  // テスト
    ASSERT_EQ(client.AddHeader("Library", "Books\r\nBcc: evil3@example.com"), 1);
    // 日本語の本文 / second line / .dot
    const std::string body = "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x96\x7b\x95\xb6\nsecond line\n.dot\n";
    ASSERT_EQ(client.SetBody(body.c_str(), nullptr), 1);
    CMailBuffer copy;
    ASSERT_EQ(client.Send(&copy), 1) << (client.GetLastReply() ? client.GetLastReply() : "") << exim.Log();

    std::vector<std::string> delivered = exim.Delivered(2);
    ASSERT_EQ(delivered.size(), 2u) << exim.Log();
    std::string stored = ReadFileBytes(delivered[0]);
    // The copy is the text as sent (dots doubled): Exim stores the dot once.
    std::string sent = copy.GetText();
    // The CR LF in the search ties the match to the start of a line. Skipping those two bytes, the
    // erase takes one dot, so "..dot" becomes ".dot" as the server stores it.
    size_t dots = sent.find("\r\n..dot\r\n");
    ASSERT_NE(dots, std::string::npos);
    sent.erase(dots + 2, 1);
    // Compares every byte from the Date header to the end, so a header changed or added after that
    // point would show up too.
    EXPECT_EQ(WithoutEximLines(stored), sent);

    exim.Stop();
    std::string log = exim.Log();
    EXPECT_NE(log.find("A=plain:user"), std::string::npos) << log;
    // The line break after the last address makes this the whole recipient list: the visible one
    // and the Bcc one, with nobody after them.
    EXPECT_NE(log.find(" for b@example.com hidden@example.com\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("evil"), std::string::npos) << log;
}

TEST(RealMailServers, DovecotMailboxListedReadAndEmptied) {
    Dovecot dovecot;
    std::string failure = dovecot.Start();
    ASSERT_EQ(failure, "");
    // The order matters, since later steps pick messages by index: 0 for lines that start with
    // dots, 2 for the Japanese text. The second message has no blank line after its headers, and
    // the last is multipart.
    const std::vector<std::string> messages = {
        "Subject: dots\r\n\r\n.leading dot\r\n..two dots\r\n.\r\nend\r\n",
        "Subject: header only\r\nFrom: a@example.com\r\n",
        // テスト / 日本語
        "Subject: =?iso-2022-jp?B?GyRCJUYlOSVIGyhC?=\r\nContent-Type: text/plain; charset=iso-2022-jp\r\n\r\n"
        "\x1b$BF|K\\8l\x1b(B\r\n",
        "Subject: parts\r\nMime-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
        "--b1\r\nContent-Type: text/plain\r\n\r\nfirst\r\n--b1\r\nContent-Type: text/plain\r\n\r\n.second\r\n--b1--\r\n",
    };
    for (const std::string& m : messages) dovecot.AddMessage(m);

    CPop3Client client;
    client.SetAccount(Dovecot::kAccount, Dovecot::kPassword, "127.0.0.1", dovecot.Port());
    // No Connect comes before this, so Stat has to open the session and log in by itself.
    ASSERT_EQ(client.Stat(false), messages.size()) << static_cast<int>(client.GetError()) << dovecot.Log();
    const uint32_t* sizes = client.List();
    ASSERT_NE(sizes, nullptr);
    // The listed sizes are those of the stored messages. The extra dots that POP3 adds to lines in
    // transit are not counted, as the first message shows.
    for (size_t i = 0; i < messages.size(); ++i) EXPECT_EQ(sizes[i], messages[i].size()) << i;
    const char* const* ids = client.Uidl();
    ASSERT_NE(ids, nullptr);
    for (size_t i = 0; i < messages.size(); ++i) EXPECT_STRNE(ids[i], "") << i;
    EXPECT_EQ(ids[messages.size()], nullptr);

    CMailData head;
    ASSERT_EQ(client.Retrieve(2, head, true), 1);
    // With true only the headers are fetched. The + 4 keeps the CR LF CR LF that ends them, so the
    // blank line is part of the expected text.
    EXPECT_STREQ(head.GetText(), messages[2].substr(0, messages[2].find("\r\n\r\n") + 4).c_str());
    CMailData japanese;
    ASSERT_EQ(client.Retrieve(2, japanese, false), 1);
    CMailBuffer subject, text;
    ASSERT_EQ(japanese.GetDecodedHeader("Subject", subject), 1);
    EXPECT_STREQ(subject.GetText(), "\x83\x65\x83\x58\x83\x67");
    ASSERT_EQ(japanese.GetBodyText(text, false), 1);
    // The stored body ends with CR LF and the expected text does not: called with false,
    // GetBodyText gives the text without that last line break.
    EXPECT_STREQ(text.GetText(), "\x93\xfa\x96\x7b\x8c\xea");
    CMailData dots;
    ASSERT_EQ(client.Retrieve(0, dots, false), 1);
    // The message has a line holding a single dot, which travels as two. The reader must undo that
    // and not take the line for the end of the message, or "end" would be missing.
    EXPECT_EQ(std::string(dots.GetText()), messages[0]);

    for (uint32_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE(i);
        TempFolder folder;
        std::string path = folder / "message";
        // The test opens the descriptor and closes it itself; RetrieveToFile only gets to write
        // through it. The file is read back after the close, and each message has its own folder,
        // so no bytes are left from the one before.
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        CMailData data;
        EXPECT_EQ(client.RetrieveToFile(i, fd, data, true), 1);
        close(fd);
        EXPECT_EQ(ReadFileBytes(path), messages[i]);
    }

    // The client counts messages from 0, while POP3 itself numbers them from 1.
    const uint32_t all[] = {0, 1, 2, 3};
    EXPECT_EQ(client.Delete(all, 4), 1);
    // POP3 only marks messages on DELE and removes them at QUIT, so the mailbox can be found empty
    // only after this succeeds.
    EXPECT_EQ(client.Quit(), 1);
    EXPECT_EQ(dovecot.MessagesLeft(), 0u) << dovecot.Log();
}

}  // namespace
