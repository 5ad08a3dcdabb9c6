// Crash tests of the record editor: a forked request adds, updates or deletes a record with an
// attachment and runs the request's commit (its file actions journaled and staged, the stores,
// then the files put in place); it is killed (SIGKILL) at a chosen step. The library's store is
// then opened as the next request opens it (the store's own recovery, then its file journal
// finished or undone) and must hold the old state or the new one, with its attachment: absent,
// or whole with the old or the new bytes, as the record says; no staged file is left.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

#include "model/index_rebuild.h"
#include "objstore/commit_log.h"
#include "objstore/odb_database.h"
#include "server/data_stores.h"
#include "server/db_system.h"
#include "server/file_journal.h"
#include "tests/records/record_editor_fixture.h"
#include "tests/support/cut_child.h"
#include "tests/support/power_loss_io.h"
#include "tests/support/store_recovery.h"
#include "tktools/cfxfile.h"

namespace editor_crash {

inline int g_killAt = -1;
inline int g_steps = 0;
// Set in a request whose cut is a power loss: every unsynced byte and name is dropped first.
inline HPowerLossFileIO* g_powerLoss = nullptr;
inline void StepHook(const char*) {
    if (g_steps++ != g_killAt) return;
    if (g_powerLoss != nullptr) g_powerLoss->PowerCut();
    raise(SIGKILL);
}

// The steps of a run that is not cut: each one that begins or ends a run of like steps (a
// store's page writes), which StepHook then counts.
inline std::vector<int> g_cuts;
inline const char* g_lastStep = nullptr;
inline void RecordingStepHook(const char* step) {
    const int at = g_steps;
    const bool differs = g_lastStep == nullptr || std::strcmp(step, g_lastStep) != 0;
    if (differs && at > 0 && (g_cuts.empty() || g_cuts.back() != at - 1)) g_cuts.push_back(at - 1);
    if (differs) g_cuts.push_back(at);
    g_lastStep = step;
    StepHook(step);
}

// How the request is stopped at its cut point.
enum class Cut { kKill, kPowerLoss };

enum class Operation { kAdd, kUpdate, kDelete };

inline const char* NameOf(Operation operation) {
    switch (operation) {
        case Operation::kAdd: return "add";
        case Operation::kUpdate: return "update";
        case Operation::kDelete: return "delete";
    }
    return "";
}

// What the next request finds.
struct Found {
    bool newState = false;
    bool window = false;  // the store is new, its file action did not run (must not happen)
};

class EditorCrashTest : public RecordEditorFixture {
protected:
    static constexpr int32_t kBase = 2;   // the record that exists before
    static constexpr int32_t kAdded = 3;  // the number an add gives
    const std::string kOldBytes = std::string(70000, 'o') + "old end";
    const std::string kNewBytes = std::string(90000, 'n') + "new end";

    void SetUp() override {
        RecordEditorFixture::SetUp();
        ClearForm();
        Arg(name, "old");
        Upload(file, "old.txt", kOldBytes);
        ASSERT_EQ(Add(), kBase);
        RequireDBSystem().Commit();
        ClearForm();
        LockForm(kBase);
        ASSERT_NE(ReleaseDatabase(library), nullptr);
        storePath = GetStoreFilePath(library);
        store = ReadFile(storePath);
        mirror = ReadFile(storePath + ".mrr");
        ASSERT_FALSE(mirror.empty());
        ASSERT_EQ(ReadFile(AttachmentPath(file, kBase)), kOldBytes);
    }

    void Restore() {
        WriteFile(storePath, store);
        WriteFile(storePath + ".mrr", mirror);
        WriteFile(AttachmentPath(file, kBase), kOldBytes);
        ::unlink(AttachmentPath(file, kAdded).c_str());
        ::unlink(HFileJournal::PathFor(storePath).c_str());
    }
    // The names in the attachments' folder that a journal staged.
    std::vector<std::string> StagedFiles() {
        std::vector<std::string> staged;
        const std::string folder = platform::FolderOf(AttachmentPath(file, kBase));
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename().string().find(".fj") != std::string::npos)
                staged.push_back(entry.path().filename().string());
        return staged;
    }
    static void WriteFile(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }

    // The request in a forked process, killed (or its power cut) at step killAt (-1: never).
    // Answers the number of steps it went through, or -1 when it was stopped.
    int Run(Operation operation, int killAt, Cut cut = Cut::kKill) {
        const HCutRun run = RunCutChild([&](std::vector<int>& report) {
            ClearForm();
            if (operation != Operation::kDelete) {
                Arg(name, "new");
                Upload(file, "new.txt", kNewBytes);
            }
            // The store's folder, the attachments' and the uploads'.
            std::unique_ptr<HPowerLossScope> power;
            if (cut == Cut::kPowerLoss) {
                power = std::make_unique<HPowerLossScope>(std::vector<std::string>{
                    programDirectory + "tva/data/db", platform::FolderOf(AttachmentPath(file, kBase)),
                    programDirectory + "tva/tmp"});
                g_powerLoss = &power->io();
            }
            g_killAt = killAt;
            g_steps = 0;
            SetCommitStepHook(StepHook);
            switch (operation) {
                case Operation::kAdd: Add(); break;
                case Operation::kUpdate: Update(kBase); break;
                case Operation::kDelete: Delete(kBase); break;
            }
            RequireDBSystem().Commit();
            report.push_back(g_steps);
            return 0;
        });
        if (run.killed) return -1;
        EXPECT_TRUE(run.finished) << "the request failed";
        return run.First();
    }

    // Opens the store as the next writer does (a damaged file restored from its mirror) and
    // checks that store and attachments agree with the old or the new state.
    Found Check(Operation operation) {
        Found found;
        HOdbDatabase lib(0x10000, 4096);
        OpenAfterCrash(lib, storePath);
        HFileJournal::Recover(lib, storePath);
        EXPECT_FALSE(FileExists(HFileJournal::PathFor(storePath).c_str())) << "a journal left after the opening";
        EXPECT_EQ(StagedFiles(), std::vector<std::string>{}) << "a staged file left after the opening";
        HObject* inner = lib.GetRootChild("Database");
        if (inner == nullptr) {
            ADD_FAILURE() << "no content root";
            return found;
        }
        HRecord* base = AsRecord(GetRecord(inner, kBase));
        HRecord* added = AsRecord(GetRecord(inner, kAdded));
        const std::string baseFile = AttachmentPath(file, kBase), addedFile = AttachmentPath(file, kAdded);
        const bool baseThere = FileExists(baseFile.c_str()), addedThere = FileExists(addedFile.c_str());
        auto value = [&](HRecord* record, int32_t fid) { return std::string(record->GetValue(fid).AsString()); };
        switch (operation) {
            case Operation::kAdd:
                EXPECT_NE(base, nullptr);
                found.newState = added != nullptr;
                if (found.newState) {
                    EXPECT_EQ(value(added, name), "new");
                    EXPECT_EQ(value(added, file), "new.txt");
                    found.window = !addedThere;
                    if (addedThere) {
                        EXPECT_TRUE(ReadFile(addedFile) == kNewBytes) << "a partial attachment";
                    }
                } else {
                    EXPECT_FALSE(addedThere) << "a file for a record that is not there";
                }
                EXPECT_TRUE(ReadFile(baseFile) == kOldBytes);
                break;
            case Operation::kUpdate: {
                if (base == nullptr) {
                    ADD_FAILURE() << "the record is gone";
                    break;
                }
                found.newState = value(base, name) == "new";
                EXPECT_EQ(value(base, file), found.newState ? "new.txt" : "old.txt");
                const std::string bytes = ReadFile(baseFile);
                EXPECT_TRUE(bytes == kOldBytes || bytes == kNewBytes) << "a partial attachment: " << bytes.size();
                if (!found.newState) {
                    EXPECT_TRUE(bytes == kOldBytes) << "the new file before its record";
                }
                found.window = found.newState && bytes == kOldBytes;
                break;
            }
            case Operation::kDelete:
                found.newState = base == nullptr;
                if (!found.newState) {
                    EXPECT_TRUE(baseThere) << "the file of a kept record";
                }
                if (baseThere) {
                    EXPECT_TRUE(ReadFile(baseFile) == kOldBytes) << "a partial attachment";
                }
                found.window = found.newState && baseThere;
                break;
        }
        lib.Close(nullptr);
        return found;
    }

    std::string storePath, store, mirror;
};

// Beside the editor's record kBase with its attachment: records up to kLast, owned by the first
// user, kLast with an attachment too; a walk over them commits its first batch of 1000 in the
// middle and leaves kLast to the request's own commit.
class BatchCrashTest : public EditorCrashTest {
protected:
    static constexpr int32_t kLast = kBase + kRecordBatchSize;

    void SetUp() override {
        EditorCrashTest::SetUp();
        for (int32_t number = kBase + 1; number <= kLast; ++number) {
            HRecord* record = CreateRecordInDatabase(Inner(), 0);
            ASSERT_EQ(record->GetProperty("RNumber").AsInt(), number);
            record->SetProperty("UID", Long(Id(1)));
            if (number == kLast) record->SetValue(file, TextValue("last.txt"));
        }
        WriteFile(AttachmentPath(file, kLast), kOldBytes);
        ASSERT_NE(ReleaseDatabase(library), nullptr);
        store = ReadFile(storePath);
        mirror = ReadFile(storePath + ".mrr");
    }

    // The store and both attachments as before the request; a clearing takes their folder too.
    void RestoreAll() {
        std::filesystem::remove(HFileJournal::PathFor(storePath));
        std::filesystem::remove_all(AttachmentFolder());
        std::filesystem::create_directories(platform::FolderOf(AttachmentPath(file, kBase)));
        WriteFile(storePath, store);
        WriteFile(storePath + ".mrr", mirror);
        for (int32_t number : {kBase, kLast}) WriteFile(AttachmentPath(file, number), kOldBytes);
    }
    std::string AttachmentFolder() { return programDirectory + "tva/file/DB/" + std::to_string(library); }
};

}  // namespace editor_crash
