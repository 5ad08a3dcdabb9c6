// A conversion cut short: an installation of earlier versions (tests/support/old_installation.h)
// converted slice by slice in a forked child that is killed before one step of a commit (the
// commit-step hook, which also marks the marker's removal), or whose power is cut before one
// step of its file I/O (tests/support/power_loss_io.h). Afterwards every store must open through
// the program's own recovery, and the conversion, run again as the page would post it, must end
// with every store equal, object by object, to an uninterrupted run's.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "admin/converter_steps.h"
#include "objstore/commit_log.h"
#include "objstore/database_buffer.h"
#include "objstore/odb_database.h"
#include "tests/pages/page_fixture.h"
#include "tests/support/child_answer.h"
#include "tests/support/cut_child.h"
#include "tests/support/old_installation.h"
#include "tests/support/power_loss_io.h"

namespace convertcrash {

namespace fs = std::filesystem;

inline constexpr time_t kCrashClock = 1700000000;

// The newest step on a clock that passes 20 seconds per item from the same second at each
// slice's start: a slice converts two items, and every run of a slice writes the same times.
class TwoPerSlice : public HDBTolva70ToTolva80 {
public:
    TwoPerSlice() : HDBTolva70ToTolva80([this] { return kCrashClock + 20 * m_items; }) {}
    int32_t ConvertAll(int32_t resume) override {
        m_items = 0;
        return HDBTolva70ToTolva80::ConvertAll(resume);
    }
    void ConvertEntry(HObject* entry, HObject* inner) override {
        ++m_items;
        HDBTolva70ToTolva80::ConvertEntry(entry, inner);
    }

private:
    int m_items = 0;
};

// The kill: before the commit step numbered g_cutAt (from 0; -1 never); the names of the steps
// taken go to g_stepLog.
inline int g_cutAt = -1;
inline int g_steps = 0;
inline std::vector<std::string>* g_stepLog = nullptr;

inline void KillAtStep(const char* name) {
    if (g_stepLog != nullptr) g_stepLog->push_back(name);
    if (g_steps++ == g_cutAt) ::raise(SIGKILL);
}

class ConverterCrashTest : public pagetest::PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        ::setenv("HTTP_COOKIE", "SSID=crash-session", 1);
        process.system.SetRequestTime(kCrashClock);
        MakeMainRoot();
        process.system.OpenForWriting(StoreWriteSlot::Libraries);
        made = oldstores::WriteOldInstallation(process.system, "", {"", "3", "9"}, "3");
        process.system.Commit();
        process.system.Close();
        saved = folder.path() / "saved";
        fs::copy(program + "tva/data", saved, fs::copy_options::recursive);

        // The uninterrupted run, and the names of its steps.
        const std::string answer = AnswerFromChild([&] {
            std::vector<std::string> names;
            g_stepLog = &names;
            SetCommitStepHook(KillAtStep);
            const bool done = RunConversion(0);
            std::string out = done ? "ok" : "failed";
            for (const std::string& name : names) out += "\n" + name;
            return out;
        });
        std::istringstream lines(answer);
        std::string first;
        std::getline(lines, first);
        ASSERT_EQ(first, "ok") << answer;
        for (std::string name; std::getline(lines, name);) stepNames.push_back(name);
        ASSERT_FALSE(fs::exists(program + "Convert"));
        reference = DumpStores();
        ASSERT_NE(reference.find("8.0"), std::string::npos);
    }
    void TearDown() override {
        ::unsetenv("HTTP_COOKIE");
        PageTest::TearDown();
    }

    // One request of the conversion page: a slice, then the commit and the close of the frame.
    int32_t Slice(HDBConverter& converter, int32_t resume) {
        process.system.SetRequestTime(kCrashClock);
        process.system.OpenForWriting(StoreWriteSlot::DB);
        process.system.OpenForWriting(StoreWriteSlot::Libraries);
        const int32_t next = converter.ConvertAll(resume);
        process.system.Commit();
        process.system.Close();
        return next;
    }
    // Slices from resume until the conversion ends; before each, its number goes where the
    // test finds it, as the page would post it again. False when a slice was refused.
    bool RunConversion(int32_t resume) {
        TwoPerSlice converter;
        try {
            for (;;) {
                std::ofstream(program + "posted") << resume;
                resume = Slice(converter, resume);
                if (resume == 0) return true;
            }
        } catch (const char*) {
            process.system.Close();
            return false;
        }
    }
    int32_t LastPosted() {
        std::ifstream in(program + "posted");
        int32_t resume = 0;
        in >> resume;
        return resume;
    }

    void RestoreSaved() {
        fs::remove_all(program + "tva/data");
        fs::remove_all(program + "Convert");
        fs::copy(saved, program + "tva/data", fs::copy_options::recursive);
        fs::remove(program + "posted");
    }

    // After a crash: every store opened for writing as the next request opens it (a store cut
    // in its commit is put back from its mirror), then the conversion run again: from the slice
    // last posted while the marker is there, else from the start as the page's first post.
    // "ok" or what went wrong.
    std::string RecoverAndFinish() {
        return AnswerFromChild([&]() -> std::string {
            try {
                process.system.OpenForWriting(StoreWriteSlot::DB);
                HObject* root = GetDBRoot();
                if (root == nullptr) return "no DB root";
                std::vector<int32_t> numbers;
                for (const oldstores::OldLibrary& lib : made.libraries) numbers.push_back(lib.number);
                numbers.push_back(made.templateItem.number);
                for (int32_t number : numbers) {
                    if (process.system.GetDataStores().OpenDatabaseStore(number, kAccessWrite) == nullptr)
                        return "store " + std::to_string(number) + " does not open";
                    process.system.GetDataStores().CloseDatabaseStore(number);
                }
                process.system.GetDataStores().SetSyslogWriteMode(true);
                if (process.system.GetDataStores().GetSyslogRoot() == nullptr) return "no system log";
                const bool current = IsCurrentDataVersion(root->GetProperty("Version"));
                process.system.Close();
                // The browser posts its slice again while its marker is there; old data without a
                // marker sends the administrator to a new conversion.
                if (fs::exists(program + "Convert/crash-session")) return RunConversion(LastPosted()) ? "ok" : "refused";
                if (!current) return RunConversion(0) ? "ok" : "refused";
                return "ok";
            } catch (const HServerException& e) {
                return "raised " + std::to_string(e.GetCode());
            } catch (const char* page) {
                return std::string("page ") + page;
            }
        });
    }

    // Every object of the main store and of each library and template store: identifier,
    // class and stored bytes. The system log is left out: it holds when each run started.
    std::string DumpStores() {
        std::vector<std::string> paths = {program + "tva/data/db.odb"};
        for (const auto& file : fs::directory_iterator(program + "tva/data/db"))
            if (file.path().extension() == ".qel") paths.push_back(file.path().string());
        std::sort(paths.begin() + 1, paths.end());
        std::string out;
        for (const std::string& path : paths) {
            out += "== " + fs::path(path).filename().string() + "\n";
            HOdbDatabase store(0x80000, 4096);
            HFileException status;
            if (store.Open(path.c_str(), kStoreReadOnly, &status) != 1) {
                out += "(does not open)\n";
                continue;
            }
            for (uint32_t id = 1; id <= store.GetLastID(); ++id) {
                if (!store.ObjectExists(id)) continue;
                HPersist* object = store.LoadObject(id);
                if (object == nullptr) {
                    out += std::to_string(id) + " (does not load)\n";
                    continue;
                }
                HDatabaseBuffer buffer;
                buffer.Allocate(object->GetSaveSize());
                object->Save(buffer);
                std::ostringstream line;
                line << id << ' ' << object->GetClassTag() << ' ';
                const unsigned char* bytes = buffer.GetData();
                for (int32_t i = 0; i < buffer.GetPosition(); ++i) line << std::hex << static_cast<int>(bytes[i]) << '.';
                out += line.str() + "\n";
            }
            store.Close(nullptr);
        }
        return out;
    }

    // The first line where the stores differ from the uninterrupted run's.
    std::string FirstDifference(const std::string& dump) {
        std::istringstream a(reference), b(dump);
        std::string left, right, file;
        while (true) {
            const bool moreA = static_cast<bool>(std::getline(a, left));
            const bool moreB = static_cast<bool>(std::getline(b, right));
            if (!moreA && !moreB) return "";
            if (left.rfind("== ", 0) == 0) file = left;
            if (left != right || moreA != moreB)
                return file + "\n  uninterrupted: " + left.substr(0, 200) + "\n  after the cut: " + right.substr(0, 200);
        }
    }

    // A kill before commit step cut (past the last: an uninterrupted run), then the recovery;
    // whether the kill came.
    bool KillAt(int cut) {
        RestoreSaved();
        const HCutRun run = RunCutChild([&](std::vector<int>&) {
            g_cutAt = cut;
            SetCommitStepHook(KillAtStep);
            RunConversion(0);
            return 0;
        });
        return run.killed;
    }
    // A power cut before file step cut; whether it came (false: the run ended first).
    bool PowerCutAt(int cut) {
        RestoreSaved();
        const int steps = RunUntilPowerCut({program + "tva/data", program + "tva/data/db"}, cut, [&] {
            return RunConversion(0);
        });
        EXPECT_NE(steps, -2) << "the run failed before the cut at " << cut;
        return steps == -1;
    }
    // After a cut: the recovery and the second run, and the stores compared.
    void ExpectFinishedAsUninterrupted(const std::string& what) {
        SCOPED_TRACE(what);
        const std::string recovered = RecoverAndFinish();
        EXPECT_EQ(recovered, "ok");
        EXPECT_FALSE(fs::exists(program + "Convert"));
        EXPECT_EQ(FirstDifference(DumpStores()), "");
    }
    std::string StepName(int cut) {
        return std::to_string(cut) + ":" + (cut < static_cast<int>(stepNames.size()) ? stepNames[cut] : "end");
    }

    oldstores::OldInstallation made;
    fs::path saved;
    std::string reference;
    std::vector<std::string> stepNames;
};

}  // namespace convertcrash
