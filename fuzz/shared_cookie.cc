// Fuzz target: shared login cookie values of arbitrary bytes are checked without fault, and a
// cookie made for an arbitrary account either is not made or passes the check.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_target.h"
#include "server/shared_login.h"

FUZZ_TARGET(shared_cookie) {
    std::string text(reinterpret_cast<const char*>(data), size);
    const HString key("key");
    const time_t now = 1700000000;
    // The whole input as a cookie value, and as a setting of domain and path.
    HString account;
    bool matched = false;
    VerifyOpenAuthCookie(text, key, "example.com", now, account, &matched);
    ReadOpenAuthCookie(text, key, ".example.com");
    std::string setting = text.substr(0, text.find('\0'));
    std::string domain, path;
    ParseOpenAuthDomainAndPath(setting.c_str(), domain, path);

    std::string payload;
    if (MakeOpenAuthPayload(setting.c_str(), domain, "login", now, payload)) {
        std::string value = MakeOpenAuthCookieValue(payload, key);
        // Nothing that could split a cookie header, and the check accepts what we made.
        if (value.find_first_of(" ;,\"\r\n") != std::string::npos) std::abort();
        if (!VerifyOpenAuthCookie(value, key, setting.c_str(), now, account, &matched) && !domain.empty() &&
            domain.find(':') == std::string::npos)
            std::abort();
    }
    return 0;
}
