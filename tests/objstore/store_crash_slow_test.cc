// Writers killed (a thousand) or losing their power (three hundred) at random commit steps, with
// random object sizes, each recovery feeding the next round: nothing committed is ever lost. And
// a power loss at every step of one commit, and both cuts at every step of a long store's commit.
#include <gtest/gtest.h>

#include <random>

#include "crash_cases.h"

namespace {

void RandomRounds(int rounds, crash::Cut cut) {
    TempFolder dir;
    std::string path = dir / "crash.odb";
    std::mt19937 random(20240611);
    StoreState state = {{2, "start"}};
    crash::MakeStore(path, state);
    uint32_t next = 3;
    for (int round = 0; round < rounds; ++round) {
        StoreState change = state;
        uint32_t nextBefore = next;
        // Changes and deletions first, so that every new identifier is given in order.
        for (auto it = change.begin(); it != change.end();) {
            int pick = static_cast<int>(random() % 8);
            if (pick == 0 && change.size() > 1) {
                it = change.erase(it);
                continue;
            }
            if (pick == 1) it->second = std::string(random() % 3000, 'm');
            ++it;
        }
        int adds = static_cast<int>(random() % 4);
        for (int i = 0; i < adds; ++i) {
            size_t size = random() % 4 == 0 ? random() % 200000 : random() % 600;
            change[next++] = std::string(size, static_cast<char>('a' + round % 26));
        }
        // The cut point is counted on a copy, so it always lands inside the commit.
        std::string countPath = dir / "count.odb";
        crash::CopyStore(path, countPath);
        int steps = crash::RunWriter(countPath, state, change, -1);
        ASSERT_GE(steps, 0) << round;
        int killAt = static_cast<int>(random() % static_cast<unsigned>(steps + 1));
        StoreState found = crash::CrashRound(path, state, change, killAt, "round " + std::to_string(round), nullptr, cut);
        if (::testing::Test::HasFailure()) break;
        // Identifiers given by a lost commit are given again by the next one.
        if (found != change) next = nextBefore;
        state = found;
    }
}

TEST(StoreCrashSlow, ThousandRandomCutPoints) { RandomRounds(1000, crash::Cut::kKill); }

TEST(StoreCrashSlow, RandomPowerLosses) { RandomRounds(300, crash::Cut::kPowerLoss); }

TEST(StoreCrashSlow, PowerLossAtEveryStepOfACommit) { crash::CutAtEveryStep(crash::Cut::kPowerLoss); }

// A store longer than one read of its free list, its commit cut at every step.
TEST(StoreCrashSlow, KilledOrPoweredOffAtEveryStepOfACommitOfALongStore) {
    for (crash::Cut cut : {crash::Cut::kKill, crash::Cut::kPowerLoss}) crash::CutLongStoreCommit(cut, true);
}

}  // namespace
