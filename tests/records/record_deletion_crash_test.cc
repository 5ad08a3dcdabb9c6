// Records with attachments deleted in a forked request killed at every step of its commit: one
// record from its page, every record by a bulk deletion (whose first batch of 1000 commits in
// the middle of the walk), and the library cleared. Of a run of like steps (a store's page
// writes) the first and the last are cut: the store's own crash tests cut inside such runs. The next opening of the store (its own
// recovery, then its file journal) must find each record with its whole file or neither: never
// a file that no record names (a later record of that number would show it), nor a record whose
// file went.
#include <cstring>
#include <filesystem>

#include "model/bulk_deletion.h"
#include "model/index_rebuild.h"
#include "tests/records/editor_crash.h"

namespace {

using editor_crash::g_cuts;
using editor_crash::g_lastStep;
using editor_crash::RecordingStepHook;

enum class Deletion { kPage, kBulk, kClear };

struct DeletionCase {
    const char* name;
    Deletion how;
    // The records with attachments that the deletion takes away.
    std::vector<int32_t> deleted;
};

class RecordDeletionCrashTest : public editor_crash::BatchCrashTest {
protected:
    // The deletion in a forked request, killed at step killAt (-1: never): the steps it went
    // through, or -1 when it was killed; cuts, when given, the steps to cut.
    int Run(Deletion how, int killAt, std::vector<int>* cuts = nullptr) {
        const HCutRun run = RunCutChild([&](std::vector<int>& report) {
            ClearForm();
            editor_crash::g_killAt = killAt;
            editor_crash::g_steps = 0;
            g_cuts.clear();
            g_lastStep = nullptr;
            SetCommitStepHook(RecordingStepHook);
            switch (how) {
                case Deletion::kPage: Delete(kBase); break;
                case Deletion::kBulk:
                    if (DeleteSelectedRecords(library, nullptr, nullptr, 0) != kLast - 1) return 6;
                    break;
                case Deletion::kClear: DeleteAllRecords(library, "", "", 0); break;
            }
            RequireDBSystem().Commit();
            report.push_back(editor_crash::g_steps);
            if (!g_cuts.empty() && g_cuts.back() != editor_crash::g_steps - 1) g_cuts.push_back(editor_crash::g_steps - 1);
            report.insert(report.end(), g_cuts.begin(), g_cuts.end());
            return 0;
        });
        if (cuts != nullptr && !run.report.empty()) cuts->assign(run.report.begin() + 1, run.report.end());
        if (run.killed) return -1;
        EXPECT_TRUE(run.finished) << "the request failed";
        return run.First();
    }

    // Opens the store as the next request does and answers how many of the records are gone,
    // after checking that each one is there exactly when its whole file is, and that no journal
    // or staged file is left.
    int Check(const std::vector<int32_t>& numbers) {
        HOdbDatabase lib(0x10000, 4096);
        OpenAfterCrash(lib, storePath);
        HFileJournal::Recover(lib, storePath);
        EXPECT_FALSE(FileExists(HFileJournal::PathFor(storePath).c_str())) << "a journal left after the opening";
        if (std::filesystem::exists(AttachmentFolder())) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(AttachmentFolder()))
                EXPECT_EQ(entry.path().filename().string().find(".fj"), std::string::npos)
                    << "a staged file left: " << entry.path();
        }
        HObject* inner = lib.GetRootChild("Database");
        int gone = 0;
        for (int32_t number : numbers) {
            const bool record = inner != nullptr && GetRecord(inner, number) != nullptr;
            const std::string path = AttachmentPath(file, number);
            const bool there = FileExists(path.c_str()) != 0;
            EXPECT_EQ(record, there) << "record " << number << (record ? " without its file" : "'s file left behind");
            if (there) {
                EXPECT_TRUE(ReadFile(path) == kOldBytes) << "record " << number << "'s file damaged";
            }
            gone += !record;
        }
        lib.Close(nullptr);
        return gone;
    }
};

TEST_F(RecordDeletionCrashTest, KilledAtEveryCommitStepLeavesEachRecordWithItsFileOrNeither) {
    const DeletionCase cases[] = {
        {"the record's page", Deletion::kPage, {kBase}},
        {"a bulk deletion in two batches", Deletion::kBulk, {kBase, kLast}},
        {"the library cleared", Deletion::kClear, {kBase, kLast}},
    };
    for (const DeletionCase& c : cases) {
        SCOPED_TRACE(c.name);
        RestoreAll();
        std::vector<int> cuts;
        const int total = Run(c.how, -1, &cuts);
        ASSERT_GT(total, 4);
        EXPECT_EQ(Check(c.deleted), static_cast<int>(c.deleted.size())) << "a request run to its end";
        int olds = 0, news = 0;
        for (int cut : cuts) {
            SCOPED_TRACE("killed at step " + std::to_string(cut) + " of " + std::to_string(total));
            RestoreAll();
            ASSERT_EQ(Run(c.how, cut), -1) << "the request was stopped";
            const int gone = Check(c.deleted);
            olds += gone == 0;
            news += gone == static_cast<int>(c.deleted.size());
        }
        EXPECT_GE(olds, 1);
        EXPECT_GE(news, 1);
    }
}

}  // namespace
