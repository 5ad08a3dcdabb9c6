// The processes of `db` killed as `make run` serves it warm, while eight clients ask all the time
// and while nobody asks: the keeper and its parent (both at once, the keeper first and the parent
// 1 to 20 ms later, the parent first and the keeper as late), every `db` process at once (killed,
// or told to end as a kill by name does, or their process group killed as a memory killer does),
// and the keeper with a parent that has not forked a child yet. After each the server answers
// again within 10 s, without a restart of the web server, and one keeper alone is left on the
// socket, with its parent; an answer other than the program's is one of our Japanese pages.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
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

}  // namespace
