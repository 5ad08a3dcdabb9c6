// Request cookies from HTTP_COOKIE and "Set-Cookie" lines into the response's header text.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tktools/value.h"

class HResponse;
class HServer;

// The cookies of one request (a member of the request object): the request's cookies, and
// "Set-Cookie" lines into its response. A name deleted in this request reads as absent.
class HCookies {
public:
    // frame: the server whose base URL tells whether the request came over https (null: never).
    HCookies(HResponse& response, const HServer* frame) : m_response(response), m_frame(frame) {}
    HCookies(const HCookies&) = delete;
    HCookies& operator=(const HCookies&) = delete;

    // path: null gives the script's folder, empty gives no path attribute. An empty or null
    // name sets nothing. The secure attribute is added when the request came over https.
    void SetCookie(const char* name, std::string_view value, int32_t expires, const char* path,
                   const char* domain, bool httpOnly);
    void DeleteCookie(const char* name, const char* path, const char* domain);
    // The value of the first request cookie of the name (ASCII case ignored); false when there
    // is none or the name was deleted in this request.
    bool GetCookie(const char* name, std::string& out) const;
    // Every request cookie of the name, in header order; the count.
    int32_t GetCookieValues(const char* name, std::vector<std::string>& values) const;

    // The template object "Cookie": a property reads a request cookie as a typed value; an
    // assignment sets a cookie while the response's headers are not yet written.
    HValue GetTypedCookie(const char* name) const;
    void AssignCookie(const char* name, const char* value);

private:
    bool IsSecureRequest();

    HResponse& m_response;
    const HServer* m_frame;
    std::vector<std::string> m_deleted;
    int32_t m_secure = -1;  // -1: not yet asked
};

// The request cookie of the exact name from HTTP_COOKIE (the maintenance cookie's reading).
bool GetRequestCookie(const char* name, std::string& out);
void TrimCookieValue(std::string& value);
// name=value pieces separated by ';' outside double quotes; a later name replaces an earlier one.
bool ParseNameValueList(const char* text, std::map<std::string, std::string>& out);

// The name as it goes on the wire: URL-encoded whole when it holds a Shift_JIS byte.
std::string CopyCookieName(std::string_view name);
// The "Set-Cookie" line itself, ending in CR LF; `secure` adds the secure attribute.
std::string FormatSetCookie(const char* name, std::string_view value, int32_t expires,
                            const char* path, const char* domain, bool httpOnly, bool secure);

