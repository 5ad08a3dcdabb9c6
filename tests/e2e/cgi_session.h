// A browser's session with `db` run as a CGI program or served by a web server: requests that
// carry its cookies and keep those the answers set, a login, and the answer a small test
// template writes between brackets (or the number its error page shows).
#pragma once

#include <cctype>
#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/program_dir.h"

namespace e2e {

// A browser's cookies by name.
using CookieJar = std::map<std::string, std::string>;

// Where a test's requests reach `db`: the program run as a CGI process, or, when url is given,
// a web server at url that serves it under /db (as a CGI program or from a warm parent).
struct Door {
    std::string program;
    std::string url;
};

// The request of env (a CGI environment as CgiEnv makes it, with what a browser adds: its
// HTTP_ headers, a POST's CONTENT_TYPE) and body, sent through door: what the program wrote, or
// the server's answer with its status line and headers (curl's status).
inline Result Send(const Door& door, const std::map<std::string, std::string>& env, const std::string& body = "") {
    if (door.url.empty()) return Run(door.program, {}, env, body);
    std::vector<std::string> args = {"-s", "-g", "-i", "--max-time", "600"};
    for (const auto& [name, value] : env) {
        const bool header = name.rfind("HTTP_", 0) == 0;
        if (!header && name != "CONTENT_TYPE") continue;
        std::string line;
        bool upper = true;
        for (char c : name.substr(header ? 5 : 0)) {
            line += c == '_' ? '-' : upper ? c : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            upper = c == '_';
        }
        args.insert(args.end(), {"-H", line + ": " + value});
    }
    const auto method = env.find("REQUEST_METHOD");
    if (method != env.end() && method->second == "POST") args.insert(args.end(), {"--data-binary", "@-"});
    const auto query = env.find("QUERY_STRING");
    args.push_back(door.url + "/db" + (query == env.end() || query->second.empty() ? "" : "?" + query->second));
    return Run("/usr/bin/curl", args, {{"PATH", "/usr/bin:/bin"}}, body);
}

// Whether r answers a request whose `db` process was killed: its signal when run as a CGI
// program; through a server, the server's own 500 page, with no header that the program writes.
inline bool KilledAnswer(const Door& door, const Result& r) {
    if (door.url.empty()) return r.status == 128 + SIGKILL;
    return r.status == 0 && r.out.rfind("HTTP/1.1 500 ", 0) == 0 &&
           r.out.find("\r\nX-Content-Type-Options: ") == std::string::npos;
}

// Sends the request of the browser of jar through door: its cookies are sent (the request is no
// sessionless test request), a POST sends body as a form (URL-decoded by db, unlike a query
// string), agent is the user agent when given; the cookies the answer sets are kept.
inline Result SendWithCookies(const Door& door, CookieJar& jar, const std::string& method, const std::string& query,
                              const std::string& body = "", const std::string& agent = "") {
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
    Result r = Send(door, env, body);
    for (size_t at = r.out.find("Set-Cookie: "); at != std::string::npos; at = r.out.find("Set-Cookie: ", at + 1)) {
        const size_t eq = r.out.find('=', at), end = r.out.find(';', at);
        jar[r.out.substr(at + 12, eq - at - 12)] = r.out.substr(eq + 1, end - eq - 1);
    }
    return r;
}
inline Result SendWithCookies(const std::string& program, CookieJar& jar, const std::string& method,
                              const std::string& query, const std::string& body = "", const std::string& agent = "") {
    return SendWithCookies(Door{program, ""}, jar, method, query, body, agent);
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
inline CookieJar LoggedInBrowser(const Door& door, const std::string& keyPage, const std::string& account,
                                 const std::string& password, int32_t userId) {
    CookieJar jar;
    const std::string ticket = BracketedAnswer(SendWithCookies(door, jar, "GET", "page=" + keyPage));
    const Result login = SendWithCookies(door, jar, "POST", "page=" + keyPage,
                                         "_System=Login&_Login=1&CSRFTicket=" + ticket + "&_Account=" + account +
                                             "&Password=" + password);
    EXPECT_NE(login.out.find("X-Torvik-User: " + std::to_string(userId) + "\r\n"), std::string::npos) << login.out;
    return jar;
}

inline CookieJar LoggedInBrowser(const std::string& program, const std::string& keyPage, const std::string& account,
                                 const std::string& password, int32_t userId) {
    return LoggedInBrowser(Door{program, ""}, keyPage, account, password, userId);
}

}  // namespace e2e
