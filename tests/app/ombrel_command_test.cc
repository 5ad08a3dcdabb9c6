// The connection to the Ombrel data on fixture installations that the test makes (program files,
// a users store, an SQLite store for mode 3, "px.ini" with CR LF): which files each mode asks
// for, what a changed connection resets and logs, and the takeover of the connected users as the
// program's own store, which replaces the old store only once the new one is complete.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include "app/wiring.h"
#include "objstore/commit_log.h"
#include "objstore/map.h"
#include "objstore/sqlite_database.h"
#include "pages/page_objects.h"
#include "server/system_log.h"
#include "tests/server/login_fixture.h"
#include "tests/support/cut_child.h"
#include "tests/support/power_loss_io.h"
#include "tests/support/raised_code.h"
#include "tktools/args.h"

namespace {

namespace fs = std::filesystem;

// A users store at path with these accounts (password "pw" each); their identifiers.
std::map<std::string, uint32_t> MakeUsersStoreAt(const std::string& path, std::initializer_list<const char*> accounts) {
    std::map<std::string, uint32_t> ids;
    fs::create_directories(fs::path(path).parent_path());
    HOdbDatabase store(0x10000, 4096);
    HFileException status;
    EXPECT_EQ(store.Create(path.c_str(), kStoreReadWrite, &status), 1);
    HObject* users = store.CreateObject("List");
    store.SetRootChild("Users", users);
    store.SetRootChild("Groups", store.CreateObject("List"));
    for (const char* account : accounts) {
        HObject* user = store.CreateObject("Object");
        EXPECT_TRUE(AsCollection(users)->Add(user));
        user->SetProperty("Account", Text(account));
        HString digest;
        MD5Hex(digest, "pw", -1);
        user->SetProperty("_md5", Text(digest.GetText()));
        ids[account] = user->GetID();
    }
    EXPECT_EQ(store.Commit(1), 1);
    store.Close(nullptr);
    return ids;
}

void Touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "program";
}

class OmbrelTest : public LoginTest {
protected:
    void SetUp() override {
        LoginTest::SetUp();
        MakeUsers({{"own", "pw"}});
        root = folder.path() / "installs";
        // Mode 1: a stand-alone installation; its users have other identifiers than ours.
        theirs = MakeUsersStoreAt((root / "alone/data/ombrel.odb").string(), {"padding", "osato", "okato"});
        Touch(root / "alone/ombrel.exe");
        // The same folder in other letter case, as a Windows folder name may come.
        fs::create_directory_symlink(root / "alone", root / "ALONE");
        // Mode 2: inside the sibling program, elsewhere and in the program's own folder.
        MakeUsersStoreAt((root / "px/tk5/data/ombrel.odb").string(), {"osato"});
        Touch(root / "px/px.exe");
        // Mode 3: SQLite data below the folder that px.ini names, with Windows line ends.
        MakeUsersStoreAt((root / "plain.odb").string(), {"padding", "osato", "okato"});
        fs::create_directories(root / "pxdata/tk5/data");
        HSQLiteDatabase converter;
        ASSERT_EQ(converter.ConvertFromFileStore((root / "plain.odb").c_str(),
                                                 (root / "pxdata/tk5/data/ombrel.odbx").c_str(), nullptr, nullptr), 1);
        Touch(root / "px3/px.exe");
        std::ofstream(root / "px3/px.ini") << "[Other]\r\nUserDir=nowhere\r\n[Server]\r\nUserDir=" << (root / "pxdata").string()
                                           << "\r\n";
    }

    // One POST of the method with the request's mode and folder, logged in as account (none:
    // ""); what it raised (0), its answer, and the request committed when it passed.
    struct Outcome {
        int32_t code = 0;
        std::string answer;
    };
    Outcome Post(const char* method, int32_t mode, const std::string& dir, const char* login = "") {
        std::string body = "rw=1&ConnectOmbrel=" + std::to_string(mode) + "&ConnectDir=" + dir;
        LoginRun run(program, "", "", kNow, body);
        run.System().OpenForWriting(StoreWriteSlot::DB);
        if (*login != '\0') {
            HCollection* users = AsCollection(run.System().GetObject("Users"));
            for (HIterator* it = users->GetIterator(); it->HasMore();)
                if (HObject* user = it->Next(); user->GetProperty("Account").AsString() == std::string(login))
                    run.System().SetLoginUser(user, "");
        }
        HDBCommand command;
        command.Attach(&run.System());
        HArgs args;
        Outcome out;
        out.code = RaisedCode([&] {
            const HValue& answer = command.Call(method, args);
            out.answer = answer.IsEmpty() ? "" : answer.AsString();
        });
        if (out.code == 0) {
            run.System().Commit();
            loginAfter = run.LoginAccount();
        }
        return out;
    }
    // The accounts that a new request sees as "Users", in order.
    std::string Accounts() {
        LoginRun run(program, "", "", kNow);
        std::string out;
        HCollection* users = AsCollection(run.System().GetObject("Users"));
        for (HIterator* it = users != nullptr ? users->GetIterator() : nullptr; it != nullptr && it->HasMore();)
            out += std::string(out.empty() ? "" : " ") + it->Next()->GetProperty("Account").AsString();
        return out;
    }
    std::string Setting(const char* name) {
        LoginRun run(program, "", "", kNow);
        return run.System().GetDataStores().GetMainRoot()->GetProperty(name).AsString();
    }
    // The system log's entries as "operation:ConnectOmbrel" from entry first on.
    std::string LogEntries() {
        LoginRun run(program, "", "", kNow);
        HObject* syslog = run.System().GetDataStores().GetSyslogRoot();
        HMap* logs = AsDWordMap(syslog != nullptr ? syslog->GetObject("Logs") : nullptr);
        std::string out;
        for (int32_t n = 1; logs != nullptr && n <= syslog->GetProperty("LastNumber").AsInt(); ++n)
            if (HObject* e = logs->Get(Long(n)))
                out += std::string(out.empty() ? "" : " ") + e->GetProperty("Operation").AsString() + ":" +
                       e->GetProperty("ConnectOmbrel").AsString();
        return out;
    }

    // The own users store as a later request opens it, with the store's own recovery, after a
    // takeover that may have been cut: its accounts, which must be the old store's ("own") or
    // the taken-over ones; with the new ones the dated backup must hold the old store's bytes.
    std::string ExpectOldOrNewUsers(const std::string& oldStore, const std::string& cut) {
        std::string backup;
        for (const auto& entry : fs::directory_iterator(program + "tva/data"))
            if (std::regex_match(entry.path().filename().string(), std::regex("dbuser\\.odb\\.[0-9]{14}")))
                backup = entry.path().string();
        LoginRun run(program, "", "", kNow);
        // The own store, as the request of a finished takeover opens it.
        run.System().GetOmbrel().CheckOnce();
        run.System().GetUsersStore().UseOwnStore();
        std::string accounts;
        HCollection* list = AsCollection(run.System().GetObject("Users"));
        for (HIterator* it = list != nullptr ? list->GetIterator() : nullptr; it != nullptr && it->HasMore();)
            accounts += std::string(accounts.empty() ? "" : " ") + it->Next()->GetProperty("Account").AsString();
        EXPECT_TRUE(accounts == "own" || accounts == "padding osato okato") << cut << ": " << accounts;
        if (accounts != "own") {
            EXPECT_TRUE(!backup.empty() && ReadFileBytes(backup) == oldStore) << cut;
        }
        return accounts;
    }

    HProcess wiring;  // the optimiser the takeover compacts its copy with
    fs::path root;
    std::map<std::string, uint32_t> theirs;
    std::string loginAfter;
};

// Each mode asks for its data file and program file; the folder is kept in the stored form.
TEST_F(OmbrelTest, FilesOfEachMode) {
    const std::string alone = (root / "alone").string();
    struct Case {
        const char* what;
        int32_t mode;
        std::string dir;
        int32_t code;
    } cases[] = {
        {"mode 1 without its program", 1, (root / "px").string(), Code(HErrorCode::kOmbrelFilesMissing)},
        {"mode 1 without a folder", 1, "", Code(HErrorCode::kOmbrelFilesMissing)},
        {"mode 2 inside the program's own folder, empty", 2, "", Code(HErrorCode::kOmbrelFilesMissing)},
        {"mode 3 without a folder", 3, "", Code(HErrorCode::kOmbrelFilesMissing)},
        {"mode 3 where px.ini names no data", 3, (root / "px").string(), Code(HErrorCode::kOmbrelFilesMissing)},
        {"mode 2", 2, (root / "px").string(), 0},
        {"mode 3 through px.ini", 3, (root / "px3").string(), 0},
        {"mode 1, blanks and doubled separators", 1, " " + alone + "//  ", 0},
        {"a mode the table lacks checks nothing", 7, "/no/such", 0},
        {"mode 0", 0, "", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Post("ConnectOmbrel", c.mode, c.dir).code, c.code) << c.what;
    EXPECT_EQ(Post("ConnectOmbrel", 1, alone).code, 0);
    std::string stored = alone;
    std::replace(stored.begin(), stored.end(), '/', '\\');
    EXPECT_EQ(Setting("ConnectDir"), stored);
    EXPECT_EQ(Accounts(), "padding osato okato") << "the users come from the connected data";

    // Mode 2 with an empty folder looks below the program's own folder.
    MakeUsersStoreAt(program + "tk5/data/ombrel.odb", {"inner"});
    Touch(program + "px.exe");
    EXPECT_EQ(Post("ConnectOmbrel", 2, "").code, 0);
    EXPECT_EQ(Accounts(), "inner");
    EXPECT_EQ(Post("ConnectOmbrel", 3, (root / "px3").string()).code, 0);
    EXPECT_EQ(Accounts(), "padding osato okato") << "read from the SQLite data";
}

// A change of the connection resets who administers and supports, and is logged; asking for
// what is already set changes and logs nothing.
TEST_F(OmbrelTest, ChangeResetsAndLogs) {
    std::ofstream(DataPath("dbadmin"), std::ios::trunc) << ":0\r\nUser\r\n" << ids["own"] << "\r\n";
    {
        LoginRun run(program, "", "", kNow, "rw=1");
        run.System().OpenForWriting(StoreWriteSlot::DB);
        HObject* support = GetChildObject(run.System().GetDataStores().GetMainRoot(), "Support", kKindTarget, "Object");
        AsVector(GetChildObject(support, "UIDs", kKindVector, "Items"))->Add(Long(static_cast<int32_t>(ids["own"])));
        run.System().Commit();
    }
    const std::string alone = (root / "alone").string();
    EXPECT_EQ(Post("ConnectOmbrel", 0, "").answer, "") << "mode 0, unchanged";
    EXPECT_EQ(LogEntries(), "");
    EXPECT_EQ(Post("ConnectOmbrel", 1, alone).answer, "1");
    EXPECT_EQ(LogEntries(), "4:1");
    {
        // A timestamp, as the "MTime" of every user entry it is compared with; another kind
        // would leave the entries of the old user list in force.
        LoginRun run(program, "", "", kNow);
        const HValue& at = run.System().GetDataStores().GetMainRoot()->GetProperty("ConnectTime");
        EXPECT_EQ(at.GetType(), kValueTimeStamp);
        EXPECT_EQ(at.AsInt(), static_cast<int32_t>(kNow));
    }
    std::ifstream admin(DataPath("dbadmin"));
    std::string text((std::istreambuf_iterator<char>(admin)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, ":0\r\nUser\r\n") << "the flags stay, the identifiers go";
    {
        LoginRun run(program, "", "", kNow);
        HObject* support = run.System().GetDataStores().GetMainRoot()->GetObject("Support");
        EXPECT_EQ(AsVector(support->GetObject("UIDs"))->GetCount(), 0);
    }
    EXPECT_EQ(Post("ConnectOmbrel", 1, (root / "ALONE").string()).answer, "") << "the same folder in other case";
    EXPECT_EQ(Post("ConnectOmbrel", 2, (root / "px").string()).answer, "1");
    EXPECT_EQ(Post("ConnectOmbrel", 2, alone).code, Code(HErrorCode::kOmbrelFilesMissing));
    EXPECT_EQ(LogEntries(), "4:1 4:2");
    EXPECT_EQ(Post("ReConnectOmbrel", 1, alone).answer, "");
    EXPECT_EQ(Post("ReConnectOmbrel", 3, "").code, Code(HErrorCode::kOmbrelFilesMissing));
    EXPECT_EQ(Post("ReConnectOmbrel", 0, "").answer, "");
    EXPECT_EQ(LogEntries(), "4:1 4:2 4:1 4:0");
    EXPECT_EQ(Setting("ConnectOmbrel"), "0");
}

// The takeover: the connected users become the own store, the old one stays as a dated backup,
// the logged-in user stays logged in, every password is new from now.
TEST_F(OmbrelTest, TakeoverOfEachMode) {
    EXPECT_EQ(Post("ConnectOmbrelImport", 0, "").code, Code(HErrorCode::kOmbrelFilesMissing)) << "no connection";
    const std::string before = ReadFileBytes(DataPath("dbuser.odb"));
    struct Case {
        int32_t mode;
        std::string dir;
        const char* accounts;
    } cases[] = {
        {1, (root / "alone").string(), "padding osato okato"},
        {2, (root / "px").string(), "osato"},
        {3, (root / "px3").string(), "padding osato okato"},
    };
    time_t at = kNow;
    for (const Case& c : cases) {
        ASSERT_EQ(Post("ConnectOmbrel", c.mode, c.dir).code, 0) << c.mode;
        const std::string previous = ReadFileBytes(DataPath("dbuser.odb"));
        ASSERT_EQ(Post("ConnectOmbrelImport", 0, "", "osato").code, 0) << c.mode;
        EXPECT_EQ(loginAfter, "osato") << c.mode;
        EXPECT_EQ(Setting("ConnectOmbrel"), "0");
        EXPECT_EQ(Accounts(), c.accounts) << c.mode;
        char stamp[32];
        struct tm local {};
        localtime_r(&at, &local);
        strftime(stamp, sizeof stamp, ".%Y%m%d%H%M%S", &local);
        EXPECT_EQ(ReadFileBytes(DataPath("dbuser.odb") + stamp), previous) << c.mode;
        fs::remove(DataPath("dbuser.odb") + stamp);
        fs::remove(DataPath("dbuser.odb") + stamp + ".mrr");
        LoginRun run(program, "", "", kNow);
        HCollection* users = AsCollection(run.System().GetObject("Users"));
        for (HIterator* it = users->GetIterator(); it->HasMore();)
            EXPECT_EQ(it->Next()->GetProperty("PasswordChangeDate").GetType(), kValueDateTime) << c.mode;
    }
    EXPECT_NE(before, ReadFileBytes(DataPath("dbuser.odb")));
    EXPECT_EQ(LogEntries(), "4:1 32:1 4:2 32:2 4:3 32:3");
    for (const auto& entry : fs::directory_iterator(program + "tva/data")) {
        std::string name = entry.path().filename().string();
        EXPECT_EQ(name.find(".new"), std::string::npos) << "no temporary is left: " << name;
    }
}

// A copy that cannot be made or does not open leaves the own store as it was, without backup.
TEST_F(OmbrelTest, FailedTakeoverChangesNothing) {
    ASSERT_EQ(Post("ConnectOmbrel", 1, (root / "alone").string()).code, 0);
    auto names = [&] {
        std::set<std::string> out;
        for (const auto& entry : fs::directory_iterator(program + "tva/data")) out.insert(entry.path().filename().string());
        return out;
    };
    const std::set<std::string> files = names();
    const std::string before = ReadFileBytes(DataPath("dbuser.odb"));
    std::ofstream(root / "alone/data/ombrel.odb", std::ios::trunc) << "not a store";
    EXPECT_EQ(Post("ConnectOmbrelImport", 0, "").code, Code(HErrorCode::kStoreOpenFailed));
    EXPECT_EQ(ReadFileBytes(DataPath("dbuser.odb")), before);
    EXPECT_EQ(names(), files) << "no backup, no temporary";
    EXPECT_EQ(Setting("ConnectOmbrel"), "1");
}

// The takeover's replacement cut by SIGKILL at each step from the marking of the new store on
// (and in the request's commit after it): the users store is always the old one or the new one,
// and once the new one is in place the backup holds the old one.
int g_takeoverKillAt = 0;
int g_takeoverSteps = -1;  // -1 until the replacement starts

void TakeoverStepHook(const char* step) {
    if (g_takeoverSteps < 0 && std::strcmp(step, "replace-mark-stale") != 0) return;
    if (g_takeoverSteps < 0) g_takeoverSteps = 0;
    if (++g_takeoverSteps == g_takeoverKillAt) kill(getpid(), SIGKILL);
}

TEST_F(OmbrelTest, KilledTakeoverLeavesOldOrNewStore) {
    ASSERT_EQ(Post("ConnectOmbrel", 1, (root / "alone").string()).code, 0);
    const std::string store = ReadFileBytes(DataPath("dbuser.odb"));
    const bool hasMirror = fs::exists(DataPath("dbuser.odb.mrr"));
    const std::string mirror = hasMirror ? ReadFileBytes(DataPath("dbuser.odb.mrr")) : "";
    std::set<std::string> seen;
    // The replacement's own steps and the first of the commit's; 0 never kills.
    for (int killAt : {1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 0}) {
        for (const auto& entry : fs::directory_iterator(program + "tva/data")) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("dbuser.odb", 0) == 0) fs::remove(entry.path());
        }
        WriteFileBytes(DataPath("dbuser.odb"), store);
        if (hasMirror) WriteFileBytes(DataPath("dbuser.odb.mrr"), mirror);
        fflush(nullptr);
        const HCutRun run = RunCutChild([&](std::vector<int>&) {
            g_takeoverKillAt = killAt;
            g_takeoverSteps = -1;
            SetCommitStepHook(TakeoverStepHook);
            return Post("ConnectOmbrelImport", 0, "").code == 0 ? 0 : 3;
        });
        const bool killed = run.killed;
        EXPECT_EQ(killed, killAt != 0) << killAt;
        EXPECT_TRUE(killed || run.finished) << killAt;
        const std::string accounts = ExpectOldOrNewUsers(store, std::to_string(killAt));
        if (killAt == 0) {
            EXPECT_EQ(accounts, "padding osato okato");
        }
        seen.insert(accounts);
    }
    EXPECT_EQ(seen.size(), 2u) << "cuts before and after the new store took its place";
}

// The same takeover through a power loss, which keeps only what was synced: the data folder is
// cut before every file step of the replacement of the store (its link, renames and syncs),
// before every eighth step of the request's commit after it and before a few steps of the copy
// that precedes it. The users store is the old one or the new one, never none.
int g_replaceFromStep = -1;  // the replacement's first file step, in the calibrating run
int g_replaceToStep = -1;    // the first file step after it

void NoteReplacementSteps(const char* step) {
    const int now = static_cast<HPowerLossFileIO&>(platform::FileIO()).GetSteps();
    const std::string name(step);
    if (g_replaceFromStep < 0 && name == "replace-mark-stale") g_replaceFromStep = now;
    const bool replacing = name.rfind("replace-", 0) == 0 || name.rfind("install-", 0) == 0;
    if (g_replaceFromStep >= 0 && g_replaceToStep < 0 && !replacing) g_replaceToStep = now;
}

TEST_F(OmbrelTest, PowerLossDuringTakeoverLeavesOldOrNewStore) {
    ASSERT_EQ(Post("ConnectOmbrel", 1, (root / "alone").string()).code, 0);
    const std::string data = program + "tva/data";
    std::map<fs::path, std::string> before;
    for (const auto& entry : fs::directory_iterator(data)) before[entry.path()] = ReadFileBytes(entry.path().string());
    const std::string store = before[DataPath("dbuser.odb")];
    auto restore = [&] {
        for (const auto& entry : fs::directory_iterator(data)) fs::remove(entry.path());
        for (const auto& [path, bytes] : before) WriteFileBytes(path.string(), bytes);
        fflush(nullptr);
    };
    auto takeover = [&] { return Post("ConnectOmbrelImport", 0, "").code == 0; };

    // A run without a cut tells how many steps there are and where the replacement starts.
    const fs::path mark = folder.path() / "replace-from";
    const int steps = RunUntilPowerCut({data}, -1, [&] {
        SetCommitStepHook(NoteReplacementSteps);
        const bool done = takeover();
        std::ofstream(mark) << g_replaceFromStep << " " << g_replaceToStep;
        return done;
    });
    ASSERT_GT(steps, 0);
    int replaceFrom = -1, replaceTo = -1;
    std::ifstream(mark) >> replaceFrom >> replaceTo;
    ASSERT_GT(replaceFrom, 0);
    ASSERT_GT(replaceTo, replaceFrom);
    ASSERT_LT(replaceTo, steps);
    EXPECT_EQ(ExpectOldOrNewUsers(store, "uncut"), "padding osato okato") << "what was synced holds the new store";

    std::set<int> cuts{0, replaceFrom / 2, replaceFrom - 1};
    for (int k = replaceFrom; k <= replaceTo; ++k) cuts.insert(k);
    for (int k = replaceTo; k <= steps; k += 8) cuts.insert(k);
    cuts.insert(steps);  // the power goes after the request ended
    std::set<std::string> seen;
    for (int cut : cuts) {
        restore();
        ASSERT_EQ(RunUntilPowerCut({data}, cut, takeover), cut < steps ? -1 : steps) << cut;
        seen.insert(ExpectOldOrNewUsers(store, "power cut before step " + std::to_string(cut)));
    }
    EXPECT_EQ(seen.size(), 2u) << "cuts before and after the new store took its place";
}

}  // namespace
