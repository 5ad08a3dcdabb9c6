// The application's server classes on top of the request frame (server.h): the general level
// reads the application's arguments, logs in with "_System", checks the password expiry and
// answers user-sync requests; the application's level adds the maintenance gate, the
// authentication sequence with the common login, the session rule, the error pages by code and
// the command-line job. The switches read from the request go to the application's system object
// through HRequestSystem, the little it needs of that object while reading, so that a test can
// record them.
#pragma once

#include <cstdint>
#include <string>

#include "server/server.h"

// The store slots whose write mode a request can declare.
enum class StoreWriteSlot { Libraries, DB, Users, Ombrel };

class HRequestSystem {
public:
    virtual ~HRequestSystem() = default;
    virtual void GetRequestDate(int32_t& year, int32_t& month, int32_t& day) = 0;
    virtual void SetReadOnly() = 0;       // every store of the request opens for reading
    virtual void SetRestoreMode() = 0;    // a damaged store is restored from its mirror
    virtual void OpenForWriting(StoreWriteSlot slot) = 0;
    virtual bool IsConnectOmbrelSet() = 0;  // the main store's setting "ConnectOmbrel"
    virtual void SetNoFooter() = 0;       // the interpreter prints no page footer
};

class HDBSystem;
class HGeneralSystem;
class HObject;

class HGeneralServer : public HServer {
public:
    // system: the system object of the request (null: reading the request only, as some tests
    // do); switches: where the switches go (for the application's system object, the same one).
    HGeneralServer(HGeneralSystem* system, HRequestSystem& switches);
    void ReadRequest() override;

    // Without "_System": the login from the session's login text. With it (a login form): the
    // request answers with its page instead of a redirect, and "Login" runs the login, logout
    // or password command, "Admin" the administrator's login.
    void Authenticate() override;
    // The password expiry marks of the session: "PasswordLimit" raises 10107 on every page but
    // the password form's POST; "PasswordLimitNotice" is cleared, committed and raises 10109 once.
    // Nothing for a user-sync request or without a session.
    void CheckPage() override;
    // A user-sync request leaves no login behind.
    void AfterTemplate() override;

    virtual bool IsMaintenancePage() { return false; }
    virtual void ShowUserSyncError(int32_t) {}
    // The user's login, written again for the session (argument "_ReSend"); false for null.
    bool LoginByUserRecord(HObject* user);
    // Whether the request may push users and groups; true, or raises 10112 / 10113.
    virtual bool CheckUserSyncLogin(const char* cookieValue) = 0;

    bool IsLoginRequest() const { return m_loginRequest != 0; }
    bool IsUserSync() const { return m_userSync != 0; }

protected:
    HGeneralSystem& General();

    HRequestSystem& m_switches;
    int32_t m_loginRequest = 0;
    int32_t m_userSync = 0;

private:
    HGeneralSystem* m_general;
};

class HDBServer : public HGeneralServer {
public:
    // The frame of the application's system object: the one wiring of server and system.
    explicit HDBServer(HDBSystem& system);
    HDBServer(HDBSystem* system, HRequestSystem& switches);
    void ReadRequest() override;
    const char* GetTemplateFolder() override { return "tva/page/"; }
    // The version with its build and the rights line; nothing where the request switched the
    // footer off (user-sync answers, command-line output).
    void PrintFooter() override;

    // During the maintenance window every page but the maintenance pages of the key's holder
    // raises 10105.
    void CheckMaintenance() override;
    // The request's "maint" cookie equals the maintenance window's key (compared in constant
    // time); never without a key.
    bool HasMaintenanceKey() override;
    bool IsMaintenancePage() override;
    // The converter's busy page, the pages that need no login, the Ombrel connection, the
    // general level's login, the common login cookies, and the header naming the user.
    void Authenticate() override;
    // Every web request but a session-less one, "DBHelp" and "Download" gets its session.
    void AfterAuthenticate() override;
    void CheckPage() override;
    bool CheckUserSyncLogin(const char* cookieValue) override;
    // The page "DBConvert" is asked for.
    bool IsConvertPage();
    // Throws the page name "DBConvert" when the object's "Version" is missing or below 8.0,
    // unless that page is asked for. No request calls it yet: nothing writes the main store's
    // version, and the conversion it sends to belongs to the maintenance layer.
    void CheckDataVersion(HObject* object);

    // Command-line jobs run inside the request: an import before any page, an export as the
    // page "DBCommandLineExport"; errors print as text instead of a page.
    void PreparePage() override;
    void AfterTemplate() override;
    // The password pages show directly; every other code is stored and ShowError runs.
    void SetError(int32_t code) override;
    // The error page by code ("ViewXML": the XML one); a user-sync request answers in XML; on
    // the command line the code is printed once and logged in "Syslog".
    void ShowError() override;
    // The login pages prepare the single login first; a user-sync request answers every other
    // page with its XML error page.
    void ShowPage(const char* pageName) override;
    void ShowUserSyncError(int32_t code) override;

private:
    HDBSystem& DB();
    void OpenOmbrelForWriting();
    void AuthenticateCommonLogin();
    // The command line's entry of the error in the system log; a failure on the way is dropped,
    // since the error itself is what the job reports.
    void LogCommandLineError(int32_t code);

    HDBSystem* m_db;
};
