// Forked readers and writers on one store: readers share, a writer excludes, every refusal is
// cause 11, and every committed object is there at the end.
#include <gtest/gtest.h>

#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include "crash_harness.h"

namespace {

constexpr int kWriters = 3;
constexpr int kCommits = 15;
constexpr int kReaders = 3;
constexpr int kReads = 25;

// Opens with retries while the cause is 11; any other refusal ends the child with status 2.
void OpenRetrying(HOdbDatabase& store, const std::string& path, int32_t mode, int& refusals) {
    for (;;) {
        HFileException status;
        if (store.Open(path.c_str(), mode, &status)) return;
        if (status.GetCause() != kFileCauseSharingViolation) _exit(2);
        ++refusals;
        usleep(500);
    }
}

TEST(StoreConcurrency, ReadersShareAWriterExcludesNothingIsLost) {
    TempFolder dir;
    std::string path = dir / "shared.odb";
    crash::MakeStore(path, {});
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = fork();
        if (pid == 0) {
            int refusals = 0;
            for (int i = 0; i < kCommits; ++i) {
                HOdbDatabase store(0x10000, 4096);
                OpenRetrying(store, path, kStoreReadWrite, refusals);
                AddBlob(store, "w" + std::to_string(w) + "-" + std::to_string(i));
                if (!store.Commit(1)) _exit(3);
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    for (int r = 0; r < kReaders; ++r) {
        pid_t pid = fork();
        if (pid == 0) {
            int refusals = 0;
            for (int i = 0; i < kReads; ++i) {
                HOdbDatabase store(0x10000, 4096);
                OpenRetrying(store, path, kStoreReadOnly, refusals);
                // Every identifier given so far loads as one of the writers' blobs.
                for (uint32_t id = 2; id <= store.GetLastID(); ++id) {
                    TestBlob* blob = LoadBlob(store, id);
                    if (!blob || blob->data.empty() || blob->data[0] != 'w') _exit(4);
                }
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    }
    StoreState state;
    int32_t cause = 0;
    ASSERT_TRUE(ReadState(path, state, cause, 1 + kWriters * kCommits));
    std::set<std::string> found;
    for (const auto& entry : state) found.insert(entry.second);
    EXPECT_EQ(found.size(), static_cast<size_t>(kWriters * kCommits));
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kCommits; ++i)
            EXPECT_TRUE(found.count("w" + std::to_string(w) + "-" + std::to_string(i))) << w << "/" << i;
    EXPECT_EQ(ReadFileBytes(crash::Mirror(path)), ReadFileBytes(path));
}

}  // namespace
