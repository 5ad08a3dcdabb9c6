// "TKApi": the API text coding, the cookie and the product token against the other products'
// side (tools/api_token_oracle.py, python3's hmac, hashlib, base64 and urllib with the secret
// file), the renewal window of "Access", the logins and the small helpers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "pages/page_objects.h"
#include "server/installation_keys.h"
#include "tests/server/login_fixture.h"
#include "tests/server/test_env.h"
#include "tests/support/python_oracle.h"
#include "tktools/args.h"

namespace {

namespace fs = std::filesystem;

TEST(TKApiCoding, EncodeDecodeAndGroupRules) {
    // "1:a" shifted is "bt\xC2", base64 "YnTC"; '/' and '+' of base64 are URL-escaped.
    EXPECT_EQ(ApiEncode("1:a"), "YnTC");
    EXPECT_EQ(ApiEncode(std::string("\x7F\x7F\x7F", 3)), "%2Fv7%2B");
    EXPECT_EQ(ApiDecode("%2Fv7%2B"), std::string("\x7F\x7F\x7F", 3));
    EXPECT_EQ(ApiDecode(ApiEncode("1700000600:abc:text")), "1700000600:abc:text");
    struct Case {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"QUJD", "ABC"},
        {"QUI=", "AB"},
        {"QQ==", "A"},
        {"QUJDQQ", "ABC"},        // the incomplete last group is ignored
        {"QQBB", "A"},            // a group gives its bytes up to its first zero byte
        {"AAAAQUJD", "ABC"},      // and the next group goes on
        {"Q!JD", ""},             // a character outside the alphabet spoils its group
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ApiBase64Decode(c.text), c.bytes) << c.text;
}

TEST(TKApiCoding, DigestsAreKeyedWithTheSecret) {
    std::string secret;
    for (int i = 0; i < 32; ++i) secret.push_back(static_cast<char>(i));
    const std::string id = "0123456789abcdef0123456789abcdef";
    // HMAC-SHA-256 of "1700000600:<id>:Wd3kP8" and "1700000600:Wd3kP8" under bytes 0..31.
    EXPECT_EQ(ApiCookieDigest(1700000600, id, secret), "66f996735746a2d7f73912be7b39b873b8ff29611ded35fa30df348db0efab84");
    EXPECT_EQ(ApiTokenDigest("1700000600", secret), "6d7a6cafaab44cf164ca5d911adc17e9585aab9824d9192e78981dbdc5c95076");
    EXPECT_EQ(ApiCookieDigest(1700000600, "", secret), "") << "no identifier signs nothing";
    EXPECT_EQ(ApiTokenDigest("1700000600", ""), "");
}

class TKApiTest : public LoginTest {
protected:
    void SetUp() override {
        LoginTest::SetUp();
        MakeUsers({{"sato", "secret"}, {"kato", "pw"}});
        // The first request makes the identifier and the secret.
        LoginRun run(program, "", "", kNow);
        ASSERT_EQ(run.System().GetInstallationId().size(), 32u);
        ASSERT_EQ(run.System().GetInstallationSecret().size(), 32u);
    }
    // A method of "TKApi" in a request with these cookies (and form body); its answer as text.
    std::string Call(LoginRun& run, const char* method, std::initializer_list<std::string> texts) {
        HTKApiCommand api;
        api.Attach(&run.System());
        HArgs args;
        for (const std::string& text : texts) {
            HValue value;
            value.SetString(text.c_str());
            args.Add(value);
        }
        const HValue& answer = api.Call(method, args);
        return answer.IsEmpty() ? "" : answer.AsString();
    }
    std::string Oracle(const std::string& request) {
        auto rows = oracle::Rows(oracle::Tool("api_token_oracle.py") + " " + DataPath("apisecret") + " " +
                                 DataPath("installid") + " " + request);
        std::string out;
        for (const auto& row : rows) out += (out.empty() ? "" : "\n") + (row.empty() ? "" : row[0]);
        return out;
    }
};

// The identifier and the secret: made once, kept, the secret readable by the owner only.
TEST_F(TKApiTest, IdentifierAndSecretFiles) {
    struct stat st {};
    ASSERT_EQ(stat(DataPath("apisecret").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string id = GetInstallationId(program + "tva/data");
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(GetInstallationId(program + "tva/data"), id);
    EXPECT_NE(GetInstallationSecret(program + "tva/data"), id);
    // A damaged file is never silently replaced: nothing is signed with it.
    std::ofstream(DataPath("installid"), std::ios::trunc) << "not an identifier";
    EXPECT_EQ(GetInstallationId(program + "tva/data"), "");
}

// A product token made by the other side gets the cookie, which the other side accepts; the
// cookie then opens "Access" until its end, renewed in the second half of its life.
TEST_F(TKApiTest, TokenAndCookieBothWays) {
    const std::string expiry = std::to_string(kNow + 100);
    std::string answer, cookie;
    {
        LoginRun run(program, "", "", kNow);
        answer = Call(run, "ProductAuth", {Oracle("token " + expiry + " caller")});
        cookie = run.SetCookieValue("TK_API");
    }
    EXPECT_EQ(ApiDecode(answer), expiry + ":caller");
    EXPECT_EQ(Oracle("read " + cookie), std::to_string(kNow + 600) + ":" +
                                            ApiCookieDigest(kNow + 600, GetInstallationId(program + "tva/data"),
                                                            GetInstallationSecret(program + "tva/data")) + "\nok");

    struct Case {
        const char* what;
        std::string cookie;
        time_t now;
        const char* answer;
        std::string renewedTo;  // the new cookie's expiry; "" when none is written
    } cases[] = {
        {"ours, 400 s ahead", cookie, kNow + 200, "1", ""},
        {"ours, 200 s ahead", cookie, kNow + 400, "1", std::to_string(kNow + 1000)},
        {"ours, at its end", cookie, kNow + 600, "0", ""},
        {"the other side's", Oracle("cookie " + std::to_string(kNow + 500)), kNow, "1", ""},
        {"the other side's, past", Oracle("cookie " + std::to_string(kNow - 1)), kNow, "0", ""},
        {"public salt", Oracle("cookie " + std::to_string(kNow + 500) + " md5"), kNow, "0", ""},
        {"wrong digest", ApiEncode(std::to_string(kNow + 500) + ":" + std::string(64, '0')), kNow, "0", ""},
        {"three parts", ApiEncode(std::to_string(kNow + 500) + ":a:b"), kNow, "0", ""},
        {"empty", "", kNow, "0", ""},
    };
    for (const Case& c : cases) {
        LoginRun run(program, c.cookie.empty() ? "" : "TK_API=" + c.cookie, "", c.now);
        EXPECT_EQ(Call(run, "Access", {}), c.answer) << c.what;
        std::string renewed = run.SetCookieValue("TK_API");
        if (c.renewedTo.empty()) {
            EXPECT_EQ(renewed, "<none>") << c.what;
        } else {
            EXPECT_EQ(ApiDecode(renewed).substr(0, c.renewedTo.size() + 1), c.renewedTo + ":") << c.what;
            EXPECT_EQ(Oracle("read " + renewed).substr(c.renewedTo.size() + 66), "ok") << c.what;
        }
    }
    // Without an identifier no cookie passes.
    std::ofstream(DataPath("installid"), std::ios::trunc) << "x";
    LoginRun run(program, "TK_API=" + cookie, "", kNow + 200);
    EXPECT_EQ(Call(run, "Access", {}), "0");
}

TEST_F(TKApiTest, ProductTokensRefused) {
    const std::string ahead = std::to_string(kNow + 100);
    struct Case {
        const char* what;
        std::string token;
    } cases[] = {
        {"public salt", Oracle("token " + ahead + " caller md5")},
        {"two parts", ApiEncode(ahead + ":" + ApiTokenDigest(ahead, GetInstallationSecret(program + "tva/data")))},
        {"expired", Oracle("token " + std::to_string(kNow) + " caller")},
        {"forged digest", ApiEncode(ahead + ":" + std::string(64, 'a') + ":caller")},
        {"not a number", Oracle("token 12x caller")},
        {"garbage", "%%%zz"},
    };
    for (const Case& c : cases) {
        LoginRun run(program, "", "", kNow);
        EXPECT_EQ(Call(run, "ProductAuth", {c.token}), "") << c.what;
        EXPECT_EQ(run.SetCookieValue("TK_API"), "<none>") << c.what;
    }
}

TEST_F(TKApiTest, UserAndAdminLogins) {
    SetSetting("PasswordLimit", Long(1));
    SetSetting("PasswordLimitValue", Long(30));
    SetSetting("PasswordLimitNotice", Long(1));
    SetSetting("PasswordLimitNoticeValue", Long(5));
    const std::string sato = std::to_string(ids["sato"]);
    struct Case {
        const char* what;
        time_t changedAgo;
        std::initializer_list<std::string> args;  // id, password, kind, account, method
        const char* answer;
        const char* account;
    } cases[] = {
        {"by id", 0, {sato, "secret", "1", "", "0"}, "1", "sato"},
        {"by account", 0, {"", "pw", "1", "kato", "3"}, "1", "kato"},
        {"wrong password", 0, {sato, "nope", "1", "", "0"}, "0", ""},
        {"other kind", 0, {sato, "secret", "2", "", "0"}, "0", ""},
        {"expired (10107)", 31 * 86400, {sato, "secret", "1", "", "0"}, "1", "sato"},
        {"expiring (10109)", 27 * 86400, {sato, "secret", "1", "", "0"}, "1", "sato"},
    };
    for (const Case& c : cases) {
        fs::remove(DataPath("dbuser.odb"));
        fs::remove(DataPath("dbuser.odb.mrr"));
        MakeUsers({{"sato", "secret"}, {"kato", "pw"}}, c.changedAgo ? kNow - c.changedAgo : kNow);
        LoginRun run(program, "", "", kNow, "rw=1");
        EXPECT_EQ(Call(run, "UserLogin", c.args), c.answer) << c.what;
        EXPECT_EQ(run.LoginAccount(), c.account) << c.what;
    }

    // The library administrator: no password set lets an empty login through.
    fs::remove(DataPath("dbuser.odb"));
    fs::remove(DataPath("dbuser.odb.mrr"));
    MakeUsers({{"sato", "secret"}, {"kato", "pw"}}, kNow);
    {
        LoginRun run(program, "", "", kNow);
        EXPECT_EQ(Call(run, "IsAdminPassword", {}), "0");
        EXPECT_EQ(Call(run, "AdminLogin", {"", ""}), "1");
    }
    // Guests and sato may act as administrators; kato may not.
    std::ofstream(DataPath("dbadmin"), std::ios::trunc) << Digest("adminpw") << ":" << kNow << "\r\nGuest\r\n"
                                                        << ids["sato"] << "\r\n";
    struct AdminCase {
        const char* what;
        std::string account, password;
        const char* answer;
    } admins[] = {
        {"no password, one set", "", "", "0"},
        {"the password", "", "adminpw", "1"},
        {"a wrong one", "", "nope", "0"},
        {"a listed user", std::to_string(ids["sato"]), "secret", "1"},
        {"a user not listed", std::to_string(ids["kato"]), "pw", "0"},
        {"a user's wrong password", std::to_string(ids["sato"]), "nope", "0"},
    };
    for (const AdminCase& c : admins) {
        LoginRun run(program, "", "", kNow, "rw=1");
        EXPECT_EQ(Call(run, "IsAdminPassword", {}), "2");
        EXPECT_EQ(Call(run, "AdminLogin", {c.account, c.password}), c.answer) << c.what;
    }
    // An administrator password run out (10110) or about to (10111) logs in all the same.
    for (time_t ago : {31 * 86400, 27 * 86400}) {
        std::ofstream(DataPath("dbadmin"), std::ios::trunc) << Digest("adminpw") << ":" << kNow - ago << "\r\nGuest\r\n";
        LoginRun run(program, "", "", kNow, "rw=1");
        EXPECT_EQ(Call(run, "AdminLogin", {"", "adminpw"}), "1") << ago;
    }
}

TEST_F(TKApiTest, HelpersAndHeaders) {
    LoginRun run(program, "", "", kNow);
    EXPECT_EQ(Call(run, "CheckVersion", {"1.01"}), "1");
    EXPECT_EQ(Call(run, "CheckVersion", {"1.00"}), "1");
    EXPECT_EQ(Call(run, "CheckVersion", {"1.02"}), "0");
    EXPECT_EQ(Call(run, "CheckVersion", {""}), "0");
    EXPECT_EQ(Call(run, "EncodeXML", {"a<b>&c&amp;"}), "a<b>&amp;c&amp;amp;");
    struct Case {
        const char* name;
        const char* port;
        const char* root;
    } roots[] = {
        {"db.example", "443", "https://db.example"}, {"db.example", "80", "http://db.example"},
        {"db.example", "8080", "http://db.example:8080"}, {"db.example", nullptr, "http://db.example"},
        {"", "8080", ""}, {nullptr, "80", ""},
    };
    for (const Case& c : roots) {
        ScopedCgiEnv env({{"SERVER_NAME", c.name}, {"SERVER_PORT", c.port}});
        EXPECT_EQ(Call(run, "GetDocRoot", {}), c.root) << (c.port ? c.port : "none");
    }
    for (auto [file, suffix] : {std::pair{"db", ""}, {"db.exe", ".exe"}, {"db.cgi.bak", ".cgi.bak"}}) {
        run.request.server.SetProgramFileName(file);
        EXPECT_EQ(Call(run, "GetScriptSuffix", {}), suffix) << file;
    }
    {
        ScopedCgiEnv env({{"SERVER_NAME", "db.example"}, {"SERVER_PORT", "8080"}, {"SCRIPT_NAME", "/cgi/db/db"}});
        EXPECT_EQ(Call(run, "GetScriptPath", {}), "/cgi/db");
    }
    // The header block goes out once, whatever is asked after (a typed block is flushed
    // straight to the output: the request through the server shows that one).
    HResponse& out = run.request.server.GetRequest().GetResponse();
    out.ResetOutput();
    Call(run, "ContentType", {});
    Call(run, "ContentType", {"text/plain"});
    Call(run, "ContentType", {});
    const std::string& all = out.GetPageText();
    EXPECT_FALSE(out.IsForwardHeaderOn());
    EXPECT_TRUE(run.request.server.HeadersWritten());
    EXPECT_EQ(all.find("text/plain"), std::string::npos) << all;
    for (const char* line : {"Content-Type: text/html; charset=Shift_JIS", "X-Content-Type-Options: nosniff"}) {
        size_t at = all.find(line);
        EXPECT_NE(at, std::string::npos) << line << all;
        EXPECT_EQ(all.find(line, at + 1), std::string::npos) << line << all;
    }
}

}  // namespace
