// "Database"."Add" as whole requests in forked processes on real store files: killed (SIGKILL)
// at steps of its commits it leaves no library or a complete one, and nothing that stops the
// next "Add"; several at once each get a number of their own or the busy error.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "objstore/commit_log.h"
#include "objstore/odb_database.h"
#include "server/data_stores.h"
#include "tests/pages/page_fixture.h"

namespace database_add {

inline int g_killAt = -1;
inline int g_steps = 0;

inline void StepHook(const char*) {
    if (g_steps++ == g_killAt) raise(SIGKILL);
}

// What a child reports through its pipe: the error code of the request (0: committed), the
// library number it answered, the commit steps it went through, and the text of a failure that
// is no error code of the system.
struct ChildReport {
    int32_t code = -1;
    int32_t number = 0;
    int32_t steps = 0;
    char what[160] = {};
    int status = 0;  // the child's wait status, filled in by the parent
};

// How a child ended, in words for a failed expectation.
inline std::string Describe(const ChildReport& report) {
    std::string out = "code " + std::to_string(report.code);
    if (report.what[0] != '\0') out += std::string(" (") + report.what + ")";
    if (WIFSIGNALED(report.status)) out += ", signal " + std::to_string(WTERMSIG(report.status));
    if (WIFEXITED(report.status) && WEXITSTATUS(report.status) != 0)
        out += ", exit " + std::to_string(WEXITSTATUS(report.status));
    return out;
}

// Opens a store file as the server's write open does after a crash: a store refused as damaged
// is put back from its mirror. False when it cannot be opened at all.
inline bool OpenRecovered(HOdbDatabase& store, const std::string& path) {
    HFileException status;
    if (store.Open(path.c_str(), kStoreReadWrite, &status)) return true;
    if (status.GetCause() != kFileCauseInvalidFile) return false;
    if (HOdbDatabase::RestoreFromMirror(path.c_str()) != HRecoveryResult::kDone) return false;
    return store.Open(path.c_str(), kStoreReadWrite, &status) != 0;
}

// Up to count cut points spread evenly over steps 0 .. total-1, the first and the last kept.
inline std::vector<int> SpreadCuts(int total, int count) {
    std::vector<int> cuts;
    const int stride = total <= count ? 1 : total / count;
    for (int step = 0; step < total; step += stride) cuts.push_back(step);
    if (cuts.back() != total - 1) cuts.push_back(total - 1);
    return cuts;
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
        HPersist* db = store.CreateObject("Object");
        store.SetRootChild("DB", db);
        db->SetProperty("Version", "8.0");
        ASSERT_EQ(store.Commit(1), 1);
        ASSERT_EQ(store.RefreshMirror(), HRecoveryResult::kDone);
    }

    // Forks a request: "Add" of a library named name with one String field, then the request's
    // commit. killAt: the commit step to die at (-1: none). The child's pid; its report comes
    // through *pipeOut.
    pid_t StartAdd(const std::string& name, int killAt, int* pipeOut) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        if (pid != 0) {
            close(fds[1]);
            *pipeOut = fds[0];
            return pid;
        }
        close(fds[0]);
        g_killAt = killAt;
        g_steps = 0;
        SetCommitStepHook(StepHook);
        ChildReport report;
        auto note = [&report](const char* text) { std::strncat(report.what, text, sizeof report.what - 1); };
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
        } catch (const HToolsException& e) {
            report.code = e.GetCode();
        } catch (const HFileException& e) {
            report.code = -100 - e.GetCause();  // a file failure the frame shows as 3 or 4
            note("file failure");
        } catch (const std::exception& e) {
            report.code = -2;
            note(e.what());
        } catch (...) {
            report.code = -2;
            note("unknown exception");
        }
        report.steps = g_steps;
        if (write(fds[1], &report, sizeof report) != sizeof report) _exit(5);
        _exit(0);
    }

    // Waits for a child started by StartAdd. One that died of a signal reports code -1 with
    // its status; only the kill of a cut point is expected.
    ChildReport FinishAdd(pid_t pid, int fd) {
        ChildReport report;
        bool got = read(fd, &report, sizeof report) == sizeof report;
        close(fd);
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFSIGNALED(status)) {
            report = ChildReport{};
            report.status = status;
            return report;
        }
        report.status = status;
        EXPECT_TRUE(got && WIFEXITED(status) && WEXITSTATUS(status) == 0) << Describe(report);
        return report;
    }

    ChildReport RunAdd(const std::string& name, int killAt) {
        int fd = -1;
        pid_t pid = StartAdd(name, killAt, &fd);
        return FinishAdd(pid, fd);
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

    // Kills an "Add" at each of up to count commit steps spread over the whole request; after
    // each the stores hold no library or a complete one, and the next "Add" works.
    void CheckKills(int count) {
        ChildReport whole = RunAdd("New", -1);
        ASSERT_EQ(whole.code, 0) << whole.what;
        const int total = whole.steps;
        ASSERT_GT(total, 4);
        ASSERT_EQ(Libraries(), (std::map<int32_t, std::string>{{whole.number, "New"}}));

        std::set<size_t> outcomes;
        for (int cut : SpreadCuts(total, count)) {
            SCOPED_TRACE("killed at step " + std::to_string(cut) + " of " + std::to_string(total));
            ResetData();
            ChildReport killed = RunAdd("New", cut);
            ASSERT_TRUE(WIFSIGNALED(killed.status) && WTERMSIG(killed.status) == SIGKILL) << Describe(killed);
            std::map<int32_t, std::string> found = Libraries();
            for (const auto& [number, name] : found) EXPECT_EQ(name, "New") << number;
            outcomes.insert(found.size());
            // A store the kill left half committed is put back from its mirror, as the restore
            // of a damaged store does, before the next request.
            for (const auto& file : std::filesystem::recursive_directory_iterator(program + "tva/data")) {
                std::string path = file.path().string();
                if (path.ends_with(".odb") || path.ends_with(".qel")) {
                    HOdbDatabase store(0x10000, 4096);
                    EXPECT_TRUE(OpenRecovered(store, path)) << path;
                }
            }
            ChildReport next = RunAdd("Next", -1);
            ASSERT_EQ(next.code, 0) << next.what;
            found = Libraries();
            EXPECT_EQ(found[next.number], "Next");
            for (const auto& [number, name] : found) EXPECT_NE(name, "<incomplete>") << number;
        }
        EXPECT_EQ(outcomes, (std::set<size_t>{0, 1})) << "cuts before and after the list was committed";
    }

    // writers requests started at once on the stores as they are: each commits a library of
    // its own number or is refused with the busy error; the list holds exactly the committed
    // ones. The numbers committed.
    std::set<int32_t> CheckAtOnce(int writers, const std::string& prefix) {
        std::vector<pid_t> children;
        std::vector<int> pipes;
        for (int i = 0; i < writers; ++i) {
            int fd = -1;
            children.push_back(StartAdd(prefix + std::to_string(i), -1, &fd));
            pipes.push_back(fd);
        }
        std::set<int32_t> numbers;
        for (int i = 0; i < writers; ++i) {
            ChildReport report = FinishAdd(children[i], pipes[i]);
            EXPECT_TRUE(report.code == 0 || report.code == 102) << "child " << i << ": " << Describe(report);
            if (report.code == 0) {
                EXPECT_TRUE(numbers.insert(report.number).second) << "number " << report.number << " twice";
            }
        }
        return numbers;
    }

    // The main store lists exactly the libraries of numbers, each complete and named with
    // prefix.
    void CheckListed(const std::set<int32_t>& numbers, const std::string& prefix) {
        std::map<int32_t, std::string> found = Libraries();
        ASSERT_EQ(found.size(), numbers.size());
        for (const auto& [number, name] : found) {
            EXPECT_EQ(numbers.count(number), 1u) << number;
            EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
        }
    }
};

}  // namespace database_add
