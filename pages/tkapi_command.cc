// "TKApi": API logins, the API cookie and the product token, headers and small helpers.
#include "pages/tkapi_command.h"

#include <cstring>

#include "pages/form_readers.h"
#include "script/script.h"
#include "server/cgi_text.h"
#include "server/cookies.h"
#include "server/db_system.h"
#include "server/request.h"
#include "server/server.h"
#include "tktools/base64.h"
#include "tktools/digest.h"
#include "tktools/exceptions.h"
#include "tktools/url_coding.h"

namespace {

// Lets other products obtain and keep access through expiry times signed with the installation's
// secret. ProductAuth reads a product token and sets the API cookie; Access later checks that
// cookie and renews it once half its window or less remains. Token and cookie both travel as
// colon-separated text through ApiEncode and ApiDecode, and their readers leave the comparison
// with the clock to the callers. The two login methods instead place their arguments in the
// request, run the system's login and answer 1 or 0. Headers go through WriteHeaders, whose flag
// keeps them from being printed twice.
constexpr const char* kApiCookieName = "TK_API";
// The text the other products put into every digest; public, so it adds nothing to the secret.
constexpr const char* kApiSalt = "Wd3kP8";

// The 32 bytes of the HMAC become 64 lowercase hex digits. They hold no ':', so a digest stays in
// one piece when the text is split.
std::string HmacHex(const std::string& message, const std::string& secret) {
    uint8_t raw[32];
    HmacSha256(message.data(), message.size(), secret.data(), secret.size(), raw);
    return BytesToLowerHex(raw, sizeof raw);
}

// The pieces of a decoded text split at every ':'.
std::vector<std::string> SplitApiText(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t colon = text.find(':', start);
        // Empty pieces are kept: "5:" gives "5" and "", and an empty text gives one empty piece.
        // The readers rely on this when they compare the exact number of pieces.
        parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) return parts;
        start = colon + 1;
    }
}

// UserLogin counts these password-age codes as a login that succeeded, although DoLoginCommand
// reports them by throwing.
bool IsLoginLimitCode(int32_t code) {
    return code == ToInt(HErrorCode::kPasswordExpired) || code == ToInt(HErrorCode::kPasswordExpiresSoon) ||
           code == ToInt(HErrorCode::kAdminPasswordExpired) || code == ToInt(HErrorCode::kAdminPasswordExpiresSoon);
}

HValue ApiText(const std::string& text) {
    HValue value;
    value.SetString(text.c_str());
    return value;
}

}  // namespace

std::string ApiEncode(std::string_view plain) {
    std::string text(plain);
    // The shift drops the top bit, so only 7-bit characters survive the round trip: 'A' (0x41)
    // becomes 0x82 and ApiDecode shifts it back to 0x41. The cast to unsigned keeps the sign of
    // char out of the shift.
    for (char& c : text) c = static_cast<char>(static_cast<unsigned char>(c) << 1);
    Base64EncodeString(text);
    // Base64 can contain '+', '/' and '=', which have meanings of their own in a URL, so this step
    // comes last and ApiDecode undoes it first.
    UrlEncodeString(text);
    return text;
}

std::string ApiBase64Decode(std::string_view text) {
    std::string out;
    // Each group of four is decoded on its own, so padding in the middle of the text does not end
    // the decoding. Leftover characters are ignored: of ten characters, eight are read and two
    // dropped.
    for (size_t at = 0; at + 4 <= text.size(); at += 4) {
        std::string group(text.substr(at, 4));
        Base64DecodeString(group);
        // The length is taken up to the first zero byte, so a group adds only the characters
        // before it.
        out.append(group.c_str(), std::strlen(group.c_str()));
    }
    return out;
}

std::string ApiDecode(std::string_view text) {
    std::string bytes(text);
    UrlDecodeString(bytes);
    bytes = ApiBase64Decode(bytes);
    for (char& c : bytes) c = static_cast<char>(static_cast<unsigned char>(c) >> 1);
    return bytes;
}

std::string ApiCookieDigest(int64_t expiry, const std::string& installationId, const std::string& secret) {
    // An empty result means that no digest can be made. Callers must test for it before comparing
    // or writing.
    if (installationId.empty() || secret.empty()) return std::string();
    return HmacHex(std::to_string(expiry) + ":" + installationId + ":" + kApiSalt, secret);
}

// Takes the expiry as text rather than as a number, so the digest covers the exact characters
// sent: "0100" and "100" give different digests. Unlike the cookie's digest, it does not include
// the installation id.
std::string ApiTokenDigest(std::string_view expiry, const std::string& secret) {
    if (secret.empty()) return std::string();
    return HmacHex(std::string(expiry) + ":" + kApiSalt, secret);
}

bool ReadApiCookie(std::string_view value, const std::string& installationId, const std::string& secret,
                   int64_t& expiry) {
    std::vector<std::string> parts = SplitApiText(ApiDecode(value));
    // Parsing fills expiry before the digest is checked, so the value means something only when
    // the method returns true.
    if (parts.size() != 2 || !ParseNonNegative(parts[0], expiry)) return false;
    std::string digest = ApiCookieDigest(expiry, installationId, secret);
    // Without the test for an empty digest, a cookie such as "100:" would match when there is no
    // secret, since both sides would be empty.
    return !digest.empty() && ConstantTimeEqual(digest, parts[1]);
}

bool ReadProductToken(std::string_view token, const std::string& secret, int64_t& expiry, std::string& expiryText,
                      std::string& callerText) {
    std::vector<std::string> parts = SplitApiText(ApiDecode(token));
    // The pieces are the expiry, its digest and the caller's text. A caller's text that itself
    // contains ':' makes a fourth piece, and the token is refused.
    if (parts.size() != 3) return false;
    std::string digest = ApiTokenDigest(parts[0], secret);
    if (digest.empty() || !ConstantTimeEqual(digest, parts[1]) || !ParseNonNegative(parts[0], expiry)) return false;
    expiryText = parts[0];
    callerText = parts[2];
    return true;
}

#define TKAPI_METHOD_ROWS(X)                    \
    X("Access", AccessMethod)                   \
    X("ProductAuth", ProductAuthMethod)         \
    X("AdminLogin", AdminLoginMethod)           \
    X("UserLogin", UserLoginMethod)             \
    X("HideCopyright", HideCopyrightMethod)     \
    X("GetDate", GetDateMethod)                 \
    X("IsAdminPassword", IsAdminPasswordMethod) \
    X("GetScriptPath", GetScriptPathMethod)     \
    X("GetScriptSuffix", GetScriptSuffixMethod) \
    X("GetDocRoot", GetDocRootMethod)           \
    X("EncodeXML", EncodeXMLMethod)             \
    X("ContentType", ContentTypeMethod)         \
    X("CheckVersion", CheckVersionMethod)
#define TKAPI_ROW(name, fn) {name, &HTKApiCommand::fn},

const HValue& HTKApiCommand::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HTKApiCommand> kRows[] = {TKAPI_METHOD_ROWS(TKAPI_ROW)};
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HObject::Call(name, args);
}

std::span<const char* const> HTKApiCommand::MethodNames() {
    static constexpr const char* kNames[] = {TKAPI_METHOD_ROWS(ROW_NAME)};
    return kNames;
}

void HTKApiCommand::WriteHeaders(const char* contentType) {
    HDBSystem& system = System();
    // Runs on each call, even when the headers are already out, so it has to stay above the early
    // return.
    system.GetRequest().GetResponse().SetForwardHeader(false);
    if (m_headersWritten) return;
    HServer* server = system.m_server;
    if (server == nullptr) throw HServerException(HErrorCode::kNotWired);
    if (server->PrintNoSniffHeader(nullptr)) m_noSniffWritten = 1;
    if (contentType == nullptr) m_defaultTypeWritten = 1;
    server->PrintHeaders(contentType);
    // Set last, so a call that throws for want of a server leaves the flag clear and a later call
    // can still print the headers.
    m_headersWritten = 1;
}

bool HTKApiCommand::WriteApiCookie(int64_t expiry) {
    HDBSystem& system = System();
    std::string digest = ApiCookieDigest(expiry, system.GetInstallationId(), system.GetInstallationSecret());
    if (digest.empty()) return false;
    // The expiry goes in twice: inside the signed text, which Access trusts for its decision, and
    // as the cookie's own lifetime for the browser.
    system.GetRequest().GetCookies().SetCookie(kApiCookieName, ApiEncode(std::to_string(expiry) + ":" + digest),
                                               static_cast<int32_t>(expiry), nullptr, nullptr, true);
    return true;
}

const HValue& HTKApiCommand::AccessMethod(HArgs&) {
    HDBSystem& system = System();
    // The first call of the API makes the installation's files, which other products then read.
    const std::string& id = system.GetInstallationId();
    const std::string& secret = system.GetInstallationSecret();
    std::string cookie;
    if (!system.GetRequest().GetCookies().GetCookie(kApiCookieName, cookie) || cookie.empty()) return m_answer(0);
    int64_t expiry = 0;
    if (!ReadApiCookie(cookie, id, secret, expiry)) return m_answer(0);
    const int64_t now = system.GetRequestTime();
    // The expiry second itself is already too late: a cookie that expires at 1000 is refused at
    // 1000 and accepted at 999.
    if (now >= expiry) return m_answer(0);
    // Renewal waits for the second half of the window, which spares most requests a new cookie.
    // With a window of 600 seconds, 301 left answers 1 at once, while 300 left writes a cookie
    // that runs 600 seconds from now.
    if (expiry - now > kWindowSeconds / 2) return m_answer(1);
    return m_answer(WriteApiCookie(now + kWindowSeconds) ? 1 : 0);
}

const HValue& HTKApiCommand::ProductAuthMethod(HArgs& args) {
    HDBSystem& system = System();
    int64_t expiry = 0;
    std::string expiryText, callerText;
    if (!ReadProductToken(args.GetAt(0).AsString(), system.GetInstallationSecret(), expiry, expiryText, callerText))
        return m_answer("");
    const int64_t now = system.GetRequestTime();
    // The cookie's life counts from now and does not depend on how long the token still had to
    // run. If the cookie cannot be signed, the answer is empty, as for a bad token.
    if (now >= expiry || !WriteApiCookie(now + kWindowSeconds)) return m_answer("");
    // The caller gets back the token's own expiry and its text, without the digest. The text came
    // out of ApiDecode and so is 7-bit, which ApiEncode can carry without loss.
    return m_answer(ApiEncode(expiryText + ":" + callerText).c_str());
}

// With an account, this is a user login that must also leave the user with administrator access;
// without one, the administrator password alone decides. The arguments it sets in the request stay
// there after the call.
const HValue& HTKApiCommand::AdminLoginMethod(HArgs& args) {
    HDBSystem& system = System();
    HCGIArgs& request = Args();
    const std::string account = args.GetAt(0).AsString();
    const std::string password = args.GetAt(1).AsString();
    SetArgumentValue(request, "Password", ApiText(password));
    HDBAdmin& admin = system.GetDBAdmin();
    if (!account.empty()) {
        SetArgumentValue(request, "_ID", ApiText(account));
        SetArgumentValue(request, "_Login", ApiText(""));
        SetArgumentValue(request, "_System", ApiText(""));
        // A login of the API is this program's own even where it runs as the sibling's module.
        const bool module = system.IsSingleLoginInstalled();
        system.SetSingleLoginInstalled(false);
        try {
            system.DoLoginCommand();
        } catch (...) {
            // The flag is put back on both ways out, because the system object outlives this call
            // and later code would otherwise see single login switched off.
            system.SetSingleLoginInstalled(module);
            return m_answer(0);
        }
        system.SetSingleLoginInstalled(module);
        try {
            admin.Load();
            // A completed login is not enough: there must be a login user, and the administration
            // loaded after the login must not deny access.
            return m_answer(system.GetLoginUser() != nullptr && !admin.IsDenied() ? 1 : 0);
        } catch (...) {
            return m_answer(0);
        }
    }
    try {
        admin.Load();
        // An empty password is settled here without a login attempt; it passes only when no
        // administrator password is stored.
        if (password.empty()) return m_answer(admin.GetDigest().IsEmpty() ? 1 : 0);
        admin.Login();
        return m_answer(1);
    } catch (...) {
        return m_answer(0);
    }
}

const HValue& HTKApiCommand::UserLoginMethod(HArgs& args) {
    HDBSystem& system = System();
    HCGIArgs& request = Args();
    // Any value but 1 in the third argument answers 0 before the request is touched.
    if (args.GetAt(2).AsInt() != 1) return m_answer(0);
    // A fifth argument of 3 selects login by account name, taken from the fourth argument;
    // otherwise the first argument is the user's id.
    if (args.GetAt(4).AsInt() == 3) SetArgumentValue(request, "_Account", args.GetAt(3));
    else SetArgumentValue(request, "_ID", args.GetAt(0));
    SetArgumentValue(request, "Password", ApiText(args.GetAt(1).AsString()));
    SetArgumentValue(request, "_Login", ApiText(""));
    SetArgumentValue(request, "_System", ApiText(""));
    try {
        system.DoLoginCommand();
        return m_answer(1);
    } catch (const HToolsException& e) {
        // This handler must stand before the general one, which would turn the password-age codes
        // into 0 as well.
        return m_answer(IsLoginLimitCode(e.GetCode()) ? 1 : 0);
    } catch (...) {
        return m_answer(0);
    }
}

const HValue& HTKApiCommand::HideCopyrightMethod(HArgs&) {
    GetScript().m_footerDone = 1;
    return HValue::Empty();
}

const HValue& HTKApiCommand::GetDateMethod(HArgs& args) {
    HDateTime when{};
    // A time that cannot be turned into a date answers empty. Otherwise only the date part is
    // kept, and the time of day is dropped.
    if (!when.SetFromTime(static_cast<time_t>(args.GetAt(0).AsInt()))) return HValue::Empty();
    m_answer.Value().SetDate(when.date);
    return m_answer.Value();
}

const HValue& HTKApiCommand::IsAdminPasswordMethod(HArgs&) {
    HDBAdmin& admin = System().GetDBAdmin();
    admin.Load();
    // Answers 0 or 2, never 1, so callers should test for nonzero. A failing Load is not caught
    // here, unlike in AdminLogin.
    return m_answer(admin.GetDigest().IsEmpty() ? 0 : 2);
}

const HValue& HTKApiCommand::GetScriptPathMethod(HArgs&) {
    HServer* server = System().m_server;
    std::string base;
    if (server == nullptr || !server->GetBaseURL(base)) return HValue::Empty();
    size_t host = base.find("//");
    // The search starts behind the "//" so that its slashes are not taken for the start of the
    // path.
    size_t slash = host == std::string::npos ? std::string::npos : base.find('/', host + 2);
    if (slash == std::string::npos) return HValue::Empty();
    std::string path = base.substr(slash);
    // Relies on the base URL ending in '/': "//host/app/" gives "/app", and "//host/" gives an
    // empty text. The path holds at least the slash just found, so there is a character to remove.
    path.pop_back();
    return m_answer(path.c_str());
}

const HValue& HTKApiCommand::GetScriptSuffixMethod(HArgs&) {
    HServer* server = System().m_server;
    const char* name = server != nullptr ? server->GetProgramFileName() : "";
    // Takes the first dot and keeps it in the answer: "page.cgi" gives ".cgi", and "page.x.cgi"
    // gives ".x.cgi".
    const char* dot = std::strchr(name, '.');
    return m_answer(dot != nullptr ? dot : "");
}

const HValue& HTKApiCommand::GetDocRootMethod(HArgs&) { return m_answer(ServerRootURL().c_str()); }

const HValue& HTKApiCommand::EncodeXMLMethod(HArgs& args) {
    std::string text = args.GetAt(0).AsString();
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else out += c;
    }
    return m_answer(out.c_str());
}

const HValue& HTKApiCommand::ContentTypeMethod(HArgs& args) {
    // The number of arguments decides, not their content: an empty text still counts as a given
    // type, and only a call without arguments asks for the default one.
    if (args.GetCount() >= 1) {
        std::string type = args.GetAt(0).AsString();
        WriteHeaders(type.c_str());
    } else {
        WriteHeaders(nullptr);
    }
    return HValue::Empty();
}

const HValue& HTKApiCommand::CheckVersionMethod(HArgs& args) {
    const HValue& value = args.GetAt(0);
    // A request argument that reads as a number arrives as one: "1.00" is then the number 1.
    if (value.GetType() == kValueLong || value.GetType() == kValueDouble) {
        const double number = value.AsDouble();
        // Numbers compare by value, so 1 passes however it was written, whereas a text has to
        // match in full: the text "1.0" answers 0.
        return m_answer(number == 1.0 || number == 1.01 ? 1 : 0);
    }
    std::string version = value.AsString();
    return m_answer(EqualsNoCase(version, "1.00") || EqualsNoCase(version, "1.01") ? 1 : 0);
}
