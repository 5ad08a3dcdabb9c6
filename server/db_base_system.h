// The application's level of the system object below its top class: the names "DB",
// "Profile", "Syslog" and "Draft", objects created in a store by name, the maintenance window,
// and the settings of passwords and of the common login kept in the main store's root "DB".
// It answers with the application's services, which the top class holds (the accessors below).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "server/general_system.h"
#include "server/maintenance.h"

class HDataStores;
class HDraftsArea;
class HRequestStores;
class HSession;

class HDBBaseSystem : public HGeneralSystem {
public:
    // "DB", "Profile" (a login user's; null for a guest), "Syslog" and "Draft"; then the names of
    // the general level.
    HObject* GetObject(const char* name) override;
    // A new object of the class in the store named "DB", "DBUser" or "Session" (exactly), the
    // store opened first when needed; null for another name, without session, or for a class
    // that cannot be made. Raises kStoreOpenFailed when the store cannot be opened.
    HObject* CreateObjectInStore(const char* classTag, const char* storeName) override;
    // Ends the page text written so far as one chunk of a long download; 1.
    int32_t FlushPageChunk() override;

    // What OpenStoreByName did to the store.
    enum class StoreReopen {
        kUnchanged = 0,    // opened as it was, nothing written: a library's mirror held its bytes
        kMirrorRebuilt = 1, // opened (a file written back by hand): its mirror rebuilt from it
        kRestored = 2,     // put back from its mirror, the replaced file kept as ".bak"
    };
    // Opens a store by the name a request gives: number 0 is the object of the name; "DB" with a
    // number the library of that number in "Databases", else the library template of that number
    // in "Templates" (kObjectMissing when neither, kStoreOpenFailed when the template's store
    // cannot be opened); "Users" with a number that user's per-user store. Nothing without a name.
    // A library's store that cannot be opened (cut, or missing) is first put back from its
    // mirror (RestoreLibraryFromMirror), its bytes kept as ".bak", and logged with the records it
    // holds then. A store whose mirror already holds its bytes is left as it is (kUnchanged);
    // another opened read-write gets its mirror rebuilt. Always kUnchanged for other names.
    StoreReopen OpenStoreByName(const char* name, int32_t number);
    // The maintenance window, made on first use from the data folder's "maint". Raises kNotWired
    // while no factory is installed.
    HMaintenance& GetMaintenance();

    // The main store's root "DB" child "System" (the system settings), made when missing; null
    // without the main store.
    HObject* GetSystemSettings();
    // Password settings, of the main store's "DB" child "System" (made when missing).
    // Null password: 0; the placeholder pair: 1; else 0 when shorter than "PasswordLimitLength".
    bool ValidatePassword(const char* password, const char* repetition) override;
    int32_t GetPasswordLifetimeDays() override;  // "PasswordLimitValue" while "PasswordLimit" is 1, else 0
    int32_t GetPasswordNoticeDays() override;    // "PasswordLimitNoticeValue" while "PasswordLimitNotice" is 1
    // Whether users may change their passwords: not while the DB root's "DenyChangePassword" is 1.
    bool CanChangePassword();

    // The common login's settings, properties of the main store's root "DB".
    bool IsCommonAuthEnabled();  // never with single login
    void SetCommonAuthEnabled(bool on);
    int32_t GetCommonAuthMode();
    int32_t GetCommonAuthExpireSeconds();
    std::string GetCommonAuthCookieName();  // "MZ_ENWVDJBI" when empty
    // "_OpenAuthPassword" for the shared login cookie, else "_CommonAuthPassword".
    std::string GetCommonAuthKey(bool sharedCookie);
    // "CommonAuthDomain" trimmed; asCookieAttributes: the domain first, then "; name=value" of
    // every other attribute (see db_settings.cc).
    std::string GetCommonAuthDomain(bool asCookieAttributes);
    // Checks and stores the settings in the main store's root (in memory; the commit writes them).
    // Raises kCommonAuthKeyMissing for a blank key or repetition, or for the placeholders without
    // a stored key of the mode; kReservedCookieName (with the argument "Reservation") for a cookie
    // name the system uses; the password digest rule's errors for the key.
    void SaveCommonAuthSettings(bool enabled, int32_t mode, const char* cookieName, const char* key,
                                const char* repetition, int32_t expireMinutes, const char* domain);
    // A cookie name the system uses itself (ASCII case ignored).
    virtual bool IsReservedCookieName(const char* name);

    // The services this level answers with.
    virtual HRequestStores& GetStores() = 0;
    virtual HDataStores& GetDataStores() = 0;
    virtual HDraftsArea& GetDrafts() = 0;
    // The request's session (opened from its cookie); null without one.
    virtual HSession* GetSession() = 0;

private:
    // The library's store replaced by its mirror when the mirror is complete, whole and the
    // store's own, and the store does not say its mirror lags (RestoreUnopenableStore);
    // otherwise raises why not (13960 no mirror, 13961 incomplete, 13962 not the store's, 13963
    // the mirror lags, 13964 neither file marked, 102, 103, 202), nothing changed. The caller
    // logs the restore.
    void RestoreLibraryFromMirror(int32_t number);

    // The main store's root "DB"; null without store.
    HObject* GetSettingsRoot();

    std::unique_ptr<HMaintenance> m_maintenance;
};
