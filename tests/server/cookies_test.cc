/*
 * Checks cookies in both directions: the Set-Cookie lines a response gets and the values read from
 * HTTP_COOKIE. FormatSetCookie builds a single line, and HCookies adds such lines to the response
 * of its own request. Reading has two ways in: HCookies ignores the case of names and strips
 * quotes, while GetRequestCookie matches exactly and hands the value over as sent. The parsing
 * helpers are also tested alone. Tests that make a request set its environment first.
 */
#include "server/cookies.h"

#include <gtest/gtest.h>

#include "server/server.h"
#include "tests/server/test_env.h"

namespace {

// CR and LF in a name, value, path or domain each become a blank, so the text after them stays in
// the same header line. The name is URL-encoded otherwise: the bytes 0x82 0xA0 and a blank become
// %82%A0+.
TEST(SetCookieLine, GoldenLines) {
    struct {
        const char* name;
        // A semicolon at the end goes together with the blanks and tabs after it, but a blank
        // before it stays. An empty value deletes the cookie: its expiry is in 1970 whatever time
        // was passed.
        std::string value;
        // With a value, 0 writes no expires attribute, and 1700000000 becomes Tue, 14-Nov-2023
        // 22:13:20 GMT.
        int32_t expires;
        // Null takes the directory of SCRIPT_NAME, so /cgi/app/db gives /cgi/app/, while an empty
        // path writes no path attribute.
        const char* path;
        const char* domain;
        bool httpOnly, secure;
        const char* expected;
    } cases[] = {
        {"A", "v;", 0, "/", nullptr, true, false, "Set-Cookie: A=v; path=/; HttpOnly; SameSite=Lax\r\n"},
        {"A", "v ; \t", 0, "/", nullptr, false, true, "Set-Cookie: A=v ; path=/; secure; SameSite=Lax\r\n"},
        {"A", "v", 0, "/", nullptr, true, true, "Set-Cookie: A=v; path=/; secure; HttpOnly; SameSite=Lax\r\n"},
        {"A", "", 0, "", nullptr, false, false, "Set-Cookie: A=; expires=Thu, 01-Jan-1970 00:00:00 GMT; SameSite=Lax\r\n"},
        {"A", "", 1700000000, "", nullptr, false, false, "Set-Cookie: A=; expires=Thu, 01-Jan-1970 00:00:00 GMT; SameSite=Lax\r\n"},
        {"DBLOGINID", "7", 1700000000, nullptr, "ex.org", false, false,
         "Set-Cookie: DBLOGINID=7; expires=Tue, 14-Nov-2023 22:13:20 GMT; path=/cgi/app/; domain=ex.org; SameSite=Lax\r\n"},
        {"A", "x\r\nSet-Cookie: evil=1", 0, "/p\n", "d\r", false, false,
         "Set-Cookie: A=x  Set-Cookie: evil=1; path=/p ; domain=d ; SameSite=Lax\r\n"},
        {"\x82\xA0 b", "1", 0, "", nullptr, false, false, "Set-Cookie: %82%A0+b=1; SameSite=Lax\r\n"},
        {"a\r\nb", "1", 0, "", nullptr, false, false, "Set-Cookie: a  b=1; SameSite=Lax\r\n"},
    };
    ScopedCgiEnv env({{"SCRIPT_NAME", "/cgi/app/db"}});
    for (const auto& c : cases)
        EXPECT_EQ(FormatSetCookie(c.name, c.value, c.expires, c.path, c.domain, c.httpOnly, c.secure), c.expected)
            << c.name << "=" << c.value;
}

// "secure" when the request itself came over HTTPS (the web server says so, or its port is the
// HTTPS one); a Referer names the page before, whatever scheme that had.
TEST(SetCookieLine, SecureFromHttpsAndNothingForAnEmptyName) {
    struct Case {
        const char* https;  // null: unset
        const char* port;
        const char* expected;
        const char* referer = nullptr;
    } cases[] = {
        {nullptr, "443", "Set-Cookie: S=1; path=/; secure; HttpOnly; SameSite=Lax\r\n"},
        {"on", "8443", "Set-Cookie: S=1; path=/; secure; HttpOnly; SameSite=Lax\r\n"},
        {"On", "80", "Set-Cookie: S=1; path=/; secure; HttpOnly; SameSite=Lax\r\n"},
        {"off", "8080", "Set-Cookie: S=1; path=/; HttpOnly; SameSite=Lax\r\n"},
        {nullptr, "8080", "Set-Cookie: S=1; path=/; HttpOnly; SameSite=Lax\r\n"},
        {nullptr, "8080", "Set-Cookie: S=1; path=/; HttpOnly; SameSite=Lax\r\n", "https://host:8080/app/db?page=X"},
        {"off", "80", "Set-Cookie: S=1; path=/; HttpOnly; SameSite=Lax\r\n", "https://host:80/app/db"},
        {"on", "443", "Set-Cookie: S=1; path=/; secure; HttpOnly; SameSite=Lax\r\n", "http://host/app/db"},
    };
    for (const Case& c : cases) {
        ScopedCgiEnv env({{"SCRIPT_NAME", "/app/db"}, {"SERVER_NAME", "host"}, {"SERVER_PORT", c.port}, {"HTTPS", c.https},
                          {"HTTP_REFERER", c.referer}});
        HServer server;
        server.SetProgramFileName("db");
        HRequest& request = server.GetRequest();
        request.GetResponse().BeginOutputBuffering(true, 0);
        // Neither an empty nor a null name may add a line: the expected text holds the line of S
        // alone.
        request.GetCookies().SetCookie("", "x", 0, "/", nullptr, false);
        request.GetCookies().SetCookie(nullptr, "x", 0, "/", nullptr, false);
        // No argument asks for secure, as it is decided from HTTPS and SERVER_PORT; the last one
        // asks for HttpOnly.
        request.GetCookies().SetCookie("S", "1", 0, "/", nullptr, true);
        EXPECT_EQ(request.GetResponse().GetHeaderText(), c.expected) << (c.https ? c.https : "unset") << " " << c.port << " " << (c.referer ? c.referer : "");
    }
}

TEST(RequestCookies, ReadingTable) {
    // The header mixes a semicolon inside quotes, blanks around a name and inside quotes, a name
    // that ends in another name, and a piece without an equals sign.
    ScopedCgiEnv env({{"HTTP_COOKIE", "sid=one; other=\"a;b\"; SID = \" two \" ;xsid=no; bare; last=end"}});
    HRequest request;
    HCookies& cookies = request.GetCookies();
    struct {
        const char* name;
        bool found;
        const char* value;
    } cases[] = {
        {"sid", true, "one"},
        {"Sid", true, "one"},
        {"other", true, "a;b"},
        {"last", true, "end"},
        {"bare", false, ""},
        {"missing", false, ""},
    };
    for (const auto& c : cases) {
        // The first match wins, so Sid gives "one" and not "two", and a name that is not found
        // empties the text.
        std::string out = "junk";
        EXPECT_EQ(cookies.GetCookie(c.name, out), c.found) << c.name;
        EXPECT_EQ(out, c.value) << c.name;
    }
    std::vector<std::string> values;
    // Matches are gathered in header order whatever their case, and xsid is a different name.
    EXPECT_EQ(cookies.GetCookieValues("SID", values), 2);
    EXPECT_EQ(values, (std::vector<std::string>{"one", "two"}));
}

TEST(RequestCookies, DeletedNameReadsAsAbsentButValuesStay) {
    ScopedCgiEnv env({{"HTTP_COOKIE", "a=1; a=2"}, {"SCRIPT_NAME", "/x/db"}});
    HRequest request;
    request.GetResponse().BeginOutputBuffering(true, 0);
    HCookies& cookies = request.GetCookies();
    std::string out;
    EXPECT_TRUE(cookies.GetCookie("a", out));
    // From here GetCookie denies the name, asked in the other case too, while GetCookieValues
    // still gives both values of the header.
    cookies.DeleteCookie("a", nullptr, nullptr);
    EXPECT_FALSE(cookies.GetCookie("A", out));
    std::vector<std::string> values;
    EXPECT_EQ(cookies.GetCookieValues("a", values), 2);
    // The deleted name belongs to that request alone.
    HRequest next;
    EXPECT_TRUE(next.GetCookies().GetCookie("A", out));
}

TEST(RequestCookies, UnterminatedQuoteDropsTheLastPiece) {
    // The open quote swallows the semicolon after it, so c=3 belongs to the piece of b and both
    // are lost. The piece of a ended before the quote and stays.
    ScopedCgiEnv env({{"HTTP_COOKIE", "a=1; b=\"open; c=3"}});
    HRequest request;
    std::string out;
    EXPECT_TRUE(request.GetCookies().GetCookie("a", out));
    EXPECT_FALSE(request.GetCookies().GetCookie("b", out));
    EXPECT_FALSE(request.GetCookies().GetCookie("c", out));
}

// A name counts only at the start of the header or straight after a semicolon and a blank, and
// only in the same case. This keeps maint from matching inside xmaint. The value keeps its blanks.
TEST(RequestCookies, InternalLookupIsExact) {
    struct {
        const char* header;
        const char* name;
        bool found;
        const char* value;
    } cases[] = {
        {"maint=k1; x=2", "maint", true, "k1"},
        {"xmaint=k1", "maint", false, ""},
        {"a=1; xmaint=k; maint= k2 ;b", "maint", true, " k2 "},
        {"MAINT=k", "maint", false, ""},
        {"a=1;maint=k", "maint", false, ""},  // only after "; "
    };
    for (const auto& c : cases) {
        ScopedCgiEnv env({{"HTTP_COOKIE", c.header}});
        std::string out;
        EXPECT_EQ(GetRequestCookie(c.name, out), c.found) << c.header;
        // What a failed lookup leaves in the text is not part of the check.
        if (c.found) {
            EXPECT_EQ(out, c.value) << c.header;
        }
    }
    ScopedCgiEnv none({});
    std::string out;
    EXPECT_FALSE(GetRequestCookie("maint", out));
}

// A quoted value keeps its semicolon, and a later pair replaces an earlier one of the same name. A
// piece without an equals sign or without a name adds nothing, and a text that yields no pair at
// all is a failure.
TEST(NameValueList, Table) {
    using Map = std::map<std::string, std::string>;
    struct {
        const char* text;
        bool ok;
        Map expected;
    } cases[] = {
        {"path=/; domain = ex.org ;Secure", true, {{"path", "/"}, {"domain", "ex.org"}}},
        {"a=\" q;x \"; a=2", true, {{"a", "2"}}},
        {"a=\"q;x\"", true, {{"a", "q;x"}}},
        {"=v; novalue", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        // The old entry has to be gone after a text that is not empty, even one that fails. For
        // the empty text only the result is checked.
        Map map{{"stale", "x"}};
        EXPECT_EQ(ParseNameValueList(c.text, map), c.ok) << c.text;
        if (*c.text) {
            EXPECT_EQ(map, c.expected) << c.text;
        }
    }
    Map map;
    EXPECT_FALSE(ParseNameValueList(nullptr, map));
}

// Quotes go only as a pair, so a single one stays, and blanks inside a removed pair go too.
TEST(TrimValue, QuotesAndBlanks) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {{"  a  ", "a"}, {"\" a \"", "a"}, {"\"a", "\"a"}, {"\"\"", ""}, {"\"", "\""}};
    for (const auto& c : cases) {
        std::string v = c.in;
        TrimCookieValue(v);
        EXPECT_EQ(v, c.out) << c.in;
    }
}

}  // namespace

namespace {

TEST(CookieObject, TypedReadAndAssignmentOnlyBeforeHeaders) {
    ScopedCgiEnv env({{"HTTP_COOKIE", "n=42; s=abc; d=da.2024.1.2"}, {"SCRIPT_NAME", "/app/db"}});
    HServer server;
    HRequest& request = server.GetRequest();
    request.GetResponse().BeginOutputBuffering(true, 0);
    HCookies& cookie = request.GetCookies();
    // The text decides the type: 42 gives 1, abc gives 3, da.2024.1.2 gives 5, and a missing
    // cookie gives 0.
    EXPECT_EQ(cookie.GetTypedCookie("n").GetType(), 1);
    EXPECT_EQ(cookie.GetTypedCookie("s").GetType(), 3);
    EXPECT_EQ(cookie.GetTypedCookie("d").GetType(), 5);
    EXPECT_EQ(cookie.GetTypedCookie("none").GetType(), 0);
    cookie.AssignCookie("k", "v");
    // Once the headers are printed an assignment adds no line, so "late" is missing from the
    // expected text. The line of k got the script's directory as its path.
    server.PrintDefaultHeaders();
    cookie.AssignCookie("late", "x");
    EXPECT_EQ(request.GetResponse().GetHeaderText(), "Set-Cookie: k=v; path=/app/; SameSite=Lax\r\n");
}

}  // namespace
