// The application's system object, the top of the family (system.h, general_system.h,
// db_base_system.h) and the one that is built: it holds the application's services, each behind
// its accessor (the request's stores, file queues, session, drafts area, data stores, users
// store, Ombrel connection, database administrators), and adds the application's template names,
// the form key that guards POST requests, the login state kept in the session, the cookie names,
// and the single login with the sibling program "px". It is the login site of the administrators
// and the shared login cookie (login_site.h). The commit runs in one function (Commit).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "server/administrators.h"
#include "server/content_types.h"
#include "server/data_stores.h"
#include "server/db_base_system.h"
#include "server/db_server.h"
#include "server/drafts_area.h"
#include "server/file_actions.h"
#include "server/login_site.h"
#include "server/ombrel.h"
#include "server/session.h"
#include "server/store_open.h"
#include "server/users_store.h"
#include "tktools/collection.h"

class HDBSystem;

// A template object that is a fixed list of names (QueryKind 3): the field types, the totaling
// types and the calculation operators, which the layers above own and the process wiring names.
class HNameList : public HObject, public HVector, public HVectorIterator {
public:
    template <size_t N>
    explicit HNameList(const char* const (&names)[N]) : m_names(names), m_count(static_cast<int32_t>(N)) {}
    void* QueryKind(int32_t kind) override { return kind == kKindVector ? static_cast<HVector*>(this) : nullptr; }
    int32_t GetCount() override { return m_count; }
    bool IsEmpty() override { return m_count == 0; }
    const HValue& GetAt(int32_t index) override;
    HVectorIterator* GetIterator() override;
    bool HasMore() override { return m_position < m_count; }
    // The next name; past the end HInvalidArgumentException.
    const HValue& Next() override;

private:
    const char* const* m_names;
    int32_t m_count;
    int32_t m_position = 0;
    HValue m_answer;
};

// "Err": for the error pages, the store found damaged by error 404 and the field whose input a
// record operation refused ("FieldName", empty when none).
class HDBErr : public HObject {
public:
    explicit HDBErr(HDBSystem& system) : m_system(system) {}
    const HValue& GetProperty(const char* name) override;

private:
    const HValue& DataFileNameProperty();
    const HValue& DataNameProperty();
    const HValue& DataIdProperty();
    const HValue& FieldNameProperty();
    const HValue& CsvRowProperty();
    const HValue& CsvColumnProperty();
    const HValue& CsvCountProperty();
    const HValue& CsvCharProperty();

    HDBSystem& m_system;
    HAnswer m_answer;
};

class HDBSystem : public HDBBaseSystem, public HRequestSystem, public HLoginSite {
public:
    HDBSystem();
    ~HDBSystem() override;

    HDBSystem* AsDBSystem() override { return this; }

    // HRequestSystem: the switches the server sets while it reads the request.
    void GetRequestDate(int32_t& year, int32_t& month, int32_t& day) override;
    void SetReadOnly() override { m_readOnly = 1; }
    void SetRestoreMode() override { m_restoreMode = 1; }
    void OpenForWriting(StoreWriteSlot slot) override;
    void OpenForReading(StoreWriteSlot slot) { m_access[static_cast<int>(slot)] = kAccessRead; }
    bool IsConnectOmbrelSet() override { return IsOmbrelConnected(); }
    void SetNoFooter() override { m_noFooter = 1; }

    const HValue& GetProperty(const char* name) override;
    HObject* GetObject(const char* name) override;
    const HValue& Call(const char* name, HArgs& args) override;
    // Chooses the cookie names: "PXLOGINID" and "PXSESSID" with single login.
    void BeginRequest() override;
    // The commit of the request, in its one order (see db_system.cc). Raises; nothing after a
    // failure is done.
    void Commit() override;
    // The end of every request: every store and the sessions closed without committing.
    void Close() override;
    // Entries about what the request did after it let go of every store (a mail it could not
    // send): the log alone is taken for writing, write adds the entries to its root (with the
    // request time), and it is committed and let go at once. A log that cannot be opened or
    // committed loses them; nothing is raised.
    void WriteSystemLogAfterStores(const std::function<void(HObject* syslogRoot, time_t requestTime)>& write);
    bool HasCommandLineJob() override;
    HObject* GetSessionObject() override;

    // The services, each told what it needs of the request first.
    HRequestStores& GetStores() override;
    HFileQueues& GetFileQueues();
    HRequestSession& GetSessions();
    HDraftsArea& GetDrafts() override { return m_drafts; }
    HDataStores& GetDataStores() override { return m_dataStores; }
    HUsersStore& GetUsersStore() override { return m_usersStore; }
    HOmbrelConnection& GetOmbrel() { return m_ombrel; }
    HDBAdmin& GetDBAdmin() { return m_dbAdmin; }

    // HLoginSite: what the administrators and the shared login cookie ask of the system.
    HObject* GetUserList() override { return GetUsersStore().GetRootChild("Users"); }
    HObject* GetGroupList() override { return GetUsersStore().GetRootChild("Groups"); }
    HObject* GetLoginUser() override { return HGeneralSystem::GetLoginUser(); }
    void LoginById(uint32_t userId, const char* digest) override { HGeneralSystem::LoginById(userId, digest); }
    // The application's logout (login_rules.cc): the login user, the session's login values,
    // the session (deleted with single login) and the cookies "Admin", "DBAdmin", "Login" and
    // "MyLink".
    void Logout() override;
    int32_t MakePasswordDigest(HString& out, const char* password, const char* repetition) override;

    // The request's session: the one open, else the session cookie's, else (with single login
    // and no "_Logout") a session of the sibling's identifier, made here. Null without one.
    HSession* GetSession() override;
    // The request's session, or a new one whose identifier the session cookie then carries; null
    // when none could be made.
    HSession* GetOrCreateSession();
    // Forgets the request's session; with deleteFile its cookie is emptied and its file deleted.
    void DropSession(bool deleteFile);
    // Closes the single-login session and the request's session without saving, then sweeps
    // expired sessions by chance.
    void CloseSession() override;
    // The session cookie (HttpOnly, no expiry, no path), unless the request is session-less.
    void SetSessionCookie(const std::string& id);
    bool GetSessionCookie(std::string& out);
    const char* GetLoginCookieName() const { return m_loginCookieName; }
    const char* GetSessionCookieName() const { return m_sessionCookieName; }
    // The web server marks a request that must make no session (HTTP_X_TORVIK_SESSIONLESS_REQUEST).
    bool IsSessionlessRequest() const;

    // The form key of the session ("_FormKey"): 128 bits from the operating system's random
    // source as 32 lower-case hex digits, made on first use and kept for the session. Without a
    // session: false, or with create a new session (kInvalidArgument when none can be made).
    bool GetFormKey(std::string& out, bool create) override;

    // The login state kept in the session. A user identifier moves the session to a new
    // identifier with its content as saved (the old identifier then names nothing; with single
    // login the sibling's identifier is kept, keepSession leaves it as it is), writes "_UID" and
    // "_Login" and the login cookie (5 days); kLoginFailed when no session can be had. An empty
    // identifier deletes the session.
    void SetLoginState(const std::string& userId, const std::string& loginText, bool keepSession) override;
    // The session's "_Login" (the sibling's session with single login); false when empty.
    bool GetLoginText(std::string& out) override;
    // The login rules, then with single login the sibling's logout address for this program.
    void AuthenticateFromCookie() override;
    // The header line naming the logged-in user ("X-Torvik-User") or the guest ("X-TorvikLogin").
    void WriteUserHeader() override;
    // The shared login cookie at logout and after a login, when the common login is on in its
    // mode 1: a logout cookie, or a login cookie for the login user.
    void OnLogout() override;
    void AfterLogin() override;
    // The login rules of this level (login_rules.cc).
    // Forgets the login and deletes the session.
    void ClearLogin() override;
    // The password expiry of the users; never while the users come from the connected Ombrel
    // data or password changes are denied.
    bool IsPasswordExpired() override;
    bool IsPasswordNoticeDue() override;
    int32_t GetPasswordLimitDays() override;
    bool IsUsersStoreWritable() override;
    // The database administrator's login ("_System" "Admin"): refused while guessing is refused
    // for "admin" or the address (kLoginLockedOut; a wrong password counts), HDBAdmin::Login, the system-log
    // entry 25, then kAdminPasswordExpired (the session marked "AdminPasswordLimit"; without a
    // session kInvalidArgument) or kAdminPasswordExpiresSoon, the login committed first.
    void AdminLogin() override;
    // The system-log entry of a refusal's start (kSyslogLoginLockedOut), committed at once with
    // what the request holds so far, since the failed login that follows commits nothing.
    void OnLoginLockout(const std::string& account) override;
    // A new system-log entry of the operation, dated by the request and naming its login user;
    // the log is opened for writing first. Raises kStoreOpenFailed when the log can be neither
    // opened nor made.
    HObject* WriteSystemLog(int32_t operation);
    // The administrator's new password ("Password", "Retype") after the administrator gate:
    // kPasswordInvalid, kPasswordRefused; saves the file on success.
    void ChangeAdminPassword() override;
    bool IsAdminPasswordExpired();
    bool IsAdminPasswordNoticeDue();
    int32_t GetAdminPasswordLimitDays();
    // The access gate "Access" (access_gate.h): returns when allowed, raises a page name or an
    // error otherwise.
    void Access(HArgs& args);
    // Whether the request is logged in as a database administrator: the "DBAdmin" cookie holds
    // the password and the setting admits the user. Rights deny such a user nothing.
    bool IsDBAdminLoggedIn();

    // Single login with the sibling program: on when the program directory holds
    // "tk5/module/Tolva" (asked once per process).
    bool IsSingleLoginInstalled() override;
    void SetSingleLoginInstalled(bool on) { m_singleLoginInstalled = on ? 1 : 0; }
    // The sibling's session of the cookie "PXSESSID" in "tk5/session"; kept for the request.
    HSession* GetSingleLoginSession();
    // Hands the request over to the sibling program: an entry in its session's list
    // "SingleLogin" and, for a new session, the cookie text that names it; the request's own
    // session is deleted. Nothing without single login or with the argument "_redirect".
    void PrepareSingleLogin();

    // The installation identifier and secret of server/installation_keys.h, made on first use
    // (empty when they cannot be had); read once per request. The identifier is the one every
    // request and every notification mail names; the secret never leaves the server.
    const std::string& GetInstallationId();
    const std::string& GetInstallationSecret();

    // The argument "SSID" (the request's draft key), or the empty value.
    HValue GetDraftKeyArgument();
    // The main store's setting "ConnectOmbrel" is not 0.
    bool IsOmbrelConnected();
    bool IsReservedCookieName(const char* name) override;

    StoreAccessMode GetAccessMode(StoreWriteSlot slot) const { return m_access[static_cast<int>(slot)]; }
    int32_t IsNoFooter() const { return m_noFooter; }

private:
    HObject* PXSessionObject();
    HObject* DBAdminObject() { return &m_dbAdmin; }
    template <auto Member>
    HObject* ChildOf() {
        return &(this->*Member);
    }
    const HValue& ServerOSProperty();
    const HValue& ProfileUnreadableProperty();
    const HValue& TolvaBuildProperty() { return m_answer("20160914042237"); }
    const HValue& FalseProperty() { return m_answer(0); }
    const HValue& EmptyProperty() { return HValue::Empty(); }
    const HValue& IsAddOnProperty() { return m_answer(IsSingleLoginInstalled() ? 1 : 0); }
    const HValue& AdminPasswordLimitDayProperty() { return m_answer(GetAdminPasswordLimitDays()); }
    const HValue& SingleLoginIdProperty() { return m_answer(m_singleLoginEntry); }
    const HValue& SingleLoginCookieProperty() { return m_answer(m_singleLoginCookie); }
    const HValue& PXServerProperty() { return m_answer("px.exe"); }
    const HValue& BuildVersionProperty();
    const HValue& IsPostProperty();
    const HValue& IsPostNoCSRFProperty();
    const HValue& MakeCSRFKeyProperty();
    const HValue& AccessMethod(HArgs& args);
    const HValue& RemoveParameterMethod(HArgs& args);
    // The session of this request moved to a new identifier (see SetLoginState).
    void RenewSession();
    // One system-log entry (operation kSyslogStoreRestored, "ODBName" the store's short name)
    // for each store the request put back from its mirror (the administrator's restores also
    // with "RecordCount", the records the library holds now, and "BackupName", the short name of
    // the replaced file kept beside it), one (kSyslogStoreUnrestorable) for
    // each it found cut with no copy to trust or could not open at all, and one
    // (kSyslogStoreLeftoverRemoved) for each abandoned store temporary the housekeeping removed;
    // a log that cannot be written is passed over.
    void LogRestoredStores();

    // Libraries, DB, Users, users store: the main store "DB" and the users store are read unless
    // a request says "rw".
    StoreAccessMode m_access[4] = {kAccessByMethod, kAccessRead, kAccessByMethod, kAccessRead};
    int32_t m_noFooter = 0;
    HRequestStores m_stores;
    std::vector<std::string> m_removedLeftovers;  // by the end-of-request housekeeping
    HFileQueues m_files;
    HRequestSession m_sessions;
    HDraftsArea m_drafts{*this};
    HDataStores m_dataStores{*this};
    HUsersStore m_usersStore{*this};
    HOmbrelConnection m_ombrel{*this};
    HDBAdmin m_dbAdmin{*this, *this};

    HMIMEFile m_mime;
    HDBErr m_err{*this};

    const char* m_loginCookieName = "DBLOGINID";
    const char* m_sessionCookieName = "DBSESSID";
    std::unique_ptr<HSession> m_singleLoginSession;
    HValue m_singleLoginEntry;
    HValue m_singleLoginCookie;
    int32_t m_singleLoginInstalled = -1;
    std::string m_installationId;
    std::string m_installationSecret;
    HAnswer m_answer;
};

// The application's system object of the request, for the page objects and the layers that
// still read it whole; kNotWired when the process has none (or another kind).
HDBSystem& RequireDBSystem();
