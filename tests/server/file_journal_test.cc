// The file journal of a store's commit, stopped after its files were staged: the next opening
// finishes every action when the store committed (its root holds the journal's token) and undoes
// them when it did not; a journal that an opening could not finish is not replaced; a delete of
// a folder takes all it holds but what the journal's own actions put there, also on a replay.
#include "server/file_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "objstore/commit_log.h"
#include "objstore/odb_database.h"
#include "tests/server/store_fixture.h"
#include "tests/support/temp_folder.h"
#include "tktools/cfxfile.h"
#include "tktools/exceptions.h"

namespace {

namespace fs = std::filesystem;

class FileJournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = folder.path().string() + "/";
        storePath = root + "7.qel";
        MakeTestStore(storePath, {"Database"});
        fs::create_directories(root + "files");
        Write("copied-from", "COPY");
        Write("moved-from", "MOVE");
        Write("replaced", "OLD");
        Write("deleted", "GONE");
    }
    void Write(const std::string& name, const std::string& bytes) {
        HFile file;
        HFileException status;
        ASSERT_TRUE(file.Open((root + "files/" + name).c_str(), OpenWrite | OpenCreate | OpenBinary, &status));
        file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    std::string F(const char* name) const { return root + "files/" + name; }
    // Every file of the folder with its bytes.
    std::map<std::string, std::string> Files() const {
        std::map<std::string, std::string> found;
        for (const auto& entry : fs::directory_iterator(root + "files")) {
            HStdioFile file;
            HFileException status;
            std::string bytes;
            if (file.Open(entry.path().c_str(), OpenRead | OpenBinary, &status)) {
                char buffer[64];
                for (uint32_t n; (n = file.Read(buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
            }
            found[entry.path().filename().string()] = bytes;
        }
        return found;
    }
    std::vector<HServerFileAction> Actions() const {
        return {{kFileActionCopy, F("copied-from"), F("copied-to"), nullptr},
                {kFileActionCopy, F("copied-from"), F("replaced"), nullptr},
                {kFileActionMove, F("moved-from"), F("moved-to"), nullptr},
                {kFileActionDelete, F("deleted"), "", nullptr}};
    }

    TempFolder folder;
    std::string root, storePath;
};

TEST_F(FileJournalTest, TheNextOpeningFinishesACommittedJournalAndUndoesAnother) {
    const std::map<std::string, std::string> before = Files();
    const std::map<std::string, std::string> after = {
        {"copied-from", "COPY"}, {"copied-to", "COPY"}, {"replaced", "COPY"}, {"moved-to", "MOVE"}};
    for (const bool committed : {false, true}) {
        SCOPED_TRACE(committed ? "committed" : "not committed");
        {
            HOdbDatabase store(0x10000, 4096);
            HFileException status;
            ASSERT_EQ(store.Open(storePath.c_str(), kStoreReadWrite, &status), 1);
            HFileJournal journal;
            journal.Begin(storePath, store, Actions());
            // Staged, nothing in place yet: the old files are all there.
            for (const auto& [name, bytes] : before) EXPECT_EQ(Files()[name], bytes) << name;
            EXPECT_TRUE(fs::exists(HFileJournal::PathFor(storePath)));
            if (committed) {
                ASSERT_EQ(store.Commit(1), 1);
            }
            // The request stops here: neither Finish nor Abandon.
            store.Close(nullptr);
        }
        HOdbDatabase next(0x10000, 4096);
        HFileException status;
        ASSERT_EQ(next.Open(storePath.c_str(), kStoreReadOnly, &status), 1);
        EXPECT_TRUE(HFileJournal::Recover(next, storePath));
        EXPECT_FALSE(fs::exists(HFileJournal::PathFor(storePath)));
        EXPECT_EQ(Files(), committed ? after : before);
        EXPECT_FALSE(HFileJournal::Recover(next, storePath)) << "nothing left to do";
        next.Close(nullptr);
    }
}

// A library cleared and a record added again in one commit: its attachment folder goes, with
// its sub-folders, and the new record's file, staged inside it, is put in place after.
TEST_F(FileJournalTest, AFolderDeleteLeavesOnlyWhatTheJournalPutsInIt) {
    const std::string library = F("DB/5");
    auto tree = [&] {
        std::map<std::string, std::string> found;
        if (!fs::exists(library)) return found;
        for (const auto& entry : fs::recursive_directory_iterator(library)) {
            const std::string name = fs::relative(entry.path(), library).string();
            found[name] = entry.is_regular_file() ? ReadFileBytes(entry.path().string()) : "(folder)";
        }
        return found;
    };
    const std::map<std::string, std::string> before = {
        {"3", "(folder)"}, {"3/2", "OLD 2"}, {"3/4", "OLD 4"}, {"6", "(folder)"}, {"6/2", "OLD 6/2"}};
    const std::map<std::string, std::string> after = {{"3", "(folder)"}, {"3/2", "COPY"}};
    enum class End { kStoppedBeforeCommit, kStoppedAfterCommit, kFinished };
    for (const End end : {End::kStoppedBeforeCommit, End::kStoppedAfterCommit, End::kFinished}) {
        SCOPED_TRACE(static_cast<int>(end));
        fs::remove_all(library);
        fs::create_directories(library + "/3");
        fs::create_directories(library + "/6");
        for (const auto& [name, bytes] : before)
            if (bytes != "(folder)") WriteFileBytes(library + "/" + name, bytes);
        {
            HOdbDatabase store(0x10000, 4096);
            HFileException status;
            ASSERT_EQ(store.Open(storePath.c_str(), kStoreReadWrite, &status), 1);
            HFileJournal journal;
            journal.Begin(storePath, store,
                          {{kFileActionDelete, library, "", nullptr}, {kFileActionCopy, F("copied-from"), library + "/3/2", nullptr}});
            if (end != End::kStoppedBeforeCommit) {
                ASSERT_EQ(store.Commit(1), 1);
            }
            if (end == End::kFinished) journal.Finish();
            store.Close(nullptr);
        }
        HOdbDatabase next(0x10000, 4096);
        HFileException status;
        ASSERT_EQ(next.Open(storePath.c_str(), kStoreReadOnly, &status), 1);
        EXPECT_EQ(HFileJournal::Recover(next, storePath), end != End::kFinished);
        next.Close(nullptr);
        EXPECT_EQ(tree(), end == End::kStoppedBeforeCommit ? before : after);
    }
}

// The journal as it stood when its actions were all done, before it went.
std::string g_journalAtItsEnd;
std::string g_journalPath;
void KeepJournalAtItsEnd(const char* step) {
    if (std::string(step) == "file-journal-done") g_journalAtItsEnd = ReadFileBytes(g_journalPath);
}

// A delete followed by a write to the same place, in one journal: stopped after the write's
// rename and before the journal went, every replay (the next opening's, and again if that one is
// stopped too) leaves what the write put there, as the first run did.
TEST_F(FileJournalTest, AReplayedDeleteKeepsWhatALaterActionPutInPlace) {
    struct Case {
        const char* name;
        std::string deleted, written;
    };
    const Case cases[] = {
        {"a folder, then a file inside it", F("DB/5"), F("DB/5/3/2")},
        {"a file, then the same file", F("DB/5/3/2"), F("DB/5/3/2")},
    };
    g_journalPath = HFileJournal::PathFor(storePath);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(F("DB"));
        fs::create_directories(F("DB/5/3"));
        WriteFileBytes(F("DB/5/3/2"), "OLD");
        WriteFileBytes(F("DB/5/3/4"), "OLD 4");
        g_journalAtItsEnd.clear();
        {
            HOdbDatabase store(0x10000, 4096);
            HFileException status;
            ASSERT_EQ(store.Open(storePath.c_str(), kStoreReadWrite, &status), 1);
            HFileJournal journal;
            journal.Begin(storePath, store,
                          {{kFileActionDelete, c.deleted, "", nullptr}, {kFileActionCopy, F("copied-from"), c.written, nullptr}});
            ASSERT_EQ(store.Commit(1), 1);
            SetCommitStepHook(KeepJournalAtItsEnd);
            journal.Finish();
            SetCommitStepHook(nullptr);
            store.Close(nullptr);
        }
        ASSERT_FALSE(g_journalAtItsEnd.empty());
        EXPECT_EQ(ReadFileBytes(c.written), "COPY") << "the first run";
        for (int replay = 1; replay <= 2; ++replay) {
            SCOPED_TRACE("replay " + std::to_string(replay));
            WriteFileBytes(g_journalPath, g_journalAtItsEnd);
            HOdbDatabase next(0x10000, 4096);
            HFileException status;
            ASSERT_EQ(next.Open(storePath.c_str(), kStoreReadOnly, &status), 1);
            EXPECT_TRUE(HFileJournal::Recover(next, storePath));
            next.Close(nullptr);
            EXPECT_TRUE(fs::exists(c.written)) << "the written file removed by the delete";
            if (fs::exists(c.written)) {
                EXPECT_EQ(ReadFileBytes(c.written), "COPY");
            }
            EXPECT_EQ(fs::exists(F("DB/5/3/4")), c.deleted != F("DB/5")) << "what the delete takes";
        }
    }
}

TEST_F(FileJournalTest, AJournalLeftByAnOpeningIsNotReplaced) {
    HOdbDatabase store(0x10000, 4096);
    HFileException status;
    ASSERT_EQ(store.Open(storePath.c_str(), kStoreReadWrite, &status), 1);
    const std::string left = "FJ1\tabc\n2\t" + F("staged") + "\t" + F("target") + "\t" + F("copied-from") + "\n";
    {
        HFile file;
        ASSERT_TRUE(file.Open(HFileJournal::PathFor(storePath).c_str(), OpenWrite | OpenCreate | OpenBinary, &status));
        file.Write(left.data(), static_cast<uint32_t>(left.size()));
    }
    HFileJournal journal;
    int32_t code = 0;
    try {
        journal.Begin(storePath, store, Actions());
    } catch (const HServerException& e) {
        code = e.GetCode();
    }
    EXPECT_EQ(code, ToInt(HErrorCode::kFileWriteFailed));
    EXPECT_TRUE(fs::exists(HFileJournal::PathFor(storePath)));
    EXPECT_EQ(Files().size(), 4u) << "nothing staged";
    store.Close(nullptr);
}

}  // namespace
