// The settings of passwords and of the common login, kept in the main store's root "DB" and its
// child "System", and the cookie names the system keeps for itself.
#include <map>
#include <string>

#include "objstore/object_lookups.h"
#include "server/cgi_text.h"
#include "server/cookies.h"
#include "server/data_stores.h"
#include "server/db_base_system.h"
#include "server/password_digest.h"
#include "server/request.h"
#include "tktools/exceptions.h"

namespace {

// Stands in when the stored name is empty. It isn't in the reserved list below, so an
// administrator may also enter it explicitly.
constexpr char kDefaultCommonAuthCookieName[] = "MZ_ENWVDJBI";

// The attribute of that name (ASCII case ignored), or null.
const std::string* FindAttribute(const std::map<std::string, std::string>& attributes, std::string_view name) {
    // The map's own lookup is case-sensitive, hence the scan. The result points into the caller's
    // map and is valid only as long as that map lives.
    for (const auto& [key, value] : attributes)
        if (EqualsNoCase(key, name)) return &value;
    return nullptr;
}

// The length is passed along, so the value doesn't depend on finding a terminating zero.
HValue Text(const std::string& text) {
    HValue v;
    v.SetString(text.c_str(), static_cast<int32_t>(text.size()));
    return v;
}

}  // namespace

HObject* HDBBaseSystem::GetSettingsRoot() { return GetDataStores().GetMainRoot(); }

HObject* HDBBaseSystem::GetSystemSettings() {
    HObject* root = GetSettingsRoot();
    return root != nullptr ? GetChildObject(root, "System", kKindTarget, "Object") : nullptr;
}

// The repetition only serves the placeholder test; whether the two texts match is not checked
// here. The placeholder pair is accepted before the length rule, so a form that leaves the
// password as it was passes whatever the minimum is.
bool HDBBaseSystem::ValidatePassword(const char* password, const char* repetition) {
    if (password == nullptr) return false;
    if (IsPasswordPlaceholderPair(password, repetition)) return true;
    // An empty password would let anyone in by the account alone, whatever the minimum says.
    if (*password == '\0') return false;
    HObject* settings = GetSystemSettings();
    int32_t minimum = settings != nullptr ? settings->GetProperty("PasswordLimitLength").AsInt() : 0;
    // The length counts bytes, not characters: with a minimum of 8, seven ASCII letters fail and
    // eight pass. A minimum of 0 or less, or no main store, sets no limit.
    return !(minimum > 0 && static_cast<int64_t>(std::string_view(password).size()) < minimum);
}

// The number of days counts only while its switch is exactly 1, so a value left behind by a
// switched-off limit has no effect.
int32_t HDBBaseSystem::GetPasswordLifetimeDays() {
    HObject* settings = GetSystemSettings();
    if (settings == nullptr || settings->GetProperty("PasswordLimit").AsInt() != 1) return 0;
    return settings->GetProperty("PasswordLimitValue").AsInt();
}

int32_t HDBBaseSystem::GetPasswordNoticeDays() {
    HObject* settings = GetSystemSettings();
    if (settings == nullptr || settings->GetProperty("PasswordLimitNotice").AsInt() != 1) return 0;
    return settings->GetProperty("PasswordLimitNoticeValue").AsInt();
}

bool HDBBaseSystem::CanChangePassword() {
    HObject* root = GetSettingsRoot();
    // Without a main store there is nothing to deny the change, so it is allowed.
    return root == nullptr || root->GetProperty("DenyChangePassword").AsInt() != 1;
}

bool HDBBaseSystem::IsCommonAuthEnabled() {
    // Single login wins over the stored switch, which keeps its value meanwhile.
    if (IsSingleLoginInstalled()) return false;
    HObject* root = GetSettingsRoot();
    return root != nullptr && root->GetProperty("EnableCommonAuth").AsInt() != 0;
}

void HDBBaseSystem::SetCommonAuthEnabled(bool on) {
    // Switching off stores an empty value rather than 0; without a main store the call does
    // nothing.
    if (HObject* root = GetSettingsRoot()) root->SetProperty("EnableCommonAuth", on ? LongValue(1) : HValue());
}

int32_t HDBBaseSystem::GetCommonAuthMode() {
    HObject* root = GetSettingsRoot();
    return root != nullptr ? root->GetProperty("CommonAuthMode").AsInt() : 0;
}

int32_t HDBBaseSystem::GetCommonAuthExpireSeconds() {
    HObject* root = GetSettingsRoot();
    // The property holds minutes, as SaveCommonAuthSettings stores them: 30 gives 1800 seconds.
    return root != nullptr ? root->GetProperty("CommonAuthExpire").AsInt() * 60 : 0;
}

std::string HDBBaseSystem::GetCommonAuthCookieName() {
    HObject* root = GetSettingsRoot();
    std::string name = root != nullptr ? root->GetProperty("CommonAuthCookieName").AsString() : "";
    return name.empty() ? kDefaultCommonAuthCookieName : name;
}

std::string HDBBaseSystem::GetCommonAuthKey(bool sharedCookie) {
    HObject* root = GetSettingsRoot();
    if (root == nullptr) return std::string();
    return root->GetProperty(sharedCookie ? "_OpenAuthPassword" : "_CommonAuthPassword").AsString();
}

std::string HDBBaseSystem::GetCommonAuthDomain(bool asCookieAttributes) {
    HObject* root = GetSettingsRoot();
    std::string text = TrimBlanks(root != nullptr ? root->GetProperty("CommonAuthDomain").AsString() : "");
    if (!asCookieAttributes) return text;
    if (StartsWithNoCase(text.c_str(), "domain=")) {
        // 7 is the length of "domain=". The rest stays as stored, so "domain=x.y; path=/" gives
        // "x.y; path=/".
        size_t start = text.find_first_not_of(" \t\r\n\v\f", 7);
        return start == std::string::npos ? std::string() : text.substr(start);
    }
    std::map<std::string, std::string> attributes;
    ParseNameValueList(text.c_str(), attributes);
    const std::string* domain = FindAttribute(attributes, "domain");
    // Without a domain attribute there is nothing to move to the front, and the text goes out
    // unchanged.
    if (domain == nullptr) return text;
    std::string out = *domain;
    // The map returns the other attributes sorted by name, not in the order they were typed:
    // "path=/; domain=x.y" becomes "x.y; path=/".
    for (const auto& [name, value] : attributes)
        if (!EqualsNoCase(name, "domain")) out += "; " + name + "=" + value;
    return out;
}

void HDBBaseSystem::SaveCommonAuthSettings(bool enabled, int32_t mode, const char* cookieName, const char* key,
                                           const char* repetition, int32_t expireMinutes, const char* domain) {
    // Both fields must be filled even when the key stays the same; the form then sends the
    // placeholders. This and the name check come before any property is set, so a refusal here
    // changes no setting.
    if (key == nullptr || repetition == nullptr || IsBlankText(key) || IsBlankText(repetition))
        throw HServerException(HErrorCode::kCommonAuthKeyMissing);
    std::string name = cookieName != nullptr ? cookieName : "";
    if (IsReservedCookieName(name.c_str())) {
        HCGIArgs& args = GetRequest().GetArgs();
        // The refused name is handed on as a request argument; one already there is overwritten
        // instead of a second being added.
        HProperty* reservation = args.FindByName("Reservation");
        if (reservation == nullptr) reservation = &args.Add("Reservation");
        reservation->GetValue().SetString(name.c_str(), static_cast<int32_t>(name.size()));
        throw HServerException(HErrorCode::kReservedCookieName);
    }
    std::string text = TrimBlanks(domain != nullptr ? domain : "");
    if (!StartsWithNoCase(text.c_str(), "domain=")) {
        std::map<std::string, std::string> attributes;
        ParseNameValueList(text.c_str(), attributes);
        if (FindAttribute(attributes, "domain") == nullptr) {
            // Leading semicolons go first, otherwise the part before the first ';' tested below
            // would be empty. ";x.y; path=/" becomes "x.y; path=/" and then "domain=x.y; path=/",
            // while "path=/" alone is left as it is.
            size_t skip = text.find_first_not_of(';');
            text = TrimBlanks(skip == std::string::npos ? std::string() : text.substr(skip));
            // A bare domain, possibly followed by attributes, becomes the "domain" attribute.
            if (!ParseNameValueList(text.substr(0, text.find(';')).c_str(), attributes)) text = "domain=" + text;
        }
    }
    HObject* root = GetSettingsRoot();
    if (root == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    SetCommonAuthEnabled(enabled);
    root->SetProperty("CommonAuthMode", LongValue(mode));
    root->SetProperty("CommonAuthExpire", LongValue(expireMinutes));
    root->SetProperty("CommonAuthDomain", Text(text));
    root->SetProperty("CommonAuthCookieName", Text(name));
    HString digest;
    // Both forms of the key are replaced together, so a later change of mode finds its own. When
    // no digest is made, the stored keys stay, and the one the chosen mode reads must exist:
    // "_OpenAuthPassword" for mode 1, "_CommonAuthPassword" for the others.
    if (MakePasswordDigest(digest, key, repetition)) {
        root->SetProperty("_CommonAuthPassword", Text(digest.GetText()));
        root->SetProperty("_OpenAuthPassword", Text(key));
    } else if (GetCommonAuthKey(mode == 1).empty()) {
        throw HServerException(HErrorCode::kCommonAuthKeyMissing);
    }
}

bool HDBBaseSystem::IsReservedCookieName(const char* name) {
    // "TK_CLOGIN" is the cookie HDBServer reads for the common login in modes other than 1. Names
    // are compared whole, so "user" is reserved but "User2" is not.
    static constexpr const char* kReserved[] = {"TK_PLOGIN", "TK_CLOGIN", "SSID", "Next",     "DBAdmin", "Admin",
                                                "Login",     "User",      "DBFolder", "TKAccount", "TK_API"};
    if (name == nullptr) return false;
    for (const char* reserved : kReserved)
        if (EqualsNoCase(name, reserved)) return true;
    return false;
}
