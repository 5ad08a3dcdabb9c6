// The access gate "Access": every row of its table for a guest, a user and a record's creator,
// the anonymous check, the database administrator's gate with its password limit, and the
// command line. The library model's rights are a double whose answers each case sets.
#include <set>

#include "server/access_gate.h"
#include "server/administrators.h"
#include "server/command_line.h"
#include "tests/server/login_fixture.h"
#include "tests/support/raised_code.h"
#include "tktools/args.h"

namespace {

class FakeRights : public HLibraryRights {
public:
    bool IsParentFolderDenied(int32_t library) override {
        asked.push_back("parent " + std::to_string(library));
        if (library == 0) throw HServerException(HErrorCode::kObjectMissing);
        return parentDenied;
    }
    bool IsRecordRightDenied(int32_t, int32_t bits, int32_t& mask) override {
        mask = creatorMask;
        return (deniedRecordBits & bits) != 0;
    }
    int32_t GetRecordCreator(int32_t, int32_t record) override {
        auto it = creators.find(record);
        return it != creators.end() ? it->second : -1;
    }
    bool HasOwnRecords(int32_t) override { return ownRecords; }
    bool CanEditDatabase(int32_t) override { return canEdit; }
    bool IsAdvancedDenied(int32_t, int32_t bit) override { return (deniedAdvancedBits & bit) != 0; }
    bool IsFolderDenied(int32_t folder) override {
        asked.push_back("folder " + std::to_string(folder));
        return deniedFolders.count(folder) != 0;
    }
    bool CanCreateFolder() override { return canCreateFolder; }
    bool CanCreateDatabase() override { return canCreateDatabase; }

    bool parentDenied = false;
    int32_t deniedRecordBits = 0;
    int32_t creatorMask = 0;
    std::map<int32_t, int32_t> creators;
    bool ownRecords = true;
    bool canEdit = true;
    int32_t deniedAdvancedBits = 0;
    std::set<int32_t> deniedFolders;
    bool canCreateFolder = true;
    bool canCreateDatabase = true;
    std::vector<std::string> asked;
};

class AccessGateTest : public LoginTest {
protected:
    void SetUp() override {
        LoginTest::SetUp();
        MakeUsers({{"sato", "pw"}, {"suzuki", "pw"}});
        // An installation past its first visit: the administrator's password is set.
        WriteFileBytes(DataPath("dbadmin"), Digest("boss") + ":0\r\n");
        SetLibraryRights(&rights);
    }
    void TearDown() override { SetLibraryRights(nullptr); }

    // "Access" with the texts, as the account (empty: a guest), with the request's query.
    std::string Access(std::initializer_list<const char*> texts, const char* account = "",
                       const std::string& query = "DID=3", const std::string& cookies = "") {
        LoginRun run(program, cookies, query, kNow);
        return Access(run, texts, account);
    }
    std::string Access(LoginRun& run, std::initializer_list<const char*> texts, const char* account = "") {
        if (*account != '\0') {
            HCollection* users = AsCollection(run.System().GetObject("Users"));
            run.System().SetLoginUser(users->GetByID(static_cast<int32_t>(ids[account])), "");
        }
        HArgs args;
        for (const char* text : texts) args.Add(Text(text));
        return RaisedOutcome([&] { run.System().Call("Access", args); });
    }

    FakeRights rights;
};

// Each row for a guest and for a user whose rights the double denies, and where it passes.
TEST_F(AccessGateTest, RowsForGuestsAndUsers) {
    struct Case {
        std::initializer_list<const char*> texts;
        void (*deny)(FakeRights&);
        const char* guest;
        const char* user;
    } cases[] = {
        {{"Advanced", "CSV"}, [](FakeRights& r) { r.deniedAdvancedBits = 1; }, "DBLogin", "13871"},
        {{"Advanced", "Replace"}, [](FakeRights& r) { r.deniedAdvancedBits = 2; }, "DBLogin", "13872"},
        {{"Advanced", "DeleteAll"}, [](FakeRights& r) { r.deniedAdvancedBits = 4; }, "DBLogin", "13873"},
        {{"Advanced", "ReLookup"}, [](FakeRights& r) { r.deniedAdvancedBits = 8; }, "DBLogin", "13874"},
        {{"Advanced", "RecordCopy"}, [](FakeRights& r) { r.deniedAdvancedBits = 32; }, "DBLogin", "13876"},
        // The XML export answers a guest with its error, not the login page, from either check.
        {{"Advanced", "XML"}, [](FakeRights& r) { r.deniedAdvancedBits = 16; }, "13875", "13875"},
        {{"Advanced", "XML"}, [](FakeRights& r) { r.deniedRecordBits = 1, r.canEdit = false; }, "13875", "13722"},
        {{"Read", "Record", "5"}, [](FakeRights& r) { r.deniedRecordBits = 1, r.canEdit = false; }, "DBLogin", "13722"},
        {{"Write", "Record", "5"}, [](FakeRights& r) { r.deniedRecordBits = 2; }, "DBLogin", "13723"},
        {{"Create", "Record"}, [](FakeRights& r) { r.deniedRecordBits = 4; }, "DBLogin", "13724"},
        {{"Delete", "Record", "5"}, [](FakeRights& r) { r.deniedRecordBits = 8; }, "DBLogin", "13725"},
        {{"Read", "Record", "5"}, [](FakeRights& r) { r.parentDenied = true; }, "DBLogin", "13792"},
        {{"Read", "Folder"}, [](FakeRights& r) { r.deniedFolders = {7}; }, "DBLogin", "13790"},
        {{"Write", "Folder"}, [](FakeRights& r) { r.deniedFolders = {7}; }, "DBLogin", "13790"},
        {{"Write", "Folder"}, [](FakeRights& r) { r.canCreateFolder = false; }, "DBLogin", "13793"},
        {{"Create", "Database"}, [](FakeRights& r) { r.deniedFolders = {7}; }, "DBLogin", "13790"},
        {{"Create", "Database"}, [](FakeRights& r) { r.canCreateDatabase = false; }, "DBLogin", "13794"},
        {{"Write", "Database"}, [](FakeRights& r) { r.parentDenied = true; }, "DBLogin", "13792"},
        {{"Write", "Database"}, [](FakeRights& r) { r.canEdit = false; }, "DBLogin", "13776"},
        {{"Read", "Database"}, [](FakeRights& r) { r.deniedRecordBits = 1, r.canEdit = false; }, "DBLogin", "13722"},
        {{"Read", "Database"}, [](FakeRights& r) { r.parentDenied = true; }, "DBLogin", "13792"},
        {{"Login"}, [](FakeRights&) {}, "DBLogin", ""},
    };
    for (const Case& c : cases) {
        std::string name = *c.texts.begin() + std::string("/") + (c.texts.size() > 1 ? *(c.texts.begin() + 1) : "");
        rights = FakeRights();
        c.deny(rights);
        EXPECT_EQ(Access(c.texts, "", "DID=3&ID=7"), c.guest) << name << " as a guest";
        EXPECT_EQ(Access(c.texts, "sato", "DID=3&ID=7"), c.user) << name << " as a user";
        rights = FakeRights();
        EXPECT_EQ(Access(c.texts, "sato", "DID=3&ID=7"), "") << name << " allowed";
    }
}

// A combination the gate has no row for refuses everyone, whatever the rights say, and asks
// nothing of them: a misspelt gate in a page must not open it.
TEST_F(AccessGateTest, UnknownCombinationsRefuseEveryone) {
    for (std::initializer_list<const char*> texts :
         {std::initializer_list<const char*>{"Other", "Record"}, {"Read", "Something"}, {"Delete", "Database"},
          {"Create", "Folder"}, {"Advanced", "Print"}, {"Record"}, {""}}) {
        for (const char* account : {"", "sato"}) {
            rights = FakeRights();
            EXPECT_EQ(Access(texts, account, "DID=3&ID=7"), "920") << *texts.begin() << " as " << account;
            EXPECT_TRUE(rights.asked.empty()) << *texts.begin();
        }
    }
}

// "Read" "Database" is the record read right without a record: a creator's mask admits a user
// to the list (his rows are filtered there), who may edit the library reads it, and a third
// text names the library instead of "DID".
TEST_F(AccessGateTest, ReadingALibrary) {
    rights.deniedRecordBits = 1;
    rights.canEdit = false;
    EXPECT_EQ(Access({"Read", "Database"}, "sato"), "13722");
    rights.creatorMask = 1;
    EXPECT_EQ(Access({"Read", "Database"}, "sato"), "");
    EXPECT_EQ(Access({"Read", "Database"}, ""), "DBLogin");
    rights.creatorMask = 0;
    rights.canEdit = true;
    EXPECT_EQ(Access({"Read", "Database"}, "sato"), "");
    rights.asked.clear();
    EXPECT_EQ(Access({"Read", "Database", "12"}, "sato", "DID=3"), "");
    EXPECT_EQ(rights.asked, std::vector<std::string>{"parent 12"});
    EXPECT_EQ(Access({"Read", "Database"}, "sato", "DID=0"), "501");
}

// What the bulk buttons ask: reading the library and its bulk bit together, as the two rows the
// bulk pages pass; a name the gate has no bit for never passes.
TEST_F(AccessGateTest, BulkOperationsNeedReadingAndTheirBit) {
    struct Case {
        const char* what;
        int32_t deniedRecordBits;
        int32_t deniedAdvancedBits;
        const char* operation;
        bool allowed;
    } cases[] = {
        {"both granted", 0, 0, "Replace", true},
        {"name without case", 0, 0, "deleteall", true},
        {"its bit denied", 0, 2, "Replace", false},
        {"another bit denied", 0, 2, "ReLookup", true},
        {"re-lookup denied", 0, 8, "ReLookup", false},
        {"delete-all denied", 0, 4, "DeleteAll", false},
        {"reading denied", 1, 0, "Replace", false},
        {"unknown operation", 0, 0, "Design", false},
        {"export is no bulk bit here", 0, 0, "XML", false},
    };
    for (const Case& c : cases) {
        rights.deniedRecordBits = c.deniedRecordBits;
        rights.deniedAdvancedBits = c.deniedAdvancedBits;
        rights.canEdit = false;
        LoginRun run(program, "", "DID=3", kNow);
        HCollection* users = AsCollection(run.System().GetObject("Users"));
        run.System().SetLoginUser(users->GetByID(static_cast<int32_t>(ids["sato"])), "");
        EXPECT_EQ(MayUseBulkOperation(run.System(), 3, c.operation), c.allowed) << c.what;
    }
}

// The creator's mask lets the creator of the record through, for the right it names; creating
// a record is never admitted by it; reading also passes who may edit the library.
TEST_F(AccessGateTest, RecordCreatorAndEditRights) {
    int32_t sato = static_cast<int32_t>(ids["sato"]);
    rights.creators = {{5, sato}, {6, static_cast<int32_t>(ids["suzuki"])}};
    rights.canEdit = false;
    struct Case {
        const char* right;
        const char* record;
        int32_t denied;
        int32_t mask;
        const char* account;
        const char* expected;
    } cases[] = {
        {"Read", "5", 1, 1, "sato", ""},        {"Read", "5", 1, 1, "suzuki", "13722"},
        {"Read", "5", 1, 1, "", "DBLogin"},     {"Read", "6", 1, 1, "sato", "13722"},
        {"Read", "9", 1, 1, "sato", "13722"},   {"Read", "5", 1, 2, "sato", "13722"},
        {"Read", "0", 1, 1, "sato", ""},        {"Write", "5", 2, 2, "sato", ""},
        {"Write", "5", 2, 1, "sato", "13723"},  {"Delete", "5", 8, 8, "sato", ""},
        {"Delete", "6", 8, 8, "sato", "13725"}, {"Create", "5", 4, 15, "sato", "13724"},
        {"Create", "", 4, 15, "sato", "13724"},
    };
    for (const Case& c : cases) {
        rights.deniedRecordBits = c.denied;
        rights.creatorMask = c.mask;
        EXPECT_EQ(Access({c.right, "Record", c.record}, c.account), c.expected)
            << c.right << " " << c.record << " mask " << c.mask << " as " << c.account;
    }
    // No record named: a bulk page's right to change or delete some record passes the creator's
    // mask only while the library has a record of his; reading (the list, the library's row)
    // passes it whether he has one or not, by either row.
    struct NoRecord {
        std::initializer_list<const char*> texts;
        int32_t bit;
        const char* withoutOwn;
    } noRecord[] = {
        {{"Write", "Record", ""}, 2, "13723"},
        {{"Delete", "Record", ""}, 8, "13725"},
        {{"Read", "Record", ""}, 1, ""},
        {{"Read", "Database"}, 1, ""},
    };
    for (const NoRecord& c : noRecord) {
        rights.deniedRecordBits = c.bit;
        rights.creatorMask = c.bit;
        for (bool own : {true, false}) {
            rights.ownRecords = own;
            EXPECT_EQ(Access(c.texts, "sato"), own ? "" : c.withoutOwn) << *c.texts.begin() << own;
        }
        rights.ownRecords = false;
        LoginRun run(program, "", "DID=3", kNow);
        HCollection* users = AsCollection(run.System().GetObject("Users"));
        run.System().SetLoginUser(users->GetByID(static_cast<int32_t>(ids["sato"])), "");
        if (c.bit == 1) EXPECT_TRUE(MayReadLibrary(run.System(), 3)) << "the top page's row without a record";
        EXPECT_EQ(MayUseRecordRight(run.System(), 3, *c.texts.begin(), 0), *c.withoutOwn == '\0')
            << *c.texts.begin() << " offered without a record";
    }
    rights.ownRecords = true;
    // Who may edit the library reads every record, but gets no extra pass for the others.
    rights.creatorMask = 0;
    rights.canEdit = true;
    for (auto [right, bit, expected] : {std::tuple{"Read", 1, ""}, {"Write", 2, "13723"}, {"Delete", 8, "13725"}}) {
        rights.deniedRecordBits = bit;
        EXPECT_EQ(Access({right, "Record", "6"}, "sato"), expected) << right;
    }
    // A library that does not exist.
    EXPECT_EQ(Access({"Read", "Record", "5"}, "sato", "DID=0"), "501");
}

// "Read" "Folder" checks the folder of "ID", or the last "Plus..."/"Open..." argument's; a tree
// being expanded or collapsed ("Plus" or "Minus") is not checked. The other folder rows take "ID".
TEST_F(AccessGateTest, FolderArguments) {
    rights.deniedFolders = {7, 12};
    struct Case {
        const char* query;
        const char* expected;
        const char* folderAsked;
    } cases[] = {
        {"ID=7", "13790", "folder 7"},         {"ID=8", "", "folder 8"},
        {"ID=7&Plus=1", "", ""},               {"ID=7&minus=1", "", ""},
        {"ID=8&Plus12=1", "13790", "folder 12"}, {"ID=8&OPEN12=x", "13790", "folder 12"},
        {"ID=7&Open8=x", "", "folder 8"},      {"ID=8&Open12=x&Plus9=1", "", "folder 9"},
    };
    for (const Case& c : cases) {
        rights.asked.clear();
        EXPECT_EQ(Access({"Read", "Folder"}, "sato", c.query), c.expected) << c.query;
        std::string asked = rights.asked.empty() ? "" : rights.asked.back();
        EXPECT_EQ(asked, c.folderAsked) << c.query;
    }
    rights.asked.clear();
    EXPECT_EQ(Access({"Write", "Folder"}, "sato", "ID=8&Plus7=1"), "");
    EXPECT_EQ(rights.asked, std::vector<std::string>{"folder 8"});
}

// The anonymous check runs before every row but "Admin"; with no arguments it is the whole
// check. A guest's response then carries no forward header.
TEST_F(AccessGateTest, AnonymousCheck) {
    EXPECT_EQ(Access({}), "");
    {
        LoginRun run(program, "", "", kNow);
        EXPECT_EQ(Access(run, {}), "");
        EXPECT_FALSE(run.request.server.GetRequest().GetResponse().IsForwardHeaderOn());
    }
    {
        LoginRun run(program, "", "", kNow);
        EXPECT_EQ(Access(run, {}, "sato"), "");
        EXPECT_TRUE(run.request.server.GetRequest().GetResponse().IsForwardHeaderOn());
    }
    SetSetting("DenyAnonymous", Long(1));
    EXPECT_EQ(Access({}), "DBLogin");
    EXPECT_EQ(Access({"Other"}), "DBLogin");
    EXPECT_EQ(Access({}, "sato"), "");
    // "Admin" skips it: a guest gets the administrator's login, not the user's.
    LoginRun run(program, "", "", kNow);
    ASSERT_NE(run.System().GetOrCreateSession(), nullptr);
    EXPECT_EQ(Access(run, {"Admin"}), "DBLoginAdmin");
}

// A fresh installation has no administrator's password: every check, the administrator's too,
// shows the page that sets it, to guests and users alike, whatever the rights and the guests'
// setting say; only the POST of the password page itself passes. Once a password is set the
// rows decide again.
TEST_F(AccessGateTest, FreshInstallationLeadsToTheAdministratorsPassword) {
    ASSERT_EQ(RemoveFile(DataPath("dbadmin").c_str()), 1);
    SetSetting("DenyAnonymous", Long(1));
    rights.deniedRecordBits = 15;
    const std::initializer_list<const char*> checks[] = {
        {}, {"Login"}, {"Read", "Record", "5"}, {"Create", "Database"}, {"Admin"}, {"Admin", "AdminPasswordLimit"},
    };
    for (const auto& texts : checks) {
        std::string name = texts.size() > 0 ? *texts.begin() + std::string(texts.size() > 1 ? *(texts.begin() + 1) : "") : "";
        EXPECT_EQ(Access(texts), "DBAdminFirst") << name << " as a guest";
        EXPECT_EQ(Access(texts, "sato"), "DBAdminFirst") << name << " as a user";
    }
    {
        LoginRun post(program, "", "page=DBAdminPassword", kNow, "Password=a");
        ASSERT_NE(post.System().GetOrCreateSession(), nullptr);
        EXPECT_EQ(Access(post, {"Admin", "AdminPasswordLimit"}), "");
        EXPECT_EQ(Access(post, {"Admin"}), "DBAdminFirst") << "another administrator's page";
        EXPECT_EQ(Access(post, {}), "DBAdminFirst");
    }
    // The page is shown in place of the one asked for, whose request commits nothing: the
    // session's form key that its form carries is kept all the same, or it could never be sent.
    std::string cookie, key;
    {
        LoginRun run(program, "", "", kNow);
        ASSERT_NE(run.System().GetOrCreateSession(), nullptr);
        EXPECT_EQ(Access(run, {"Read", "Record", "5"}), "DBAdminFirst");
        cookie = SessionCookie(run);
        key = run.Session("_FormKey");
    }
    EXPECT_NE(key, "");
    LoginRun next(program, cookie, "", kNow);
    EXPECT_EQ(next.Session("_FormKey"), key);
    WriteFileBytes(DataPath("dbadmin"), Digest("boss") + ":0\r\n");
    EXPECT_EQ(Access({}), "DBLogin");
    EXPECT_EQ(Access({"Admin"}), "DBLoginAdmin");
}

// "CommandLine" passes only a command-line job, which passes every check.
TEST_F(AccessGateTest, CommandLine) {
    EXPECT_EQ(Access({"CommandLine"}), "10103");
    EXPECT_EQ(Access({"CommandLine"}, "sato"), "10103");
    LoginRun run(program, "", "", kNow);
    unsetenv("REQUEST_METHOD");
    char db[] = "db", csv[] = "-csv", l[] = "-l", one[] = "1";
    char* argv[] = {db, csv, l, one};
    ASSERT_TRUE(ParseCommandLine(4, argv));
    struct Reset {
        ~Reset() { ResetCommandLineJob(); }
    } reset;
    SetSetting("DenyAnonymous", Long(1));
    rights.deniedRecordBits = 15;
    EXPECT_EQ(Access(run, {"CommandLine"}), "");
    EXPECT_EQ(Access(run, {"Write", "Record", "1"}), "");
    EXPECT_EQ(Access(run, {"Admin"}), "");
}

// A guest's "Login" in the groupware's user synchronisation is refused with 10112, not sent to
// a login page it cannot show.
TEST_F(AccessGateTest, LoginInUserSync) {
    EXPECT_EQ(Access({"Login"}, "", "page=DBPellamUserSync"), "10112");
    EXPECT_EQ(Access({"Login"}, "sato", "page=DBPellamUserSync"), "");
}

// ---- the database administrator

class AdminGateTest : public AccessGateTest {
protected:
    // "dbadmin" with the password and the setting lines.
    void WriteSetting(const char* password, const std::string& lines) {
        WriteFileBytes(DataPath("dbadmin"), Digest(password) + ":" + std::to_string(kNow - 100) + "\r\n" + lines);
    }
    std::string AdminCookie(const char* password) {
        HString digest(Digest(password).c_str());
        return "DBAdmin=" + MakeAdminCookieValue("DBAdmin", digest);
    }
};

TEST_F(AdminGateTest, SettingCookieAndPasswordLimit) {
    std::string satoLine = std::to_string(ids["sato"]) + "\r\n";
    WriteSetting("boss", satoLine);
    // Not admitted by a usable setting: 13775 before anything else.
    EXPECT_EQ(Access({"Admin"}, "suzuki", "", AdminCookie("boss")), "13775");
    EXPECT_EQ(Access({"Admin"}, "", "", AdminCookie("boss")), "13775");
    // Admitted, but without the cookie or with a stale one: the administrator's login page.
    EXPECT_EQ(Access({"Admin"}, "sato"), "DBLoginAdmin");
    EXPECT_EQ(Access({"Admin"}, "sato", "", AdminCookie("old")), "DBLoginAdmin");
    // With the cookie the request needs its session.
    EXPECT_EQ(Access({"Admin"}, "sato", "", AdminCookie("boss")), "101");
    std::string cookies = AdminCookie("boss");
    {
        LoginRun run(program, cookies, "", kNow);
        HSession* session = run.System().GetOrCreateSession();
        ASSERT_NE(session, nullptr);
        cookies += "; DBSESSID=" + session->id;
        EXPECT_EQ(Access(run, {"Admin"}, "sato"), "");
        session->GetRoot()->SetProperty("AdminPasswordLimit", Text("1"));
        run.System().Commit();
    }
    // An expired administrator password opens only the page that changes it.
    EXPECT_EQ(Access({"Admin"}, "sato", "", cookies), "10110");
    EXPECT_EQ(Access({"admin", "AdminPasswordLimit"}, "sato", "", cookies), "");
    // A setting that names nobody who exists is unusable and locks nobody out.
    WriteSetting("boss", "4711\r\n");
    EXPECT_EQ(Access({"Admin"}, "suzuki", "", cookies), "10110");
}

// A login form just sent ("_System") keeps what the request did: the session is saved before
// the login page is shown.
TEST_F(AdminGateTest, LoginFormCommitsFirst) {
    WriteSetting("boss", "User\r\n");
    std::string id;
    {
        LoginRun run(program, "", "_System=Admin", kNow);
        HSession* session = run.System().GetOrCreateSession();
        ASSERT_NE(session, nullptr);
        id = session->id;
        session->GetRoot()->SetProperty("Kept", Text("yes"));
        EXPECT_EQ(Access(run, {"Admin"}, "sato"), "DBLoginAdmin");
    }
    LoginRun next(program, "DBSESSID=" + id, "", kNow);
    EXPECT_EQ(next.Session("Kept"), "yes");
}

}  // namespace
