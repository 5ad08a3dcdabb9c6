#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "server/server.h"
#include "tests/server/test_env.h"
#include "tktools/exceptions.h"

namespace {

// A fresh request's response, buffering as at the start of a request, captured to a file.
class ResponseTest : public ::testing::Test {
protected:
    void SetUp() override { out.BeginOutputBuffering(true, 65536); }
    ScopedCgiEnv env{{"SCRIPT_NAME", "/app/db"}};
    HServer server;
    HResponse& out = server.GetRequest().GetResponse();
    CapturedOutput captured{out};
};

TEST_F(ResponseTest, HtmlPageHeaderOrderWithLateCookie) {
    server.PrintDefaultHeaders();
    out.PutPageText("<html>body\n");
    server.GetRequest().GetCookies().SetCookie("DBSESSID", "abc", 0, "/", nullptr, true);  // after the body began
    server.PrintDefaultHeaders();  // a second call writes nothing
    out.FlushOutput();
    EXPECT_EQ(captured.Bytes(),
              "X-Torvik-Forward: 1\r\n"
              "Set-Cookie: DBSESSID=abc; path=/; HttpOnly; SameSite=Lax\r\n"
              "X-Content-Type-Options: nosniff\r\n"
              "X-Frame-Options: SAMEORIGIN\r\n"
              "Cache-Control: no-store\r\n"
              "Content-Type: text/html; charset=Shift_JIS\r\n"
              "\r\n"
              "<html>body\r\n");
}

TEST_F(ResponseTest, OwnContentTypeGoesOutAsRawBlocks) {
    ScopedCgiEnv agent({{"HTTP_USER_AGENT", "Mozilla/5.0 Firefox/115.0"}});
    out.SetForwardHeader(false);
    out.PutPageText("pre\n");
    server.PrintHeaders("text/csv");
    server.PrintContentDisposition("a b.csv");
    out.PutPageText("x,y\n");
    out.FlushBodyChunk();
    out.PutPageText("tail");
    out.FlushOutput();
    EXPECT_EQ(captured.Bytes(),
              "pre\r\n"
              "X-Content-Type-Options: nosniff\r\n"
              "X-Frame-Options: SAMEORIGIN\r\n"
              "Cache-Control: no-store\r\n"
              "Content-Type: text/csv\r\n\r\n"
              "Content-Disposition: attachment; filename=a b.csv; filename*=UTF-8''a%20b.csv\r\n"
              "x,y\r\n\n"  // the chunk ends with a bare line feed
              "tail");
    EXPECT_FALSE(server.IsHtmlPage());
}

TEST_F(ResponseTest, ContentDispositionByBrowser) {
    struct {
        const char* agent;
        const char* name;
        const char* expected;
    } cases[] = {
        {"Mozilla/5.0 Safari/605", "r.csv", "Content-Disposition: attachment; filename=r.csv; filename*=UTF-8''r.csv\r\n"},
        // A Japanese name in Shift_JIS bytes, and the same in UTF-8 for every browser: "資料.txt"
        {"Mozilla/5.0 Chrome/120.0 Safari/537.36", "\x8e\x91\x97\xbf.txt",
         "Content-Disposition: attachment; filename=\x8e\x91\x97\xbf.txt; filename*=UTF-8''%E8%B3%87%E6%96%99.txt\r\n"},
        {"Mozilla/5.0 Firefox/115.0", "\x8e\x91\x97\xbf.txt",
         "Content-Disposition: attachment; filename=\x8e\x91\x97\xbf.txt; filename*=UTF-8''%E8%B3%87%E6%96%99.txt\r\n"},
        {"Mozilla/5.0 Safari/605", nullptr, "Content-Disposition: attachment;\r\n"},
        {"Mozilla/5.0 Safari/605", "", "Content-Disposition: attachment;\r\n"},
        // Neither can end the name and add parameters of its own; the double-byte name keeps its
        // backslash trail byte ("表").
        {"Mozilla/5.0 Safari/605", "a\";filename=x.exe;\x95\\.txt",
         "Content-Disposition: attachment; filename=a__filename=x.exe_\x95\\.txt; "
         "filename*=UTF-8''a%22%3Bfilename%3Dx.exe%3B%E8%A1%A8.txt\r\n"},
    };
    for (const auto& c : cases) {
        setenv("HTTP_USER_AGENT", c.agent, 1);
        HServer server;
        CapturedOutput out(server.GetRequest().GetResponse());
        server.PrintContentDisposition(c.name);
        EXPECT_EQ(out.Bytes(), c.expected) << c.agent;
    }
}

TEST_F(ResponseTest, NoContentDispositionForMsie55) {
    ScopedCgiEnv agent({{"HTTP_USER_AGENT", "Mozilla/4.0 (compatible; MSIE 5.5)"}});
    out.BeginOutputBuffering(false, 0);
    server.PrintContentDisposition("r.csv");
    EXPECT_EQ(captured.Bytes(), "");
}

// A value that reaches a header line from a template, an upload or the CGI environment keeps
// to its line: every control character in it becomes a space.
TEST_F(ResponseTest, HeaderValuesNeverBreakTheirLine) {
    out.SetForwardHeader(false);
    server.PrintHeaders("text/csv\r\nSet-Cookie: a=1");
    server.PrintContentDisposition("r\n\x01.csv");
    out.FlushOutput();
    EXPECT_EQ(captured.Bytes(),
              "X-Content-Type-Options: nosniff\r\n"
              "X-Frame-Options: SAMEORIGIN\r\n"
              "Cache-Control: no-store\r\n"
              "Content-Type: text/csv  Set-Cookie: a=1\r\n\r\n"
              "Content-Disposition: attachment; filename=r  .csv; filename*=UTF-8''r%0A%01.csv\r\n");
    EXPECT_EQ(FormatHeaderLine("X-Name", std::string("a\0b\tc\x7F", 6)), "X-Name: a b c \n");
}

// The redirect's Location is the path of SCRIPT_NAME's folder: neither SERVER_NAME (taken from
// the request's Host header where no name is configured) nor the port chooses a host, and a line
// break in any of them stays inside the Location line.
TEST(RedirectLocation, EnvironmentValuesStayInTheirLine) {
    struct Case {
        const char* name;
        const char* port;
        const char* script;
        const char* location;
    } cases[] = {
        {"h\r\nSet-Cookie: x=1", "80", "/app/db", "Location: /app/db?\r\n"},
        {"h", "81\r\nX: y", "/app/db", "Location: /app/db?\r\n"},
        {"h", "80", "/a\nX: y/db", "Location: /a X: y/db?\r\n"},
        {"evil.example", "443", "/app/db", "Location: /app/db?\r\n"},
        // A path a browser would read as another server's is no base.
        {"h", "80", "//evil.example/db", "Location: db?\r\n"},
    };
    for (const Case& c : cases) {
        ScopedCgiEnv env({{"SERVER_NAME", c.name}, {"SERVER_PORT", c.port}, {"SCRIPT_NAME", c.script}});
        HServer server;
        server.SetProgramFileName("db");
        CapturedOutput captured(server.GetRequest().GetResponse());
        server.Redirect();
        server.GetRequest().GetResponse().FlushOutput();
        std::string bytes = captured.Bytes();
        EXPECT_NE(bytes.find(c.location), std::string::npos) << bytes;
        // Six header lines and the blank line: nothing was split off.
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 6) << bytes;
    }
}

TEST_F(ResponseTest, DebugIniSetsFrameOptions) {
    struct {
        const char* ini;
        const char* expectedLine;
    } cases[] = {
        {"[Server]\nXFrameOptions=\n", ""},
        {"[Server]\nxframeoptions=\"  DENY  \"\n", "X-Frame-Options: DENY\r\n"},
        // Read as an INI file: comments and quotes are not part of the value.
        {"; settings\r\n[Server]\r\nXFrameOptions=DENY ; no frames\r\n", "X-Frame-Options: DENY\r\n"},
        {"[Server]\nXFrameOptions='ALLOW-FROM https://a.example/;x'\n",
         "X-Frame-Options: ALLOW-FROM https://a.example/;x\r\n"},
        {"[Other]\nXFrameOptions=DENY\n", "X-Frame-Options: SAMEORIGIN\r\n"},
        {"[Server]\nXFrameOptions=DENY\nXFrameOptions=ALLOW-FROM x\n", "X-Frame-Options: ALLOW-FROM x\r\n"},
        {nullptr, "X-Frame-Options: SAMEORIGIN\r\n"},
    };
    auto dir = std::filesystem::temp_directory_path() / ("ini" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    for (const auto& c : cases) {
        std::filesystem::remove(dir / "debug.ini");
        if (c.ini) std::ofstream(dir / "debug.ini") << c.ini;
        HServer server;
        CapturedOutput out(server.GetRequest().GetResponse());
        server.ReadDebugIni(dir.string());
        server.PrintFrameOptionsHeader();
        server.PrintFrameOptionsHeader();
        // The no-store line goes with it, once however often it is asked for.
        EXPECT_EQ(out.Bytes(), std::string(c.expectedLine) + "Cache-Control: no-store\r\n") << (c.ini ? c.ini : "(no file)");
    }
    std::filesystem::remove_all(dir);
}

// A UTF-8 body: its mark first, then every text converted, chunks and all; an error page after
// it (DropPage) is Shift_JIS again.
TEST_F(ResponseTest, Utf8BodyAfterItsHeaders) {
    ScopedCgiEnv agent({{"HTTP_USER_AGENT", "Mozilla/5.0 Firefox/115.0"}});
    out.SetForwardHeader(false);
    server.PrintHeaders("text/csv; charset=UTF-8");
    out.BeginUtf8Body();
    out.BeginUtf8Body();  // one mark only
    out.PutPageText("\"\x8E\x52\x93\x63\",\"");  // "山田","
    out.FlushBodyChunk();
    out.PutPageText("\xB6\x87\x40\"\n");  // ｶ①"
    out.FlushOutput();
    EXPECT_EQ(captured.Bytes(),
              "X-Content-Type-Options: nosniff\r\n"
              "X-Frame-Options: SAMEORIGIN\r\n"
              "Cache-Control: no-store\r\n"
              "Content-Type: text/csv; charset=UTF-8\r\n\r\n"
              "\xEF\xBB\xBF\"\xE5\xB1\xB1\xE7\x94\xB0\",\"\n"
              "\xEF\xBD\xB6\xE2\x91\xA0\"\r\n");
    out.PutPageText("\x8E\x52");
    out.DropPage();
    EXPECT_FALSE(out.IsUtf8Body());
    out.PutPageText("\x8E\x52");
    EXPECT_EQ(out.GetPageText(), "\x8E\x52");
}

// An XML answer leaves out the control characters no XML document may hold, whatever writes
// them; other bodies keep them.
TEST(XmlBody, LeavesOutControlCharactersXmlRefuses) {
    const std::string hostile = "<t>a\x01" "b\x08\x0B\x0C\x1B\x1F\t\r\n\x8E\x52\x7F</t>";
    struct Case {
        const char* type;  // null: the default HTML page
        bool xml;
    } cases[] = {{"text/xml; charset=Shift_JIS", true},
                 {"application/rss+xml; charset=UTF-8", true},
                 {"Application/XML", true},
                 {"text/csv", false},
                 {nullptr, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type != nullptr ? c.type : "html");
        HServer server;
        HResponse& out = server.GetRequest().GetResponse();
        out.BeginOutputBuffering(true, 1024);
        CapturedOutput captured{out};
        server.PrintHeaders(c.type);
        const size_t start = out.GetPageText().size();
        out.PutPageText(hostile);
        out.PrintEscaped("\x02&\x03", true, false);
        out.BeginUtf8Body();
        out.PutPageText("\x8E\x52\x04");
        const std::string body = out.GetPageText().substr(start);
        if (c.xml)
            EXPECT_EQ(body, "<t>ab\t\r\n\x8E\x52\x7F</t>&amp;\xEF\xBB\xBF\xE5\xB1\xB1");
        else
            // The escaper leaves control bytes out of every page; raw page text keeps them.
            EXPECT_EQ(body, hostile + "&amp;\xEF\xBB\xBF\xE5\xB1\xB1\x04");
        out.DropPage();
        out.PutPageText("\x01");
        EXPECT_EQ(out.GetPageText(), "\x01") << "a dropped page ends the XML body";
    }
}

TEST_F(ResponseTest, UnbufferedOutputGoesStraightOut) {
    out.PutPageText("kept? no\n");
    out.BeginOutputBuffering(false, 0);
    out.PutPageText("a\n");
    out.PutPageInt(-42);
    out.PutPageBlock("\nblock\n");
    EXPECT_EQ(captured.Bytes(), "a\r\n-42\r\nblock\r\n");
    out.FlushOutput();
    EXPECT_EQ(captured.Bytes(), "a\r\n-42\r\nblock\r\n");
}

TEST_F(ResponseTest, ResetKeepsNothingAndTakeHeaderCopies) {
    server.GetRequest().GetCookies().SetCookie("A", "1", 0, "", nullptr, false);
    std::string header;
    out.TakeHeaderText(header);
    EXPECT_EQ(header, "Set-Cookie: A=1; SameSite=Lax\r\n");
    out.PutPageText("page");
    out.ResetOutput();
    out.FlushOutput();
    EXPECT_EQ(captured.Bytes(), "");
}

TEST_F(ResponseTest, PrintEscapedWritesEscapedPageText) {
    out.PrintEscaped("page=<x\">&'\r\n", false, false);
    EXPECT_EQ(out.GetPageText(), "page=&lt;x&quot;&gt;&amp;'\n");
}

// Page text past the bound is the no-memory error, raised before anything of it is added.
TEST_F(ResponseTest, PageTextPastItsBoundIsRefusedWhole) {
    out.SetPageLimit(10);
    out.PutPageText("12345678");
    EXPECT_THROW(out.PutPageText("abc"), HBadAllocException);
    EXPECT_THROW(out.PrintEscaped("abc", true, true), HBadAllocException);
    out.PutPageText("90");
    EXPECT_EQ(out.GetPageText(), "1234567890");
    EXPECT_THROW(out.PutPageText(std::string(100, 'x')), HBadAllocException);
    EXPECT_EQ(out.GetPageText(), "1234567890");
}

}  // namespace
