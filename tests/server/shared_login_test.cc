// The shared login cookie, checked both ways against python3's hmac, hashlib, base64 and urllib:
// python's cookies pass our check, ours pass python's; and what a cookie does for a request.
#include "server/shared_login.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "objstore/target.h"
#include "tests/server/login_request.h"
#include "tests/server/login_site_double.h"
#include "tests/support/python_oracle.h"
#include "tests/support/temp_folder.h"
#include "tktools/digest.h"

namespace {

// Signs the oracle's cookies as well as ours, so a refusal in a test comes from what its case
// changes and not from differing keys.
const char* const kKey = "shared-secret";
// "山田" in Shift_JIS.
const char* const kSjisAccount = "\x8E\x52\x93\x63";

std::string Hex(const std::string& bytes) { return BytesToLowerHex(bytes.data(), bytes.size()); }

// A field of an oracle line.
std::string Field(const std::string& bytes) { return bytes.empty() ? "-" : Hex(bytes); }

// Takes two digits at a time, so 8E52 gives the bytes 0x8E and 0x52. A last single digit is
// dropped, which also turns the lone dash of an empty field into an empty string; a pair that does
// not start with a hex digit makes stoi throw.
std::string Unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// The other products' side: tools/shared_cookie_oracle.py, written from the cookie's layout with
// python3's standard modules ("make" and "verify" lines, see there).
std::vector<std::string> RunOracle(const std::vector<std::string>& lines) {
    // The folder holds the input file that python reads, so it has to live until pclose has
    // returned.
    TempFolder dir;
    std::string input;
    // All requests go into one file, so python is started once for a whole table and not once for
    // each case.
    for (const std::string& line : lines) input += line + "\n";
    WriteFileBytes(dir / "input", input);
    std::string command = "python3 " + oracle::Tool("shared_cookie_oracle.py") + " " + (dir / "input");
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::vector<std::string> out;
    if (pipe == nullptr) return out;
    // A line longer than 4095 characters would arrive in pieces and be counted as several answers;
    // the size check at the end would report it.
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        out.push_back(line);
    }
    // Reached only after the output was read to its end, so python cannot be stuck on a full pipe
    // while this waits for it.
    EXPECT_EQ(pclose(pipe), 0);
    // Callers match answers to their requests by position. This check only reports a difference,
    // so they assert the size again before they index.
    EXPECT_EQ(out.size(), lines.size());
    return out;
}

// Text goes as hex and an empty field as a dash, so the number of space-separated fields never
// changes. Key k, account a, no domain, kind login and expiry 60 give: make 6b 61 - 6c6f67696e 60
// 0.
std::string MakeLine(const std::string& key, const std::string& account, const std::string& domain,
                     const std::string& kind, int64_t expiry, bool upper = false) {
    return "make " + Field(key) + " " + Field(account) + " " + Field(domain) + " " + Field(kind) + " " +
           std::to_string(expiry) + " " + (upper ? "1" : "0");
}

// ---- python's cookies, checked by us

TEST(SharedCookie, PythonsCookiesPassAndTheFaultyOnesAreRefused) {
    // Account, domain, kind, expiry and upper describe the cookie that python makes; key and
    // configText are what our side checks it with.
    struct Case {
        const char* what;
        std::string account, domain, kind;
        int64_t expiry;
        bool upper;
        std::string key;         // our key
        const char* configText;  // our setting
        // The two results differ on purpose. A value is matched when its signature and domain are
        // ours, even if it is expired or a logout; it is valid only if it is also a login that has
        // not run out. The login walk further down depends on this difference.
        bool valid, matched;
    };
    // The expiry is inclusive: a cookie that runs out at kNow still passes and one of kNow - 1
    // does not. Domains are compared without regard to letter case, but the hex of the signature
    // must be lower case.
    const Case cases[] = {
        {"plain", "taro", ".example.com", "login", kNow + 1800, false, kKey, "example.com", true, true},
        {"Shift_JIS account", kSjisAccount, ".example.com", "login", kNow + 1800, false, kKey, "example.com", true,
         true},
        {"domain in other letter case, bare setting", "taro", ".EXAMPLE.Com", "login", kNow, false, kKey,
         "Example.com", true, true},
        {"domain attribute setting", "taro", ".example.com", "login", kNow, false, kKey,
         " domain=EXAMPLE.com; path=/app ", true, true},
        {"expiry equal to the request time", "taro", ".example.com", "login", kNow, false, kKey, "example.com", true,
         true},
        {"expiry one second early", "taro", ".example.com", "login", kNow - 1, false, kKey, "example.com", false, true},
        {"upper-case hex", "taro", ".example.com", "login", kNow + 1800, true, kKey, "example.com", false, false},
        {"foreign domain", "taro", ".other.com", "login", kNow + 1800, false, kKey, "example.com", false, false},
        {"logout", "taro", ".example.com", "logout", kNow + 1800, false, kKey, "example.com", false, true},
        {"another key", "taro", ".example.com", "login", kNow + 1800, false, "other", "example.com", false, false},
        {"empty setting, empty domain", "taro", "", "login", kNow + 1800, false, kKey, "", true, true},
        {"empty setting, a domain", "taro", ".example.com", "login", kNow + 1800, false, kKey, "", false, false},
    };
    std::vector<std::string> lines;
    // Python signs every cookie with kKey, so the case with another key differs only in the key
    // that our side checks with.
    for (const Case& c : cases) lines.push_back(MakeLine(kKey, c.account, c.domain, c.kind, c.expiry, c.upper));
    std::vector<std::string> values = RunOracle(lines);
    ASSERT_EQ(values.size(), std::size(cases));
    for (size_t i = 0; i < values.size(); ++i) {
        const Case& c = cases[i];
        HString account;
        // Starts as true so that a refusal has to clear it; a flag left untouched would fail the
        // cases that expect false.
        bool matched = true;
        EXPECT_EQ(VerifyOpenAuthCookie(values[i], HString(c.key.c_str()), c.configText, kNow, account, &matched),
                  c.valid)
            << c.what;
        EXPECT_EQ(matched, c.matched) << c.what;
        // The account must stay empty for each refused value, also for the expired and logout ones
        // that are matched, so a caller cannot pick up a name from a cookie that did not pass.
        EXPECT_EQ(std::string(account.GetText()), c.valid ? c.account : "") << c.what;
    }
}

// A key that is empty or has no UTF-8 form signs nothing: nothing is written, nothing accepted.
TEST(SharedCookie, KeysThatCannotSign) {
    // The byte 0x81 only begins a two-byte character in Shift_JIS, so alone it cannot be converted
    // to UTF-8. Python is asked for cookies under these same keys, so our side is given the very
    // key each was requested with.
    std::vector<std::string> values = RunOracle({MakeLine("", "taro", ".example.com", "login", kNow + 60),
                                                 MakeLine("\x81", "taro", ".example.com", "login", kNow + 60)});
    ASSERT_EQ(values.size(), 2u);
    HString account;
    EXPECT_FALSE(VerifyOpenAuthCookie(values[0], HString(""), "example.com", kNow, account, nullptr));
    EXPECT_FALSE(VerifyOpenAuthCookie(values[1], HString("\x81"), "example.com", kNow, account, nullptr));
    std::string hex;
    EXPECT_FALSE(SignOpenAuthPayload("payload", HString(""), hex));
    EXPECT_FALSE(SignOpenAuthPayload("payload", HString("\x81"), hex));
    // An empty payload is refused even with a good key.
    EXPECT_FALSE(SignOpenAuthPayload("", HString(kKey), hex));
    LoginRequest request("", kNow);
    EXPECT_FALSE(WriteOpenAuthCookie(request.server.GetRequest().GetCookies(), 1, "C", "taro", HString("\x81"),
                                     ".example.com", "/", kNow));
    // An account without a UTF-8 form gets no cookie either.
    EXPECT_FALSE(WriteOpenAuthCookie(request.server.GetRequest().GetCookies(), 1, "C", "\x81", HString(kKey),
                                     ".example.com", "/", kNow));
    // Both refused writes must leave the response untouched, without even an empty Set-Cookie
    // line.
    EXPECT_EQ(request.Headers(), "");
}

// Malformed values are simply not valid: no crash, no login.
TEST(SharedCookie, MalformedValues) {
    std::string payload;
    ASSERT_TRUE(MakeOpenAuthPayload("taro", ".example.com", "login", kNow, payload));
    // The control for this test: it passes below under the same key, setting and time, so the
    // refusals around it are due to the form of the values.
    std::string good = MakeOpenAuthCookieValue(payload, HString(kKey));
    // Carries a real signature but has no expiry field. Only the missing field can refuse it, and
    // it must not count as matched either.
    std::string threeFields = MakeOpenAuthCookieValue("dGFybw==:.example.com:login", HString(kKey));
    // Fragments, bare separators and broken escapes, and last a payload with all four fields but
    // no signature.
    const char* values[] = {"", ":", "abc", "%", "%3A", "::::", "dGFybw==:.example.com:login:1"};
    HString account;
    for (const char* v : values)
        EXPECT_FALSE(VerifyOpenAuthCookie(v, HString(kKey), "example.com", kNow, account, nullptr)) << v;
    bool matched = true;
    EXPECT_FALSE(VerifyOpenAuthCookie(threeFields, HString(kKey), "example.com", kNow, account, &matched));
    EXPECT_FALSE(matched);
    EXPECT_TRUE(VerifyOpenAuthCookie(good, HString(kKey), "example.com", kNow, account, nullptr));
    // One character more at the end is enough to refuse a value that just passed, so trailing text
    // is not ignored.
    EXPECT_FALSE(VerifyOpenAuthCookie(good + "0", HString(kKey), "example.com", kNow, account, nullptr));
}

// ---- our cookies, checked by python

TEST(SharedCookie, OurCookiesVerifyInPython) {
    // Kind 1 writes a login and kind 2 a logout, as the check of python's answer below shows. With
    // an empty setting the line has no domain attribute at all, while the path falls back to the
    // root.
    struct {
        int32_t kind;
        const char* account;
        const char* configText;
        const char* line;  // the Set-Cookie line without its value
    } cases[] = {
        {1, "taro", "example.com", "; path=/; domain=.example.com; HttpOnly; SameSite=Lax\r\n"},
        {2, kSjisAccount, "domain=example.com; path=/app", "; path=/app; domain=.example.com; HttpOnly; SameSite=Lax\r\n"},
        {1, "a b:c", "", "; path=/; HttpOnly; SameSite=Lax\r\n"},
    };
    std::vector<std::string> lines;
    std::vector<std::string> domains;
    for (const auto& c : cases) {
        // A new request for each case, so the cookie read back can only be the one just written.
        LoginRequest request("", kNow);
        std::string domain, path;
        // Splits the setting as the product does: domain=example.com; path=/app gives .example.com
        // and /app, and an empty setting gives no domain and the path /.
        ParseOpenAuthDomainAndPath(c.configText, domain, path);
        ASSERT_TRUE(WriteOpenAuthCookie(request.server.GetRequest().GetCookies(), c.kind, "MZ_ENWVDJBI", c.account,
                                        HString(kKey), domain, path, kNow + 1800));
        // The expected line is built from this same value, so the comparison below checks only the
        // name and the attributes. Whether the value itself is right is for python to say.
        std::string value = request.SetCookieValue("MZ_ENWVDJBI");
        EXPECT_EQ(request.SetCookieLine("MZ_ENWVDJBI"), "Set-Cookie: MZ_ENWVDJBI=" + value + c.line);
        // Letters, digits and percent escapes only: nothing a cookie header could split on.
        EXPECT_EQ(value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789%"),
                  std::string::npos);
        lines.push_back("verify " + Hex(kKey) + " " + Hex(value));
        // Kept for the comparison with python's answer, because the case holds only the text of
        // the setting and not the domain made from it.
        domains.push_back(domain);
    }
    std::vector<std::string> results = RunOracle(lines);
    ASSERT_EQ(results.size(), std::size(cases));
    for (size_t i = 0; i < results.size(); ++i) {
        // Splitting at spaces is sound because the text fields come back as hex: the account a b:c
        // arrives as the single word 6120623a63.
        std::istringstream fields(results[i]);
        std::string ok, account, domain, kind;
        int64_t expiry = 0;
        fields >> ok >> account >> domain >> kind >> expiry;
        EXPECT_EQ(ok, "1") << i;
        EXPECT_EQ(Unhex(account), cases[i].account) << i;
        // Python writes an empty domain as a dash, as Field does, to keep the later fields in
        // their places.
        EXPECT_EQ(domain == "-" ? "" : Unhex(domain), domains[i]) << i;
        EXPECT_EQ(Unhex(kind), cases[i].kind == 1 ? "login" : "logout") << i;
        EXPECT_EQ(expiry, kNow + 1800) << i;
    }
}

TEST(SharedCookie, SettingsNamesAndDomains) {
    // A missing name and an empty one both fall back to the default, so a cookie never goes out
    // without a name.
    EXPECT_EQ(GetOpenAuthCookieName(nullptr), "MZ_ENWVDJBI");
    EXPECT_EQ(GetOpenAuthCookieName(""), "MZ_ENWVDJBI");
    EXPECT_EQ(GetOpenAuthCookieName("X"), "X");
    // A domain gets one leading dot unless it has one already, the attributes may come in either
    // order, and quotes around a value are dropped. Text without a known attribute name is taken
    // as a bare domain, which is how the capitalised name ends up inside the domain.
    struct {
        const char* text;
        const char* domain;
        const char* path;
    } cases[] = {
        {"", "", "/"},
        {"  example.com  ", ".example.com", "/"},
        {".example.com", ".example.com", "/"},
        {"example.com; path=/x", ".example.com", "/x"},
        {"path=/x; domain=.a.org", ".a.org", "/x"},
        {"domain=\"a.org\"", ".a.org", "/"},
        {"Domain=a.org", ".Domain=a.org", "/"},  // attribute names are exact
    };
    for (const auto& c : cases) {
        std::string domain, path;
        ParseOpenAuthDomainAndPath(c.text, domain, path);
        EXPECT_EQ(domain, c.domain) << c.text;
        EXPECT_EQ(path, c.path) << c.text;
        // The shorter function must give the same domain as the full split, since cookies are
        // written with one and may be checked with the other.
        EXPECT_EQ(ParseOpenAuthDomain(c.text), c.domain) << c.text;
    }

    HMemoryStore store;
    // The store has to be created before it can make the object that carries the settings.
    ASSERT_EQ(store.Create("db", kStoreReadWrite, nullptr), 1);
    HTarget* root = AsTarget(store.CreateObject("Object"));
    root->SetProperty("EnableCommonAuth", 1);
    root->SetProperty("CommonAuthMode", 1);
    root->SetProperty("_OpenAuthPassword", kKey);
    root->SetProperty("CommonAuthDomain", "example.com");
    // Stored in minutes and read in seconds: 30 * 60 gives the lifetime of 1800 checked below.
    root->SetProperty("CommonAuthExpire", 30);
    HSharedLoginSettings settings = ReadSharedLoginSettings(root);
    EXPECT_TRUE(settings.enabled);
    EXPECT_EQ(settings.mode, 1);
    EXPECT_EQ(settings.cookieName, "MZ_ENWVDJBI");
    EXPECT_STREQ(settings.key.GetText(), kKey);
    EXPECT_EQ(settings.configText, "example.com");
    EXPECT_EQ(settings.lifetime, 1800);
    // Without a root object the reading still succeeds and has a usable cookie name.
    EXPECT_EQ(ReadSharedLoginSettings(nullptr).cookieName, "MZ_ENWVDJBI");
}

// ---- what a cookie does for a request

class SharedLoginTest : public ::testing::Test {
protected:
    // The settings are filled in directly and not read from a store, so these tests do not depend
    // on how the settings are stored. The domain text matches the default domain in Value, which
    // makes a cookie foreign only where a case names another domain.
    SharedLoginTest() {
        settings.key = kKey;
        settings.configText = "example.com";
        settings.cookieName = "SSO";
        settings.lifetime = 1800;
        taro = site.AddUser("taro", "pw");
        jiro = site.AddUser("jiro");
    }
    // A value of the cookie as another product of this installation writes it.
    std::string Value(const char* account, const char* kind, int64_t expiry, const char* domain = ".example.com") {
        // Signed with the same key as the settings, so a value made here fails only by its domain,
        // kind, expiry or account.
        std::string payload;
        EXPECT_TRUE(MakeOpenAuthPayload(account, domain, kind, expiry, payload));
        return MakeOpenAuthCookieValue(payload, HString(kKey));
    }
    // The account, kind and expiry of the cookie a request wrote; "<none>" without one.
    std::string Written(LoginRequest& request) {
        std::string value = request.SetCookieValue("SSO");
        if (value == "<none>") return value;
        // Reads without judging the expiry or the kind, so logout cookies can be shown too. A
        // login of taro with the full lifetime reads as taro login followed by kNow + 1800 in
        // digits.
        HOpenAuthReading reading = ReadOpenAuthCookie(value, HString(kKey), ".example.com");
        return std::string(reading.account.GetText()) + " " + reading.kind + " " + std::to_string(reading.expiry);
    }

    FakeLoginSite site;
    HSharedLoginSettings settings;
    HTarget* taro;
    HTarget* jiro;
};

TEST_F(SharedLoginTest, AGuestIsLoggedInByTheFirstValueThatYieldsAUser) {
    std::string taroId = std::to_string(taro->GetID());
    // The search goes through the values in header order. One that is not matched, such as a
    // foreign domain, is passed over; the first matched one decides, even when it is expired, a
    // logout or names nobody. That is why the good cookie of taro in second place helps only after
    // the foreign value.
    struct {
        const char* what;
        std::string header;
        std::vector<std::string> calls;
        HObject* user;
    } cases[] = {
        {"no cookie", "", {}, nullptr},
        {"valid", "SSO=" + Value("taro", "login", kNow), {"login " + taroId}, taro},
        {"foreign domain passed over",
         "SSO=" + Value("jiro", "login", kNow, ".other.org") + "; SSO=" + Value("taro", "login", kNow),
         {"login " + taroId},
         taro},
        {"an expired value of this domain ends the search",
         "SSO=" + Value("jiro", "login", kNow - 1) + "; SSO=" + Value("taro", "login", kNow), {}, nullptr},
        {"a matching value without a user ends the search",
         "SSO=" + Value("nobody", "login", kNow) + "; SSO=" + Value("taro", "login", kNow), {}, nullptr},
        {"a logout value of this domain ends it too",
         "SSO=" + Value("taro", "logout", kNow) + "; SSO=" + Value("taro", "login", kNow), {}, nullptr},
    };
    for (auto& c : cases) {
        // The site double gathers its calls over the whole test and keeps its login user, so both
        // are reset before each case.
        site.calls.clear();
        site.SetLoginUser(nullptr);
        LoginRequest request(c.header, kNow);
        HSharedLogin login(request.system, site, settings);
        EXPECT_EQ(login.AuthenticateByOpenAuthCookie(), c.user != nullptr) << c.what;
        EXPECT_EQ(site.calls, c.calls) << c.what;
        EXPECT_EQ(site.GetLoginUser(), c.user) << c.what;
        // Issuing is the caller's, after its own login cookie.
        EXPECT_EQ(request.Headers(), "") << c.what;
    }
    // A cookie deleted earlier in the request is not there.
    LoginRequest request("SSO=" + Value("taro", "login", kNow), kNow);
    // The request still carries the header; the deletion alone must hide the value from the
    // search, or a cookie dropped during a request could log its user in again.
    request.server.GetRequest().GetCookies().DeleteCookie("SSO", "/", nullptr);
    HSharedLogin login(request.system, site, settings);
    EXPECT_FALSE(login.AuthenticateByOpenAuthCookie());
}

// The walk for a logged-in user, and the cookie issued afresh with the sliding expiry.
TEST_F(SharedLoginTest, ALoggedInUserFollowsTheCookie) {
    std::string jiroId = std::to_string(jiro->GetID());
    // The ending shared by the cases that issue a login cookie. It counts from the request time,
    // so an incoming expiry of kNow + 10 becomes kNow + 1800.
    std::string fresh = " login " + std::to_string(kNow + 1800);
    // A value for the user's own account changes nothing, even when expired. One for another
    // account logs the present user out first and then logs in its own user, if it is valid and
    // there is one; otherwise nobody is left and no cookie is written. A logout value ends the
    // login whichever account it names, and the cookie written in answer names the user who was
    // logged in: jiro's logout gives taro logout.
    struct {
        const char* what;
        std::string header;
        std::vector<std::string> calls;
        HObject* user;
        std::string written;
    } cases[] = {
        {"no cookie: issued", "", {}, taro, "taro" + fresh},
        {"same account: the expiry slides", "SSO=" + Value("taro", "login", kNow + 10), {}, taro, "taro" + fresh},
        {"same account, expired: still issued", "SSO=" + Value("taro", "login", kNow - 99), {}, taro, "taro" + fresh},
        {"another account: its user", "SSO=" + Value("jiro", "login", kNow), {"logout", "login " + jiroId}, jiro,
         "jiro" + fresh},
        {"the walk passes over a foreign value",
         "SSO=" + Value("taro", "logout", kNow, ".other.org") + "; SSO=" + Value("jiro", "login", kNow),
         {"logout", "login " + jiroId},
         jiro,
         "jiro" + fresh},
        {"another account, expired: logged out", "SSO=" + Value("jiro", "login", kNow - 1), {"logout"}, nullptr,
         "<none>"},
        {"another account without a user: logged out", "SSO=" + Value("nobody", "login", kNow), {"logout"}, nullptr,
         "<none>"},
        {"logout", "SSO=" + Value("jiro", "logout", kNow), {"logout"}, nullptr,
         "taro logout " + std::to_string(kNow + 1800)},
        {"another kind ends the walk", "SSO=" + Value("jiro", "other", kNow) + "; SSO=" + Value("jiro", "login", kNow),
         {}, taro, "taro" + fresh},
        {"no fourth field ends the walk",
         "SSO=" + MakeOpenAuthCookieValue("amlybw==:.example.com:logout", HString(kKey)) + "; SSO=" +
             Value("jiro", "login", kNow),
         {},
         taro,
         "taro" + fresh},
    };
    for (auto& c : cases) {
        site.calls.clear();
        // Each case starts as taro, since the one before may have left jiro or nobody logged in.
        site.SetLoginUser(taro);
        LoginRequest request(c.header, kNow);
        HSharedLogin login(request.system, site, settings);
        login.LoginFromOpenAuthCookie();
        EXPECT_EQ(site.calls, c.calls) << c.what;
        EXPECT_EQ(site.GetLoginUser(), c.user) << c.what;
        EXPECT_EQ(Written(request), c.written) << c.what;
    }
    // The logout cookie carries this product's own domain and path.
    site.SetLoginUser(taro);
    // Changed before the login object is built. The incoming cookie still matches, because its
    // domain is the same and the path is no part of the signed value.
    settings.configText = "domain=example.com; path=/app";
    LoginRequest request("SSO=" + Value("taro", "logout", kNow), kNow);
    HSharedLogin login(request.system, site, settings);
    login.LoginFromOpenAuthCookie();
    std::string line = request.SetCookieLine("SSO");
    EXPECT_NE(line.find("; path=/app; domain=.example.com; HttpOnly; SameSite=Lax\r\n"), std::string::npos) << line;
}

TEST_F(SharedLoginTest, IssuingNeedsALoginUserWithAnAccountAndTheGroupwareAccountIsKnown) {
    LoginRequest request("", kNow);
    // Built once and used for all the steps below, so the object has to ask the site for the login
    // user at each call and not remember the one it started with.
    HSharedLogin login(request.system, site, settings);
    site.SetLoginUser(nullptr);
    EXPECT_FALSE(login.IssueOpenAuthLoginCookie());
    // A user with an empty account: a cookie must name somebody, so even the logout cookie is
    // refused.
    HTarget* noAccount = site.AddUser("");
    site.SetLoginUser(noAccount);
    EXPECT_FALSE(login.IssueOpenAuthLogoutCookie());
    EXPECT_EQ(request.Headers(), "");
    site.SetLoginUser(taro);
    EXPECT_TRUE(login.IssueOpenAuthLoginCookie());
    EXPECT_EQ(Written(request), "taro login " + std::to_string(kNow + 1800));

    // The account alone is not enough, as the expired value shows, and a valid login of another
    // account does not pass either.
    EXPECT_TRUE(IsPlmSyncOpenAuthCookie(Value("ca_igulexb", "login", kNow), HString(kKey), "example.com", kNow));
    EXPECT_FALSE(IsPlmSyncOpenAuthCookie(Value("ca_igulexb", "login", kNow - 1), HString(kKey), "example.com", kNow));
    EXPECT_FALSE(IsPlmSyncOpenAuthCookie(Value("taro", "login", kNow), HString(kKey), "example.com", kNow));

    // Without the users list a valid cookie cannot be matched to a user: a named error.
    site.DropLists();
    LoginRequest other("SSO=" + Value("taro", "login", kNow), kNow);
    HSharedLogin withoutUsers(other.system, site, settings);
    // Made a guest again, because taro is still logged in from the step above and this search is
    // the one for guests.
    site.SetLoginUser(nullptr);
    // Raised and not answered with false, so a broken site is not mistaken for a guest without a
    // cookie.
    EXPECT_THROW(withoutUsers.AuthenticateByOpenAuthCookie(), HServerException);
}

}  // namespace
