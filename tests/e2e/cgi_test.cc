// `db` run directly as a CGI program: header bytes of GET, HEAD and POST, the redirect after a
// POST, refused and missing pages, error pages, and the command-line mode.
#include <fstream>

#include "tests/e2e/program_dir.h"
#include "tests/e2e/stores.h"
#include "tests/support/python_oracle.h"

namespace {

using e2e::CgiEnv;
using e2e::ProgramDir;


// A guest's request: the header naming no user comes with the forward line.
const std::string kHeaders =
    "X-Torvik-Forward: 1\r\n"
    "X-TorvikLogin: 1\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "X-Frame-Options: SAMEORIGIN\r\n"
    "Cache-Control: no-store\r\n"
    "Content-Type: text/html; charset=Shift_JIS\r\n"
    "\r\n";
// A guest on a page that passes the access gate: the gate switches the forward line off.
const std::string kGatedGuestHeaders = kHeaders.substr(kHeaders.find('\n') + 1);
const std::string kFooter = "<div class=\"footer\">8.1.2.20160914042237<br>All rights reserved.</div>\r\n";

std::string Redirect(const std::string& cookies, const std::string& location) {
    return "Status: 302\r\n"
           "Content-Length: 0\r\n"
           "X-Torvik-Forward: 1\r\n"
           "Content-Type: text/html; charset=Shift_JIS\r\n"
           "X-TorvikLogin: 1\r\n" +
           cookies + "Location: " + location + "\r\n\r\n";
}

class CgiTest : public ::testing::Test {
protected:
    e2e::Result Get(const std::string& query, std::map<std::string, std::string> extra = {}) {
        auto env = CgiEnv("GET", query);
        for (auto& [k, v] : extra) env[k] = v;
        return e2e::Run(dir.Program(), {}, env);
    }
    e2e::Result Post(const std::string& body, std::map<std::string, std::string> extra = {},
                     const std::string& type = "application/x-www-form-urlencoded") {
        auto env = CgiEnv("POST", "");
        env["CONTENT_TYPE"] = type;
        env["CONTENT_LENGTH"] = std::to_string(body.size());
        for (auto& [k, v] : extra) env[k] = v;
        return e2e::Run(dir.Program(), {}, env, body);
    }
    ProgramDir dir;
};

TEST_F(CgiTest, GetHeadAndPostBytes) {
    auto get = Get("page=Plain");
    EXPECT_EQ(get.status, 0);
    EXPECT_EQ(get.out, kHeaders + "hello\r\n" + kFooter);

    auto head = e2e::Run(dir.Program(), {}, CgiEnv("HEAD", "page=Plain"));
    EXPECT_EQ(head.status, 0);
    EXPECT_EQ(head.out, kHeaders);

    // A POST whose template writes no headers ends in a redirect to the program.
    auto post = Post("page=Plain");
    EXPECT_EQ(post.status, 0);
    EXPECT_EQ(post.out, Redirect("", "/app/db?"));
}

TEST_F(CgiTest, PageAskedWithCtGetsTheFrameHeadersUnlessItWritesItsOwn) {
    // An HTML page that writes no headers goes out behind the frame's block, as without "ct".
    auto plain = Get("page=Plain&ct=1");
    EXPECT_EQ(plain.out, kHeaders + "hello\r\n");

    // With a session: its cookie, the security headers and the type all stay header lines.
    auto env = CgiEnv("GET", "page=Plain&ct=1");
    env.erase(e2e::kSessionless);
    auto session = e2e::Run(dir.Program(), {}, env);
    const size_t end = session.out.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << session.out;
    const std::string head = session.out.substr(0, end + 2);
    for (const char* line : {"Set-Cookie: DBSESSID=", "; HttpOnly", "X-Content-Type-Options: nosniff\r\n",
                             "X-Frame-Options: SAMEORIGIN\r\n", "Cache-Control: no-store\r\n",
                             "Content-Type: text/html; charset=Shift_JIS\r\n"})
        EXPECT_NE(head.find(line), std::string::npos) << line << "\n" << session.out;
    EXPECT_EQ(session.out.substr(end + 4), "hello\r\n");

    // A page that names its own type keeps it, once.
    auto own = Get("page=AjaxLogout&ct=1");
    EXPECT_EQ(own.out.find("Content-Type: "), own.out.rfind("Content-Type: ")) << own.out;
    EXPECT_NE(own.out.find("Content-Type: text/plain; charset=Shift_JIS\r\n\r\n"), std::string::npos) << own.out;
}

TEST_F(CgiTest, RedirectAfterPostCarriesTheCookiesSetByThePage) {
    auto post = Post("page=SetCookie");
    EXPECT_EQ(post.out, Redirect("Set-Cookie: Flavour=plain; path=/app/; SameSite=Lax\r\n", "/app/db?"));
    EXPECT_EQ(post.out.find("never sent"), std::string::npos);
}

TEST_F(CgiTest, RedirectTargets) {
    struct Case {
        const char* to;  // URL-encoded in the body
        const char* location;
    } cases[] = {
        {"https%3A%2F%2Fother.example%2Fp%3Fq%3D1", "https://other.example/p?q=1"},
        {"http%3A%2F%2Fother.example%2F", "http://other.example/"},
        {"ftp%3A%2F%2Fh%2Ff", "ftp://h/f"},
        {"db%3Fpage%3DX", "/app/db?page=X"},
        // Line breaks cannot start a header line of their own.
        {"a%0D%0ASet-Cookie%3A+x%3D1", "/app/a  Set-Cookie: x=1"},
        // Not a scheme: the text before "://" holds a character a scheme cannot.
        {"a%2Fb%3A%2F%2Fc", "/app/a/b://c"},
    };
    for (const Case& c : cases) {
        auto post = Post(std::string("page=GoTo&to=") + c.to);
        EXPECT_EQ(post.out, Redirect("", c.location)) << c.to;
    }
}

TEST_F(CgiTest, RefererChoosesTheBaseOnlyWhenItIsThisServer) {
    struct Case {
        const char* referer;
        const char* location;
    } cases[] = {
        {"http://127.0.0.1:8080/other/db?page=X", "/other/db?"},
        {"http://evil.example/db?page=X", "/app/db?"},
        {"http://127.0.0.1:9999/other/db", "/app/db?"},
        {"http://127.0.0.1.evil.example:8080/db", "/app/db?"},
        {"http://user@127.0.0.1:8080/other/db", "/app/db?"},
        {"https://127.0.0.1/other/db", "/app/db?"},
        // A path a browser would read as another server's.
        {"http://127.0.0.1:8080//evil.example/db", "/app/db?"},
        {"http://127.0.0.1:8080/\\evil.example/db", "/app/db?"},
    };
    for (const Case& c : cases) {
        auto post = Post("page=Plain", {{"HTTP_REFERER", c.referer}});
        EXPECT_EQ(post.out, Redirect("", c.location)) << c.referer;
    }
    // Where no server name is configured the web server takes SERVER_NAME from the request's Host
    // header: it chooses no host of the redirect, with or without a Referer naming it.
    auto hosted = Post("page=Plain", {{"SERVER_NAME", "evil.example"}, {"SERVER_PORT", "80"}});
    EXPECT_EQ(hosted.out, Redirect("", "/app/db?"));
    hosted = Post("page=Plain", {{"SERVER_NAME", "evil.example"}, {"SERVER_PORT", "80"},
                                 {"HTTP_REFERER", "http://evil.example/other/db"}});
    EXPECT_EQ(hosted.out, Redirect("", "/other/db?"));
}

TEST_F(CgiTest, RefusedAndMissingPageNames) {
    // Something a refused name could reach, were it not refused.
    std::ofstream(dir.Root() / "tva/x.html") << "escaped\n";
    struct Case {
        const char* body;
        const char* line;
    } cases[] = {
        {"page=..%2Fx", "page=../x"},
        {"page=a.b", "page=a.b"},
        {"page=..%5Cx", "page=..\\x"},
        {"page=NoSuchPage", "page=NoSuchPage"},
        {"page=%3Cb%3E", "page=&lt;b&gt;"},
    };
    // Each is a page that is not there: the error page, with the status that says so, by GET
    // and by POST alike.
    for (const Case& c : cases) {
        for (const auto& answer : {Post(c.body), Get(c.body)}) {
            const std::string head = answer.out.substr(0, answer.out.find("\r\n\r\n") + 2);
            EXPECT_NE(head.find("\r\nX-Torvik-Error: 503\r\nStatus: 404 Not Found\r\n"), std::string::npos)
                << c.line << "\n" << answer.out;
            EXPECT_EQ(head.find("Status: 302"), std::string::npos) << c.line;
            EXPECT_NE(answer.out.find("503</p>"), std::string::npos) << c.line << "\n" << answer.out;
            EXPECT_EQ(answer.out.find("escaped"), std::string::npos) << c.line;
        }
    }
}

TEST_F(CgiTest, ThrownCodesShowTheirErrorPage) {
    // With "ct" the template writes its own headers: the error comes before any, so the error
    // line leads and the text the page had written is not sent as header lines.
    auto deep = Get("page=Deep&ct=1");
    EXPECT_EQ(deep.out.rfind("X-Torvik-Forward: 1\r\nX-TorvikLogin: 1\r\nX-Torvik-Error: 301\r\nX-Content-Type-Options: nosniff\r\n", 0), 0u)
        << deep.out;
    EXPECT_EQ(deep.out.find("leaked"), std::string::npos);
    EXPECT_NE(deep.out.find("301</p>"), std::string::npos);

    // Without "ct" the headers and the page text were still in the buffer: the error page
    // replaces them whole, with its error line, and nothing of the page goes out.
    auto plain = Get("page=Deep");
    EXPECT_EQ(plain.out.rfind("X-Torvik-Forward: 1\r\nX-TorvikLogin: 1\r\nX-Torvik-Error: 301\r\n", 0), 0u)
        << plain.out;
    EXPECT_EQ(plain.out.find("leaked"), std::string::npos);
    EXPECT_NE(plain.out.find("301</p>"), std::string::npos);

    // A template that does not load (a syntax error) has written nothing: the default headers
    // of the GET are taken back, and the error line leads, with or without "ct".
    for (const char* query : {"page=Unbalanced", "page=Unbalanced&ct=1"}) {
        auto bad = Get(query);
        EXPECT_EQ(bad.out.rfind("X-Torvik-Forward: 1\r\nX-TorvikLogin: 1\r\nX-Torvik-Error: 301\r\n"
                                "X-Content-Type-Options: nosniff\r\n", 0), 0u)
            << query << "\n" << bad.out;
        EXPECT_EQ(bad.out.find("Content-Type: "), bad.out.rfind("Content-Type: ")) << bad.out;
        EXPECT_EQ(bad.out.find("before the mistake"), std::string::npos);
        EXPECT_NE(bad.out.find("301</p>"), std::string::npos);
    }

    auto xml = Get("page=Deep&ViewXML=1");
    EXPECT_NE(xml.out.find("<error code=\"301\">"), std::string::npos);

    // An upload cut short: no header was written before the page, so the error line leads.
    std::string body = "--XYZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nvalue";
    auto cut = Post(body, {}, "multipart/form-data; boundary=XYZ");
    EXPECT_EQ(cut.status, 0);
    EXPECT_EQ(cut.out.rfind("X-Torvik-Forward: 1\r\nX-TorvikLogin: 1\r\nX-Torvik-Error: 10302\r\nX-Content-Type-Options: nosniff\r\n", 0), 0u)
        << cut.out;
    // The warning page, and the footer once.
    EXPECT_NE(cut.out.find("10302</p>"), std::string::npos);
    EXPECT_EQ(cut.out.find(kFooter), cut.out.rfind(kFooter));
}

TEST_F(CgiTest, CommandLine) {
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        int status;
        std::string out;  // exact, or the start of a page when it ends in '*'
    } cases[] = {
        {{"-v"}, {}, 0, "8102"},
        // Version only as the first argument and in small letters; otherwise a GET of the index,
        // which on this installation without an administrator password is the page that sets it.
        {{"-V"}, {{e2e::kSessionless, "1"}}, 0, kHeaders + "*"},
        {{"-v"}, {{"REQUEST_METHOD", "GET"}, {e2e::kSessionless, "1"}}, 0, kHeaders + "*"},
        {{"-v"}, {{"REQUEST_METHOD", ""}, {e2e::kSessionless, "1"}}, 0, kHeaders + "*"},
        // Jobs that fail report their code and never the status 0; codes above 255 would wrap.
        // An export without "-l" names no library of the list.
        {{"-csv", "-v"}, {}, 255, "Error (code:501)\n"},
        {{"-CSV", "-I", "/nonexistent/in.csv", "-L", "1"}, {}, 255, "Error (code:10603)\n"},
        {{"-csv", "-i", "-l"}, {}, 255, "Error (code:10603)\n"},
    };
    for (const Case& c : cases) {
        auto r = e2e::Run(dir.Program(), c.args, c.env);
        std::string label = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(r.status, c.status) << label;
        if (!c.out.empty() && c.out.back() == '*') {
            EXPECT_EQ(r.out.rfind(c.out.substr(0, c.out.size() - 1), 0), 0u) << label << r.out;
        } else {
            EXPECT_EQ(r.out, c.out) << label;
        }
    }
}

// A failing user-sync request (a ticket that is none) answers with XML that a standard parser
// reads: the root element, the code and the message, and no HTML around it.
TEST_F(CgiTest, UserSyncErrorIsXmlThatMinidomParses) {
    auto post = Post("page=DBPellamUserSync&auth=x&users=%3Cusers%2F%3E");
    size_t blank = post.out.find("\r\n\r\n");
    ASSERT_NE(blank, std::string::npos) << post.out;
    std::string head = post.out.substr(0, blank + 2), body = post.out.substr(blank + 4);
    EXPECT_NE(head.find("Content-Type: application/xml\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.find("text/html"), std::string::npos) << head;
    EXPECT_EQ(body.find("footer"), std::string::npos) << body;
    auto rows = oracle::Rows(
        "-c \"import sys, xml.dom.minidom as m; e = m.parseString(sys.stdin.buffer.read()).documentElement; "
        "print(e.tagName, e.getAttribute('status'), e.getAttribute('code'), "
        "e.getAttribute('message').encode('cp932').hex(), sep=chr(9))\"",
        body);
    // "その他のエラー" in Shift_JIS: no page was named.
    EXPECT_EQ(rows, (std::vector<oracle::Row>{{"result", "error", "10112", "82bb82cc91bc82cc83478389815b"}})) << body;
}

// A job's error is printed once and logged in the system log (not the busy code); a log that
// cannot be written changes neither the line nor the exit status.
TEST_F(CgiTest, CommandLineErrorIsPrintedOnceAndLogged) {
    const std::vector<std::string> job = {"-csv", "-i", "/nonexistent/in.csv", "-l", "1"};
    for (int run = 1; run <= 2; ++run) {
        auto r = e2e::Run(dir.Program(), job, {});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, "Error (code:10603)\n");
        EXPECT_EQ(e2e::LastSyslogEntry(dir.Root()), std::to_string(run) + ":31:10603");
    }
    // A log store that is no store: opening it fails inside the error path.
    std::ofstream(dir.Root() / "tva/data/syslog.odb", std::ios::trunc) << "not a store";
    auto r = e2e::Run(dir.Program(), job, {});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "Error (code:10603)\n");
}

}  // namespace
