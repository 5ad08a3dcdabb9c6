// Sessions: identifiers, create, reopen, expiry, the sweep that never deletes a session another
// request holds, deletion at logout, and the purge of old upload temporaries.
#include <utime.h>

#include "server/session.h"
#include "tests/server/store_fixture.h"

namespace {

// Sets both the access and the modification time, so a test can make a file old without waiting.
// ASSERT_EQ leaves only this helper when it fails; the calling test runs on with the file at its
// real age.
void SetAge(const std::string& path, int32_t now, int32_t seconds) {
    struct utimbuf times {now - seconds, now - seconds};
    ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

// Each test gets its own folder and a manager whose clock is read once in SetUp, so ages set
// against manager.now stay exact however long the test runs.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        sessions = folder / "session";
        // The folder is set outside the manager because DeleteSessionById takes only an identifier
        // and has no other way to learn where the sessions lie. TearDown has to set it back, or
        // later tests in this process would go on using this test's folder.
        SetSessionFolder(sessions);
        manager.now = static_cast<int32_t>(time(nullptr));
        manager.waitMilliseconds = 5;
    }
    void TearDown() override { SetSessionFolder("tva/session"); }
    // A saved session holding a root child "Cart"; returns its identifier.
    std::string NewSavedSession() {
        HSession* session = HSession::Create(&manager, "", "");
        EXPECT_NE(session, nullptr);
        // ASSERT macros cannot be used in a function that returns a value, so a failed create is
        // reported above and ends here with an empty identifier.
        if (!session) return "";
        session->store.SetRootChild("Cart", HSession::CreateObject(session, "Object"));
        HSession::Save(session);
        // The identifier is a member of the session, so it is copied before the delete. Deleting
        // the session also lets go of its store, which the tests then reopen, hold or sweep.
        std::string id = session->id;
        delete session;
        return id;
    }

    TempFolder folder;
    std::string sessions;
    SessionManager manager;
};

TEST(SessionId, FreshIdentifiersHaveTheSystemsFormAndDiffer) {
    std::string a = MakeSessionId(), b = MakeSessionId();
    EXPECT_EQ(a.size(), 48u);
    EXPECT_TRUE(IsValidSessionId(a));
    EXPECT_NE(a, b);
    // The refused values with a wrong character are still 48 long, for example 3 + 45 for the one
    // with dots and 47 + 1 for the one with a capital, so their length cannot be what refuses
    // them.
    struct Case {
        std::string id;
        bool valid;
    } cases[] = {
        {std::string(48, 'a'), true},
        {"0123456789abcdef0123456789abcdef0123456789abcdef", true},
        {std::string(47, 'a'), false},
        {std::string(49, 'a'), false},
        {std::string(47, 'a') + "A", false},
        {"../" + std::string(45, 'a'), false},
        {std::string(46, 'a') + "/x", false},
        {std::string(46, 'a') + "\\x", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidSessionId(c.id), c.valid) << c.id;
}

TEST_F(SessionTest, CreatedSessionIsSavedAndReopenedByItsIdentifier) {
    std::string id = NewSavedSession();
    ASSERT_TRUE(std::filesystem::is_regular_file(sessions + "/" + id));
    HSession* again = HSession::Open(&manager, id, "");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->id, id);
    EXPECT_NE(again->store.GetRootChild("Cart"), nullptr);
    EXPECT_EQ(again->store.GetMode(), kStoreReadWrite);
    // The session was opened for reading and writing, so it has to go before the same identifier
    // is opened again below.
    delete again;
    EXPECT_EQ(HSession::CreateObject(nullptr, "Object"), nullptr);
    HSession* open = HSession::Open(&manager, id, "");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(RaisedCode([&] { HSession::CreateObject(open, "NoSuchClass"); }), 502);
    delete open;
}

TEST_F(SessionTest, IdentifiersThatCouldNameOtherFilesAreNoSession) {
    // No session is saved in this test, so the folder must be made by hand: a path through it such
    // as ../victim leads nowhere while it does not exist.
    ASSERT_EQ(MakeDirectory(sessions.c_str(), 1), 1);
    std::string outside = folder / "victim";
    WriteFileBytes(outside, "keep");
    SetAge(outside, manager.now, 2 * 86400);  // "expired": opening must not remove it
    for (const std::string& id : {std::string("../victim"), std::string("..\\victim"), std::string("/etc/passwd"),
                                  std::string(48, 'Z')}) {
        EXPECT_EQ(HSession::Open(&manager, id, ""), nullptr) << id;
        EXPECT_EQ(HSession::Create(&manager, "", id), nullptr) << id;
        DeleteSessionById(id);
    }
    EXPECT_EQ(ReadFileBytes(outside), "keep");
}

TEST_F(SessionTest, ExpiryIsJudgedFromTheLastSave) {
    // The limit lies between the two ages, around 86400 seconds; what happens at exactly 86400 is
    // not pinned down here.
    struct Case {
        int32_t age;
        bool opens;
    } cases[] = {{86399, true}, {86401, false}};
    for (const Case& c : cases) {
        std::string id = NewSavedSession();
        std::string path = sessions + "/" + id;
        ASSERT_EQ(MakeDirectory((path + "files").c_str(), 0), 1);
        // Only the session file is aged. The folder beside it was made just now, so its removal
        // follows the age of the file and not its own.
        SetAge(path, manager.now, c.age);
        HSession* session = HSession::Open(&manager, id, "");
        EXPECT_EQ(session != nullptr, c.opens) << c.age;
        EXPECT_EQ(std::filesystem::exists(path), c.opens) << c.age;
        EXPECT_EQ(std::filesystem::exists(path + "files"), c.opens) << c.age;
        delete session;
    }
    EXPECT_EQ(HSession::Open(&manager, MakeSessionId(), ""), nullptr);  // never made
}

TEST_F(SessionTest, SessionHeldByAnotherRequestIsBusy) {
    std::string id = NewSavedSession();
    StoreHolder other(sessions + "/" + id, kStoreReadWrite);
    ASSERT_TRUE(other.Holding());
    HCGIArgs args;
    // A held session raises code 102 instead of giving null, so a caller can tell it from one that
    // is expired or unknown.
    EXPECT_EQ(RaisedCode([&] { HSession::Open(&manager, id, "", &args); }), 102);
    EXPECT_EQ(StoreNameArgument(args), "session");
}

TEST_F(SessionTest, SweepRemovesOnlyExpiredSessionsThatNoOneHolds) {
    std::string fresh = NewSavedSession(), expired = NewSavedSession(), held = NewSavedSession();
    ASSERT_EQ(MakeDirectory((sessions + "/" + expired + "files").c_str(), 0), 1);
    ASSERT_EQ(MakeDirectory((sessions + "/" + std::string(48, 'f')).c_str(), 0), 1);  // a folder, not a file
    // 90000 seconds is an hour past the day that a session lives, for the free session and the
    // held one alike, so only the holder can make the difference between them.
    SetAge(sessions + "/" + expired, manager.now, 90000);
    SetAge(sessions + "/" + held, manager.now, 90000);
    StoreHolder other(sessions + "/" + held, kStoreReadWrite);
    ASSERT_TRUE(other.Holding());
    HSession::PurgeExpired(&manager);
    EXPECT_TRUE(std::filesystem::exists(sessions + "/" + fresh));
    EXPECT_FALSE(std::filesystem::exists(sessions + "/" + expired));
    EXPECT_FALSE(std::filesystem::exists(sessions + "/" + expired + "files"));
    EXPECT_TRUE(std::filesystem::exists(sessions + "/" + held)) << "deleted under the request holding it";
    EXPECT_TRUE(std::filesystem::is_directory(sessions + "/" + std::string(48, 'f')));
    EXPECT_EQ(manager.visited, 0);  // no limit: nothing counted
    // The holder saves before letting go: the session is alive again and stays.
    other.Release();
    // Stands in for the holder's save, since expiry goes by the file's time. No sweep runs between
    // the release and this line.
    SetAge(sessions + "/" + held, manager.now, 0);
    HSession::PurgeExpired(&manager);
    EXPECT_TRUE(std::filesystem::exists(sessions + "/" + held));
}

TEST_F(SessionTest, DeletingASessionRemovesItsFileAndFolder) {
    std::string id = NewSavedSession();
    std::string path = sessions + "/" + id;
    ASSERT_EQ(MakeDirectory((path + "files").c_str(), 0), 1);
    // A file inside makes sure that the folder is removed with its contents and not only when
    // empty.
    WriteFileBytes(path + "files/a.txt", "a");
    DeleteSessionById(id);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(path + "files"));
    // Without the file the folder stays.
    std::string gone = MakeSessionId();
    ASSERT_EQ(MakeDirectory((sessions + "/" + gone + "files").c_str(), 0), 1);
    DeleteSessionById(gone);
    EXPECT_TRUE(std::filesystem::exists(sessions + "/" + gone + "files"));
}

TEST_F(SessionTest, ChanceDrawsDecideTheHousekeeping) {
    std::string temp = folder / "tmp";
    ASSERT_EQ(MakeDirectory(temp.c_str(), 0), 1);
    int32_t now = manager.now;
    // Draw 1003 purges like 3 while the smaller 7 does not, so the draw is not simply compared
    // with an upper limit.
    struct Case {
        int32_t draw;
        bool purges;
    } cases[] = {{1003, true}, {3, true}, {4, false}, {7, false}};
    for (const Case& c : cases) {
        // Both files are written again for each draw, because a purge may have removed the old
        // one. The ages are set afterwards, since writing renews the file's time.
        WriteFileBytes(temp + "/old", "o");
        WriteFileBytes(temp + "/new", "n");
        SetAge(temp + "/old", now, 86401);
        SetAge(temp + "/new", now, 86399);
        PurgeTemporaryFiles(temp, now, c.draw);
        EXPECT_EQ(!std::filesystem::exists(temp + "/old"), c.purges) << c.draw;
        EXPECT_TRUE(std::filesystem::exists(temp + "/new")) << c.draw;
    }
}

}  // namespace
