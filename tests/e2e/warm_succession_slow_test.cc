// The keeper and its parent killed while eight clients ask all the time, as `make run` serves
// `db` warm: both at once, the keeper first and the parent 1 to 20 ms later, the parent first and
// the keeper as late. After each kill the server answers again within seconds, without a restart
// of the web server, and one keeper alone is left on the socket, with its parent.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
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

class WarmSuccessionTest : public e2e::LighttpdWarmTest {};

TEST_F(WarmSuccessionTest, KeeperAndParentKilledInAnyOrderWhileRequestsFlowLeaveOneKeeperServing) {
    const fs::path program = fs::canonical(root / "db");
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0}, refused{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 8; ++i)
        clients.emplace_back([&] {
            while (!stop) {
                if (Answered(e2e::AskAtOnce(port, kPath))) {
                    ++answered;
                } else {
                    ++refused;
                    ::usleep(10000);  // the web server refuses at once while it finds nobody
                }
            }
        });
    struct Order {
        const char* name;
        bool keeperFirst;
        bool gap;
    } orders[] = {{"together", true, false}, {"keeper first", true, true}, {"parent first", false, true}};
    std::vector<std::string> failures;
    for (const Order& order : orders) {
        for (int round = 0; round < 50 && failures.empty(); ++round) {
            const int gap = order.gap ? 1 + round % 20 : 0;
            const std::string what = std::string(order.name) + ", " + std::to_string(gap) + " ms apart, round " +
                                     std::to_string(round) + ": ";
            const e2e::WarmProcesses before = OneKeeperWithItsParent(program, Clock::now() + std::chrono::seconds(30));
            if (before.keeper == 0) {
                failures.push_back(what + "before the kill, " + Described(e2e::Roots(program)));
                break;
            }
            ::kill(order.keeperFirst ? before.keeper : before.parent, SIGKILL);
            if (gap > 0) ::usleep(static_cast<useconds_t>(gap) * 1000);
            ::kill(order.keeperFirst ? before.parent : before.keeper, SIGKILL);
            // Refusals are allowed meanwhile; a polling wait, not a measure of speed.
            const auto answerBy = Clock::now() + std::chrono::seconds(5);
            bool ok = false;
            while (!ok && Clock::now() < answerBy) {
                ok = Answered(e2e::AskAtOnce(port, kPath));
                if (!ok) ::usleep(50000);
            }
            if (!ok) failures.push_back(what + "no answer within 5 s");
            // The processes outside the keeper (those that outlived their parent) end once their
            // requests do.
            if (OneKeeperWithItsParent(program, Clock::now() + std::chrono::seconds(20)).keeper == 0)
                failures.push_back(what + Described(e2e::Roots(program)));
        }
    }
    stop = true;
    for (std::thread& client : clients) client.join();
    EXPECT_EQ(failures, std::vector<std::string>{});
    EXPECT_GT(answered.load(), 0);
    std::printf("requests answered 200: %d, otherwise: %d\n", answered.load(), refused.load());
}

}  // namespace
