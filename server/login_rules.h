// The seam between the system object and the login rules: logins, passwords and login cookies,
// the shared login cookie, the administrators and the access gate "Access".
//
// The system object declares the operations it calls (general_system.h, db_system.h:
// AuthenticateFromCookie, DoLoginCommand, LoginById, Logout, ClearLogin, AdminLogin,
// ChangeAdminPassword, GetPasswordLimitDays, GetAdminPasswordLimitDays, OnLogout, AfterLogin,
// Access) and login_rules.cc holds their bodies. Until the rules are built those bodies are
// stand-ins that log nobody in: a login attempt fails with kLoginFailed, and the access gate
// lets pass only what needs no login (see HDBSystem::Access).
//
// The administrators have classes of their own; the system object reaches them through
// HAdministrators, which HDBSystem holds (SetAdministrators installs them).
#pragma once

#include <cstdint>

class HObject;

class HAdministrators {
public:
    virtual ~HAdministrators() = default;
    // The database administrators, the template object "DBAdmin"; null when there is none.
    virtual HObject* GetDBAdmin() = 0;
    // The system administrator's cookie check: 0 not logged in, 1 logged in, 2 no password set.
    virtual int32_t IsSystemAdminLoggedIn() = 0;
    // The system administrator's login with the request argument "Password": returns when it is
    // right (and writes the cookie), raises otherwise.
    virtual void SystemAdminLogin() = 0;
};

// The administrators until theirs are installed: no "DBAdmin", nobody logged in as system
// administrator, and every administrator login fails with kLoginFailed.
class HNoAdministrators : public HAdministrators {
public:
    HObject* GetDBAdmin() override { return nullptr; }
    int32_t IsSystemAdminLoggedIn() override { return 0; }
    void SystemAdminLogin() override;
};
