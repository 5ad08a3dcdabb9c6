// "Database"."Optimize" through `db` as a CGI program: the space tests at their edges, a store
// with and without its mirror, the stamp and the system-log entry only once the file was
// replaced, the refusals that change nothing, and a kill and a power loss at every step; the
// kills also of the children of a warm parent through lighttpd.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "tests/e2e/optimize_cgi.h"

namespace optimize_cgi {
namespace {

constexpr int64_t kReserve = 10485760;

TEST_F(OptimizeCgiTest, SpaceTestsAtTheirEdgesChangeNothingOrReplaceTheStore) {
    LayOut(25);
    const int64_t size = static_cast<int64_t>(fs::file_size(store));
    struct Case {
        const char* why;
        std::string freeSpace;
        int32_t code;
    };
    const std::vector<Case> refused = {
        {"one byte under the reserve", std::to_string(kReserve - 1), 103},
        {"exactly the reserve: room for an empty file only", std::to_string(kReserve), 103},
        {"one byte short of twice the file", std::to_string(kReserve + 2 * size - 1), 103},
    };
    const auto before = Fingerprints();
    for (const Case& c : refused) {
        SetFreeSpace(c.freeSpace);
        EXPECT_EQ(ErrorOf(Optimize()), c.code) << c.why;
        EXPECT_EQ(Fingerprints(), before) << c.why << ": nothing changed, nothing left behind";
    }

    SetFreeSpace(std::to_string(kReserve + 2 * size));
    const ino_t unpacked = StoreInode();
    auto r = Optimize();
    ASSERT_EQ(ErrorOf(r), 0) << "exactly twice the file fits\n" << r.out;
    EXPECT_NE(StoreInode(), unpacked) << "replaced";
    EXPECT_EQ(ReadBytes(store + ".mrr"), ReadBytes(store)) << "the mirror goes with its store";
    EXPECT_FALSE(CheckLibrary().IsEmpty()) << "stamped";
    EXPECT_EQ(e2e::LastSyslogEntry(dir.Root()), "1:12:");

    // A drive that cannot be asked is not tested: the copy is made all the same.
    SetFreeSpace("unknown");
    const ino_t once = StoreInode();
    ASSERT_EQ(ErrorOf(Optimize()), 0);
    EXPECT_NE(StoreInode(), once) << "replaced";
    EXPECT_EQ(e2e::LastSyslogEntry(dir.Root()), "2:12:");
    CheckLibrary();
}

// The optimiser makes no mirror for a store that has none: the copy that takes the store's place
// comes alone. (The request's write open for the stamp then gives the store the mirror that every
// write open makes, current with the new store.)
TEST_F(OptimizeCgiTest, AStoreWithoutMirrorStaysWithoutAndTheLogNamesTheLibrary) {
    LayOut(12);
    auto mirrorSteps = [](const std::vector<std::string>& steps) {
        return std::count(steps.begin(), steps.end(), "copy-mirror-sync") +
               std::count(steps.begin(), steps.end(), "install-mirror");
    };
    WriteBytes(dir.Root() / "commit-cut", "-1");
    ASSERT_EQ(ErrorOf(Optimize()), 0);
    EXPECT_EQ(mirrorSteps(Steps()), 2) << "a store with a mirror gets its copy's";

    fs::remove(store + ".mrr");
    const auto fresh = DataFiles();
    WriteBytes(dir.Root() / "commit-cut", "-1");
    ASSERT_EQ(ErrorOf(Optimize()), 0);
    const std::vector<std::string> steps = Steps();
    EXPECT_EQ(mirrorSteps(steps), 0);
    EXPECT_EQ(ReadBytes(store + ".mrr"), ReadBytes(store));
    // Cut right after the copy took the store's place: the new store, still without mirror.
    const auto installed = std::find(steps.begin(), steps.end(), "install-store");
    ASSERT_NE(installed, steps.end());
    PutBack(fresh);
    const ino_t old = StoreInode();
    WriteBytes(dir.Root() / "commit-cut", std::to_string(installed - steps.begin() + 1));
    EXPECT_EQ(Optimize().status, 128 + SIGKILL);
    EXPECT_NE(StoreInode(), old);
    EXPECT_FALSE(fs::exists(store + ".mrr"));
    for (const char* leftover : {".dup", ".mrr.dup"}) EXPECT_FALSE(fs::exists(store + leftover)) << leftover;
    CheckLibrary();
    PutBack(fresh);
    ASSERT_EQ(ErrorOf(Optimize()), 0);

    HOdbDatabase syslogStore(0x20000, 4096);
    HFileException status;
    ASSERT_EQ(syslogStore.Open((dir.Root() / "tva/data/syslog.odb").c_str(), kStoreReadOnly, &status, 0, 0), 1);
    HObject* syslog = syslogStore.GetRootChild("Syslog");
    HMap* logs = AsDWordMap(syslog != nullptr ? syslog->GetObject("Logs") : nullptr);
    ASSERT_NE(logs, nullptr);
    HObject* entry = logs->Get(LongValue(syslog->GetProperty("LastNumber").AsInt()));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetProperty("Operation").AsInt(), 12);
    EXPECT_EQ(entry->GetProperty("DID").AsInt(), library);
    EXPECT_STREQ(entry->GetProperty("DatabaseName").AsString(), "Library");
    syslogStore.Close(nullptr);
    CheckLibrary();
}

// Each refusal leaves every data file as it was: no stamp, no log entry, no copy left behind.
TEST_F(OptimizeCgiTest, RefusalsChangeNothing) {
    LayOut(12);
    std::string damaged = ReadBytes(store);
    damaged[2] = 1;  // a commit that was cut: the store does not open
    struct Case {
        const char* why;
        std::function<void()> arrange;
        std::string did;
        int32_t code;
    };
    const std::vector<Case> cases = {
        {"no such library", [] {}, "9999", 501},
        {"a damaged store", [&] { WriteBytes(store, damaged); }, "", 401},
        {"no store file", [&] { fs::remove(store); }, "", 401},
        {"the copy cannot be made", [&] { fs::create_directory(store + ".dup"); }, "", 13765},
    };
    for (const Case& c : cases) {
        const auto before = DataFiles();
        c.arrange();
        const auto arranged = Fingerprints();
        auto r = Optimize(c.did.empty() ? std::to_string(library) : c.did);
        EXPECT_EQ(ErrorOf(r), c.code) << c.why << "\n" << r.out;
        EXPECT_EQ(Fingerprints(), arranged) << c.why;
        fs::remove(store + ".dup");
        PutBack(before);
    }
    EXPECT_TRUE(CheckLibrary().IsEmpty()) << "never stamped";
}

// The optimiser waits for a holder of the store as a writer does: it gets the store when the
// holder lets go within the wait, and answers 102 when it never does.
TEST_F(OptimizeCgiTest, AStoreHeldByAnotherProcessIsWaitedForThenBusy) {
    LayOut(12);
    const auto before = Fingerprints();
    // Holds the store for reading until released, or at most the given time.
    std::atomic<bool> release{false}, holding{false};
    auto holdFor = [&](int milliseconds) {
        HOdbDatabase holder(0x10000, 4096);
        HFileException status;
        EXPECT_EQ(holder.Open(store.c_str(), kStoreReadOnly, &status), 1);
        holding = true;
        for (int waited = 0; waited < milliseconds && !release; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    {
        std::thread holder(holdFor, 120000);
        while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(ErrorOf(Optimize()), 102);
        release = true;
        holder.join();
    }
    EXPECT_EQ(Fingerprints(), before);
    const ino_t held = StoreInode();
    release = holding = false;
    {
        std::thread holder(holdFor, 1500);
        while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(ErrorOf(Optimize()), 0);
        holder.join();
    }
    EXPECT_NE(StoreInode(), held) << "replaced";
    EXPECT_FALSE(CheckLibrary().IsEmpty());
}

TEST_F(OptimizeCgiTest, AKillAtEachKindOfStepLosesNothing) { KillAtSteps(6, false); }

// The same kills of children of a warm parent, through lighttpd: the parent serves on.
TEST_F(OptimizeWarmTest, AKillAtEachKindOfStepLosesNothing) { KillAtSteps(6, false); }

TEST_F(OptimizeCgiTest, APowerLossAtEveryNinthStepLosesNothing) { PowerLossAtSteps(6, 9); }

TEST_F(OptimizeCgiTest, OptimisingWhileOthersReadAndWriteLosesNothing) { OptimiseWhileOthersWork(12, 6); }

}  // namespace
}  // namespace optimize_cgi
