// The SMTP client: the address parser, the header date, the message text byte for byte, and
// sessions against a scripted server on loopback (log-ins, refusals, the end of a session).
#include "mail/smtp_client.h"

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "mail/mail_date.h"
#include "platform/network.h"
#include "tests/mail/smtp_peer.h"
#include "tests/support/days_and_zones.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

// ParseMailAddress reads one entry from the cursor and moves the cursor past it. It stores the
// header text, in which a Japanese name becomes an encoded word, and marks the bare address inside
// that text for the envelope.
TEST(MailAddress, ParsesOneAddressOfAList) {
    struct Case {
        const char* what;
        std::string text;
        int ok;
        std::string stored;  // the header text
        std::string proper;  // what MAIL FROM / RCPT TO carry
        size_t consumed;     // where the cursor stops; npos: the whole text
    };
    const size_t all = std::string::npos;
    // "@example.com" is 12 bytes, so this local part makes an address of exactly 2037 bytes, the
    // longest accepted. The last row adds one x and is refused at 2038.
    const std::string longLocal(2037 - 12, 'x');
    const Case cases[] = {
        {"plain", "a@example.com", 1, "a@example.com", "a@example.com", all},
        {"blanks around", "  a@example.com \t", 1, "a@example.com", "a@example.com", all},
        {"stops at a comma", "a@b.example, c@d.example", 1, "a@b.example", "a@b.example", 11},
        {"angle brackets", "Taro <taro@example.com>", 1, "Taro <taro@example.com>", "taro@example.com", all},
        {"a comma inside quotes", "\"Yamada, Taro\" <t@example.com>, x@y", 1, "\"Yamada, Taro\" <t@example.com>",
         "t@example.com", 30},
        {"a comment after the address", "taro@example.com (Taro)", 1, "taro@example.com (Taro)", "taro@example.com",
         all},
        {"a parenthesis before any @ is no comment", "(x y@z", 1, "(x y@z", "y@z", all},
        {"no @: the first word", "postmaster now", 1, "postmaster now", "postmaster", all},
        // 山田 as one encoded word, the address moved with it.
        {"Shift_JIS name before <", "\x8e\x52\x93\x63 <taro@example.com>", 1,
         "=?iso-2022-jp?B?GyRCOzNFRBsoQg==?= <taro@example.com>", "taro@example.com", all},
        {"quoted Shift_JIS name with its quotes", "\"\x8e\x52\x93\x63\" <t@e.example>", 1,
         "=?iso-2022-jp?B?GyRCOzNFRBsoQg==?= <t@e.example>", "t@e.example", all},
        {"Shift_JIS name in a comment", "t@e.example (\x8e\x52\x93\x63)", 1,
         "t@e.example (=?iso-2022-jp?B?GyRCOzNFRBsoQg==?=)", "t@e.example", all},
        // ｶﾀ becomes full-width カタ.
        {"half-width katakana name", "\xb6\xc0 <k@e.example>", 1, "=?iso-2022-jp?B?GyRCJSslPxsoQg==?= <k@e.example>",
         "k@e.example", all},
        // 全角 ends in the trail byte 0x70; a full-width blank's trail byte is '@'.
        {"a trail byte is no @", "\x81\x40<a@b.example>", 1, "=?iso-2022-jp?B?GyRCISEbKEI=?=<a@b.example>",
         "a@b.example", all},
        {"the longest address that fits", longLocal + "@example.com", 1, longLocal + "@example.com",
         longLocal + "@example.com", all},
        {"unclosed quote", "\"Taro <t@example.com>", 0, "", "", all},
        {"unclosed angle bracket", "Taro <t@example.com", 0, "", "", all},
        {"unclosed comment", "t@example.com (Taro", 0, "", "", all},
        {"empty", "", 0, "", "", all},
        {"only blanks", "   ", 0, "", "", 3},
        {"CR LF trying to add a command", "a@b.example\r\nRCPT TO:<evil@x.example>", 0, "", "", all},
        {"a TAB inside", "a@b\t.example", 0, "", "", all},
        {"DEL", "a\x7f@b.example", 0, "", "", all},
        {"too long for a command line", longLocal + "x@example.com", 0, "", "", all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMailBuffer out;
        const char* cursor = c.text.c_str();
        int ok = ParseMailAddress(out, &cursor, 1, 3);
        EXPECT_EQ(ok, c.ok);
        // The cursor is checked for failures too. A refused entry is still consumed, and this is
        // what lets a list reader go on and come to an end.
        EXPECT_EQ(static_cast<size_t>(cursor - c.text.c_str()), c.consumed == all ? c.text.size() : c.consumed);
        if (ok) {
            std::string stored(out.GetText(), out.GetLength());
            EXPECT_EQ(stored, c.stored);
            ASSERT_LE(out.m_addressEnd, stored.size());
            EXPECT_EQ(stored.substr(out.m_addressStart, out.m_addressEnd - out.m_addressStart), c.proper);
        } else {
            EXPECT_EQ(out.GetError(), MailLibError::kBadArgument);
        }
    }
}

// The Add functions return how many addresses they took, so one bad entry does not discard the
// good ones before it.
TEST(MailAddress, ListsSkipWhatDoesNotParse) {
    CSmtpClient client;
    EXPECT_EQ(client.AddTo("a@b.example, \"open, c@d.example"), 1);  // the quote swallows the rest
    EXPECT_EQ(client.AddCc("x@y.example\r\n"), 0);
    EXPECT_EQ(client.GetError(), MailLibError::kBadArgument);
    // Entries of nothing but blanks add no recipient.
    EXPECT_EQ(client.AddBcc(" , ,"), 0);
    EXPECT_EQ(client.SetFrom("\t  \"unclosed"), 0);
    EXPECT_EQ(client.GetError(), MailLibError::kBadArgument);
    // SetFrom takes a single address, so its 1 means success and is not a count of the two in the
    // text. A TAB before the address is skipped, though one inside an address is refused.
    EXPECT_EQ(client.SetFrom("\t me@example.com, ignored@example.com"), 1);
}

TEST(MailDate, LocalTimeWithTheOffsetInForce) {
    struct Case {
        const char* zone;
        std::time_t when;
        const char* text;
    };
    // POSIX zone strings count west of UTC as positive, so JST-9 is +0900 and NST3:30 is -0330.
    // M3.2.0 and M11.1.0 start and end daylight saving on the second Sunday of March and the first
    // Sunday of November. The instant 1690000000 falls in July, inside that span, and 1700000000
    // in mid-November, after it. The half-hour zones check that the minutes go with the sign of
    // the hours.
    const Case cases[] = {
        {"JST-9", 1700000000, "Wed, 15 Nov 2023 07:13:20 +0900"},
        {"UTC0", 1700000000, "Tue, 14 Nov 2023 22:13:20 +0000"},
        {"EST5EDT,M3.2.0,M11.1.0", 1700000000, "Tue, 14 Nov 2023 17:13:20 -0500"},
        {"EST5EDT,M3.2.0,M11.1.0", 1690000000, "Sat, 22 Jul 2023 00:26:40 -0400"},  // daylight saving
        {"NST3:30NDT,M3.2.0,M11.1.0", 1700000000, "Tue, 14 Nov 2023 18:43:20 -0330"},
        {"NST3:30NDT,M3.2.0,M11.1.0", 1690000000, "Sat, 22 Jul 2023 01:56:40 -0230"},
        {"IST-5:30", 1690000000, "Sat, 22 Jul 2023 09:56:40 +0530"},
    };
    for (const Case& c : cases) {
        ScopedZone zone(c.zone);
        EXPECT_EQ(FormatMailDate(c.when), c.text) << c.zone;
    }
}

TEST(SmtpClient, ExtraHeadersCannotAddLines) {
    CSmtpClient client;
    // A header name must be a single non-empty ASCII word without a colon. Anything else could end
    // the name early or start another header line.
    for (const char* name : {"", "Two words", "Colon:", "Line\r\nBcc", "\x82\xa0"}) {
        EXPECT_EQ(client.AddHeader(name, "v"), 0) << name;
        EXPECT_EQ(client.GetError(), MailLibError::kBadArgument);
    }
    // A line break in the value does not make the call fail, unlike one in the name. This test
    // compares the return value only.
    EXPECT_EQ(client.AddHeader("Library", "Books\r\nBcc: evil@example.com\x01"), 1);
}

// A message composed by the test, sent to a willing scripted server at a fixed time.
struct Sent {
    int ok = 0;
    std::string heard;  // every command line and the text
    std::string data;   // the DATA text with its final dot
    std::string copy;
};

// The zone is pinned first because the Date header is written in local time during Send. The peer
// has to exist before SetServer, since its port is known only then. What the peer heard is copied
// into the result, as the peer itself ends with this function.
Sent SendComposed(const std::function<void(CSmtpClient&)>& compose, const char* zone = "JST-9") {
    ScopedZone pinned(zone);
    SmtpPeer peer;
    CSmtpClient client;
    client.SetServer("127.0.0.1", peer.Port());
    // The fixed time makes the text repeatable. Its milliseconds show up in the Message-ID as
    // 1700000000123, while the Date header uses the whole seconds.
    client.SetMessageTime(std::chrono::system_clock::time_point(std::chrono::milliseconds(1700000000123)));
    compose(client);
    CMailBuffer copy;
    Sent sent;
    sent.ok = client.Send(&copy);
    sent.heard = peer.Heard();
    sent.data = peer.Data();
    // The copy is taken by length and not as a C string, so a NUL in it would not shorten the
    // comparison.
    sent.copy.assign(copy.GetText(), copy.GetLength());
    return sent;
}

// The Message-ID after its time: the process id in eight hex digits and the host name.
std::string IdTail() {
    std::string host;
    platform::LocalHostName(&host);
    char pid[16];
    // Client and test run in the same process, so getpid gives the number the client used. Eight
    // hex digits and the closing NUL fit well within the 16 bytes.
    std::snprintf(pid, sizeof pid, "%08x", static_cast<unsigned>(getpid()));
    return pid + "@"s + host;
}

std::string Filled(std::string text) {
    const std::string id = IdTail();
    // The search restarts from the beginning after each replacement. It comes to an end because
    // the inserted id, made of hex digits, '@' and a host name, does not itself contain "{id}".
    for (size_t at; (at = text.find("{id}")) != std::string::npos;) text.replace(at, 4, id);
    return text;
}

TEST(SmtpClient, MessageTextByteForByte) {
    const std::string kB = "------------Y11GN3442D5OFG70IU93F981";
    struct Case {
        const char* what;
        const char* zone;
        std::function<void(CSmtpClient&)> compose;
        std::string envelope;  // MAIL FROM and RCPT TO lines
        std::string data;
    };
    // The expected text is written out in full, with {id} standing for the part that depends on
    // process and host. Header order, line ends and blank lines are all part of the comparison.
    const Case cases[] = {
        {"an ASCII message", "JST-9",
         [](CSmtpClient& c) {
             c.SetFrom("Sender <a@example.com>");
             c.AddTo("b@example.com");
             c.SetSubject("Hello there");
             // A bare LF becomes CR LF, and the last line gets a line end although the body has
             // none. Plain ASCII text without a content type brings no MIME headers.
             c.SetBody("Line one\nLine two", nullptr);
         },
         "MAIL FROM:<a@example.com>\r\nRCPT TO:<b@example.com>\r\n",
         "Date: Wed, 15 Nov 2023 07:13:20 +0900\r\n"
         "From: Sender <a@example.com>\r\n"
         "To: b@example.com\r\n"
         "Message-ID: <1700000000123{id}>\r\n"
         "Subject: Hello there\r\n"
         "\r\n"
         "Line one\r\n"
         "Line two\r\n"
         ".\r\n"},
        {"west of UTC", "EST5EDT,M3.2.0,M11.1.0",
         [](CSmtpClient& c) {
             c.SetFrom("a@example.com");
             c.AddTo("b@example.com");
             // The same instant falls on the previous day in this zone, so the Date changes while
             // the Message-ID keeps its number. Without SetSubject there is no Subject line at
             // all.
             c.SetBody("x", nullptr);
         },
         "MAIL FROM:<a@example.com>\r\nRCPT TO:<b@example.com>\r\n",
         "Date: Tue, 14 Nov 2023 17:13:20 -0500\r\n"
         "From: a@example.com\r\n"
         "To: b@example.com\r\n"
         "Message-ID: <1700000000123{id}>\r\n"
         "\r\n"
         "x\r\n"
         ".\r\n"},
        // 山田, テスト, 日本語 in Shift_JIS.
        {"a Japanese message", "JST-9",
         [](CSmtpClient& c) {
             c.SetFrom("\x8e\x52\x93\x63 <a@example.com>");
             c.AddTo("b@example.com");
             c.SetSubject("\x83\x65\x83\x58\x83\x67");
             c.SetMailer("Tester");
             c.SetPriority(3);
             // The name is given without its prefix; the message carries it as X-Library.
             c.AddHeader("Library", "Books");
             // The literal is split before "def" because a hex escape takes as many hex digits as
             // follow it, and \xeadef would be read as one escape. In the expected text each
             // Japanese run switches back to ASCII before the line end or the letters after it.
             c.SetBody("\x93\xfa\x96\x7b\x8c\xea\r\nplain\nabc\x93\xfa\x96\x7b\x8c\xea" "def", nullptr);
         },
         "MAIL FROM:<a@example.com>\r\nRCPT TO:<b@example.com>\r\n",
         "Date: Wed, 15 Nov 2023 07:13:20 +0900\r\n"
         "From: =?iso-2022-jp?B?GyRCOzNFRBsoQg==?= <a@example.com>\r\n"
         "To: b@example.com\r\n"
         "Message-ID: <1700000000123{id}>\r\n"
         "Subject: =?iso-2022-jp?B?GyRCJUYlOSVIGyhC?=\r\n"
         "X-Mailer: Tester\r\n"
         "X-Priority: 3\r\n"
         "X-Library: Books\r\n"
         "Mime-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=iso-2022-jp\r\n"
         "Content-Transfer-Encoding: 7bit\r\n"
         "\r\n"
         "\x1b$BF|K\\8l\x1b(B\r\n"
         "plain\r\n"
         "abc\x1b$BF|K\\8l\x1b(Bdef\r\n"
         ".\r\n"},
        {"Bcc only: no To header", "JST-9",
         [](CSmtpClient& c) {
             c.SetFrom("a@example.com");
             // The hidden recipient appears in RCPT TO and nowhere in the text.
             c.AddBcc("hidden@example.com");
             c.SetBody("x", nullptr);
         },
         "MAIL FROM:<a@example.com>\r\nRCPT TO:<hidden@example.com>\r\n",
         "Date: Wed, 15 Nov 2023 07:13:20 +0900\r\n"
         "From: a@example.com\r\n"
         "Message-ID: <1700000000123{id}>\r\n"
         "\r\n"
         "x\r\n"
         ".\r\n"},
        {"two To, a Cc and a Bcc", "JST-9",
         [](CSmtpClient& c) {
             c.SetFrom("a@example.com");
             c.SetSender("office@example.com");
             // The Bcc is added first on purpose: the envelope still goes To, Cc, Bcc, whatever
             // the order of the calls. MAIL FROM takes the From address even though a Sender is
             // set.
             c.AddBcc("d@w.example");
             // One call adds two recipients. The header is folded after the comma, and the blank
             // that starts the second line marks it as a continuation.
             c.AddTo("a@x.example, Bee <b@y.example>");
             c.AddCc("c@z.example");
             c.SetBody("x", nullptr);
         },
         "MAIL FROM:<a@example.com>\r\nRCPT TO:<a@x.example>\r\nRCPT TO:<b@y.example>\r\nRCPT TO:<c@z.example>\r\n"
         "RCPT TO:<d@w.example>\r\n",
         "Date: Wed, 15 Nov 2023 07:13:20 +0900\r\n"
         "From: a@example.com\r\n"
         "Sender: office@example.com\r\n"
         "To: a@x.example,\r\n Bee <b@y.example>\r\n"
         "Cc: c@z.example\r\n"
         "Message-ID: <1700000000123{id}>\r\n"
         "\r\n"
         "x\r\n"
         ".\r\n"},
        {"a 600-byte line is broken after byte 512", "JST-9",
         [](CSmtpClient& c) {
             c.SetFrom("a@example.com");
             c.AddTo("b@example.com");
             // 600 bytes come out as 512 + 88. The line of exactly 512 is followed by its own line
             // end and must not gain an empty line from the break.
             c.SetBody((std::string(600, 'a') + "\n" + std::string(512, 'c') + "\r\nend").c_str(), nullptr);
         },
         "MAIL FROM:<a@example.com>\r\nRCPT TO:<b@example.com>\r\n",
         "Date: Wed, 15 Nov 2023 07:13:20 +0900\r\n"
         "From: a@example.com\r\n"
         "To: b@example.com\r\n"
         "Message-ID: <1700000000123{id}>\r\n"
         "\r\n" +
             std::string(512, 'a') + "\r\n" + std::string(88, 'a') + "\r\n" + std::string(512, 'c') +
             "\r\nend\r\n"
             ".\r\n"},
        {"dots: a body line, a forced break, lone dots, bare CR and LF", "JST-9",
         [](CSmtpClient& c) {
             c.SetFrom("a@example.com");
             c.AddTo("b@example.com");
             // SMTP ends the text at a line holding a single dot, so a dot at the start of a line
             // is doubled. This has to be judged after the long line is broken: the dot behind the
             // 512 b's starts a new line and goes out as "..". A bare CR is dropped, which turns
             // "c\rd" into "cd", and the LF at the end adds no empty line.
             c.SetBody((".hidden\n..two\n" + std::string(512, 'b') + ".\nnext\n.\nb\r\n.\r\nc\rd\ne\n").c_str(),
                       nullptr);
         },
         "MAIL FROM:<a@example.com>\r\nRCPT TO:<b@example.com>\r\n",
         "Date: Wed, 15 Nov 2023 07:13:20 +0900\r\n"
         "From: a@example.com\r\n"
         "To: b@example.com\r\n"
         "Message-ID: <1700000000123{id}>\r\n"
         "\r\n"
         "..hidden\r\n"
         "...two\r\n" +
             std::string(512, 'b') +
             "\r\n"
             "..\r\n"
             "next\r\n"
             "..\r\n"
             "b\r\n"
             "..\r\n"
             "cd\r\n"
             "e\r\n"
             ".\r\n"},
        {"an HTML body", "JST-9",
         [](CSmtpClient& c) {
             c.SetFrom("a@example.com");
             c.AddTo("b@example.com");
             // A given content type is used as it stands, without a charset or a transfer encoding
             // header.
             c.SetBody("<p>hi</p>", "text/html");
         },
         "MAIL FROM:<a@example.com>\r\nRCPT TO:<b@example.com>\r\n",
         "Date: Wed, 15 Nov 2023 07:13:20 +0900\r\n"
         "From: a@example.com\r\n"
         "To: b@example.com\r\n"
         "Message-ID: <1700000000123{id}>\r\n"
         "Mime-Version: 1.0\r\n"
         "Content-Type: text/html\r\n"
         "\r\n"
         "<p>hi</p>\r\n"
         ".\r\n"},
        {"attachments", "JST-9",
         [](CSmtpClient& c) {
             c.SetFrom("a@example.com");
             c.AddTo("b@example.com");
             // This body is plain ASCII too, but as the first part of a multipart message it gets
             // its own charset and 7bit headers.
             c.SetBody("See the file.", nullptr);
             std::string bytes;
             // The bytes 0 to 99 include NUL, CR and LF, so they must travel by size and not as
             // text. Base64 puts 54 bytes into a line of 72 characters; the other 46 make 64
             // characters, padded with "==".
             for (int i = 0; i < 100; ++i) bytes += static_cast<char>(i);
             // The name is written twice, in Content-Type and as the file name of the disposition.
             // The bytes are a local of this lambda and Send runs after it returns, so the test
             // relies on the client keeping its own copy.
             c.AddAttachment(bytes.data(), bytes.size(), "application/octet-stream", "data.bin", false);
             // An empty type becomes application/x-unknown, a null name leaves out both name
             // fields, and true as the last argument makes the part inline.
             c.AddAttachment("hello", 5, "", nullptr, true);
         },
         "MAIL FROM:<a@example.com>\r\nRCPT TO:<b@example.com>\r\n",
         "Date: Wed, 15 Nov 2023 07:13:20 +0900\r\n"
         "From: a@example.com\r\n"
         "To: b@example.com\r\n"
         "Message-ID: <1700000000123{id}>\r\n"
         "Mime-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"------------Y11GN3442D5OFG70IU93F981\"\r\n"
         "\r\n"
         "--------------Y11GN3442D5OFG70IU93F981\r\n"
         "Content-Type: text/plain; charset=iso-2022-jp\r\n"
         "Content-Transfer-Encoding: 7bit\r\n"
         "\r\n"
         "See the file.\r\n"
         "--------------Y11GN3442D5OFG70IU93F981\r\n"
         "Content-Type: application/octet-stream; name=\"data.bin\"\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "Content-Disposition: attachment; filename=\"data.bin\"\r\n"
         "\r\n"
         "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1\r\n"
         "Njc4OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiYw==\r\n"
         "--------------Y11GN3442D5OFG70IU93F981\r\n"
         "Content-Type: application/x-unknown\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "Content-Disposition: inline\r\n"
         "\r\n"
         "aGVsbG8=\r\n"
         "--------------Y11GN3442D5OFG70IU93F981--\r\n"
         ".\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sent sent = SendComposed(c.compose, c.zone);
        EXPECT_EQ(sent.ok, 1);
        const std::string data = Filled(c.data);
        EXPECT_EQ(sent.data, data);
        // The copy is the text without its final dot line.
        EXPECT_EQ(sent.copy, data.substr(0, data.size() - 3));
        std::string host;
        platform::LocalHostName(&host);
        // The whole session is compared, so an extra or missing command fails as well. Without
        // SetAuth the client greets with HELO; the log-in tests expect EHLO.
        EXPECT_EQ(sent.heard, "HELO " + host + "\r\n" + c.envelope + "DATA\r\n" + data + "QUIT\r\n");
    }
}

// Replies by the start of the command line; the rest as a willing server.
SmtpPeer::Rule Replying(std::vector<std::pair<std::string, std::string>> replies) {
    // The rule takes over the list, because the peer calls it long after this function's argument
    // is gone.
    return [replies = std::move(replies)](const std::string& line) {
        // The first matching entry wins, so a longer start has to come before a shorter one that
        // it begins with. The rfind from position 0 matches at the start of the line only.
        for (const auto& [start, reply] : replies)
            if (line.rfind(start, 0) == 0) return reply;
        return SmtpPeer::Willing(line);
    };
}

// The smallest message that Send accepts: a server, a sender, one recipient and a body. Tests
// change the replies or the log-in around it.
void Compose(CSmtpClient& client, uint16_t port) {
    client.SetServer("127.0.0.1", port);
    client.SetFrom("a@example.com");
    client.AddTo("b@example.com");
    client.SetBody("hello", nullptr);
}

TEST(SmtpClient, LogIns) {
    struct Case {
        const char* what;
        int type;
        const char* account;
        const char* password;
        std::vector<std::pair<std::string, std::string>> replies;
        std::string expectedAuth;  // the lines between EHLO and MAIL FROM
        int ok;
        MailLibError error;
    };
    // In the two LOGIN rows that succeed the server swaps its challenges, and the expected answers
    // swap with them: the client goes by what is asked and not by the turn. At an unknown
    // challenge it sends neither account nor password. In the CRAM-MD5 row the answer to the
    // digest is left to the willing server.
    const Case cases[] = {
        {"PLAIN", CSmtpClient::kAuthPlain, "user", "secret", {}, "AUTH PLAIN dXNlcgB1c2VyAHNlY3JldA==\r\n", 1,
         MailLibError::kNone},
        {"LOGIN", CSmtpClient::kAuthLogin, "user", "secret",
         {{"AUTH LOGIN", "334 VXNlcm5hbWU6\r\n"}, {"dXNlcg==", "334 UGFzc3dvcmQ6\r\n"}, {"c2VjcmV0", "235 ok\r\n"}},
         "AUTH LOGIN\r\ndXNlcg==\r\nc2VjcmV0\r\n", 1, MailLibError::kNone},
        {"LOGIN asking for the password first", CSmtpClient::kAuthLogin, "user", "secret",
         {{"AUTH LOGIN", "334 UGFzc3dvcmQ6\r\n"}, {"c2VjcmV0", "334 VXNlcm5hbWU6\r\n"}, {"dXNlcg==", "235 ok\r\n"}},
         "AUTH LOGIN\r\nc2VjcmV0\r\ndXNlcg==\r\n", 1, MailLibError::kNone},
        {"LOGIN with a challenge it does not know", CSmtpClient::kAuthLogin, "user", "secret",
         {{"AUTH LOGIN", "334 V2hhdD8=\r\n"}}, "AUTH LOGIN\r\n", 0, MailLibError::kReplyMalformed},
        // The example exchange of the CRAM-MD5 standard.
        {"CRAM-MD5", CSmtpClient::kAuthCramMd5, "tim", "tanstaaftanstaaf",
         {{"AUTH CRAM-MD5", "334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+\r\n"}},
         "AUTH CRAM-MD5\r\ndGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw\r\n", 1, MailLibError::kNone},
        {"a wrong password", CSmtpClient::kAuthPlain, "user", "wrong", {{"AUTH", "535 no\r\n"}},
         "AUTH PLAIN dXNlcgB1c2VyAHdyb25n\r\n", 0, MailLibError::kAuthRequired},
        {"no account", CSmtpClient::kAuthPlain, nullptr, nullptr, {}, "", 0, MailLibError::kBadArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmtpPeer peer(Replying(c.replies));
        CSmtpClient client;
        Compose(client, peer.Port());
        // SetAuth returns the type it accepted, and does so even for the null account. That row
        // fails later, in Send, after EHLO and before any AUTH line.
        EXPECT_EQ(client.SetAuth(c.type, c.account, c.password), c.type);
        EXPECT_EQ(client.Send(), c.ok);
        EXPECT_EQ(client.GetError(), c.error);
        const std::string& heard = peer.Heard();
        ASSERT_EQ(heard.rfind("EHLO ", 0), 0u) << heard;
        // The EHLO line is skipped because it carries the name of the machine; the 2 steps over
        // its CR LF.
        size_t from = heard.find("\r\n") + 2;
        // A log-in that works is followed by MAIL FROM, a failed one directly by QUIT. Cutting
        // there leaves exactly the log-in lines, and an empty string for the row without an
        // account.
        size_t to = c.ok ? heard.find("MAIL FROM:") : heard.find("QUIT\r\n");
        ASSERT_NE(to, std::string::npos) << heard;
        EXPECT_EQ(heard.substr(from, to - from), c.expectedAuth);
        EXPECT_EQ(heard.substr(heard.size() - 6), "QUIT\r\n");
    }
}

TEST(SmtpClient, RefusalsAndTheirErrors) {
    struct Case {
        const char* what;
        std::string greeting;
        std::vector<std::pair<std::string, std::string>> replies;
        MailLibError error;
        const char* lastReply;
    };
    // The rows place the codes at different steps: the greeting, HELO, MAIL, RCPT, DATA and the
    // final dot. Several codes share one error: 450, 550 and 553 are all kMailboxRefused, and 500,
    // 501, 502 and 504 all kReplyMalformed. A caller who needs the exact code finds it in
    // GetLastReply.
    const Case cases[] = {
        {"421 greeting", "421 closing\r\n", {}, MailLibError::kServiceClosing, "421 closing\r\n"},
        {"HELO refused", "220 hi\r\n", {{"HELO", "502 no\r\n"}}, MailLibError::kReplyMalformed, "502 no\r\n"},
        {"432", "220 hi\r\n", {{"RCPT", "432 x\r\n"}}, MailLibError::kAuthRequired, "432 x\r\n"},
        {"450", "220 hi\r\n", {{"RCPT", "450 x\r\n"}}, MailLibError::kMailboxRefused, "450 x\r\n"},
        {"451", "220 hi\r\n", {{"RCPT", "451 x\r\n"}}, MailLibError::kLocalError, "451 x\r\n"},
        {"452", "220 hi\r\n", {{"MAIL", "452 x\r\n"}}, MailLibError::kLocalError, "452 x\r\n"},
        {"454", "220 hi\r\n", {{"RCPT", "454 x\r\n"}}, MailLibError::kAuthRequired, "454 x\r\n"},
        {"500", "220 hi\r\n", {{"RCPT", "500 x\r\n"}}, MailLibError::kReplyMalformed, "500 x\r\n"},
        {"501", "220 hi\r\n", {{"RCPT", "501 x\r\n"}}, MailLibError::kReplyMalformed, "501 x\r\n"},
        {"503", "220 hi\r\n", {{"DATA", "503 x\r\n"}}, MailLibError::kAuthRequired, "503 x\r\n"},
        {"504", "220 hi\r\n", {{"RCPT", "504 x\r\n"}}, MailLibError::kReplyMalformed, "504 x\r\n"},
        {"530", "220 hi\r\n", {{"MAIL", "530 x\r\n"}}, MailLibError::kAuthRequired, "530 x\r\n"},
        {"534", "220 hi\r\n", {{"RCPT", "534 x\r\n"}}, MailLibError::kAuthRequired, "534 x\r\n"},
        {"538", "220 hi\r\n", {{"RCPT", "538 x\r\n"}}, MailLibError::kAuthRequired, "538 x\r\n"},
        {"550", "220 hi\r\n", {{"RCPT", "550 x\r\n"}}, MailLibError::kMailboxRefused, "550 x\r\n"},
        {"551", "220 hi\r\n", {{"RCPT", "551 x\r\n"}}, MailLibError::kUserNotLocal, "551 x\r\n"},
        {"553", "220 hi\r\n", {{"RCPT", "553 x\r\n"}}, MailLibError::kMailboxRefused, "553 x\r\n"},
        {"554", "220 hi\r\n", {{"DATA", "554 x\r\n"}}, MailLibError::kTransactionFailed, "554 x\r\n"},
        {"552 after the final dot", "220 hi\r\n", {{".\r\n", "552 too big\r\n"}}, MailLibError::kStorageExceeded,
         "552 too big\r\n"},
        {"a drop after DATA", "220 hi\r\n", {{".\r\n", ""}}, MailLibError::kReplyMalformed, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmtpPeer peer(Replying(c.replies), c.greeting);
        CSmtpClient client;
        Compose(client, peer.Port());
        CMailBuffer copy;
        EXPECT_EQ(client.Send(&copy), 0);
        EXPECT_EQ(client.GetError(), c.error);
        // The copy must stay empty even in the 552 row, where the whole text had been sent before
        // the refusal; a filled copy would look like a message that went out.
        EXPECT_EQ(copy.GetLength(), 0u);
        if (c.lastReply) {
            EXPECT_STREQ(client.GetLastReply(), c.lastReply);
        }
        const std::string& heard = peer.Heard();
        // Every refusal after the greeting ends the session with QUIT.
        if (c.error != MailLibError::kReplyMalformed || c.lastReply) {
            // Of the rows above, the condition leaves out just the drop after DATA, where no
            // connection remains to carry a QUIT. The choice of start position avoids size() - 6
            // wrapping around for a short transcript, which would make substr throw.
            EXPECT_EQ(heard.substr(heard.size() < 6 ? 0 : heard.size() - 6), "QUIT\r\n") << heard;
        }
    }
}

// A server that took the message and then fails QUIT: the mail was delivered, so Send succeeds.
TEST(SmtpClient, QuitFailingAfterAnAcceptedMessage) {
    // One round has an empty reply to QUIT, the other an error code. GetError must be kNone as
    // well, or a caller could send a delivered mail a second time.
    for (const char* quitReply : {"", "554 odd\r\n"}) {
        SmtpPeer peer(Replying({{"QUIT", quitReply}}));
        CSmtpClient client;
        Compose(client, peer.Port());
        EXPECT_EQ(client.Send(), 1) << quitReply;
        EXPECT_EQ(client.GetError(), MailLibError::kNone);
        peer.Heard();
    }
}

TEST(SmtpClient, RefusedBeforeAnyConnection) {
    CSmtpClient noRecipient;
    // No peer is running here. The specific errors show that sender and recipient are checked
    // before a connection is tried, since otherwise the failure to connect would be reported.
    noRecipient.SetServer("127.0.0.1", 1);
    noRecipient.SetFrom("a@example.com");
    EXPECT_EQ(noRecipient.Send(), 0);
    EXPECT_EQ(noRecipient.GetError(), MailLibError::kNoRecipient);
    CSmtpClient noSender;
    noSender.SetServer("127.0.0.1", 1);
    noSender.AddTo("b@example.com");
    EXPECT_EQ(noSender.Send(), 0);
    EXPECT_EQ(noSender.GetError(), MailLibError::kNoSender);
    CSmtpClient noHost;
    noHost.SetFrom("a@example.com");
    noHost.AddTo("b@example.com");
    EXPECT_EQ(noHost.Send(), 0);
    // A client without a server name reports the same error as a 421 greeting.
    EXPECT_EQ(noHost.GetError(), MailLibError::kServiceClosing);
    CSmtpClient settings;
    EXPECT_EQ(settings.SetPriority(6), 0);
    EXPECT_EQ(settings.SetCharset("utf-8"), 0);
    EXPECT_EQ(settings.SetHeaderEncoding("utf-8"), 0);
    // GetError is read once after three refused settings, so it speaks for the last of them.
    EXPECT_EQ(settings.GetError(), MailLibError::kBadArgument);
    // A Shift_JIS and an EUC-JP name are accepted where utf-8 was refused, and the earlier
    // refusals do not stop later settings.
    EXPECT_EQ(settings.SetCharset("x-sjis"), 1);
    EXPECT_EQ(settings.SetCharset("EUC-JP"), 1);
    // An unknown log-in type is answered with 0 instead of the type itself.
    EXPECT_EQ(settings.SetAuth(4, "a", "b"), 0);
}

}  // namespace
