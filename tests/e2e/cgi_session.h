// A browser's session with `db` run as a CGI program: requests that carry its cookies and keep
// those the answers set, a login, and the answer a small test template writes between brackets
// (or the number its error page shows).
#pragma once

#include <cctype>
#include <map>
#include <string>

#include "tests/e2e/program_dir.h"

namespace e2e {

// A browser's cookies by name.
using CookieJar = std::map<std::string, std::string>;

// Runs the program for the browser of jar: its cookies are sent (the request is no sessionless
// test request), a POST sends body as a form (URL-decoded by db, unlike a query string), agent
// is the user agent when given; the cookies the answer sets are kept.
inline Result SendWithCookies(const std::string& program, CookieJar& jar, const std::string& method,
                              const std::string& query, const std::string& body = "", const std::string& agent = "") {
    auto env = CgiEnv(method, query);
    std::string cookie;
    for (const auto& [name, value] : jar) cookie += (cookie.empty() ? "" : "; ") + name + "=" + value;
    env.erase(kSessionless);
    env["HTTP_COOKIE"] = cookie;
    if (!agent.empty()) env["HTTP_USER_AGENT"] = agent;
    if (method == "POST") {
        env["CONTENT_TYPE"] = "application/x-www-form-urlencoded";
        env["CONTENT_LENGTH"] = std::to_string(body.size());
    }
    Result r = Run(program, {}, env, body);
    for (size_t at = r.out.find("Set-Cookie: "); at != std::string::npos; at = r.out.find("Set-Cookie: ", at + 1)) {
        const size_t eq = r.out.find('=', at), end = r.out.find(';', at);
        jar[r.out.substr(at + 12, eq - at - 12)] = r.out.substr(eq + 1, end - eq - 1);
    }
    return r;
}

// The text between the first '[' and the last ']' of the answer (line ends dropped), "E<n>" for
// an error page showing code n, or "?" and the whole answer when it has neither.
inline std::string BracketedAnswer(const Result& r) {
    const size_t code = r.out.find("class=\"code\"");
    if (code != std::string::npos) {
        const size_t end = r.out.find("</p>", code);
        size_t begin = end;
        while (begin > 0 && std::isdigit(static_cast<unsigned char>(r.out[begin - 1]))) --begin;
        return "E" + r.out.substr(begin, end - begin);
    }
    const size_t open = r.out.find('['), close = r.out.rfind(']');
    if (open == std::string::npos || close == std::string::npos || close < open) return "?" + r.out;
    std::string text;
    for (char c : r.out.substr(open + 1, close - open - 1))
        if (c != '\r' && c != '\n') text += c;
    return text;
}

// A browser logged in with account and password through keyPage, a page that writes
// "[$System.MakeCSRFKey]"; the login's user header must name userId.
inline CookieJar LoggedInBrowser(const std::string& program, const std::string& keyPage, const std::string& account,
                                 const std::string& password, int32_t userId) {
    CookieJar jar;
    const std::string ticket = BracketedAnswer(SendWithCookies(program, jar, "GET", "page=" + keyPage));
    const Result login = SendWithCookies(program, jar, "POST", "page=" + keyPage,
                                         "_System=Login&_Login=1&CSRFTicket=" + ticket + "&_Account=" + account +
                                             "&Password=" + password);
    EXPECT_NE(login.out.find("X-Torvik-User: " + std::to_string(userId) + "\r\n"), std::string::npos) << login.out;
    return jar;
}

}  // namespace e2e
