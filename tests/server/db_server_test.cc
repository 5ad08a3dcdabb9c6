// The application's server classes: the arguments read for the system object, the maintenance
// gate, the error pages by code, the user-sync answers, the password-expiry check, the session
// rule and the user-sync login check.
#include "server/db_server.h"

#include <gtest/gtest.h>

#include <fstream>

#include "objstore/dispatch.h"
#include "server/maintenance.h"
#include "server/shared_login.h"
#include "server/template_engine.h"
#include "tests/objstore/key_values.h"
#include "tests/server/login_fixture.h"
#include "tests/server/request_fixture.h"
#include "tests/server/system_fixture.h"
#include "tests/support/raised_code.h"
#include "tktools/cfxfile.h"

namespace {

// Records what reading the request asked of the system object.
class RecordingSystem : public HRequestSystem {
public:
    // The fixed date is a leap day with a one-digit month, so the expected text "da.2024.2.29"
    // also shows that the month is written without a leading zero.
    void GetRequestDate(int32_t& y, int32_t& m, int32_t& d) override { y = 2024, m = 2, d = 29; }
    void SetReadOnly() override { log += "readonly "; }
    void SetRestoreMode() override { log += "restore "; }
    // Writes the opened slot as a word into the log. The enum value is the index, so the names
    // must stand in the order of the StoreWriteSlot values, and a slot added there needs its name
    // here at the same position.
    void OpenForWriting(StoreWriteSlot slot) override {
        static const char* const kNames[] = {"libraries ", "db ", "users ", "ombrel "};
        log += kNames[static_cast<int>(slot)];
    }
    bool IsConnectOmbrelSet() override { return connectOmbrel; }
    void SetNoFooter() override { log += "nofooter "; }
    bool connectOmbrel = false;
    // The calls in the order they came, each word followed by a space. The tests compare the whole
    // text, so an extra call, a missing one or a changed order fails: "rw=do" must give exactly
    // "db ombrel ".
    std::string log;
};

// Each row runs one request and compares the complete log. The rows fix that the value of "rw" and
// the page name match without regard to case ("DB", "Di", "DBRecord"), that an unknown value opens
// nothing, and that "rw", the page and the restore switch add up:
// "rw=db&page=DBRecord&_RestoreMode=1" logs "db users restore ". With connectOmbrel set, "of"
// opens nothing and "do" only "db ".
TEST(DBServerRequest, WriteDeclarationsAndSwitches) {
    struct {
        const char* query;
        bool connectOmbrel;
        const char* expected;
    } cases[] = {
        {"rw=in", false, "libraries "},
        {"rw=DB", false, "db "},
        {"rw=pr", false, "users "},
        {"rw=of", false, "ombrel "},
        {"rw=of", true, ""},
        {"rw=do", false, "db ombrel "},
        {"rw=do", true, "db "},
        {"rw=Di", false, "db libraries "},
        {"rw=xx", false, ""},
        {"rw=1", false, ""},
        {"page=dbrecord", false, "users "},
        {"rw=db&page=DBRecord&_RestoreMode=1", false, "db users restore "},
        {"backup=1", false, "readonly "},
        {"page=DBPellamUserSync&auth=x&users=1", false, "nofooter ombrel "},
        {"page=DBPellamUserSync&users=1", false, "nofooter "},
    };
    for (const auto& c : cases) {
        ScopedCgiEnv env({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", c.query}});
        RecordingSystem system;
        // Must be set before the request runs, because the server asks IsConnectOmbrelSet while it
        // handles the "rw" declaration.
        system.connectOmbrel = c.connectOmbrel;
        HDBServer server(nullptr, system);
        RequestRun run = RunRequest(server, "");
        EXPECT_EQ(run.error, 0);
        EXPECT_EQ(system.log, c.expected) << c.query;
    }
}

// Without the argument the date comes from GetRequestDate above; a given one wins even when it is
// no date. The "da." values are expected with type 5 and the plain text "x" with type 3.
TEST(DBServerRequest, RequestDateUnlessGiven) {
    struct {
        const char* query;
        int32_t type;
        const char* text;
    } cases[] = {{"", 5, "da.2024.2.29"}, {"Date=da.2000.1.1", 5, "da.2000.1.1"}, {"date=x", 3, "x"}};
    for (const auto& c : cases) {
        ScopedCgiEnv env({{"QUERY_STRING", c.query}});
        RecordingSystem system;
        HDBServer server(nullptr, system);
        RunRequest(server, "");
        // The third row sends "date" in lower case and is still found under "Date", so the lookup
        // ignores case and the default must not be added beside it.
        HValue* date = server.GetRequest().GetArgs().FindValue("Date");
        ASSERT_NE(date, nullptr);
        EXPECT_EQ(date->GetType(), c.type) << c.query;
        EXPECT_STREQ(date->AsString(), c.text);
    }
}

// ---- the application's server on a program folder

// A maintenance window whose key and state a test sets.
class WindowDouble : public HMaintenanceFactory {
public:
    // Each call hands the caller a new window of its own, but all of them refer back to this
    // double. A test can therefore change key and open after a window was made, and the double
    // must outlive every window.
    std::unique_ptr<HMaintenance> Create(const std::string& path) override {
        struct Window : HMaintenance {
            explicit Window(WindowDouble& d) : d(d) {}
            const std::string& GetKeyText() override { return d.key; }
            // The time passed in is ignored; the test's flag alone decides, so no case depends on
            // the clock.
            bool IsInMaintenanceTime(const HDateTime&) override { return d.open; }
            HMaintenanceWindow GetWindow() override { return {}; }
            void Save(const HMaintenanceWindow&) override {}
            void Cancel() override {}
            WindowDouble& d;
        };
        lastPath = path;
        return std::make_unique<Window>(*this);
    }
    std::string key;
    bool open = false;
    // The path of the latest Create call, kept so that the gate test can check which file the
    // server asks for.
    std::string lastPath;
};

class ConverterDouble : public HDataConverterStatus {
public:
    bool IsBusyElsewhere() override { return busy; }
    int32_t ConvertAll(int32_t) override { return 0; }
    bool busy = false;
};

class UserSyncPageDouble : public HUserSyncPage {
public:
    // Keeps the last name until a test clears it; a request that sets no message leaves the
    // earlier one standing.
    void SetErrorMessage(const std::string& pageName) override { message = pageName; }
    std::string message;
};

// A template is its text; a text "code N" raises the error N, "page P" raises the page name P.
class TextEngine : public HTemplateEngine {
public:
    // Only the server is kept. Run writes through it, so Attach has to come before Run.
    void Attach(HServer* server, HSystem*) override { m_server = server; }
    // One engine object serves several pages in turn: a failing page is loaded first and then the
    // page that reports its error. The old text is cleared so that the failing page's "code N" is
    // not run again.
    void Load(HStdioFile& file) override {
        HString line;
        m_text.clear();
        while (file.ReadString(line, 1)) m_text += line.GetText();
    }
    void Run() override {
        // rfind with position 0 matches only at the very start, so a page that merely contains the
        // word is shown as text. atoi stops at the line end: "code 501\n" raises 501.
        if (m_text.rfind("code ", 0) == 0) throw HServerException(std::atoi(m_text.c_str() + 5));
        // The name runs up to the line end: in "page DBLogin\n" the line end is at 12, and 12 - 5
        // takes the 7 characters "DBLogin". The exception is a std::string, a different type from
        // the code's exception, so the server can tell the two apart.
        if (m_text.rfind("page ", 0) == 0) throw m_text.substr(5, m_text.find('\n') - 5);
        m_server->GetRequest().GetResponse().PutPageText(m_text);
    }
    bool HasBodyBegun() override { return false; }
    HValue GetValue(const char*) override { return HValue(); }
    void SetVariable(const char*, const HValue&) override {}

private:
    HServer* m_server = nullptr;
    std::string m_text;
};

// Gives each test a program folder with stub pages and puts the four doubles in the place of the
// server's collaborators. Each stub page prints its own name and " shown", so a test recognises in
// the output which page the server chose.
class AppServerTest : public ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on
        // without the page folder.
        ASSERT_EQ(MakeDirectory((program + "tva/page").c_str(), 1), 1);
        for (const char* page : {"DBError", "DBErrorWarning", "DBErrorWarningDB", "DBErrorBusy", "DBErrorXml",
                                 "DBPersonalPasswordLimit", "DBPersonalPasswordLimitNotice", "DBAdminPasswordLimit2",
                                 "DBAdminPasswordLimitNotice", "DBPellamUserSyncError", "DBIndex", "DBOptimize"})
            Page(page, std::string(page) + " shown\n");
        SetMaintenanceFactory(&window);
        SetDataConverterStatus(&converter);
        SetUserSyncPage(&userSync);
        SetTemplateEngine(&engine);
        // Requests are session-less by default here. A test about sessions has to remove this
        // variable itself before it makes its requests.
        setenv("HTTP_X_TORVIK_SESSIONLESS_REQUEST", "1", 1);
    }
    void TearDown() override {
        // The setters were given the addresses of this fixture's members. They are taken back here
        // because the members are destroyed after TearDown, and a later test would otherwise reach
        // a dead object.
        SetMaintenanceFactory(nullptr);
        SetDataConverterStatus(nullptr);
        SetUserSyncPage(nullptr);
        SetTemplateEngine(nullptr);
        unsetenv("HTTP_X_TORVIK_SESSIONLESS_REQUEST");
    }
    // Creates the page or replaces its text. The stream is a temporary, so the file is written and
    // closed at the end of the statement, before a following request can read it.
    void Page(const std::string& name, const std::string& text) {
        std::ofstream(program + "tva/page/" + name + ".html") << text;
    }
    // One whole request of the application's server; its response bytes.
    std::string RunRequest(HDBSystem& system) {
        HDBServer server(system);
        // The capture has to be in place before Run, which produces the output. The CGI variables
        // are not set here; the caller's ScopedCgiEnv must already exist.
        CapturedOutput out(server.GetRequest().GetResponse());
        std::string self = program + "db";
        // argv needs writable characters, which data() of a non-const string gives. The list ends
        // with a null pointer as for main, and the count 1 covers the program path only.
        char* argv[] = {self.data(), nullptr};
        server.Run(1, argv);
        return out.Bytes();
    }

    WindowDouble window;
    ConverterDouble converter;
    UserSyncPageDouble userSync;
    TextEngine engine;
};

// The error page by code; "ViewXML" (not empty) asks for the XML one whatever the code; the
// password pages show at once and leave the stored code 0.
TEST_F(AppServerTest, ErrorPagesByCodeAndViewXML) {
    // The rows sit on the borders of the ranges: 9999 still gives DBError, 10000 to 12999
    // DBErrorWarning, 13000 and 13001 DBErrorWarningDB. 102 has its own page although it lies in
    // the lowest range. Row 10111 with "ViewXML=1" shows that the password pages come before the
    // XML choice.
    struct Case {
        int32_t code;
        const char* query;
        const char* page;
        int32_t stored;
    } cases[] = {
        {102, "", "DBErrorBusy", 102},
        {102, "&ViewXML=1", "DBErrorXml", 102},
        {102, "&ViewXML=", "DBErrorBusy", 102},
        {501, "&viewxml=yes", "DBErrorXml", 501},
        {2, "", "DBError", 2},
        {501, "", "DBError", 501},
        {9999, "", "DBError", 9999},
        {10000, "", "DBErrorWarning", 10000},
        {12999, "", "DBErrorWarning", 12999},
        {13000, "", "DBErrorWarningDB", 13000},
        {13001, "", "DBErrorWarningDB", 13001},
        {10107, "", "DBPersonalPasswordLimit", 0},
        {10109, "", "DBPersonalPasswordLimitNotice", 0},
        {10110, "", "DBAdminPasswordLimit2", 0},
        {10111, "&ViewXML=1", "DBAdminPasswordLimitNotice", 0},
    };
    for (const Case& c : cases) {
        // The same page is rewritten for each row, so the request itself stays the same and only
        // the raised code changes.
        Page("Fail", "code " + std::to_string(c.code) + "\n");
        std::string query = "page=Fail&ct=1" + std::string(c.query);
        ScopedCgiEnv env({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query.c_str()}});
        HDBSystem system;
        std::string out = RunRequest(system);
        // The word " shown" ends the name, so "DBError shown" is not found in the output of
        // DBErrorWarning, whose name begins the same way.
        EXPECT_NE(out.find(std::string(c.page) + " shown"), std::string::npos) << c.code << c.query << "\n" << out;
        // The line end belongs to the search text; without it 102 would also be found in a longer
        // number that starts with 102. A stored 0 is sent as a header too.
        EXPECT_NE(out.find("X-Torvik-Error: " + std::to_string(c.stored) + "\r\n"), std::string::npos) << out;
        EXPECT_EQ(system.GetError(), c.stored) << c.code;
    }
}

// A user-sync request answers every failure with its XML page: a code as it is, a page it would
// have shown (a login page) as 10113 with the page's name as the user-sync page's message.
TEST_F(AppServerTest, UserSyncFailuresAnswerInXml) {
    // The row 10107 differs from an ordinary request: there the code shows a password page and
    // ends as 0, here it stays 10107 and gets the XML page. Even the name of an error page,
    // DBErrorBusy, is not shown but passed on as the message.
    struct Case {
        const char* fail;
        int32_t code;
        const char* message;
    } cases[] = {
        {"code 501", 501, ""},
        {"code 10107", 10107, ""},
        {"page DBLogin", 10113, "DBLogin"},
        {"page DBErrorBusy", 10113, "DBErrorBusy"},
    };
    for (const Case& c : cases) {
        Page("DBPellamUserSync", c.fail + std::string("\n"));
        // The double lives through all rows, so a name left by one row would otherwise be compared
        // in the next.
        userSync.message.clear();
        ScopedCgiEnv env({{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "0"}, {"QUERY_STRING", "page=DBPellamUserSync"}});
        HDBSystem system;
        std::string out = RunRequest(system);
        // The search text joins the last header, the empty line and the start of the page. It is
        // found only if the content type comes last and nothing stands in the body before the
        // error page.
        EXPECT_NE(out.find("Content-Type: application/xml\r\n\r\nDBPellamUserSyncError shown"), std::string::npos)
            << c.fail << "\n" << out;
        EXPECT_EQ(out.find("text/html"), std::string::npos) << out;
        EXPECT_EQ(out.find("Status: 302"), std::string::npos) << "answered, not redirected";
        EXPECT_EQ(system.GetError(), c.code) << c.fail;
        EXPECT_EQ(userSync.message, c.message) << c.fail;
    }
}

// During the window only the key's holder reaches the maintenance pages; the key is compared
// whole, and no key set lets no empty cookie through.
TEST_F(AppServerTest, MaintenanceGateWithAndWithoutTheKey) {
    // With the window closed a request passes without a cookie. With it open both the key and the
    // page count: "maint=k1" opens DBOptimize and Download in either case of letters, but not
    // DBIndex. "k1x" and "K1" fail because the key is compared at full length and with its case.
    struct Case {
        bool open;
        const char* key;
        const char* cookie;  // HTTP_COOKIE
        const char* page;
        bool passes;
    } cases[] = {
        {false, "k1", "", "DBIndex", true},
        {true, "k1", "", "DBIndex", false},
        {true, "k1", "", "DBOptimize", false},
        {true, "k1", "maint=k1", "DBOptimize", true},
        {true, "k1", "maint=k1", "dboptimize", true},
        {true, "k1", "maint=k1", "Download", true},
        {true, "k1", "maint=k1", "DBIndex", false},
        {true, "k1", "maint=k2", "DBOptimize", false},
        {true, "k1", "maint=k1x", "DBOptimize", false},
        {true, "k1", "maint=K1", "DBOptimize", false},
        {true, "k1", "other=k1", "DBOptimize", false},
        {true, "", "maint=", "DBOptimize", false},
    };
    for (const Case& c : cases) {
        window.open = c.open;
        window.key = c.key;
        std::string query = std::string("page=") + c.page;
        ScopedCgiEnv env({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query.c_str()}, {"HTTP_COOKIE", c.cookie}});
        SystemRequest request(program);
        // Calls the gate alone, without the rest of the request. RaisedCode gives 0 when nothing
        // is raised, which stands for a pass.
        int32_t code = RaisedCode([&] { request.server.CheckMaintenance(); });
        EXPECT_EQ(code, c.passes ? 0 : 10105) << c.cookie << " " << c.page << " open " << c.open;
        EXPECT_EQ(window.lastPath, program + "tva/data/maint");
        // The same key check serves the work that needs the key (the index repair).
        const bool holdsKey = *c.key != '\0' && std::string(c.cookie) == std::string("maint=") + c.key;
        // Holding the key depends neither on the window nor on the page: the row with "maint=k1"
        // and DBIndex is refused by the gate and still counts as holding it. An empty key is held
        // by nobody.
        EXPECT_EQ(request.server.HasMaintenanceKey(), holdsKey) << c.cookie;
    }
    // Through a whole request: the warning page with its code.
    window.open = true;
    window.key = "k1";
    ScopedCgiEnv env({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "page=DBIndex"}});
    HDBSystem system;
    std::string out = RunRequest(system);
    EXPECT_NE(out.find("X-Torvik-Error: 10105\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("DBErrorWarning shown"), std::string::npos) << out;
}

// Before any login: a conversion elsewhere shows its busy page; the pages without login skip it.
TEST_F(AppServerTest, ConverterBusyAndPagesWithoutLogin) {
    // The text does not begin with "page " or "code ", so TextEngine prints it instead of raising
    // something.
    Page("DBConvertBusy", "busy page\n");
    Page("DBRSS10", "feed\n");
    converter.busy = true;
    {
        ScopedCgiEnv env({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "page=DBIndex"}});
        HDBSystem system;
        std::string out = RunRequest(system);
        EXPECT_NE(out.find("busy page"), std::string::npos) << out;
        EXPECT_EQ(out.find("DBIndex shown"), std::string::npos) << out;
    }
    // The second request is about the skipped login alone, so the conversion must no longer be
    // reported as busy.
    converter.busy = false;
    ScopedCgiEnv env({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "page=DBRSS10"}});
    HDBSystem system;
    std::string out = RunRequest(system);
    EXPECT_NE(out.find("feed"), std::string::npos) << out;
    EXPECT_EQ(out.find("X-TorvikLogin"), std::string::npos) << "no login step, no user header";
}

// Every web request gets its session, except the help and download pages and a request the web
// server marks session-less.
TEST_F(AppServerTest, SessionForEveryRequestButTheExceptions) {
    // The two DBIndex rows differ only in the web server's mark, and the last two rows send no
    // mark, so the page name alone has to prevent the session. "download" in lower case counts as
    // well.
    struct Case {
        const char* page;
        bool sessionless;
        bool session;
    } cases[] = {
        {"DBIndex", false, true},
        {"DBIndex", true, false},
        {"DBHelp", false, false},
        {"download", false, false},
    };
    for (const Case& c : cases) {
        // Both branches are needed: SetUp has already set the variable, and the row before may
        // have changed it.
        if (c.sessionless) setenv("HTTP_X_TORVIK_SESSIONLESS_REQUEST", "1", 1);
        else unsetenv("HTTP_X_TORVIK_SESSIONLESS_REQUEST");
        std::string query = std::string("page=") + c.page;
        ScopedCgiEnv env({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query.c_str()}});
        SystemRequest request(program);
        request.server.AfterAuthenticate();
        // The session is checked on both sides, as an object in the system and as the cookie in
        // the response, so neither may appear without the other.
        EXPECT_EQ(request.system.GetSession() != nullptr, c.session) << c.page << " " << c.sessionless;
        EXPECT_EQ(request.CookieLines().find("DBSESSID=") != std::string::npos, c.session) << request.CookieLines();
    }
}

// The password-expiry marks of the session: the expired one holds every page but the password
// form's POST; the notice shows on one request and is gone for the next.
TEST_F(AppServerTest, PasswordExpiryMarksOfTheSession) {
    // With the mark from SetUp the requests would be session-less, and this test needs sessions
    // that carry over from one request to the next.
    unsetenv("HTTP_X_TORVIK_SESSIONLESS_REQUEST");
    // Makes a session in a request of its own, gives it the named mark and returns the cookie that
    // leads later requests to it. A null name leaves the session unmarked for comparison.
    auto sessionWith = [&](const char* name) {
        ScopedCgiEnv env({{"REQUEST_METHOD", "GET"}});
        SystemRequest request(program);
        HSession* session = request.system.GetOrCreateSession();
        EXPECT_NE(session, nullptr);
        if (name != nullptr) session->GetRoot()->SetProperty(name, Text("1"));
        // The checks run in other requests, so the mark has to be committed before this one ends.
        request.system.Commit();
        return "DBSESSID=" + session->id;
    };
    // Runs only the page check, in a new request that knows the session by its cookie alone, and
    // returns the raised code or 0. CONTENT_LENGTH is computed from the body, so "PasswordLimit=1"
    // is sent as 15.
    auto check = [&](const std::string& cookie, const char* method, const char* body, const char* query) {
        std::string length = std::to_string(std::string(body).size());
        ScopedCgiEnv env({{"REQUEST_METHOD", method}, {"HTTP_COOKIE", cookie.c_str()}, {"QUERY_STRING", query},
                          {"CONTENT_TYPE", "application/x-www-form-urlencoded"}, {"CONTENT_LENGTH", length.c_str()}});
        SystemRequest request(program, body);
        request.server.GetPage();
        return RaisedCode([&] { request.server.CheckPage(); });
    };
    std::string none = sessionWith(nullptr);
    EXPECT_EQ(check(none, "GET", "", "page=DBIndex"), 0);
    // All the checks down to the notice use this one session, so their order matters. The last one
    // still expects 10107 after a POST that passed: getting past the check does not remove the
    // mark.
    std::string expired = sessionWith("PasswordLimit");
    EXPECT_EQ(check(expired, "GET", "", "page=DBIndex"), 10107);
    EXPECT_EQ(check(expired, "GET", "", "page=DBIndex&PasswordLimit=1"), 10107) << "only the form's POST passes";
    EXPECT_EQ(check(expired, "POST", "PasswordLimit=0", "page=DBIndex"), 10107);
    EXPECT_EQ(check(expired, "POST", "PasswordLimit=1", "page=DBIndex"), 0);
    EXPECT_EQ(check(expired, "GET", "", "page=DBHelp"), 0) << "the help stays open";
    EXPECT_EQ(check(expired, "GET", "", "page=DBIndex"), 10107) << "until changed";
    // The two calls are the same, and the first one uses up the mark. The second gets 0 only
    // because the removal was kept beyond the first request.
    std::string notice = sessionWith("PasswordLimitNotice");
    EXPECT_EQ(check(notice, "GET", "", "page=DBIndex"), 10109);
    EXPECT_EQ(check(notice, "GET", "", "page=DBIndex"), 0) << "shown once";
    // A user-sync request is never held.
    std::string again = sessionWith("PasswordLimit");
    EXPECT_EQ(check(again, "GET", "", "page=DBPellamUserSync"), 0);
}

// A user-sync request passes only with the groupware account's shared-login ticket, and never
// while the users come from the connected Ombrel data.
TEST_F(AppServerTest, UserSyncLoginCheck) {
    MakeTestStore(DataPath("db.odb"), {"DB"});
    // A fixed time for both tickets and requests. An expiry equal to now still passes and now - 1
    // fails, so the last second counts as valid.
    const time_t now = 1700000000;
    // Builds a cookie value as a login server would, keyed with "sync key", the same text the loop
    // stores as "_OpenAuthPassword". EXPECT is used because the ASSERT macros cannot stand in a
    // function that returns a value.
    auto ticket = [&](const char* account, const char* domain, int64_t expiry) {
        std::string payload;
        EXPECT_TRUE(MakeOpenAuthPayload(account, domain, "login", expiry, payload));
        return MakeOpenAuthCookieValue(payload, HString("sync key"));
    };
    // The first row passes, and each later row changes one condition of it: expiry, account,
    // domain, page, mode, the setting, a missing value and last the Ombrel connection. That last
    // one has its own code, 10113 instead of 10112, even with a good ticket.
    struct Case {
        int32_t connect, enabled, mode;
        std::string query;
        std::string value;  // "<null>" for none
        int32_t code;       // 0: passes
    } cases[] = {
        {0, 1, 1, "page=DBPellamUserSync", ticket(kPlmSyncAccount, ".example.com", now), 0},
        {0, 1, 1, "page=DBPellamUserSync", ticket(kPlmSyncAccount, ".example.com", now - 1), 10112},
        {0, 1, 1, "page=DBPellamUserSync", ticket("someone", ".example.com", now), 10112},
        {0, 1, 1, "page=DBPellamUserSync", ticket(kPlmSyncAccount, ".other.com", now), 10112},
        {0, 1, 1, "page=DBIndex", ticket(kPlmSyncAccount, ".example.com", now), 10112},
        {0, 1, 2, "page=DBPellamUserSync", ticket(kPlmSyncAccount, ".example.com", now), 10112},
        {0, 0, 1, "page=DBPellamUserSync", ticket(kPlmSyncAccount, ".example.com", now), 10112},
        {0, 1, 1, "page=DBPellamUserSync", "<null>", 10112},
        {1, 1, 1, "page=DBPellamUserSync", ticket(kPlmSyncAccount, ".example.com", now), 10113},
    };
    for (const Case& c : cases) {
        {
            // The settings are written by a request of their own, which is committed and destroyed
            // at the end of the block, before the checked request is made. Each pass writes all of
            // them, so no row depends on the one before.
            SystemRequest setup(program);
            setup.system.OpenForWriting(StoreWriteSlot::DB);
            HObject* root = setup.system.GetObject("DB");
            ASSERT_NE(root, nullptr);
            root->SetProperty("ConnectOmbrel", Long(c.connect));
            root->SetProperty("EnableCommonAuth", Long(c.enabled));
            root->SetProperty("CommonAuthMode", Long(c.mode));
            root->SetProperty("_OpenAuthPassword", Text("sync key"));
            // Stored without the leading dot, while the accepted tickets carry ".example.com"; the
            // check has to allow for that difference.
            root->SetProperty("CommonAuthDomain", Text("example.com"));
            setup.system.Commit();
        }
        ScopedCgiEnv env({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", c.query.c_str()}});
        SystemRequest request(program);
        // Must come before the check, which would otherwise compare the ticket's expiry with
        // another time than the fixed now.
        request.system.SetRequestTime(now);
        // The table holds std::string, which cannot hold a null pointer, so the marker "<null>" is
        // turned into one here.
        const char* value = c.value == "<null>" ? nullptr : c.value.c_str();
        // The inner check runs only if the call returns, and then the result must be true: a
        // refusal comes as an exception, not as false.
        EXPECT_EQ(RaisedCode([&] { EXPECT_TRUE(request.server.CheckUserSyncLogin(value)); }), c.code)
            << c.query << " " << c.value;
    }
}

// Data of a version before 8.0 (or of none) send every page but "DBConvert" to the conversion.
TEST_F(AppServerTest, DataVersionCheck) {
    // "8.0" is the lowest version that passes. A missing version and an empty one are treated like
    // an old one. The row "dbconvert" shows that the page is recognised without regard to case, so
    // the conversion page does not send the user to itself.
    struct Case {
        const char* version;  // null: no "Version"
        const char* page;
        const char* raised;
    } cases[] = {
        {"8.0", "DBIndex", ""},     {"8.1", "DBIndex", ""},         {"7.9", "DBIndex", "DBConvert"},
        {nullptr, "DBIndex", "DBConvert"}, {"7.9", "dbconvert", ""}, {"", "DBIndex", "DBConvert"},
    };
    for (const Case& c : cases) {
        std::string query = std::string("page=") + c.page;
        ScopedCgiEnv env({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query.c_str()}});
        SystemRequest request(program);
        // A root whose only property is its "Version", when it has one.
        struct Root : HObject {
            HValue version;
            // Returns a reference, so the value has to be a member that lives as long as the root.
            // A root without a version answers with the empty member, just like any other name.
            const HValue& GetProperty(const char* name) override {
                return IsName(name, "Version") ? version : HValue::Empty();
            }
        } root;
        if (c.version != nullptr) root.version = Text(c.version);
        HObject* object = &root;
        EXPECT_EQ(RaisedPage([&] { request.server.CheckDataVersion(object); }), c.raised)
            << (c.version ? c.version : "none") << " " << c.page;
    }
}

// With the common login on in a mode other than 1, a guest is logged in by the other products'
// cookie "TK_CLOGIN" made with the setting "_CommonAuthPassword"; not in mode 1, not with the
// setting off, not for another value, and not for a login form ("_System").
class CommonLoginStepTest : public LoginTest {
protected:
    void SetUp() override {
        LoginTest::SetUp();
        // The double reports no conversion, so the login step under test is not cut short by the
        // busy page.
        SetDataConverterStatus(&converter);
        MakeUsers({{"sato", "pw"}});
        // The same text that the test passes to CookieFor for its good cookie; a cookie made with
        // "OTHER" does not fit it.
        SetSetting("_CommonAuthPassword", Text("KEY"), true);
    }
    void TearDown() override { SetDataConverterStatus(nullptr); }
    // The cookie value the login user "sato" gets for value.
    std::string CookieFor(const char* value) {
        // The cookie comes from a separate run without cookie and query, so the code that issues
        // it is the server's own. The login user is set first because the cookie is made for that
        // user.
        LoginRun run(program, "", "", kNow);
        HCollection* users = AsCollection(run.System().GetObject("Users"));
        run.System().SetLoginUser(users->GetByID(static_cast<int32_t>(ids["sato"])), "");
        EXPECT_TRUE(run.System().SetPersistentLoginCookie("TK_CLOGIN", value, "/app", 10, true));
        return run.SetCookieValue("TK_CLOGIN");
    }
    ConverterDouble converter;
};

TEST_F(CommonLoginStepTest, TheOtherModesCookieLogsAGuestIn) {
    // Both cookies belong to the same user and differ only in the value they were made with, so
    // the row with the other one fails for that reason alone.
    std::string ours = CookieFor("KEY"), other = CookieFor("OTHER");
    struct Case {
        int32_t enabled, mode;
        std::string cookie;
        const char* query;
        const char* account;
    } cases[] = {
        {1, 2, ours, "page=DBIndex", "sato"},
        {1, 0, ours, "page=DBIndex", "sato"},
        {1, 2, other, "page=DBIndex", ""},
        {1, 1, ours, "page=DBIndex", ""},
        {0, 2, ours, "page=DBIndex", ""},
        {1, 2, ours, "page=DBIndex&_System=Login", ""},
    };
    for (const Case& c : cases) {
        // The settings stay in the store from row to row, so both are written on every pass, and
        // before the run that reads them is made.
        SetSetting("EnableCommonAuth", Long(c.enabled), true);
        SetSetting("CommonAuthMode", Long(c.mode), true);
        LoginRun run(program, "TK_CLOGIN=" + c.cookie, c.query, kNow);
        run.request.server.Authenticate();
        EXPECT_EQ(run.LoginAccount(), c.account) << c.enabled << " " << c.mode << " " << c.query;
        bool in = *c.account != '\0';
        // The login is kept for the session, and the header names the user.
        EXPECT_EQ(run.Session("_UID") == std::to_string(ids["sato"]), in);
        EXPECT_EQ(run.Cookies().find("X-Torvik-User: " + std::to_string(ids["sato"])) != std::string::npos, in)
            << run.Cookies();
    }
}

}  // namespace
