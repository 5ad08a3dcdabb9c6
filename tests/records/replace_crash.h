// Crash tests of bulk replacement: a forked request replaces a text over 2500 records (three
// pages, the store committed after the first two) and runs the request's commit; it is killed
// (SIGKILL) at a chosen commit step. The library's store, opened with the store's own recovery,
// must hold every page either with its old values or with its new ones, a page new only when
// the pages before it are, and the field index must agree with the values.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "model/index_rebuild.h"
#include "objstore/commit_log.h"
#include "objstore/odb_database.h"
#include "server/db_system.h"
#include "tests/records/replace_fixture.h"
#include "tests/support/cut_child.h"
#include "tests/support/store_recovery.h"

namespace replace_crash {

inline constexpr int32_t kRecords = 2500;

inline int g_killAt = -1;
inline int g_steps = 0;
// The steps from which each store commit stands (its file trusted again, the mirror being
// brought up to date), in a run that is not killed.
inline std::vector<int> g_standing;

inline void StepHook(const char* step) {
    if (std::strcmp(step, "mirror-begin") == 0) g_standing.push_back(g_steps);
    if (g_steps++ == g_killAt) raise(SIGKILL);
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string OldText(int32_t i) { return "item " + std::to_string(i); }
inline std::string NewText(int32_t i) { return "thing " + std::to_string(i); }

class ReplaceCrashTest : public ReplaceTest {
protected:
    void SetUp() override {
        ReplaceTest::SetUp();
        field = AddField(FieldType::kString, {{"Sort", Long(1)}});
        for (int32_t i = 1; i <= kRecords; ++i) NewRecord()->SetValue(field, TextValue(OldText(i).c_str()));
        RebuildFieldSortIndex(LibraryAccessOf(library), field);
        ASSERT_NE(ReleaseDatabase(library), nullptr);
        storePath = GetStoreFilePath(library);
        store = ReadBytes(storePath);
        mirror = ReadBytes(storePath + ".mrr");
        ASSERT_FALSE(mirror.empty());
    }

    // The request in a forked process, killed at step killAt (-1: never), replacing "item" by
    // newText over the library as set up (fresh) or as the runs before left it; it must change
    // changed records. Answers the number of steps it went through (the standing steps in
    // g_standing), or -1 when it was killed.
    int Run(int killAt, const char* newText = "thing", bool fresh = true, int32_t changed = kRecords) {
        if (fresh) {
            WriteBytes(storePath, store);
            WriteBytes(storePath + ".mrr", mirror);
        }
        const HCutRun run = RunCutChild([&](std::vector<int>& report) {
            const std::string fid = std::to_string(field);
            Args({{"FID", fid.c_str()}, {"OldStr", "item"}, {"NewStr", newText}});
            g_killAt = killAt;
            g_steps = 0;
            g_standing.clear();
            SetCommitStepHook(StepHook);
            if (ReplaceRecords(request, library) != changed) return 6;
            RequireDBSystem().Commit();
            report.push_back(g_steps);
            report.insert(report.end(), g_standing.begin(), g_standing.end());
            return 0;
        });
        g_standing.clear();
        if (!run.report.empty()) g_standing.assign(run.report.begin() + 1, run.report.end());
        if (run.killed) return -1;
        EXPECT_TRUE(run.finished) << "the request failed";
        return run.First();
    }

    // The number of records found with their new value, after checking that every page is whole,
    // the pages new from the first on, and the index in step with the values.
    int32_t Check() {
        HOdbDatabase lib(0x10000, 4096);
        OpenAfterCrash(lib, storePath);
        HObject* inner = lib.GetRootChild("Database");
        if (inner == nullptr) {
            ADD_FAILURE() << "no content root";
            return -1;
        }
        HDBField* replaced = GetFieldById(inner, field);
        HCalendar* index = AsDWordMap(replaced->GetObject("Index"));
        EXPECT_EQ(IsFieldIndexComplete(inner, replaced), 1);
        int32_t found = 0;
        bool previousNew = true;
        for (int32_t first = 1; first <= kRecords; first += kRecordBatchSize) {
            const int32_t last = std::min(kRecords, first + kRecordBatchSize - 1);
            int32_t newOnes = 0;
            for (int32_t i = first; i <= last; ++i) {
                HObject* record = GetRecord(inner, i);
                if (record == nullptr) {
                    ADD_FAILURE() << "record " << i << " is gone";
                    continue;
                }
                const HValue& value = AsRecord(record)->GetValue(field);
                const std::string text = value.AsString();
                if (text == NewText(i))
                    ++newOnes;
                else
                    EXPECT_EQ(text, OldText(i)) << "a value neither old nor new";
                EXPECT_EQ(index->ContainsEntry(value, record->GetID()), 1) << "record " << i << " not under its value";
            }
            EXPECT_TRUE(newOnes == 0 || newOnes == last - first + 1) << "page from " << first << " half-written: " << newOnes;
            EXPECT_TRUE(newOnes == 0 || previousNew) << "page from " << first << " new before the page before it";
            previousNew = newOnes != 0;
            found += newOnes;
        }
        lib.Close(nullptr);
        return found;
    }

    // Runs to the end once; then, for each cut, a killed run and the check. Answers the numbers of
    // new records found.
    std::set<int32_t> KillAt(const std::vector<int>& cuts) {
        std::set<int32_t> seen;
        for (int cut : cuts) {
            SCOPED_TRACE("killed at step " + std::to_string(cut));
            EXPECT_EQ(Run(cut), -1) << "the request was killed";
            seen.insert(Check());
        }
        return seen;
    }

    int32_t field = 0;
    std::string storePath, store, mirror;
};

}  // namespace replace_crash
