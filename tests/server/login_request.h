// One request as the login code sees it: a frame with its request object and a system object at
// a fixed time, the request's cookies from HTTP_COOKIE, and the "Set-Cookie" lines it wrote.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

#include "server/server.h"
#include "server/system.h"

// The request time of the login tests (2023-11-14 22:13:20 UTC).
constexpr time_t kNow = 1700000000;

class LoginRequest {
public:
    // cookieHeader: the request's HTTP_COOKIE (empty: none); programDirectory ends in '/'.
    LoginRequest(const std::string& cookieHeader, time_t now, const std::string& programDirectory = "") {
        if (cookieHeader.empty()) unsetenv("HTTP_COOKIE");
        else setenv("HTTP_COOKIE", cookieHeader.c_str(), 1);
        server.SetProgramDirectory(programDirectory);
        server.GetRequest().GetResponse().BeginOutputBuffering(true, 0);
        system.Attach(server);
        system.SetRequestTime(now);
    }
    ~LoginRequest() { unsetenv("HTTP_COOKIE"); }
    LoginRequest(const LoginRequest&) = delete;
    LoginRequest& operator=(const LoginRequest&) = delete;

    void AddArgument(const char* name, const char* text) {
        server.GetRequest().GetArgs().Add(name).GetValue().SetString(text);
    }
    std::string Headers() { return server.GetRequest().GetResponse().GetHeaderText(); }
    // The first "Set-Cookie" line for name, with its CR LF; "<none>" without one.
    std::string SetCookieLine(const std::string& name) {
        std::string headers = Headers();
        size_t at = headers.find("Set-Cookie: " + name + "=");
        if (at == std::string::npos) return "<none>";
        return headers.substr(at, headers.find("\r\n", at) + 2 - at);
    }
    // The value of that line; "<none>" without one.
    std::string SetCookieValue(const std::string& name) {
        std::string line = SetCookieLine(name);
        if (line == "<none>") return line;
        size_t at = line.find('=') + 1;
        return line.substr(at, line.find_first_of(";\r", at) - at);
    }

    HSystem system;
    HServer server{&system};
};
