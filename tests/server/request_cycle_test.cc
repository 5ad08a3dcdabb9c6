// The request frame's order of work: which requests run a page, commit and close, and what a
// failure before or after the headers leaves in the response.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "server/server.h"
#include "server/system.h"
#include "server/template_engine.h"
#include "tests/server/test_env.h"
#include "tktools/cfxfile.h"
#include "tktools/exceptions.h"

namespace {

namespace fs = std::filesystem;

// Counts the commit and close of the request.
class CountingSystem : public HSystem {
public:
    void Commit() override { ++commits; }
    void Close() override { ++closes; }
    int commits = 0, closes = 0;
};

// A template is its text; a file whose text begins with a number throws that number as an
// error after writing the rest of its text to the page ("partial" when there is none), and
// with "sent " first sends what was buffered and writes the rest unbuffered, as a file answer.
class EchoEngine : public HTemplateEngine {
public:
    void Attach(HServer* server, HSystem*) override { m_server = server; }
    void Load(HStdioFile& file) override {
        HString line;
        m_text.clear();
        while (file.ReadString(line, 1)) m_text += line.GetText();
    }
    void Run() override {
        HResponse& out = m_server->GetRequest().GetResponse();
        std::string text = m_text;
        if (text.rfind("sent ", 0) == 0) {
            out.FlushOutput();
            out.BeginOutputBuffering(false, 0);
            text.erase(0, 5);
        }
        char* rest = nullptr;
        int code = static_cast<int>(std::strtol(text.c_str(), &rest, 10));
        if (code != 0) {
            out.PutPageText(*rest != '\0' ? std::string(rest) : std::string("partial\n"));
            throw HServerException(code);
        }
        out.PutPageText(m_text);
    }
    bool HasBodyBegun() override { return false; }
    HValue GetValue(const char*) override { return HValue(); }
    void SetVariable(const char*, const HValue&) override {}

private:
    HServer* m_server = nullptr;
    std::string m_text;
};

class RequestCycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("cycle-" + std::to_string(::getpid()));
        fs::create_directories(m_dir / "page");
        Page("Index", "index page\n");
        Page("Error", "error page\n");
        Page("ErrorWarning", "warning page\n");
        Page("Fail", "501");
        SetTemplateEngine(&m_engine);
    }
    void TearDown() override {
        SetTemplateEngine(nullptr);
        fs::remove_all(m_dir);
    }
    void Page(const char* name, const char* text) { std::ofstream(m_dir / "page" / (std::string(name) + ".html")) << text; }
    std::string RunRequest(HServer& server) {
        CapturedOutput out(server.GetRequest().GetResponse());
        std::string program = (m_dir / "prog").string();
        char* argv[] = {program.data(), nullptr};
        server.Run(1, argv);
        return out.Bytes();
    }

    fs::path m_dir;
    EchoEngine m_engine;
};

const char kHeaders[] =
    "X-Content-Type-Options: nosniff\r\nX-Frame-Options: SAMEORIGIN\r\nCache-Control: no-store\r\n"
    "Content-Type: text/html; charset=Shift_JIS\r\n\r\n";

TEST_F(RequestCycleTest, WhatEachMethodRuns) {
    struct Case {
        const char* method;
        const char* query;
        int commits, closes;
        const char* out;
    } cases[] = {
        {"GET", "page=Index", 1, 1, "index page\r\n"},
        // Another method gets headers only, and still closes its stores and session.
        {"HEAD", "page=Index", 0, 1, ""},
        {"DELETE", "page=Index", 0, 1, ""},
    };
    for (const Case& c : cases) {
        ScopedCgiEnv env({{"REQUEST_METHOD", c.method}, {"QUERY_STRING", c.query}});
        CountingSystem system;
        HServer server(&system);
        std::string out = RunRequest(server);
        EXPECT_EQ(system.commits, c.commits) << c.method << " " << c.query;
        EXPECT_EQ(system.closes, c.closes) << c.method << " " << c.query;
        EXPECT_EQ(out, std::string("X-Torvik-Forward: 1\r\n") + kHeaders + c.out) << c.method << " " << c.query;
    }
}

// A failure skips the commit but not the close. What the failed page wrote while it was still in
// the buffer never goes out, before its headers or after: the error page alone answers, as one
// document with its error line, and a form the page had begun is not part of it.
TEST_F(RequestCycleTest, ErrorPageReplacesThePageStillInTheBuffer) {
    Page("Error", "<html><body>error page</body></html>\n");
    Page("Form", "102<html><body><form id=\"tv_recordform\"><input name=\"ticket\" value=\"t\"><input name=\"f1\">");
    struct Case {
        const char* query;
        int32_t code;
    } cases[] = {
        {"page=Fail&ct=1", 501},  // before the page wrote its headers
        {"page=Fail", 501},       // after the frame's headers and the page's text
        {"page=Form", 102},       // a record form cut after its first field
    };
    for (const Case& c : cases) {
        ScopedCgiEnv env({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", c.query}});
        CountingSystem system;
        HServer server(&system);
        std::string out = RunRequest(server);
        EXPECT_EQ(out, "X-Torvik-Forward: 1\r\nX-Torvik-Error: " + std::to_string(c.code) + "\r\n" + kHeaders +
                           "<html><body>error page</body></html>\r\n")
            << c.query;
        EXPECT_EQ(system.GetError(), c.code) << c.query;
        EXPECT_EQ(system.commits, 0) << c.query;
        EXPECT_EQ(system.closes, 1) << c.query;
    }
}

// A page of which part has left the process cannot be taken back: it ends with the words, its
// cut form closed, and nothing of the error page that could be sent as a form follows.
TEST_F(RequestCycleTest, PagePartlySentEndsWithTheWordsAlone) {
    Page("Error", "<html><body><form action=\"retry\"><input name=\"f1\"></form></body></html>\n");
    Page("Form", "sent 102<form id=\"tv_recordform\"><input name=\"f1\" value=\"a");
    ScopedCgiEnv env({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "page=Form"}});
    CountingSystem system;
    HServer server(&system);
    std::string out = RunRequest(server);
    const std::string sent = std::string("X-Torvik-Forward: 1\r\n") + kHeaders +
                             "<form id=\"tv_recordform\"><input name=\"f1\" value=\"a\"></textarea></select></form>";
    EXPECT_EQ(out.substr(0, sent.size()), sent);
    EXPECT_NE(out.find("(102)</p>"), std::string::npos) << out;
    EXPECT_EQ(out.find("<form", sent.size()), std::string::npos) << out;
    EXPECT_EQ(out.find("retry"), std::string::npos) << out;
}

TEST_F(RequestCycleTest, ThrownCodesAndTextsChooseThePage) {
    struct Case {
        std::function<void()> fail;
        int32_t code;
        const char* page;
    } cases[] = {
        {[] { throw HFileException(nullptr, 0, 9); }, 4, "error page"},
        {[] { throw HFileException(nullptr, 0, 13); }, 3, "error page"},
        {[] { throw HMemoryException(); }, 2, "error page"},
        {[] { throw std::bad_alloc(); }, 2, "error page"},
        {[] { throw HInvalidArgumentException(); }, 101, "error page"},
        {[] { throw 12000; }, 12000, "warning page"},
        {[] { throw std::runtime_error("x"); }, 101, "error page"},
        {[] { throw "Index"; }, 0, "index page"},
    };
    for (const Case& c : cases) {
        CountingSystem system;
        // A server whose page check fails as the case says.
        class FailingServer : public HServer {
        public:
            FailingServer(HSystem* system, std::function<void()> f) : HServer(system), m_fail(std::move(f)) {}
            void CheckPage() override { m_fail(); }
            std::function<void()> m_fail;
        } server(&system, c.fail);
        ScopedCgiEnv env({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "page=Index"}});
        std::string out = RunRequest(server);
        EXPECT_EQ(system.GetError(), c.code) << c.page;
        EXPECT_NE(out.find(c.page), std::string::npos) << out;
        EXPECT_EQ(system.commits, 0);
        EXPECT_EQ(system.closes, 1);
    }
}

}  // namespace
