// `db` served by the warm parent through lighttpd: answers byte for byte as the CGI program does,
// also for a user right after another one; a child or parent killed mid-way leaves the server
// serving, and a request sent right after a kill of the parent or of its waiting children is
// answered; silent connections do not hold the children; a killed keeper is replaced, and what
// replaced it ends with the web server; so is a keeper killed together with its parent, without a
// restart of the web server; a template edited while the parent runs shows at the next request;
// a keeper whose web server had ended before it started ends at once.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/lighttpd_fixture.h"
#include "tests/e2e/warm_processes.h"

namespace {

namespace fs = std::filesystem;
using e2e::FindWarmProcesses;
using e2e::IsMarkedParent;
using e2e::Roots;
using e2e::WarmProcesses;

// A child at work: its standard input is its connection, no longer the listening socket that
// it shares with its parent while it waits.
bool IsServing(pid_t child, pid_t parent) {
    std::error_code error;
    const fs::path mine = fs::read_symlink("/proc/" + std::to_string(child) + "/fd/0", error);
    if (error) return false;
    const fs::path listening = fs::read_symlink("/proc/" + std::to_string(parent) + "/fd/0", error);
    return !error && mine != listening;
}

class WarmServerTest : public e2e::LighttpdWarmTest {
protected:
    void SetUp() override {
        // A page of the template folder and the part it includes before the parent starts, so
        // that the parent parses both.
        Page("Fresh.html", "fresh=first\n<!--#include file=\"part.fresh.html\"-->\n");
        Page("part.fresh.html", "part=first\n");
        // A page that runs long enough to be killed in the middle.
        Page("Spin.html", "'for $i = 1 to 2000000000\n'next\nspun\n");
        LighttpdWarmTest::SetUp();
    }
    void Page(const std::string& name, const std::string& text) {
        std::ofstream(fs::path(pages.Pages()) / name, std::ios::binary) << text;
    }
    // The answer without the line that says when it was sent.
    static std::string WithoutDate(std::string answer) {
        const size_t at = answer.find("\r\nDate: ");
        if (at != std::string::npos) answer.erase(at, answer.find("\r\n", at + 2) - at);
        return answer;
    }
    std::string Ask(const std::string& base, const std::string& jar, const std::string& query,
                    const std::string& body = "") {
        std::vector<std::string> args = {"-i", "-b", jar, "-c", jar};
        if (!body.empty()) args.insert(args.end(), {"--data", body});
        args.push_back(base + "/db" + (query.empty() ? "" : "?" + query));
        return WithoutDate(Curl(args).out);
    }
    std::string Jar(const std::string& name) { return (pages.Root() / ("jar-" + name)).string(); }
    // Stops the web server and answers the processes of program and its warden still there after
    // a generous while (none, when everything stopped with it).
    std::vector<pid_t> LeftAfterTheWebServerStops(const fs::path& program) {
        LighttpdWarmTest::TearDown();
        std::vector<pid_t> left;
        for (int tries = 0; tries < 1500; ++tries) {
            const WarmProcesses now = FindWarmProcesses(program);
            left = now.children;
            if (now.keeper != 0) left.push_back(now.keeper);
            if (now.parent != 0) left.push_back(now.parent);
            for (pid_t warden : e2e::WardensOf(root)) left.push_back(warden);
            if (left.empty()) break;
            ::usleep(20000);
        }
        return left;
    }
    std::string Login(const std::string& base, const std::string& jar, const std::string& account,
                      const std::string& password) {
        const std::string page = Ask(base, jar, "page=FormKey");
        const size_t at = page.find("key=");
        const std::string ticket = at == std::string::npos ? "" : page.substr(at + 4, page.find(';', at) - at - 4);
        return Ask(base, jar, "", "page=Who&_System=Login&_Login=1&CSRFTicket=" + ticket + "&_Account=" + account +
                                      "&Password=" + password);
    }
};

TEST_F(WarmServerTest, AnswersAsTheCgiProgramAndKeepsNothingOfTheRequestBefore) {
    ASSERT_EQ(InstallThroughPages(false, {{"taro", "pw-taro"}, {"jiro", "pw-jiro"}}), "");
    // The CGI program over the same program directory, for the answers to compare with.
    e2e::LighttpdServer cgi;
    ASSERT_TRUE(cgi.Start(root, pages.Pages(), "cgi"));
    const std::string warm = Url("");
    const std::string jarTaro = Jar("taro"), jarJiro = Jar("jiro"), jarGuest = Jar("guest");
    Login(warm, jarTaro, "taro", "pw-taro");
    Login(warm, jarJiro, "jiro", "pw-jiro");
    ASSERT_NE(Ask(warm, jarTaro, "page=Who").find("user=taro;"), std::string::npos);
    ASSERT_NE(Ask(warm, jarJiro, "page=Who").find("user=jiro;"), std::string::npos);
    Ask(warm, jarGuest, "page=Who");  // the guest's session, made before the comparison
    // Each request goes to the warm server, then the same to the CGI program; one user's request
    // with its secrets comes right before the other's, served by children of the same parent.
    struct Case {
        const std::string* jar;
        const char* query;
        const char* body;
    } cases[] = {
        {&jarTaro, "", "page=Who&secret=taro-only&Password=pw-taro"},
        {&jarJiro, "page=Who", ""},
        {&jarTaro, "page=Echo&title=taro-secret&fa=1", ""},
        {&jarJiro, "page=Echo", ""},
        {&jarGuest, "page=Who", ""},
        {&jarJiro, "", ""},
        {&jarTaro, "", ""},
        {&jarGuest, "", ""},
    };
    for (const Case& c : cases) {
        const std::string fromWarm = Ask(warm, *c.jar, c.query, c.body);
        std::string fromCgi = Ask(cgi.Url(""), *c.jar, c.query, c.body);
        // Addresses that the program writes name the server that was asked.
        for (size_t at; (at = fromCgi.find(cgi.Url(""))) != std::string::npos;) fromCgi.replace(at, cgi.Url("").size(), warm);
        EXPECT_EQ(fromWarm, fromCgi) << c.query << c.body;
        if (c.jar != &jarTaro) {
            EXPECT_EQ(fromWarm.find("taro"), std::string::npos) << "taro's came back: " << c.query;
        }
    }
}

TEST_F(WarmServerTest, AKilledChildOrParentLeavesTheServerServing) {
    const fs::path program = fs::canonical(root / "db");
    const std::string jar = Jar("guest");
    Ask(Url(""), jar, "page=Fresh");  // the guest's session, which every answer after it keeps
    const std::string first = Ask(Url(""), jar, "page=Fresh");
    ASSERT_NE(first.find("fresh=first"), std::string::npos) << first;
    const WarmProcesses before = FindWarmProcesses(program);
    ASSERT_NE(before.parent, 0);
    // A child killed in the middle of its page: its own request fails, and only that one.
    pid_t asker = ::fork();
    if (asker == 0) {
        const e2e::Result r = Curl({"-o", "/dev/null", Url("/db?page=Spin")});
        ::_exit(r.status == 0 ? 0 : 1);
    }
    pid_t spinning = 0;
    for (int tries = 0; tries < 600 && spinning == 0; ++tries) {
        for (pid_t child : FindWarmProcesses(program).children)
            if (IsServing(child, before.parent)) spinning = child;
        if (spinning == 0) ::usleep(50000);
    }
    ASSERT_NE(spinning, 0) << "no child took the long page";
    ::kill(spinning, SIGKILL);
    ASSERT_EQ(::waitpid(asker, nullptr, 0), asker);
    EXPECT_EQ(Ask(Url(""), jar, "page=Fresh"), first);
    EXPECT_EQ(FindWarmProcesses(program).parent, before.parent);
    // The parent killed: the keeper starts another on the same socket.
    ::kill(before.parent, SIGKILL);
    EXPECT_EQ(Ask(Url(""), jar, "page=Fresh"), first);
    const WarmProcesses after = FindWarmProcesses(program);
    EXPECT_EQ(after.keeper, before.keeper);
    EXPECT_NE(after.parent, before.parent);
}

TEST_F(WarmServerTest, ATemplateEditedWhileTheParentRunsShowsAtTheNextRequest) {
    const std::string jar = Jar("guest");
    ASSERT_NE(Ask(Url(""), jar, "page=Fresh").find("fresh=first\r\npart=first\r\n"), std::string::npos);
    // The part, then the page: each rewritten in place, and then replaced by a file renamed
    // over it.
    Page("part.fresh.html", "part=edited in place\n");
    EXPECT_NE(Ask(Url(""), jar, "page=Fresh").find("fresh=first\r\npart=edited in place\r\n"), std::string::npos);
    Page("part.fresh.new", "part=replaced\n");
    fs::rename(fs::path(pages.Pages()) / "part.fresh.new", fs::path(pages.Pages()) / "part.fresh.html");
    EXPECT_NE(Ask(Url(""), jar, "page=Fresh").find("fresh=first\r\npart=replaced\r\n"), std::string::npos);
    Page("Fresh.html", "fresh=edited in place\n");
    EXPECT_NE(Ask(Url(""), jar, "page=Fresh").find("fresh=edited in place\r\n"), std::string::npos);
    Page("Fresh.new", "fresh=replaced\n");
    fs::rename(fs::path(pages.Pages()) / "Fresh.new", fs::path(pages.Pages()) / "Fresh.html");
    EXPECT_NE(Ask(Url(""), jar, "page=Fresh").find("fresh=replaced\r\n"), std::string::npos);
}

TEST_F(WarmServerTest, NoRequestIsLostWhenTheParentOrItsWaitingChildrenAreKilled) {
    const fs::path program = fs::canonical(root / "db");
    EXPECT_EQ(e2e::LostAfterKills(program, port, "/db?page=Fresh", false, 5), std::vector<std::string>{})
        << "after a kill of the waiting children";
    EXPECT_EQ(e2e::LostAfterKills(program, port, "/db?page=Fresh", true, 5), std::vector<std::string>{})
        << "after a kill of the parent";
}

TEST_F(WarmServerTest, SilentConnectionsDoNotHoldTheChildren) {
    // More connections than children at most, none of which sends a byte.
    fs::path socket;
    for (const auto& entry : fs::directory_iterator(root / "run"))
        if (entry.is_socket()) socket = entry.path();
    ASSERT_FALSE(socket.empty());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = socket.string();
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::copy(path.begin(), path.end(), addr.sun_path);
    std::vector<int> silent;
    for (int i = 0; i < 30; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        silent.push_back(fd);
    }
    const std::string answer = Ask(Url(""), Jar("guest"), "page=Fresh");
    EXPECT_NE(answer.find("fresh=first"), std::string::npos) << answer;
    for (int fd : silent) ::close(fd);
}

TEST_F(WarmServerTest, AKilledKeeperIsReplacedAndItsReplacementEndsWithTheWebServer) {
    const fs::path program = fs::canonical(root / "db");
    const std::string jar = Jar("guest");
    Ask(Url(""), jar, "page=Fresh");
    const std::string first = Ask(Url(""), jar, "page=Fresh");
    ASSERT_NE(first.find("fresh=first"), std::string::npos) << first;
    const WarmProcesses before = FindWarmProcesses(program);
    ASSERT_NE(before.keeper, 0);
    ASSERT_NE(before.parent, 0);
    ::kill(before.keeper, SIGKILL);
    EXPECT_EQ(Ask(Url(""), jar, "page=Fresh"), first);
    // Then the parent that serves now, once there is one.
    pid_t parent = 0;
    for (int tries = 0; tries < 1500 && parent == 0; ++tries) {
        const WarmProcesses now = FindWarmProcesses(program);
        if (now.keeper != before.keeper && !IsMarkedParent(now.keeper)) parent = now.parent;
        if (parent == 0) ::usleep(20000);
    }
    ASSERT_NE(parent, 0) << "no parent after the keeper's kill";
    ::kill(parent, SIGKILL);
    EXPECT_EQ(Ask(Url(""), jar, "page=Fresh"), first);
    EXPECT_EQ(Ask(Url(""), jar, "page=Fresh"), first);
    // The web server stops: nothing of `db` stays behind it.
    EXPECT_EQ(LeftAfterTheWebServerStops(program), std::vector<pid_t>{});
}

TEST_F(WarmServerTest, AKeeperKilledTogetherWithItsParentIsReplacedWithoutRestartingTheWebServer) {
    const fs::path program = fs::canonical(root / "db");
    const std::string jar = Jar("guest");
    Ask(Url(""), jar, "page=Fresh");
    const std::string first = Ask(Url(""), jar, "page=Fresh");
    ASSERT_NE(first.find("fresh=first"), std::string::npos) << first;
    // First the keeper that the web server started, then the one that took its place, which the
    // web server does not know.
    for (const char* keeper : {"the web server's keeper", "its replacement"}) {
        // An idle server: a parent with its waiting children.
        WarmProcesses before;
        for (int tries = 0; tries < 1500; ++tries) {
            before = FindWarmProcesses(program);
            if (before.parent != 0 && !IsMarkedParent(before.keeper) && e2e::WaitingChildren(before).size() >= 4) break;
            ::usleep(20000);
        }
        ASSERT_NE(before.parent, 0) << keeper;
        ::kill(before.keeper, SIGKILL);
        ::kill(before.parent, SIGKILL);
        // Answered again within a generous while; refusals meanwhile are allowed.
        std::string answer;
        for (int tries = 0; tries < 600 && answer != first; ++tries) {
            answer = Ask(Url(""), jar, "page=Fresh");
            if (answer != first) ::usleep(100000);
        }
        EXPECT_EQ(answer, first) << "after killing " << keeper << " and its parent";
        // One process alone took the keeper's place.
        std::vector<pid_t> roots;
        for (int tries = 0; tries < 1500 && (roots = Roots(program)).size() != 1; ++tries) ::usleep(20000);
        ASSERT_EQ(roots.size(), 1u) << keeper;
        EXPECT_NE(roots[0], before.keeper) << keeper;
        EXPECT_NE(roots[0], before.parent) << keeper;
    }
    EXPECT_EQ(LeftAfterTheWebServerStops(program), std::vector<pid_t>{});
}

// The web server stopped before the keeper it started looked at it (a quick stop after a start):
// the keeper's parent is then init, and the keeper ends rather than serve the socket for good.
TEST(WarmKeeperAlone, AKeeperWhoseWebServerEndedFirstEndsAtOnce) {
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = "/tmp/webdb-keeper-alone-" + std::to_string(::getpid());
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ::unlink(path.c_str());
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listening, 8), 0);
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    const pid_t server = ::fork();
    if (server == 0) {
        // The stand-in web server: starts the keeper and ends before the keeper runs.
        const pid_t keeper = ::fork();
        if (keeper == 0) {
            ::usleep(200000);
            ::dup2(listening, STDIN_FILENO);
            ::execl(WEBDB_DB_PATH, WEBDB_DB_PATH, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        [[maybe_unused]] ssize_t n = ::write(told[1], &keeper, sizeof keeper);
        ::_exit(0);
    }
    ::close(told[1]);
    pid_t keeper = 0;
    ASSERT_EQ(::read(told[0], &keeper, sizeof keeper), static_cast<ssize_t>(sizeof keeper));
    ::close(told[0]);
    ::waitpid(server, nullptr, 0);
    bool ended = false;
    for (int tries = 0; tries < 300 && !ended; ++tries) {
        ::usleep(50000);
        ended = ::kill(keeper, 0) != 0;
    }
    if (!ended) {
        // The warden it may have started beside it first, which would start it again.
        for (pid_t warden : e2e::WardensOf(fs::path(WEBDB_DB_PATH).parent_path()))
            if (::getsid(warden) != ::getsid(0)) ::kill(warden, SIGKILL);
        for (pid_t pid : e2e::ProcessesOf(fs::canonical(WEBDB_DB_PATH)))
            if (pid == keeper || ::getpgid(pid) == keeper) ::kill(pid, SIGKILL);
    }
    EXPECT_TRUE(ended) << "the keeper still runs 15 s after its start";
    ::close(listening);
    ::unlink(path.c_str());
}

}  // namespace
