// The shared login cookie (default name "MZ_ENWVDJBI"): several web products of one
// installation sign it with a common key to say which account is logged in until when. Making,
// signing and checking the cookie, and what a valid one means for the request: logging its
// account's user in, keeping a logged-in user in step with it, logging out when another product
// logged out, and a fresh cookie after every authenticated request.
//
// Cookie value: URL-encoded "<base64 payload>:<signature>", where the payload is
// "<base64 of the UTF-8 account>:<domain>:<login|logout>:<expiry seconds>" and the signature is
// the lower-case hex HMAC-SHA-256 of the payload under the key's bytes.
//
// Direction: the server's authentication drives it; what it needs of the login it asks through
// HLoginSite (login_site.h), the request and its time through the system object.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "tktools/cfxstring.h"

class HCookies;
class HLoginSite;
class HObject;
class HSystem;

inline constexpr const char* kDefaultOpenAuthCookieName = "MZ_ENWVDJBI";
// The account of the groupware product when it pushes its users and groups.
inline constexpr const char* kPlmSyncAccount = "ca_igulexb";

// The settings, properties of the DB root.
struct HSharedLoginSettings {
    bool enabled = false;     // "EnableCommonAuth"
    int32_t mode = 0;         // "CommonAuthMode": 1 selects this cookie
    std::string cookieName;   // "CommonAuthCookieName", the default when empty
    HString key;              // "_OpenAuthPassword", Shift_JIS as stored
    std::string configText;   // "CommonAuthDomain": a bare domain or "domain=...; path=..."
    int32_t lifetime = 0;     // "CommonAuthExpire" minutes, in seconds
};

// Reads the settings from the DB root's properties (null: the defaults).
HSharedLoginSettings ReadSharedLoginSettings(HObject* root);

// name, or the default name when name is null or empty.
std::string GetOpenAuthCookieName(const char* name);
// The cookie's domain and path from the configuration text (trimmed): the "domain" attribute,
// else the text up to the first ';', trimmed, with a '.' put in front unless empty or already
// there; the "path" attribute, else "/".
void ParseOpenAuthDomainAndPath(const char* configText, std::string& domain, std::string& path);
std::string ParseOpenAuthDomain(const char* configText);

// The payload text; false (and an empty out) for an empty account or one that has no UTF-8 form.
bool MakeOpenAuthPayload(const char* account, std::string_view domain, const char* kind, int64_t expiry,
                         std::string& out);
// The signature of the payload as 64 lower-case hex digits; false for an empty payload, an empty
// key or a key that has no UTF-8 form (then nothing is signed, written or accepted).
bool SignOpenAuthPayload(std::string_view payload, const HString& key, std::string& hex);
// The cookie value for a payload; empty when it cannot be signed.
std::string MakeOpenAuthCookieValue(std::string_view payload, const HString& key);

// What a cookie value says once its signature, account and domain checked out.
struct HOpenAuthReading {
    bool signatureMatched = false;  // signed with the key, and the account is well formed
    bool domainMatched = false;     // and the domain field is the configured domain
    HString account;                // Shift_JIS
    std::string kind;               // "login", "logout" or anything else
    bool hasExpiry = false;         // the payload has its fourth field
    int64_t expiry = 0;
};
// Reads a cookie value against the key and the configured domain. The domain field is compared
// ignoring ASCII case; a value that fails the signature or the account stops there.
HOpenAuthReading ReadOpenAuthCookie(std::string_view value, const HString& key, std::string_view domain);

// Whether the value is a valid login cookie: authentic, of this domain, kind "login", all four
// fields, and an expiry not earlier than now. account receives the account (Shift_JIS);
// domainMatched (may be null) whether the signature and domain matched, whatever the kind.
bool VerifyOpenAuthCookie(std::string_view value, const HString& key, const char* configText, time_t now,
                          HString& account, bool* domainMatched);
// Whether the value is a valid login cookie of the groupware product's account.
bool IsPlmSyncOpenAuthCookie(std::string_view value, const HString& key, const char* configText, time_t now);

// Writes the shared cookie (kind 1 login, 2 logout) for an account: no expiry date, the path and
// domain given, HttpOnly. False when nothing was written (no payload or no signature).
bool WriteOpenAuthCookie(HCookies& cookies, int32_t kind, const char* name, const char* account, const HString& key,
                         const std::string& domain, const std::string& path, int64_t expiry);

// What the shared cookie does for one request.
class HSharedLogin {
public:
    // system: the request, its cookies and its time; site: the users and the login.
    HSharedLogin(HSystem& system, HLoginSite& site, const HSharedLoginSettings& settings);

    // Whether the request carries a cookie of the configured name (not deleted in this request).
    bool HasOpenAuthCookie();
    // The user whose "Account" is the account of a valid login cookie value, from the users list
    // (kObjectMissing when there is none); null otherwise. domainMatched as in
    // VerifyOpenAuthCookie.
    HObject* FindOpenAuthUser(std::string_view value, bool* domainMatched);
    // A login or logout cookie for the login user's "Account", expiring lifetime seconds after
    // the request time; false when nobody is logged in, the account is empty or nothing could
    // be written.
    bool IssueOpenAuthLoginCookie();
    bool IssueOpenAuthLogoutCookie();

    // For a request without a logged-in user: the first cookie value of the name that yields a
    // user logs that user in; a value of this domain that yields none ends the search. True when
    // a user was logged in; the caller then writes its own login cookie and, after it,
    // IssueOpenAuthLoginCookie.
    bool AuthenticateByOpenAuthCookie();
    // For a request with a logged-in user: the first authentic value of this domain decides
    // (same account: keep; another account: log out and log that account's user in when the
    // cookie has not expired; "logout": logout cookie and log out); the login cookie is issued
    // afresh for whoever is logged in then, so that every authenticated request slides the
    // expiry forward.
    void LoginFromOpenAuthCookie();

private:
    HObject* FindUserByAccount(const HString& account);
    void LoginUser(HObject* user);
    bool Issue(int32_t kind);

    HSystem& m_system;
    HLoginSite& m_site;
    const HSharedLoginSettings& m_settings;
    std::string m_name;
    std::string m_domain;
    std::string m_path;
};
