// The seam between the system object and the login rules: logins, passwords and login cookies,
// and the access gate "Access".
//
// The system object declares the operations it calls (general_system.h, db_system.h:
// AuthenticateFromCookie, DoLoginCommand, LoginById, Logout, ClearLogin, AdminLogin,
// ChangeAdminPassword, GetPasswordLimitDays, GetAdminPasswordLimitDays, Access) and
// login_rules.cc holds their bodies. Until the rules are built those bodies are stand-ins that
// log nobody in: a login attempt fails (kLoginFailed, an administrator's kAdminPasswordWrong),
// and the access gate lets pass only what needs no login (see HDBSystem::Access).
//
// The administrators (administrators.h) and the shared login cookie (shared_login.h) are built:
// the general level owns the system administrator, the application's system object the
// database administrators and implements what they ask of it (login_site.h).
#pragma once
