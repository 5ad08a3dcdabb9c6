// Logins through lighttpd with curl's cookie jars: by account and by identifier, logout, the
// password change and expiry, the database administrator, and the shared login cookie checked
// against python3's hmac, hashlib, base64 and urllib. The templates of tests/e2e/pages show the
// login state ("Who"), change the password ("ChangePassword") and guard a page ("AdminOnly").
#include <fstream>
#include <memory>
#include <sstream>

#include "server/session.h"
#include "tests/e2e/lighttpd_fixture.h"
#include "tests/e2e/stores.h"
#include "tests/support/python_oracle.h"

namespace {

using e2e::LighttpdTest;
using e2e::UserSpec;

constexpr time_t kDay = 86400;


class LoginTest : public LighttpdTest {
protected:
    // A new browser: a cookie jar of its own.
    std::string NewJar() { return (pages.Root() / ("jar" + std::to_string(++m_jars))).string(); }
    // The response, headers included, to a GET from the browser of jar; extra curl arguments
    // come first.
    std::string Get(const std::string& jar, const std::string& query, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"-i", "-b", jar, "-c", jar};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(Url("/db?" + query));
        return Curl(args).out;
    }
    std::string Post(const std::string& jar, const std::string& body) {
        return Curl({"-i", "-b", jar, "-c", jar, "--data", body, Url("/db")}).out;
    }
    // The form key the browser of jar is shown on a page (its first request makes its session).
    std::string Ticket(const std::string& jar) {
        const std::string page = Get(jar, "page=FormKey");
        const size_t at = page.find("key=");
        return at == std::string::npos ? std::string() : page.substr(at + 4, page.find(';', at) - at - 4);
    }
    // The login form, posted with the key its page showed: an empty password is sent as one (a
    // query string drops it).
    std::string LoginWith(const std::string& jar, const std::string& arguments) {
        return Post(jar, "page=Who&_System=Login&_Login=1&CSRFTicket=" + Ticket(jar) + "&" + arguments);
    }
    std::string AdminLogin(const std::string& jar, const std::string& password) {
        return Get(jar, "page=Who&_System=Admin&CSRFTicket=" + Ticket(jar) + "&Password=" + password);
    }
    std::string Login(const std::string& jar, const std::string& account, const std::string& password) {
        return LoginWith(jar, "_Account=" + account + "&Password=" + password);
    }
    // A value of the session that the browser of jar holds, read from the session's file; the
    // login's own values are not shown to templates.
    std::string SessionValue(const std::string& jar, const char* name) {
        std::ifstream in(jar);
        std::string line, id;
        while (std::getline(in, line)) {
            std::vector<std::string> fields;
            std::istringstream split(line);
            for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
            if (fields.size() == 7 && fields[5] == "DBSESSID") id = fields[6];
        }
        if (id.empty()) return "<no session>";
        std::unique_ptr<HSession> session(HSession::Open(GetSessionManager(), id, (root / "tva/session").string(), nullptr));
        if (!session) return "<no session>";
        return session->GetRoot()->GetProperty(name).AsString();
    }
    e2e::fs::path Data() const { return root / "tva/data"; }

private:
    int m_jars = 0;
};

std::string ErrorOf(const std::string& response) {
    size_t at = response.find("X-Torvik-Error: ");
    if (at == std::string::npos) return "none";
    return response.substr(at + 16, response.find('\r', at) - at - 16);
}

bool Shows(const std::string& response, const std::string& text) { return response.find(text) != std::string::npos; }

// What tells the password pages that the server shows in place of the one asked for apart.
constexpr const char* kPersonalExpired = "name=\"page\" value=\"DBPersonalPasswordLimit\">";
constexpr const char* kPersonalNotice = "name=\"page\" value=\"DBPersonalPasswordLimitNotice\">";
constexpr const char* kAdminExpired = "name=\"page\" value=\"DBAdminPasswordLimit2\">";
constexpr const char* kAdminNotice = "id=\"tv_change\" href=\"db?page=DBAdminPassword\"";

// ---- login and logout

TEST_F(LoginTest, LoginByAccountAndByIdRightAndWrong) {
    auto ids = e2e::MakeUsers(root, {{"taro", "pw"}, {"jiro", ""}});
    std::string taro = std::to_string(ids[0]), jiro = std::to_string(ids[1]);
    struct Case {
        std::string arguments;
        const char* user;  // null: refused with 10101
        std::string id;
    } cases[] = {
        {"_Account=taro&Password=pw", "taro", taro},
        {"_ID=" + taro + "&Password=pw", "taro", taro},
        {"_Account=jiro&Password=", "jiro", jiro},
        {"_Account=taro&Password=bad", nullptr, ""},
        {"_Account=taro&Password=", nullptr, ""},
        {"_Account=taro", nullptr, ""},
        {"_Account=nobody&Password=pw", nullptr, ""},
        {"_Account=&Password=pw", nullptr, ""},
        {"_ID=" + taro + "&Password=PW", nullptr, ""},
        {"_ID=99999&Password=pw", nullptr, ""},
        {"_ID=" + jiro + "&Password=x", nullptr, ""},
    };
    for (const Case& c : cases) {
        std::string jar = NewJar();
        std::string login = LoginWith(jar, c.arguments);
        std::string next = Get(jar, "page=Who");
        if (c.user != nullptr) {
            EXPECT_EQ(ErrorOf(login), "none") << c.arguments << "\n" << login;
            EXPECT_TRUE(Shows(login, "user=" + std::string(c.user) + ";")) << login;
            EXPECT_TRUE(Shows(login, "Set-Cookie: DBLOGINID=" + c.id + ";")) << login;
            // The next request finds the login again in its session.
            EXPECT_TRUE(Shows(next, "user=" + std::string(c.user) + ";")) << next;
            EXPECT_EQ(SessionValue(jar, "_UID"), c.id);
            EXPECT_TRUE(Shows(next, "X-Torvik-User: " + c.id + "\r\n")) << next;
        } else {
            EXPECT_EQ(ErrorOf(login), "10101") << c.arguments << "\n" << login;
            EXPECT_FALSE(Shows(next, "user=")) << c.arguments << "\n" << next;
            EXPECT_TRUE(Shows(next, "X-TorvikLogin: 1\r\n")) << next;
        }
    }
}

TEST_F(LoginTest, LogoutClearsTheCookiesAndTheSessionValues) {
    e2e::MakeUsers(root, {{"taro", "pw"}});
    std::string jar = NewJar();
    ASSERT_TRUE(Shows(Login(jar, "taro", "pw"), "user=taro;"));
    EXPECT_NE(SessionValue(jar, "_UID"), "");
    EXPECT_NE(SessionValue(jar, "_Login"), "");
    std::string out = Get(jar, "page=Who&_System=Login&_Logout=1");
    EXPECT_FALSE(Shows(out, "user=")) << out;
    for (const char* cookie : {"Admin", "DBAdmin", "Login", "MyLink"})
        EXPECT_TRUE(Shows(out, std::string("Set-Cookie: ") + cookie + "=;")) << cookie << "\n" << out;
    // The session stays, without the login's values.
    EXPECT_EQ(SessionValue(jar, "_UID"), "");
    EXPECT_EQ(SessionValue(jar, "_Login"), "");
    std::string next = Get(jar, "page=Who");
    EXPECT_FALSE(Shows(next, "user=")) << next;
    EXPECT_TRUE(Shows(next, "X-TorvikLogin: 1\r\n")) << next;
}

// Neither login is taken without the form key of the browser's own session: another site's page
// cannot log a browser in under an account of its choosing.
TEST_F(LoginTest, LoginsNeedTheFormKey) {
    e2e::MakeUsers(root, {{"taro", "pw"}});
    std::ofstream(Data() / "dbadmin", std::ios::binary) << e2e::PasswordDigest("adminpw") << ":0\r\nAll\r\nGuest\r\n";
    const std::string other = Ticket(NewJar());
    for (const std::string& ticket : {std::string(), std::string("CSRFTicket=&"), "CSRFTicket=" + other + "&"}) {
        std::string jar = NewJar();
        Ticket(jar);
        std::string user = Post(jar, "page=Who&_System=Login&_Login=1&" + ticket + "_Account=taro&Password=pw");
        EXPECT_EQ(ErrorOf(user), "10103") << ticket << "\n" << user;
        EXPECT_FALSE(Shows(Get(jar, "page=Who"), "user=")) << ticket;
        std::string admin = Post(jar, "page=Who&_System=Admin&" + ticket + "Password=adminpw");
        EXPECT_EQ(ErrorOf(admin), "10103") << ticket << "\n" << admin;
        EXPECT_FALSE(Shows(admin, "Set-Cookie: DBAdmin=")) << admin;
    }
    EXPECT_TRUE(Shows(Login(NewJar(), "taro", "pw"), "user=taro;"));
    EXPECT_EQ(ErrorOf(AdminLogin(NewJar(), "adminpw")), "none");
}

// Five wrong passwords for an account refuse its logins (the right password too) with their own
// code, and write one system-log entry; another account from the same address still logs in.
// The administrator's login likewise.
TEST_F(LoginTest, GuessingLocksTheLoginOut) {
    e2e::MakeUsers(root, {{"taro", "pw"}, {"jiro", "pw"}});
    std::ofstream(Data() / "dbadmin", std::ios::binary) << e2e::PasswordDigest("adminpw") << ":0\r\nAll\r\nGuest\r\n";
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ErrorOf(Login(NewJar(), "taro", "guess" + std::to_string(i))), "10101") << i;
    const std::string entry = e2e::LastSyslogEntry(root);
    EXPECT_EQ(entry.substr(entry.find(':')), ":40:");
    std::string refused = Login(NewJar(), "taro", "pw");
    EXPECT_EQ(ErrorOf(refused), "10118") << refused;
    EXPECT_FALSE(Shows(refused, "user=taro;"));
    EXPECT_EQ(ErrorOf(Login(NewJar(), "taro", "guess")), "10118");
    EXPECT_EQ(e2e::LastSyslogEntry(root), entry) << "one entry for the refusal, not one per attempt";
    EXPECT_TRUE(Shows(Login(NewJar(), "jiro", "pw"), "user=jiro;"));

    for (int i = 0; i < 5; ++i) EXPECT_EQ(ErrorOf(AdminLogin(NewJar(), "guess")), "10202") << i;
    EXPECT_EQ(ErrorOf(AdminLogin(NewJar(), "adminpw")), "10118");
    const std::string admin = e2e::LastSyslogEntry(root);
    EXPECT_NE(admin, entry);
    EXPECT_EQ(admin.substr(admin.find(':')), ":40:");
}

// ---- passwords

TEST_F(LoginTest, PasswordChangeRules) {
    e2e::MakeSettings(root, [](HObject*, HObject* system) { system->SetProperty("PasswordLimitLength", LongValue(4)); });
    e2e::MakeUsers(root, {{"taro", "old1"}});
    std::string jar = NewJar();
    ASSERT_TRUE(Shows(Login(jar, "taro", "old1"), "user=taro;"));
    const std::string p64(64, 'p'), p65(65, 'q');
    struct Case {
        std::string current, password, retype;
        const char* error;  // "none": changed
    } cases[] = {
        {"", "abcd", "abcd", "10119"},                                 // no current password
        {"old2", "abcd", "abcd", "10119"},                             // a wrong current password
        {"old1", "abc", "abc", "10106"},                               // shorter than the setting
        {"old1", "", "", "10106"},                                     // empty
        {"old1", "abcd", "abce", "10203"},                             // the repetition differs
        {"old1", "old1", "old1", "10108"},                             // the same as before
        {"old1", "***************", "---------------", "10108"},       // the form's placeholders
        {"old1", p65, p65, "10201"},                                   // 65 bytes
        {"old1", p64, p64, "none"},                                    // 64 bytes
    };
    for (const Case& c : cases) {
        std::string out = Post(jar, "page=ChangePassword&rw=of&OldPassword=" + c.current + "&Password=" + c.password +
                                        "&Retype=" + c.retype);
        EXPECT_EQ(ErrorOf(out), c.error) << c.password << "\n" << out;
    }
    // Still logged in with the new digest; the new password logs in, the old one no more.
    EXPECT_TRUE(Shows(Get(jar, "page=Who"), "user=taro;"));
    EXPECT_TRUE(Shows(Login(NewJar(), "taro", p64), "user=taro;"));
    EXPECT_EQ(ErrorOf(Login(NewJar(), "taro", "old1")), "10101");
}

TEST_F(LoginTest, ExpiryHoldsUntilChangedAndTheNoticeShowsOnce) {
    e2e::MakeSettings(root, [](HObject*, HObject* system) {
        system->SetProperty("PasswordLimit", LongValue(1));
        system->SetProperty("PasswordLimitValue", LongValue(30));
        system->SetProperty("PasswordLimitNotice", LongValue(1));
        system->SetProperty("PasswordLimitNoticeValue", LongValue(5));
    });
    time_t now = std::time(nullptr);
    e2e::MakeUsers(root, {{"old", "pw", now - 31 * kDay}, {"soon", "pw", now - 27 * kDay}, {"fresh", "pw", now - kDay}});

    // Expired: the login and every page after it show the expiry page, but the change form.
    std::string jar = NewJar();
    EXPECT_TRUE(Shows(Login(jar, "old", "pw"), kPersonalExpired));
    std::string held = Get(jar, "page=Who");
    EXPECT_TRUE(Shows(held, kPersonalExpired)) << held;
    EXPECT_FALSE(Shows(held, "user=old;")) << held;
    std::string changed = Post(jar, "page=ChangePassword&PasswordLimit=1&rw=of&OldPassword=pw&Password=new1&Retype=new1");
    EXPECT_EQ(ErrorOf(changed), "none") << changed;
    EXPECT_TRUE(Shows(Get(jar, "page=Who"), "user=old;"));

    // About to expire: the notice at the login, once more on the next page, then the pages.
    jar = NewJar();
    EXPECT_TRUE(Shows(Login(jar, "soon", "pw"), kPersonalNotice));
    EXPECT_TRUE(Shows(Get(jar, "page=Who"), kPersonalNotice));
    std::string after = Get(jar, "page=Who");
    EXPECT_TRUE(Shows(after, "user=soon;")) << after;
    EXPECT_TRUE(Shows(after, "notice=;")) << after;

    jar = NewJar();
    EXPECT_TRUE(Shows(Login(jar, "fresh", "pw"), "user=fresh;"));
}

// ---- the database administrator

TEST_F(LoginTest, DatabaseAdministratorLogin) {
    auto ids = e2e::MakeUsers(root, {{"taro", "pw"}, {"jiro", "pw"}});
    auto dbadmin = [&](time_t changed) {
        std::ofstream(Data() / "dbadmin", std::ios::binary)
            << e2e::PasswordDigest("adminpw") << ":" << changed << "\r\n" << ids[0] << "\r\n";
    };
    auto settings = [&](int32_t lifetime, int32_t notice) {
        e2e::fs::remove(Data() / "db.odb");
        e2e::MakeSettings(root, [&](HObject*, HObject* system) {
            system->SetProperty("PasswordLimit", LongValue(lifetime != 0 ? 1 : 0));
            system->SetProperty("PasswordLimitValue", LongValue(lifetime));
            system->SetProperty("PasswordLimitNotice", LongValue(notice != 0 ? 1 : 0));
            system->SetProperty("PasswordLimitNoticeValue", LongValue(notice));
        });
    };
    time_t now = std::time(nullptr);
    dbadmin(now);
    settings(0, 0);
    auto adminLogin = [&](const std::string& jar, const std::string& password) { return AdminLogin(jar, password); };

    std::string jiro = NewJar();
    ASSERT_TRUE(Shows(Login(jiro, "jiro", "pw"), "user=jiro;"));
    EXPECT_EQ(ErrorOf(adminLogin(jiro, "adminpw")), "13775") << "not among the administrators";

    std::string taro = NewJar();
    ASSERT_TRUE(Shows(Login(taro, "taro", "pw"), "user=taro;"));
    EXPECT_EQ(ErrorOf(adminLogin(taro, "wrong")), "10202");
    EXPECT_EQ(ErrorOf(adminLogin(taro, "")), "10202");
    // Not yet logged in as administrator: the administrator's login page instead.
    std::string refused = Get(taro, "page=AdminOnly");
    EXPECT_TRUE(Shows(refused, "DBLoginAdmin")) << refused;
    EXPECT_FALSE(Shows(refused, "admin page")) << refused;
    std::string in = adminLogin(taro, "adminpw");
    EXPECT_EQ(ErrorOf(in), "none") << in;
    EXPECT_TRUE(Shows(in, "Set-Cookie: DBAdmin=")) << in;
    EXPECT_TRUE(Shows(in, "; HttpOnly")) << in;
    EXPECT_EQ(e2e::LastSyslogEntry(root).substr(e2e::LastSyslogEntry(root).find(':')), ":25:");
    EXPECT_TRUE(Shows(Get(taro, "page=AdminOnly"), "admin page"));

    // Expired: the administrator's page holds until the password is changed.
    dbadmin(now - 31 * kDay);
    settings(30, 5);
    taro = NewJar();
    ASSERT_TRUE(Shows(Login(taro, "taro", "pw"), "user=taro;"));
    EXPECT_TRUE(Shows(adminLogin(taro, "adminpw"), kAdminExpired));
    EXPECT_TRUE(Shows(Get(taro, "page=Who"), "adminlimit=1;"));
    EXPECT_TRUE(Shows(Get(taro, "page=AdminOnly"), kAdminExpired));

    // About to expire: the notice once.
    dbadmin(now - 27 * kDay);
    taro = NewJar();
    ASSERT_TRUE(Shows(Login(taro, "taro", "pw"), "user=taro;"));
    EXPECT_TRUE(Shows(adminLogin(taro, "adminpw"), kAdminNotice));
    EXPECT_TRUE(Shows(Get(taro, "page=AdminOnly"), "admin page"));
}

// ---- the shared login cookie

constexpr const char* kCookie = "MZ_ENWVDJBI";
const std::string kKey = "shared key";
constexpr int32_t kLifetime = 1800;  // "CommonAuthExpire" 30 minutes

std::string HexOf(const std::string& text) { return text.empty() ? "-" : oracle::Hex(text); }

// A cookie value made by python: account, domain field, kind and expiry, signed with key.
std::string PythonCookie(const std::string& account, const std::string& domain, const std::string& kind,
                         int64_t expiry, bool upper = false, const std::string& key = kKey) {
    std::string line = "make " + HexOf(key) + " " + HexOf(account) + " " + HexOf(domain) + " " + HexOf(kind) + " " +
                       std::to_string(expiry) + " " + (upper ? "1" : "0") + "\n";
    auto rows = oracle::Rows(oracle::Tool("shared_cookie_oracle.py") + " /dev/stdin", line);
    return rows.size() == 1 && rows[0].size() == 1 ? rows[0][0] : std::string();
}

// The shared cookie a response sets, as python reads it: "ok account domain kind expiry" with
// the texts in hex; "none" without one.
std::string PythonReading(const std::string& response) {
    std::string head = std::string("Set-Cookie: ") + kCookie + "=";
    size_t at = response.rfind(head);
    if (at == std::string::npos) return "none";
    size_t start = at + head.size();
    std::string value = response.substr(start, response.find_first_of(";\r", start) - start);
    auto rows = oracle::Rows(oracle::Tool("shared_cookie_oracle.py") + " /dev/stdin",
                             "verify " + HexOf(kKey) + " " + HexOf(value) + "\n");
    return rows.size() == 1 && rows[0].size() == 1 ? rows[0][0] : "unreadable";
}

class SharedCookieTest : public LoginTest {
protected:
    void Configure() {
        e2e::MakeSettings(root, [](HObject* db, HObject*) {
            db->SetProperty("EnableCommonAuth", LongValue(1));
            db->SetProperty("CommonAuthMode", LongValue(1));
            db->SetProperty("_OpenAuthPassword", TextValue(kKey.c_str()));
            db->SetProperty("CommonAuthDomain", TextValue("example.com"));
            db->SetProperty("CommonAuthExpire", LongValue(kLifetime / 60));
        });
        e2e::MakeUsers(root, {{"taro", "pw"}, {"jiro", "pw"}});
    }
    std::string WithCookies(const std::string& jar, const std::string& cookies) {
        return Get(jar, "page=Who", {"-b", cookies});
    }
};

TEST_F(SharedCookieTest, PythonsCookiesPassAndTheFaultyOnesAreRefused) {
    Configure();
    time_t now = std::time(nullptr);
    const std::string domain = ".example.com";
    struct Case {
        const char* what;
        std::string cookies;
        const char* user;  // null: nobody logged in
    } cases[] = {
        {"python's cookie", PythonCookie("taro", domain, "login", now + 600), "taro"},
        {"upper-case hex", PythonCookie("taro", domain, "login", now + 600, true), nullptr},
        {"foreign domain", PythonCookie("taro", ".other.com", "login", now + 600), nullptr},
        {"expiry one second early", PythonCookie("taro", domain, "login", now - 1), nullptr},
        {"logout", PythonCookie("taro", domain, "logout", now + 600), nullptr},
        {"another key", PythonCookie("taro", domain, "login", now + 600, false, "other key"), nullptr},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.cookies.empty()) << c.what;
        std::string out = WithCookies(NewJar(), std::string(kCookie) + "=" + c.cookies);
        if (c.user != nullptr) {
            EXPECT_TRUE(Shows(out, "user=" + std::string(c.user) + ";")) << c.what << "\n" << out;
            EXPECT_TRUE(Shows(out, "Set-Cookie: DBLOGINID=")) << out;
        } else {
            EXPECT_FALSE(Shows(out, "user=")) << c.what << "\n" << out;
        }
    }
}

// The walk over several values of the name: a foreign one is passed over and the next decides;
// a value of this domain whose account has no user ends the walk without a login.
TEST_F(SharedCookieTest, TheWalkOverSeveralValues) {
    Configure();
    time_t now = std::time(nullptr);
    std::string taro = PythonCookie("taro", ".example.com", "login", now + 600);
    std::string foreign = PythonCookie("jiro", ".other.com", "login", now + 600);
    std::string nobody = PythonCookie("nobody", ".example.com", "login", now + 600);
    std::string name = std::string(kCookie) + "=";
    EXPECT_TRUE(Shows(WithCookies(NewJar(), name + foreign + "; " + name + taro), "user=taro;"));
    EXPECT_FALSE(Shows(WithCookies(NewJar(), name + nobody + "; " + name + taro), "user="));
}

// Our cookie verifies in python, and every authenticated request slides its expiry forward.
TEST_F(SharedCookieTest, OursVerifyInPythonAndTheExpirySlides) {
    Configure();
    std::string jar = NewJar();
    time_t before = std::time(nullptr);
    std::string first = Login(jar, "taro", "pw");
    time_t after = std::time(nullptr);
    ASSERT_TRUE(Shows(first, "user=taro;")) << first;
    auto expiryOf = [](const std::string& reading) {
        std::istringstream fields(reading);
        std::string ok, account, domain, kind;
        int64_t expiry = 0;
        fields >> ok >> account >> domain >> kind >> expiry;
        EXPECT_EQ(ok + " " + account + " " + domain + " " + kind,
                  "1 " + HexOf("taro") + " " + HexOf(".example.com") + " " + HexOf("login"))
            << reading;
        return expiry;
    };
    int64_t issued = expiryOf(PythonReading(first));
    EXPECT_GE(issued, before + kLifetime);
    EXPECT_LE(issued, after + kLifetime);
    // The next request carries the cookie back and gets a fresh one.
    std::string cookie = first.substr(first.rfind(std::string("Set-Cookie: ") + kCookie + "=") + 12);
    cookie = cookie.substr(0, cookie.find(';'));
    time_t again = std::time(nullptr);
    std::string second = WithCookies(jar, cookie);
    ASSERT_TRUE(Shows(second, "user=taro;")) << second;
    int64_t slid = expiryOf(PythonReading(second));
    EXPECT_GE(slid, again + kLifetime);
    EXPECT_GE(slid, issued);
    // A logout elsewhere ends this login too, with a logout cookie of our own domain.
    std::string logout = WithCookies(jar, std::string(kCookie) + "=" +
                                              PythonCookie("taro", ".example.com", "logout", again + 600));
    EXPECT_FALSE(Shows(logout, "user=")) << logout;
    EXPECT_EQ(PythonReading(logout).substr(0, 2), "1 ") << logout;
    EXPECT_TRUE(Shows(PythonReading(logout), HexOf("logout"))) << logout;
}

}  // namespace
