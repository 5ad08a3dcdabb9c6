// The POP3 client against scripted servers without a network: log-ins, STAT, LIST, UIDL, RETR and
// TOP, streaming into a file, DELE, and servers that break the protocol.
#include "mail/pop3_client.h"

#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/mail_dialogue.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;
using Answers = std::vector<std::vector<std::string>>;
// The part in angle brackets is the APOP time stamp. The digests expected in LogIns are computed
// over it and the password "tanstaaf", so changing either string breaks the APOP cases.
const char* const kGreeting = "+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>\r\n";

// The answers to USER, PASS and STAT of a mailbox of count messages.
Answers LoggedIn(const std::string& stat, Answers more = {}) {
    // Each inner list answers one command, and its strings are the pieces in which that answer
    // arrives. The greeting is not among them; the tests hand it to MailDialogue separately.
    Answers answers = {{"+OK user\r\n"}, {"+OK pass\r\n"}, {stat}};
    for (auto& a : more) answers.push_back(std::move(a));
    return answers;
}

CPop3Client& Account(CPop3Client& client, MailDialogue& server) {
    // The client is given a pointer, so the tests declare the server first: locals are destroyed
    // in reverse order and the server outlives its user. Returning the client allows
    // Account(client, server).Stat(false) in one expression.
    client.SetByteSource(&server);
    client.SetAccount("mrose", "tanstaaf", "pop.example", 110);
    return client;
}

// A file in memory for RetrieveToFile.
class MemoryFile {
public:
    // The file starts empty and has no path on disk; the kernel frees it once the last descriptor
    // is closed, so a test leaves nothing behind.
    MemoryFile() : m_fd(memfd_create("pop3-message", 0)) {}
    ~MemoryFile() { close(m_fd); }
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Connect is a trial log-in: even a successful one ends with QUIT and leaves no open session. That
// is why IsConnected is false for each row, whatever the result.
TEST(Pop3Client, LogIns) {
    struct Case {
        const char* what;
        std::string greeting;
        Answers answers;
        bool apop;
        const char* account;
        int ok;
        MailLibError error;
        std::string written;
    };
    // APOP sends the MD5 of the stamp, brackets included, followed by the password, as 32 hex
    // digits. Without a usable stamp the transcript is QUIT alone, so the password does not go out
    // by another command instead. The two bad-argument rows expect an empty transcript: the
    // account is checked before the first byte is written.
    const Case cases[] = {
        {"USER and PASS", kGreeting, {{"+OK\r\n"}, {"+OK\r\n"}}, false, "mrose", 1, MailLibError::kNone,
         "USER mrose\r\nPASS tanstaaf\r\nQUIT\r\n"},
        // The example of the POP3 standard.
        {"APOP", kGreeting, {{"+OK\r\n"}}, true, "mrose", 1, MailLibError::kNone,
         "APOP mrose c4c9334bac560ecc979e58001b3e22fb\r\nQUIT\r\n"},
        {"USER refused", kGreeting, {{"-ERR who\r\n"}}, false, "mrose", 0, MailLibError::kUserRefused,
         "USER mrose\r\nQUIT\r\n"},
        {"PASS refused", kGreeting, {{"+OK\r\n"}, {"-ERR no\r\n"}}, false, "mrose", 0, MailLibError::kPasswordRefused,
         "USER mrose\r\nPASS tanstaaf\r\nQUIT\r\n"},
        {"APOP refused", kGreeting, {{"-ERR no\r\n"}}, true, "mrose", 0, MailLibError::kPasswordRefused,
         "APOP mrose c4c9334bac560ecc979e58001b3e22fb\r\nQUIT\r\n"},
        {"APOP without a time stamp", "+OK ready\r\n", {}, true, "mrose", 0, MailLibError::kNoApopStamp, "QUIT\r\n"},
        {"APOP with an unclosed stamp", "+OK ready <1896\r\n", {}, true, "mrose", 0, MailLibError::kNoApopStamp,
         "QUIT\r\n"},
        {"a negative greeting", "-ERR busy\r\n", {}, false, "mrose", 0, MailLibError::kNegativeStatus, "QUIT\r\n"},
        {"no greeting", "", {}, false, "mrose", 0, MailLibError::kNoStatusLine, "QUIT\r\n"},
        {"no account", kGreeting, {}, false, nullptr, 0, MailLibError::kBadArgument, ""},
        {"an account that would add a command", kGreeting, {}, false, "mrose\r\nDELE 1", 0,
         MailLibError::kBadArgument, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MailDialogue server({c.greeting}, c.answers);
        CPop3Client client;
        client.SetByteSource(&server);
        // The account is set here directly and not through Account, because one row needs a null
        // account and another a name with a line break.
        client.SetAccount(c.account, "tanstaaf", "pop.example", 110);
        EXPECT_EQ(client.Connect(c.apop), c.ok);
        EXPECT_EQ(client.GetError(), c.error);
        EXPECT_EQ(server.Written(), c.written);
        EXPECT_FALSE(client.IsConnected());
    }
}

// The limit applies to the whole command line. "USER " with 1188 letters and CR LF is 5 + 1188 + 2
// = 1195 bytes and is sent; one more letter makes 1196 and is refused. The APOP row reaches the
// same 1196: 5 + 1156 + a blank + 32 digest digits + 2.
TEST(Pop3Client, LinesThatWouldNotFitAreRefusedBeforeSending) {
    const std::string longText(1189, 'a');
    struct Case {
        std::string account, password;
        bool apop;
        std::string greeting;
        std::string written;
    };
    // The stamp is known only once the greeting has arrived, so the row that joins it with a long
    // password fails on an open connection and leaves a QUIT. The three rows before it can be
    // decided from the account and password alone and write nothing.
    const Case cases[] = {
        {longText, "p", false, kGreeting, ""},
        {"u", longText, false, kGreeting, ""},
        {std::string(1156, 'a'), "p", true, kGreeting, ""},
        {"u", std::string(1196, 'p'), true, kGreeting, "QUIT\r\n"},  // the stamp and password together
        {std::string(1188, 'a'), std::string(1188, 'p'), false, kGreeting,
         "USER " + std::string(1188, 'a') + "\r\nPASS " + std::string(1188, 'p') + "\r\nQUIT\r\n"},
    };
    for (const Case& c : cases) {
        MailDialogue server({c.greeting}, {{"+OK\r\n"}, {"+OK\r\n"}});
        CPop3Client client;
        client.SetByteSource(&server);
        client.SetAccount(c.account.c_str(), c.password.c_str(), "pop.example", 110);
        // The result is not compared here; the transcript alone tells a refusal before sending
        // from one after the greeting.
        client.Connect(c.apop);
        EXPECT_EQ(server.Written(), c.written) << c.account.size() << " " << c.password.size();
    }
}

// Stat logs in and, unlike Connect, keeps the session open on success. It returns 0 both for an
// empty mailbox and for a failure, so a caller needs GetError to tell them apart.
TEST(Pop3Client, Stat) {
    struct Case {
        const char* what;
        std::string stat;
        uint32_t count;
        MailLibError error;
        bool open;
    };
    // 2147483648 still fits in a uint32_t and is refused all the same. The twenty nines exceed
    // even 64 bits, and must not wrap to a small count that looks plausible.
    const Case cases[] = {
        {"three messages", "+OK 3 320\r\n", 3, MailLibError::kNone, true},
        {"an empty mailbox", "+OK 0 0\r\n", 0, MailLibError::kNone, true},
        {"a count of 2^31", "+OK 2147483648 1\r\n", 0, MailLibError::kNoMemory, false},
        {"a count past 32 bits", "+OK 99999999999999999999 1\r\n", 0, MailLibError::kNoMemory, false},
        {"no count", "+OK\r\n", 0, MailLibError::kNoStatusLine, false},
        {"refused", "-ERR locked\r\n", 0, MailLibError::kNegativeStatus, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MailDialogue server({kGreeting}, LoggedIn(c.stat));
        CPop3Client client;
        EXPECT_EQ(Account(client, server).Stat(false), c.count);
        EXPECT_EQ(client.GetError(), c.error);
        EXPECT_EQ(client.IsConnected(), c.open);
        // Both sides are bools: QUIT has to be in the transcript exactly when the session was
        // closed.
        EXPECT_EQ(server.Written().find("QUIT") != std::string::npos, !c.open);
    }
}

// Message n belongs in slot n - 1, whatever the order of the lines. The arrays have one slot more
// than the mailbox has messages, holding 0 for sizes and null for ids as the end mark.
TEST(Pop3Client, ListAndUidlFillSlotsByNumber) {
    struct Case {
        const char* what;
        std::vector<std::string> answer;
        std::vector<uint32_t> sizes;
    };
    // A slot that no valid line fills stays 0, and a malformed line is skipped without failing the
    // listing. In the last row "x 1" has no number and "2" has no size, so 1 100 alone counts and
    // slots 1 to 3 are 0.
    const Case cases[] = {
        {"in order", {"+OK\r\n1 100\r\n2 200\r\n3 300\r\n.\r\n"}, {100, 200, 300, 0}},
        {"out of order, in pieces", {"+OK\r\n3 300\r\n1 1", "00\r\n2 200\r", "\n.\r\n"}, {100, 200, 300, 0}},
        {"repeated: the first counts", {"+OK\r\n1 100\r\n1 999\r\n2 200\r\n3 300\r\n.\r\n"}, {100, 200, 300, 0}},
        {"past the count and zero", {"+OK\r\n0 5\r\n1 100\r\n2 200\r\n3 300\r\n4 400\r\n.\r\n"}, {100, 200, 300, 0}},
        {"short: a deleted message", {"+OK\r\n1 100\r\n3 300\r\n.\r\n"}, {100, 0, 300, 0}},
        {"malformed lines", {"+OK\r\nx 1\r\n2\r\n1 100\r\n.\r\n"}, {100, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MailDialogue server({kGreeting}, LoggedIn("+OK 3 600\r\n", {c.answer, {"+OK\r\n1 a1\r\n2 b2\r\n3 c3\r\n.\r\n"}}));
        CPop3Client client;
        ASSERT_EQ(Account(client, server).Stat(false), 3u);
        const uint32_t* sizes = client.List();
        ASSERT_NE(sizes, nullptr);
        // This reads count + 1 = 4 values, so it depends on List providing the closing 0.
        EXPECT_EQ(std::vector<uint32_t>(sizes, sizes + 4), c.sizes);
        const char* const* ids = client.Uidl();
        ASSERT_NE(ids, nullptr);
        EXPECT_EQ(ids[3], nullptr);
    }
    // The ids themselves, including a short answer.
    MailDialogue server({kGreeting}, LoggedIn("+OK 3 600\r\n", {{"+OK\r\n3 c3\r\n1 a1 extra\r\n9 z\r\n.\r\n"}}));
    CPop3Client client;
    ASSERT_EQ(Account(client, server).Stat(false), 3u);
    const char* const* ids = client.Uidl();
    ASSERT_NE(ids, nullptr);
    // The id is the whole rest of the line after the number, blanks included.
    EXPECT_STREQ(ids[0], "a1 extra");
    // A message missing from the answer gets an empty string and not null; null marks the end, and
    // a loop up to it would otherwise miss "c3" in the next slot.
    EXPECT_STREQ(ids[1], "");
    EXPECT_STREQ(ids[2], "c3");
    EXPECT_EQ(ids[3], nullptr);
}

// A complete -ERR leaves both sides in step, so the session stays usable. With a listing that is
// missing, cut off or too long, the client cannot tell where the next answer would begin, and it
// gives up the connection.
TEST(Pop3Client, ListingsThatFail) {
    struct Case {
        const char* what;
        std::vector<std::string> answer;
        MailDialogue::End end;
        MailLibError error;
        bool open;
    };
    const Case cases[] = {
        {"refused", {"-ERR no\r\n"}, MailDialogue::End::kSilent, MailLibError::kNegativeStatus, true},
        {"missing", {}, MailDialogue::End::kSilent, MailLibError::kTransferFailed, false},
        {"cut off", {"+OK\r\n1 100\r\n"}, MailDialogue::End::kClosed, MailLibError::kTransferFailed, false},
        // Three messages allow (3 + 1) KiB.
        {"over its ceiling", {"+OK\r\n" + std::string(5000, '1') + "\r\n.\r\n"}, MailDialogue::End::kSilent,
         MailLibError::kNoMemory, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MailDialogue server({kGreeting}, LoggedIn("+OK 3 600\r\n", {c.answer}), c.end);
        CPop3Client client;
        ASSERT_EQ(Account(client, server).Stat(false), 3u);
        EXPECT_EQ(client.List(), nullptr);
        EXPECT_EQ(client.GetError(), c.error);
        EXPECT_EQ(client.IsConnected(), c.open);
    }
    // A client that never logged in, and has no byte source either, reports kNothing instead of
    // trying to send.
    CPop3Client closed;
    EXPECT_EQ(closed.List(), nullptr);
    EXPECT_EQ(closed.GetError(), MailLibError::kNothing);
}

// The two sizes add up to the 90 octets in the STAT answer of the test below.
const std::string kList = "+OK\r\n1 60\r\n2 30\r\n.\r\n";

// Indexes count from 0 and message numbers from 1, so Retrieve(0) sends RETR 1. The last argument
// chooses TOP with no body lines, as in TOP 2 0.
TEST(Pop3Client, Retrieve) {
    MailDialogue server({kGreeting},
                        LoggedIn("+OK 2 90\r\n",
                                 {{kList},
                                  {"+OK\r\nSubject: one\r\n..header\r\n\r\n..body\r\n", "line\r\n.\r\n"},
                                  {"+OK\r\nSubject: two\r\n\r\n.\r\n"},
                                  {"-ERR gone\r\n"}}));
    CPop3Client client;
    ASSERT_EQ(Account(client, server).Stat(false), 2u);
    CMailData one;
    ASSERT_EQ(client.Retrieve(0, one, false), 1);
    // The doubled dot is undone in the body but stays in the header block: "..body" becomes
    // ".body" while "..header" keeps both dots.
    EXPECT_STREQ(one.GetText(), "Subject: one\r\n..header\r\n\r\n.body\r\nline\r\n");
    CMailData two;
    ASSERT_EQ(client.Retrieve(1, two, true), 1);
    EXPECT_STREQ(two.GetText(), "Subject: two\r\n\r\n");
    size_t before = server.Written().size();
    CMailData none;
    // With two messages the valid indexes are 0 and 1. Index 2 is refused locally, which the
    // unchanged transcript length below confirms.
    EXPECT_EQ(client.Retrieve(2, none, true), 0);
    EXPECT_EQ(client.GetError(), MailLibError::kBadArgument);
    EXPECT_EQ(server.Written().size(), before);  // nothing sent
    EXPECT_EQ(client.Retrieve(1, none, false), 0);
    EXPECT_EQ(client.GetError(), MailLibError::kNegativeStatus);
    EXPECT_TRUE(client.IsConnected());
    // LIST appears once, before the first RETR; the later retrievals do not ask for the sizes
    // again.
    EXPECT_EQ(server.Written(), "USER mrose\r\nPASS tanstaaf\r\nSTAT\r\nLIST\r\nRETR 1\r\nTOP 2 0\r\nRETR 2\r\n");
}

TEST(Pop3Client, RetrieveToFile) {
    struct Case {
        const char* what;
        std::vector<std::string> answer;
        MailDialogue::End end;
        int ok;
        MailLibError error;
        std::string file;    // what the file holds afterwards
        std::string source;  // the data's text (the header block)
    };
    // The first row splits both a line end and the terminating dot line between pieces. Its body
    // line ".." becomes "." and must not be taken for the end. The row with NUL bytes needs the s
    // suffix, since a plain literal would be cut at its first NUL. After a failure the file keeps
    // the complete lines received so far: "half a li" is left out.
    const Case cases[] = {
        {"body lines unstuffed, header lines kept",
         {"+OK 40 octets\r\nSubject: x\r\n..dots\r\n", "\r\n..two\r\n", "..\r\nline\r", "\n.", "\r\n"},
         MailDialogue::End::kSilent, 1, MailLibError::kNone, "Subject: x\r\n..dots\r\n\r\n.two\r\n.\r\nline\r\n",
         "Subject: x\r\n..dots\r\n\r\n"},
        // A legal message without a body ends at the terminating line, not at the timeout.
        {"header only", {"+OK\r\nSubject: x\r\nFrom: a@b\r\n.\r\n"}, MailDialogue::End::kSilent, 1,
         MailLibError::kNone, "Subject: x\r\nFrom: a@b\r\n", "Subject: x\r\nFrom: a@b\r\n"},
        {"status and message in one piece, NUL bytes as blanks", {"+OK\r\nA: \0\r\n\r\n\0b\r\n.\r\n"s},
         MailDialogue::End::kSilent, 1, MailLibError::kNone, "A:  \r\n\r\n b\r\n", "A:  \r\n\r\n"},
        {"refused", {"-ERR gone\r\n"}, MailDialogue::End::kSilent, 0, MailLibError::kNegativeStatus, "", ""},
        {"a drop mid-message", {"+OK\r\nSubject: x\r\n\r\nbody\r\n", "half a li"}, MailDialogue::End::kBroken, 0,
         MailLibError::kTransferFailed, "Subject: x\r\n\r\nbody\r\n", ""},
        {"a close mid-message", {"+OK\r\nSubject: x\r\n\r\nbody\r\n"}, MailDialogue::End::kClosed, 0,
         MailLibError::kTransferFailed, "Subject: x\r\n\r\nbody\r\n", ""},
        {"silence mid-message", {"+OK\r\nSubject: x\r\n"}, MailDialogue::End::kSilent, 0,
         MailLibError::kTransferFailed, "Subject: x\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MailDialogue server({kGreeting}, LoggedIn("+OK 1 60\r\n", {{"+OK\r\n1 60\r\n.\r\n"}, c.answer}), c.end);
        CPop3Client client;
        ASSERT_EQ(Account(client, server).Stat(false), 1u);
        MemoryFile file;
        CMailData data;
        EXPECT_EQ(client.RetrieveToFile(0, file.fd(), data, false), c.ok);
        EXPECT_EQ(client.GetError(), c.error);
        std::string written = StreamedText(file.fd());
        EXPECT_EQ(written, c.file);
        // The header text is compared for successful rows only, so the empty source of the failing
        // rows is a filler and not an expectation.
        if (c.ok) {
            EXPECT_EQ(std::string(data.GetText() ? data.GetText() : ""), c.source);
        }
    }
}

// With true as the last argument, the data also keeps the first 512 bytes of the body. The body
// has 600, so a missing cut would show.
TEST(Pop3Client, RetrieveToFileKeepsTheHeadOfTheBody) {
    std::string body(600, 'b');
    MailDialogue server({kGreeting},
                        LoggedIn("+OK 1 700\r\n", {{"+OK\r\n1 700\r\n.\r\n"}, {"+OK\r\nA: 1\r\n\r\n" + body + "\r\n.\r\n"}}));
    CPop3Client client;
    ASSERT_EQ(Account(client, server).Stat(false), 1u);
    MemoryFile file;
    CMailData data;
    ASSERT_EQ(client.RetrieveToFile(0, file.fd(), data, true), 1);
    EXPECT_EQ(data.GetHead(), body.substr(0, 512));
}

// A server that, after the log-in and LIST, answers with an endless stream, one byte at a time.
class DrippingServer : public MailDialogue {
public:
    explicit DrippingServer(std::string list)
        : MailDialogue({kGreeting}, LoggedIn("+OK 1 10\r\n", {{std::move(list)}, {"+OK\r\n"}})) {}
    // The scripted answers come first, through the base class. Once RETR has been written, a
    // timeout is turned into readiness, so the client never sees silence and its ceiling alone can
    // stop the transfer.
    Wait WaitReadable(int64_t microseconds) override {
        Wait w = MailDialogue::WaitReadable(microseconds);
        return w == Wait::kTimedOut && Written().find("RETR") != std::string::npos ? Wait::kReady : w;
    }
    long Read(char* into, size_t room) override {
        // The base version is called by name: the override reports readiness after RETR even when
        // the script is used up, and could not tell scripted bytes from the drip. The drip has no
        // line end, so neither a line nor the message is ever completed.
        if (MailDialogue::WaitReadable(0) == Wait::kReady) return MailDialogue::Read(into, room);
        into[0] = 'x';
        ++m_dripped;
        return 1;
    }
    size_t m_dripped = 0;
};

TEST(Pop3Client, EndlessAnswersStopAtTheirCeiling) {
    // With a LIST size the ceiling is that size and 64 KiB; the status line may take 64 KiB.
    {
        DrippingServer server("+OK\r\n1 10\r\n.\r\n");
        CPop3Client client;
        ASSERT_EQ(Account(client, server).Stat(false), 1u);
        MemoryFile file;
        CMailData data;
        EXPECT_EQ(client.RetrieveToFile(0, file.fd(), data, false), 0);
        EXPECT_EQ(client.GetError(), MailLibError::kNoMemory);
        EXPECT_FALSE(client.IsConnected());
        // The count is an upper bound, not an exact figure: the listed size of 10, the slack, and
        // the longest status line.
        EXPECT_LE(server.m_dripped, 10 + CPop3Client::kMessageSlack + CMailSocket::kMaxReplyLength);
    }
    {
        // The same limit must hold when the message is collected in memory instead of a file.
        DrippingServer server("+OK\r\n1 10\r\n.\r\n");
        CPop3Client client;
        ASSERT_EQ(Account(client, server).Stat(false), 1u);
        CMailData data;
        EXPECT_EQ(client.Retrieve(0, data, false), 0);
        EXPECT_EQ(client.GetError(), MailLibError::kNoMemory);
        EXPECT_FALSE(client.IsConnected());
        EXPECT_LE(server.m_dripped, 10 + CPop3Client::kMessageSlack + CMailSocket::kMaxReplyLength);
    }
}

// The third answer is scripted but never asked for: the transcript ends at DELE 2. The result is 0
// although message 1 was already accepted for deletion.
TEST(Pop3Client, DeleteStopsAtTheFirstRefusal) {
    MailDialogue server({kGreeting},
                        LoggedIn("+OK 3 90\r\n", {{"+OK deleted\r\n"}, {"-ERR locked\r\n"}, {"+OK deleted\r\n"}}));
    CPop3Client client;
    ASSERT_EQ(Account(client, server).Stat(false), 3u);
    const uint32_t indexes[] = {0, 1, 2};
    EXPECT_EQ(client.Delete(indexes, 3), 0);
    // A refused DELE is reported as kNoStatusLine, not as the kNegativeStatus of a refused RETR or
    // LIST; the server's own words are in GetLastReply.
    EXPECT_EQ(client.GetError(), MailLibError::kNoStatusLine);
    EXPECT_EQ(server.Written(), "USER mrose\r\nPASS tanstaaf\r\nSTAT\r\nDELE 1\r\nDELE 2\r\n");
    EXPECT_STREQ(client.GetLastReply(), "-ERR locked\r\n");
    CPop3Client closed;
    EXPECT_EQ(closed.Delete(indexes, 1), 0);
    EXPECT_EQ(closed.GetError(), MailLibError::kNothing);
}

TEST(Pop3Client, ProbeServer) {
    struct Case {
        std::string greeting;
        int answer;
    };
    // A positive greeting gives 1, and 3 if it also holds a '<' with a '>' after it. "+OK>1<" has
    // both characters in the wrong order and stays at 1.
    const Case cases[] = {
        {kGreeting, 3},
        {"+OK ready\r\n", 1},
        {"+OK <1@x\r\n", 1},
        {"+OK>1<\r\n", 1},
        {"-ERR busy\r\n", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        MailDialogue server({c.greeting}, {});
        CPop3Client client;
        client.SetByteSource(&server);
        EXPECT_EQ(client.ProbeServer("pop.example", 110), c.answer) << c.greeting;
        // The probe judges the greeting alone and sends nothing, not even QUIT.
        EXPECT_EQ(server.Written(), "");
    }
}

}  // namespace
