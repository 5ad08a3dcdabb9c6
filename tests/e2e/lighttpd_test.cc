// `db` behind lighttpd on 127.0.0.1 (a free port), asked with curl: the index page, an error
// page, a POST followed by its redirect, the data folders that must not be reachable, and the
// form key that guards a POST.
#include <cstdio>
#include <fstream>
#include <thread>

#include "server/session.h"
#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;
using e2e::ProgramDir;

// Shift_JIS bytes of the words the pages show.
const std::string kDatabase = "\x83\x66\x81\x5B\x83\x5E\x83\x78\x81\x5B\x83\x58";  // データベース
const std::string kWelcome = "\x82\xE6\x82\xA4\x82\xB1\x82\xBB";                          // ようこそ

TEST_F(LighttpdTest, IndexErrorPageAndPostRedirectGet) {
    ASSERT_EQ(InstallThroughPages(true), "");
    auto index = Curl({"-i", Url("/db")});
    EXPECT_EQ(index.out.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << index.out;
    EXPECT_NE(index.out.find("Content-Type: text/html; charset=Shift_JIS\r\n"), std::string::npos);
    EXPECT_NE(index.out.find("X-Frame-Options: SAMEORIGIN\r\n"), std::string::npos);
    EXPECT_NE(index.out.find("<h1>" + kDatabase + "</h1>"), std::string::npos);

    auto error = Curl({"-i", Url("/db?page=Deep&ct=1")});
    EXPECT_NE(error.out.find("X-Torvik-Error: 301\r\n"), std::string::npos) << error.out;
    EXPECT_NE(error.out.find("301</p>"), std::string::npos);
    EXPECT_EQ(error.out.find("leaked"), std::string::npos);

    auto post = Curl({"-i", "--data", "page=DBIndex", Url("/db")});
    EXPECT_EQ(post.out.rfind("HTTP/1.1 302 Found\r\n", 0), 0u) << post.out;
    // The redirect names no host: the request's Host header must not choose one.
    EXPECT_NE(post.out.find("Location: /db?page=DBIndex\r\n"), std::string::npos) << post.out;
    auto hosted = Curl({"-i", "-H", "Host: evil.example", "--data", "page=DBIndex", Url("/db")});
    EXPECT_NE(hosted.out.find("Location: /db?page=DBIndex\r\n"), std::string::npos) << hosted.out;

    auto followed = Curl({"-L", "--data", "page=DBIndex", Url("/db")});
    EXPECT_NE(followed.out.find(kWelcome), std::string::npos);
}

TEST_F(LighttpdTest, DataFoldersAreNotServed) {
    std::ofstream(root / "tva/data/secret.txt") << "secret";
    for (const char* path : {"/tva/data/secret.txt", "/tva/page/DBIndex.html", "/data/admin", "/lighttpd.conf",
                             "/db/../tva/data/secret.txt", "/db/x", "/%2e%2e/tva/data/secret.txt",
                             "/db/../tva/data/secret.txt?page=DBDownload&a=1", "/db/%2e%2e/tva/data/secret.txt?page=DBDownload&a=1",
                             "/db/../tva/data/secret.txt?page=DBRSS10&a=1", "/db/%2e%2e/tva/data/secret.txt?page=DBRSS10&a=1"}) {
        auto r = Curl({"-o", "/dev/null", "-w", "%{http_code}", "--path-as-is", Url(path)});
        EXPECT_NE(r.out, "200") << path;
    }
}

// A real client's multipart upload: the fields and reduced file names reach the page, and no
// upload temporary of the program is left once the response came.
TEST_F(LighttpdTest, MultipartUploadFromCurl) {
    auto a = pages.Root() / "a.txt";
    auto b = pages.Root() / "b.bin";
    std::ofstream(a, std::ios::binary) << "first\r\nfile";
    std::ofstream(b, std::ios::binary) << std::string(200000, 'b');
    auto r = Curl({"-i", "-F", "page=Echo", "-F", "title=hello", "-F", "fa=@" + a.string() + ";filename=my report.txt",
                   "-F", "fb=@" + b.string(), Url("/db")});
    EXPECT_EQ(r.out.rfind("HTTP/1.1 302 Found\r\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("Location: /echo?title=hello&fa=my_report.txt&fb=b.bin\r\n"),
              std::string::npos)
        << r.out;
    // The program names its temporaries with fifteen hex digits; lighttpd's own look different.
    // The response may reach the client while the program is still ending, so its exit is
    // waited for a bounded number of times.
    auto programTemporaries = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(root / "tva/tmp")) {
            std::string name = entry.path().filename().string();
            if (name.size() == 15 && name.find_first_not_of("0123456789abcdef") == std::string::npos)
                names.push_back(name);
        }
        return names;
    };
    for (int i = 0; i < 200 && !programTemporaries().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(programTemporaries(), std::vector<std::string>{});
}

// The form key belongs to the session: the same in every request of one session, another in
// another session, none without a session; a POST passes "IsPost" only with its session's key.
TEST_F(LighttpdTest, FormKeyPerSessionAndThePostCheck) {
    std::string sessions = (root / "tva/session").string();
    std::string ids[2];
    for (std::string& id : ids) {
        std::unique_ptr<HSession> session(HSession::Create(GetSessionManager(), sessions, ""));
        ASSERT_NE(session, nullptr);
        id = session->id;
        HSession::Save(session.get());
    }
    auto key = [&](const std::string& id) {
        std::vector<std::string> args = {Url("/db?page=FormKey")};
        // Every other request of a guest gets a session; the web server's mark keeps this one out.
        if (!id.empty()) args.insert(args.begin(), {"-b", "DBSESSID=" + id});
        else args.insert(args.begin(), {"-H", "X-Torvik-Sessionless-Request: 1"});
        std::string out = Curl(args).out;
        size_t at = out.find("key=");
        return at == std::string::npos ? std::string("(none)") : out.substr(at + 4, out.find(';', at) - at - 4);
    };
    std::string first = key(ids[0]);
    EXPECT_EQ(first.size(), 32u) << first;
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
    EXPECT_EQ(key(ids[0]), first) << "stable within the session";
    std::string second = key(ids[1]);
    EXPECT_EQ(second.size(), 32u);
    EXPECT_NE(second, first) << "another session, another key";
    EXPECT_EQ(key(""), "") << "no session, no key";

    auto post = [&](const std::string& id, const std::string& body) {
        return Curl({"-i", "-b", "DBSESSID=" + id, "--data", body, Url("/db")}).out;
    };
    for (const std::string& body : std::vector<std::string>{"page=FormKey", "page=FormKey&CSRFTicket=",
                                     "page=FormKey&CSRFTicket=" + second, "page=FormKey&CSRFTicket=" + first + "0"}) {
        std::string out = post(ids[0], body);
        EXPECT_NE(out.find("X-Torvik-Error: 10103\r\n"), std::string::npos) << body << "\n" << out;
        EXPECT_EQ(out.find("posted"), std::string::npos) << body;
    }
    std::string passed = post(ids[0], "page=FormKey&CSRFTicket=" + first);
    EXPECT_EQ(passed.rfind("HTTP/1.1 302 Found\r\n", 0), 0u) << passed;
    EXPECT_EQ(passed.find("X-Torvik-Error"), std::string::npos) << passed;
}

// The configuration's request-size limit is read in kilobytes: a body of exactly 1 MB reaches
// the program, one byte more is refused by lighttpd itself.
TEST_F(LighttpdTest, RequestBodyLimitIsOneMegabyte) {
    ASSERT_EQ(InstallThroughPages(true), "");
    const std::string head = "page=DBIndex&x=";
    for (auto [size, code] : {std::pair<size_t, const char*>{1048576, "302"}, {1048577, "413"}}) {
        auto body = pages.Root() / "body";
        std::ofstream(body, std::ios::binary) << head << std::string(size - head.size(), 'a');
        auto r = Curl({"-o", "/dev/null", "-w", "%{http_code}", "--data-binary", "@" + body.string(), Url("/db")});
        EXPECT_EQ(r.out, code) << size;
    }
}

}  // namespace
