// The login rules of the system object: logins from the session's login text and from the
// request's login command, logouts, password digests, changes and expiry, the database
// administrator's login and password, and the common login cookie ("TK_CLOGIN") that other
// products of the installation share.
//
// The system object declares these operations (general_system.h, db_system.h) and
// login_rules.cc holds their bodies; the request frame calls them (AuthenticateFromCookie,
// DoLoginCommand, AdminLogin, IssueLoginCookieFor, LoginByPersistentCookie, ClearLogin) and
// the page objects the password changes. The access gate "Access" is access_gate.h.
//
// The login text kept in the session is the user identifier, ":", the password digest and ":",
// scrambled (scramble.h); the login identifier cookie holds the identifier for five days. The
// administrators (administrators.h) and the shared login cookie (shared_login.h) ask the
// application's system object for what they need through login_site.h.
#pragma once

#include "tktools/error_codes.h"
