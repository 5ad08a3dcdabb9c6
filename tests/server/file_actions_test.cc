// The queued file operations: paths below the files folder, the checks when an action is
// queued, the order and errors of the commit step, copies that replace a file whole.
#include <sys/stat.h>

#include "server/file_actions.h"
#include "tests/support/power_loss_io.h"
#include "tests/support/temp_folder.h"
#include "tktools/directory.h"
#include "tktools/exceptions.h"

#include <gtest/gtest.h>

namespace {

class FileQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        program = folder.path().string() + "/";
        files = program + "tva/file";
        ASSERT_EQ(MakeDirectory(files.c_str(), 1), 1);
        queues.SetProgramDirectory(program);
    }
    int32_t Raised(const std::function<void()>& call) {
        try {
            call();
        } catch (const HServerException& e) {
            return e.GetCode();
        }
        return 0;
    }

    TempFolder folder;
    std::string program, files;
    HFileQueues queues;
};

TEST_F(FileQueueTest, DataPathsCreateEveryFolderButTheLast) {
    HStringList parts;
    std::string path;
    EXPECT_FALSE(queues.BuildDataPath(parts, true, path));
    parts.AddTail("DB");
    parts.AddNumber(12);
    parts.AddNumber(5);
    ASSERT_TRUE(queues.BuildDataPath(parts, false, path));
    EXPECT_EQ(path, files + "/DB/12/5");
    EXPECT_FALSE(std::filesystem::exists(files + "/DB"));
    ASSERT_TRUE(queues.BuildDataPath(parts, true, path));
    EXPECT_TRUE(std::filesystem::is_directory(files + "/DB/12"));
    EXPECT_FALSE(std::filesystem::exists(files + "/DB/12/5"));
}

TEST_F(FileQueueTest, QueueingChecksRefuseOrRaise) {
    WriteFileBytes(files + "/src", "s");
    WriteFileBytes(files + "/ro", "r");
    chmod((files + "/ro").c_str(), 0444);
    bool root = geteuid() == 0;  // root opens a read-only file for writing all the same
    struct Case {
        const char* what;
        std::function<int32_t()> add;
        int32_t result, code;
    } cases[] = {
        {"write, empty path", [&] { return queues.AddFileWriteAction(nullptr, ""); }, 0, 0},
        {"copy, empty target", [&] { return queues.AddFileCopyAction(files + "/src", ""); }, 0, 0},
        {"delete, empty path", [&] { return queues.AddFileDeleteAction(""); }, 0, 0},
        {"copy, missing source", [&] { return queues.AddFileCopyAction(files + "/none", files + "/t"); }, 0, 10302},
        {"move, missing source", [&] { return queues.AddFileMoveAction(files + "/none", files + "/t"); }, 0, 10302},
        {"copy onto a read-only file", [&] { return queues.AddFileCopyAction(files + "/src", files + "/ro"); }, 0,
         root ? 0 : 202},
        {"move onto a read-only file", [&] { return queues.AddFileMoveAction(files + "/src", files + "/ro"); }, 0,
         root ? 0 : 203},
        {"write onto a read-only file", [&] { return queues.AddFileWriteAction(nullptr, files + "/ro"); }, 0,
         root ? 0 : 201},
    };
    for (const Case& c : cases) {
        size_t before = queues.GetFileActionCount();
        int32_t result = -1;
        int32_t code = Raised([&] { result = c.add(); });
        EXPECT_EQ(code, c.code) << c.what;
        if (code == 0 && c.code == 0 && result == 0) {
            EXPECT_EQ(queues.GetFileActionCount(), before) << c.what;
        }
    }
}

TEST_F(FileQueueTest, CommitStepRunsTheQueuesInOrderAndEmptiesTheActions) {
    WriteFileBytes(files + "/a", "A");
    WriteFileBytes(files + "/b", "B");
    ASSERT_EQ(MakeDirectory((files + "/DB/3").c_str(), 1), 1);
    WriteFileBytes(files + "/DB/3/7", "old record file");
    WriteFileBytes(files + "/DB/3/8", "moved");
    std::vector<std::string> seen;
    HFileQueues run;
    run.SetProgramDirectory(program);
    run.AddDeleteItemFor("DB", nullptr, 0, 0);  // id 0: nothing queued
    run.AddDeleteItemFor("DB", "3", 7, 0);
    run.AddDeleteItemFor("DB", "3", 7, 0);  // the second delete of the same file fails quietly
    HStringList from, to;
    from.AddTail("DB"), from.AddTail("3"), from.AddNumber(8);
    to.AddTail("DB"), to.AddTail("9"), to.AddNumber(8);
    run.AddCopyItemLists(from, to, 1);
    ASSERT_EQ(run.AddFileCopyAction(files + "/a", files + "/x/y/a2"), 1);
    ASSERT_EQ(run.AddFileMoveAction(files + "/b", files + "/a"), 1);  // replaces a after the copy
    ASSERT_EQ(run.AddFileDeleteAction(files + "/missing"), 1);
    run.Run([&] {
        seen.push_back("session");
        // Store-side queues are done before the session; the file actions after it.
        EXPECT_TRUE(std::filesystem::exists(files + "/DB/9/8"));
        EXPECT_FALSE(std::filesystem::exists(files + "/x/y/a2"));
    });
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(files + "/DB/3/7"));
    EXPECT_EQ(ReadFileBytes(files + "/DB/9/8"), "moved");
    EXPECT_FALSE(std::filesystem::exists(files + "/DB/3/8"));
    EXPECT_EQ(ReadFileBytes(files + "/x/y/a2"), "A");
    EXPECT_EQ(ReadFileBytes(files + "/a"), "B");
    EXPECT_FALSE(std::filesystem::exists(files + "/b"));
    EXPECT_EQ(run.GetFileActionCount(), 0u);
}

TEST_F(FileQueueTest, FirstFailingActionStopsTheRestAndRaises) {
    struct Case {
        const char* what;
        std::function<void(HFileQueues&)> queue;
        int32_t code;
    } cases[] = {
        {"write without upload", [&](HFileQueues& q) { q.AddFileWriteAction(nullptr, files + "/w"); }, 201},
        {"copy whose source went", [&](HFileQueues& q) {
             WriteFileBytes(files + "/gone", "g");
             q.AddFileCopyAction(files + "/gone", files + "/t");
             std::filesystem::remove(files + "/gone");
         }, 10302},
        {"move into a folder that cannot be made", [&](HFileQueues& q) {
             WriteFileBytes(files + "/src", "s");
             WriteFileBytes(files + "/blocker", "file, not folder");
             q.AddFileMoveAction(files + "/src", files + "/blocker/t");
         }, 203},
        {"copy item with missing source", [&](HFileQueues& q) { q.AddCopyItemFor("DB", 40, 41, 0); }, 10302},
    };
    for (const Case& c : cases) {
        HFileQueues q;
        q.SetProgramDirectory(program);
        c.queue(q);
        WriteFileBytes(files + "/after", "stays");
        q.AddFileDeleteAction(files + "/after");
        EXPECT_EQ(Raised([&] { q.Run(nullptr); }), c.code) << c.what;
        EXPECT_TRUE(std::filesystem::exists(files + "/after")) << c.what;
    }
}

}  // namespace

namespace {

// A store committed before the request ends runs the actions aimed below its folder, in their
// order, and the deletes queued by components there; the others (another folder, one whose name
// only begins the same) wait for the commit.
TEST_F(FileQueueTest, ActionsBelowAFolderRunAndTheOthersWait) {
    WriteFileBytes(files + "/src", "S");
    ASSERT_EQ(MakeDirectory((files + "/DB/3/5").c_str(), 1), 1);
    ASSERT_EQ(MakeDirectory((files + "/DB/30/5").c_str(), 1), 1);
    WriteFileBytes(files + "/DB/3/5/1", "attachment");
    WriteFileBytes(files + "/DB/3/5/3", "deleted");
    WriteFileBytes(files + "/DB/3/5/4", "deleted by components");
    WriteFileBytes(files + "/DB/30/5/4", "waits");
    queues.AddDeleteItemFor("DB", "3", 5, 4);   // runs
    queues.AddDeleteItemFor("DB", "30", 5, 4);  // waits
    ASSERT_EQ(queues.AddFileCopyAction(files + "/src", files + "/DB/3/5/2"), 1);        // into: runs
    ASSERT_EQ(queues.AddFileCopyAction(files + "/DB/3/5/1", files + "/DB/4/5/1"), 1);  // out of: waits
    ASSERT_EQ(queues.AddFileDeleteAction(files + "/DB/3/5/3"), 1);                      // runs
    ASSERT_EQ(queues.AddFileCopyAction(files + "/src", files + "/DB/30/5/1"), 1);       // only begins so: waits
    queues.RunFileActionsBelow(files + "/DB/3/");
    EXPECT_EQ(ReadFileBytes(files + "/DB/3/5/2"), "S");
    EXPECT_FALSE(std::filesystem::exists(files + "/DB/3/5/3"));
    EXPECT_FALSE(std::filesystem::exists(files + "/DB/4/5/1"));
    EXPECT_FALSE(std::filesystem::exists(files + "/DB/30/5/1"));
    EXPECT_FALSE(std::filesystem::exists(files + "/DB/3/5/4"));
    EXPECT_TRUE(std::filesystem::exists(files + "/DB/30/5/4"));
    EXPECT_EQ(queues.GetFileActionCount(), 2u);
    queues.RunDeleteItems();
    EXPECT_FALSE(std::filesystem::exists(files + "/DB/30/5/4"));
    queues.RunFileActions();
    EXPECT_EQ(ReadFileBytes(files + "/DB/4/5/1"), "attachment");
    EXPECT_EQ(ReadFileBytes(files + "/DB/30/5/1"), "S");
    EXPECT_EQ(queues.GetFileActionCount(), 0u);
}

}  // namespace

// A copy onto an attachment that is there already writes a temporary beside it and renames it
// into place: with the power cut at any step of the copy the attachment is the old one or the
// new one, whole, and no temporary is left beside it.
TEST_F(FileQueueTest, CopyOntoAnAttachmentReplacesItWhole) {
    const std::string folderPath = files + "/DB/3/5";
    ASSERT_EQ(MakeDirectory(folderPath.c_str(), 1), 1);
    const std::string target = folderPath + "/7";
    const std::string oldBytes(40000, 'o'), newBytes(50000, 'n');
    bool completed = false;
    for (int step = 0; !completed && step < 200; ++step) {
        SCOPED_TRACE(step);
        WriteFileBytes(files + "/draft", newBytes);
        WriteFileBytes(target, oldBytes);
        HPowerLossFileIO io({folderPath});
        platform::HFileIO* previous = platform::InstallFileIO(&io);
        io.CutBeforeStep(step, false);
        HFileQueues run;
        run.SetProgramDirectory(program);
        ASSERT_EQ(run.AddFileCopyAction(files + "/draft", target), 1);
        const int32_t code = Raised([&] { run.RunFileActions(); });
        completed = !io.IsCut();
        if (io.IsCut()) io.PowerCut();
        platform::InstallFileIO(previous);
        const std::string now = ReadFileBytes(target);
        EXPECT_TRUE(now == oldBytes || now == newBytes) << now.size();
        if (completed) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(now, newBytes);
        } else if (code == 0) {
            // Cut at the folder's sync after the rename: reported done, the new name not yet durable.
            EXPECT_EQ(step, io.GetSteps());
        } else {
            EXPECT_EQ(code, static_cast<int32_t>(HErrorCode::kFileCopyFailed));
        }
        size_t names = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folderPath)) names += entry.path() != target;
        EXPECT_EQ(names, 0u);
    }
    EXPECT_TRUE(completed);
}
