// Walks that commit several times while the library stays open: the mirror update of the first
// commit fails (the disk refuses every write to the mirror), so the store says its mirror lags;
// then the power goes at steps after that failure. The next opening must find the store
// with the state of the commit before the cut or of the one after it: a commit left running on
// a lagging mirror marks the store both cut and without a copy to trust, and every request would
// refuse it from then on.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "model/bulk_deletion.h"
#include "model/index_rebuild.h"
#include "tests/records/editor_crash.h"

namespace mirror_lag {

using editor_crash::BatchCrashTest;

inline HMirrorRefusingIO* g_io = nullptr;
// The store file, and where the state of the commit whose mirror update failed is kept.
inline std::string g_storePath, g_failedCommitCopy;
// The step at which the first mirror update began (-1: none yet).
inline int g_failedAt = -1;

// The first and the last step of each kind after the failure.
inline std::map<std::string, std::pair<int, int>> g_kinds;

// The first mirror update of the run is refused from its first write; the store then holds that
// commit whole (its own bytes synced, its running mark cleared), and a copy of it is kept.
inline void WalkStepHook(const char* step) {
    const bool failing = g_failedAt < 0 && std::strcmp(step, "mirror-begin") == 0;
    if (g_io != nullptr) g_io->refuseMirror = failing;
    if (failing) {
        g_failedAt = editor_crash::g_steps;
        WriteFileBytes(g_failedCommitCopy, ReadFileBytes(g_storePath));
    }
    if (g_failedAt >= 0) {
        auto [kind, added] = g_kinds.try_emplace(step, editor_crash::g_steps, editor_crash::g_steps);
        if (!added) kind->second.second = editor_crash::g_steps;
    }
    editor_crash::RecordingStepHook(step);
}

enum class Walk { kBulkDeletion, kIndexRebuild, kTwoCommits };

class MirrorLagCrashTest : public BatchCrashTest {
protected:
    void SetUp() override {
        BatchCrashTest::SetUp();
        g_storePath = storePath;
        g_failedCommitCopy = programDirectory + "failed-commit.qel";
    }

    // The walk and the request's commit in a forked process whose power is cut at step cutAt
    // (-1: never). Answers the steps it went through (-1 when cut); cuts, when given, the steps
    // from the failed mirror update on: with everyRun each that begins or ends a run of like
    // steps, else the first and the last of each kind of step.
    int Run(Walk walk, int cutAt, std::vector<int>* cuts = nullptr, bool everyRun = false) {
        const HCutRun run = RunCutChild([&](std::vector<int>& report) {
            ClearForm();
            HMirrorRefusingIO io({programDirectory + "tva/data/db", platform::FolderOf(AttachmentPath(file, kBase)),
                                  programDirectory + "tva/tmp"});
            platform::HFileIO* before = platform::InstallFileIO(&io);
            g_io = &io;
            editor_crash::g_powerLoss = &io;
            editor_crash::g_killAt = cutAt;
            editor_crash::g_steps = 0;
            editor_crash::g_cuts.clear();
            editor_crash::g_lastStep = nullptr;
            g_failedAt = -1;
            g_kinds.clear();
            SetCommitStepHook(WalkStepHook);
            int rc = 0;
            switch (walk) {
                case Walk::kBulkDeletion:
                    if (DeleteSelectedRecords(library, nullptr, nullptr, 0) != kLast - 1) rc = 6;
                    break;
                case Walk::kIndexRebuild: RebuildFieldIndex(LibraryAccessOf(library), name); break;
                case Walk::kTwoCommits:
                    Rec(kBase)->SetProperty("UID", Long(Id(2)));
                    CommitDatabaseKeepingObjects(library);
                    Rec(kLast)->SetProperty("UID", Long(Id(2)));
                    break;
            }
            RequireDBSystem().Commit();
            SetCommitStepHook(nullptr);
            g_io = nullptr;
            io.PowerCut();
            platform::InstallFileIO(before);
            report.push_back(editor_crash::g_steps);
            report.push_back(g_failedAt);
            std::set<int> chosen;
            if (everyRun) {
                for (int step : editor_crash::g_cuts)
                    if (step >= g_failedAt) chosen.insert(step);
            } else {
                for (const auto& [kind, steps] : g_kinds) chosen.insert({steps.first, steps.second});
            }
            report.insert(report.end(), chosen.begin(), chosen.end());
            return g_failedAt < 0 ? 7 : rc;
        });
        if (cuts != nullptr && run.report.size() >= 2) cuts->assign(run.report.begin() + 2, run.report.end());
        if (run.killed) return -1;
        EXPECT_TRUE(run.finished) << "the walk failed";
        return run.First();
    }

    // What the walks change: the records there, the name index's entries, the owners of the
    // first and the last record.
    std::string StateOf(HObject* inner) {
        if (inner == nullptr) return "no content root";
        auto count = [](HObject* object) { return object ? object->GetProperty("Count").AsInt() : -1; };
        auto owner = [&](int32_t number) {
            HObject* record = GetRecord(inner, number);
            return record ? std::to_string(record->GetProperty("UID").AsInt()) : "-";
        };
        HDBField* field = GetFieldById(inner, name);
        return "records " + std::to_string(count(inner->GetObject("Records"))) + ", index " +
               std::to_string(field ? count(field->GetObject("Index")) : -1) + ", owners " + owner(kBase) + " " +
               owner(kLast);
    }
    // The state of the store file at path, opened for reading.
    std::string StateOfFile(const std::string& path) {
        HOdbDatabase copy(0x10000, 4096);
        HFileException status;
        if (!copy.Open(path.c_str(), kStoreReadOnly, &status)) return "refused";
        const std::string state = StateOf(copy.GetRootChild("Database"));
        copy.Close(nullptr);
        return state;
    }
    // Opens the store as the next request does (a cut store put back from its mirror, the mirror
    // made current, the file journal finished or undone) and answers its state.
    std::string StateAfterCut() {
        HOdbDatabase lib(0x10000, 4096);
        if (!OpenAfterCrash(lib, storePath)) return "refused";
        EXPECT_EQ(lib.RefreshMirror(), HRecoveryResult::kDone);
        HFileJournal::Recover(lib, storePath);
        const std::string state = StateOf(lib.GetRootChild("Database"));
        lib.Close(nullptr);
        return state;
    }

    // Every walk, cut at the chosen steps after its failed mirror update: the store opens with
    // the state before the cut commit or after it, and the cuts find both.
    void CutEachWalk(bool everyRun) {
        struct Case {
            const char* name;
            Walk walk;
        };
        const Case cases[] = {
            {"a bulk deletion", Walk::kBulkDeletion},
            {"an index rebuild", Walk::kIndexRebuild},
            {"two commits in one request", Walk::kTwoCommits},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            RestoreAll();
            std::vector<int> cuts;
            const int total = Run(c.walk, -1, &cuts, everyRun);
            ASSERT_GT(total, 0);
            const std::string before = StateOfFile(g_failedCommitCopy);
            const std::string after = StateAfterCut();
            ASSERT_NE(before, after) << "the walk commits after its failed mirror update";
            ASSERT_FALSE(cuts.empty());
            std::map<std::string, int> found;
            for (int cut : cuts) {
                SCOPED_TRACE("power cut at step " + std::to_string(cut) + " of " + std::to_string(total));
                RestoreAll();
                ASSERT_EQ(Run(c.walk, cut), -1) << "the power was cut";
                const std::string state = StateAfterCut();
                EXPECT_TRUE(state == before || state == after) << state << "; before: " << before << "; after: " << after;
                ++found[state];
            }
            EXPECT_EQ(found.size(), 2u) << "cuts found both states";
        }
    }
};

}  // namespace mirror_lag
