// The processes of `db` killed as `make run` serves it warm, while eight clients ask all the time
// and while nobody asks: the keeper and its parent (both at once, the keeper first and the parent
// 1 to 20 ms later, the parent first and the keeper as late), every `db` process at once (killed,
// or told to end as a kill by name does, or their process group killed as a memory killer does),
// and the keeper with a parent that has not forked a child yet. After each the server answers
// again within 10 s, without a restart of the web server, and one keeper alone is left on the
// socket, with its parent; an answer other than the program's is one of our Japanese pages.
// On the optimised `db`: the warden and every `db` process killed a moment apart come back as
// well; and a `db` that cannot start is answered with the warden's Japanese 503 page, tried
// again less and less often and logged once, until the working one is put back.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/lighttpd_fixture.h"
#include "tests/e2e/warm_processes.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char kPath[] = "/db?page=DBLogin";

bool Answered(const std::string& answer) {
    return answer.rfind("HTTP/1.0 200 ", 0) == 0 || answer.rfind("HTTP/1.1 200 ", 0) == 0;
}

// One keeper on the socket with its parent, which has forked its children (killed before, with
// its keeper, it would leave no process of program), and nothing else of program outside them
// (the children that outlived their parent have ended); waited for until the deadline, an empty
// keeper when it did not come to that.
e2e::WarmProcesses OneKeeperWithItsParent(const fs::path& program, Clock::time_point deadline) {
    for (;;) {
        const std::vector<pid_t> roots = e2e::Roots(program);
        if (roots.size() == 1 && !e2e::IsMarkedParent(roots[0])) {
            const e2e::WarmProcesses warm = e2e::FindWarmProcesses(program);
            if (warm.keeper == roots[0] && warm.parent != 0 && !warm.children.empty()) return warm;
        }
        if (Clock::now() > deadline) return {};
        ::usleep(20000);
    }
}

std::string Described(const std::vector<pid_t>& roots) {
    std::string text = std::to_string(roots.size()) + " left outside a keeper:";
    for (pid_t pid : roots) text += " " + std::to_string(pid) + (e2e::IsMarkedParent(pid) ? " (parent or child)" : " (keeper)");
    return text;
}

// One way of killing, given the round and the keeper with its parent found before it; "" when it
// killed, else why it could not.
struct Kill {
    const char* name;
    int rounds;
    std::function<std::string(const fs::path& program, int round, const e2e::WarmProcesses& before)> run;
};

std::string KeeperAndParent(const e2e::WarmProcesses& before, bool keeperFirst, int gap) {
    ::kill(keeperFirst ? before.keeper : before.parent, SIGKILL);
    if (gap > 0) ::usleep(static_cast<useconds_t>(gap) * 1000);
    ::kill(keeperFirst ? before.parent : before.keeper, SIGKILL);
    return "";
}

std::string EveryProcess(const fs::path& program, int signal) {
    for (pid_t pid : e2e::ProcessesOf(program)) ::kill(pid, signal);
    return "";
}

// The parent killed, and then its keeper together with the parent it starts next, before that
// one forks its first child.
std::string KeeperAndAChildlessParent(const fs::path& program, const e2e::WarmProcesses& before) {
    ::kill(before.parent, SIGKILL);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        const e2e::WarmProcesses now = e2e::FindWarmProcesses(program);
        if (now.keeper == before.keeper && now.parent != 0 && now.parent != before.parent) {
            if (!now.children.empty()) return "the next parent had forked a child when found";
            ::kill(now.keeper, SIGKILL);
            ::kill(now.parent, SIGKILL);
            return "";
        }
        ::usleep(1000);
    }
    return "no next parent";
}

std::vector<Kill> Kills(bool withOrders) {
    std::vector<Kill> kills;
    if (withOrders) {
        kills.push_back({"keeper and parent together", 50, [](const fs::path&, int, const e2e::WarmProcesses& before) {
                             return KeeperAndParent(before, true, 0);
                         }});
        kills.push_back({"keeper first", 50, [](const fs::path&, int round, const e2e::WarmProcesses& before) {
                             return KeeperAndParent(before, true, 1 + round % 20);
                         }});
        kills.push_back({"parent first", 50, [](const fs::path&, int round, const e2e::WarmProcesses& before) {
                             return KeeperAndParent(before, false, 1 + round % 20);
                         }});
    }
    kills.push_back({"every db process killed", 5, [](const fs::path& program, int, const e2e::WarmProcesses&) {
                         return EveryProcess(program, SIGKILL);
                     }});
    kills.push_back({"every db process told to end", 3, [](const fs::path& program, int, const e2e::WarmProcesses&) {
                         return EveryProcess(program, SIGTERM);
                     }});
    kills.push_back({"the db processes' group killed", 3, [](const fs::path&, int, const e2e::WarmProcesses& before) {
                         const pid_t group = ::getpgid(before.keeper);
                         // Never the test's own group, which lighttpd and the test share.
                         if (group <= 0 || group == ::getpgrp()) return std::string("the keeper's group is the test's");
                         ::kill(-group, SIGKILL);
                         return std::string();
                     }});
    kills.push_back({"keeper and a parent with no child yet", 3,
                     [](const fs::path& program, int, const e2e::WarmProcesses& before) {
                         return KeeperAndAChildlessParent(program, before);
                     }});
    return kills;
}

// Each kill of kills for its rounds: afterwards a 200 within 10 s and one keeper with its parent.
std::vector<std::string> KillAndComeBack(const fs::path& program, int port, const std::vector<Kill>& kills) {
    std::vector<std::string> failures;
    for (const Kill& kill : kills) {
        for (int round = 0; round < kill.rounds && failures.empty(); ++round) {
            const std::string what = std::string(kill.name) + ", round " + std::to_string(round) + ": ";
            const e2e::WarmProcesses before = OneKeeperWithItsParent(program, Clock::now() + std::chrono::seconds(30));
            if (before.keeper == 0) {
                failures.push_back(what + "before the kill, " + Described(e2e::Roots(program)));
                break;
            }
            const std::string refused = kill.run(program, round, before);
            if (!refused.empty()) {
                failures.push_back(what + refused);
                break;
            }
            // Answers other than 200 are allowed meanwhile; the bound is what is asked of it.
            const auto answerBy = Clock::now() + std::chrono::seconds(10);
            bool ok = false;
            while (!ok && Clock::now() < answerBy) {
                ok = Answered(e2e::AskAtOnce(port, kPath));
                if (!ok) ::usleep(50000);
            }
            if (!ok) failures.push_back(what + "no answer within 10 s");
            // The processes outside the keeper (those that outlived their parent) end once their
            // requests do.
            if (OneKeeperWithItsParent(program, Clock::now() + std::chrono::seconds(20)).keeper == 0)
                failures.push_back(what + Described(e2e::Roots(program)));
        }
    }
    return failures;
}

class WarmSuccessionTest : public e2e::LighttpdWarmTest {};

TEST_F(WarmSuccessionTest, KillsWhileRequestsFlowLeaveOneKeeperServing) {
    const fs::path program = fs::canonical(root / "db");
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0}, ours{0};
    std::mutex foreignLock;
    std::vector<std::string> foreign;
    std::vector<std::thread> clients;
    for (int i = 0; i < 8; ++i)
        clients.emplace_back([&] {
            while (!stop) {
                const std::string answer = e2e::AskAtOnce(port, kPath);
                if (Answered(answer)) {
                    ++answered;
                    continue;
                }
                if (e2e::IsOurServerErrorPage(answer)) {
                    ++ours;
                } else {
                    std::lock_guard<std::mutex> hold(foreignLock);
                    if (foreign.size() < 5) foreign.push_back(answer.substr(0, 400));
                }
                ::usleep(10000);  // the web server answers at once while it finds nobody
            }
        });
    const std::vector<std::string> failures = KillAndComeBack(program, port, Kills(true));
    stop = true;
    for (std::thread& client : clients) client.join();
    EXPECT_EQ(failures, std::vector<std::string>{});
    EXPECT_EQ(foreign, std::vector<std::string>{}) << "answers neither the program's nor our pages";
    EXPECT_GT(answered.load(), 0);
    std::printf("requests answered 200: %d, with our error pages: %d\n", answered.load(), ours.load());
}

TEST_F(WarmSuccessionTest, EveryDbProcessKilledWhileIdleComesBack) {
    const fs::path program = fs::canonical(root / "db");
    EXPECT_EQ(KillAndComeBack(program, port, Kills(false)), std::vector<std::string>{});
}

// The optimised `db` served warm, with what lighttpd, the warden and every `db` process write to
// their standard error kept in a file beside the program directory.
class WardenTest : public e2e::LighttpdWarmTest {
protected:
    WardenTest() { program = e2e::OptimisedProgram(); }
    void SetUp() override {
        if (program.empty()) GTEST_SKIP() << "no optimised db: build build/release or set WEBDB_OPTIMISED_DB";
        errors = pages.Root() / "server-errors.log";
        const int saved = ::dup(STDERR_FILENO);
        const int log = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(log, 0);
        ::dup2(log, STDERR_FILENO);
        ::close(log);
        e2e::LighttpdWarmTest::SetUp();
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
    }
    // The lines of the error output that the warden wrote.
    std::vector<std::string> WardenLines() const {
        std::ifstream in(errors, std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("warden: ", 0) == 0) lines.push_back(line);
        return lines;
    }
    // The processes of root's `db`, also those running a file that was replaced meanwhile.
    std::vector<pid_t> DbProcesses() const {
        const fs::path program = fs::canonical(root / "db");
        std::vector<pid_t> found = e2e::ProcessesOf(program);
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::error_code error;
            if (fs::read_symlink(entry.path() / "exe", error).string() == program.string() + " (deleted)")
                found.push_back(std::stoi(name));
        }
        return found;
    }
    // A 200 asked for again and again until the bound.
    bool AnsweredWithin(std::chrono::seconds bound) const {
        for (const auto by = Clock::now() + bound; Clock::now() < by; ::usleep(50000))
            if (Answered(e2e::AskAtOnce(port, kPath))) return true;
        return false;
    }
    // Puts file in place of root's `db` at once (a rename, as an upgrade would).
    void PutInPlace(const fs::path& file) const {
        const fs::path next = root / "db.next";
        fs::copy_file(file, next, fs::copy_options::overwrite_existing);
        ::chmod(next.c_str(), 0755);
        fs::rename(next, root / "db");
    }

    fs::path errors;
};

// The warden killed, then every `db` process a moment later (or the other way round): the keeper
// sees its warden end at once and starts another, which starts `db` again, within 10 s.
TEST_F(WardenTest, TheWardenAndEveryDbKilledAMomentApartComeBack) {
    const fs::path db = fs::canonical(root / "db");
    struct Case {
        const char* what;
        bool wardenFirst;
        int gapMilliseconds;
    } cases[] = {{"warden, db 20 ms later", true, 20},
                 {"warden, db 200 ms later", true, 200},
                 {"warden, db 700 ms later", true, 700},
                 {"db, warden 200 ms later", false, 200}};
    for (const Case& c : cases) {
        for (int round = 0; round < 4; ++round) {
            const std::string what = std::string(c.what) + ", round " + std::to_string(round);
            ASSERT_NE(OneKeeperWithItsParent(db, Clock::now() + std::chrono::seconds(30)).keeper, 0) << what;
            std::vector<pid_t> wardens;
            for (int tries = 0; tries < 200 && (wardens = e2e::WardensOf(root)).empty(); ++tries) ::usleep(50000);
            ASSERT_EQ(wardens.size(), 1u) << what << ": one warden before the kill";
            const std::function<void()> killDb = [&] { EveryProcess(db, SIGKILL); };
            const std::function<void()> killWarden = [&] {
                for (pid_t warden : wardens) ::kill(warden, SIGKILL);
            };
            (c.wardenFirst ? killWarden : killDb)();
            ::usleep(static_cast<useconds_t>(c.gapMilliseconds) * 1000);
            (c.wardenFirst ? killDb : killWarden)();
            EXPECT_TRUE(AnsweredWithin(std::chrono::seconds(10))) << what << ": no 200 within 10 s";
        }
    }
    EXPECT_NE(OneKeeperWithItsParent(db, Clock::now() + std::chrono::seconds(30)).keeper, 0);
    EXPECT_EQ(e2e::WardensOf(root).size(), 1u);
}

// A `db` that ends at once (it prints why) in place of the working one, and then every `db`
// process killed, or all but the keeper, which then starts the new file as its parent:
// requests that were waiting and new ones get the Japanese page that says the program cannot
// start, each within 15 s; with every `db` process gone the warden logs the failure with what the
// program printed once, not at each try, over a minute; the working `db` put back serves within
// 10 s.
TEST_F(WardenTest, ADbThatCannotStartIsAnsweredUntilTheWorkingOneIsBack) {
    const fs::path db = fs::canonical(root / "db");
    const fs::path working = pages.Root() / "db.working";
    fs::copy_file(db, working, fs::copy_options::overwrite_existing);
    const fs::path broken = pages.Root() / "db.broken";
    std::ofstream(broken) << "#!/bin/sh\necho 'db: the settings file cannot be read' >&2\nexit 1\n";
    struct Case {
        const char* what;
        bool everyDb;     // every `db` process killed, else all but the keeper
        int askSeconds;   // how long new requests are asked for after the first ones
    } cases[] = {{"every db process killed", true, 60}, {"the parent and its children killed, the keeper left", false, 10}};
    for (const Case& c : cases) {
        const e2e::WarmProcesses before = OneKeeperWithItsParent(db, Clock::now() + std::chrono::seconds(30));
        ASSERT_NE(before.keeper, 0) << c.what;
        for (int tries = 0; tries < 200 && e2e::WardensOf(root).empty(); ++tries) ::usleep(50000);
        ASSERT_EQ(e2e::WardensOf(root).size(), 1u) << c.what;
        const size_t linesBefore = WardenLines().size();
        PutInPlace(broken);
        if (c.everyDb) {
            e2e::KillTogether([&] { return DbProcesses(); });
        } else {
            e2e::KillTogether([&] {
                std::vector<pid_t> left = DbProcesses();
                std::erase(left, before.keeper);
                return left;
            });
        }

        // Six requests asked at once, which the socket queues, and then new ones: each is the
        // page, within 15 s of its asking.
        struct Asked {
            std::string answer;
            double seconds = 0;
        };
        auto ask = [&](Asked& asked) {
            const auto began = Clock::now();
            asked.answer = e2e::AskAtOnce(port, kPath);
            asked.seconds = std::chrono::duration<double>(Clock::now() - began).count();
        };
        std::vector<Asked> queued(6);
        std::vector<std::thread> askers;
        for (Asked& asked : queued) askers.emplace_back(ask, std::ref(asked));
        for (std::thread& asker : askers) asker.join();
        std::vector<Asked> later;
        for (const auto until = Clock::now() + std::chrono::seconds(c.askSeconds); Clock::now() < until; ::sleep(2)) {
            later.emplace_back();
            ask(later.back());
        }
        for (const std::vector<Asked>* asked : {&queued, &later})
            for (const Asked& one : *asked) {
                EXPECT_TRUE(e2e::IsCannotStartPage(one.answer)) << c.what << ":\n" << one.answer.substr(0, 600);
                EXPECT_LT(one.seconds, 15.0) << c.what;
            }
        const std::vector<std::string> lines = WardenLines();
        const std::vector<std::string> added(lines.begin() + static_cast<long>(std::min(linesBefore, lines.size())), lines.end());
        if (c.everyDb) {
            EXPECT_GE(added.size(), 1u) << "the failure is logged";
            EXPECT_LE(added.size(), 3u) << "a handful of lines, not one a try";
            if (!added.empty()) {
                EXPECT_NE(added[0].find("exit status 1"), std::string::npos) << added[0];
                EXPECT_NE(added[0].find("db: the settings file cannot be read"), std::string::npos) << added[0];
            }
        } else {
            EXPECT_EQ(added, std::vector<std::string>{}) << "the keeper lives: the warden has nothing to say";
        }

        PutInPlace(working);
        EXPECT_TRUE(AnsweredWithin(std::chrono::seconds(10))) << c.what << ": the working db put back serves within 10 s";
        if (c.everyDb) {
            // (A keeper left runs the file that was replaced: it is no longer found by its path.)
            EXPECT_NE(OneKeeperWithItsParent(db, Clock::now() + std::chrono::seconds(30)).keeper, 0) << c.what;
            const std::vector<std::string> after = WardenLines();
            ASSERT_FALSE(after.empty());
            EXPECT_NE(after.back().find("started again"), std::string::npos) << after.back();
        }
    }
}

}  // namespace
