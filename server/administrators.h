// The two kinds of administrator and their password files: the system administrator
// (SystemAdmin, digest in "data/admin") and the database administrators (HDBAdmin, the setting
// and its password in "tva/data/dbadmin", "DBAdmin" in templates, with its id list "IDs").
//
// Direction: the general system object owns a SystemAdmin, the application's system object an
// HDBAdmin; both read the request and its time through the system object (HSystem). What the
// database administrators need of the users store, the login and the password rule they ask
// through HLoginSite (login_site.h).
//
// The administrator cookies ("Admin", "DBAdmin") never carry the password: they hold a random
// nonce and its HMAC-SHA-256 keyed by the stored digest, scrambled, so that a password change
// ends every cookie made before it. Only this server reads them (HttpOnly).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "objstore/dispatch.h"
#include "objstore/object.h"
#include "tktools/cfxcoll.h"
#include "tktools/cfxstring.h"
#include "tktools/collection.h"

class HLoginSite;
class HSystem;

// The answer of an administrator cookie check.
enum class HAdminLogin : int32_t {
    kUnknown = -1,    // not yet computed in this request
    kLoggedOut = 0,
    kLoggedIn = 1,
    kNoPassword = 2,  // no password is set: the check passes
};

// The cookie value for the stored digest: a fresh nonce and its signature under the digest,
// bound to the cookie's name, scrambled. Empty for an empty digest (the cookie is then deleted).
// Raises kInvalidArgument when the value cannot be scrambled.
std::string MakeAdminCookieValue(const char* cookieName, const HString& digest);
// Whether value is a cookie of that name made for this digest (signature compared in constant
// time). False for an empty digest.
bool IsAdminCookieValid(const char* cookieName, std::string_view value, const HString& digest);

// The whole days of a password's seconds left, rounded up: 1 second and 86400 seconds are one
// day, 86401 seconds two. Below zero too: from 0 to -86399 seconds no day is left (an expired
// password never shows one), -86400 is -1. For "PasswordLimitDay" and "AdminPasswordLimitDay".
int32_t PasswordDaysLeft(int64_t secondsLeft);

// Reads a whole password file: false when it does not exist. A file that exists but cannot be
// read (no permission, a folder, a read error) raises kFileFailed: such a file must never read
// as "no password".
bool ReadAdminFile(const std::string& path, std::string& out);

// The digest that the text of "data/admin" holds: everything after the first "_md5=" of its
// second line (lines end in LF or CR LF). Empty when there is none.
HString ParseSystemAdminText(std::string_view text);

// The system administrator of the general system object.
class SystemAdmin {
public:
    static constexpr const char* kFileName = "data/admin";
    static constexpr const char* kCookieName = "Admin";

    explicit SystemAdmin(HSystem& system) : m_system(system) {}
    SystemAdmin(const SystemAdmin&) = delete;
    SystemAdmin& operator=(const SystemAdmin&) = delete;

    // The stored digest, read on the first call only; empty when no password is set. Raises
    // kFileFailed when the file exists but cannot be read.
    const HString& LoadDigest();
    // From the request's "Admin" cookie; computed once.
    HAdminLogin IsLoggedIn();
    // The login with the request argument "Password": raises kAdminPasswordWrong when it is
    // missing or wrong (always when no password is set); writes the cookie.
    void Login();
    // Writes the "Admin" cookie for the digest (an empty digest deletes it).
    void WriteCookie(const HString& digest);

private:
    HSystem& m_system;
    HAdminLogin m_state = HAdminLogin::kUnknown;
    bool m_digestLoaded = false;
    HString m_digest;
};

class HDBAdmin;

// "IDs" of "DBAdmin": the identifiers of the listed users and groups as long values, in file
// order. Next past the end raises HInvalidArgumentException.
class HDBAdminIDs : public HObject, public HVector, public HVectorIterator {
public:
    explicit HDBAdminIDs(HDBAdmin& admin) : m_admin(admin) {}
    void* QueryKind(int32_t kind) override { return kind == kKindVector ? static_cast<HVector*>(this) : nullptr; }
    int32_t GetCount() override;
    bool IsEmpty() override { return GetCount() == 0; }
    const HValue& GetAt(int32_t index) override;
    HVectorIterator* GetIterator() override;
    bool HasMore() override { return m_position < GetCount(); }
    const HValue& Next() override;

private:
    HDBAdmin& m_admin;
    int32_t m_position = 0;
    HAnswer m_answer;
};

// The setting that says who may act as database administrator, and its password.
//
// File "dbadmin" (lines end in CR LF when written; LF alone is read the same):
//   "<digest>:<seconds>"   the password digest and when it was set (no ":": time 0; empty: no
//                          password)
//   "All", "User", "Guest" each on a line when set
//   "<id>"                 one line per listed user or group
// The older layout opens with the line "[tolva7]", then the digest line, then the time when
// that line is all digits. Lines after the head: digits give an id (0 is skipped), "All",
// "User", "Guest" (any letter case) a flag; anything else is ignored.
class HDBAdmin : public HObject {
public:
    static constexpr const char* kFileName = "tva/data/dbadmin";
    static constexpr const char* kCookieName = "DBAdmin";

    // system: the owner, for the request, its time and the program directory; site: the users
    // store and the login. Nothing is read until first needed.
    HDBAdmin(HSystem& system, HLoginSite& site) : m_system(system), m_site(site) {}
    HDBAdmin(const HDBAdmin&) = delete;
    HDBAdmin& operator=(const HDBAdmin&) = delete;

    const HValue& GetProperty(const char* name) override;
    HObject* GetObject(const char* name) override;

    // Reads the file once per request; a missing file leaves no flags, no ids, no password and
    // time 0. Raises kFileFailed when the file exists but cannot be read.
    void Load();
    // Clears the flags and ids, forgets the cached states and counts as loaded (so the file is
    // not read afterwards): the start of a setting rebuilt from a form.
    void Reset();
    // Rewrites the file whole (the old file stays until the new one is complete); with
    // updateTime the password time becomes the request time first. Raises HToolsException
    // kFileFailed when the file cannot be written.
    void Save(bool updateTime);

    // Whether the setting can be used: everybody or guests are named, or the users store has
    // users and the setting names every user or a user or a group with members. Cached.
    bool IsValid();
    // Whether the current user may not act as database administrator. An unusable setting
    // denies nobody.
    bool IsDenied();
    // From the request's "DBAdmin" cookie; cached.
    HAdminLogin IsLoggedIn();
    // Sets a new password from password and repetition through the site's digest rule: 0 when
    // the rule keeps the old one, or with refuseSame when the new digest equals the old;
    // otherwise writes the cookie for the new digest, counts as logged in and answers 1 (the
    // caller then saves). Raises what the rule raises.
    int32_t SetPassword(const char* password, const char* repetition, bool refuseSame);
    // The login with the request argument "Password": kNotDatabaseAdmin when the user may not act
    // as database administrator, kAdminPasswordWrong when it is missing or wrong (always when no
    // password is set); writes the cookie.
    void Login();

    bool ContainsId(uint32_t id) const;
    // After Load.
    const HString& GetDigest() const { return m_digest; }
    int64_t GetPasswordTime() const { return m_passwordTime; }
    const HDWordArray& GetIds() const { return m_idList; }
    bool IsAll() const { return m_all; }
    bool IsUser() const { return m_user; }
    bool IsGuest() const { return m_guest; }
    // For a setting rebuilt from a form (after Reset).
    void SetFlags(bool all, bool user, bool guest);
    void AddId(uint32_t id);
    // Forgets every listed user and group, keeping the flags (their identifiers name other
    // users once the users come from elsewhere).
    void ClearIds();

    // The file's text as read (either layout) into this object's setting; the digest of a
    // first line without ":" is the whole line.
    void ParseText(std::string_view text);
    // The file's text as Save writes it.
    std::string FormatText() const;

private:
    void WriteCookie(const HString& digest);
    const HValue& DenyProperty() { return m_answer.TrueOrEmpty(IsDenied()); }
    const HValue& IsValidProperty() { return m_answer.TrueOrEmpty(IsValid()); }
    const HValue& CheckPasswordProperty() { return m_answer.TrueOrEmpty(IsLoggedIn() != HAdminLogin::kLoggedOut); }
    const HValue& AllProperty();
    const HValue& UserProperty();
    const HValue& GuestProperty();
    const HValue& SetOrEmpty(bool on);
    HObject* IDsObject() { return &m_ids; }
    std::string FilePath() const;

    HSystem& m_system;
    HLoginSite& m_site;
    HDBAdminIDs m_ids{*this};
    bool m_all = false;
    bool m_user = false;
    bool m_guest = false;
    HDWordArray m_idList;
    HString m_digest;
    HAdminLogin m_loginState = HAdminLogin::kUnknown;
    int32_t m_validState = -1;  // -1 not yet computed, 0, 1
    bool m_loaded = false;
    int64_t m_passwordTime = 0;
    HAnswer m_answer;
};
