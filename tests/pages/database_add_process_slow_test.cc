// "Database"."Add" as whole requests in forked processes on real store files: killed (SIGKILL)
// at steps of its commits it leaves no library or a complete one, and nothing that stops the
// next "Add"; several at once each get a number of their own or the busy error.
#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "objstore/commit_log.h"
#include "objstore/odb_database.h"
#include "server/data_stores.h"
#include "tests/pages/page_fixture.h"

namespace {

int g_killAt = -1;
int g_steps = 0;

void StepHook(const char*) {
    if (g_steps++ == g_killAt) raise(SIGKILL);
}

// What a child reports through its pipe: the error code of the request (0: committed), the
// library number it answered, and the commit steps it went through.
struct ChildReport {
    int32_t code = -1;
    int32_t number = 0;
    int32_t steps = 0;
};

// Opens a store file as the server's write open does after a crash: a store refused as damaged
// is put back from its mirror. False when it cannot be opened at all.
bool OpenRecovered(HOdbDatabase& store, const std::string& path) {
    HFileException status;
    if (store.Open(path.c_str(), kStoreReadWrite, &status)) return true;
    if (status.GetCause() != kFileCauseInvalidFile) return false;
    if (HOdbDatabase::RestoreFromMirror(path.c_str()) != HRecoveryResult::kDone) return false;
    return store.Open(path.c_str(), kStoreReadWrite, &status) != 0;
}

class DatabaseAddProcessTest : public pagetest::PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        ResetData();
    }
    // The main store of a fresh installation, with its mirror, and no library.
    void ResetData() {
        std::filesystem::remove_all(program + "tva/data");
        std::filesystem::create_directories(program + "tva/data");
        HOdbDatabase store(0x10000, 4096);
        HFileException status;
        ASSERT_EQ(store.Create((program + "tva/data/db.odb").c_str(), kStoreReadWrite, &status), 1);
        store.SetRootChild("DB", store.CreateObject("Object"));
        ASSERT_EQ(store.Commit(1), 1);
        ASSERT_EQ(store.RefreshMirror(), HRecoveryResult::kDone);
    }

    // One request in a forked process: "Add" of a library named name with one String field,
    // then the request's commit. killAt: the commit step to die at (-1: none).
    ChildReport RunAdd(const std::string& name, int killAt) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            g_killAt = killAt;
            g_steps = 0;
            SetCommitStepHook(StepHook);
            ChildReport report;
            try {
                process.system.OpenForWriting(StoreWriteSlot::DB);
                process.system.OpenForWriting(StoreWriteSlot::Libraries);
                auto r = Run("'$n = $Command.Database.Add\n$n",
                             {{"Name", TextValue(name.c_str())}, {"Cols", LongValue(1)}, {"Type1", TextValue("String")},
                              {"Name1", TextValue("Title")}});
                report.code = r.error;
                if (r.error == 0) {
                    report.number = std::stoi(r.page);
                    process.system.Commit();
                }
            } catch (const HServerException& e) {
                report.code = e.GetCode();
            } catch (...) {
                report.code = -2;
            }
            report.steps = g_steps;
            if (write(fds[1], &report, sizeof report) != sizeof report) _exit(5);
            _exit(0);
        }
        close(fds[1]);
        ChildReport report;
        bool got = read(fds[0], &report, sizeof report) == sizeof report;
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return ChildReport{};
        EXPECT_TRUE(got && WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return report;
    }

    // The libraries the main store lists, by number, each with the "Name" its own store holds
    // ("<incomplete>" when that store is missing or lacks what "Add" gives it).
    std::map<int32_t, std::string> Libraries() {
        std::map<int32_t, std::string> out;
        HOdbDatabase main(0x10000, 4096);
        EXPECT_TRUE(OpenRecovered(main, program + "tva/data/db.odb"));
        HObject* root = main.GetRootChild("DB");
        HCollection* list = root != nullptr ? AsCollection(root->GetObject("Databases")) : nullptr;
        if (list == nullptr) return out;
        for (HIterator* it = list->GetIterator(); it != nullptr && it->HasMore();) {
            HObject* entry = it->Next();
            auto number = static_cast<int32_t>(entry->GetID());
            std::string listed = entry->GetProperty("Name").AsString();
            HOdbDatabase library(0x10000, 4096);
            std::string name = "<incomplete>";
            if (OpenRecovered(library, GetStoreFilePath(program, number))) {
                HObject* inner = library.GetRootChild("Database");
                HObject* fields = inner != nullptr ? inner->GetObject("Fields") : nullptr;
                if (inner != nullptr && inner->GetProperty("RepairedCreateTimeIndex").AsInt() == 1 &&
                    AsCollection(fields) != nullptr && AsCollection(fields)->GetCount() == 1 &&
                    listed == inner->GetProperty("Name").AsString())
                    name = listed;
            }
            out[number] = name;
        }
        return out;
    }
};

TEST_F(DatabaseAddProcessTest, AKillAtAnyStepLeavesNoLibraryOrACompleteOneAndTheNextAddWorks) {
    ChildReport whole = RunAdd("New", -1);
    ASSERT_EQ(whole.code, 0);
    const int total = whole.steps;
    ASSERT_GT(total, 4);
    ASSERT_EQ(Libraries(), (std::map<int32_t, std::string>{{whole.number, "New"}}));
    // Every step when there are few, else an even spread that keeps the first and the last.
    std::vector<int> cuts;
    const int stride = total <= 40 ? 1 : total / 40;
    for (int step = 0; step < total; step += stride) cuts.push_back(step);
    if (cuts.back() != total - 1) cuts.push_back(total - 1);

    std::set<size_t> outcomes;
    for (int cut : cuts) {
        SCOPED_TRACE("killed at step " + std::to_string(cut) + " of " + std::to_string(total));
        ResetData();
        ASSERT_EQ(RunAdd("New", cut).code, -1) << "the request was killed";
        std::map<int32_t, std::string> found = Libraries();
        for (const auto& [number, name] : found) EXPECT_EQ(name, "New") << number;
        outcomes.insert(found.size());
        // A store the kill left half committed is put back from its mirror, as the restore of
        // a damaged store does, before the next request.
        for (const auto& file : std::filesystem::recursive_directory_iterator(program + "tva/data")) {
            std::string path = file.path().string();
            if (path.ends_with(".odb") || path.ends_with(".qel")) {
                HOdbDatabase store(0x10000, 4096);
                EXPECT_TRUE(OpenRecovered(store, path)) << path;
            }
        }
        ChildReport next = RunAdd("Next", -1);
        ASSERT_EQ(next.code, 0);
        found = Libraries();
        EXPECT_EQ(found[next.number], "Next");
        for (const auto& [number, name] : found) EXPECT_NE(name, "<incomplete>") << number;
    }
    EXPECT_EQ(outcomes, (std::set<size_t>{0, 1})) << "cuts before and after the list was committed";
}

TEST_F(DatabaseAddProcessTest, RequestsAtOnceEachGetTheirOwnNumberOrTheBusyError) {
    constexpr int kWriters = 4;
    std::vector<pid_t> children;
    std::vector<int> pipes;
    for (int i = 0; i < kWriters; ++i) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            ChildReport report;
            try {
                process.system.OpenForWriting(StoreWriteSlot::DB);
                process.system.OpenForWriting(StoreWriteSlot::Libraries);
                auto r = Run("'$n = $Command.Database.Add\n$n",
                             {{"Name", TextValue(("Lib" + std::to_string(i)).c_str())}, {"Cols", LongValue(1)},
                              {"Type1", TextValue("String")}, {"Name1", TextValue("Title")}});
                report.code = r.error;
                if (r.error == 0) {
                    report.number = std::stoi(r.page);
                    process.system.Commit();
                }
            } catch (const HServerException& e) {
                report.code = e.GetCode();
            } catch (const HToolsException& e) {
                report.code = e.GetCode();
            } catch (const HFileException& e) {
                report.code = -100 - e.GetCause();  // a file failure the frame shows as 3 or 4
            } catch (...) {
                report.code = -2;
            }
            if (write(fds[1], &report, sizeof report) != sizeof report) _exit(5);
            _exit(0);
        }
        close(fds[1]);
        children.push_back(pid);
        pipes.push_back(fds[0]);
    }
    std::set<int32_t> numbers;
    for (int i = 0; i < kWriters; ++i) {
        ChildReport report;
        EXPECT_EQ(read(pipes[i], &report, sizeof report), static_cast<ssize_t>(sizeof report));
        close(pipes[i]);
        int status = 0;
        waitpid(children[i], &status, 0);
        EXPECT_TRUE(report.code == 0 || report.code == 102) << report.code;
        if (report.code == 0) {
            EXPECT_TRUE(numbers.insert(report.number).second) << "number " << report.number << " twice";
        }
    }
    std::map<int32_t, std::string> found = Libraries();
    ASSERT_EQ(found.size(), numbers.size());
    for (const auto& [number, name] : found) {
        EXPECT_EQ(numbers.count(number), 1u) << number;
        EXPECT_EQ(name.rfind("Lib", 0), 0u) << name;
    }
}

}  // namespace
