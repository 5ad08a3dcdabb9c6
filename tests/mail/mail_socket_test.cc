// The connection's readers: SMTP replies, POP3 status lines and multi-line answers, fed as chunk
// sequences through the byte-source seam and by scripted servers on loopback.
#include "mail/mail_socket.h"

#include "tests/support/canned_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::string_literals;

// A server's words as chunks, then silence, a close or a broken connection.
class Chunks : public CMailByteSource {
public:
    // How the source behaves once the last chunk is used up: kSilent makes WaitReadable time out,
    // kClosed makes Read return 0, and kBroken makes it return -1. Chunks still pending are
    // delivered first in all three cases.
    enum class End { kSilent, kClosed, kBroken };
    explicit Chunks(std::vector<std::string> chunks, End end = End::kSilent) : m_chunks(std::move(chunks)), m_end(end) {}
    Wait WaitReadable(int64_t) override {
        if (m_next < m_chunks.size()) return Wait::kReady;
        // A closed or broken peer counts as readable, as poll reports it for a real socket, so the
        // reader goes on to Read and learns of the ending there. Silence alone shows up as a
        // timeout.
        return m_end == End::kSilent ? Wait::kTimedOut : Wait::kReady;
    }
    long Read(char* into, size_t room) override {
        if (m_next >= m_chunks.size()) return m_end == End::kClosed ? 0 : -1;
        std::string& c = m_chunks[m_next];
        // One Read hands out bytes of a single chunk at most, so the borders written in a test's
        // table are the borders the reader meets. When room is smaller than the chunk, the rest
        // stays for the next call. An empty chunk would return 0 and look like a close, so the
        // tables hold none.
        size_t n = std::min(room, c.size() - m_at);
        c.copy(into, n, m_at);
        m_at += n;
        if (m_at == c.size()) {
            ++m_next;
            m_at = 0;
        }
        return static_cast<long>(n);
    }

private:
    // A copy of the case's chunks, which leaves the table intact for working out the expected text
    // after the read.
    std::vector<std::string> m_chunks;
    End m_end;
    // The chunk being read and the offset of its first unread byte. Read moves to the next chunk
    // as soon as one is used up, so m_at stays below the size of the current chunk.
    size_t m_next = 0, m_at = 0;
};

// A server that never stops: the same text over and over.
class Endless : public CMailByteSource {
public:
    explicit Endless(std::string text) : m_text(std::move(text)) {}
    // There is no timeout and no close here, so a read of this source can end through the reader's
    // own limits alone.
    Wait WaitReadable(int64_t) override { return Wait::kReady; }
    long Read(char* into, size_t room) override {
        size_t n = std::min(room, size_t{4096});
        // The position runs on across calls, so the repeated text has no seam. With the ten bytes
        // of "250-more\r\n", a first read of 4096 ends six bytes into a line and the next one
        // starts with "re". The text must not be empty, as its size is the divisor.
        for (size_t i = 0; i < n; ++i) into[i] = m_text[m_at++ % m_text.size()];
        m_sent += n;
        return static_cast<long>(n);
    }
    // Bytes handed out so far, which the test holds against the bound of the reader.
    size_t m_sent = 0;

private:
    std::string m_text;
    size_t m_at = 0;
};

// Runs ReadReply once per row on a fresh connection. The error column holds the numeric values of
// MailLibError, and a row with 0 expects the joined chunks back unchanged.
TEST(MailSocket, SmtpReplies) {
    struct Case {
        const char* what;
        std::vector<std::string> chunks;
        Chunks::End end;
        int error;  // 0: success with the whole text as the reply
    };
    // Two rules are easy to miss in the rows. A line ended by a bare LF does not finish a reply
    // even when it looks final, yet it stays in the returned text: "250 not the end\n" followed by
    // "250 ok\r\n" gives back both. And the code is taken from the first line, so "250-ok"
    // followed by "554 no" is a success.
    const Case cases[] = {
        {"continuation then final line in two chunks", {"250-first\r\n", "250 second\r\n"}, Chunks::End::kSilent, 0},
        {"continuation then final line in one chunk", {"250-first\r\n250 second\r\n"}, Chunks::End::kSilent, 0},
        {"a line cut between chunks", {"25", "0 o", "k\r", "\n"}, Chunks::End::kSilent, 0},
        {"the first line then silence", {"250-first\r\n"}, Chunks::End::kSilent, 32},
        {"the first line then a close", {"250-first\r\n"}, Chunks::End::kClosed, 32},
        {"a drop mid-line", {"250 fir"}, Chunks::End::kBroken, 32},
        {"a bare-LF line is skipped", {"250 not the end\n", "250 ok\r\n"}, Chunks::End::kSilent, 0},
        {"only a bare-LF line", {"250 not the end\n"}, Chunks::End::kSilent, 32},
        {"three characters are enough", {"250\r\n"}, Chunks::End::kSilent, 0},
        {"a line end too soon", {"25\r\n"}, Chunks::End::kSilent, 32},
        {"a reply without a number is no success", {"hello there\r\n"}, Chunks::End::kSilent, 32},
        {"a peer closing at once", {}, Chunks::End::kClosed, 32},
        {"334 succeeds", {"334 VXNlcm5hbWU6\r\n"}, Chunks::End::kSilent, 0},
        {"354 succeeds", {"354 go ahead\r\n"}, Chunks::End::kSilent, 0},
        {"an unlisted code succeeds", {"599 odd\r\n"}, Chunks::End::kSilent, 0},
        {"421", {"421 closing\r\n"}, Chunks::End::kSilent, 33},
        {"552", {"552 too big\r\n"}, Chunks::End::kSilent, 34},
        {"451", {"451 later\r\n"}, Chunks::End::kSilent, 35},
        {"452", {"452 later\r\n"}, Chunks::End::kSilent, 35},
        {"450", {"450 busy\r\n"}, Chunks::End::kSilent, 36},
        {"550", {"550 no\r\n"}, Chunks::End::kSilent, 36},
        {"553", {"553 no\r\n"}, Chunks::End::kSilent, 36},
        {"551", {"551 elsewhere\r\n"}, Chunks::End::kSilent, 37},
        {"554", {"554 failed\r\n"}, Chunks::End::kSilent, 38},
        {"500", {"500 what\r\n"}, Chunks::End::kSilent, 32},
        {"501", {"501 what\r\n"}, Chunks::End::kSilent, 32},
        {"502", {"502 what\r\n"}, Chunks::End::kSilent, 32},
        {"504", {"504 what\r\n"}, Chunks::End::kSilent, 32},
        {"432", {"432 auth\r\n"}, Chunks::End::kSilent, 39},
        {"454", {"454 auth\r\n"}, Chunks::End::kSilent, 39},
        {"503", {"503 order\r\n"}, Chunks::End::kSilent, 39},
        {"530", {"530 auth\r\n"}, Chunks::End::kSilent, 39},
        {"534", {"534 auth\r\n"}, Chunks::End::kSilent, 39},
        {"535", {"535 auth\r\n"}, Chunks::End::kSilent, 39},
        {"538", {"538 auth\r\n"}, Chunks::End::kSilent, 39},
        {"the code of the first line counts", {"250-ok\r\n554 no\r\n"}, Chunks::End::kSilent, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the connection, so it is destroyed after it and outlives the pointer
        // handed to SetSource.
        Chunks source(c.chunks, c.end);
        CMailConnection connection;
        connection.SetSource(&source);
        size_t length = connection.ReadReply();
        EXPECT_EQ(static_cast<int>(connection.GetError()), c.error);
        if (c.error == 0) {
            std::string all;
            // The reply is expected whole, with continuation lines and line ends, however it was
            // cut on the way.
            for (const std::string& s : c.chunks) all += s;
            EXPECT_EQ(length, all.size());
            EXPECT_EQ(std::string(connection.GetBuffer(), length), all);
        } else {
            EXPECT_EQ(length, 0u);
        }
    }
}

// Separates a complete negative answer from one that never got its CR LF. The first reports 65 and
// leaves the buffer in place; the second reports 64 and frees it.
TEST(MailSocket, Pop3StatusLines) {
    struct Case {
        const char* what;
        std::vector<std::string> chunks;
        Chunks::End end;
        int error;
        bool freed;
    };
    const Case cases[] = {
        {"positive", {"+OK ready\r\n"}, Chunks::End::kSilent, 0, false},
        {"positive in pieces", {"+O", "K ready\r", "\n"}, Chunks::End::kSilent, 0, false},
        {"negative", {"-ERR no\r\n"}, Chunks::End::kSilent, 65, false},
        {"silence before CR LF", {"+OK"}, Chunks::End::kSilent, 64, true},
        {"a close before CR LF", {"+OK"}, Chunks::End::kClosed, 64, true},
        {"a peer closing at once", {}, Chunks::End::kClosed, 64, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Chunks source(c.chunks, c.end);
        CMailSocket socket;
        socket.SetSource(&source);
        size_t length = socket.ReadStatus();
        EXPECT_EQ(static_cast<int>(socket.GetError()), c.error);
        // A negative status also returns length 0, although its buffer is still there, so a zero
        // length alone does not tell that the line is missing.
        EXPECT_EQ(length == 0, c.error != 0);
        EXPECT_EQ(socket.GetBuffer() == nullptr, c.freed);
    }
}

// The expected text keeps the status line at its front and leaves out the closing dot line. Dots
// are unstuffed only after the first empty line: "..header" before it stays as it is, while
// "..body" and ".line" after it become ".body" and "line". An answer without an empty line
// therefore keeps "..a".
TEST(MailSocket, Pop3MultilineAnswers) {
    struct Case {
        const char* what;
        std::vector<std::string> chunks;
        Chunks::End end;
        std::string text;
        int error;
    };
    // The NUL row needs the s suffix. A string built from the plain literal would stop at the NUL
    // and hold no more than "+OK\r\na".
    const Case cases[] = {
        {"dots unstuffed in the body only",
         {"+OK\r\nSubject: x\r\n..header\r\n\r\n..body\r\n.line\r\n.\r\n"}, Chunks::End::kSilent,
         "+OK\r\nSubject: x\r\n..header\r\n\r\n.body\r\nline\r\n", 0},
        {"the terminator across chunks", {"+OK\r\nabc\r\n", ".", "\r", "\n"}, Chunks::End::kSilent, "+OK\r\nabc\r\n", 0},
        {"an empty answer", {"+OK\r\n.\r\n"}, Chunks::End::kSilent, "+OK\r\n", 0},
        {"without an empty line the text stays as it is", {"+OK\r\n..a\r\n.\r\n"}, Chunks::End::kSilent,
         "+OK\r\n..a\r\n", 0},
        {"NUL bytes become blanks", {"+OK\r\na\0b\r\n.\r\n"s}, Chunks::End::kSilent, "+OK\r\na b\r\n", 0},
        {"negative", {"-ERR no such message\r\n"}, Chunks::End::kSilent, "", 65},
        {"a close mid-answer", {"+OK\r\nabc"}, Chunks::End::kClosed, "", 16},
        {"silence mid-answer", {"+OK\r\nabc"}, Chunks::End::kSilent, "", 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Chunks source(c.chunks, c.end);
        CMailSocket socket;
        socket.SetSource(&source);
        CMailBuffer out;
        // Earlier content shows that the reader replaces what the caller's buffer held: success
        // must not start with "old", and failure must leave no data at all.
        out.Append("old", 3);
        // The ceiling of 1 MB lies far above each row's text, so none of these errors comes from
        // it.
        size_t length = socket.ReadMultiline(out, 1 << 20);
        EXPECT_EQ(static_cast<int>(socket.GetError()), c.error);
        EXPECT_EQ(length, c.text.size());
        if (c.error) {
            EXPECT_EQ(out.GetData(), nullptr);
        } else {
            EXPECT_EQ(std::string(out.GetData(), length), c.text);
            // A NUL follows the text outside the returned length, so the result can also be read
            // as a C string.
            EXPECT_EQ(out.GetData()[length], '\0');
        }
    }
}

// The three readers the loopback test also runs (0 SMTP reply, 1 POP3 status, 2 multi-line).
size_t ReadWith(CMailConnection& client, int reader, CMailBuffer& out, size_t ceiling) {
    // Only the multi-line reader uses out and ceiling; the other two leave their text in the
    // client's own buffer. A number other than 0 or 1 selects the multi-line reader.
    return reader == 0 ? client.ReadReply() : reader == 1 ? client.ReadStatus() : client.ReadMultiline(out, ceiling);
}

// Each text withholds what its reader waits for: a final reply line, a CR LF, or a line with a
// single dot. The two line readers must stop at kMaxReplyLength, the multi-line reader at the
// ceiling it is given.
TEST(MailSocket, EndlessServersEndWithinBoundsAndFreeTheBuffer) {
    struct Case {
        const char* text;
        int reader;
        MailLibError error;
        size_t bound;
    };
    const Case cases[] = {
        {"250-more\r\n", 0, MailLibError::kReplyMalformed, CMailSocket::kMaxReplyLength},
        {"+OK no line end ", 1, MailLibError::kNoStatusLine, CMailSocket::kMaxReplyLength},
        {"+OK\r\nno terminator\r\n", 2, MailLibError::kNoMemory, 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Endless source(c.text);
        CMailConnection client;
        client.SetSource(&source);
        CMailBuffer out;
        // The same 100000 as the bound in the third row; the other two readers do not look at it.
        EXPECT_EQ(ReadWith(client, c.reader, out, 100000), 0u);
        EXPECT_EQ(client.GetError(), c.error);
        EXPECT_EQ(client.GetBuffer(), nullptr);
        EXPECT_EQ(out.GetData(), nullptr);
        // One chunk more than the bound is allowed, because a read that starts just below the
        // bound may still take a full chunk.
        EXPECT_LE(source.m_sent, c.bound + CMailSocket::kChunk);
    }
}

TEST(MailSocket, ReceiveChunksAndFailures) {
    {
        Chunks source({"a", "b", "c"});
        CMailSocket socket;
        socket.SetSource(&source);
        EXPECT_EQ(socket.Receive(0), 1u) << "the default grow step takes one chunk";
        socket.SetGrowStep(65536);
        // The result is the length of the whole buffer, not of the new bytes: "a" was already
        // there, and "b" and "c" bring it to 3.
        EXPECT_EQ(socket.Receive(1), 3u) << "a whole-message grow step takes what has arrived";
        EXPECT_STREQ(socket.GetBuffer(), "abc");
        // The second argument limits the search. "bc" takes up bytes 1 and 2 of "abc", so it is
        // found within 3 bytes and not within 2.
        EXPECT_NE(socket.FindInBuffer("bc", 3), nullptr);
        EXPECT_EQ(socket.FindInBuffer("bc", 2), nullptr);
    }
    {
        // A close before the first byte is a failed transfer, and the buffer is given back along
        // with its capacity.
        Chunks source({}, Chunks::End::kClosed);
        CMailSocket socket;
        socket.SetSource(&source);
        EXPECT_EQ(socket.Receive(0), 0u);
        EXPECT_EQ(socket.GetError(), MailLibError::kTransferFailed);
        EXPECT_EQ(socket.GetBuffer(), nullptr);
        EXPECT_EQ(socket.GetBufferCapacity(), 0u);
    }
    {
        // Neither a source nor a connection is set here. The error is checked straight after each
        // call, because the next call sets its own.
        CMailSocket socket;
        EXPECT_EQ(socket.Receive(0), 0u);
        EXPECT_EQ(socket.GetError(), MailLibError::kNotConnected);
        EXPECT_EQ(socket.Send("x", 1), 0);
        EXPECT_EQ(socket.GetError(), MailLibError::kNotConnected);
        EXPECT_EQ(socket.Connect(nullptr, 25), 0);
        EXPECT_EQ(socket.GetError(), MailLibError::kHostNotFound);
    }
}

// --- Scripted servers on loopback ---

void SendText(int fd, const std::string& text) { send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

// Reads until the text holds what, or the client goes away.
std::string ReadUntil(int fd, const std::string& what) {
    std::string got;
    char buf[4096];
    // Searches the whole text gathered so far, so a marker split between two recv calls is still
    // found. Bytes that arrive behind the marker in the same recv are returned too.
    while (got.find(what) == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        // Ten seconds without input end the wait, so a client that neither sends nor closes cannot
        // hold a script for good. Scripts that wait for "never" use this function to keep the
        // connection open until the client closes it.
        if (poll(&p, 1, 10000) != 1) break;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

// Sends until the client closes, at most limit bytes, pausing between pieces.
void SendUntilClosed(int fd, const std::string& piece, size_t limit, std::chrono::milliseconds pause) {
    for (size_t sent = 0; sent < limit; sent += piece.size()) {
        // MSG_NOSIGNAL turns a send to a closed connection into an error return. Without it
        // SIGPIPE would end the test process.
        if (send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) return;
        if (pause.count()) std::this_thread::sleep_for(pause);
    }
}

class LoopbackMail : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test talks to a server that
    // did not start.
    void SetUp() override { ASSERT_EQ(server.error(), 0); }
    template <class Socket>
    void Open(Socket& socket, int64_t timeoutMs = 2000) {
        // Set before Connect because the timeout bounds connecting as well as reading.
        socket.SetTimeout(timeoutMs);
        // ASSERT_EQ leaves Open alone and not the test that called it; a failed connect is
        // recorded, and the test goes on to its own checks.
        ASSERT_EQ(socket.Connect("127.0.0.1", server.port()), 1);
    }
    // Port 0 lets the system choose a free port, which server.port() then reports. Each test gets
    // a server of its own.
    CannedServer server{"127.0.0.1", 0};
};

// Client and script take turns: each ReadUntil in the script waits for the command the client
// flushes next, so changing the order on one side needs the same change on the other.
TEST_F(LoopbackMail, SmtpExchange) {
    std::string heard;
    // The script writes heard through a reference, so the test reads it only after Finish().
    server.ServeScript([&](int fd) {
        SendText(fd, "220 ready\r\n");
        heard = ReadUntil(fd, "\r\n");
        SendText(fd, "250-mail.example greets you\r\n");
        // The pause lets the continuation line arrive by itself, so the client has to wait on for
        // the rest of the reply.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        SendText(fd, "250 bare LF next\n250 SIZE\r\n");
        heard += ReadUntil(fd, "DATA\r\n");
        SendText(fd, "421 closing\r\n");
        heard += ReadUntil(fd, "AUTH\r\n");
        SendText(fd, "334 VXNlcm5hbWU6\r\n");
        ReadUntil(fd, "never");
    });
    CMailConnection smtp;
    Open(smtp);
    EXPECT_GT(smtp.ReadReply(), 0u);
    EXPECT_EQ(smtp.Write("EHLO me\r\n"), 1);
    EXPECT_EQ(smtp.Flush(), 1);
    size_t length = smtp.ReadReply();
    EXPECT_EQ(std::string(smtp.GetBuffer(), length), "250-mail.example greets you\r\n250 bare LF next\n250 SIZE\r\n");
    smtp.Write("MAIL FROM:<a@b>\r\n");
    // The length 6 covers "DATA\r\n" alone. If the rest were sent as well, "ignored" would turn up
    // in heard.
    smtp.Write("DATA\r\nignored", 6);
    EXPECT_EQ(smtp.Flush(), 1);
    EXPECT_EQ(smtp.ReadReply(), 0u);
    // The 421 is reported as an error but does not end the connection: the AUTH exchange that
    // follows runs on the same socket and sets the error back to kNone.
    EXPECT_EQ(smtp.GetError(), MailLibError::kServiceClosing);
    smtp.Write("AUTH\r\n");
    smtp.Flush();
    EXPECT_GT(smtp.ReadReply(), 0u);
    EXPECT_EQ(smtp.GetError(), MailLibError::kNone);
    // Closing first ends the script's last ReadUntil at once; otherwise Finish would have to wait
    // for its ten-second limit.
    smtp.Close();
    server.Finish();
    EXPECT_EQ(heard, "EHLO me\r\nMAIL FROM:<a@b>\r\nDATA\r\nAUTH\r\n");
}

TEST_F(LoopbackMail, SmtpFirstLineThenSilence) {
    server.ServeScript([](int fd) {
        SendText(fd, "250-first\r\n");
        ReadUntil(fd, "never");
    });
    CMailConnection smtp;
    // The script keeps the connection open, so the read ends by this short timeout and not by a
    // close.
    Open(smtp, 300);
    EXPECT_EQ(smtp.ReadReply(), 0u);
    EXPECT_EQ(smtp.GetError(), MailLibError::kReplyMalformed);
}

TEST_F(LoopbackMail, Pop3Exchange) {
    server.ServeScript([](int fd) {
        SendText(fd, "+OK POP3 ready <1.2@host>\r\n");
        ReadUntil(fd, "RETR 1\r\n");
        SendText(fd, "+OK 40 octets\r\nSubject: x\r\n..dots\r\n\r\n");
        // The pause falls between the empty line and the first body line, so the start of the body
        // is seen in one piece and the dots to unstuff come in another.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        SendText(fd, "..line\r\n.\r\n");
        ReadUntil(fd, "RETR 2\r\n");
        SendText(fd, "-ERR no such message\r\n");
        ReadUntil(fd, "never");
    });
    CMailSocket pop;
    Open(pop);
    EXPECT_GT(pop.ReadStatus(), 0u);
    EXPECT_EQ(pop.SendCommand("RETR 1\r\n", 8), 1);
    CMailBuffer message;
    size_t length = pop.ReadMultiline(message, 1 << 20);
    EXPECT_EQ(std::string(message.GetText(), length), "+OK 40 octets\r\nSubject: x\r\n..dots\r\n\r\n.line\r\n");
    EXPECT_EQ(pop.SendCommand("RETR 2\r\n", 8), 1);
    // The message buffer still holds the first mail here. The negative answer must clear it, so
    // that the old mail is not taken for the second one.
    EXPECT_EQ(pop.ReadMultiline(message, 1 << 20), 0u);
    EXPECT_EQ(message.GetData(), nullptr);
    EXPECT_EQ(pop.GetError(), MailLibError::kNegativeStatus);
}

TEST_F(LoopbackMail, SendCommandDropsInputLeftOver) {
    server.ServeScript([](int fd) {
        SendText(fd, "+OK stale\r\n+OK stale too\r\n");
        ReadUntil(fd, "STAT\r\n");
        SendText(fd, "+OK 2 320\r\n");
        ReadUntil(fd, "never");
    });
    CMailSocket pop;
    Open(pop);
    // Gives both stale lines time to arrive. SendCommand can drop only what is already there; a
    // line that came later would be read as the answer to STAT.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(pop.SendCommand("STAT\r\n", 6), 1);
    size_t length = pop.ReadStatus();
    EXPECT_EQ(std::string(pop.GetBuffer(), length), "+OK 2 320\r\n");
}

TEST_F(LoopbackMail, PeerClosingAtOnceFreesTheBuffer) {
    // The script returns without sending anything, and the client finds the connection closed on
    // its first read.
    server.ServeScript([](int) {});
    CMailSocket socket;
    Open(socket);
    EXPECT_EQ(socket.Receive(0), 0u);
    EXPECT_EQ(socket.GetError(), MailLibError::kTransferFailed);
    EXPECT_EQ(socket.GetBuffer(), nullptr);
}

TEST_F(LoopbackMail, DropMidReply) {
    // The first line is complete and the final one is cut before its CR LF. What has arrived does
    // not count as a reply, and the buffer is freed.
    server.ServeScript([](int fd) { SendText(fd, "250-first\r\n250 sec"); });
    CMailConnection smtp;
    Open(smtp);
    EXPECT_EQ(smtp.ReadReply(), 0u);
    EXPECT_EQ(smtp.GetError(), MailLibError::kReplyMalformed);
    EXPECT_EQ(smtp.GetBuffer(), nullptr);
}

// Hostile servers: each ends with its error and a freed buffer, whatever it keeps sending.
TEST_F(LoopbackMail, HostileServers) {
    // The dripping rows send a byte every 20 ms, so the 300 ms timeout never meets a silent
    // stretch that long. The endless rows have 4 MB to send, sixteen times the multi-line ceiling
    // of 256 KB.
    struct Case {
        const char* what;
        std::string piece;
        size_t limit;
        int pauseMs;
        int reader;  // 0 SMTP reply, 1 POP3 status, 2 POP3 multi-line
        int error;
    };
    const Case cases[] = {
        {"dripping SMTP", "2", 1000, 20, 0, 32},
        {"dripping POP3 status", "+", 1000, 20, 1, 64},
        {"endless SMTP", "250-more and more\r\n", 4 << 20, 0, 0, 32},
        {"oversized status line", std::string(1000, '+'), 4 << 20, 0, 1, 64},
        {"endless multi-line", "+OK and more\r\n", 4 << 20, 0, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CannedServer hostile("127.0.0.1", 0);
        ASSERT_EQ(hostile.error(), 0);
        // The script refers to the row of this pass, which Finish() at the end of the pass keeps
        // within its lifetime.
        hostile.ServeScript([&c](int fd) {
            SendUntilClosed(fd, c.piece, c.limit, std::chrono::milliseconds(c.pauseMs));
        });
        CMailConnection client;
        client.SetTimeout(300);
        ASSERT_EQ(client.Connect("127.0.0.1", hostile.port()), 1);
        CMailBuffer out;
        size_t length = ReadWith(client, c.reader, out, 256 * 1024);
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(static_cast<int>(client.GetError()), c.error);
        EXPECT_EQ(client.GetBuffer(), nullptr);
        EXPECT_EQ(out.GetData(), nullptr);
        // Closing makes the script's next send fail, which ends SendUntilClosed before its limit.
        client.Close();
        hostile.Finish();
    }
}

// A server whose queue of connections is full answers no new one: the connect gives up at the
// timeout (a connect left to the system would wait about two minutes here).
TEST(MailConnect, WaitsAtMostTheTimeout) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &at.sin_addr);
    socklen_t len = sizeof at;
    // The port is still 0 here, so the system picks one. getsockname writes it back into the same
    // address, which the connects below then use.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len), 0);
    std::vector<int> queued;
    for (int i = 0; i < 4; ++i) {  // fill the queue; connects that do not complete are fine
        // Non-blocking, because a connect that the full queue leaves pending would otherwise stop
        // the test here.
        int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        connect(c, reinterpret_cast<sockaddr*>(&at), sizeof at);
        queued.push_back(c);
    }
    // Lets the connects that still fit settle in the queue before the one under test is tried.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    CMailSocket socket;
    socket.SetTimeout(300);
    EXPECT_EQ(socket.Connect("127.0.0.1", ntohs(at.sin_port)), 0);
    EXPECT_EQ(socket.GetError(), MailLibError::kTransferFailed);
    for (int c : queued) close(c);
    close(listener);
}

TEST_F(LoopbackMail, ConnectFailures) {
    uint16_t port;
    {
        // The inner scope destroys this server before the connect, so nothing listens on the port
        // any more.
        CannedServer closed("127.0.0.1", 0);  // a port that was free a moment ago
        port = closed.port();
    }
    CMailSocket socket;
    socket.SetTimeout(1000);
    EXPECT_EQ(socket.Connect("127.0.0.1", port), 0);
    EXPECT_EQ(socket.GetError(), MailLibError::kTransferFailed);
    // A failed connect leaves the socket unconnected, and the error of the Send replaces the one
    // from Connect.
    EXPECT_EQ(socket.Send("x", 1), 0);
    EXPECT_EQ(socket.GetError(), MailLibError::kNotConnected);
}

}  // namespace
