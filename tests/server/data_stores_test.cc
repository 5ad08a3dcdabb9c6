// The application's stores by name: where their files lie, "Profile" and "Syslog" made on
// demand (also by several processes at once), the library stores, the removal of a library at the
// commit, the named failures, and the system log's entries and pruning.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "objstore/map.h"
#include "server/store_open.h"
#include "server/system_log.h"
#include "tktools/cfx.h"
#include "tests/objstore/key_values.h"
#include "tests/server/system_fixture.h"

namespace {

namespace fs = std::filesystem;

// The login user as the stores see it: an object with an identifier.
class User : public HObject {
public:
    explicit User(uint32_t id, const char* name = "", const char* account = "") : m_id(id) {
        m_name.SetString(name);
        m_account.SetString(account);
    }
    uint32_t GetID() override { return m_id; }
    const HValue& GetProperty(const char* name) override {
        if (IsName(name, "Name")) return m_name;
        if (IsName(name, "Account")) return m_account;
        return HValue::Empty();
    }

private:
    uint32_t m_id;
    HValue m_name, m_account;
};

// Runs request(i) in count processes at once, i from 0; each must return true (done) without
// throwing. what names the batch in a failure.
void RunRequestsAtOnce(int count, const std::function<bool(int)>& request, const std::string& what) {
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            int code = 1;
            try {
                code = request(i) ? 0 : 1;
            } catch (...) {
                code = 2;
            }
            _exit(code);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << " status " << status;
    }
}

TEST(DataPaths, BelowTheProgramDirectory) {
    const std::string p = "/srv/app/";
    struct Case {
        std::string path, expected;
    } cases[] = {
        {MakeDataRootPath(p), "/srv/app/tva/data"},
        {MakeUsersFolderPath(p), "/srv/app/tva/data/users"},
        {MakeUserStorePath(p, 12), "/srv/app/tva/data/users/12.odb"},
        {MakeUserStorePath(p, 0), "/srv/app/tva/data/users/anon.odb"},
        {MakeSyslogStorePath(p), "/srv/app/tva/data/syslog.odb"},
        {MakeMaintenanceFilePath(p), "/srv/app/tva/data/maint"},
        {GetStoreFilePath(p, 7), "/srv/app/tva/data/db/7.qel"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.path, c.expected);
}

class DataStoresTest : public ProgramFolderTest {};

// "Profile" needs a login user; a user without a per-user store gets a new one holding an empty
// "Profile", and the next request opens that same store.
TEST_F(DataStoresTest, ProfileOfGuestUserAndMissingStore) {
    User user(12);
    {
        SystemRequest request(program);
        EXPECT_EQ(request.system.GetObject("Profile"), nullptr) << "a guest has no profile";
        EXPECT_FALSE(fs::exists(DataPath("users")));
        request.system.OpenForWriting(StoreWriteSlot::Users);
        request.system.SetLoginUser(&user, "");
        HObject* profile = request.system.GetObject("profile");
        ASSERT_NE(profile, nullptr);
        EXPECT_TRUE(profile->GetProperty("Color").IsEmpty());
        profile->SetProperty("Color", Text("blue"));
        request.system.Commit();
    }
    EXPECT_TRUE(fs::exists(DataPath("users/12.odb")));
    SystemRequest again(program);
    again.system.SetLoginUser(&user, "");
    HObject* profile = again.system.GetObject("Profile");
    ASSERT_NE(profile, nullptr);
    EXPECT_STREQ(profile->GetProperty("Color").AsString(), "blue");
}

// A missing system log is made on demand, except at the commit's free-space limit, when "Syslog"
// is null and no file is left.
TEST_F(DataStoresTest, SyslogMadeOnDemandUnlessTheDiskIsFull) {
    struct Case {
        int32_t freeBytes;
        bool made;
    } cases[] = {{0x9FFFFF, false}, {0xA00000, true}};
    for (const Case& c : cases) {
        fs::remove_all(DataPath("syslog.odb"));
        SystemRequest request(program);
        request.system.GetStores().SetFreeSpaceFunction([&](const std::string&, int32_t& out) {
            out = c.freeBytes;
            return true;
        });
        User user(3);
        request.system.SetLoginUser(&user, "");
        HObject* syslog = request.system.GetObject("Syslog");
        EXPECT_EQ(syslog != nullptr, c.made) << c.freeBytes;
        EXPECT_EQ(fs::exists(DataPath("syslog.odb")), c.made);
        EXPECT_EQ(request.system.GetObject("Profile") != nullptr, c.made) << "the per-user store alike";
    }
}

// The "ODBName" of every system-log entry of a store put back from its mirror, in order.
std::vector<std::string> RestoreEntries(const std::string& program) {
    SystemRequest request(program);
    std::vector<std::string> names;
    HObject* syslog = request.system.GetObject("Syslog");
    HMap* logs = AsDWordMap(syslog != nullptr ? syslog->GetObject("Logs") : nullptr);
    if (logs == nullptr) return names;
    for (int32_t n = 1; n <= syslog->GetProperty("LastNumber").AsInt(); ++n)
        if (HObject* entry = logs->Get(LongValue(n)); entry && entry->GetProperty("Operation").AsInt() == kSyslogStoreRestored)
            names.push_back(entry->GetProperty("ODBName").AsString());
    return names;
}

// A store whose commit was cut is put back from its mirror by the next request that opens it,
// also one that only reads it, and that request writes one system-log entry naming the store,
// whether or not it succeeds, also when the cut store was the log itself.
TEST_F(DataStoresTest, EachStoreRestoredFromItsMirrorGetsOneLogEntry) {
    {
        SystemRequest request(program);
        request.system.WriteSystemLog(kSyslogPruned);
        request.system.Commit();
    }
    ASSERT_EQ(MakeDirectory(DataPath("db").c_str(), 1), 1);
    MakeTestStore(DataPath("db.odb"), {"DB"});
    MakeTestStore(DataPath("dbuser.odb"), {"Users"});
    MakeTestStore(DataPath("db/7.qel"), {"Database"});
    struct Case {
        const char* file;
        std::function<HObject*(HDBSystem&)> open;
    } cases[] = {
        {"db.odb", [](HDBSystem& s) { return s.GetDataStores().GetMainRoot(); }},
        {"dbuser.odb", [](HDBSystem& s) { return s.GetUserList(); }},
        {"db/7.qel", [](HDBSystem& s) { return s.GetDataStores().OpenDatabaseStore(7, kAccessRead); }},
        {"syslog.odb", [](HDBSystem& s) { return s.GetObject("Syslog"); }},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        std::string path = DataPath(c.file);
        std::string bytes = ReadFileBytes(path);
        WriteFileBytes(path + ".mrr", bytes);
        bytes[2] = 1;
        WriteFileBytes(path, bytes);
        {
            SystemRequest request(program);
            EXPECT_NE(c.open(request.system), nullptr) << c.file;
            // Nothing is committed: the entry is written all the same.
        }
        expected.push_back(c.file);
        EXPECT_EQ(RestoreEntries(program), expected) << c.file;
        EXPECT_EQ(ReadFileBytes(path + ".bak")[2], 1) << c.file << ": the cut store kept aside";
    }
    SystemRequest request(program);
    HObject* syslog = request.system.GetObject("Syslog");
    ASSERT_NE(syslog, nullptr);
    EXPECT_EQ(AsDWordMap(syslog->GetObject("Logs"))->Get(LongValue(1))->GetProperty("Operation").AsInt(), kSyslogPruned)
        << "the log's earlier entry survives its restore";
}

// A seed of the housekeeping's draws with which the next two both fall on the upload-temporary
// purge, whichever of them the end of a request takes for it.
uint32_t SeedForThePurge() {
    for (uint32_t seed = 0;; ++seed) {
        uint32_t state = seed;
        int hits = 0;
        for (int draw = 0; draw < 2; ++draw) {
            state = state * 214013u + 2531011u;
            hits += ((state >> 16) & 0x7FFF) % 1000 == 3;
        }
        if (hits == 2) return seed;
    }
}

// Killed requests leave temporaries and moved-aside copies of store files: the end-of-request
// purge removes those whose creator is gone (its process ended, or no lock held on the file)
// once they have not changed for an hour, and writes one system-log line for each.
TEST_F(DataStoresTest, AbandonedStoreLeftoversAreRemovedAndLogged) {
    ASSERT_EQ(MakeDirectory(DataPath("db").c_str(), 1), 1);
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    const std::string deadBackup = "db/7.qel-bak" + std::to_string(gone);
    const std::string liveBackup = "db/8.qel-bak" + std::to_string(getpid());
    struct Case {
        std::string name;
        bool removed;
    } cases[] = {
        {deadBackup, true},
        {liveBackup, false},                  // its process still runs
        {"db.odb.new0123456789ab", true},
        {"db/9.qel.new00112233aabb", false},  // held: see below
        {"db/7.qel.dup", true},
        {"db/7.qel.mrr.dup", true},
        {"db/7.qel", false},
        {"db/7.qel.mrr", false},
        {"db.odb.new0123", false},            // not a name the stores make
        {"db/7.qel-bakup", false},
        {"notes.dup.txt", false},
    };
    for (const Case& c : cases) WriteFileBytes(DataPath(c.name), "x");
    int held = ::open(DataPath("db/9.qel.new00112233aabb").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_SH), 0);

    // Within the hour nothing goes, whoever made it.
    EXPECT_TRUE(RemoveAbandonedStoreFiles(DataPath(""), ::time(nullptr)).empty());
    for (const Case& c : cases) EXPECT_TRUE(fs::exists(DataPath(c.name))) << c.name;

    {
        SystemRequest request(program);
        request.system.SetRequestTime(::time(nullptr) + 2 * 3600);
        GetRandom();  // the first draw seeds from the clock: the seed below comes after it
        SeedRandom(SeedForThePurge());
    }
    ::close(held);
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        EXPECT_EQ(fs::exists(DataPath(c.name)), !c.removed) << c.name;
        if (c.removed) expected.push_back(c.name);
    }
    SystemRequest request(program);
    HObject* syslog = request.system.GetObject("Syslog");
    ASSERT_NE(syslog, nullptr);
    HMap* logs = AsDWordMap(syslog->GetObject("Logs"));
    std::vector<std::string> logged;
    for (int32_t n = 1; n <= syslog->GetProperty("LastNumber").AsInt(); ++n)
        if (HObject* entry = logs->Get(LongValue(n)); entry && entry->GetProperty("Operation").AsInt() == kSyslogStoreLeftoverRemoved)
            logged.push_back(entry->GetProperty("ODBName").AsString());
    std::sort(expected.begin(), expected.end());
    std::sort(logged.begin(), logged.end());
    EXPECT_EQ(logged, expected);
}

// Stores named by a request: 401 when the store to create an object in can be neither opened nor
// made (here: at the free-space limit, where nothing is made), 501 for a library number that
// names no library.
TEST_F(DataStoresTest, NamedFailures) {
    SystemRequest request(program);
    request.system.GetStores().SetFreeSpaceFunction([](const std::string&, int32_t& out) {
        out = 0x9FFFFF;
        return true;
    });
    EXPECT_EQ(RaisedCode([&] { request.system.CreateObjectInStore("Object", "DB"); }), 401);
    EXPECT_EQ(RaisedCode([&] { request.system.CreateObjectInStore("Object", "DBUser"); }), 401);
    EXPECT_FALSE(fs::exists(DataPath("db.odb")));
    EXPECT_FALSE(fs::exists(DataPath("dbuser.odb")));
    EXPECT_EQ(request.system.CreateObjectInStore("Object", "Other"), nullptr);
    EXPECT_EQ(request.system.CreateObjectInStore("Object", "Session"), nullptr) << "no session";
    MakeTestStore(DataPath("db.odb"), {"DB"});
    SystemRequest next(program);
    EXPECT_EQ(RaisedCode([&] { next.system.OpenStoreByName("DB", 7); }), 501);
    EXPECT_NE(next.system.CreateObjectInStore("Object", "DB"), nullptr);
    EXPECT_EQ(next.system.CreateObjectInStore("NoSuchClass", "DB"), nullptr);
}

// The class tag of a root child of the store file at path, read as another program would; empty
// when the file or the child is missing.
std::string RootChildClass(const std::string& path, const char* name, const char* grandchild = nullptr) {
    HOdbDatabase store(0x80000, 4096);
    HFileException status;
    if (!store.Open(path.c_str(), kStoreReadOnly, &status, 0, 0)) return "";
    HObject* child = store.GetRootChild(name);
    if (child != nullptr && grandchild != nullptr) child = child->GetObject(grandchild);
    HPersist* persist = AsPersist(child);
    return persist != nullptr ? persist->GetClassTag() : "";
}

// On an empty data folder the first request that asks for the main store or the users store
// makes it with its layout, so that the first user added and the first setting saved find where
// they go; the next request opens the same files and finds what was committed.
TEST_F(DataStoresTest, MainAndUsersStoresAreMadeOnFirstUse) {
    {
        SystemRequest request(program);
        request.system.OpenForWriting(StoreWriteSlot::DB);
        request.system.OpenForWriting(StoreWriteSlot::Ombrel);
        HObject* root = request.system.GetObject("DB");
        ASSERT_NE(root, nullptr);
        HObject* settings = request.system.GetSystemSettings();
        ASSERT_NE(settings, nullptr);
        settings->SetProperty("DenyAnonymous", Long(1));
        HCollection* users = AsCollection(request.system.GetObject("Users"));
        ASSERT_NE(users, nullptr);
        EXPECT_EQ(users->GetCount(), 0);
        ASSERT_NE(AsCollection(request.system.GetObject("Groups")), nullptr);
        HObject* user = request.system.CreateObjectInStore("User", "DBUser");
        ASSERT_NE(user, nullptr);
        ASSERT_TRUE(users->Add(user));
        user->SetProperty("Account", Text("hanako"));
        request.system.Commit();
    }
    EXPECT_EQ(RootChildClass(DataPath("db.odb"), "DB"), "Object");
    EXPECT_EQ(RootChildClass(DataPath("db.odb"), "DB", "System"), "Object");
    EXPECT_EQ(RootChildClass(DataPath("dbuser.odb"), "Users"), "Users");
    EXPECT_EQ(RootChildClass(DataPath("dbuser.odb"), "Groups"), "Groups");
    SystemRequest next(program);
    EXPECT_EQ(next.system.GetSystemSettings()->GetProperty("DenyAnonymous").AsInt(), 1);
    HCollection* users = AsCollection(next.system.GetObject("Users"));
    ASSERT_NE(users, nullptr);
    ASSERT_EQ(users->GetCount(), 1);
    EXPECT_STREQ(users->GetHead()->GetProperty("Account").AsString(), "hanako");
}

// Requests that all arrive first on an empty data folder: whichever makes the main store and the
// users store, the others open those same files, and every request's user and setting is there
// afterwards, with no stray file beside the stores.
TEST_F(DataStoresTest, FirstRequestsAtOnceMakeOneMainAndOneUsersStore) {
    constexpr int kProcesses = 6;
    RunRequestsAtOnce(kProcesses, [&](int i) {
        SystemRequest request(program);
        request.system.GetStores().GetContext().waitSecondsOverride = 30;
        request.system.OpenForWriting(StoreWriteSlot::DB);
        request.system.OpenForWriting(StoreWriteSlot::Ombrel);
        HObject* settings = request.system.GetSystemSettings();
        HCollection* users = AsCollection(request.system.GetObject("Users"));
        HObject* user = request.system.CreateObjectInStore("User", "DBUser");
        if (settings == nullptr || users == nullptr || user == nullptr || !users->Add(user)) return false;
        settings->SetProperty(("p" + std::to_string(i)).c_str(), Long(i));
        user->SetProperty("Account", Text(("u" + std::to_string(i)).c_str()));
        request.system.Commit();
        return true;
    }, "first requests");
    SystemRequest request(program);
    HObject* settings = request.system.GetSystemSettings();
    HCollection* users = AsCollection(request.system.GetObject("Users"));
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(users, nullptr);
    std::vector<std::string> accounts;
    for (HIterator* it = users->GetIterator(); it != nullptr && it->HasMore();)
        accounts.push_back(it->Next()->GetProperty("Account").AsString());
    std::sort(accounts.begin(), accounts.end());
    std::vector<std::string> expected;
    for (int i = 0; i < kProcesses; ++i) {
        EXPECT_EQ(settings->GetProperty(("p" + std::to_string(i)).c_str()).AsInt(), i);
        expected.push_back("u" + std::to_string(i));
    }
    EXPECT_EQ(accounts, expected);
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(DataPath("")))
        if (entry.is_regular_file()) files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"db.odb", "db.odb.mrr", "dbuser.odb", "dbuser.odb.mrr"}));
}

// A library store made where an old file of that number lies keeps the old one as
// "-bak<process id>"; the new store opens with its root "Database".
TEST_F(DataStoresTest, LibraryStoreKeepsAnOldFileAsBackup) {
    ASSERT_EQ(MakeDirectory(DataPath("db").c_str(), 1), 1);
    WriteFileBytes(DataPath("db/4.qel"), "old library");
    SystemRequest request(program);
    ASSERT_TRUE(request.system.GetDataStores().CreateLibraryStoreFile(4));
    std::string backup = DataPath("db/4.qel-bak" + std::to_string(::getpid()));
    EXPECT_EQ(ReadFileBytes(backup), "old library");
    EXPECT_NE(request.system.GetDataStores().OpenDatabaseStore(4, -1), nullptr);
    EXPECT_EQ(request.system.GetDataStores().OpenDatabaseStore(5, -1), nullptr) << "no file";
    EXPECT_EQ(request.system.GetStores().GetLibraryStores().size(), 1u) << "no entry kept for a missing store";
    EXPECT_TRUE(request.system.GetDataStores().CloseDatabaseStore(4));
    EXPECT_FALSE(request.system.GetDataStores().CloseDatabaseStore(4));
}

// A library removed in a request goes after its commit: the store file, its mirror, the copy a
// restore kept (".bak") and the library's attachment folder with its contents, whether the
// request held its store or not; the other libraries and a user's store not removed stay. A
// user's store removed goes with its mirror and kept copy alike.
TEST_F(DataStoresTest, RemovedLibraryGoesAtTheCommit) {
    ASSERT_EQ(MakeDirectory(DataPath("db").c_str(), 1), 1);
    ASSERT_EQ(MakeDirectory(DataPath("users").c_str(), 1), 1);
    for (const char* n : {"6", "7", "8"}) {
        MakeTestStore(DataPath(std::string("db/") + n + ".qel"), {"Database"});
        WriteFileBytes(DataPath(std::string("db/") + n + ".qel.mrr"), "mirror");
        WriteFileBytes(DataPath(std::string("db/") + n + ".qel.bak"), "kept by a restore");
        ASSERT_EQ(MakeDirectory((program + "tva/file/DB/" + n + "/3").c_str(), 1), 1);
        WriteFileBytes(program + "tva/file/DB/" + n + "/3/1", "attached");
    }
    for (const char* n : {"4", "5"}) {
        MakeTestStore(DataPath(std::string("users/") + n + ".odb"), {"Profile"});
        WriteFileBytes(DataPath(std::string("users/") + n + ".odb.bak"), "kept by a restore");
    }
    SystemRequest request(program);
    request.system.OpenForWriting(StoreWriteSlot::Libraries);
    ASSERT_NE(request.system.GetDataStores().OpenDatabaseStore(7, -1), nullptr);
    request.system.GetDataStores().QueueDatabaseRemoval(7);
    request.system.GetDataStores().QueueDatabaseRemoval(6);
    request.system.GetStores().QueueStoreFileRemoval(MakeUserStorePath(program, 4), true);
    EXPECT_TRUE(fs::exists(DataPath("db/7.qel"))) << "nothing goes before the commit";
    request.system.Commit();
    for (const char* gone : {"db/6.qel", "db/6.qel.mrr", "db/6.qel.bak", "db/7.qel", "db/7.qel.mrr", "db/7.qel.bak",
                             "users/4.odb", "users/4.odb.mrr", "users/4.odb.bak"})
        EXPECT_FALSE(fs::exists(DataPath(gone))) << gone;
    EXPECT_FALSE(fs::exists(program + "tva/file/DB/7"));
    for (const char* kept : {"db/8.qel", "db/8.qel.mrr", "db/8.qel.bak", "users/5.odb", "users/5.odb.bak"})
        EXPECT_TRUE(fs::exists(DataPath(kept))) << kept;
    EXPECT_TRUE(fs::exists(program + "tva/file/DB/8/3/1"));
}

// The process's descriptor limit lowered for a test's scope, to the descriptors it has open now
// and room more.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t room) {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        rlim_t open = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++open;
        rlimit lowered = m_saved;
        lowered.rlim_cur = open + room;
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &m_saved); }

private:
    rlimit m_saved{};
};

// Library stores opened one after the other, for a logged-in user, until the process has no
// descriptor left, and on past it as a list of libraries does: each that fails is put away and
// its open answers busy, not damaged (nothing noted for the log or the error pages); once a
// store is let go of, the first refused one opens.
TEST_F(DataStoresTest, RunningOutOfDescriptorsIsNoDamage) {
    constexpr int32_t kLibraries = 40;
    ASSERT_EQ(MakeDirectory(DataPath("db").c_str(), 1), 1);
    for (int32_t n = 1; n <= kLibraries; ++n) MakeTestStore(DataPath("db/" + std::to_string(n) + ".qel"), {"Database"});
    User user(12);
    SystemRequest request(program);
    request.system.SetLoginUser(&user, "");
    HDataStores& stores = request.system.GetDataStores();
    int32_t opened = 0;
    int32_t firstRefused = 0;
    std::set<int32_t> codes;
    {
        DescriptorLimit limit(12);
        for (int32_t n = 1; n <= kLibraries; ++n) {
            const int32_t code = RaisedCode([&] {
                if (stores.OpenDatabaseStore(n, kAccessRead) == nullptr) ADD_FAILURE() << n << " has no root";
            });
            if (code == 0) {
                ++opened;
            } else {
                codes.insert(code);
                if (firstRefused == 0) firstRefused = n;
            }
        }
    }
    EXPECT_EQ(codes, std::set<int32_t>{Code(HErrorCode::kStoreBusy)});
    EXPECT_GT(opened, 0);
    ASSERT_NE(firstRefused, 0) << "the limit was never reached";
    EXPECT_EQ(request.system.GetStores().GetLibraryStores().size(), static_cast<size_t>(opened));
    EXPECT_TRUE(request.system.GetStores().GetDamagedStore().path.empty());
    EXPECT_TRUE(request.system.GetStores().TakeUnrestorableStores().empty());
    EXPECT_FALSE(request.system.GetStores().TakeOpenRefusals().empty());
    EXPECT_TRUE(stores.CloseDatabaseStore(1));
    EXPECT_NE(stores.OpenDatabaseStore(firstRefused, kAccessRead), nullptr);
}

// Many requests of one new user at once, round after round: each finds the per-user store and the
// system log (made by whichever came first), and every one's change is in them afterwards.
TEST_F(DataStoresTest, ProcessesMakingOneUsersStoresAtOnceLoseNothing) {
    constexpr int kProcesses = 5;
    constexpr int kRounds = 4;
    for (int round = 0; round < kRounds; ++round) {
        uint32_t userId = static_cast<uint32_t>(100 + round);
        RunRequestsAtOnce(kProcesses, [&](int i) {
            SystemRequest request(program);
            request.system.GetStores().GetContext().waitSecondsOverride = 20;
            request.system.OpenForWriting(StoreWriteSlot::Users);
            request.system.GetDataStores().SetSyslogWriteMode(true);
            User user(userId);
            request.system.SetLoginUser(&user, "");
            HObject* profile = request.system.GetObject("Profile");
            HObject* syslog = request.system.GetObject("Syslog");
            if (profile == nullptr || syslog == nullptr) return false;
            profile->SetProperty(("p" + std::to_string(i)).c_str(), Long(i));
            SystemLogContext context{request.system.GetRequestTime(), &user};
            AddSystemLog(syslog, 9, context)->SetProperty("Process", Long(i));
            request.system.Commit();
            return true;
        }, "round " + std::to_string(round));
        HOdbDatabase profileStore(0x10000, 4096), syslogStore(0x20000, 4096);
        HFileException status;
        ASSERT_EQ(profileStore.Open(DataPath("users/" + std::to_string(userId) + ".odb").c_str(), kStoreReadOnly,
                                    &status, 0, 0),
                  1);
        ASSERT_EQ(syslogStore.Open(DataPath("syslog.odb").c_str(), kStoreReadOnly, &status, 0, 0), 1);
        HObject* profile = profileStore.GetRootChild("Profile");
        HObject* syslog = syslogStore.GetRootChild("Syslog");
        ASSERT_NE(profile, nullptr);
        ASSERT_NE(syslog, nullptr);
        for (int i = 0; i < kProcesses; ++i)
            EXPECT_EQ(profile->GetProperty(("p" + std::to_string(i)).c_str()).AsInt(), i) << "round " << round;
        EXPECT_EQ(syslog->GetProperty("LastNumber").AsInt(), (round + 1) * kProcesses);
        int users = 0;
        for (const auto& entry : fs::directory_iterator(DataPath("users")))
            users += entry.path().extension() == ".odb";
        EXPECT_EQ(users, round + 1) << "no stray store files";
    }
}

// ---- the system log

class SystemLogTest : public ProgramFolderTest {
protected:
    // The system log's root in a fresh store.
    HObject* Root() {
        if (!m_store) {
            m_store = std::make_unique<HOdbDatabase>(0x20000, 4096);
            HFileException status;
            EXPECT_EQ(m_store->Create(DataPath("syslog.odb").c_str(), kStoreReadWrite, &status), 1);
            m_store->SetRootChild("Syslog", m_store->CreateObject("Object"));
        }
        return m_store->GetRootChild("Syslog");
    }
    HMap* Logs() { return AsDWordMap(Root()->GetObject("Logs")); }
    int32_t Number(const char* name) { return Root()->GetProperty(name).AsInt(); }
    static time_t Noon(int day) {
        HDateTime dt{};
        dt.date.Set(2024, 5, day);
        dt.time = HTime{12, 0, 0, 0};
        return dt.ToTime();
    }
    std::unique_ptr<HOdbDatabase> m_store;
};

TEST_F(SystemLogTest, EntriesAreNumberedAndNameTheirUser) {
    setenv("REMOTE_ADDR", "10.0.0.8", 1);
    User user(42, "Sato", "sato");
    HObject* first = AddSystemLog(Root(), 0, {Noon(1), &user});
    EXPECT_EQ(Number("LastNumber"), 1);
    EXPECT_EQ(Number("TopNumber"), 1);
    EXPECT_EQ(first->GetProperty("Date").GetType(), kValueTimeStamp);
    EXPECT_EQ(first->GetProperty("Operation").AsInt(), 0);
    EXPECT_STREQ(first->GetProperty("IPAddr").AsString(), "10.0.0.8");
    EXPECT_EQ(first->GetProperty("UID").AsInt(), 42);
    EXPECT_STREQ(first->GetProperty("User").AsString(), "Sato");
    EXPECT_STREQ(first->GetProperty("Account").AsString(), "sato");
    // The user synchronisation names itself, logged in or not.
    HObject* sync = AddSystemLog(Root(), 29, {Noon(1), nullptr});
    EXPECT_EQ(sync->GetProperty("UID").AsInt(), -1);
    EXPECT_STREQ(sync->GetProperty("Account").AsString(), "ca_igulexb");
    EXPECT_EQ(std::string(sync->GetProperty("User").AsString()),
              "\x28\x83\x79\x83\x89\x83\x80\x83\x86\x81\x5B\x83\x55\x81\x5B\x8F\xEE\x95\xF1\x98\x41\x8C\x67\x29");
    // From the command line: no address, no user.
    unsetenv("REMOTE_ADDR");
    HObject* job = AddSystemLog(Root(), 31, {Noon(2), nullptr});
    EXPECT_STREQ(job->GetProperty("IPAddr").AsString(), "");
    for (const char* name : {"UID", "User", "Account"}) EXPECT_TRUE(job->GetProperty(name).IsEmpty()) << name;
    EXPECT_EQ(Number("LastNumber"), 3);
    EXPECT_EQ(Number("TopNumber"), 1);
    EXPECT_EQ(Logs()->Get(Long(3)), job);
}

TEST_F(SystemLogTest, PruningUpToADateAndAtAGap) {
    for (int day = 1; day <= 5; ++day) AddSystemLog(Root(), 9, {Noon(day), nullptr});
    HDate third{};
    third.Set(2024, 5, 3);
    PruneSystemLog(Root(), third, {Noon(9), nullptr});
    EXPECT_EQ(Number("TopNumber"), 4);
    EXPECT_EQ(Number("LastNumber"), 6);
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(Logs()->Get(Long(n)), nullptr) << n;
    HObject* pruned = Logs()->Get(Long(6));
    ASSERT_NE(pruned, nullptr);
    EXPECT_EQ(pruned->GetProperty("Operation").AsInt(), 14);
    EXPECT_EQ(pruned->GetProperty("DeleteDate").AsDate().Compare(third), 0);
    // Entry 5 goes missing: a later prune stops there, and the older entries after it stay.
    Logs()->RemoveKey(Long(5));
    HDate later{};
    later.Set(2024, 6, 1);
    PruneSystemLog(Root(), later, {Noon(9), nullptr});
    EXPECT_EQ(Number("TopNumber"), 5);
    EXPECT_EQ(Logs()->Get(Long(4)), nullptr);
    EXPECT_NE(Logs()->Get(Long(6)), nullptr) << "after the gap, although older than the date";
    EXPECT_EQ(Number("LastNumber"), 7);
}

// Pruning with the newest entry's date leaves only the new entry, one above the old last.
TEST_F(SystemLogTest, PruningWithTheNewestDateLeavesOnlyItsOwnEntry) {
    for (int day = 1; day <= 3; ++day) AddSystemLog(Root(), 9, {Noon(day), nullptr});
    HDate newest{};
    newest.Set(2024, 5, 3);
    PruneSystemLog(Root(), newest, {Noon(3), nullptr});
    EXPECT_EQ(Number("TopNumber"), 4);
    EXPECT_EQ(Number("LastNumber"), 4);
    EXPECT_EQ(AsDWordMap(Root()->GetObject("Logs")) != nullptr, true);
    EXPECT_EQ(Root()->GetObject("Logs")->GetProperty("Count").AsInt(), 1);
}

}  // namespace
