// The application's system object: its commit writes the stores first, so that a store that
// fails to commit leaves the attached files and the removals as they were.
#include <filesystem>
#include <functional>
#include <fstream>

#include "server/db_system.h"
#include "tests/server/store_fixture.h"

namespace {

namespace fs = std::filesystem;

// A program folder with a main store, a file and a folder that a commit may remove, and the
// system object of a request on it with the main store asked for writing.
struct CommitProgram {
    CommitProgram() : server(system) {}
    void SetUp() {
        ASSERT_EQ(MakeDirectory((program + "tva/data").c_str(), 1), 1);
        ASSERT_EQ(MakeDirectory((program + "tva/file/gone").c_str(), 1), 1);
        MakeTestStore(program + "tva/data/db.odb");
        std::ofstream(program + "tva/file/action.txt") << "x";
        server.SetProgramDirectory(program);
        system.Attach(server);
        system.OpenForWriting(StoreWriteSlot::DB);
        system.GetStores().GetContext().waitSecondsOverride = 1;
    }
    TempFolder folder;
    std::string program = folder.path().string() + "/";
    HDBSystem system;
    HDBServer server;
};

TEST(DBSystemCommit, StoresFirstAndNothingElseAfterAFailure) {
    struct Case {
        bool storeFails;
        int32_t code;
        bool filesLeft;
    } cases[] = {{true, 403, true}, {false, 0, false}};
    for (const Case& c : cases) {
        CommitProgram run;
        ASSERT_NO_FATAL_FAILURE(run.SetUp());
        const std::string& program = run.program;
        HDBSystem& system = run.system;
        HRequestStores& stores = system.GetStores();
        stores.SetFreeSpaceFunction(nullptr);
        int32_t storeCommits = 0;
        stores.SetStoreCommitFunction([&](HDatabase& store) {
            ++storeCommits;
            return c.storeFails ? 0 : store.Commit(1);
        });
        ASSERT_TRUE(stores.OpenStoreSlot(stores.m_db, 0, nullptr, true, 1));
        system.GetFileQueues().AddFileDeleteAction(program + "tva/file/action.txt");
        stores.QueueFolderRemoval(program + "tva/file/gone");

        EXPECT_EQ(RaisedCode([&] { system.Commit(); }), c.code);
        EXPECT_EQ(storeCommits, 1);
        EXPECT_EQ(fs::exists(program + "tva/file/action.txt"), c.filesLeft);
        EXPECT_EQ(fs::exists(program + "tva/file/gone"), c.filesLeft);
        system.Close();
        // A command-line import finishes its request before the frame does: the frame's close
        // after it finds nothing open and changes nothing.
        EXPECT_FALSE(stores.m_db.store.IsOpenOn((program + "tva/data/db.odb").c_str()));
        system.Close();
        EXPECT_TRUE(stores.OpenStoreSlot(stores.m_db, 0, nullptr, true, 1)) << "no hold is left";
        system.Close();
    }
}

// The free-space check stops a commit that would write; one that writes nothing (a read-only
// page whose session is as stored) goes on without asking the disk.
TEST(DBSystemCommit, FreeSpaceIsAskedOnlyWhenSomethingIsWritten) {
    struct Case {
        const char* what;
        std::function<void(HDBSystem&, const std::string& program)> prepare;
        bool asked;
    };
    const Case cases[] = {
        {"nothing open", [](HDBSystem&, const std::string&) {}, false},
        {"a new session as made", [](HDBSystem& system, const std::string&) { ASSERT_NE(system.GetSessions().GetOrCreate(), nullptr); }, false},
        {"a session changed",
         [](HDBSystem& system, const std::string&) {
             ASSERT_NE(system.GetSessions().GetOrCreate(), nullptr);
             system.GetSessions().GetRoot()->SetProperty("X", 1);
         }, true},
        {"a store open for writing",
         [](HDBSystem& system, const std::string&) {
             ASSERT_TRUE(system.GetStores().OpenStoreSlot(system.GetStores().m_db, 0, nullptr, true, 1));
         }, true},
        {"a file action queued",
         [](HDBSystem& system, const std::string& program) {
             system.GetFileQueues().AddFileDeleteAction(program + "tva/file/action.txt");
         }, true},
        {"a folder removal queued",
         [](HDBSystem& system, const std::string& program) { system.GetStores().QueueFolderRemoval(program + "tva/file/gone"); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CommitProgram run;
        ASSERT_NO_FATAL_FAILURE(run.SetUp());
        const std::string& program = run.program;
        HDBSystem& system = run.system;
        HRequestStores& stores = system.GetStores();
        int32_t asked = 0;
        stores.SetFreeSpaceFunction([&asked](const std::string&, int32_t& out) {
            ++asked;
            out = 0;
            return true;
        });
        c.prepare(system, program);
        if (::testing::Test::HasFatalFailure()) return;
        EXPECT_EQ(RaisedCode([&] { system.Commit(); }), c.asked ? 103 : 0);
        EXPECT_EQ(asked, c.asked ? 1 : 0);
        // Stopped by the full disk, nothing queued was carried out.
        EXPECT_TRUE(fs::exists(program + "tva/file/action.txt"));
        EXPECT_TRUE(fs::exists(program + "tva/file/gone"));
        system.Close();
    }
}

}  // namespace
