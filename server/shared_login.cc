// The shared login cookie: payload, signature, cookie value, the checks and the login steps.
#include "server/shared_login.h"

#include <cstdlib>
#include <map>
#include <vector>

#include "objstore/object.h"
#include "objstore/object_lookups.h"
#include "server/cgi_text.h"
#include "server/cookies.h"
#include "server/login_site.h"
#include "server/request.h"
#include "server/system.h"
#include "tktools/base64.h"
#include "tktools/digest.h"
#include "tktools/encoding.h"
#include "tktools/error_codes.h"
#include "tktools/exceptions.h"
#include "tktools/url_coding.h"
#include "tktools/value.h"

namespace {

// WriteOpenAuthCookie tests for kLogoutKind alone; another value is written as a login.
constexpr int32_t kLoginKind = 1;
constexpr int32_t kLogoutKind = 2;

std::string TextOf(const HBaseString& text) { return std::string(text.GetText(), static_cast<size_t>(text.GetLength())); }

// The text up to the first ':' of rest, which then holds what follows it; false when there is
// no ':'.
bool TakeField(std::string_view& rest, std::string_view& field) {
    // "a:b:c" gives the field "a" and leaves "b:c". Without a colon both views stay as they were,
    // so the caller can still use rest as the last field. The views point into the caller's
    // string, which must outlive them.
    size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return false;
    field = rest.substr(0, colon);
    rest.remove_prefix(colon + 1);
    return true;
}

}  // namespace

// Without a root object the settings keep their defaults and get only the default cookie name. The
// domain text is stored unparsed; the HSharedLogin constructor splits it.
HSharedLoginSettings ReadSharedLoginSettings(HObject* root) {
    HSharedLoginSettings settings;
    if (root != nullptr) {
        settings.enabled = root->GetProperty("EnableCommonAuth").AsInt() != 0;
        settings.mode = root->GetProperty("CommonAuthMode").AsInt();
        settings.cookieName = GetOpenAuthCookieName(root->GetProperty("CommonAuthCookieName").AsString());
        settings.key = root->GetProperty("_OpenAuthPassword").AsString();
        settings.configText = root->GetProperty("CommonAuthDomain").AsString();
        // Multiplied by 60 because Issue adds the lifetime to a time in seconds: 30 becomes 1800.
        settings.lifetime = root->GetProperty("CommonAuthExpire").AsInt() * 60;
    } else {
        settings.cookieName = kDefaultOpenAuthCookieName;
    }
    return settings;
}

std::string GetOpenAuthCookieName(const char* name) {
    return name != nullptr && *name != '\0' ? std::string(name) : std::string(kDefaultOpenAuthCookieName);
}

// Takes either a list with named "domain" and "path" entries or a bare domain, which then runs to
// the first ';' or to the end. The path is "/" unless it is named.
void ParseOpenAuthDomainAndPath(const char* configText, std::string& domain, std::string& path) {
    std::string text = TrimBlanks(configText != nullptr ? configText : "");
    std::map<std::string, std::string> attributes;
    ParseNameValueList(text.c_str(), attributes);
    auto found = attributes.find("domain");
    if (found != attributes.end())
        domain = found->second;
    else
        domain = TrimBlanks(std::string_view(text).substr(0, text.find(';')));
    // "intra" becomes ".intra", while an empty domain stays empty. Cookies are written and checked
    // with this dotted form, so both sides have to go through this function.
    if (!domain.empty() && domain[0] != '.') domain.insert(domain.begin(), '.');
    found = attributes.find("path");
    path = found != attributes.end() ? found->second : std::string("/");
}

std::string ParseOpenAuthDomain(const char* configText) {
    std::string domain, path;
    ParseOpenAuthDomainAndPath(configText, domain, path);
    return domain;
}

// Builds account, domain, kind and expiry joined by colons. Account "abc", domain ".intra", kind
// "login" and expiry 1800 give "YWJj:.intra:login:1800". Base64 has no colon, so the account
// cannot shift the fields; domain and kind go in as they are. A null or empty account, or one
// without a UTF-8 form, gives false and an empty out.
bool MakeOpenAuthPayload(const char* account, std::string_view domain, const char* kind, int64_t expiry,
                         std::string& out) {
    out.clear();
    HString utf8;
    if (account == nullptr || *account == '\0' || !SjisToUtf8(account, -1, utf8)) return false;
    std::string encoded = TextOf(utf8);
    Base64EncodeString(encoded);
    out = encoded + ":" + std::string(domain) + ":" + (kind ? kind : "") + ":" + std::to_string(expiry);
    return true;
}

// The UTF-8 conversion serves only as a test, and its result is not used. On failure hex is left
// empty; on success it holds 64 digits for the 32 bytes.
bool SignOpenAuthPayload(std::string_view payload, const HString& key, std::string& hex) {
    hex.clear();
    HString utf8;
    // The key is signed with as stored; a key without a UTF-8 form signs nothing, as the other
    // products could not share it.
    if (payload.empty() || key.IsEmpty() || !SjisToUtf8(key.GetText(), key.GetLength(), utf8)) return false;
    uint8_t mac[32];
    HmacSha256(payload.data(), payload.size(), key.GetText(), static_cast<size_t>(key.GetLength()), mac);
    hex = BytesToLowerHex(mac, sizeof mac);
    return true;
}

// The signature covers the payload before Base64, and URL encoding comes last over both parts, so
// ReadOpenAuthCookie has to undo the steps in reverse order. An empty result means that nothing
// could be signed.
std::string MakeOpenAuthCookieValue(std::string_view payload, const HString& key) {
    std::string signature;
    if (!SignOpenAuthPayload(payload, key, signature)) return std::string();
    std::string value(payload);
    Base64EncodeString(value);
    value += ":" + signature;
    UrlEncodeString(value);
    return value;
}

// Works in stages and returns as soon as one fails: signature and account, then domain, then kind
// and expiry. The flags in the result tell the caller how far the value got. No field of the
// payload is read before the signature has matched.
HOpenAuthReading ReadOpenAuthCookie(std::string_view value, const HString& key, std::string_view domain) {
    HOpenAuthReading reading;
    std::string decoded(value);
    UrlDecodeString(decoded);
    std::string_view rest(decoded);
    std::string_view encodedPayload;
    // What remains in rest is the whole signature; a further colon would be part of it and make
    // the comparison fail.
    if (!TakeField(rest, encodedPayload)) return reading;
    std::string payload(encodedPayload);
    Base64DecodeString(payload);
    std::string expected;
    // Exactly the hex we write: upper-case digits are another signature.
    if (!SignOpenAuthPayload(payload, key, expected) || !ConstantTimeEqual(expected, rest)) return reading;

    std::string_view fields(payload);
    std::string_view account, domainField;
    if (!TakeField(fields, account)) return reading;
    // Decoded in a copy, because Base64DecodeString works in place and fields still points into
    // payload.
    std::string accountText(account);
    Base64DecodeString(accountText);
    HString sjis;
    if (accountText.empty() ||
        !Utf8ToSjis(accountText.data(), static_cast<int32_t>(accountText.size()), sjis, kUnmappedFails))
        return reading;
    // Set only here, so it also vouches for an account that decodes, is not empty and has a
    // Shift_JIS form.
    reading.signatureMatched = true;
    reading.account = sjis;

    std::string_view kind;
    bool hasKind = TakeField(fields, domainField);
    // Without another colon the remainder is the domain itself. A payload that ends after its
    // domain can thus match the domain but carries neither kind nor expiry.
    if (!hasKind) domainField = fields;
    if (!EqualsNoCase(domainField, domain)) return reading;
    reading.domainMatched = true;
    if (!hasKind) return reading;
    reading.hasExpiry = TakeField(fields, kind);
    // "YWJj:.intra:login" has no third colon, so "login" is still taken as the kind while
    // hasExpiry stays false.
    reading.kind = std::string(reading.hasExpiry ? kind : fields);
    // Read as atol does: what follows the digits is ignored.
    if (reading.hasExpiry) reading.expiry = std::strtoll(std::string(fields).c_str(), nullptr, 10);
    return reading;
}

bool VerifyOpenAuthCookie(std::string_view value, const HString& key, const char* configText, time_t now,
                          HString& account, bool* domainMatched) {
    // Both results are reset first, so a refused cookie leaves no account behind from an earlier
    // call.
    account = "";
    if (domainMatched != nullptr) *domainMatched = false;
    HOpenAuthReading reading = ReadOpenAuthCookie(value, key, ParseOpenAuthDomain(configText));
    // A payload short of its four fields is malformed before its domain counts.
    if (!reading.domainMatched || !reading.hasExpiry) return false;
    // Reported before kind and expiry are judged: the caller can tell a cookie of this domain that
    // was refused from one that does not concern it.
    if (domainMatched != nullptr) *domainMatched = true;
    // The expiry second itself still counts: 1800 is accepted at 1800 and refused at 1801. A
    // logout cookie does not pass.
    if (reading.kind != "login" || reading.expiry < static_cast<int64_t>(now)) return false;
    account = reading.account;
    return true;
}

// Needs the full check of a login cookie first, then an exact match of the account, case included.
bool IsPlmSyncOpenAuthCookie(std::string_view value, const HString& key, const char* configText, time_t now) {
    HString account;
    return VerifyOpenAuthCookie(value, key, configText, now, account, nullptr) &&
           std::string_view(account.GetText()) == kPlmSyncAccount;
}

// A logout is a signed cookie as well, with the account and an expiry, and not the removal of one.
// When the payload or the signature cannot be made, no cookie is set and the result is false.
bool WriteOpenAuthCookie(HCookies& cookies, int32_t kind, const char* name, const char* account, const HString& key,
                         const std::string& domain, const std::string& path, int64_t expiry) {
    std::string payload;
    if (!MakeOpenAuthPayload(account, domain, kind == kLogoutKind ? "logout" : "login", expiry, payload)) return false;
    std::string value = MakeOpenAuthCookieValue(payload, key);
    if (value.empty()) return false;
    cookies.SetCookie(name, value, 0, path.c_str(), domain.c_str(), true);
    return true;
}

// ---- HSharedLogin

HSharedLogin::HSharedLogin(HSystem& system, HLoginSite& site, const HSharedLoginSettings& settings)
    : m_system(system), m_site(site), m_settings(settings), m_name(GetOpenAuthCookieName(settings.cookieName.c_str())) {
    ParseOpenAuthDomainAndPath(settings.configText.c_str(), m_domain, m_path);
}

// Tells only that a cookie of that name came with the request, not that it is valid.
bool HSharedLogin::HasOpenAuthCookie() {
    std::string value;
    return m_system.GetRequest().GetCookies().GetCookie(m_name.c_str(), value);
}

// A missing user list is an error, an unknown account gives null. The match is exact, as
// FindListItemByName compares bytes.
HObject* HSharedLogin::FindUserByAccount(const HString& account) {
    HObject* users = m_site.GetUserList();
    if (users == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return FindListItemByName(users, account.GetText(), "Account", 0);
}

// Null stands for a refused cookie as well as for an account that no user has; domainMatched is
// what lets the caller decide whether to try the next value.
HObject* HSharedLogin::FindOpenAuthUser(std::string_view value, bool* domainMatched) {
    HString account;
    if (!VerifyOpenAuthCookie(value, m_settings.key, m_settings.configText.c_str(), m_system.GetRequestTime(), account,
                              domainMatched))
        return nullptr;
    return FindUserByAccount(account);
}

// Passes on the digest stored with the user, as the cookie carries no password. user must not be
// null.
void HSharedLogin::LoginUser(HObject* user) {
    std::string digest = user->GetProperty("_md5").AsString();
    m_site.LoginById(user->GetID(), digest.c_str());
}

// Takes the account from the user logged in now, so a logout cookie must be issued before the site
// logs out. A request at 1000 with a lifetime of 1800 gives the expiry 2800.
bool HSharedLogin::Issue(int32_t kind) {
    HObject* user = m_site.GetLoginUser();
    if (user == nullptr) return false;
    std::string account = user->GetProperty("Account").AsString();
    if (account.empty()) return false;
    int64_t expiry = static_cast<int64_t>(m_system.GetRequestTime()) + m_settings.lifetime;
    return WriteOpenAuthCookie(m_system.GetRequest().GetCookies(), kind, m_name.c_str(), account.c_str(),
                               m_settings.key, m_domain, m_path, expiry);
}

bool HSharedLogin::IssueOpenAuthLoginCookie() { return Issue(kLoginKind); }

bool HSharedLogin::IssueOpenAuthLogoutCookie() { return Issue(kLogoutKind); }

bool HSharedLogin::AuthenticateByOpenAuthCookie() {
    if (!HasOpenAuthCookie()) return false;
    std::vector<std::string> values;
    m_system.GetRequest().GetCookies().GetCookieValues(m_name.c_str(), values);
    // A browser can send several cookies of one name, so the values are tried in turn.
    for (const std::string& value : values) {
        bool matched = false;
        if (HObject* user = FindOpenAuthUser(value, &matched)) {
            LoginUser(user);
            // LoginById's own result is not used; whether a user is logged in afterwards decides.
            return m_site.GetLoginUser() != nullptr;
        }
        // The first value of this domain decides. If it has expired, is a logout or names an
        // unknown account, later values are not tried.
        if (matched) return false;
    }
    return false;
}

// Brings an existing login into line with the cookie: the first value of this domain can switch
// the user, log out or leave the login as it is. Without a logged-in user, or with one that has no
// account, nothing happens.
void HSharedLogin::LoginFromOpenAuthCookie() {
    HObject* user = m_site.GetLoginUser();
    if (user == nullptr) return;
    std::string account = user->GetProperty("Account").AsString();
    if (account.empty()) return;
    std::vector<std::string> values;
    m_system.GetRequest().GetCookies().GetCookieValues(m_name.c_str(), values);
    for (const std::string& value : values) {
        HOpenAuthReading reading = ReadOpenAuthCookie(value, m_settings.key, m_domain);
        if (!reading.domainMatched) continue;
        if (reading.hasExpiry && reading.kind == "login" && std::string_view(reading.account.GetText()) != account) {
            // The present user is logged out before the expiry is looked at, so an expired cookie
            // for another account, or an account that no user has, ends with nobody logged in and
            // no new cookie.
            m_site.Logout();
            if (reading.expiry < static_cast<int64_t>(m_system.GetRequestTime())) return;
            HObject* other = FindUserByAccount(reading.account);
            if (other == nullptr) return;
            LoginUser(other);
            // Leaves the loop for the issue at the end, which reads the login user again and so
            // writes the cookie for the new one.
            break;
        }
        if (reading.hasExpiry && reading.kind == "logout") {
            // Issued before Logout, because Issue needs the account of the user still logged in.
            // Neither the expiry nor the account of the logout cookie is compared here.
            IssueOpenAuthLogoutCookie();
            m_site.Logout();
            return;
        }
        // The same account, another kind, or no expiry field: the walk ends here.
        break;
    }
    // Reached after a switch, for a login that stays, and when no value matched the domain. It
    // writes a cookie with a fresh expiry counted from this request.
    IssueOpenAuthLoginCookie();
}
