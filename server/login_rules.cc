// The login rules (login_rules.h): logins from the session's login text and from the request's
// login command, password digests, changes and expiry, the database administrator's login, and
// the common login cookie that other products of the installation share.
#include "server/login_rules.h"

#include <cstdlib>
#include <string>

#include "objstore/object_lookups.h"
#include "server/access_gate.h"
#include "objstore/target.h"
#include "server/cgi_args.h"
#include "server/data_stores.h"
#include "server/db_system.h"
#include "server/password_digest.h"
#include "server/request.h"
#include "server/system_log.h"
#include "tktools/args.h"
#include "tktools/collection.h"
#include "tktools/digest.h"
#include "tktools/exceptions.h"
#include "tktools/scramble.h"

namespace {

// Carries a login from the request to the login user and on into the session. DoLoginCommand finds
// the user, asks the guard and lets LoginById compare digests; the login text then goes out
// through SetLoginState, and AuthenticateFromCookie decodes such a text and ends in LoginById
// again. The common login cookie ends there too, with the stored digest in place of a typed
// password. Password changes go through SetUserPassword, which renews the login text because it
// carries the digest. The database administrator's login runs through m_dbAdmin but shares the
// guard, the password lifetime and the way a warning is raised after a commit.
constexpr int64_t kDaySeconds = 86400;
// The guard's name of the database administrator's login; users are "u" and their identifier.
constexpr char kAdminAccount[] = "admin";
// The salt of the common login cookie's digest; the other products use the same.
constexpr char kPersistentCookieSalt[] = "VH3KQ8ZMW5TRNJ2L";

// A missing argument and an empty one both give empty text; only present tells them apart, so
// callers that reuse one flag must read it before the next call.
std::string ArgumentText(HCGIArgs& args, const char* name, bool& present) {
    HValue* value = args.FindValue(name);
    present = value != nullptr;
    return present ? std::string(value->AsString()) : std::string();
}

bool HasArgument(HCGIArgs& args, const char* name) { return args.FindByName(name) != nullptr; }

std::string PasswordDigestText(const char* password) {
    HString digest;
    // A missing or empty password is not digested, so it stays the empty text that
    // CheckUserPassword treats as a case of its own.
    if (password != nullptr && *password != '\0') MD5Hex(digest, password, -1);
    return digest.GetText();
}

std::string MakeLoginText(uint32_t userId, const std::string& digest) {
    HString scrambled;
    // User 12 with the digest "ab12" gives "12:ab12:" before scrambling; AuthenticateFromCookie
    // needs the closing colon to find the end of the digest.
    std::string plain = std::to_string(userId) + ":" + digest + ":";
    if (!EncodeScrambledHex(scrambled, plain.c_str(), -1)) throw HServerException(HErrorCode::kInvalidArgument);
    return scrambled.GetText();
}

// Sets a text value in the session's root; false without a session.
bool SetRootText(HObject* root, const char* name, const char* text) {
    // Each caller decides what a missing session means: the login marks raise an error, Logout
    // passes over it.
    if (root == nullptr) return false;
    HValue value;
    value.SetString(text);
    root->SetProperty(name, value);
    return true;
}

// "%s:%s:%s:" followed by the salt, digested: the common login cookie's signature.
std::string PersistentCookieDigest(const std::string& account, const std::string& value, const std::string& expiry) {
    HString digest;
    // SetPersistentLoginCookie signs this text and the checks rebuild it from the fields received,
    // so order and separators must stay the same for both.
    std::string text = account + ":" + value + ":" + expiry + ":" + kPersistentCookieSalt;
    MD5Hex(digest, text.c_str(), static_cast<int32_t>(text.size()));
    return digest.GetText();
}

// The four fields of a decoded common login cookie; false when a separator is missing.
bool SplitPersistentCookie(const std::string& text, std::string fields[4]) {
    size_t start = 0;
    // Only the first three colons separate; the last field takes the rest. "ann:v:1700:ab" gives
    // "ann", "v", "1700" and "ab".
    for (int i = 0; i < 3; ++i) {
        size_t colon = text.find(':', start);
        if (colon == std::string::npos) return false;
        fields[i] = text.substr(start, colon - start);
        start = colon + 1;
    }
    fields[3] = text.substr(start);
    return true;
}

// A whole decimal number, or nothing.
bool ParseWholeSeconds(const std::string& text, int64_t& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtoll stops at the first character that does not belong to the number, so "1700x" leaves
    // end at the 'x' and fails. A number out of range comes back as the nearest limit.
    out = std::strtoll(text.c_str(), &end, 10);
    return end != nullptr && *end == '\0';
}

}  // namespace

// ---- logins

void HGeneralSystem::AuthenticateFromCookie() {
    // LoginById starts by clearing the login user, so without this return a stale login text could
    // end a login made earlier in the request.
    if (GetLoginUser() != nullptr) return;
    std::string loginText;
    if (!GetLoginText(loginText)) return;
    HString decoded;
    if (!DecodeScrambledHex(decoded, loginText.c_str(), nullptr)) return;
    std::string plain = decoded.GetText();
    size_t first = plain.find(':');
    if (first == std::string::npos || first == 0) return;
    std::string digest;
    // "12:" and "12::" both stand for user 12 with an empty digest, while "12:ab" lacks its
    // closing colon and is dropped.
    if (first + 1 < plain.size()) {
        size_t second = plain.find(':', first + 1);
        if (second == std::string::npos) return;
        digest = plain.substr(first + 1, second - first - 1);
    }
    // An identifier that is not a number becomes 0 here, which LoginById turns down.
    LoginById(static_cast<uint32_t>(std::strtoul(plain.substr(0, first).c_str(), nullptr, 10)), digest.c_str());
}

bool HGeneralSystem::CheckUserPassword(HObject* user, const char* digest) {
    if (user == nullptr) return false;
    std::string stored = user->GetProperty("_md5").AsString();
    std::string given = digest != nullptr ? digest : "";
    if (stored.empty() || given.empty()) return stored.empty() && given.empty();
    return ConstantTimeEqual(stored, given);
}

void HGeneralSystem::LoginById(uint32_t userId, const char* digest) {
    // Cleared before the checks, so each early return below leaves a guest. The method returns
    // nothing: DoLoginCommand learns the outcome from GetLoginUser.
    SetLoginUser(nullptr, std::string());
    HCollection* users = AsCollection(GetObject("Users"));
    // Identifier 0 stands for a guest and is what unreadable text converts to, so it is turned
    // down before the collection is asked.
    if (users == nullptr || userId == 0 || !users->ContainsID(static_cast<int32_t>(userId))) return;
    HTarget* user = AsTarget(users->GetByID(static_cast<int32_t>(userId)));
    if (user == nullptr || !CheckUserPassword(user, digest)) return;
    std::string loginDigest = digest != nullptr ? digest : "";
    SetLoginUser(user, loginDigest);
    // Without "_ReSend" the login holds for this request only as far as this method goes;
    // DoLoginCommand writes the login text itself, and LoginByPersistentCookie adds the argument
    // to have it written here.
    if (HasArgument(GetRequest().GetArgs(), "_ReSend"))
        SetLoginState(std::to_string(userId), MakeLoginText(userId, loginDigest), false);
}

uint32_t HGeneralSystem::GetLoginUserId() {
    HCGIArgs& args = GetRequest().GetArgs();
    bool present = false;
    std::string id = ArgumentText(args, "_ID", present);
    // "_ID" wins over "_Account" whenever it is present, even when empty or not a number. It then
    // gives 0, and the login fails in LoginById instead of here.
    if (present) return static_cast<uint32_t>(std::strtoul(id.c_str(), nullptr, 10));
    std::string account = ArgumentText(args, "_Account", present);
    HObject* users = GetObject("Users");
    // An empty account is not searched for; like a "Users" that is no collection, it leads to the
    // error below.
    HObject* user = !account.empty() && AsCollection(users) != nullptr
                        ? FindListItemByName(users, account.c_str(), "Account", 0)
                        : nullptr;
    if (user == nullptr) throw HServerException(HErrorCode::kLoginFailed);
    return user->GetID();
}

void HGeneralSystem::IssueLoginCookie(const char* password, bool keepSession) {
    // Needs a login user, since for a guest the text would carry identifier 0; the callers set one
    // first.
    IssueLoginCookieFor(static_cast<uint32_t>(GetLoggedInUserId()), PasswordDigestText(password).c_str(), keepSession);
}

void HGeneralSystem::IssueLoginCookieFor(uint32_t userId, const char* digest, bool keepSession) {
    SetLoginState(std::to_string(userId), MakeLoginText(userId, digest != nullptr ? digest : ""), keepSession);
}

void HGeneralSystem::DoLoginCommand() {
    HCGIArgs& args = GetRequest().GetArgs();
    if (!HasArgument(args, "_Login") || IsSingleLoginInstalled()) {
        if (HasArgument(args, "_Logout")) {
            OnLogout();
            Logout();
        } else if (HasArgument(args, "_Update")) {
            // "_Update" runs the hooks around a login for the user who is there already: no
            // password is checked and no login text is written here. "_Logout" in the same request
            // takes precedence.
            BeforeLogin();
            AfterLogin();
        }
        return;
    }
    // The password-change page answers a login form that asks for a change.
    if (HasArgument(args, "Change") || HasArgument(args, "_Change")) return;
    // The empty account leaves only the address to check. Asking before the lookup gives a refused
    // address the same answer for known and unknown accounts.
    RefuseGuessedLogin("");
    uint32_t userId = 0;
    try {
        userId = GetLoginUserId();
    } catch (const HServerException&) {
        // An account that names nobody counts for the address: guessing names is guessing too.
        CountWrongPassword("");
        throw;
    }
    // Built from the identifier, so logins by "_ID" and by "_Account" add to one count: user 12 is
    // "u12" either way.
    const std::string account = "u" + std::to_string(userId);
    RefuseGuessedLogin(account);
    bool present = false;
    std::string password = ArgumentText(args, "Password", present);
    // A form without the field fails without being counted; an empty field goes on and is checked
    // as an empty password.
    if (!present) throw HServerException(HErrorCode::kLoginFailed);
    BeforeLogin();
    LoginById(userId, PasswordDigestText(password.c_str()).c_str());
    if (GetLoginUser() == nullptr) {
        CountWrongPassword(account);
        OnLoginFailed();
    }
    // Only the account's failures are forgotten. The count of the address runs on, so one good
    // login does not wipe out wrong passwords for other accounts.
    LoginGuard().Forget(account);
    AfterLogin();
    // Runs after LoginById has set the login user, whose identifier goes into the text.
    IssueLoginCookie(password.c_str(), false);

    // The warnings end the request; the commit makes the login last all the same.
    HErrorCode warning;
    const char* mark;
    // Expiry is asked first because an expired password also meets the notice test: its seconds
    // left are 0 or less, below any positive notice span.
    if (IsPasswordExpired()) {
        warning = HErrorCode::kPasswordExpired;
        mark = "PasswordLimit";
    } else if (IsPasswordNoticeDue()) {
        warning = HErrorCode::kPasswordExpiresSoon;
        std::string page = ArgumentText(args, "page", present);
        // For the page "TKApi" the null mark skips the session step below, so this warning does
        // not require a session there.
        mark = IsName(page.c_str(), "TKApi") ? nullptr : "PasswordLimitNotice";
    } else {
        return;
    }
    // The mark must be in the session before the commit, as the warning raised at the end stops
    // anything later from storing it.
    if (mark != nullptr && !SetRootText(GetSessionObject(), mark, "1"))
        throw HServerException(HErrorCode::kInvalidArgument);
    std::string formKey;
    GetFormKey(formKey, false);
    Commit();
    // CloseSession does not save, so it has to follow the commit.
    CloseSession();
    WriteUserHeader();
    throw HServerException(warning);
}

// ---- the form key

bool HGeneralSystem::CheckFormKey(const char* text) {
    if (text == nullptr || *text == '\0') return false;
    std::string key;
    // With create false a check never makes a key: a new one could not match a text the client had
    // sent before.
    if (!GetFormKey(key, false) || key.empty()) return false;
    return ConstantTimeEqual(text, key);
}

void HGeneralSystem::RequireFormKeyArgument() {
    HValue* ticket = GetRequest().GetArgs().FindValue("CSRFTicket");
    // A request without "CSRFTicket" arrives as null and is refused like a wrong ticket.
    if (!CheckFormKey(ticket != nullptr ? ticket->AsString() : nullptr))
        throw HServerException(HErrorCode::kRequestNotAllowed);
}

// ---- password guessing

HLoginGuard HGeneralSystem::LoginGuard() {
    // The guard object holds nothing but its path, so a new one for each call is enough; the
    // counts live in the file.
    return HLoginGuard(MakeDataRootPath(GetProgramDirectory()) + "/" + kLoginGuardFileName);
}

namespace {
std::string ClientAddress() {
    // The web server sets this variable for a CGI request. Without it the address is empty, and
    // the guard neither counts nor refuses an empty address.
    const char* address = std::getenv("REMOTE_ADDR");
    return address != nullptr ? address : "";
}
}  // namespace

void HGeneralSystem::RefuseGuessedLogin(const std::string& account) {
    // Checks and counts both use the request's time, so a slow request sees one moment throughout.
    if (LoginGuard().IsRefused(account, ClientAddress(), m_requestTime))
        throw HServerException(HErrorCode::kLoginLockedOut);
}

void HGeneralSystem::CountWrongPassword(const std::string& account) {
    // The hook gets the account of this attempt even when it was the address that reached its
    // limit; it is empty when the login named nobody.
    if (LoginGuard().CountFailure(account, ClientAddress(), m_requestTime)) OnLoginLockout(account);
}

void HGeneralSystem::Logout() { SetLoginUser(nullptr, std::string()); }

void HGeneralSystem::ClearLogin() { SetLoginUser(nullptr, std::string()); }

void HGeneralSystem::AdminLogin() { m_systemAdmin.Login(); }

// The page name is thrown as a plain string, so a handler for HServerException lets it pass.
void HGeneralSystem::ChangeAdminPassword() { throw "DBLoginAdmin"; }

// ---- passwords

int32_t HGeneralSystem::SetUserPassword(HObject* user, const char* password, const char* repetition,
                                        bool refuseSame) {
    HString digest;
    // Nothing has been changed when 0 is returned, here or below. ChangePassword turns that into
    // an error, while ChangePasswordOnLimit goes on without one.
    if (user == nullptr || !::MakePasswordDigest(digest, password, repetition)) return 0;
    std::string stored = user->GetProperty("_md5").AsString();
    // A user without a stored digest counts as changed, so a first password gets its
    // "PasswordChangeDate" as well.
    bool same = !stored.empty() && ConstantTimeEqual(stored, digest.GetText());
    if (refuseSame && same) return 0;
    HValue value;
    value.SetString(digest);
    user->SetProperty("_md5", value);
    // Setting the same password again leaves the date alone, so its lifetime runs on from the
    // earlier change.
    if (!same) {
        HValue now;
        now.SetDateTime(m_requestDateTime);
        user->SetProperty("PasswordChangeDate", now);
    }
    // The login text still holds the old digest, which CheckUserPassword would now turn down, so
    // the user would become a guest at the next login from it. Keeping the session's identifier
    // lets the session go on. Changing another user's password leaves the present login as it is.
    if (user == GetLoginUser()) {
        SetLoginUser(user, digest.GetText());
        IssueLoginCookie(password, true);
    }
    return 1;
}

void HGeneralSystem::ChangePassword() {
    if (!IsUsersStoreWritable()) throw HServerException(HErrorCode::kInvalidArgument);
    if (GetLoginUser() == nullptr) throw HServerException(HErrorCode::kNotLoggedIn);
    HCGIArgs& args = GetRequest().GetArgs();
    bool present = false;
    std::string password = ArgumentText(args, "Password", present);
    // The pointer refers to the string above, which must outlive its use. Null tells
    // ValidatePassword that the field is missing, and present has to be read before the next
    // ArgumentText overwrites it.
    const char* passwordText = present ? password.c_str() : nullptr;
    std::string retype = ArgumentText(args, "Retype", present);
    const char* retypeText = present ? retype.c_str() : nullptr;
    if (!ValidatePassword(passwordText, retypeText)) throw HServerException(HErrorCode::kPasswordInvalid);
    // ValidatePassword may be given a null repetition, but from here on a missing one is passed as
    // empty text.
    if (!SetUserPassword(GetLoginUser(), passwordText, retypeText != nullptr ? retypeText : "", true))
        throw HServerException(HErrorCode::kPasswordRefused);
}

void HGeneralSystem::CheckCurrentPassword() {
    HObject* user = GetLoginUser();
    if (user == nullptr) throw HServerException(HErrorCode::kNotLoggedIn);
    // The same name as in DoLoginCommand, so wrong passwords typed here and at the login add up to
    // one limit.
    const std::string account = "u" + std::to_string(user->GetID());
    RefuseGuessedLogin(account);
    bool present = false;
    std::string password = ArgumentText(GetRequest().GetArgs(), "OldPassword", present);
    // A missing field falls through and is counted like a wrong password, unlike in
    // DoLoginCommand.
    if (present && CheckUserPassword(user, PasswordDigestText(password.c_str()).c_str())) return;
    CountWrongPassword(account);
    throw HServerException(HErrorCode::kCurrentPasswordWrong);
}

void HGeneralSystem::ChangePasswordOnLimit() {
    if (!IsUsersStoreWritable()) throw HServerException(HErrorCode::kInvalidArgument);
    if (GetLoginUser() == nullptr) throw HServerException(HErrorCode::kNotLoggedIn);
    HCGIArgs& args = GetRequest().GetArgs();
    // "Cancel" is looked at only after the store and login checks, so those errors are raised even
    // for a cancelled form.
    if (HasArgument(args, "Cancel")) return;
    bool present = false;
    std::string password = ArgumentText(args, "Password", present);
    const char* passwordText = present ? password.c_str() : nullptr;
    std::string retype = ArgumentText(args, "Retype", present);
    const char* retypeText = present ? retype.c_str() : nullptr;
    if (!ValidatePassword(passwordText, retypeText)) throw HServerException(HErrorCode::kPasswordInvalid);
    SetUserPassword(GetLoginUser(), passwordText, retypeText != nullptr ? retypeText : "", false);
}

int64_t HGeneralSystem::GetPasswordSecondsLeft(time_t changedAt) {
    int64_t lifetime = GetPasswordLifetimeDays();
    if (lifetime == 0) return 0;
    // With a lifetime of 30 days and a password set 29 days ago, 2592000 - 2505600 leaves 86400
    // seconds. Past the expiry the result is negative. As 0 can also mean that no lifetime is set,
    // IsPasswordNoticeDue tests the lifetime itself.
    return lifetime * kDaySeconds - (static_cast<int64_t>(m_requestTime) - static_cast<int64_t>(changedAt));
}

namespace {
// When the login user's password was last set; false without a "PasswordChangeDate".
bool PasswordChangeTime(HObject* user, time_t& out) {
    if (user == nullptr) return false;
    const HValue& value = user->GetProperty("PasswordChangeDate");
    // Without a date the password's age is unknown, and the callers report no expiry, no notice
    // and 0 days.
    if (value.IsEmpty()) return false;
    out = value.AsDateTime().ToTime();
    return true;
}
}  // namespace

bool HGeneralSystem::IsPasswordExpired() {
    time_t changedAt = 0;
    int64_t lifetime = GetPasswordLifetimeDays();
    if (lifetime == 0 || !PasswordChangeTime(GetLoginUser(), changedAt)) return false;
    // The limit itself counts as expired: with 30 days, an age of exactly 2592000 seconds is
    // enough.
    return static_cast<int64_t>(m_requestTime) - changedAt >= lifetime * kDaySeconds;
}

bool HGeneralSystem::IsPasswordNoticeDue() {
    time_t changedAt = 0;
    if (GetPasswordLifetimeDays() == 0 || !PasswordChangeTime(GetLoginUser(), changedAt)) return false;
    int64_t notice = GetPasswordNoticeDays();
    // A notice of 7 days becomes due when 604800 seconds or fewer are left; 0 days switches the
    // notice off.
    return notice != 0 && notice * kDaySeconds >= GetPasswordSecondsLeft(changedAt);
}

int32_t HGeneralSystem::GetPasswordLimitDays() {
    time_t changedAt = 0;
    if (!PasswordChangeTime(GetLoginUser(), changedAt)) return 0;
    return PasswordDaysLeft(GetPasswordSecondsLeft(changedAt));
}

// ---- the common login cookie
//
// The value is account ":" value ":" expiry ":" MD5 of those three and a fixed salt, scrambled.
// The other products of the installation read and write the same format, so it stays, but it
// is weak: the value (the setting "_CommonAuthPassword") travels inside every cookie and the
// salt is fixed, so anyone holding one valid cookie can mint others for any account and expiry.
// The cookie is live only while the common login is on in a mode other than 1 (the shared
// cookie of shared_login.h is the signed one).

HObject* HGeneralSystem::CheckPersistentLoginCookie(const char*, const char* value, const char* cookieText) {
    // Without a value set, a cookie would need no secret at all.
    if (cookieText == nullptr || value == nullptr || *value == '\0') return nullptr;
    HString decoded;
    if (!DecodeScrambledHex(decoded, cookieText, nullptr)) return nullptr;
    std::string fields[4];
    if (!SplitPersistentCookie(decoded.GetText(), fields)) return nullptr;
    const std::string& account = fields[0];
    int64_t expiry = 0;
    // A digest that does not belong to the first three fields ends the check before the expiry is
    // read as a number.
    if (!ConstantTimeEqual(PersistentCookieDigest(account, fields[1], fields[2]), fields[3])) return nullptr;
    // The expiry second itself still passes: with 1700 in the cookie, a request at 1700 is
    // accepted and one at 1701 is not.
    if (!ParseWholeSeconds(fields[2], expiry) || static_cast<int64_t>(m_requestTime) > expiry) return nullptr;
    if (!ConstantTimeEqual(fields[1], value) || account.empty()) return nullptr;
    return FindListItemByName(GetObject("Users"), account.c_str(), "Account", 0);
}

bool HGeneralSystem::LoginByPersistentCookie(const char* name, const char* value) {
    std::string cookie;
    if (!GetRequest().GetCookies().GetCookie(name, cookie) || cookie.empty()) return false;
    HObject* user = CheckPersistentLoginCookie(name, value, cookie.c_str());
    if (user == nullptr) return false;
    HCGIArgs& args = GetRequest().GetArgs();
    // LoginById writes the login text only when it finds "_ReSend", and a login by this cookie has
    // no other step that would write it. An argument the request already carries is reused, not
    // added twice.
    HProperty* resend = args.FindByName("_ReSend");
    if (resend == nullptr) resend = &args.Add("_ReSend");
    resend->GetValue().SetLong(1);
    // The stored digest is handed in as the given one, so the password comparison matches; the
    // cookie check above has taken the place of a typed password.
    LoginById(user->GetID(), user->GetProperty("_md5").AsString());
    return true;
}

bool HGeneralSystem::SetPersistentLoginCookie(const char* name, const char* value, const char* path,
                                              int32_t minutes, bool isNew) {
    HObject* user = GetLoginUser();
    if (name == nullptr || *name == '\0' || path == nullptr || *path == '\0' || minutes <= 0 || user == nullptr)
        return false;
    std::string account = user->GetProperty("Account").AsString();
    std::string given = value != nullptr ? value : "";
    if (isNew) {
        if (account.empty()) return false;
    } else {
        std::string cookie;
        if (!GetRequest().GetCookies().GetCookie(name, cookie) || cookie.empty()) return false;
        HString decoded;
        std::string fields[4];
        bool passes = DecodeScrambledHex(decoded, cookie.c_str(), nullptr) &&
                      SplitPersistentCookie(decoded.GetText(), fields) &&
                      ConstantTimeEqual(PersistentCookieDigest(fields[0], fields[1], fields[2]), fields[3]) &&
                      ConstantTimeEqual(fields[1], given);
        // A refresh needs a cookie with a matching digest, the given value and the login user's
        // own account. The expiry is not part of this test, since a new one is written below.
        if (!passes || account.empty() || account != fields[0]) {
            DeletePersistentLoginCookie(name, path);
            return false;
        }
    }
    // minutes is widened before the multiplication, so a large count cannot overflow 32 bits. At
    // time 1000, 60 minutes give 4600.
    std::string expiry = std::to_string(static_cast<int64_t>(m_requestTime) + int64_t{minutes} * 60);
    std::string plain = account + ":" + given + ":" + expiry + ":" + PersistentCookieDigest(account, given, expiry);
    HString scrambled;
    if (!EncodeScrambledHex(scrambled, plain.c_str(), -1)) throw HServerException(HErrorCode::kInvalidArgument);
    // The path is written as it is given ("; path=/x"), never with a separator in front of it.
    GetRequest().GetCookies().SetCookie(name, scrambled.GetText(), 0, path, nullptr, true);
    return true;
}

bool HGeneralSystem::DeletePersistentLoginCookie(const char* name, const char* path) {
    // Browsers keep cookies of one name apart by path, so path has to be the one the cookie was
    // set with.
    GetRequest().GetCookies().DeleteCookie(name, path != nullptr ? path : "", nullptr);
    return true;
}

// ---- the application's level

void HDBSystem::Logout() {
    SetLoginUser(nullptr, std::string());
    if (HSession* session = GetSession()) {
        HObject* root = session->GetRoot();
        // The marks DoLoginCommand sets for the password pages go together with the login. The
        // emptied values are saved while the session is still at hand, as DropSession follows.
        for (const char* name : {"_UID", "_Login", "PasswordLimit", "PasswordLimitNotice"})
            SetRootText(root, name, "");
        GetSessions().Save();
    }
    DropSession(IsSingleLoginInstalled());
    for (const char* cookie : {"Admin", "DBAdmin", "Login", "MyLink"})
        GetRequest().GetCookies().DeleteCookie(cookie, nullptr, nullptr);
}

void HDBSystem::ClearLogin() {
    // Unlike Logout, this empties nothing in the session's root and deletes no cookies by name,
    // and it passes true to DropSession whether or not single login is installed.
    SetLoginUser(nullptr, std::string());
    DropSession(true);
}

bool HDBSystem::IsUsersStoreWritable() {
    StoreAccessMode mode = GetAccessMode(StoreWriteSlot::Ombrel);
    if (m_readOnly != 0) return false;
    // Access by method allows writing in a POST request only. Without a server object there is no
    // method to ask, so the store counts as read-only. m_readOnly has already overruled either
    // mode.
    return mode == kAccessWrite || (mode == kAccessByMethod && m_server != nullptr && m_server->IsPost());
}

bool HDBSystem::IsPasswordExpired() {
    // Users who cannot change their password here are not bothered with its expiry. The notice and
    // the days left follow the same condition, so the three answers agree.
    if (IsOmbrelConnected() || !CanChangePassword()) return false;
    return HGeneralSystem::IsPasswordExpired();
}

bool HDBSystem::IsPasswordNoticeDue() {
    if (IsOmbrelConnected() || !CanChangePassword()) return false;
    return HGeneralSystem::IsPasswordNoticeDue();
}

int32_t HDBSystem::GetPasswordLimitDays() {
    if (IsOmbrelConnected() || !CanChangePassword()) return 0;
    return HGeneralSystem::GetPasswordLimitDays();
}

HObject* HDBSystem::WriteSystemLog(int32_t operation) {
    GetDataStores().SetSyslogWriteMode(true);
    HObject* root = GetDataStores().GetSyslogRoot();
    // Raised here rather than returned as null, so callers that must not fail on it, such as
    // OnLoginLockout, have to catch it.
    if (root == nullptr) throw HServerException(HErrorCode::kStoreOpenFailed);
    return AddSystemLog(root, operation, {m_requestTime, GetLoginUser()});
}

void HDBSystem::OnLoginLockout(const std::string& account) {
    // The entry is committed at once: the failed login that follows commits nothing. The refusal
    // stands in its file whether or not the entry can be written.
    try {
        // Whatever the log, the commit or the close raises stays in this method, so
        // CountWrongPassword returns and the login ends with its own error.
        HObject* entry = WriteSystemLog(kSyslogLoginLockedOut);
        if (entry != nullptr) entry->SetProperty("LockedOut", TextValue(account.c_str()));
        Commit();
        CloseSession();
    } catch (...) {
    }
}

void HDBSystem::AdminLogin() {
    // The header's administrator logout ends that login only; the user's stays. The cookie
    // counts as gone for the rest of the request too.
    if (GetRequest().GetArgs().FindByName("_Logout") != nullptr) {
        // Returning here also keeps a logout clear of the guard and the password check.
        GetRequest().GetCookies().DeleteCookie(HDBAdmin::kCookieName, nullptr, nullptr);
        return;
    }
    // Without a password no login can succeed: the gate shows the page that sets it.
    m_dbAdmin.Load();
    if (m_dbAdmin.GetDigest().IsEmpty()) {
        HArgs none;
        CheckAccess(*this, none);
    }
    // The administrator has a single account name, so once its limit is reached the refusal holds
    // for logins from every address.
    RefuseGuessedLogin(kAdminAccount);
    try {
        m_dbAdmin.Login();
    } catch (const HServerException& e) {
        // Only a wrong password counts as a guess; other errors from Login pass on uncounted.
        if (e.GetCode() == ToInt(HErrorCode::kAdminPasswordWrong)) CountWrongPassword(kAdminAccount);
        throw;
    }
    LoginGuard().Forget(kAdminAccount);
    GetDataStores().SetSyslogWriteMode(true);
    SystemLogContext context;
    context.requestTime = m_requestTime;
    context.loginUser = GetLoginUser();
    HObject* entry = AddSystemLog(GetDataStores().GetSyslogRoot(), kSyslogAdminLogin, context);
    // The administrator can log in while no user is logged in; the entry then carries no user
    // name.
    if (entry != nullptr && context.loginUser != nullptr)
        entry->SetProperty("LogInOutUserName", context.loginUser->GetProperty("Name"));
    HErrorCode warning;
    std::string formKey;
    // As with users, expiry comes first because an expired password would meet the notice test as
    // well.
    if (IsAdminPasswordExpired()) {
        // Only an expired password leaves a mark, so only this case fails for want of a session.
        if (!SetRootText(GetSessionObject(), "AdminPasswordLimit", "1"))
            throw HServerException(HErrorCode::kInvalidArgument);
        GetFormKey(formKey, false);
        warning = HErrorCode::kAdminPasswordExpired;
    } else if (IsAdminPasswordNoticeDue()) {
        // The key is asked for with create set and before the commit, so one made here can be kept
        // with the session.
        GetFormKey(formKey, true);
        warning = HErrorCode::kAdminPasswordExpiresSoon;
    } else {
        return;
    }
    // The warnings end the request; the commit makes the login last all the same.
    Commit();
    CloseSession();
    WriteUserHeader();
    throw HServerException(warning);
}

bool HDBSystem::IsAdminPasswordExpired() {
    int64_t lifetime = GetPasswordLifetimeDays();
    m_dbAdmin.Load();
    int64_t changedAt = m_dbAdmin.GetPasswordTime();
    // A change time of 0 means that none is recorded. Without this test the age would be counted
    // from 1970 and the password would look expired.
    if (lifetime == 0 || changedAt == 0) return false;
    return static_cast<int64_t>(m_requestTime) - changedAt >= lifetime * kDaySeconds;
}

bool HDBSystem::IsAdminPasswordNoticeDue() {
    m_dbAdmin.Load();
    int64_t changedAt = m_dbAdmin.GetPasswordTime();
    if (GetPasswordLifetimeDays() == 0 || changedAt == 0) return false;
    int64_t notice = GetPasswordNoticeDays();
    // The lifetime and notice settings are those of the users' passwords, so a change to either
    // applies to both kinds of login.
    return notice != 0 && notice * kDaySeconds >= GetPasswordSecondsLeft(static_cast<time_t>(changedAt));
}

int32_t HDBSystem::GetAdminPasswordLimitDays() {
    m_dbAdmin.Load();
    int64_t changedAt = m_dbAdmin.GetPasswordTime();
    // Returns before the subtraction, which would otherwise take 0 for a date in 1970.
    if (changedAt == 0) return 0;
    return PasswordDaysLeft(GetPasswordSecondsLeft(static_cast<time_t>(changedAt)));
}

void HDBSystem::ChangeAdminPassword() {
    // Comes before the arguments are read, so the new password is looked at only after the
    // administrator check.
    RequireDBAdmin(*this);
    HCGIArgs& args = GetRequest().GetArgs();
    bool present = false;
    std::string password = ArgumentText(args, "Password", present);
    const char* passwordText = present ? password.c_str() : nullptr;
    std::string retype = ArgumentText(args, "Retype", present);
    // A missing "Retype" is empty text from the start here, whereas the users' pages pass null to
    // ValidatePassword.
    const char* retypeText = present ? retype.c_str() : "";
    if (!ValidatePassword(passwordText, retypeText)) throw HServerException(HErrorCode::kPasswordInvalid);
    if (!m_dbAdmin.SetPassword(passwordText, retypeText, true)) throw HServerException(HErrorCode::kPasswordRefused);
    // Reached only when both checks above have passed, so a refused password is not saved.
    m_dbAdmin.Save(true);
}

bool HDBSystem::IsDBAdminLoggedIn() {
    m_dbAdmin.Load();
    // IsLoggedIn answers with a state, not a yes or no: only kLoggedIn will do, and IsDenied can
    // still overrule it.
    return m_dbAdmin.IsLoggedIn() == HAdminLogin::kLoggedIn && !m_dbAdmin.IsDenied();
}
