// The record edit lock against a set request time: the lock time, who may save (users, guests
// by session text, a deleted user), unlocking, and two processes locking one record in its file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "model/library_entries.h"
#include "model/library_store.h"
#include "model/access.h"
#include "model/records.h"
#include "objstore/odb_database.h"
#include "server/store_open.h"
#include "tests/model/record_fixture.h"
#include "server/session.h"
#include "tests/support/raised_code.h"

namespace {

constexpr int32_t kLockedByOther = static_cast<int32_t>(HErrorCode::kRecordLockedByOther);
constexpr int32_t kNotHeld = static_cast<int32_t>(HErrorCode::kRecordLockNotHeld);

class RecordLockTest : public RecordFixture {
protected:
    void SetUp() override {
        RecordFixture::SetUp();
        inner = Inner();
        record = Record();
        ASSERT_NE(record, nullptr);
    }
    bool HasLockProperties() {
        for (const char* name : {"ETime", "EID", "SSID"})
            if (!record->HTarget::GetProperty(name).IsEmpty()) return true;
        return false;
    }

    HObject* inner = nullptr;
    HDBRecord* record = nullptr;
};

// "LockTime" in minutes when it lies in 1-30, else 300 seconds; a lock as old as the lock time
// is still current, one second older is expired.
TEST_F(RecordLockTest, LockTimeFromTheLibrary) {
    struct Case {
        const char* label;
        HValue lockTime;
        int32_t seconds;
    } cases[] = {
        {"absent", HValue(), 300}, {"0", Long(0), 300},      {"-5", Long(-5), 300}, {"1", Long(1), 60},
        {"30", Long(30), 1800},    {"31", Long(31), 300},    {"text 10", Text("10"), 600},
    };
    As(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        inner->SetProperty("LockTime", c.lockTime);
        At(0);
        record->Lock("");
        EXPECT_EQ(record->GetLockTime(), kModelNow);
        At(c.seconds);
        EXPECT_TRUE(record->IsLockCurrent());
        EXPECT_TRUE(record->IsLocked());
        At(c.seconds + 1);
        EXPECT_FALSE(record->IsLockCurrent());
        EXPECT_FALSE(record->IsLocked());
        record->Unlock("");
        EXPECT_FALSE(HasLockProperties());
    }
    // A record of a store without a library root lasts the default time.
    inner->SetProperty("LockTime", Long(30));
    auto* loose = dynamic_cast<HDBRecord*>(store.CreateObject(HDBRecord::kClassTag));
    ASSERT_NE(loose, nullptr);
    loose->SetProperty("ETime", Stamp(kModelNow));
    loose->SetProperty("EID", Long(Id(1)));
    At(300);
    EXPECT_TRUE(loose->IsLockCurrent());
    At(301);
    EXPECT_FALSE(loose->IsLockCurrent());
    // "ETime" of another type is no lock at all: another user locks over it.
    record->SetProperty("ETime", Long(kModelNow));
    record->SetProperty("EID", Long(Id(1)));
    At(0);
    EXPECT_EQ(record->GetLockTime(), 0);
    EXPECT_FALSE(record->IsLocked());
    As(2);
    EXPECT_EQ(RaisedCode([&] { record->CheckLock(""); }), kNotHeld);
    record->Lock("");
    EXPECT_EQ(record->GetObject("Editor"), User(2));
}

// Who may save: the holder of a current lock; after expiry the last locker only. A guest is told
// by the session text, a user by his id whatever session text he carries.
TEST_F(RecordLockTest, WhoMaySave) {
    struct Holder {
        int32_t who;  // 0 a guest
        const char* session;
    };
    struct Case {
        Holder locker;
        int32_t age;
        Holder caller;
        int32_t code;
    } cases[] = {
        // A user's lock.
        {{1, "s1"}, 0, {1, "other"}, 0},
        {{1, ""}, 0, {2, ""}, kLockedByOther},
        {{1, "s1"}, 0, {0, "s1"}, kLockedByOther},
        {{1, ""}, 301, {1, ""}, 0},
        {{1, ""}, 301, {2, ""}, kNotHeld},
        {{1, "s1"}, 301, {0, "s1"}, kNotHeld},
        // A guest's lock.
        {{0, "s1"}, 0, {0, "s1"}, 0},
        {{0, "s1"}, 0, {0, "s2"}, kLockedByOther},
        {{0, "s1"}, 0, {0, "S1"}, kLockedByOther},
        {{0, "s1"}, 0, {1, "s1"}, kLockedByOther},
        {{0, "s1"}, 301, {0, "s1"}, 0},
        {{0, "s1"}, 301, {0, "s2"}, kNotHeld},
        {{0, "s1"}, 301, {1, "s1"}, kNotHeld},
        // A guest without a session text holds nothing, so nobody may save.
        {{0, ""}, 0, {0, ""}, kNotHeld},
        {{0, ""}, 0, {1, ""}, kNotHeld},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("locker " + std::to_string(c.locker.who) + " '" + c.locker.session + "' age " +
                     std::to_string(c.age) + " caller " + std::to_string(c.caller.who) + " '" + c.caller.session + "'");
        At(0);
        As(c.locker.who);
        record->Lock(c.locker.session);
        At(c.age);
        As(c.caller.who);
        EXPECT_EQ(RaisedCode([&] { record->CheckLock(c.caller.session); }), c.code);
        // The lock properties are left as they were by the check.
        EXPECT_EQ(record->GetLockTime(), kModelNow);
        ASSERT_EQ(RaisedCode([&] { record->ForceUnlock(library); }), 0);
        EXPECT_FALSE(HasLockProperties());
    }
    // Never locked: nobody may save.
    for (int32_t who : {0, 1}) {
        As(who);
        EXPECT_EQ(RaisedCode([&] { record->CheckLock("s1"); }), kNotHeld) << who;
    }
}

// The template names, Lock over someone else's lock, and a lock whose user was deleted.
TEST_F(RecordLockTest, TemplateNamesAndTakingOver) {
    At(0);
    As(1);
    record->Lock("ignored");
    EXPECT_EQ(record->HTarget::GetProperty("EID"), Long(Id(1)));
    EXPECT_TRUE(record->HTarget::GetProperty("SSID").IsEmpty()) << "a user's lock keeps no session";
    EXPECT_EQ(record->GetObject("Editor"), User(1));
    EXPECT_EQ(record->GetObject("lastlocker"), User(1));
    EXPECT_TRUE(record->GetProperty("EditSession").IsEmpty());

    // Another user's Lock leaves a current lock alone, without an error.
    At(100);
    As(2);
    EXPECT_EQ(RaisedCode([&] { record->Lock(""); }), 0);
    EXPECT_EQ(record->GetObject("Editor"), User(1));
    EXPECT_EQ(record->GetLockTime(), kModelNow);

    // Expired: "Editor" is none, "LastLocker" still answers; a new Lock takes it over.
    At(301);
    EXPECT_EQ(record->GetObject("Editor"), nullptr);
    EXPECT_EQ(record->GetObject("LastLocker"), User(1));
    As(0);
    record->Lock("guest-7");
    EXPECT_EQ(record->GetLockTime(), kModelNow + 301);
    EXPECT_TRUE(record->HTarget::GetProperty("EID").IsEmpty());
    EXPECT_EQ(record->GetProperty("EditSession"), Text("guest-7"));
    EXPECT_EQ(record->GetProperty("LastSession"), Text("guest-7"));
    EXPECT_EQ(record->GetObject("Editor"), nullptr);
    At(301 + 301);
    EXPECT_TRUE(record->GetProperty("EditSession").IsEmpty());
    EXPECT_EQ(record->GetProperty("LastSession"), Text("guest-7"));
    EXPECT_EQ(record->GetProperty("RNumber"), Long(1)) << "stored properties still answer";

    // A user deleted from "Users" holds no lock: another user's Lock takes it at once.
    At(1000);
    As(1);
    record->Lock("");
    ASSERT_TRUE(userList->RemoveByID(Id(1)));
    EXPECT_FALSE(record->IsLocked());
    EXPECT_EQ(record->GetObject("Editor"), nullptr);
    EXPECT_EQ(record->GetObject("LastLocker"), nullptr);
    EXPECT_EQ(RaisedCode([&] { record->CheckLock(""); }), kNotHeld) << "not even the deleted user himself";
    As(2);
    record->Lock("");
    EXPECT_EQ(record->GetObject("Editor"), User(2));
}

TEST_F(RecordLockTest, UnlockAndForceUnlock) {
    // Unlock releases only the caller's own lock, current or (as the last locker) expired.
    struct Case {
        int32_t lockerWho;
        const char* lockerSession;
        int32_t age;
        int32_t callerWho;
        const char* callerSession;
        bool released;
    } cases[] = {
        {1, "", 0, 1, "x", true},     {1, "", 0, 2, "", false},     {1, "", 301, 1, "", true},
        {1, "", 301, 2, "", false},   {0, "s1", 0, 0, "s1", true},  {0, "s1", 0, 0, "s2", false},
        {0, "s1", 301, 0, "s1", true}, {0, "s1", 0, 1, "s1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lockerWho) + c.lockerSession + " -> " + std::to_string(c.callerWho) +
                     c.callerSession + " age " + std::to_string(c.age));
        At(0);
        As(c.lockerWho);
        record->Lock(c.lockerSession);
        At(c.age);
        As(c.callerWho);
        record->Unlock(c.callerSession);
        EXPECT_EQ(!HasLockProperties(), c.released);
        record->ForceUnlock(library);
    }

    // ForceUnlock only for those who may administer the library.
    HObject* entry = GetDatabaseEntry(library);
    HDBAccess* editAccess = GetOrCreateAccessChild(entry, "EditAccess");
    editAccess->SetProperty("Guest", Long(1));  // in force, and nobody logged in may administer
    At(0);
    As(1);
    record->Lock("");
    As(2);
    record->ForceUnlock(library);
    EXPECT_TRUE(HasLockProperties());
    editAccess->SetValue(Id(2), Long(kRightsFull));
    record->ForceUnlock(library);
    EXPECT_FALSE(HasLockProperties());
    EXPECT_EQ(RaisedCode([&] { record->ForceUnlock(987654); }), static_cast<int32_t>(HErrorCode::kObjectMissing));
}

// The session text comes from the request's own session (the app's door answers the one the
// request opened, never one an argument names) and does not give away the session's identifier:
// empty without a session, 64 hex digits of the identifier with one, another for another session.
TEST_F(RecordLockTest, SessionTextFromTheRequest) {
    EXPECT_STREQ(RequestSessionText().GetText(), "");
    HSession first(programDirectory + "tva/session"), second(programDirectory + "tva/session");
    first.id = std::string(kSessionIdLength, 'a');
    second.id = std::string(kSessionIdLength, 'b');
    std::string texts[2];
    HSession* sessions[2] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
        services.sessionId = sessions[i]->id;
        texts[i] = RequestSessionText().GetText();
        EXPECT_TRUE(std::regex_match(texts[i], std::regex("[0-9a-f]{64}"))) << texts[i];
        EXPECT_EQ(texts[i].find(sessions[i]->id.substr(0, 16)), std::string::npos);
    }
    EXPECT_NE(texts[0], texts[1]);
    As(0);
    At(0);
    record->Lock(RequestSessionText().GetText());
    EXPECT_EQ(record->GetProperty("EditSession"), Text(texts[1].c_str()));
    EXPECT_EQ(RaisedCode([&] { record->CheckLock(RequestSessionText().GetText()); }), 0);
    services.sessionId = first.id;
    EXPECT_EQ(RaisedCode([&] { record->CheckLock(RequestSessionText().GetText()); }), kLockedByOther);
    services.sessionId.clear();
}

// Processes meet only in the store file: the lock is what the last commit wrote. Each child is
// one request: it opens the library for writing (waiting for the other's commit), locks the
// record and commits; it answers whether it found the record locked.
class RecordLockProcessesTest : public RecordLockTest {
protected:
    void SetUp() override {
        RecordLockTest::SetUp();
        ReleaseDatabase(library);
    }
    // Forks a request of user who at the request time offset, waiting on gate first (when
    // given); answers the child's pid and reports on report the user's digit and 'L' (it
    // locked) or 'K' (it kept the lock it found).
    pid_t Request(int32_t who, int32_t seconds, int gate, int report) {
        pid_t pid = fork();
        if (pid != 0) return pid;
        char answer[2] = {static_cast<char>('0' + who), 'E'};
        try {
            char go = 0;
            if (gate >= 0 && read(gate, &go, 1) != 1) _exit(3);
            As(who);
            At(seconds);
            auto* mine = dynamic_cast<HDBRecord*>(GetRecord(GetDatabaseInner(library, false), 1));
            if (mine != nullptr) {
                const bool found = mine->IsLocked();
                mine->Lock("");
                ReleaseDatabase(library);
                answer[1] = found ? 'K' : 'L';
            }
        } catch (...) {
        }
        (void)!write(report, answer, 2);
        _exit(0);
    }
    static void Wait(pid_t pid) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // The holder in the committed file.
    int32_t StoredLocker() {
        HOdbDatabase file(0x10000, kStorePageSize);
        HFileException status;
        if (file.Open(GetStoreFilePath(library).c_str(), kStoreReadOnly, &status, 0, 0) != 1) return -1;
        HObject* stored = GetRecord(file.GetRootChild("Database"), 1);
        const int32_t uid = stored != nullptr ? stored->GetProperty("EID").AsInt() : -1;
        file.Close(nullptr);
        return uid;
    }
};

TEST_F(RecordLockProcessesTest, TheLaterCommitWins) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    // User 1 locks and commits; user 2 comes 301 seconds later, finds it expired and locks: his
    // commit is the later one and stands.
    Wait(Request(1, 0, -1, report[1]));
    EXPECT_EQ(StoredLocker(), Id(1));
    Wait(Request(2, 301, -1, report[1]));
    EXPECT_EQ(StoredLocker(), Id(2));
    // Within the lock time user 1 finds user 2's lock and leaves it.
    Wait(Request(1, 400, -1, report[1]));
    EXPECT_EQ(StoredLocker(), Id(2));
    char answers[6] = {};
    ASSERT_EQ(read(report[0], answers, 6), 6);
    EXPECT_EQ(std::string(answers, 6), "1L2L1K");
    close(report[0]);
    close(report[1]);
}

TEST_F(RecordLockProcessesTest, RacingRequestsAreOrderedByTheStore) {
    int gate[2], report[2];
    ASSERT_EQ(pipe(gate), 0);
    ASSERT_EQ(pipe(report), 0);
    // Both start at once at the same request time; the store lets one writer in at a time, so
    // the second finds the first one's lock and keeps it.
    pid_t first = Request(1, 0, gate[0], report[1]);
    pid_t second = Request(2, 0, gate[0], report[1]);
    ASSERT_EQ(write(gate[1], "GG", 2), 2);
    Wait(first);
    Wait(second);
    char answers[4] = {};
    ASSERT_EQ(read(report[0], answers, 4), 4);
    std::string got(answers, 4);
    // The stored holder is the one that locked; the other kept it.
    ASSERT_TRUE(got == "1L2K" || got == "2L1K") << got;
    EXPECT_EQ(StoredLocker(), Id(got[0] - '0'));
    for (int fd : {gate[0], gate[1], report[0], report[1]}) close(fd);
}

}  // namespace
