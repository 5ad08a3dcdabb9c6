// The web server's SCGI header blocks: well-formed blocks parsed in order, every malformed one
// refused, and the reader leaving the body on the socket.
#include "platform/scgi.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Feeds header blocks to ParseScgiHeaders, whole netstrings to ReadScgiHeaders, and parsed headers
// to ScgiEnvironment. A block is a run of names and values, each ended by a NUL, with
// CONTENT_LENGTH first and an SCGI mark of 1; the netstring puts the block's length and a colon
// before it and a comma after. ReadFrom sends text through a socket pair and reports what the
// reader left unread. A last test tells a listening socket from other descriptors.
struct BlockCase {
    const char* what;
    std::string block;
    bool ok;
};

TEST(ScgiHeaders, AcceptsWellFormedBlocksAndRefusesTheRest) {
    // The literals are split after \0 because a digit right behind it would join the octal escape:
    // "\012" is a single newline byte, not NUL, 1, 2. The s suffix keeps the bytes past the first
    // NUL, which a plain C string would lose.
    const BlockCase cases[] = {
        {"plain request", "CONTENT_LENGTH\0" "0\0SCGI\0" "1\0REQUEST_METHOD\0GET\0"s, true},
        {"empty value", "CONTENT_LENGTH\0" "12\0SCGI\0" "1\0QUERY_STRING\0\0"s, true},
        {"value with '='", "CONTENT_LENGTH\0" "0\0SCGI\0" "1\0QUERY_STRING\0page=a&b=c\0"s, true},
        {"length not first", "SCGI\0" "1\0CONTENT_LENGTH\0" "0\0"s, false},
        {"length not a number", "CONTENT_LENGTH\0" "-1\0SCGI\0" "1\0"s, false},
        {"empty length", "CONTENT_LENGTH\0\0SCGI\0" "1\0"s, false},
        {"no SCGI mark", "CONTENT_LENGTH\0" "0\0"s, false},
        {"wrong SCGI mark", "CONTENT_LENGTH\0" "0\0SCGI\0" "2\0"s, false},
        {"unterminated value", "CONTENT_LENGTH\0" "0\0SCGI\0" "1"s, false},
        {"name without value", "CONTENT_LENGTH\0" "0\0SCGI\0" "1\0PATH"s, false},
        {"empty name", "CONTENT_LENGTH\0" "0\0SCGI\0" "1\0\0x\0"s, false},
        {"name with '='", "CONTENT_LENGTH\0" "0\0SCGI\0" "1\0A=B\0x\0"s, false},
        {"empty block", ""s, false},
    };
    for (const BlockCase& c : cases) {
        platform::ScgiHeaders headers;
        EXPECT_EQ(platform::ParseScgiHeaders(c.block, headers), c.ok) << c.what;
    }
    platform::ScgiHeaders headers;
    const std::string block = "CONTENT_LENGTH\0" "3\0SCGI\0" "1\0QUERY_STRING\0\0"s;
    ASSERT_TRUE(platform::ParseScgiHeaders(block, headers));
    const platform::ScgiHeaders expected = {{"CONTENT_LENGTH", "3"}, {"SCGI", "1"}, {"QUERY_STRING", ""}};
    EXPECT_EQ(headers, expected);
}

// What the reader takes from a connection that carries text, and what it leaves there.
struct ReadOutcome {
    bool ok;
    std::string rest;
};

ReadOutcome ReadFrom(const std::string& sent) {
    int pair[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // The text is written in full before anything reads it, which works in one thread because
    // these short texts fit the socket's buffer. Shutting down the writing side next gives the
    // reader an end of stream; without it the cut-short case and the loop below would wait for
    // more bytes.
    EXPECT_EQ(::write(pair[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    ::shutdown(pair[1], SHUT_WR);
    platform::ScgiHeaders headers;
    std::string block;
    ReadOutcome out;
    out.ok = platform::ReadScgiHeaders(pair[0], block, headers);
    char buf[256];
    ssize_t n;
    while ((n = ::read(pair[0], buf, sizeof buf)) > 0) out.rest.append(buf, static_cast<size_t>(n));
    ::close(pair[0]);
    ::close(pair[1]);
    return out;
}

TEST(ScgiHeaders, ReaderTakesTheNetstringAndLeavesTheBody) {
    const std::string block = "CONTENT_LENGTH\0" "5\0SCGI\0" "1\0"s;
    // With its NULs the block is 15 + 2 + 5 + 2 = 24 bytes, so the netstring starts with "24:".
    const std::string netstring = std::to_string(block.size()) + ":" + block + ",";
    struct Case {
        const char* what;
        std::string sent;
        ReadOutcome expected;
    } cases[] = {  // what is left on the socket is compared where the read succeeds
        {"body follows", netstring + "a=b&c", {true, "a=b&c"}},
        {"cut short", netstring.substr(0, netstring.size() - 3), {false, ""}},
        {"no comma", netstring.substr(0, netstring.size() - 1) + ";body", {false, ""}},
        {"length not a number", "2x:" + block + ",", {false, ""}},
        {"no length", ":" + block + ",", {false, ""}},
        {"length over the bound", "99999999:" + block, {false, ""}},
        {"nine digits", "123456789:", {false, ""}},
    };
    for (const Case& c : cases) {
        const ReadOutcome got = ReadFrom(c.sent);
        EXPECT_EQ(got.ok, c.expected.ok) << c.what;
        if (c.expected.ok) {
            EXPECT_EQ(got.rest, c.expected.rest) << c.what;
        }
    }
}

// The request's environment is made in the block itself; a repeated name keeps its last value, as
// setenv would have made it, and the protocol's own mark is no variable of the request.
TEST(ScgiHeaders, EnvironmentIsMadeInPlaceWithTheLastValueOfEachName) {
    // QUERY_STRING comes twice, first as a=b and then empty: the result keeps its first place,
    // ahead of HTTP_X, with the last value. NAME=value fits where the pair lay, as '=' takes the
    // one byte of the NUL between them.
    std::string block = "CONTENT_LENGTH\0" "0\0SCGI\0" "1\0QUERY_STRING\0a=b\0HTTP_X\0one\0QUERY_STRING\0\0"s;
    platform::ScgiHeaders headers;
    ASSERT_TRUE(platform::ParseScgiHeaders(block, headers));
    std::vector<char*> entries;
    platform::ScgiEnvironment(block, headers, entries);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back(), nullptr);
    std::vector<std::string> got;
    // The loop stops before the closing null. The other entries must point into block, so block
    // has to outlive them.
    for (size_t i = 0; i + 1 < entries.size(); ++i) {
        EXPECT_TRUE(entries[i] >= block.data() && entries[i] < block.data() + block.size()) << entries[i];
        got.emplace_back(entries[i]);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"CONTENT_LENGTH=0", "QUERY_STRING=", "HTTP_X=one"}));
}

TEST(ScgiHeaders, OnlyAListeningSocketIsTakenForTheServersSocket) {
    const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    ASSERT_EQ(::listen(listening, 1), 0);  // bound to a free port by the listen itself
    EXPECT_TRUE(platform::IsListeningSocket(listening));
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // A connected socket is a socket but does not listen; the pipe below is no socket at all.
    EXPECT_FALSE(platform::IsListeningSocket(pair[0]));
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    EXPECT_FALSE(platform::IsListeningSocket(pipeFds[0]));
    for (int fd : {listening, pair[0], pair[1], pipeFds[0], pipeFds[1]}) ::close(fd);
}

}  // namespace
