// The login rules: logging in by account and by identifier, the login text that carries the
// login from request to request, logout, password changes and their rules, password expiry,
// the database administrator's login and password, and the common login cookie "TK_CLOGIN"
// (checked against python3's hashlib).
#include <filesystem>

#include "objstore/map.h"
#include "server/administrators.h"
#include "tests/server/login_fixture.h"
#include "tests/support/python_oracle.h"
#include "tests/support/raised_code.h"
#include "tktools/scramble.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kDay = 86400;

std::string Scrambled(const std::string& text) {
    HString out;
    EXPECT_EQ(EncodeScrambledHex(out, text.c_str(), 5), 1);
    return out.GetText();
}

std::string Unscrambled(const std::string& text) {
    HString out;
    EXPECT_EQ(DecodeScrambledHex(out, text.c_str(), nullptr), 1) << text;
    return out.GetText();
}

class LoginRulesTest : public LoginTest {
protected:
    void SetUp() override {
        LoginTest::SetUp();
        MakeUsers({{"sato", "secret"}, {"suzuki", ""}});
    }
    std::string Id(const char* account) { return std::to_string(ids[account]); }
    // The login command of a request; the session cookie it leaves ("" when none).
    std::string LogIn(const std::string& body, std::string* outcome = nullptr, std::string* account = nullptr) {
        LoginRun run(program, "", "", kNow, body);
        std::string raised = RaisedOutcome([&] {
            run.System().AuthenticateFromCookie();
            run.System().DoLoginCommand();
        });
        if (outcome != nullptr) *outcome = raised;
        if (account != nullptr) *account = run.LoginAccount();
        if (raised.empty()) run.System().Commit();
        return SessionCookie(run);
    }
    // Who a later request with these cookies is logged in as.
    std::string LoggedInWith(const std::string& cookies) {
        LoginRun run(program, cookies, "", kNow + 60);
        run.System().AuthenticateFromCookie();
        return run.LoginAccount();
    }
};

// By "_Account" or "_ID" with the right password; everything else is 10101 and nobody.
TEST_F(LoginRulesTest, LoginByAccountAndById) {
    struct Case {
        std::string body;
        const char* outcome;
        const char* account;
    } cases[] = {
        {"_Login=1&_Account=sato&Password=secret", "", "sato"},
        {"_Login=1&_ID=" + Id("sato") + "&Password=secret", "", "sato"},
        {"_Login=1&_Account=suzuki&Password=", "", "suzuki"},
        {"_Login=1&_Account=sato&Password=wrong", "10101", ""},
        {"_Login=1&_Account=sato&Password=", "10101", ""},
        {"_Login=1&_Account=sato", "10101", ""},
        {"_Login=1&_Account=suzuki", "10101", ""},
        {"_Login=1&_Account=suzuki&Password=x", "10101", ""},
        {"_Login=1&_Account=nobody&Password=secret", "10101", ""},
        {"_Login=1&_Account=&Password=", "10101", ""},
        {"_Login=1&Password=secret", "10101", ""},
        {"_Login=1&_ID=999&Password=secret", "10101", ""},
        {"_Login=1&_ID=" + Id("sato") + "&Password=SECRET", "10101", ""},
        // The password-change page answers a login form that asks for a change.
        {"_Login=1&_Account=sato&Password=secret&Change=1", "", ""},
        {"_Account=sato&Password=secret", "", ""},
    };
    for (const Case& c : cases) {
        std::string outcome, account;
        std::string cookie = LogIn(c.body, &outcome, &account);
        EXPECT_EQ(outcome, c.outcome) << c.body;
        EXPECT_EQ(account, c.account) << c.body;
        EXPECT_EQ(LoggedInWith(cookie), c.account) << c.body << ": the next request";
    }
}

// What a successful login leaves: the session's "_UID" and login text (identifier, digest, both
// ended by ':'), the login identifier cookie for five days, and a session of a new identifier.
TEST_F(LoginRulesTest, LoginStateInSessionAndCookie) {
    LoginRun run(program, "", "", kNow, "_Login=1&_Account=sato&Password=secret");
    run.System().DoLoginCommand();
    EXPECT_EQ(run.Session("_UID"), Id("sato"));
    EXPECT_EQ(Unscrambled(run.Session("_Login")), Id("sato") + ":" + Digest("secret") + ":");
    EXPECT_NE(run.Cookies().find("Set-Cookie: DBLOGINID=" + Id("sato") + "; expires=Sun, 19-Nov-2023 22:13:20 GMT; HttpOnly; SameSite=Lax\r\n"),
              std::string::npos)
        << run.Cookies();
}

// The login text: an identifier and one colon logs in only a user without a password; a digest
// without its closing colon, a wrong digest or a broken check letter logs nobody in.
TEST_F(LoginRulesTest, LoginTextForms) {
    std::string sato = Id("sato"), suzuki = Id("suzuki");
    std::string good = Scrambled(sato + ":" + Digest("secret") + ":");
    std::string badCheck = good;
    badCheck[badCheck.size() - 2] = badCheck[badCheck.size() - 2] == 'A' ? 'B' : 'A';
    struct Case {
        std::string text;
        const char* account;
    } cases[] = {
        {good, "sato"},
        {Scrambled(suzuki + ":"), "suzuki"},
        {Scrambled(suzuki + "::"), "suzuki"},
        {Scrambled(sato + ":"), ""},
        {Scrambled(sato + ":" + Digest("secret")), ""},
        {Scrambled(sato + ":" + Digest("other") + ":"), ""},
        {Scrambled(":" + Digest("secret") + ":"), ""},
        {Scrambled(sato), ""},
        {badCheck, ""},
        {"not scrambled", ""},
    };
    for (const Case& c : cases) {
        std::string cookie;
        {
            LoginRun run(program, "", "", kNow);
            run.System().SetLoginState("1", c.text, false);
            run.System().Commit();
            cookie = SessionCookie(run);
        }
        EXPECT_EQ(LoggedInWith(cookie), c.account) << c.text;
    }
}

// Logout empties the session's login values and the administrator, login and link cookies; the
// session file stays without single login, and its next request is a guest's.
TEST_F(LoginRulesTest, LogoutClearsSessionAndCookies) {
    std::string cookie = LogIn("_Login=1&_Account=sato&Password=secret");
    {
        LoginRun run(program, cookie, "", kNow);
        run.System().GetSessionObject()->SetProperty("PasswordLimitNotice", Text("1"));
        run.System().Commit();
    }
    {
        LoginRun run(program, cookie, "_Logout=1", kNow);
        run.System().AuthenticateFromCookie();
        EXPECT_EQ(run.LoginAccount(), "sato");
        run.System().DoLoginCommand();
        EXPECT_EQ(run.LoginAccount(), "");
        for (const char* name : {"Admin", "DBAdmin", "Login", "MyLink"})
            EXPECT_EQ(run.SetCookieValue(name), "") << name;
        run.System().Commit();
    }
    EXPECT_EQ(LoggedInWith(cookie), "");
    LoginRun after(program, cookie, "", kNow);
    for (const char* name : {"_UID", "_Login", "PasswordLimit", "PasswordLimitNotice"})
        EXPECT_EQ(after.Session(name), "") << name;
}

// ---- password changes

class PasswordChangeTest : public LoginRulesTest {
protected:
    // ChangePassword (onLimit: ChangePasswordOnLimit) as sato, logged in with "secret".
    std::string Change(const std::string& body, bool onLimit = false, const char* account = "sato") {
        LoginRun run(program, "", "", kNow, body);
        if (*account != '\0') {
            HCollection* users = AsCollection(run.System().GetObject("Users"));
            run.System().SetLoginUser(users->GetByID(static_cast<int32_t>(ids[account])), Digest("secret"));
            run.System().IssueLoginCookie("secret", false);
        }
        std::string outcome = RaisedOutcome([&] {
            if (onLimit) run.System().ChangePasswordOnLimit();
            else run.System().ChangePassword();
        });
        if (outcome.empty()) {
            // The login text follows the new digest.
            HObject* user = run.System().GetLoginUser();
            EXPECT_EQ(Unscrambled(run.Session("_Login")),
                      Id(account) + ":" + user->GetProperty("_md5").AsString() + ":");
            run.System().Commit();
        }
        return outcome;
    }
    std::string StoredDigest(const char* account = "sato") {
        LoginRun run(program, "", "", kNow);
        HCollection* users = AsCollection(run.System().GetObject("Users"));
        return users->GetByID(static_cast<int32_t>(ids[account]))->GetProperty("_md5").AsString();
    }
    std::string ChangeDate(const char* account = "sato") {
        LoginRun run(program, "", "", kNow);
        HCollection* users = AsCollection(run.System().GetObject("Users"));
        return users->GetByID(static_cast<int32_t>(ids[account]))->GetProperty("PasswordChangeDate").AsString();
    }
};

TEST_F(PasswordChangeTest, RulesOfANewPassword) {
    SetSetting("PasswordLimitLength", Long(4));
    std::string a64(64, 'a'), a65(65, 'a');
    struct Case {
        std::string body;
        const char* outcome;
        std::string digest;  // stored afterwards
    } cases[] = {
        {"Password=newpw&Retype=newpw", "101", Digest("secret")},  // the users store is read-only
        {"rw=of&Password=abc&Retype=abc", "10106", Digest("secret")},
        {"rw=of&Password=abcd&Retype=abce", "10203", Digest("secret")},
        {"rw=of&Password=" + a65 + "&Retype=" + a65, "10201", Digest("secret")},
        {"rw=of&Password=%2A%2A%2A%2A%2A%2A%2A%2A%2A%2A%2A%2A%2A%2A%2A&Retype=---------------", "10108",
         Digest("secret")},
        {"rw=of&Password=secret&Retype=secret", "10108", Digest("secret")},
        {"rw=of&Retype=secret", "10106", Digest("secret")},
        {"rw=of&Password=" + a64 + "&Retype=" + a64, "", Digest(a64.c_str())},
        {"rw=of&Password=newpw&Retype=newpw", "", Digest("newpw")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Change(c.body), c.outcome) << c.body;
        EXPECT_EQ(StoredDigest(), c.digest) << c.body;
    }
    EXPECT_EQ(Change("rw=of&Password=abcd&Retype=abcd", false, ""), "10102");
    // The change date is the request's; the new password logs in, the old one no more.
    HDateTime now{};
    now.SetFromTime(kNow);
    HValue expected;
    expected.SetDateTime(now);
    EXPECT_EQ(ChangeDate(), expected.AsString());
    std::string outcome;
    LogIn("_Login=1&_Account=sato&Password=newpw", &outcome);
    EXPECT_EQ(outcome, "");
    LogIn("_Login=1&_Account=sato&Password=secret", &outcome);
    EXPECT_EQ(outcome, "10101");
}

// On the password-limit page "Cancel" keeps the password, and the old password may be set again
// (its change date then stays).
TEST_F(PasswordChangeTest, OnTheLimitPage) {
    EXPECT_EQ(Change("rw=of&Cancel=1&Password=newpw&Retype=newpw", true), "");
    EXPECT_EQ(StoredDigest(), Digest("secret"));
    EXPECT_EQ(Change("rw=of&Password=secret&Retype=secret", true), "");
    EXPECT_EQ(StoredDigest(), Digest("secret"));
    EXPECT_EQ(ChangeDate(), "");
    EXPECT_EQ(Change("rw=of&Password=x&Retype=y", true), "10203");
    EXPECT_EQ(Change("rw=of&Password=newpw&Retype=newpw", true), "");
    EXPECT_EQ(StoredDigest(), Digest("newpw"));
    EXPECT_EQ(Change("Cancel=1", true), "101");
    EXPECT_EQ(Change("rw=of&Cancel=1", true, ""), "10102");
}

// ---- expiry

class PasswordExpiryTest : public LoginRulesTest {
protected:
    void SetUp() override {
        LoginRulesTest::SetUp();
        SetSetting("PasswordLimit", Long(1));
        SetSetting("PasswordLimitValue", Long(30));
    }
    void UsersChangedAt(time_t when) {
        fs::remove(DataPath("dbuser.odb"));
        MakeUsers({{"sato", "secret"}, {"suzuki", ""}}, when);
    }
};

// With a lifetime of 30 days a password set 2592000 seconds ago has expired, one second later
// it has not; the login is kept and the session marked, so that every page asks for a change.
TEST_F(PasswordExpiryTest, ExpiredAndNoticeAtLogin) {
    SetSetting("PasswordLimitNotice", Long(1));
    SetSetting("PasswordLimitNoticeValue", Long(5));
    struct Case {
        time_t age;
        std::string more;
        const char* outcome;
        const char* limitMark;
        const char* noticeMark;
    } cases[] = {
        {30 * kDay, "", "10107", "1", ""},
        {30 * kDay + 5, "", "10107", "1", ""},
        {30 * kDay - 1, "", "10109", "", "1"},
        {25 * kDay, "", "10109", "", "1"},
        {25 * kDay - 1, "", "", "", ""},
        {25 * kDay, "&page=TKApi", "10109", "", ""},
    };
    for (const Case& c : cases) {
        UsersChangedAt(kNow - c.age);
        std::string outcome;
        std::string cookie = LogIn("_Login=1&_Account=sato&Password=secret" + c.more, &outcome);
        EXPECT_EQ(outcome, c.outcome) << c.age;
        // The warning pages follow a committed login.
        LoginRun next(program, cookie, "", kNow);
        next.System().AuthenticateFromCookie();
        EXPECT_EQ(next.LoginAccount(), "sato") << c.age;
        EXPECT_EQ(next.Session("PasswordLimit"), c.limitMark) << c.age;
        EXPECT_EQ(next.Session("PasswordLimitNotice"), c.noticeMark) << c.age;
    }
    // No change date, or password changes denied: nothing expires.
    fs::remove(DataPath("dbuser.odb"));
    MakeUsers({{"sato", "secret"}});
    std::string outcome;
    LogIn("_Login=1&_Account=sato&Password=secret", &outcome);
    EXPECT_EQ(outcome, "");
    UsersChangedAt(kNow - 40 * kDay);
    SetSetting("DenyChangePassword", Long(1), true);
    LogIn("_Login=1&_Account=sato&Password=secret", &outcome);
    EXPECT_EQ(outcome, "");
}

// "PasswordLimitDay": the whole days left, a started day counting as one.
TEST_F(PasswordExpiryTest, PasswordLimitDay) {
    struct Case {
        int64_t secondsLeft;
        int32_t days;
    } cases[] = {{1, 1}, {kDay, 1}, {kDay + 1, 2}, {30 * kDay, 30}, {0, 0}, {-1, 0}, {-kDay, -1}};
    for (const Case& c : cases) {
        UsersChangedAt(kNow - (30 * kDay - c.secondsLeft));
        LoginRun run(program, "", "", kNow);
        EXPECT_EQ(run.System().GetProperty("PasswordLimitDay").AsInt(), 0) << "a guest";
        HCollection* users = AsCollection(run.System().GetObject("Users"));
        run.System().SetLoginUser(users->GetByID(static_cast<int32_t>(ids["sato"])), "");
        EXPECT_EQ(run.System().GetProperty("PasswordLimitDay").AsInt(), c.days) << c.secondsLeft;
    }
}

// ---- the database administrator

class DBAdminLoginTest : public LoginRulesTest {
protected:
    void WriteSetting(const char* password, time_t setAt, const std::string& lines) {
        WriteFileBytes(DataPath("dbadmin"), Digest(password) + ":" + std::to_string(setAt) + "\r\n" + lines);
    }
    // AdminLogin as the account, with a session when asked.
    std::string AdminLogin(const std::string& body, const char* account, bool session) {
        std::string sessionCookie;
        std::string outcome = AdminLoginRun(body, account, session, sessionCookie);
        LoginRun next(program, sessionCookie, "", kNow);
        lastMark = next.Session("AdminPasswordLimit");
        return outcome;
    }
    std::string AdminLoginRun(const std::string& body, const char* account, bool session, std::string& sessionCookie) {
        LoginRun run(program, "", "", kNow, body);
        if (*account != '\0') {
            HCollection* users = AsCollection(run.System().GetObject("Users"));
            run.System().SetLoginUser(users->GetByID(static_cast<int32_t>(ids[account])), "");
        }
        if (session) run.System().GetOrCreateSession();
        std::string outcome = RaisedOutcome([&] { run.System().AdminLogin(); });
        lastCookie = run.SetCookieValue("DBAdmin");
        sessionCookie = SessionCookie(run);
        HObject* syslog = run.System().GetDataStores().GetSyslogRoot();
        HMap* logs = AsDWordMap(syslog != nullptr ? syslog->GetObject("Logs") : nullptr);
        HObject* entry = logs != nullptr ? logs->Get(LongValue(1)) : nullptr;
        lastLog = entry != nullptr ? std::string(entry->GetProperty("Operation").AsString()) + "/" +
                                         entry->GetProperty("LogInOutUserName").AsString()
                                   : "<none>";
        return outcome;
    }
    std::string lastCookie, lastMark, lastLog;
};

TEST_F(DBAdminLoginTest, LoginAndSystemLog) {
    WriteSetting("boss", kNow - kDay, "User\r\n");
    EXPECT_EQ(AdminLogin("Password=boss", "", false), "13775") << "guests are not named";
    EXPECT_EQ(lastLog, "<none>");
    EXPECT_EQ(AdminLogin("Password=wrong", "sato", false), "10202");
    EXPECT_EQ(AdminLogin("", "sato", false), "10202");
    EXPECT_EQ(AdminLogin("Password=boss", "sato", false), "");
    EXPECT_EQ(lastLog, "25/sato san");
    HString digest(Digest("boss").c_str());
    EXPECT_TRUE(IsAdminCookieValid("DBAdmin", lastCookie, digest));
    // Guests named by the setting log in as nobody in particular.
    WriteSetting("boss", kNow - kDay, "Guest\r\n");
    EXPECT_EQ(AdminLogin("Password=boss", "", false), "");
    EXPECT_EQ(lastLog, "25/");
}

// With a lifetime of 30 days: expired gives 10110 and marks the session (101 without one);
// within the notice days 10111; both keep the login.
TEST_F(DBAdminLoginTest, PasswordExpiry) {
    SetSetting("PasswordLimit", Long(1));
    SetSetting("PasswordLimitValue", Long(30));
    SetSetting("PasswordLimitNotice", Long(1));
    SetSetting("PasswordLimitNoticeValue", Long(5));
    struct Case {
        time_t age;
        bool session;
        const char* outcome;
        const char* mark;
    } cases[] = {
        {30 * kDay, true, "10110", "1"},  {30 * kDay, false, "101", "<no session>"},
        {30 * kDay - 1, true, "10111", ""}, {25 * kDay, false, "10111", ""},
        {25 * kDay - 1, true, "", ""},
    };
    for (const Case& c : cases) {
        WriteSetting("boss", kNow - c.age, "User\r\n");
        EXPECT_EQ(AdminLogin("Password=boss", "sato", c.session), c.outcome) << c.age;
        EXPECT_NE(lastCookie, "<none>") << c.age;
        EXPECT_EQ(lastMark, c.mark) << c.age;
    }
    WriteSetting("boss", kNow - (30 * kDay - 1), "User\r\n");
    LoginRun run(program, "", "", kNow);
    EXPECT_EQ(run.System().GetProperty("AdminPasswordLimitDay").AsInt(), 1);
    WriteSetting("boss", 0, "User\r\n");
    LoginRun unset(program, "", "", kNow);
    EXPECT_EQ(unset.System().GetProperty("AdminPasswordLimitDay").AsInt(), 0) << "no time: no limit";
}

// The administrator's password change needs the administrator's login, then the rules; it
// rewrites "dbadmin" with the new digest and the request's time.
TEST_F(DBAdminLoginTest, ChangeAdminPassword) {
    SetSetting("PasswordLimitLength", Long(4));
    WriteSetting("boss", kNow - kDay, "User\r\n");
    HString digest(Digest("boss").c_str());
    std::string cookie = "DBAdmin=" + MakeAdminCookieValue("DBAdmin", digest);
    auto change = [&](const std::string& cookies, const std::string& body, const char* account) {
        LoginRun run(program, cookies, "", kNow, body);
        if (*account != '\0') {
            HCollection* users = AsCollection(run.System().GetObject("Users"));
            run.System().SetLoginUser(users->GetByID(static_cast<int32_t>(ids[account])), "");
        }
        return RaisedOutcome([&] { run.System().ChangeAdminPassword(); });
    };
    EXPECT_EQ(change(cookie, "Password=chief&Retype=chief", ""), "13775");
    EXPECT_EQ(change("", "Password=chief&Retype=chief", "sato"), "DBLoginAdmin");
    EXPECT_EQ(change(cookie, "Password=abc&Retype=abc", "sato"), "10106");
    EXPECT_EQ(change(cookie, "Password=boss&Retype=boss", "sato"), "10108");
    EXPECT_EQ(change(cookie, "Password=chief&Retype=chef", "sato"), "10203");
    EXPECT_EQ(ReadFileBytes(DataPath("dbadmin")), Digest("boss") + ":" + std::to_string(kNow - kDay) + "\r\nUser\r\n");
    EXPECT_EQ(change(cookie, "Password=chief&Retype=chief", "sato"), "");
    EXPECT_EQ(ReadFileBytes(DataPath("dbadmin")), Digest("chief") + ":" + std::to_string(kNow) + "\r\nUser\r\n");
}

// ---- the common login cookie

class CommonLoginCookieTest : public LoginRulesTest {
protected:
    // MD5 of "account:value:expiry:" and the salt, by python3's hashlib.
    static std::string PythonDigest(const std::string& account, const std::string& value, int64_t expiry) {
        std::string text = account + ":" + value + ":" + std::to_string(expiry) + ":VH3KQ8ZMW5TRNJ2L";
        auto rows = oracle::Rows("-c \"import hashlib,sys; print(hashlib.md5(sys.stdin.buffer.read()).hexdigest())\"", text);
        return rows.empty() || rows[0].empty() ? "<python failed>" : rows[0][0];
    }
    static std::string CookieFor(const std::string& account, const std::string& value, int64_t expiry) {
        return Scrambled(account + ":" + value + ":" + std::to_string(expiry) + ":" + PythonDigest(account, value, expiry));
    }
    // The account of the user the cookie text names for the value; "" for none.
    std::string Check(const std::string& text, const char* value = "KEY") {
        LoginRun run(program, "", "", kNow);
        HObject* user = run.System().CheckPersistentLoginCookie("TK_CLOGIN", value, text.c_str());
        return user != nullptr ? user->GetProperty("Account").AsString() : "";
    }
    void LogInAs(LoginRun& run, const char* account) {
        HCollection* users = AsCollection(run.System().GetObject("Users"));
        run.System().SetLoginUser(users->GetByID(static_cast<int32_t>(ids[account])), "");
    }
};

// The cookie it writes: account, value, expiry and the digest that python computes, scrambled;
// the path attribute as given; HttpOnly; no expiry date.
TEST_F(CommonLoginCookieTest, WrittenValueAndAttributes) {
    LoginRun run(program, "", "", kNow);
    EXPECT_FALSE(run.System().SetPersistentLoginCookie("TK_CLOGIN", "KEY", "/app", 10, true)) << "a guest";
    LogInAs(run, "sato");
    EXPECT_FALSE(run.System().SetPersistentLoginCookie("TK_CLOGIN", "KEY", "", 10, true)) << "no path";
    EXPECT_FALSE(run.System().SetPersistentLoginCookie("TK_CLOGIN", "KEY", "/app", 0, true)) << "no lifetime";
    EXPECT_EQ(run.Cookies(), "");
    EXPECT_TRUE(run.System().SetPersistentLoginCookie("TK_CLOGIN", "KEY", "/app", 10, true));
    std::string value = run.SetCookieValue("TK_CLOGIN");
    EXPECT_EQ(run.Cookies(), "Set-Cookie: TK_CLOGIN=" + value + "; path=/app; HttpOnly; SameSite=Lax\r\n");
    EXPECT_EQ(Unscrambled(value), "sato:KEY:1700000600:" + PythonDigest("sato", "KEY", kNow + 600));
    EXPECT_EQ(PythonDigest("sato", "KEY", kNow + 600), "53b4b43ecbf51bd8ae09cdd9f741cf28");
}

// What passes: the digest, the value, an account of a user, and an expiry not before the
// request's time (to the second).
TEST_F(CommonLoginCookieTest, CheckedValues) {
    std::string digest = PythonDigest("sato", "KEY", kNow);
    std::string upper = digest;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    struct Case {
        std::string text;
        const char* account;
    } cases[] = {
        {CookieFor("sato", "KEY", kNow), "sato"},
        {CookieFor("sato", "KEY", kNow + 1), "sato"},
        {CookieFor("sato", "KEY", kNow - 1), ""},
        {CookieFor("sato", "OTHER", kNow), ""},
        {CookieFor("nobody", "KEY", kNow), ""},
        {CookieFor("", "KEY", kNow), ""},
        {Scrambled("sato:KEY:" + std::to_string(kNow) + ":" + upper), ""},
        {Scrambled("suzuki:KEY:" + std::to_string(kNow) + ":" + digest), ""},
        {Scrambled("sato:KEY:" + std::to_string(kNow) + digest), ""},
        {"sato:KEY:" + std::to_string(kNow) + ":" + digest, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Check(c.text), c.account) << Unscrambled(c.text);
    // Without a value set nothing passes, not even a cookie made for the empty value.
    EXPECT_EQ(Check(CookieFor("sato", "", kNow), ""), "");
}

// A request carrying a valid cookie logs its user in and writes the login state again; a
// refresh rewrites only a cookie of the login user's account, and empties any other.
TEST_F(CommonLoginCookieTest, LoginRefreshAndDelete) {
    std::string cookie = "TK_CLOGIN=" + CookieFor("sato", "KEY", kNow + 60);
    {
        LoginRun run(program, cookie, "", kNow);
        EXPECT_FALSE(run.System().LoginByPersistentCookie("TK_CLOGIN", "OTHER"));
        EXPECT_TRUE(run.System().LoginByPersistentCookie("TK_CLOGIN", "KEY"));
        EXPECT_EQ(run.LoginAccount(), "sato");
        EXPECT_EQ(run.Session("_UID"), Id("sato"));
        EXPECT_TRUE(run.System().SetPersistentLoginCookie("TK_CLOGIN", "KEY", "/app", 10, false));
        EXPECT_EQ(Unscrambled(run.SetCookieValue("TK_CLOGIN")).substr(0, 20), "sato:KEY:1700000600:");
    }
    {
        LoginRun run(program, "", "", kNow);
        EXPECT_FALSE(run.System().LoginByPersistentCookie("TK_CLOGIN", "KEY"));
        LogInAs(run, "sato");
        EXPECT_FALSE(run.System().SetPersistentLoginCookie("TK_CLOGIN", "KEY", "/app", 10, false)) << "no cookie";
        EXPECT_EQ(run.Cookies(), "");
    }
    LoginRun run(program, "TK_CLOGIN=" + CookieFor("sato", "KEY", kNow - 60), "", kNow);
    LogInAs(run, "suzuki");
    EXPECT_FALSE(run.System().SetPersistentLoginCookie("TK_CLOGIN", "KEY", "/app", 10, false));
    EXPECT_EQ(run.Cookies(), "Set-Cookie: TK_CLOGIN=; expires=Thu, 01-Jan-1970 00:00:00 GMT; path=/app; SameSite=Lax\r\n");
    EXPECT_TRUE(run.System().DeletePersistentLoginCookie("TK_CLOGIN", "/x/"));
    EXPECT_NE(run.Cookies().find("Set-Cookie: TK_CLOGIN=; expires=Thu, 01-Jan-1970 00:00:00 GMT; path=/x/; SameSite=Lax\r\n"),
              std::string::npos);
}

}  // namespace
