// The general level of the system object ("System" in templates), between the base level
// (system.h) and the application's (db_base_system.h, db_system.h): the logged-in user
// ("Login"), the users store's children ("Users", "Groups" ...), the system administrator, and
// the methods "Access", "FileDownload", "CloseDatabase" and "Readable". It answers with the
// application's services, which the application's system object holds (the accessors below).
#pragma once

#include <cstdint>
#include <string>

#include "server/administrators.h"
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

    // The login rules (login_rules.h): logins from the session's login text, the request's login
    // and logout commands, logging a user in by identifier and digest, logouts, the
    // administrator's login and password change, and the days left of the user's password.
    virtual void AuthenticateFromCookie();
    void DoLoginCommand();
    void LoginById(uint32_t userId, const char* digest);
    virtual void AdminLogin();
    virtual void ChangeAdminPassword();
    virtual void Logout();
    virtual void ClearLogin();
    // "PasswordLimitDay": whole days left before the login user's password expires; 0 for a guest.
    virtual int32_t GetPasswordLimitDays();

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
