// The groupware's user sync below the pages: the merge of group and user records into the users
// store (claims by key, counts, memberships, the removed users' stores), the backups kept, and
// the backup's copy against a writer committing meanwhile and a kill in the middle of it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "admin/user_sync.h"
#include "admin/user_sync_reader.h"
#include "model/system_users.h"
#include "objstore/odb_database.h"
#include "platform/file_io.h"
#include "server/data_stores.h"
#include "tests/pages/users_fixture.h"
#include "tests/support/cut_child.h"
#include "tests/support/raised_code.h"
#include "tktools/cfx.h"
#include "tktools/cfxfile.h"

namespace {

namespace fs = std::filesystem;

const std::string kXmlHead = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n";

class UserSyncTest : public pagetest::UsersPageTest {
protected:
    void SetUp() override {
        UsersPageTest::SetUp();
        unsetenv("REMOTE_ADDR");
    }
    // The records of a groups document ("key:name" items) read into reader.
    void ReadGroups(const std::vector<std::string>& items) {
        std::string xml = kXmlHead + "<groups>";
        for (const std::string& item : items) {
            size_t colon = item.find(':');
            xml += "<group><foreign_key>" + item.substr(0, colon) + "</foreign_key><name>" + item.substr(colon + 1) +
                   "</name></group>";
        }
        xml += "</groups>";
        reader = std::make_unique<HDBUserSyncReader>();
        reader->ParseText(xml.data(), static_cast<int32_t>(xml.size()));
        ASSERT_EQ(reader->ReadGroups(), 1);
    }
    // A users document of "key:name:mail:g1,g2" items.
    void ReadUsers(const std::vector<std::string>& items) {
        std::string xml = kXmlHead + "<users>";
        for (const std::string& item : items) {
            std::vector<std::string> f;
            size_t at = 0;
            for (size_t next; (next = item.find(':', at)) != std::string::npos; at = next + 1) f.push_back(item.substr(at, next - at));
            f.push_back(item.substr(at));
            f.resize(4);
            xml += "<user><foreign_key>" + f[0] + "</foreign_key><name>" + f[1] + "</name><email>" + f[2] +
                   "</email><groups>";
            for (size_t from = 0; from < f[3].size();) {
                size_t comma = std::min(f[3].find(',', from), f[3].size());
                xml += "<group>" + f[3].substr(from, comma - from) + "</group>";
                from = comma + 1;
            }
            xml += "</groups></user>";
        }
        xml += "</users>";
        reader = std::make_unique<HDBUserSyncReader>();
        reader->ParseText(xml.data(), static_cast<int32_t>(xml.size()));
        ASSERT_EQ(reader->ReadUsers(), 1);
    }
    // "key=name" of every group in list order.
    std::string GroupList() {
        std::string out;
        for (HIterator* it = Groups()->GetIterator(); it->HasMore();) {
            HObject* group = it->Next();
            out += Prop(group, "GGFK") + "=" + Prop(group, "Name") + " ";
        }
        return out;
    }
    // "account=name<mail>[groups]" of every user in list order.
    std::string UserList() {
        std::string out;
        for (HIterator* it = Users()->GetIterator(); it->HasMore();) {
            HObject* user = it->Next();
            out += Prop(user, "Account") + "=" + Prop(user, "Name") + "<" + Prop(user, "Mail") + ">[" + GroupsOf(user) + "] ";
        }
        return out;
    }
    // The counts of the last system-log entry: "operation all/add/update/delete uid account".
    std::string LastCounts() {
        HObject* entry = LastLog();
        return Prop(entry, "Operation") + " " + Prop(entry, "AllCount") + "/" + Prop(entry, "AddCount") + "/" +
               Prop(entry, "UpdateCount") + "/" + Prop(entry, "DeleteCount") + " " + Prop(entry, "UID") + " " +
               Prop(entry, "Account");
    }
    std::unique_ptr<HDBUserSyncReader> reader;
};

// Each record claims the first unclaimed group of its key in list order; a second record of one
// key makes a new group; groups without a key, and those nobody names, go. Only real changes
// count as updates.
TEST_F(UserSyncTest, GroupsAreClaimedByKeyInListOrder) {
    MakeUsersStore({}, {{"Sales", {}}, {"Dev", {}}, {"By hand", {}}, {"Sales too", {}}});
    const std::pair<const char*, const char*> keys[] = {{"Sales", "g1"}, {"Dev", "g2"}, {"Sales too", "g1"}};
    for (const auto& [name, key] : keys) Groups()->GetByID(ids[name])->SetProperty("GGFK", Text(key));

    ReadGroups({"g1:Sales", "g2:Development", "g1:Second", "g1:Third", "g3:New"});
    SyncGroups(process.system, reader->Groups());
    EXPECT_EQ(GroupList(), "g1=Sales g2=Development g1=Second g1=Third g3=New ");
    EXPECT_TRUE(Groups()->ContainsID(ids["Sales"]) && Groups()->ContainsID(ids["Sales too"]));
    EXPECT_FALSE(Groups()->ContainsID(ids["By hand"]));
    EXPECT_EQ(LastCounts(), "30 5/2/2/1 -1 ca_igulexb");

    // An empty list removes every group.
    ReadGroups({});
    SyncGroups(process.system, reader->Groups());
    EXPECT_EQ(GroupList(), "");
    EXPECT_EQ(LastCounts(), "30 0/0/0/5 -1 ca_igulexb");
}

// Users by "Account": names and mail follow the records, memberships follow the keys (a key
// naming no group and a group without a key never match, a key given twice links once), an unchanged user is not counted, a
// new user gets an unguessable password; a user left out keeps his own store (he may come back),
// one without a key, whom no list can name again, loses it after the commit.
TEST_F(UserSyncTest, UsersNamesMailMembershipsAndRemovedStores) {
    MakeUsersStore({{"Hanako", "u1", "pw", "h@example.com"}, {"Jiro", "u2", "pw", ""}, {"Saburo", "u3", "pw", ""},
                    {"Shiro", "", "pw", ""}, {"Goro", "u5", "pw", ""}},
                   {{"Keyless", {"Hanako"}}});
    ReadGroups({"g1:Sales", "g2:Dev"});
    SyncGroups(process.system, reader->Groups());
    // Keyless is gone with the groups nobody named.
    EXPECT_EQ(GroupList(), "g1=Sales g2=Dev ");
    ReadUsers({"u1:Hanako:h@example.com:g1,nothing", "u2:Jiro Yamada::g2", "u6:Rokuro:r@example.com:g2,g1,g2", "u5:Goro::"});
    // The stores of the users about to go, and of one who stays.
    const std::string program = process.system.GetProgramDirectory();
    for (const char* name : {"Saburo", "Shiro", "Goro"}) {
        ASSERT_EQ(MakeDirectory(MakeUsersFolderPath(program).c_str(), 1), 1);
        WriteFileBytes(MakeUserStorePath(program, ids[name]), "store");
        WriteFileBytes(MakeUserStorePath(program, ids[name]) + ".mrr", "mirror");
    }
    SyncUsers(process.system, reader->Users());
    EXPECT_EQ(UserList(), "u1=Hanako<h@example.com>[Sales|] u2=Jiro Yamada<>[Dev|] u5=Goro<>[] "
                          "u6=Rokuro<r@example.com>[Dev|Sales|] ");
    // Hanako's membership is new, Jiro's name changed, Goro is as he was.
    EXPECT_EQ(LastCounts(), "29 4/1/2/2 -1 ca_igulexb");
    HObject* rokuro = nullptr;
    for (HIterator* it = Users()->GetIterator(); it->HasMore();)
        if (HObject* user = it->Next(); Prop(user, "Account") == "u6") rokuro = user;
    ASSERT_NE(rokuro, nullptr);
    EXPECT_EQ(Prop(rokuro, "_md5").size(), 32u);
    EXPECT_NE(Prop(rokuro, "_md5"), Digest(""));
    EXPECT_FALSE(Prop(rokuro, "PasswordChangeDate").empty());

    process.system.Commit();
    EXPECT_FALSE(fs::exists(MakeUserStorePath(program, ids["Shiro"])));
    EXPECT_FALSE(fs::exists(MakeUserStorePath(program, ids["Shiro"]) + ".mrr"));
    for (const char* name : {"Saburo", "Goro"}) EXPECT_TRUE(fs::exists(MakeUserStorePath(program, ids[name]))) << name;

    // The same lists again change nothing.
    SyncUsers(process.system, reader->Users());
    EXPECT_EQ(LastCounts(), "29 4/0/0/0 -1 ca_igulexb");
}

// A list that once leaves users out (a cut export) and then names them again: while away they
// are no users (no login, no memberships) but keep their own stores; back, each is the same user
// under his number, which his records, rights and creator rights hold, with the groups his
// record names and the name it gives. The users store is closed between the syncs, so what
// remembers them is stored.
TEST_F(UserSyncTest, UserLeftOutOnceComesBackUnderHisNumber) {
    MakeUsersStore({});
    ReadGroups({"g1:Sales", "g2:Dev"});
    SyncGroups(process.system, reader->Groups());
    const std::string program = process.system.GetProgramDirectory();
    auto sync = [&](const std::vector<std::string>& items) {
        ReadUsers(items);
        SyncUsers(process.system, reader->Users());
        process.system.Commit();
        process.system.GetUsersStore().UseOwnStore();
    };
    auto idOf = [&](const std::string& account) -> int32_t {
        for (HIterator* it = Users()->GetIterator(); it->HasMore();)
            if (HObject* user = it->Next(); Prop(user, "Account") == account) return static_cast<int32_t>(user->GetID());
        return 0;
    };
    sync({"u1:Hanako::g1", "u2:Jiro::g1,g2", "u3:Saburo::g2"});
    const int32_t jiro = idOf("u2"), saburo = idOf("u3");
    ASSERT_NE(jiro, 0);
    ASSERT_EQ(MakeDirectory(MakeUsersFolderPath(program).c_str(), 1), 1);
    for (int32_t id : {jiro, saburo}) WriteFileBytes(MakeUserStorePath(program, id), "store");

    sync({"u1:Hanako::g1"});
    EXPECT_EQ(UserList(), "u1=Hanako<>[Sales|] ");
    EXPECT_EQ(LastCounts(), "29 1/0/0/2 -1 ca_igulexb");
    EXPECT_EQ(HDBUserTable::FindUserById(jiro), nullptr) << "a user left out cannot log in";
    EXPECT_EQ(Names(AsCollection(AsTarget(Groups()->GetHead())->FindRelation("Users", RelationKind::PeerList))),
              "Hanako|");
    for (int32_t id : {jiro, saburo}) EXPECT_TRUE(fs::exists(MakeUserStorePath(program, id)));

    sync({"u1:Hanako::g1", "u2:Jiro Yamada::g1,g2", "u3:Saburo::g2", "u4:Shiro::"});
    EXPECT_EQ(UserList(), "u1=Hanako<>[Sales|] u2=Jiro Yamada<>[Sales|Dev|] u3=Saburo<>[Dev|] u4=Shiro<>[] ");
    EXPECT_EQ(LastCounts(), "29 4/3/0/0 -1 ca_igulexb");
    EXPECT_EQ(idOf("u2"), jiro);
    EXPECT_EQ(idOf("u3"), saburo);
    EXPECT_GT(idOf("u4"), saburo) << "a new key gets a number of its own";
    ASSERT_NE(HDBUserTable::FindUserById(jiro), nullptr);
    // What his records stored under his first name still names him.
    EXPECT_EQ(std::string(HDBUserTable::ShownName("Jiro", jiro).GetText()), "Jiro Yamada");
    for (int32_t id : {jiro, saburo}) EXPECT_TRUE(fs::exists(MakeUserStorePath(program, id)));

    // Back for good: the same list again changes nothing.
    sync({"u1:Hanako::g1", "u2:Jiro Yamada::g1,g2", "u3:Saburo::g2", "u4:Shiro::"});
    EXPECT_EQ(LastCounts(), "29 4/0/0/0 -1 ca_igulexb");
}

// New users' passwords come from the operating system's source: the system's seeded generator,
// seeded alike before two syncs, would give the second batch the first one's passwords.
TEST_F(UserSyncTest, NewUsersGetUnpredictablePasswords) {
    MakeUsersStore({});
    std::vector<std::string> items;
    GetRandom();  // the generator's own first seeding is behind us
    for (int batch = 0; batch < 2; ++batch) {
        for (int i = 0; i < 100; ++i) items.push_back("k" + std::to_string(batch * 100 + i) + ":User::");
        SeedRandom(42);
        ReadUsers(items);
        SyncUsers(process.system, reader->Users());
    }
    std::set<std::string> digests;
    for (HIterator* it = Users()->GetIterator(); it->HasMore();) digests.insert(Prop(it->Next(), "_md5"));
    EXPECT_EQ(Users()->GetCount(), 200);
    EXPECT_EQ(digests.size(), 200u);
}

// A name of full-width spaces is refused with 10204 (one of ASCII blanks never reaches the
// merge: the reader refuses it with 11015).
TEST_F(UserSyncTest, NameOfFullWidthSpacesIsRefused) {
    MakeUsersStore({});
    ReadGroups({"g1:\x81\x40\x81\x40"});
    EXPECT_EQ(RaisedCode([&] { SyncGroups(process.system, reader->Groups()); }), 10204);
    ReadUsers({"u1:\x81\x40::"});
    EXPECT_EQ(RaisedCode([&] { SyncUsers(process.system, reader->Users()); }), 10204);
}

// ---- the backups

std::vector<std::string> FileNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The five newest backups stay; a name that only looks like one (a 13-digit stamp, an
// impossible date or time, a suffix, another store) is never touched.
TEST(UserStoreBackups, PruneKeepsTheNewestAndOddNames) {
    TempFolder folder;
    const std::string root = folder.path().string();
    const std::vector<std::string> backups = {"dbuser.odb.20200101000000", "dbuser.odb.20200229235959",
                                              "dbuser.odb.20201231120000", "dbuser.odb.20210101000000",
                                              "dbuser.odb.20210615093000", "dbuser.odb.20211231235959"};
    const std::vector<std::string> odd = {"dbuser.odb.2019010100000",   "dbuser.odb.20190230000000",
                                          "dbuser.odb.20191301000000",  "dbuser.odb.20190101240000",
                                          "dbuser.odb.20190101006000",  "dbuser.odb.20190101000000x",
                                          "dbuser.odb.2019010100000a",  "dbuser.odb.mrr",
                                          "db.odb.20190101000000",      ".dbuser.odb.20190101000000.1a2b.tmp",
                                          "dbuser.odb"};
    for (const auto& name : backups) WriteFileBytes(folder / name, name);
    for (const auto& name : odd) WriteFileBytes(folder / name, name);
    PruneUserStoreBackups(root, 5);
    std::vector<std::string> expected(backups.begin() + 1, backups.end());
    expected.insert(expected.end(), odd.begin(), odd.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FileNames(root), expected);
    PruneUserStoreBackups(root, 2);
    EXPECT_EQ(std::count_if(expected.begin(), expected.end(), [&](const std::string& n) { return fs::exists(folder / n); }),
              static_cast<long>(odd.size()) + 2);
    EXPECT_EQ(RaisedCode([&] { PruneUserStoreBackups(root, 0); }), 101);
    EXPECT_TRUE(IsUserStoreBackupName("dbuser.odb.20240229000000"));
    EXPECT_FALSE(IsUserStoreBackupName("dbuser.odb.20230229000000"));
}

// A store file to back up: users "u1" .. "u<count>", each written with its own commit.
void AddUsersCommitted(const std::string& path, int32_t from, int32_t to) {
    for (int32_t n = from; n <= to; ++n) {
        HOdbDatabase store(0x10000, 4096);
        HFileException status;
        // A busy store is tried again, as the request's stores do.
        while (!store.Open(path.c_str(), kStoreReadWrite, &status, 0, 0)) usleep(1000);
        HObject* user = store.CreateObject("User");
        AsCollection(store.GetRootChild("Users"))->Add(user);
        user->SetProperty("Account", TextValue(("u" + std::to_string(n)).c_str()));
        // Long enough that a copy takes several blocks.
        user->SetProperty("Name", TextValue(std::string(2000, 'a' + n % 26).c_str()));
        store.Commit(1);
        store.Close(nullptr);
    }
}

void MakeEmptyUsersStore(const std::string& path) {
    HOdbDatabase store(0x10000, 4096);
    HFileException status;
    ASSERT_EQ(store.Create(path.c_str(), kStoreReadWrite, &status), 1);
    store.SetRootChild("Users", store.CreateObject("Users"));
    store.SetRootChild("Groups", store.CreateObject("Groups"));
    ASSERT_EQ(store.Commit(1), 1);
}

// How many users a backup holds when they are exactly u1 .. uN (a committed state); -1 when the
// file is no store or holds anything else.
int32_t CommittedUsers(const std::string& path) {
    HOdbDatabase store(0x10000, 4096);
    HFileException status;
    if (!store.Open(path.c_str(), kStoreReadOnly, &status, 0, 0)) return -1;
    HCollection* users = AsCollection(store.GetRootChild("Users"));
    if (users == nullptr) return -1;
    int32_t n = 0;
    for (HIterator* it = users->GetIterator(); it->HasMore();) {
        HObject* user = it->Next();
        if (user == nullptr || std::string(user->GetProperty("Account").AsString()) != "u" + std::to_string(++n)) return -1;
    }
    return n;
}

// A writer in another process commits user after user while backups are taken: every backup
// opens as a store and holds exactly what one of the commits left.
TEST(UserStoreBackups, CopiesTakenWhileAnotherProcessCommits) {
    TempFolder folder;
    const std::string path = folder / "dbuser.odb";
    MakeEmptyUsersStore(path);
    AddUsersCommitted(path, 1, 5);
    pid_t writer = ::fork();
    if (writer == 0) {
        AddUsersCommitted(path, 6, 80);
        ::_exit(0);
    }
    // Backups until the writer is done, and one after.
    std::vector<int32_t> seen;
    int status = 0;
    for (bool done = false; !done;) {
        done = ::waitpid(writer, &status, WNOHANG) == writer;
        const std::string backup = folder / "dbuser.odb.20200101000000";
        CopyUserStoreFile(path, backup, 100000, 1);
        seen.push_back(CommittedUsers(backup));
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_GE(seen[i], 5) << "backup " << i;
        if (i > 0) {
            EXPECT_GE(seen[i], seen[i - 1]) << "backup " << i;
        }
    }
    EXPECT_EQ(seen.back(), 80);
    EXPECT_EQ(CommittedUsers(path), 80);
}

// The copy's file calls, with the process killed at one of them as a crash would.
class KillingFileIO : public platform::HFileIO {
public:
    KillingFileIO(int writeToKill, bool killAtRename) : m_writeToKill(writeToKill), m_killAtRename(killAtRename) {}
    ssize_t Write(int fd, const void* buffer, size_t count) override {
        if (++m_writes == m_writeToKill) ::raise(SIGKILL);
        return HFileIO::Write(fd, buffer, count);
    }
    int Rename(const char* from, const char* to, bool keepExisting) override {
        if (m_killAtRename) ::raise(SIGKILL);
        return HFileIO::Rename(from, to, keepExisting);
    }

private:
    int m_writes = 0;
    int m_writeToKill;
    bool m_killAtRename;
};

// A backup killed in the middle of its copy, or just before its rename, leaves nothing that
// counts as a backup, and the store and the earlier backups as they were.
TEST(UserStoreBackups, KillDuringTheCopyLeavesNoBackup) {
    const struct {
        const char* what;
        int writeToKill;
        bool killAtRename;
    } cuts[] = {{"first block", 1, false}, {"second block", 2, false}, {"before the rename", 0, true}};
    for (const auto& cut : cuts) {
        TempFolder folder;
        const std::string path = folder / "dbuser.odb";
        MakeEmptyUsersStore(path);
        AddUsersCommitted(path, 1, 20);
        const std::string store = ReadFileBytes(path);
        ASSERT_GT(store.size(), 3u * 16384) << "the copy must take several blocks";
        WriteFileBytes(folder / "dbuser.odb.20200101000000", "older backup");
        const HCutRun run = RunCutChild([&](std::vector<int>&) {
            KillingFileIO io(cut.writeToKill, cut.killAtRename);
            platform::InstallFileIO(&io);
            CopyUserStoreFile(path, folder / "dbuser.odb.20200102000000", 1, 1);
            return 0;
        });
        EXPECT_TRUE(run.killed) << cut.what;
        std::vector<std::string> counted;
        for (const auto& name : FileNames(folder.path().string()))
            if (IsUserStoreBackupName(name)) counted.push_back(name);
        EXPECT_EQ(counted, std::vector<std::string>{"dbuser.odb.20200101000000"}) << cut.what;
        EXPECT_EQ(ReadFileBytes(path), store) << cut.what;
        PruneUserStoreBackups(folder.path().string(), 1);
        EXPECT_EQ(ReadFileBytes(folder / "dbuser.odb.20200101000000"), "older backup") << cut.what;
    }
}

// The copy waits for a writer that holds the store, and gives up with 202 after its tries.
TEST(UserStoreBackups, HeldStoreIsWaitedForThenRefused) {
    TempFolder folder;
    const std::string path = folder / "dbuser.odb";
    MakeEmptyUsersStore(path);
    HOdbDatabase holder(0x10000, 4096);
    HFileException status;
    ASSERT_EQ(holder.Open(path.c_str(), kStoreReadWrite, &status, 0, 0), 1);
    EXPECT_EQ(RaisedCode([&] { CopyUserStoreFile(path, folder / "dbuser.odb.20200101000000", 3, 1); }), 202);
    EXPECT_FALSE(fs::exists(folder / "dbuser.odb.20200101000000"));
    holder.Close(nullptr);
    CopyUserStoreFile(path, folder / "dbuser.odb.20200101000000", 3, 1);
    EXPECT_EQ(ReadFileBytes(folder / "dbuser.odb.20200101000000"), ReadFileBytes(path));
}

}  // namespace
