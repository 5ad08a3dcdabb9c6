// The application's system object around its sessions: the session cookie, the form key that
// guards POST requests, the login state kept in the session (which moves the session to a new
// identifier), and the single login with the sibling program.
#include <filesystem>
#include <regex>

#include "tests/objstore/key_values.h"
#include "tests/server/system_fixture.h"

namespace {

namespace fs = std::filesystem;

class LoginStateTest : public ProgramFolderTest {
protected:
    // A session of this program made by a request of its own; its identifier.
    std::string MakeSession(const char* property = nullptr) {
        ScopedCgiEnv env({{"REQUEST_METHOD", "GET"}});
        SystemRequest request(program);
        HSession* session = request.system.GetOrCreateSession();
        EXPECT_NE(session, nullptr);
        if (session == nullptr) return std::string();
        if (property != nullptr) session->GetRoot()->SetProperty(property, Text("kept"));
        request.system.Commit();
        return session->id;
    }
    std::string SessionFile(const std::string& id) { return program + "tva/session/" + id; }
    static std::string CookieEnv(const std::string& id) { return "DBSESSID=" + id; }
};

const std::regex kHex32("[0-9a-f]{32}");

// The form key needs a session: none without one; with one it is 32 lower-case hex digits, made
// once and the same in every later request of that session, and another session has another.
TEST_F(LoginStateTest, FormKeyLivesInTheSession) {
    {
        ScopedCgiEnv env({{"REQUEST_METHOD", "GET"}});
        SystemRequest request(program);
        EXPECT_TRUE(request.system.GetProperty("MakeCSRFKey").IsEmpty());
        EXPECT_TRUE(request.system.GetProperty("makecsrfkey").IsEmpty());
    }
    std::string first = MakeSession(), second = MakeSession();
    std::string keys[2];
    for (int i = 0; i < 2; ++i) {
        std::string cookie = CookieEnv(i == 0 ? first : second);
        ScopedCgiEnv env({{"REQUEST_METHOD", "GET"}, {"HTTP_COOKIE", cookie.c_str()}});
        SystemRequest request(program);
        keys[i] = request.system.GetProperty("MakeCSRFKey").AsString();
        EXPECT_TRUE(std::regex_match(keys[i], kHex32)) << keys[i];
        request.system.Commit();
    }
    EXPECT_NE(keys[0], keys[1]);
    std::string cookie = CookieEnv(first);
    ScopedCgiEnv env({{"REQUEST_METHOD", "GET"}, {"HTTP_COOKIE", cookie.c_str()}});
    SystemRequest again(program);
    EXPECT_EQ(again.system.GetProperty("MakeCSRFKey").AsString(), keys[0]);
}

// "IsPost" lets a POST through only with the session's form key in "CSRFTicket"; a GET is no
// POST and is never checked; "IsPostNoCSRF" does not check.
TEST_F(LoginStateTest, PostNeedsTheFormKey) {
    std::string id = MakeSession();
    std::string key;
    {
        std::string cookie = CookieEnv(id);
        ScopedCgiEnv env({{"REQUEST_METHOD", "GET"}, {"HTTP_COOKIE", cookie.c_str()}});
        SystemRequest request(program);
        ASSERT_TRUE(request.system.GetFormKey(key, false));
        request.system.Commit();
        EXPECT_EQ(request.system.GetProperty("IsPost").AsInt(), 0);
    }
    std::string upper = key;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::string body;
        bool withSession;
        int32_t code;
    } cases[] = {
        {"page=X", true, 10103},
        {"CSRFTicket=", true, 10103},
        {"CSRFTicket=" + key.substr(0, 31), true, 10103},
        {"CSRFTicket=" + key + "0", true, 10103},
        {"CSRFTicket=" + upper, true, 10103},
        {"CSRFTicket=" + key, false, 10103},
        {"CSRFTicket=" + key, true, 0},
    };
    for (const Case& c : cases) {
        std::string cookie = c.withSession ? CookieEnv(id) : "";
        std::string length = std::to_string(c.body.size());
        ScopedCgiEnv env({{"REQUEST_METHOD", "POST"},
                          {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                          {"CONTENT_LENGTH", length.c_str()},
                          {"HTTP_COOKIE", cookie.c_str()}});
        SystemRequest request(program, c.body);
        EXPECT_EQ(request.system.GetProperty("IsPostNoCSRF").AsInt(), 1);
        int32_t isPost = -1;
        EXPECT_EQ(RaisedCode([&] { isPost = request.system.GetProperty("IsPost").AsInt(); }), c.code) << c.body;
        if (c.code == 0) {
            EXPECT_EQ(isPost, 1);
        }
    }
}

// The cookies a login writes, byte for byte: neither is readable by scripts, both stay home
// from requests other sites start, and both are "secure" when the web server says the request
// came over HTTPS.
TEST_F(LoginStateTest, LoginCookieLines) {
    struct Case {
        const char* https;  // null: not set
        const char* attributes;
    } cases[] = {
        {nullptr, "; HttpOnly; SameSite=Lax"},
        {"off", "; HttpOnly; SameSite=Lax"},
        {"on", "; secure; HttpOnly; SameSite=Lax"},
        {"ON", "; secure; HttpOnly; SameSite=Lax"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.https != nullptr ? c.https : "unset");
        ScopedCgiEnv env({{"REQUEST_METHOD", "GET"}, {"HTTPS", c.https}});
        SystemRequest request(program);
        request.system.SetRequestTime(1700000000);
        request.system.SetLoginState("12", "LOGINTEXT", false);
        HSession* session = request.system.GetSession();
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(request.CookieLines(), "Set-Cookie: DBSESSID=" + session->id + c.attributes +
                                             "\r\n"
                                             "Set-Cookie: DBLOGINID=12; expires=Sun, 19-Nov-2023 22:13:20 GMT" +
                                             c.attributes + "\r\n");
    }
}

// A login moves the session to a new identifier, keeping what the session held: the old
// identifier then opens nothing, the cookie names the new one, and the form key is new.
TEST_F(LoginStateTest, LoginMovesTheSessionToANewIdentifier) {
    std::string old = MakeSession("Color");
    std::string oldKey, moved;
    {
        // The form key shown on the login page, saved with the session.
        std::string cookie = CookieEnv(old);
        ScopedCgiEnv env({{"REQUEST_METHOD", "GET"}, {"HTTP_COOKIE", cookie.c_str()}});
        SystemRequest request(program);
        ASSERT_TRUE(request.system.GetFormKey(oldKey, false));
        request.system.Commit();
    }
    {
        std::string cookie = CookieEnv(old);
        ScopedCgiEnv env({{"REQUEST_METHOD", "GET"}, {"HTTP_COOKIE", cookie.c_str()}});
        SystemRequest request(program);
        std::string shown;
        ASSERT_TRUE(request.system.GetFormKey(shown, false));
        ASSERT_EQ(shown, oldKey);
        request.system.SetLoginState("12", "LOGINTEXT", false);
        HSession* session = request.system.GetSession();
        ASSERT_NE(session, nullptr);
        moved = session->id;
        EXPECT_NE(moved, old);
        EXPECT_STREQ(session->GetRoot()->GetProperty("Color").AsString(), "kept");
        EXPECT_STREQ(session->GetRoot()->GetProperty("_UID").AsString(), "12");
        std::string key;
        ASSERT_TRUE(request.system.GetFormKey(key, false));
        EXPECT_NE(key, oldKey);
        std::string login;
        EXPECT_TRUE(request.system.GetLoginText(login));
        EXPECT_EQ(login, "LOGINTEXT");
        const std::string& cookies = request.CookieLines();
        EXPECT_NE(cookies.find("Set-Cookie: DBSESSID=" + moved + "; HttpOnly; SameSite=Lax\r\n"), std::string::npos) << cookies;
        EXPECT_NE(cookies.find("Set-Cookie: DBLOGINID=12; expires="), std::string::npos) << cookies;
        request.system.Commit();
    }
    EXPECT_FALSE(fs::exists(SessionFile(old)));
    EXPECT_TRUE(fs::exists(SessionFile(moved)));
    std::string cookie = CookieEnv(old);
    ScopedCgiEnv env({{"REQUEST_METHOD", "GET"}, {"HTTP_COOKIE", cookie.c_str()}});
    SystemRequest stale(program);
    EXPECT_EQ(stale.system.GetSession(), nullptr) << "the identifier from before the login names nothing";
}

// Keeping the session keeps its identifier; an empty user identifier deletes the session; a
// request without a session gets one.
TEST_F(LoginStateTest, KeptDeletedAndNewSessions) {
    std::string id = MakeSession();
    {
        std::string cookie = CookieEnv(id);
        ScopedCgiEnv env({{"REQUEST_METHOD", "GET"}, {"HTTP_COOKIE", cookie.c_str()}});
        SystemRequest request(program);
        request.system.SetLoginState("5", "T", true);
        EXPECT_EQ(request.system.GetSession()->id, id);
        request.system.SetLoginState("", "", false);
        EXPECT_EQ(request.system.GetSession(), nullptr);
        EXPECT_NE(request.CookieLines().find("Set-Cookie: DBSESSID=; expires="), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(SessionFile(id)));
    ScopedCgiEnv env({{"REQUEST_METHOD", "GET"}});
    SystemRequest fresh(program);
    std::string login;
    EXPECT_FALSE(fresh.system.GetLoginText(login));
    fresh.system.SetLoginState("7", "T7", false);
    ASSERT_NE(fresh.system.GetSession(), nullptr);
    EXPECT_TRUE(fresh.system.GetLoginText(login));
    // A session-less request gets neither cookie.
    setenv("HTTP_X_TORVIK_SESSIONLESS_REQUEST", "1", 1);
    SystemRequest sessionless(program);
    sessionless.system.SetLoginState("8", "T8", false);
    EXPECT_EQ(sessionless.CookieLines(), "");
    unsetenv("HTTP_X_TORVIK_SESSIONLESS_REQUEST");
}

// A user who logs in or out while the common login runs in its shared-cookie mode gets the shared
// cookie (login or logout) for its account; in another mode, or as a guest, nothing is written.
// The header line names the user or says there is none.
TEST_F(LoginStateTest, SharedCookieAtLoginAndLogoutAndTheUserHeader) {
    MakeTestStore(program + "tva/data/db.odb", {"DB"});
    MakeTestStore(program + "tva/data/dbuser.odb", {"Users"});
    // A GET opens the stores for reading: the settings are stored before the request.
    auto stored = [](const std::string& path, const char* child, const std::function<void(HObject*)>& set) {
        HOdbDatabase store(0x10000, 4096);
        ASSERT_EQ(store.Open(path.c_str(), kStoreReadWrite, nullptr, 0, 0), 1);
        set(store.GetRootChild(child));
        ASSERT_EQ(store.Commit(1), 1);
    };
    stored(program + "tva/data/dbuser.odb", "Users", [](HObject* user) { user->SetProperty("Account", Text("sato")); });
    for (int32_t mode : {1, 0}) {
        stored(program + "tva/data/db.odb", "DB", [&](HObject* root) {
            root->SetProperty("EnableCommonAuth", Long(1));
            root->SetProperty("CommonAuthMode", Long(mode));
            root->SetProperty("_OpenAuthPassword", Text("shared key"));
            root->SetProperty("CommonAuthDomain", Text("example.com"));
            root->SetProperty("CommonAuthExpire", Long(30));
        });
        ScopedCgiEnv env({{"REQUEST_METHOD", "GET"}});
        SystemRequest request(program);
        request.system.AfterLogin();
        EXPECT_EQ(request.CookieLines(), "") << "nobody is logged in";
        request.system.WriteUserHeader();
        // A header line among the cookies: an error page, which drops the page text, keeps it.
        EXPECT_EQ(request.CookieLines(), "X-TorvikLogin: 1\n");
        EXPECT_EQ(request.server.GetRequest().GetResponse().GetPageText(), "");
        HObject* user = request.system.GetObject("Users");  // any stored object with an identifier
        request.system.SetLoginUser(user, "");
        request.system.AfterLogin();
        request.system.OnLogout();
        std::string cookies = request.CookieLines();
        size_t first = cookies.find("Set-Cookie: MZ_ENWVDJBI=");
        EXPECT_EQ(first != std::string::npos, mode == 1) << cookies;
        if (mode == 1) {
            EXPECT_NE(cookies.find("Set-Cookie: MZ_ENWVDJBI=", first + 1), std::string::npos) << "and the logout's";
            EXPECT_NE(cookies.find("; domain=.example.com"), std::string::npos) << cookies;
        }
        request.server.GetRequest().GetResponse().DropPage();
        request.system.WriteUserHeader();
        std::string line = "X-Torvik-User: " + std::to_string(user->GetID()) + "\n";
        std::string headers = request.CookieLines();
        ASSERT_GE(headers.size(), line.size());
        EXPECT_EQ(headers.substr(headers.size() - line.size()), line);
        EXPECT_EQ(request.server.GetRequest().GetResponse().GetPageText(), "");
    }
}

// ---- single login with the sibling program

class SingleLoginTest : public LoginStateTest {
protected:
    void SetUp() override {
        LoginStateTest::SetUp();
        ASSERT_EQ(MakeDirectory((program + "tk5/module").c_str(), 1), 1);
        WriteFileBytes(program + "tk5/module/Tolva", "");
    }
    // A session of the sibling program; its identifier.
    std::string MakeSiblingSession() {
        HSession* session = HSession::Create(GetSessionManager(), program + "tk5/session", "");
        EXPECT_NE(session, nullptr);
        std::string id = session->id;
        HSession::Save(session);
        delete session;
        return id;
    }
};

// The marker file switches the cookies to the sibling's names; a sibling's session makes this
// program's session of the same identifier, which a login keeps.
TEST_F(SingleLoginTest, SharesTheSiblingsSessionIdentifier) {
    std::string sibling = MakeSiblingSession();
    std::string cookie = "PXSESSID=" + sibling;
    ScopedCgiEnv env({{"REQUEST_METHOD", "GET"}, {"HTTP_COOKIE", cookie.c_str()}});
    SystemRequest request(program);
    EXPECT_STREQ(request.system.GetLoginCookieName(), "PXLOGINID");
    EXPECT_STREQ(request.system.GetSessionCookieName(), "PXSESSID");
    EXPECT_EQ(request.system.GetProperty("IsAddOn").AsInt(), 1);
    EXPECT_TRUE(request.system.IsReservedCookieName("pxsessid"));
    ASSERT_NE(request.system.GetObject("PXSession"), nullptr);
    HSession* own = request.system.GetSession();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->id, sibling);
    EXPECT_TRUE(fs::exists(SessionFile(sibling)));
    request.system.SetLoginState("3", "T3", false);
    EXPECT_EQ(request.system.GetSession()->id, sibling) << "the sibling's identifier is kept";
    EXPECT_NE(request.CookieLines().find("Set-Cookie: PXLOGINID=3; expires="), std::string::npos);
}

// The hand-over: a new sibling session in "tk5/session" named by the single-login cookie, an
// entry in its list "SingleLogin" with this program's way back, and the request's own session
// gone.
TEST_F(SingleLoginTest, PrepareSingleLoginLeavesAnEntryForTheSibling) {
    std::string own = MakeSession();
    std::string cookie = "PXSESSID=" + own;
    ScopedCgiEnv env({{"REQUEST_METHOD", "GET"},
                      {"QUERY_STRING", "page=DBLogin&DID=4"},
                      {"SCRIPT_NAME", "/app/db"},
                      {"HTTP_COOKIE", cookie.c_str()}});
    SystemRequest request(program);
    request.server.SetProgramFileName("db");
    request.system.PrepareSingleLogin();
    std::string text = request.system.GetProperty("PXSingleLoginCookie").AsString();
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, std::regex("PXSINGLELOGIN=([0-9a-f]{48}); path=/app/"))) << text;
    int32_t entryId = request.system.GetProperty("PXSingleLoginID").AsInt();
    EXPECT_GT(entryId, 0);
    EXPECT_STREQ(request.system.GetProperty("PXServer").AsString(), "px.exe");
    EXPECT_FALSE(fs::exists(SessionFile(own))) << "the request's own session is deleted";
    HOdbDatabase store(256, 4096);
    HFileException status;
    ASSERT_EQ(store.Open((program + "tk5/session/" + match[1].str()).c_str(), kStoreReadOnly, &status, 0, 0), 1);
    HCollection* list = AsCollection(store.GetRootChild("SingleLogin"));
    ASSERT_NE(list, nullptr);
    HObject* entry = list->GetByID(entryId);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->GetProperty("ProductName").AsString(), "Tolva");
    EXPECT_STREQ(entry->GetProperty("RedirectURL").AsString(), "db?_redirect=1&page=DBLogin&DID=4");
}

// Without the marker, or on the way back ("_redirect"), nothing is handed over.
TEST_F(LoginStateTest, NoHandOverWithoutSingleLogin) {
    ScopedCgiEnv env({{"REQUEST_METHOD", "GET"}});
    SystemRequest request(program);
    EXPECT_STREQ(request.system.GetSessionCookieName(), "DBSESSID");
    EXPECT_EQ(request.system.GetProperty("IsAddOn").AsInt(), 0);
    request.system.PrepareSingleLogin();
    EXPECT_TRUE(request.system.GetProperty("PXSingleLoginID").IsEmpty());
    EXPECT_TRUE(request.system.GetProperty("PXSingleLoginCookie").IsEmpty());
    EXPECT_FALSE(fs::exists(program + "tk5"));
}

}  // namespace
