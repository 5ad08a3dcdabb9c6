// What the administrators and the shared login cookie ask of the application's system object:
// the users store's lists, the login user, logging in and out, and the password digest rule.
//
// Direction: administrators.h and shared_login.h declare their needs here; the application's
// system object (db_system) implements it, and tests use a double.
#pragma once

#include <cstdint>

class HObject;
class HString;

class HLoginSite {
public:
    virtual ~HLoginSite() = default;

    // The users store's list "Users" and list "Groups" (the system object's children), or null
    // when the store has none. Opening the users store may raise as a store open does.
    virtual HObject* GetUserList() = 0;
    virtual HObject* GetGroupList() = 0;
    // The user the request is logged in as; null for a guest.
    virtual HObject* GetLoginUser() = 0;

    // Logs the user of that identifier in when its stored digest ("_md5") equals digest (both
    // empty also passes); otherwise nobody is logged in afterwards. Never raises for a refusal.
    virtual void LoginById(uint32_t userId, const char* digest) = 0;
    // Logs the current user out (login user, session login values, the login cookies).
    virtual void Logout() = 0;

    // The password digest rule: 0 (out untouched) when password and repetition are the
    // placeholders of an unchanged password; otherwise 1 with out the digest (empty for an
    // empty password). Raises the rule's errors (repetition differs, password too long).
    virtual int32_t MakePasswordDigest(HString& out, const char* password, const char* repetition) = 0;
};
