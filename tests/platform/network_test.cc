// One bounded request-and-reply exchange: replies, refusals, silence and oversized replies.
#include "platform/network.h"

#include "tests/support/canned_server.h"

#include <gtest/gtest.h>

namespace {

// Runs ExchangeOnce against a CannedServer on the loopback address, then checks ResolveIPv4
// against a table of hosts. The server is set up first, on port 0, which lets the system choose a
// free port, and the client takes the number from port(). Serve sets the answer before the
// exchange; Finish, called after it, hands back the request that arrived.
in_addr Loopback() {
    in_addr a;
    inet_pton(AF_INET, "127.0.0.1", &a);
    return a;
}

TEST(ExchangeOnce, SendsTheRequestAndReceivesTheReply) {
    CannedServer server("127.0.0.1", 0);
    ASSERT_EQ(server.error(), 0);
    server.Serve("HTTP/1.0 200 OK\r\n\r\n");
    std::string reply;
    EXPECT_TRUE(platform::ExchangeOnce(Loopback(), server.port(), "HEAD / HTTP/1.0\r\n\r\n", 100, 5000, &reply));
    EXPECT_EQ(server.Finish(), "HEAD / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(reply, "HTTP/1.0 200 OK\r\n\r\n");
}

TEST(ExchangeOnce, KeepsAtMostTheLimit) {
    CannedServer server("127.0.0.1", 0);
    ASSERT_EQ(server.error(), 0);
    // The answer is 5000 bytes against a limit of 64, so the exchange has to succeed with a
    // shortened reply rather than fail.
    server.Serve(std::string(5000, 'x'));
    std::string reply;
    EXPECT_TRUE(platform::ExchangeOnce(Loopback(), server.port(), "GET\r\n\r\n", 64, 5000, &reply));
    server.Finish();
    EXPECT_LE(reply.size(), 64u);
    EXPECT_FALSE(reply.empty());
}

TEST(ExchangeOnce, FailsWithoutAnAnswer) {
    struct Case {
        const char* what;
        CannedServer::Mode mode;
    };
    for (const Case& c : {Case{"closed unanswered", CannedServer::kCloseUnanswered},
                          Case{"silent until the timeout", CannedServer::kStaySilent}}) {
        SCOPED_TRACE(c.what);
        CannedServer server("127.0.0.1", 0);
        ASSERT_EQ(server.error(), 0);
        server.Serve("", c.mode);
        std::string reply;
        // The timeout is 200 here against 5000 above, so the silent case ends soon.
        EXPECT_FALSE(platform::ExchangeOnce(Loopback(), server.port(), "HEAD / HTTP/1.0\r\n\r\n", 100, 200, &reply));
        server.Finish();
    }
}

TEST(ExchangeOnce, FailsWhenRefused) {
    // Declared outside the block because the number must outlive the server: once that is gone
    // nobody listens on the port.
    uint16_t port;
    {
        CannedServer closed("127.0.0.1", 0);  // a port that was free a moment ago
        ASSERT_EQ(closed.error(), 0);
        port = closed.port();
    }
    std::string reply;
    EXPECT_FALSE(platform::ExchangeOnce(Loopback(), port, "x", 100, 2000, &reply));
}

TEST(ResolveIPv4, TakesDottedAddressesAndNames) {
    struct Case {
        std::string host;
        bool found;
        const char* address;
    };
    // The 300-letter name is over the DNS limit of 255 bytes for a whole name, and the 70-letter
    // label over the limit of 63 for one label.
    const Case cases[] = {
        {"127.0.0.1", true, "127.0.0.1"},
        {"10.1.2.3", true, "10.1.2.3"},
        {"localhost", true, "127.0.0.1"},
        {"", false, ""},
        {std::string(300, 'a'), false, ""},
        {std::string(70, 'a') + ".localdomain", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        in_addr a{};
        ASSERT_EQ(platform::ResolveIPv4(c.host.c_str(), &a), c.found);
        if (c.found) {
            char text[INET_ADDRSTRLEN];
            EXPECT_STREQ(inet_ntop(AF_INET, &a, text, sizeof text), c.address);
        }
    }
}

}  // namespace
