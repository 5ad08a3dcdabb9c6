// The commit at the end of a request: the free-space limit, the fixed order of the stores
// opened for writing, the stop at the first failure, and what follows a successful commit.
#include <map>

#include "objstore/odb_database.h"
#include "tests/support/power_loss_io.h"

#include "tests/server/store_fixture.h"

namespace {

class StoreCommitTest : public StoreRequestTest {
protected:
    void SetUp() override {
        StoreRequestTest::SetUp();
        ASSERT_EQ(MakeDirectory((program + "tva/data/users").c_str(), 0), 1);
        for (const char* file : {"ombrel.odb", "db.odb", "users.odb", "syslog.odb", "db/3.qel", "db/1.qel"})
            MakeTestStore(DataPath(file));
        stores.m_usersStore.name = "ombrel";
    }
    // Opens every store of the request for writing on a POST; libraries 3 then 1.
    void OpenAll() {
        stores.GetContext().isPost = true;
        stores.m_usersStore.accessMode = kAccessWrite;
        stores.m_db.accessMode = kAccessWrite;
        ASSERT_TRUE(stores.OpenUsersStoreSlot(stores.m_usersStore, 0, nullptr, true, 1));
        for (StoreSlot* slot : {&stores.m_db, &stores.m_users, &stores.m_syslog})
            ASSERT_TRUE(stores.OpenStoreSlot(*slot, 0, nullptr, true, 1));
        for (int32_t n : {3, 1})
            ASSERT_TRUE(stores.OpenStoreFile(stores.GetLibraryEntry(n).store, "db", kAccessByMethod, n, "qel", false,
                                             true, 1));
        names = {{stores.m_usersStore.store.get(), "ombrel"}, {&stores.m_db.store, "DB"},
                 {&stores.m_users.store, "Users"},            {&stores.m_syslog.store, "Syslog"},
                 {&stores.GetLibraryEntry(3).store, "lib3"},  {&stores.GetLibraryEntry(1).store, "lib1"}};
    }
    // Records the order of the commits and fails the one named.
    void InjectCommit(const std::string& failing) {
        stores.SetStoreCommitFunction([this, failing](HDatabase& store) {
            order.push_back(names[&store]);
            return names[&store] == failing ? 0 : store.Commit(1);
        });
    }

    std::map<HDatabase*, std::string> names;
    std::vector<std::string> order;
};

TEST_F(StoreCommitTest, StoresAreCommittedInTheFixedOrderThenTheQueuesThenRemovals) {
    OpenAll();
    InjectCommit("");
    std::string doomed = DataPath("doomed.odb");
    MakeTestStore(doomed);
    stores.QueueStoreFileRemoval(doomed, true);
    bool queued = false;
    stores.Commit([&] {
        queued = true;
        order.push_back("queues");
        EXPECT_TRUE(std::filesystem::exists(doomed));  // removals come after the queues
    });
    std::vector<std::string> expected = {"ombrel", "DB", "Users", "Syslog", "lib3", "lib1", "queues"};
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(queued);
    EXPECT_FALSE(std::filesystem::exists(doomed));
}

TEST_F(StoreCommitTest, FirstFailingStoreStopsTheCommitWith403) {
    const char* all[] = {"ombrel", "DB", "Users", "Syslog", "lib3", "lib1"};
    for (size_t failing = 0; failing < std::size(all); ++failing) {
        stores.Close(nullptr);
        order.clear();
        OpenAll();
        InjectCommit(all[failing]);
        std::string doomed = DataPath("doomed.odb");
        MakeTestStore(doomed);
        stores.QueueStoreFileRemoval(doomed, false);
        bool queued = false;
        EXPECT_EQ(RaisedCode([&] { stores.Commit([&] { queued = true; }); }), 403) << all[failing];
        std::vector<std::string> expected(all, all + failing + 1);
        EXPECT_EQ(order, expected);
        EXPECT_FALSE(queued) << "file queues ran after a failed store commit";
        EXPECT_TRUE(std::filesystem::exists(doomed));
        std::filesystem::remove(doomed);
    }
}

TEST_F(StoreCommitTest, OnlyStoresOpenedForWritingAreCommitted) {
    struct Case {
        const char* what;
        bool post, backup;
        int32_t access;
        bool committed;
    } cases[] = {
        {"post", true, false, kAccessByMethod, true},
        {"get", false, false, kAccessByMethod, false},
        {"get asking to write", false, false, kAccessWrite, true},
        {"post asking to read", true, false, kAccessRead, false},
        // The backup switch opened it for reading: nothing to commit, and no 403.
        {"backup on a post", true, true, kAccessWrite, false},
    };
    for (const Case& c : cases) {
        stores.Close(nullptr);
        stores.GetContext().isPost = c.post;
        stores.GetContext().readOnly = c.backup;
        stores.m_db.accessMode = c.access;
        ASSERT_TRUE(stores.OpenStoreSlot(stores.m_db, 0, nullptr, true, 1));
        std::string name = std::string("added by ") + c.what;
        // A store opened for reading refuses the change itself, so it is never dropped unsaid.
        int32_t refused = 0;
        try {
            stores.m_db.store.SetRootChild(name.c_str(), stores.m_db.store.CreateObject("Object"));
        } catch (const HToolsException& e) {
            refused = e.GetCode();
        }
        EXPECT_EQ(refused, c.committed ? 0 : static_cast<int32_t>(HErrorCode::kStoreOpenedForReading)) << c.what;
        EXPECT_EQ(RaisedCode([&] { stores.Commit(nullptr); }), 0) << c.what;
        stores.Close(nullptr);
        EXPECT_EQ(StoreHasChild(DataPath("db.odb"), name.c_str()), c.committed) << c.what;
    }
}

TEST_F(StoreCommitTest, FreeSpaceLimitStopsTheCommitBeforeAnythingIsWritten) {
    struct Case {
        bool known;
        int32_t free;
        int32_t code;
    } cases[] = {
        {true, 0x9FFFFF, 103}, {true, 0, 103},   {true, 0xA00000, 0},
        {true, -1, 0},  // 2 GB and more
        {false, 0, 0},  // cannot be told: the commit goes on
    };
    for (const Case& c : cases) {
        stores.Close(nullptr);
        order.clear();
        OpenAll();
        InjectCommit("");
        stores.SetFreeSpaceFunction([c](const std::string&, int32_t& out) {
            out = c.free;
            return c.known;
        });
        EXPECT_EQ(RaisedCode([&] { stores.Commit(nullptr); }), c.code) << c.free;
        EXPECT_EQ(order.empty(), c.code != 0) << c.free;
    }
}

TEST(FreeSpace, ProgramDriveAnswersInTheSystemsForm) {
    int32_t free = 0;
    ASSERT_TRUE(GetProgramDriveFreeSpace("/", free));
    EXPECT_TRUE(free == -1 || free >= 0);
    EXPECT_FALSE(GetProgramDriveFreeSpace("/no/such/folder/", free));
}

// Two commits of one request while the disk refuses the mirror's writes: the first commit
// stands with the store saying that its mirror lags; the second must bring the mirror back
// first, and since it cannot, it stops the request with 403 before writing: the store opens
// with the first commit's state.
TEST_F(StoreCommitTest, ACommitOnALaggingMirrorThatCannotBeBroughtBackIsRefused) {
    stores.GetContext().isPost = true;
    HOdbDatabase& lib = stores.GetLibraryEntry(3).store;
    ASSERT_TRUE(stores.OpenStoreFile(lib, "db", kAccessByMethod, 3, "qel", false, true, 1));
    const std::string path = DataPath("db/3.qel");
    std::string first;
    {
        HMirrorRefusingIO refusing({platform::FolderOf(path)});
        refusing.refuseMirror = true;
        platform::HFileIO* before = platform::InstallFileIO(&refusing);
        EXPECT_EQ(lib.SetRootChild("First", lib.CreateObject("Object")), 1);
        EXPECT_EQ(RaisedCode([&] { stores.Commit(nullptr); }), 0);
        first = ReadFileBytes(path);
        EXPECT_EQ(first[3], 1) << "the store says its mirror lags";
        EXPECT_EQ(lib.SetRootChild("Second", lib.CreateObject("Object")), 1);
        EXPECT_EQ(RaisedCode([&] { stores.Commit(nullptr); }), 403);
        platform::InstallFileIO(before);
    }
    stores.Close(nullptr);
    const std::string after = ReadFileBytes(path);
    EXPECT_TRUE(after.substr(4) == first.substr(4)) << "the refused commit wrote to the store";
    EXPECT_EQ(after[2], 0);
    HOdbDatabase reopened(0x10000, 4096);
    HFileException status;
    ASSERT_EQ(reopened.Open(path.c_str(), kStoreReadOnly, &status), 1);
    EXPECT_NE(reopened.GetRootChild("First"), nullptr);
    EXPECT_EQ(reopened.GetRootChild("Second"), nullptr);
}

}  // namespace
