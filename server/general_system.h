// The general level of the system object ("System" in templates), between the base level
// (system.h) and the application's (db_base_system.h, db_system.h): the logged-in user
// ("Login"), the users store's children ("Users", "Groups" ...), the system administrator, and
// the methods "Access", "FileDownload", "CloseDatabase" and "Readable". It answers with the
// application's services, which the application's system object holds (the accessors below).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "server/administrators.h"
#include "server/login_guard.h"
#include "server/login_rules.h"
#include "server/system.h"

class HUsersStore;

class HGeneralSystem : public HSystem {
public:
    const HValue& GetProperty(const char* name) override;
    HObject* GetObject(const char* name) override;
    const HValue& Call(const char* name, HArgs& args) override;
    // For "Group": the rule of "Readable"; every other name may be read.
    int32_t CanReadObject(HObject* object, const char* name) override;
    // Whether the logged-in user is in the relation "Users" of the group of that identifier in
    // "Groups"; false for a guest, an unknown group or identifier 0.
    bool IsUserInGroup(int32_t groupId) override;

    // The services this level answers with.
    virtual HUsersStore& GetUsersStore() = 0;
    SystemAdmin& GetSystemAdmin() { return m_systemAdmin; }
    // Closes the request's session without saving it (the method "CloseDatabase" "Session").
    virtual void CloseSession() = 0;

    // The logged-in user, an object of "Users"; null for a guest (and without a request).
    HObject* GetLoginUser() const;
    // Its identifier; 0 for a guest.
    int32_t GetLoggedInUserId() const;
    // The login user and the digest it logged in with (null: nobody is logged in).
    void SetLoginUser(HObject* user, const std::string& digest);
    // The number of members of "Users"; 0 when it is not a collection.
    int32_t GetUserCount();
    // The user's stored password digest ("_md5"); always 1.
    bool GetUserDigest(HObject* user, std::string& out);
    // The end of a failed login: raises kLoginFailed.
    [[noreturn]] void OnLoginFailed();
    // The system administrator's check: logged in, or no password set, passes; otherwise raises
    // the page name "LoginAdmin".
    HAdminLogin RequireAdmin();

    // ---- The login rules (login_rules.cc) ----
    // Logs in from the session's login text (identifier ":" digest ":", scrambled); nothing when
    // a user is logged in already or the text is missing or malformed.
    virtual void AuthenticateFromCookie();
    // The request's login command: "_Logout" and "_Update" without "_Login" (or with single
    // login); else "_Login" with "_ID" or "_Account" and "Password" (nothing with "Change" or
    // "_Change"). A login refused for guessing raises kLoginLockedOut (RefuseGuessedLogin); a
    // failed login raises kLoginFailed (a wrong password counts); after a successful one an expired password
    // raises kPasswordExpired and one about to expire kPasswordExpiresSoon, the login committed
    // first. A mark that needs a session raises kInvalidArgument without one.
    void DoLoginCommand();
    // Logs the user of that identifier in when CheckUserPassword passes; otherwise nobody is
    // logged in afterwards. With the argument "_ReSend" the login state is written again.
    void LoginById(uint32_t userId, const char* digest);
    // Whether the user's "_md5" is digest (in constant time): both empty pass, one empty fails.
    bool CheckUserPassword(HObject* user, const char* digest);
    // The user the login names: "_ID" as a number, else the first user whose "Account" is
    // "_Account". Raises kLoginFailed when neither names one.
    uint32_t GetLoginUserId();
    // The login text of the login user (or of userId) and the password's digest, kept through
    // SetLoginState; keepSession leaves the session's identifier as it is.
    void IssueLoginCookie(const char* password, bool keepSession);
    void IssueLoginCookieFor(uint32_t userId, const char* digest, bool keepSession);
    // A user's new password by the digest rule: 0 for the placeholders, and with refuseSame for
    // the password the user has; else 1 with "_md5" (and, when it changed, "PasswordChangeDate")
    // set, and the login text renewed when the user is the login user. Raises the rule's errors.
    int32_t SetUserPassword(HObject* user, const char* password, const char* repetition, bool refuseSame);
    // The password-change pages ("Password", "Retype"): kInvalidArgument while the users store is
    // read-only, kNotLoggedIn for a guest, kPasswordInvalid, and (ChangePassword only)
    // kPasswordRefused for the old password or the placeholders. ChangePasswordOnLimit does
    // nothing with "Cancel" and takes the old password again.
    void ChangePassword();
    void ChangePasswordOnLimit();
    // The pages' password changes first ask for the current password ("OldPassword"), so that a
    // session left open is not enough to take the account over: kNotLoggedIn for a guest,
    // kLoginLockedOut while the account's logins are refused, kCurrentPasswordWrong (counted as
    // a wrong login password) when it is not the login user's.
    void CheckCurrentPassword();
    // The seconds left before a password set at changedAt expires; 0 without a lifetime.
    int64_t GetPasswordSecondsLeft(time_t changedAt);
    // For the login user, right after the login.
    virtual bool IsPasswordExpired();
    virtual bool IsPasswordNoticeDue();
    // "PasswordLimitDay": whole days left before the login user's password expires; 0 for a guest.
    virtual int32_t GetPasswordLimitDays();
    virtual void AdminLogin();
    virtual void ChangeAdminPassword();
    // Password guessing (login_guard.h): the guard's file "logins" in the data folder. A login of
    // the account ("" for none named yet) or from the request's address (REMOTE_ADDR) that is
    // refused raises kLoginLockedOut before any password is checked. A wrong password counts
    // for both; the count that starts a refusal calls OnLoginLockout once.
    HLoginGuard LoginGuard();
    void RefuseGuessedLogin(const std::string& account);
    void CountWrongPassword(const std::string& account);
    virtual void OnLoginLockout(const std::string& account) { (void)account; }
    virtual void Logout();
    virtual void ClearLogin();

    // The common login cookie (e.g. "TK_CLOGIN"), see login_rules.cc. Logs in the user that the
    // request's cookie of that name names for value; false when it names none.
    bool LoginByPersistentCookie(const char* name, const char* value);
    // The user a cookie text names when its digest, value and expiry pass; null otherwise.
    HObject* CheckPersistentLoginCookie(const char* name, const char* value, const char* cookieText);
    // Writes the cookie for the login user, expiring minutes from now; with isNew false only
    // refreshes a cookie the request carries for the same account (and empties one that does
    // not pass). False when nothing was written.
    bool SetPersistentLoginCookie(const char* name, const char* value, const char* path, int32_t minutes, bool isNew);
    bool DeletePersistentLoginCookie(const char* name, const char* path);

    // What the login rules ask of the application's level.
    // The login state kept across requests (see HDBSystem::SetLoginState).
    virtual void SetLoginState(const std::string& userId, const std::string& loginText, bool keepSession) = 0;
    virtual bool GetLoginText(std::string& out) = 0;
    // The session's form key, made when missing (see HDBSystem::GetFormKey).
    virtual bool GetFormKey(std::string& out, bool create) = 0;
    // Whether text is the session's form key (compared in constant time); false when either is
    // missing or empty.
    bool CheckFormKey(const char* text);
    // Returns when the request's "CSRFTicket" is the session's form key; else raises
    // kRequestNotAllowed.
    void RequireFormKeyArgument();
    virtual bool IsSingleLoginInstalled() = 0;
    // Whether the store of "Users" is open for writing in this request.
    virtual bool IsUsersStoreWritable() = 0;
    // The password settings (db_settings.cc).
    virtual bool ValidatePassword(const char* password, const char* repetition) = 0;
    virtual int32_t GetPasswordLifetimeDays() = 0;
    virtual int32_t GetPasswordNoticeDays() = 0;
    // Hooks around logins and logouts, and the header line naming the user.
    virtual void BeforeLogin() {}
    virtual void AfterLogin() {}
    virtual void OnLogout() {}
    virtual void WriteUserHeader() {}

private:
    const HValue& PasswordLimitDayProperty() { return m_answer(GetPasswordLimitDays()); }
    const HValue& AccessMethod(HArgs& args);
    const HValue& FileDownloadMethod(HArgs& args);
    const HValue& CloseDatabaseMethod(HArgs& args);
    const HValue& ReadableMethod(HArgs& args);
    // "Readable": whether the login user may read an object whose "Private" is set.
    bool IsReadable(HObject* object);

    SystemAdmin m_systemAdmin{*this};
    HAnswer m_answer;
};
