// Request cookies from HTTP_COOKIE and "Set-Cookie" lines into the response's header text.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// path: null gives the script's folder, empty gives no path attribute.
void SetCookie(const char* name, std::string_view value, int32_t expires, const char* path,
               const char* domain, bool httpOnly);
void DeleteCookie(const char* name, const char* path, const char* domain);
bool GetCookie(const char* name, std::string& out);
int32_t GetCookieValues(const char* name, std::vector<std::string>& values);
bool GetRequestCookie(const char* name, std::string& out);
void TrimCookieValue(std::string& value);
// name=value pieces separated by ';' outside double quotes; a later name replaces an earlier one.
bool ParseNameValueList(const char* text, std::map<std::string, std::string>& out);

// The name as it goes on the wire: URL-encoded whole when it holds a Shift_JIS byte.
std::string CopyCookieName(std::string_view name);
// The "Set-Cookie" line itself, ending in CR LF; `secure` adds the secure attribute.
std::string FormatSetCookie(const char* name, std::string_view value, int32_t expires,
                            const char* path, const char* domain, bool httpOnly, bool secure);

// Forgets the deleted names and the secure flag (they live for one request).
void ResetCookieState();

#include "tktools/value.h"

// The template object "Cookie": properties read request cookies as typed values; assignments
// set cookies while the response's headers are not yet written.
class HCookie {
public:
    HValue GetProperty(const char* name) const;
    void SetProperty(const char* name, const char* value);
};
