// Load: fifty processes go through the store opening and commit of a request for a minute,
// each time either adding an object to one shared store and committing, or reading it. Every
// attempt must end in success or the busy error, and every committed object must be there.
#include <chrono>
#include <fstream>
#include <random>

#include "tests/server/store_fixture.h"

namespace {

constexpr int kProcesses = 50;
constexpr auto kRunTime = std::chrono::seconds(60);

struct Tally {
    long commits = 0, reads = 0, busy = 0;
};

// One child's run; its committed names and its tally go to its own file. Exit 0 unless an
// attempt ended in anything but success or 102.
int RunChild(const std::string& program, const std::string& results, int index) {
    std::ofstream out(results, std::ios::app);
    std::mt19937 chance(static_cast<uint32_t>(getpid()));
    Tally tally;
    auto end = std::chrono::steady_clock::now() + kRunTime;
    for (int n = 0; std::chrono::steady_clock::now() < end; ++n) {
        bool write = chance() % 2 == 0;
        HRequestStores stores;
        stores.GetContext().programDirectory = program;
        stores.GetContext().isPost = write;
        stores.m_db.accessMode = kAccessByMethod;
        std::string name = "p" + std::to_string(index) + "-" + std::to_string(n);
        try {
            if (!stores.OpenStoreSlot(stores.m_db, 0, nullptr, true, kStoreWaitSeconds)) return 2;
            if (write) {
                stores.m_db.store.SetRootChild(name.c_str(), stores.m_db.store.CreateObject("Object"));
                stores.Commit(nullptr);
                out << "ok " << name << "\n" << std::flush;
                ++tally.commits;
            } else {
                if (!stores.m_db.store.GetRoot()) return 3;
                ++tally.reads;
            }
        } catch (const HServerException& e) {
            if (e.GetCode() != 102) {
                out << "error " << e.GetCode() << "\n";
                return 4;
            }
            ++tally.busy;
        }
        stores.Close(nullptr);
    }
    out << "tally " << tally.commits << " " << tally.reads << " " << tally.busy << "\n";
    return 0;
}

TEST(StoreLoad, FiftyProcessesWriteAndReadOneStoreForAMinute) {
    TempFolder folder;
    std::string program = folder.path().string() + "/";
    ASSERT_EQ(MakeDirectory((program + "tva/data").c_str(), 1), 1);
    MakeTestStore(program + "tva/data/db.odb");
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
        pid_t pid = fork();
        if (pid == 0) _exit(RunChild(program, folder / ("result-" + std::to_string(i)), i));
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    }
    std::vector<std::string> committed;
    Tally total;
    for (int i = 0; i < kProcesses; ++i) {
        std::ifstream in(folder / ("result-" + std::to_string(i)));
        std::string word;
        while (in >> word) {
            if (word == "ok") {
                in >> word;
                committed.push_back(word);
            } else if (word == "tally") {
                Tally t;
                in >> t.commits >> t.reads >> t.busy;
                total.commits += t.commits, total.reads += t.reads, total.busy += t.busy;
            } else {
                ADD_FAILURE() << "child " << i << ": " << word;
            }
        }
    }
    HOdbDatabase store(0x80000, 4096);
    HFileException status;
    ASSERT_EQ(store.Open((program + "tva/data/db.odb").c_str(), kStoreReadOnly, &status, 0, 0), 1);
    size_t missing = 0;
    for (const std::string& name : committed) missing += store.GetRootChild(name.c_str()) == nullptr;
    EXPECT_EQ(missing, 0u);
    EXPECT_GT(total.commits, 0);
    std::printf("commits %ld, reads %ld, busy %ld, committed objects found %zu of %zu\n", total.commits,
                total.reads, total.busy, committed.size() - missing, committed.size());
}

}  // namespace
