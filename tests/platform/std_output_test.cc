/*
 * Checks that text written through a text-mode output reaches its file with CR LF line ends, by
 * comparing the bytes with expected ones. Capture ties an output to a temporary file and, in
 * Bytes, flushes the output before reading the file back. The tests mix the three ways of writing
 * (Write, WriteTaking and WriteDirect) because they must share one order of bytes and one memory
 * of whether the last byte was a CR. The last test swaps the file for a pipe without a reader.
 */
#include "platform/std_output.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// Captures what a TextModeOutput writes to a temporary file.
class Capture {
public:
    // m_file is declared before m_out and so is initialized first; swapping the two members would
    // hand fileno an unset pointer.
    Capture() : m_file(std::tmpfile()), m_out(fileno(m_file)) {}
    ~Capture() { std::fclose(m_file); }
    platform::TextModeOutput& out() { return m_out; }
    std::string Bytes() {
        // Without the flush, text still held by the output would be missing from the file.
        m_out.Flush();
        std::string s;
        char buf[4096];
        off_t at = 0;
        ssize_t n;
        // pread takes its own offset and leaves the descriptor's position alone, so reading does
        // not disturb where the output writes next.
        while ((n = pread(fileno(m_file), buf, sizeof buf, at)) > 0) {
            s.append(buf, static_cast<size_t>(n));
            at += n;
        }
        return s;
    }

private:
    FILE* m_file;
    platform::TextModeOutput m_out;
};

struct Case {
    const char* name;
    std::string input;
    std::string expected;
};

TEST(TextModeOutput, TextModeTranslatesLineFeeds) {
    const Case cases[] = {
        {"bare LF", "a\nb\n", "a\r\nb\r\n"},
        {"CR LF stays", "X-Error: 1\r\n", "X-Error: 1\r\n"},
        {"lone CR stays", "a\rb", "a\rb"},
        {"LF LF", "\n\n", "\r\n\r\n"},
        {"CR CR LF unchanged", "\r\r\n", "\r\r\n"},
        {"zero byte passes", std::string("a\0\n", 3), std::string("a\0\r\n", 4)},
        {"leading LF", "\nx", "\r\nx"},
        {"CR LF then LF", "a\r\n\nb", "a\r\n\r\nb"},
        {"no LF at all", "plain text", "plain text"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        Capture cap;
        cap.out().Write(c.input);
        EXPECT_EQ(cap.Bytes(), c.expected) << c.name;
        // Translated in the text's own room, after a CR that ends what went before.
        Capture taking;
        taking.out().Write("\r");
        std::string text = c.input;
        taking.out().WriteTaking(text);
        // The CR already written serves a leading LF, so the one in expected is dropped: "\nx"
        // expects "\r\nx", substr(2) leaves "x", and the file holds "\r" + "\nx".
        const std::string afterCr = c.input.substr(0, 1) == "\n" ? "\n" + c.expected.substr(2) : c.expected;
        EXPECT_EQ(taking.Bytes(), "\r" + afterCr) << c.name << ", taking";
    }
}

// A text of many times the stream's buffer goes out in slices; whichever byte a slice ends on
// (a CR before its LF among them), the bytes are those of the text translated as one piece.
TEST(TextModeOutput, LongTextsTranslateAsOnePiece) {
    std::string input;
    for (int i = 0; input.size() < 200000; ++i) input += std::string(static_cast<size_t>(i % 7), 'x') + (i % 3 ? "\r\n" : "\n");
    std::string expected;
    char last = 0;
    for (char c : input) {
        if (c == '\n' && last != '\r') expected.push_back('\r');
        expected.push_back(c);
        last = c;
    }
    for (size_t shift = 0; shift < 3; ++shift) {
        Capture cap;
        cap.out().Write(input.substr(0, shift));
        cap.out().Write(input.substr(shift));
        EXPECT_EQ(cap.Bytes(), expected) << "first write of " << shift;
        Capture taking;
        taking.out().Write(input.substr(0, shift));
        std::string rest = input.substr(shift);
        taking.out().WriteTaking(rest);
        EXPECT_EQ(taking.Bytes(), expected) << "taking after a first write of " << shift;
    }
}

TEST(TextModeOutput, CarriageReturnIsRememberedAcrossWrites) {
    Capture cap;
    cap.out().Write("line\r");
    // This LF completes the CR still remembered from Write; the next LF follows an LF and gets a
    // CR of its own.
    cap.out().WriteDirect("\n", 1);
    cap.out().Write("\n");
    EXPECT_EQ(cap.Bytes(), "line\r\n\r\n");
}

TEST(TextModeOutput, BinaryModeWritesBareLineFeed) {
    Capture cap;
    cap.out().Write("chunk");
    cap.out().SetBinary(true);
    cap.out().Write("\n");
    cap.out().SetBinary(false);
    cap.out().Write("next\n");
    EXPECT_EQ(cap.Bytes(), "chunk\nnext\r\n");
}

TEST(TextModeOutput, DirectWriteKeepsOrderWithBufferedText) {
    Capture cap;
    cap.out().Write("first\n");
    // The length 7 counts the LF but not the terminating zero; a direct write is translated too.
    cap.out().WriteDirect("second\n", 7);
    cap.out().Write("third");
    EXPECT_EQ(cap.Bytes(), "first\r\nsecond\r\nthird");
}

TEST(TextModeOutput, LargeWritesArriveWhole) {
    Capture cap;
    std::string big(200000, 'x');
    big[100000] = '\n';
    cap.out().Write(big);
    std::string expected = big;
    expected.insert(100000, 1, '\r');
    EXPECT_EQ(cap.Bytes(), expected);
}

// The client hung up: the output's writes fail quietly and the process lives on to clean up.
TEST(TextModeOutput, ReaderGoneFailsTheWriteWithoutKillingTheProcess) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // With no reader left, a write to the pipe fails with EPIPE and raises SIGPIPE, which by
    // default ends the process.
    close(fds[0]);
    {
        platform::TextModeOutput out(fds[1]);
        out.Write(std::string(100000, 'x'));
        out.WriteDirect("block\n", 6);
        out.Flush();
    }
    close(fds[1]);
    // A SIGPIPE that was blocked during the write and left pending would strike once unblocked, so
    // none may remain.
    sigset_t pending;
    ASSERT_EQ(sigpending(&pending), 0);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

}  // namespace
