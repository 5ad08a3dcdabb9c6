// `db` reading request bodies as a CGI program: upload temporaries never outlive the process,
// a lying length never holds it, and a failure while reading still gets a response. Through the
// web server, served warm or as a CGI program, no upload outlives its request, also one that
// runs past its time limit or is stopped by the web server, however many files it carries.
#include <signal.h>

#include <fstream>
#include <thread>
#include <vector>

#include "tests/e2e/lighttpd_fixture.h"
#include "tests/e2e/program_dir.h"
#include "tests/e2e/stores.h"
#include "tests/e2e/warm_processes.h"

namespace {

using e2e::CgiEnv;
using e2e::ProgramDir;

const std::string kBoundary = "-----e2eBoundary";

std::string FilePart(const std::string& field, const std::string& fileName, const std::string& data) {
    return "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + field + "\"; filename=\"" +
           fileName + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n";
}

std::string TextPart(const std::string& field, const std::string& value) {
    return "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + field + "\"\r\n\r\n" + value + "\r\n";
}

class UploadTest : public ::testing::Test {
protected:
    e2e::Result Post(const std::string& body, const std::string& type, const std::string& length = "") {
        auto env = CgiEnv("POST", "");
        env["CONTENT_TYPE"] = type;
        env["CONTENT_LENGTH"] = length.empty() ? std::to_string(body.size()) : length;
        return e2e::Run(dir.Program(), {}, env, body);
    }
    e2e::Result PostMultipart(const std::string& body, const std::string& length = "") {
        return Post(body, "multipart/form-data; boundary=" + kBoundary, length);
    }
    // In a forked child whose standard input and output are set up: becomes `db` answering a
    // multipart POST that declares the given length.
    [[noreturn]] void ExecMultipartPost(const std::string& length) {
        auto env = CgiEnv("POST", "");
        env["CONTENT_TYPE"] = "multipart/form-data; boundary=" + kBoundary;
        env["CONTENT_LENGTH"] = length;
        std::vector<std::string> text;
        for (const auto& [k, v] : env) text.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& e : text) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = dir.Program();
        char* argv[] = {program.data(), nullptr};
        if (::chdir(dir.Root().c_str()) == 0) ::execve(program.c_str(), argv, envp.data());
        ::_exit(127);
    }
    size_t TempFiles() const {
        auto tmp = dir.Root() / "tva/tmp";
        return static_cast<size_t>(std::distance(e2e::fs::directory_iterator(tmp), e2e::fs::directory_iterator()));
    }
    ProgramDir dir;
};

const char kRedirect[] = "Status: 302\r\n";

TEST_F(UploadTest, TemporariesAreGoneWhenTheRequestEnds) {
    const std::string whole = TextPart("page", "Plain") +
                              FilePart("0", "C:\\My Documents\\a report.txt", std::string(100000, 'a')) +
                              FilePart("1", "b.bin", std::string("\0\r\n", 3)) + "--" + kBoundary + "--\r\n";
    struct {
        const char* name;
        std::string body;
        std::string length;
        const char* start;  // how the response begins
    } cases[] = {
        {"complete upload nobody kept", whole, "", kRedirect},
        {"body cut inside the second file", whole.substr(0, whole.size() - 20), "",
         "X-Torvik-Forward: 1\r\nX-TorvikLogin: 1\r\nX-Torvik-Error: 10302\r\n"},
        {"declared length ends inside the first file", whole, "5000",
         "X-Torvik-Forward: 1\r\nX-TorvikLogin: 1\r\nX-Torvik-Error: 10302\r\n"},
    };
    for (const auto& c : cases) {
        auto r = PostMultipart(c.body, c.length);
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.out.rfind(c.start, 0), 0u) << c.name << "\n" << r.out;
        EXPECT_EQ(TempFiles(), 0u) << c.name;
    }
}

// The client hung up before the response: writing it fails, and the process still ends its
// request and removes the upload it did not keep.
TEST_F(UploadTest, ClientGoneBeforeTheResponse) {
    const std::string body = TextPart("page", "Plain") + FilePart("0", "a.txt", "data") + "--" + kBoundary + "--\r\n";
    auto bodyPath = dir.Root() / "body";
    std::ofstream(bodyPath, std::ios::binary) << body;
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    ::close(out[0]);  // nobody reads the response
    pid_t pid = ::fork();
    if (pid == 0) {
        int in = ::open(bodyPath.c_str(), O_RDONLY);
        ::dup2(in, 0);
        ::dup2(out[1], 1);
        ExecMultipartPost(std::to_string(body.size()));
    }
    ::close(out[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(TempFiles(), 0u);
}

// The web server gives up on a request whose upload is still coming: the process it stops
// removes the upload temporaries on its way out.
TEST_F(UploadTest, StoppedByTheWebServerMidUpload) {
    const std::string body = TextPart("page", "Plain") + FilePart("0", "done.txt", "complete") +
                             "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"1\"; filename=\"b.txt\"\r\n\r\npart";
    int in[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::write(in[1], body.data(), body.size()), static_cast<ssize_t>(body.size()));
    int devnull = ::open("/dev/null", O_WRONLY);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(devnull, 1);
        ::close(in[1]);
        ExecMultipartPost("1000000");
    }
    ::close(in[0]);
    ::close(devnull);
    // Both files exist once the second one's data began; the client then sends nothing more.
    for (int i = 0; i < 1000 && TempFiles() < 2; ++i) ::usleep(10000);
    EXPECT_EQ(TempFiles(), 2u);
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(in[1]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(TempFiles(), 0u);
}

TEST_F(UploadTest, LyingLengthsNeverHoldTheProcess) {
    // The input ends long before the declared length: what came is read, the page runs (with no
    // body at all the top page, which a fresh installation would answer with its first-visit page).
    e2e::MakeAdminPassword(dir.Root(), "kanri-pw");
    struct {
        std::string body;
        const char* length;
    } cases[] = {
        {"page=Plain", "99999999999"},
        {"page=Plain", "-7"},
        {"page=Plain&x=", "12"},
    };
    for (const auto& c : cases) {
        auto r = Post(c.body, "application/x-www-form-urlencoded", c.length);
        EXPECT_EQ(r.status, 0) << c.length;
        EXPECT_EQ(r.out.rfind(kRedirect, 0), 0u) << c.length << "\n" << r.out;
    }
}

TEST_F(UploadTest, FailureWhileReadingStillGetsAResponse) {
    // The upload folder cannot be made: the file error of reading the request is its page.
    e2e::fs::remove_all(dir.Root() / "tva/tmp");
    std::ofstream(dir.Root() / "tva/tmp") << "not a folder";
    auto r = PostMultipart(TextPart("page", "Plain") + FilePart("0", "a.txt", "data") + "--" + kBoundary + "--\r\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("X-Torvik-Forward: 1\r\nX-Torvik-Error: 3\r\n", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("hello"), std::string::npos);
}

// Served by lighttpd in each mode: a warm child keeps its process's objects to its end, and
// still no upload outlives the request, whichever way the request ends. The test build of `db`
// served runs a request past a shortened time limit while the file "slow-upload" lies beside it
// (tests/e2e/time_limit_hook.cc).
class UploadEndsTest : public e2e::LighttpdTest, public ::testing::WithParamInterface<const char*> {
protected:
    UploadEndsTest() {
        mode = GetParam();
        program = WEBDB_DB_TIME_LIMIT_PATH;
    }
    void SetUp() override {
        std::ofstream(e2e::fs::path(pages.Pages()) / "Fails.html", std::ios::binary) << "'$System.NoSuchCall\n";
        LighttpdTest::SetUp();
    }
    // The program's own upload temporaries (lighttpd keeps a large body in the same folder).
    std::vector<std::string> UploadsLeft() const {
        std::vector<std::string> left;
        for (const auto& entry : e2e::fs::directory_iterator(root / "tva/tmp")) {
            const std::string name = entry.path().filename();
            if (name.rfind("lighttpd-upload-", 0) != 0) left.push_back(name);
        }
        return left;
    }
};

TEST_P(UploadEndsTest, NoUploadOutlivesItsRequest) {
    const std::string file = FilePart("0", "report.bin", std::string(300000, 'r'));
    const std::string end = "--" + kBoundary + "--\r\n";
    // More files than the signal handler's first table holds.
    std::string hundredFiles = TextPart("page", "Plain");
    for (int i = 0; i < 100; ++i)
        hundredFiles += FilePart(std::to_string(i), "part" + std::to_string(i) + ".bin", std::string(100, 'h'));
    struct {
        const char* name;
        std::string body;
        bool slow = false;  // runs past its time limit (warm: ended by it; CGI: no limit, it goes on)
        int standAt = 2;    // the upload after whose making a slow request stands
        bool terminated = false;  // a CGI process is sent SIGTERM while it stands, as a web server does
    } cases[] = {
        {"answered by a page that takes no file", TextPart("page", "Plain") + file + end},
        {"refused to a guest", TextPart("page", "DBIndex") + file + end},
        {"a page that is not there", TextPart("page", "NoSuchPage") + file + end},
        {"failed in the page", TextPart("page", "Fails") + file + end},
        {"failed: the second file cut short", TextPart("page", "Plain") + file +
                                                  "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"1\"; filename=\"b.txt\"\r\n\r\npart"},
        {"past its time limit with a second file begun",
         TextPart("page", "Plain") + file + FilePart("1", "b.bin", std::string(1000, 'b')) + end, true},
        {"a hundred files, ended at the last by the time limit or SIGTERM", hundredFiles + end, true, 100, true},
    };
    const std::string bodyPath = (pages.Root() / "body").string();
    const e2e::fs::path slowMark = root / "slow-upload";
    for (const auto& c : cases) {
        std::ofstream(bodyPath, std::ios::binary | std::ios::trunc) << c.body;
        if (c.slow) std::ofstream(slowMark) << c.standAt;
        e2e::Result r;
        std::thread asker([&] {
            r = Curl({"-o", "/dev/null", "-w", "%{http_code}", "-H",
                      "Content-Type: multipart/form-data; boundary=" + kBoundary, "--data-binary", "@" + bodyPath,
                      Url("/db")});
        });
        const bool stopped = c.terminated && mode == "cgi";
        if (stopped) {
            // Once the process stands with its uploads made.
            for (int tries = 0; tries < 1500 && UploadsLeft().size() < static_cast<size_t>(c.standAt); ++tries)
                ::usleep(20000);
            EXPECT_EQ(UploadsLeft().size(), static_cast<size_t>(c.standAt)) << c.name;
            for (pid_t pid : e2e::ProcessesOf(e2e::fs::canonical(root / "db"))) ::kill(pid, SIGTERM);
        }
        asker.join();
        e2e::fs::remove(slowMark);
        ASSERT_EQ(r.status, 0) << c.name;
        EXPECT_NE(r.out, "000") << c.name;
        // A warm child ended by its time limit answers nothing, nor does a CGI process ended by
        // SIGTERM, and the web server answers for them.
        if (c.slow) {
            EXPECT_EQ(r.out, mode == "warm" || stopped ? "500" : "302") << c.name;
        }
        EXPECT_EQ(UploadsLeft(), std::vector<std::string>{}) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, UploadEndsTest, ::testing::Values("cgi", "warm"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
