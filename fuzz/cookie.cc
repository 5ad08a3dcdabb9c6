// Fuzzes the cookie readers, the attribute-list parser and the Set-Cookie line writer.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "server/request.h"

FUZZ_TARGET(cookie) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string header = text.substr(0, text.find('\0'));
    setenv("HTTP_COOKIE", header.c_str(), 1);
    HRequest request;
    HCookies& cookies = request.GetCookies();
    std::string out;
    std::vector<std::string> values;
    const char* names[] = {"DBSESSID", "a", "A b", "\x82\xA0", ""};
    for (const char* name : names) {
        cookies.GetCookie(name, out);
        cookies.GetCookieValues(name, values);
        GetRequestCookie(name, out);
    }
    std::map<std::string, std::string> map;
    ParseNameValueList(header.c_str(), map);
    std::string line = FormatSetCookie(header.empty() ? "n" : header.c_str(), text, 1, header.c_str(),
                                       header.c_str(), true, false);
    // One header line: no line break before the final CR LF.
    if (line.find_first_of("\r\n") != line.size() - 2) std::abort();
    return 0;
}
