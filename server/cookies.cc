// Cookie reading and writing.
#include "server/cookies.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "server/cgi_env.h"
#include "server/cgi_text.h"
#include "server/response_buffer.h"
#include "server/server.h"
#include "tktools/char_class.h"
#include "tktools/url_coding.h"
#include "tktools/value.h"

namespace {

// Reads request cookies from the HTTP_COOKIE environment variable and writes new ones as header
// lines into the response. Most lookups split the header into pieces, compare trimmed names
// without regard to case and hand each match to a callback, which says whether to go on. SetCookie
// works the other way: it finds out whether the request is secure, formats the line and puts it
// into the response's header text. Deleting means setting an empty value and noting the name in
// m_deleted, which later GetCookie calls consult.
bool IsBlank(char c) { return IsSpaceChar(static_cast<unsigned char>(c)); }

void Trim(std::string& s) { s = TrimBlanks(s); }

// "%a, %d-%b-%Y %H:%M:%S GMT" in UTC, independent of the locale.
std::string FormatExpires(int32_t when) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    time_t t = when;
    struct tm tm {};
    gmtime_r(&t, &tm);
    char buf[64];
    // tm_wday and tm_mon count from 0 and so index the tables directly, while tm_year counts from
    // 1900. A time of 0 gives "Thu, 01-Jan-1970 00:00:00 GMT".
    std::snprintf(buf, sizeof buf, "%s, %02d-%s-%04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                  tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    return buf;
}

// Splits HTTP_COOKIE-like text at ';' outside double quotes; a piece left open in quotes at the
// end is dropped.
template <typename F>
void ForEachPiece(std::string_view text, F each) {
    // Each quote flips the state, so a="1;2"; b=3 gives two pieces, not three. Text that ends in
    // ';' gives a last empty piece, which the callers here skip because it has no '='.
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') quoted = !quoted;
        else if (text[i] == ';' && !quoted) {
            each(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (!quoted) each(text.substr(start));
}

// Calls each(value) for every request cookie of the (encoded) name.
template <typename F>
void ForEachRequestCookie(const char* name, F each) {
    const char* header = std::getenv("HTTP_COOKIE");
    if (header == nullptr || name == nullptr) return;
    // The name gets the same encoding as when a cookie is set, so a Shift_JIS name is compared in
    // the form it has in the header.
    std::string wanted = CopyCookieName(name);
    bool done = false;
    ForEachPiece(header, [&](std::string_view piece) {
        // ForEachPiece has no early exit, so once each has returned false the remaining pieces are
        // passed over here.
        if (done) return;
        size_t eq = piece.find('=');
        if (eq == std::string_view::npos) return;
        std::string key(piece.substr(0, eq));
        Trim(key);
        if (!EqualsNoCase(key, wanted)) return;
        std::string value(piece.substr(eq + 1));
        TrimCookieValue(value);
        done = !each(value);
    });
}

}  // namespace

std::string CopyCookieName(std::string_view name) {
    std::string out(name);
    for (unsigned char c : name) {
        if (IsSjisLeadByte(c) || (c >= 0xA1 && c <= 0xDF)) {  // or a half-width katakana
            UrlEncodeString(out);
            break;
        }
    }
    return out;
}

std::string FormatSetCookie(const char* name, std::string_view value, int32_t expires,
                            const char* path, const char* domain, bool httpOnly, bool secure) {
    // Line breaks and other control characters anywhere in it become spaces (FormatHeaderLine).
    std::string text = CopyCookieName(name);
    text += '=';
    text += value;
    while (!text.empty() && IsBlank(text.back())) text.pop_back();
    // The loop above stops at the '=' at the latest, so text is not empty here. One closing ';'
    // goes, since each attribute below brings its own.
    if (text.back() == ';') text.pop_back();
    // An empty value is sent with the 1970 date whatever expires says, which makes the browser
    // drop the cookie. A value with expires 0 gets no date and lasts for the browser session.
    if (expires != 0 || value.empty()) {
        text += "; expires=";
        text += FormatExpires(value.empty() ? 0 : expires);
    }
    if (path == nullptr) {
        std::string dir;
        if (GetScriptDirectory(dir)) {
            text += "; path=";
            text += dir;
            text += '/';
        }
    } else if (*path != '\0') {
        text += "; path=";
        text += path;
    }
    if (domain != nullptr && *domain != '\0') {
        text += "; domain=";
        text += domain;
    }
    if (secure) text += "; secure";
    if (httpOnly) text += "; HttpOnly";
    // No cookie of ours goes with a request another site's page starts, other than following a
    // link: a forged form or image carries neither the login nor the session.
    text += "; SameSite=Lax";
    return FormatHeaderLine("Set-Cookie", text, "\r\n");
}

bool HCookies::IsSecureRequest() {
    if (m_secure < 0) {
        // The request's own connection decides: the web server's HTTPS, or the HTTPS port it
        // came in on. A Referer names the page before, which may have been another scheme.
        const char* https = std::getenv("HTTPS");
        const char* port = std::getenv("SERVER_PORT");
        m_secure = (https != nullptr && EqualsNoCase(https, "on")) || (port != nullptr && std::strcmp(port, "443") == 0)
                       ? 1
                       : 0;
    }
    return m_secure == 1;
}

void HCookies::SetCookie(const char* name, std::string_view value, int32_t expires, const char* path,
                         const char* domain, bool httpOnly) {
    if (name == nullptr || *name == '\0') return;
    m_response.PutHeaderText(FormatSetCookie(name, value, expires, path, domain, httpOnly, IsSecureRequest()));
}

void HCookies::DeleteCookie(const char* name, const char* path, const char* domain) {
    // The empty value brings the 1970 date. A browser drops the cookie only when path and domain
    // match those it was set with, so the caller has to pass the same ones.
    SetCookie(name, "", 0, path, domain, false);
    if (name != nullptr && *name != '\0') m_deleted.emplace_back(name);
}

bool HCookies::GetCookie(const char* name, std::string& out) const {
    out.clear();
    if (name == nullptr) return false;
    // HTTP_COOKIE still holds what the browser sent, so a deletion made during this request shows
    // only through this list.
    for (const auto& deleted : m_deleted)
        if (EqualsNoCase(deleted, name)) return false;
    bool found = false;
    ForEachRequestCookie(name, [&](const std::string& value) {
        out = value;
        found = true;
        return false;
    });
    return found;
}

int32_t HCookies::GetCookieValues(const char* name, std::vector<std::string>& values) const {
    int32_t count = 0;
    ForEachRequestCookie(name, [&](const std::string& value) {
        values.push_back(value);
        ++count;
        return true;
    });
    return count;
}

// Unlike ForEachRequestCookie, this compares the name byte by byte without encoding it, and
// returns the value untrimmed, quotes included. The name must open the header or follow "; ", so b
// is not found in ab=1.
bool GetRequestCookie(const char* name, std::string& out) {
    const char* header = std::getenv("HTTP_COOKIE");
    if (header == nullptr || name == nullptr || *name == '\0') return false;
    std::string_view text(header);
    std::string key = std::string(name) + "=";
    size_t at;
    if (text.compare(0, key.size(), key) == 0) {
        at = key.size();
    } else {
        size_t pos = text.find("; " + key);
        if (pos == std::string_view::npos) return false;
        // Steps over "; " and the name with its '='. For b in "a=1; b=2", pos is 3 and at is 3 + 2
        // + 2 = 7, where the 2 stands.
        at = pos + 2 + key.size();
    }
    size_t end = text.find(';', at);
    out.assign(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    return true;
}

void TrimCookieValue(std::string& value) {
    Trim(value);
    // A lone quote is both front and back, so the size test keeps it from being taken for a pair.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
        Trim(value);
    }
}

bool ParseNameValueList(const char* text, std::map<std::string, std::string>& out) {
    if (text == nullptr || *text == '\0') return false;
    // Null or empty text has left out untouched above; from here on the former entries are gone,
    // even if nothing is stored.
    out.clear();
    bool stored = false;
    ForEachPiece(text, [&](std::string_view piece) {
        size_t eq = piece.find('=');
        if (eq == std::string_view::npos) return;
        std::string key(piece.substr(0, eq));
        Trim(key);
        if (key.empty()) return;
        std::string value(piece.substr(eq + 1));
        TrimCookieValue(value);
        out[key] = value;
        stored = true;
    });
    return stored;
}

HValue HCookies::GetTypedCookie(const char* name) const {
    HValue result;
    std::string value;
    if (GetCookie(name, value)) result.Parse(value.data(), static_cast<int32_t>(value.size()));
    return result;
}

void HCookies::AssignCookie(const char* name, const char* value) {
    // Once the headers are written a new line could not reach the browser, so the assignment is
    // silently dropped.
    if (m_frame != nullptr && m_frame->HeadersWritten()) return;
    SetCookie(name, value != nullptr ? value : "", 0, nullptr, nullptr, false);
}
