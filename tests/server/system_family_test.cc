// The template names the system object's family adds above its base level: the application's
// objects and properties, the settings of passwords and of the common login, the cookie names it
// keeps for itself, the users store (also from the connected Ombrel data), the general access
// check, "Readable", and "FileDownload" with the path checks of its parts.
#include <filesystem>
#include <fstream>

#include "objstore/object_lookups.h"
#include "objstore/relation.h"
#include "tests/objstore/key_values.h"
#include "tests/server/system_fixture.h"
#include "tktools/args.h"

namespace {

namespace fs = std::filesystem;

// Adds to what args already holds and doesn't empty it first, so callers start from a fresh HArgs.
// The order of the texts is the order of the template call's arguments.
void SetArguments(HArgs& args, std::initializer_list<const char*> texts) {
    for (const char* text : texts) args.Add(Text(text));
}

// Builds on the throw-away program folder of its base class. A test makes the stores it needs
// under DataPath, then opens one or more SystemRequest objects on them.
class SystemFamilyTest : public ProgramFolderTest {
protected:
    // The main store with its root "DB" (and what a test puts into it), open for writing.
    HObject* MainRoot(SystemRequest& request) {
        // A store the test has already made keeps its contents; only a missing one is made here. A
        // test that wants a fresh root therefore has to delete db.odb first, as
        // UsersFromTheConnectedData does in each round.
        if (!fs::exists(DataPath("db.odb"))) MakeTestStore(DataPath("db.odb"), {"DB"});
        // Opened for writing before the lookup, because callers set properties on the root they
        // get back.
        request.system.OpenForWriting(StoreWriteSlot::DB);
        return request.system.GetObject("DB");
    }
};

// Each property is compared as text, so numbers show up as "0" or "8.1.2" and a property without a
// value as the empty string.
TEST_F(SystemFamilyTest, ApplicationObjectsAndProperties) {
    SystemRequest request(program);
    HDBSystem& system = request.system;
    struct {
        const char* name;
        std::string text;
    } properties[] = {
        {"TolvaBuild", "20160914042237"}, {"IsDBASP", "0"},   {"ASPVersion", ""},
        {"BuildVersion", "8.1.2"},        {"PXServer", "px.exe"}, {"IsAddOn", "0"},
        {"IsPostNoCSRF", "0"},            {"IsPost", "0"},     {"AdminPasswordLimitDay", "0"},
        {"PasswordLimitDay", "0"},        {"Version", "8.1"},  {"MakeCSRFKey", ""},
    };
    for (const auto& p : properties) EXPECT_EQ(system.GetProperty(p.name).AsString(), p.text) << p.name;
    // The text depends on the machine the test runs on, so it is only checked not to be empty.
    EXPECT_NE(*system.GetProperty("ServerOS").AsString(), '\0');

    EXPECT_NE(system.GetObject("MIME"), nullptr);
    EXPECT_NE(system.GetObject("Err"), nullptr);
    // Compares addresses: the template name has to lead to the very object GetDBAdmin returns, not
    // to another one of the same kind.
    EXPECT_EQ(system.GetObject("DBAdmin"), &system.GetDBAdmin());
    // No login was set in this request and no session was opened, so both names answer null
    // instead of an empty object.
    EXPECT_EQ(system.GetObject("PXSession"), nullptr);
    EXPECT_EQ(system.GetObject("Login"), nullptr);

    // Two arguments whose names differ only in letter case, and one with another name. The call
    // below passes "TAB", so the match has to ignore case, and it must leave "Other" alone.
    request.SetArg("Tab", "1");
    request.SetArg("tab", "2");
    request.SetArg("Other", "3");
    HArgs args;
        SetArguments(args, {"TAB"});
    system.Call("RemoveParameter", args);
    EXPECT_EQ(request.Args().FindByName("Tab"), nullptr);
    EXPECT_NE(request.Args().FindByName("Other"), nullptr);
}

// A cut main store whose mirror is not complete either cannot be put back: 401, and "Err" names
// the store for the page.
TEST_F(SystemFamilyTest, ErrNamesTheDamagedStore) {
    // Starts from a well-formed store, so that the one byte changed below is the only thing wrong
    // with it.
    MakeTestStore(DataPath("db.odb"), {"DB"});
    std::string bytes = ReadFileBytes(DataPath("db.odb"));
    bytes[2] = 1;  // its commit never finished, nor did the mirror's
    // The mirror gets the same cut bytes as the store. With a complete mirror the store could be
    // put back, and the lookup below would not raise 401.
    WriteFileBytes(DataPath("db.odb.mrr"), bytes);
    WriteFileBytes(DataPath("db.odb"), bytes);
    SystemRequest request(program);
    // This failing lookup has to come before "Err" is asked: it is what gives "Err" a store to
    // name.
    EXPECT_EQ(RaisedCode([&] { request.system.GetObject("DB"); }), 401);
    HObject* err = request.system.GetObject("Err");
    EXPECT_EQ(err->GetProperty("DataFileName").AsString(), DataPath("db.odb"));
    EXPECT_STREQ(err->GetProperty("DataName").AsString(), "db");
    // The type is checked as well as the number, so that a real 0 is told apart from an empty
    // value.
    EXPECT_EQ(err->GetProperty("DataID").GetType(), kValueLong);
    EXPECT_EQ(err->GetProperty("DataID").AsInt(), 0);
    EXPECT_TRUE(err->GetProperty("Other").IsEmpty());
}

// The match ignores letter case but takes the whole name: "dbADMIN" is reserved, "DBAdmin1" is
// not. The common login's fallback cookie name, MZ_ENWVDJBI, is not reserved, and neither is the
// empty name.
TEST_F(SystemFamilyTest, ReservedCookieNames) {
    SystemRequest request(program);
    struct {
        const char* name;
        bool reserved;
    } cases[] = {
        {"DBAdmin", true},  {"dbADMIN", true},   {"DBAdmin1", false}, {"maint", true},   {"MYLINK", true},
        {"MyLink", true},   {"TK_API", true},    {"tk_clogin", true}, {"SSID", true},    {"Next", true},
        {"DBSESSID", true}, {"pxsinglelogin", true}, {"DBLOGINID", true}, {"MZ_ENWVDJBI", false},
        {"", false},        {"Login2", false},
    };
    for (const auto& c : cases) EXPECT_EQ(request.system.IsReservedCookieName(c.name), c.reserved) << c.name;
}

// The common login's settings: refusals, the domain text as stored, and the key kept as entered
// beside its digest; the placeholders keep the key that is stored.
TEST_F(SystemFamilyTest, CommonAuthSettings) {
    SystemRequest request(program);
    // Needed before any save: the settings go into the main store, and the root is read directly
    // further down to see what was stored.
    HObject* root = MainRoot(request);
    ASSERT_NE(root, nullptr);
    HDBSystem& system = request.system;
    // 65 characters, used for both the key and its repetition, so that the length is the only
    // reason for the refusal with 10201.
    const std::string tooLong(65, 'k');
    // One refused save and the code it raises. A key of blanks counts as missing, and an empty
    // repetition is reported as missing (10204) before it is compared; only "key" against "kez"
    // gives the mismatch code 10203. The placeholders are refused with 10204 too, since no key is
    // stored yet that they could keep.
    struct Refusal {
        const char* cookie;
        std::string key;
        std::string repetition;
        int32_t mode;
        int32_t code;
    } refusals[] = {
        {"C", "", "", 1, 10204},
        {"C", " \t", " \t", 1, 10204},
        {"C", "key", "", 0, 10204},
        {"C", "key", "kez", 1, 10203},
        {"dbadmin", "key", "key", 1, 10206},
        {"C", "***************", "---------------", 1, 10204},
        {"C", "***************", "---------------", 0, 10204},
        {"C", tooLong, tooLong, 1, 10201},
    };
    // The rows share one system, so a refused save must store nothing. If "key" from an earlier
    // row had been kept, the placeholder rows would find a key and pass instead of raising 10204.
    for (const Refusal& r : refusals) {
        EXPECT_EQ(RaisedCode([&] {
                      system.SaveCommonAuthSettings(true, r.mode, r.cookie, r.key.c_str(), r.repetition.c_str(), 30, "");
                  }),
                  r.code)
            << r.cookie << " " << r.key;
    }
    // The refusal of a reserved cookie name leaves that name in the request arguments for the
    // page, spelled as it was entered. The later refusals, all for cookie "C", have not replaced
    // it.
    HValue* reservation = request.Args().FindValue("Reservation");
    ASSERT_NE(reservation, nullptr);
    EXPECT_STREQ(reservation->AsString(), "dbadmin");

    // The first save that is accepted. The getters below read it back in the same request, without
    // a commit.
    system.SaveCommonAuthSettings(true, 1, "MyAuth", "secret", "secret", 30, "example.com");
    EXPECT_TRUE(system.IsCommonAuthEnabled());
    EXPECT_EQ(system.GetCommonAuthMode(), 1);
    // The lifetime is entered in minutes and answered in seconds: 30 * 60 = 1800.
    EXPECT_EQ(system.GetCommonAuthExpireSeconds(), 1800);
    EXPECT_EQ(system.GetCommonAuthCookieName(), "MyAuth");
    // With true the key comes back as entered, with false as its digest.
    EXPECT_EQ(system.GetCommonAuthKey(true), "secret");
    EXPECT_EQ(system.GetCommonAuthKey(false), "5eb65d433a752f20d1da4eb86c784c8a");  // MD5 of "secret"
    EXPECT_EQ(system.GetCommonAuthDomain(false), "domain=example.com");
    // The placeholders keep the key; the cookie name falls back when empty.
    system.SaveCommonAuthSettings(false, 1, "", "***************", "---------------", 10, "");
    EXPECT_EQ(system.GetCommonAuthKey(true), "secret");
    EXPECT_FALSE(system.IsCommonAuthEnabled());
    // Switching the login off leaves the property empty rather than storing 0, so code that reads
    // the root directly must treat empty as off.
    EXPECT_TRUE(root->GetProperty("EnableCommonAuth").IsEmpty());
    EXPECT_EQ(system.GetCommonAuthCookieName(), "MZ_ENWVDJBI");

    // The text as entered, as stored, and as the cookie line takes it. Storing puts "domain=" in
    // front unless the text has it already or starts with another attribute such as "path=". For
    // the cookie that prefix goes and the domain moves to the front: "path=/x; domain=.a.com" is
    // stored unchanged and becomes ".a.com; path=/x". A leading semicolon is dropped before the
    // prefix is added.
    struct Domain {
        const char* entered;
        const char* stored;
        const char* cookie;
    } domains[] = {
        {"example.com", "domain=example.com", "example.com"},
        {"  domain=  a.com ", "domain=  a.com", "a.com"},
        {"Domain=a.com", "Domain=a.com", "a.com"},
        {"path=/x; domain=.a.com", "path=/x; domain=.a.com", ".a.com; path=/x"},
        {"path=/x", "path=/x", "path=/x"},
        {";a.com;path=/", "domain=a.com;path=/", "a.com;path=/"},
        {"a.com; path=/y", "domain=a.com; path=/y", "a.com; path=/y"},
        {"", "domain=", ""},
    };
    // Each round saves over the one before. The cookie name and key are valid throughout, so only
    // the domain text differs between rounds.
    for (const Domain& d : domains) {
        system.SaveCommonAuthSettings(true, 1, "C", "k", "k", 5, d.entered);
        EXPECT_EQ(system.GetCommonAuthDomain(false), d.stored) << d.entered;
        EXPECT_EQ(system.GetCommonAuthDomain(true), d.cookie) << d.entered;
    }
}

// The limits live as properties of the "System" object below the main root. The test changes them
// there directly, and the system's answers follow at once.
TEST_F(SystemFamilyTest, PasswordSettings) {
    SystemRequest request(program);
    HObject* root = MainRoot(request);
    ASSERT_NE(root, nullptr);
    HDBSystem& system = request.system;
    EXPECT_FALSE(system.ValidatePassword("", "")) << "an empty password, though no minimum is set";
    // With nothing configured the lifetime is 0, which means that passwords do not expire.
    EXPECT_EQ(system.GetPasswordLifetimeDays(), 0);
    HObject* settings = root->GetObject("System");
    ASSERT_NE(settings, nullptr) << "made on first use";
    // Sets the three numbers without their switches. The minimum length works from here on by
    // itself; the two day counts have no effect until "PasswordLimit" and "PasswordLimitNotice"
    // are 1.
    settings->SetProperty("PasswordLimitLength", Long(8));
    settings->SetProperty("PasswordLimitValue", Long(30));
    settings->SetProperty("PasswordLimitNoticeValue", Long(5));
    // Null for both texts is refused like an empty password and must not crash.
    EXPECT_FALSE(system.ValidatePassword(nullptr, nullptr));
    // Seven characters against a minimum of eight; the next line has exactly eight, so the limit
    // itself is allowed.
    EXPECT_FALSE(system.ValidatePassword("1234567", "1234567"));
    EXPECT_TRUE(system.ValidatePassword("12345678", "12345678"));
    // The two placeholders differ from each other and still pass: they stand for a password that
    // is left as it is, so they are not compared like entered texts.
    EXPECT_TRUE(system.ValidatePassword("***************", "---------------"));
    EXPECT_EQ(system.GetPasswordLifetimeDays(), 0) << "without PasswordLimit 1 passwords do not expire";
    EXPECT_EQ(system.GetPasswordNoticeDays(), 0);
    // The numbers stored above take effect only now, 30 days of lifetime and 5 days of notice.
    settings->SetProperty("PasswordLimit", Long(1));
    settings->SetProperty("PasswordLimitNotice", Long(1));
    EXPECT_EQ(system.GetPasswordLifetimeDays(), 30);
    EXPECT_EQ(system.GetPasswordNoticeDays(), 5);
}

// The maintenance window comes from the installed factory, made once for the data folder's "maint".
TEST_F(SystemFamilyTest, MaintenanceWindowFromTheInstalledFactory) {
    struct Window : HMaintenance {
        const std::string& GetKeyText() override { return key; }
        bool IsInMaintenanceTime(const HDateTime&) override { return false; }
        HMaintenanceWindow GetWindow() override { return {}; }
        void Save(const HMaintenanceWindow&) override {}
        void Cancel() override {}
        std::string key;
    };
    // Notes the path of each call and numbers the windows it makes: the first gets "k1", a second
    // would get "k2". The key text therefore shows whether a window was made again.
    struct Factory : HMaintenanceFactory {
        std::unique_ptr<HMaintenance> Create(const std::string& path) override {
            paths.push_back(path);
            auto window = std::make_unique<Window>();
            window->key = "k" + std::to_string(paths.size());
            return window;
        }
        std::vector<std::string> paths;
    } factory;
    SystemRequest request(program);
    // Without a factory the call raises the wiring error. That failure must not stick, since the
    // same system gets its window as soon as a factory is installed.
    EXPECT_EQ(RaisedCode([&] { request.system.GetMaintenance(); }), ToInt(HErrorCode::kNotWired));
    SetMaintenanceFactory(&factory);
    EXPECT_EQ(request.system.GetMaintenance().GetKeyText(), "k1");
    // Still "k1": the system keeps the window of the first call and does not go back to the
    // factory.
    EXPECT_EQ(request.system.GetMaintenance().GetKeyText(), "k1");
    // The installed pointer refers to a local object and outlives this test, so it has to be taken
    // back before the function ends. The checks above are EXPECT rather than ASSERT, so a failed
    // one still reaches this line.
    SetMaintenanceFactory(nullptr);
    // Exactly one path, so the factory was asked once, for "maint" in the data folder.
    EXPECT_EQ(factory.paths, std::vector<std::string>{DataPath("maint")});
}

// ---- the connected Ombrel data

TEST_F(SystemFamilyTest, OmbrelDataPathTable) {
    // The parent "other" does not exist yet, so the calls below have to create both levels.
    std::string dir = folder.path().string() + "/other";
    ASSERT_EQ(MakeDirectory((dir + "/lf").c_str(), 1), 1);
    ASSERT_EQ(MakeDirectory((dir + "/crlf").c_str(), 1), 1);
    ASSERT_EQ(MakeDirectory((dir + "/none").c_str(), 1), 1);
    // Three forms of px.ini: plain line feeds; CRLF line ends with a misleading UserDir in another
    // section; and an empty UserDir.
    WriteFileBytes(dir + "/lf/px.ini", "[Server]\nUserDir=/users/lf\n");
    WriteFileBytes(dir + "/crlf/px.ini", "[Other]\r\nUserDir=/wrong\r\n[Server]\r\nUserDir=/users/crlf\r\n");
    WriteFileBytes(dir + "/none/px.ini", "[Server]\nUserDir=\n");
    // Kind 1 looks in data/ below the directory, kind 2 in tk5/data/. Kind 3 takes the .odbx file,
    // below the UserDir of px.ini's [Server] section if one is given: "lf" leads to
    // /users/lf/tk5/data/ombrel.odbx, while "none", with its empty UserDir, stays in its own
    // directory. Kind 2 ignores px.ini. An empty directory means the program's own tk5/data with
    // the .odb file, for kind 3 as well.
    struct Case {
        std::string directory;
        int32_t kind;
        std::string expected;
    } cases[] = {
        {"/opt/om", 1, "/opt/om/data/ombrel.odb"},
        {"/opt/om", 2, "/opt/om/tk5/data/ombrel.odb"},
        {"/opt/om", 3, "/opt/om/tk5/data/ombrel.odbx"},
        {dir + "/lf", 3, "/users/lf/tk5/data/ombrel.odbx"},
        {dir + "/crlf", 3, "/users/crlf/tk5/data/ombrel.odbx"},
        {dir + "/none", 3, dir + "/none/tk5/data/ombrel.odbx"},
        {dir + "/lf", 2, dir + "/lf/tk5/data/ombrel.odb"},
        {"", 1, "/prog/tk5/data/ombrel.odb"},
        {"", 3, "/prog/tk5/data/ombrel.odb"},
        {"/opt/om", 4, "unchanged"},
    };
    for (const Case& c : cases) {
        // Filled beforehand, so that the row with the unknown kind 4 can show that the output is
        // left untouched.
        std::string out = "unchanged";
        GetOmbrelDataPath("/prog/", c.directory, c.kind, out);
        EXPECT_EQ(out, c.expected) << c.directory << " kind " << c.kind;
    }
}

// The users come from the connected data file when it exists; a connection whose file is missing
// leaves the users unreadable (401) rather than silently the program's own.
TEST_F(SystemFamilyTest, UsersFromTheConnectedData) {
    std::string other = folder.path().string() + "/om";
    ASSERT_EQ(MakeDirectory((other + "/data").c_str(), 1), 1);
    // Both stores have "Users"; the second root child differs, "FromOmbrel" here and "Groups" in
    // the program's own store. It tells which of the two answered.
    MakeTestStore(other + "/data/ombrel.odb", {"Users", "FromOmbrel"});
    MakeTestStore(DataPath("dbuser.odb"), {"Users", "Groups"});
    // Kind 0 means no connection. In the last row the connection is complete, but an installed
    // single login makes the program's own store answer.
    struct Case {
        int32_t kind;
        std::string directory;
        bool singleLogin;
        const char* child;  // a root child of the store that answers; null: 401
    } cases[] = {
        {0, "", false, "Groups"},
        {1, other, false, "FromOmbrel"},
        {1, other + "/missing", false, nullptr},
        {1, other, true, "Groups"},
    };
    for (const Case& c : cases) {
        // Each round starts without a main store, so that MainRoot makes a new one and no
        // connection setting is left from the round before.
        fs::remove(DataPath("db.odb"));
        {
            // The settings are written by a request of their own, which commits and closes at the
            // end of the block. The request under test then reads them from the file.
            SystemRequest setup(program);
            HObject* root = MainRoot(setup);
            root->SetProperty("ConnectOmbrel", Long(c.kind));
            root->SetProperty("ConnectDir", Text(c.directory.c_str()));
            setup.system.Commit();
        }
        SystemRequest request(program);
        // Has to be set before the first lookup of "Users", because that lookup chooses the store.
        request.system.SetSingleLoginInstalled(c.singleLogin);
        // The answer follows the stored kind alone: it is true even when the connected file is
        // missing or a single login is installed.
        EXPECT_EQ(request.system.IsOmbrelConnected(), c.kind != 0);
        if (c.child == nullptr) {
            EXPECT_EQ(RaisedCode([&] { request.system.GetObject("Users"); }), 401) << c.directory;
        } else {
            EXPECT_NE(request.system.GetObject("Users"), nullptr) << c.directory;
            EXPECT_NE(request.system.GetObject(c.child), nullptr) << c.directory;
        }
    }
}

// "CloseDatabase" with the users store's name switches it off for the rest of a GET request (the
// login goes with it); a POST keeps it.
TEST_F(SystemFamilyTest, CloseDatabaseOnlyOutsidePosts) {
    MakeTestStore(DataPath("dbuser.odb"), {"Users", "Groups"});
    for (bool post : {false, true}) {
        // The environment must be in place before SystemRequest is constructed, since its
        // constructor reads the request. A content length of 0 gives the POST an empty body.
        ScopedCgiEnv env({{"REQUEST_METHOD", post ? "POST" : "GET"}, {"CONTENT_LENGTH", "0"}});
        SystemRequest request(program);
        HObject* users = request.system.GetObject("Users");
        ASSERT_NE(users, nullptr);
        // The list itself serves as the login user. It comes from the users store, which is what
        // ties the login to that store.
        request.system.SetLoginUser(users, "");
        HArgs args;
        // The store is named by its file name without the extension.
        SetArguments(args, {"dbuser"});
        request.system.Call("CloseDatabase", args);
        // All three lookups follow the method: null after a GET, still there after a POST.
        EXPECT_EQ(request.system.GetObject("Users") != nullptr, post);
        EXPECT_EQ(request.system.GetObject("Groups") != nullptr, post);
        EXPECT_EQ(request.system.GetObject("Login") != nullptr, post);
    }
}

// ---- Access, Readable

TEST_F(SystemFamilyTest, AccessAtTheGeneralLevel) {
    SystemRequest request(program);
    HDBSystem& system = request.system;
    // The qualified call reaches the general level's own check and skips the override in
    // HDBSystem. RaisedPage gives the name of the page the check raises, or an empty text when it
    // passes.
    auto general = [&](std::initializer_list<const char*> texts) {
        HArgs args;
        SetArguments(args, texts);
        return RaisedPage([&] { system.HGeneralSystem::Call("Access", args); });
    };
    EXPECT_EQ(general({"Login"}), "Login");
    // The second argument goes in front of "Login" to name the page: "Record" leads to
    // "RecordLogin", and without it the page is plain "Login".
    EXPECT_EQ(general({"Post", "Record"}), "RecordLogin");
    EXPECT_EQ(general({"Read", "MIME"}), "") << "no \"vr\" on the object";
    EXPECT_EQ(general({"Read"}), "");
    // Passes only because no password is set up yet; the same call raises "LoginAdmin" further
    // down, once data/admin exists.
    EXPECT_EQ(general({"Admin"}), "") << "no system administrator's password is set";
    EXPECT_EQ(general({"Other", "x"}), "");
    // The application's gate (its table is access_gate_test.cc): on an installation whose
    // administrator's password is set, a guest passes a check of nothing and gets the login page
    // where a login is needed.
    WriteFileBytes(DataPath("dbadmin"), "5eb65d433a752f20d1da4eb86c784c8a:0\r\n");
    // The same call without the qualifier, so it goes through the application's own gate. It uses
    // the request opened at the top, although the password file was written only after that
    // request began.
    auto gate = [&](std::initializer_list<const char*> texts) {
        HArgs args;
        SetArguments(args, texts);
        return RaisedPage([&] { system.Call("Access", args); });
    };
    EXPECT_EQ(gate({}), "");
    EXPECT_EQ(gate({"Login"}), "DBLogin");
    HArgs commandLine;
        SetArguments(commandLine, {"CommandLine"});
    // This refusal is a numeric error code and not a login page, hence RaisedCode instead of
    // RaisedPage.
    EXPECT_EQ(RaisedCode([&] { system.Call("Access", commandLine); }), 10103);
    // With a password set, "Admin" needs its cookie.
    {
        // The administrator's file lies in "data" directly below the program folder, not in
        // "tva/data". The fixture makes only the folders below "tva", so this one has to be
        // created here.
        ASSERT_EQ(MakeDirectory((program + "data").c_str(), 1), 1);
        WriteFileBytes(program + "data/admin", "object admin : Admin\r\n _md5=5eb65d433a752f20d1da4eb86c784c8a\r\nend\r\n");
        SystemRequest guarded(program);
        HArgs args;
        SetArguments(args, {"Admin"});
        EXPECT_EQ(RaisedPage([&] { guarded.system.HGeneralSystem::Call("Access", args); }), "LoginAdmin");
    }
    // A logged-in user passes the general checks.
    {
        // The requests above made an empty users store; this one holds a "Users" to log in as.
        RemoveFile(DataPath("dbuser.odb").c_str());
        MakeTestStore(DataPath("dbuser.odb"), {"Users"});
        SystemRequest member(program);
        // Any object from the users store will do as the login user here; the check only needs
        // someone to be logged in. The same arguments led a guest to "RecordLogin" above.
        member.system.SetLoginUser(member.system.GetObject("Users"), "");
        HArgs args;
        SetArguments(args, {"Post", "Record"});
        EXPECT_EQ(RaisedPage([&] { member.system.HGeneralSystem::Call("Access", args); }), "");
    }
}

// "Readable": a private object only for members of its group; the filter "Group" of for-each
// loops is the same rule.
TEST_F(SystemFamilyTest, ReadableForTheGroupsMembers) {
    // Only the ids leave the block below. The object pointers belong to the store and end with it,
    // so each case looks its user up again by id.
    uint32_t memberId = 0, outsiderId = 0, groupId = 0;
    {
        HOdbDatabase store(0x10000, 4096);
        HFileException status;
        ASSERT_EQ(store.Create(DataPath("dbuser.odb").c_str(), kStoreReadWrite, &status), 1);
        HObject* users = store.CreateObject("List");
        HObject* groups = store.CreateObject("List");
        store.SetRootChild("Users", users);
        store.SetRootChild("Groups", groups);
        HObject* member = store.CreateObject("Object");
        HObject* outsider = store.CreateObject("Object");
        HObject* group = store.CreateObject("Object");
        AsCollection(users)->Add(member);
        AsCollection(users)->Add(outsider);
        AsCollection(groups)->Add(group);
        // Makes both ends of the relation, the group's "Users" and the member's "Groups", before
        // the member is added through the group's end. The outsider gets no relation at all, which
        // is the only difference between the two users.
        HObject* relation = GetOrCreateRelation(group, "Users", RelationKind::PeerList, "Groups", "Relation");
        GetOrCreateRelation(member, "Groups", RelationKind::PeerList, "Users", "Relation");
        ASSERT_TRUE(AsCollection(relation)->Add(member));
        // Committed so that the requests below, which open the file anew, find the users and the
        // group.
        ASSERT_EQ(store.Commit(1), 1);
        memberId = member->GetID();
        outsiderId = outsider->GetID();
        groupId = group->GetID();
    }
    // An object that is not private is readable even without a login (user 0). A private one needs
    // a login that belongs to its group; with a group id of 0 or 999 even the member is turned
    // away.
    struct Case {
        uint32_t user;
        int32_t isPrivate;
        uint32_t gid;
        int32_t readable;
    } cases[] = {
        {0, 0, 0, 1},
        {memberId, 1, groupId, 1},
        {outsiderId, 1, groupId, 0},
        {0, 1, groupId, 0},
        {memberId, 1, 0, 0},
        {memberId, 1, 999, 0},
    };
    for (const Case& c : cases) {
        SystemRequest request(program);
        HCollection* users = AsCollection(request.system.GetObject("Users"));
        ASSERT_NE(users, nullptr);
        // User 0 stands for a guest: no login is set.
        if (c.user != 0) request.system.SetLoginUser(users->GetByID(static_cast<int32_t>(c.user)), "");
        // The object under test lives in a store of its own. Its "GID" is just a number, which the
        // check has to resolve among the groups of the users store.
        HOdbDatabase scratch(0x10000, 4096);
        HFileException status;
        ASSERT_EQ(scratch.Create((program + "tva/tmp/o.odb").c_str(), kStoreReadWrite, &status), 1);
        HObject* object = scratch.CreateObject("Object");
        object->SetProperty("Private", Long(c.isPrivate));
        object->SetProperty("GID", Long(static_cast<int32_t>(c.gid)));
        HArgs args;
        // Templates hand objects over as pointer values. The value refers to the object in the
        // scratch store, so that store stays open until the checks are done.
        HValue pointer;
        pointer.SetPointer(object);
        args.Add(pointer);
        // The method, the loop filter and the read check are three ways to the same rule and must
        // agree in every case.
        EXPECT_EQ(request.system.Call("Readable", args).AsInt(), c.readable) << c.user << "/" << c.gid;
        EXPECT_EQ(request.system.FilterObject(object, "Group"), c.readable);
        EXPECT_EQ(request.system.CanReadObject(object, "Group"), c.readable);
        // Closed and deleted at the end of each round, because the next round creates a store
        // under the same name.
        scratch.Close(nullptr);
        fs::remove(program + "tva/tmp/o.odb");
    }
}

// ---- FileDownload

class FileDownloadTest : public SystemFamilyTest {
protected:
    // The base class has to run first: it sets the program path and makes tva/file, on which the
    // paths below build.
    void SetUp() override {
        SystemFamilyTest::SetUp();
        ASSERT_EQ(MakeDirectory((program + "tva/file/DB/3").c_str(), 1), 1);
        // One file at the three-part path DB/3/5 and one at the two-part path DB/5, so the
        // downloaded text shows which of them a request reached.
        WriteFileBytes(program + "tva/file/DB/3/5", kBytes);
        WriteFileBytes(program + "tva/file/DB/5", "two parts");
        WriteFileBytes(folder.path().string() + "/outside", "secret");
        // The link itself lies inside the files folder and has a harmless name; only its target is
        // outside. Checking the name alone would let it through.
        fs::create_symlink(folder.path() / "outside", program + "tva/file/DB/3/link");
    }
    // What "FileDownload" writes to the client.
    std::string Download(std::initializer_list<const char*> texts) {
        // A fresh request for each download, since a response can send its header only once.
        SystemRequest request(program);
        // Set up before the call, so that it catches what the method streams past the page buffer.
        CapturedOutput out(request.server.GetRequest().GetResponse());
        HArgs args;
        SetArguments(args, texts);
        request.system.Call("FileDownload", args);
        std::string bytes = out.Bytes();
        // Header flag and output go together: a download that sends nothing must leave the header
        // unsent, so that the page can still write its own.
        EXPECT_EQ(request.server.HeadersWritten(), !bytes.empty()) << "no header may follow a streamed one";
        return bytes;
    }
    // The length is given because the text contains a zero byte, at which the plain constructor
    // would stop: 10 bytes up to the line feed, then \0 and \xff make 12. The mixed line ends show
    // that nothing is translated on the way.
    const std::string kBytes = std::string("line\none\r\n\0\xff", 12);
    // What the response had buffered goes first: its forward line.
    const std::string kForward = "X-Torvik-Forward: 1\r\n";
    // Must stay below kForward: members are initialized in the order of their declaration, and
    // this one is built from it.
    const std::string kHeader = kForward + "Content-Type: image/png\nX-Content-Type-Options: nosniff\nCache-Control: no-store\n\n";
};

TEST_F(FileDownloadTest, StreamsTheFileAfterItsHeader) {
    EXPECT_EQ(Download({"image", "png", "DB", "3", "5"}), kHeader + kBytes);
    // An empty part after the first is skipped, so "DB", "", "5" and "DB", "5", "" both name DB/5.
    EXPECT_EQ(Download({"image", "png", "DB", "", "5"}), kHeader + "two parts");
    EXPECT_EQ(Download({"image", "png", "DB", "5", ""}), kHeader + "two parts");
    EXPECT_EQ(Download({"", "", "DB", "5", ""}),
              kForward + "Content-Type: text/plain\nX-Content-Type-Options: nosniff\nCache-Control: no-store\n\ntwo parts");
    // Four arguments are enough. A main type without a subtype stands alone, with no slash, while
    // two empty types in the line above fall back to text/plain.
    EXPECT_EQ(Download({"text", "", "DB", "5"}), kForward + "Content-Type: text\nX-Content-Type-Options: nosniff\nCache-Control: no-store\n\ntwo parts");
    EXPECT_EQ(Download({"image", "png", "DB", "", ""}), "") << "no file named: nothing at all";
    EXPECT_EQ(Download({"image", "png", "DB"}), "") << "too few arguments";
    // A complete name whose file does not exist still sends the header, just with no content after
    // it; that differs from the two calls above, which send nothing.
    EXPECT_EQ(Download({"image", "png", "DB", "3", "missing"}), kHeader);
}

// Every part names one entry of its folder: a separator, a parent step or a control byte in any
// part, or a link that leads out of the files folder, sends the header and nothing else.
TEST_F(FileDownloadTest, RefusesPartsThatLeaveTheirFolder) {
    // Several rows would reach a real file if their parts were simply joined: "DB/3" with "5"
    // gives DB/3/5, and "3/.." with "5" leads back to DB/5. Their refusal therefore comes from the
    // check and not from a missing file. An empty first part is refused too, although later parts
    // may be empty.
    const char* refused[][3] = {
        {"..", "tva", "data"},  {"DB", "..", "5"},      {"DB", "3/..", "5"},    {"DB/3", "5", ""},
        {"DB", "3\\5", ""},     {"DB", "3", "../5"},    {"DB", "3", "5\x01"},   {"DB", "3", "\t5"},
        {"DB", "3", "link"},    {"/etc", "passwd", ""}, {"", "DB", "5"},        {"DB", "3", "5\x7f"},
    };
    for (const auto& r : refused) EXPECT_EQ(Download({"image", "png", r[0], r[1], r[2]}), kHeader) << r[0] << "|" << r[1] << "|" << r[2];
    // A Shift_JIS character whose second byte is a backslash is no separator.
    WriteFileBytes(program + "tva/file/DB/3/\x83\x5C", "so");
    // The check has to step through whole characters: 0x5C counts as a backslash only when it is
    // not the second byte of a pair, as it is after 0x83.
    EXPECT_EQ(Download({"image", "png", "DB", "3", "\x83\x5C"}), kHeader + "so");
}

// The type comes from a template: a line break in it cannot start another header line.
TEST_F(FileDownloadTest, TypeCannotBreakTheHeader) {
    // The carriage return and the line feed are each replaced by a space, so "text\r\nSet-Cookie"
    // becomes "text", two spaces and "Set-Cookie", all within one header line.
    std::string out = Download({"text\r\nSet-Cookie: a=b", "plain\n", "DB", "5", ""});
    // The first empty line ends the header. The forward line ends in CRLF with text after it, so
    // it does not match.
    std::string header = out.substr(0, out.find("\n\n"));
    // The forward line ends in CRLF, so its carriage return is at its size minus 2. find returns
    // the first one only; the full comparison below rules out another further on.
    EXPECT_EQ(header.find('\r'), kForward.size() - 2) << "only the forward line's own";
    EXPECT_EQ(header.find("\nSet-Cookie"), std::string::npos) << header;
    EXPECT_EQ(header, kForward + "Content-Type: text  Set-Cookie: a=b/plain \nX-Content-Type-Options: nosniff\nCache-Control: no-store");
}

}  // namespace
