// The edit lock of a record: no lock table, only three stored properties of the record itself
// ("ETime" when, "EID" the user, "SSID" a guest's session text), committed with the record so
// that other request processes see it. The lock expires by itself after the library's lock time.
// The request's time and user are read through the system object and the user directory.
#pragma once

#include <cstdint>

#include "objstore/dispatch.h"
#include "objstore/record.h"
#include "tktools/cfxstring.h"

// Seconds a lock lasts when the library sets no valid "LockTime" (minutes, 1-30).
inline constexpr int32_t kDefaultLockSeconds = 300;

// The record class's lock half: the template names "Editor", "LastLocker", "EditSession",
// "LastSession" and the lock operations. The session argument of the operations is the
// request's session text (RequestSessionText); it matters only for guests, and null reads as "".
class HDBLockableRecord : public HRecord {
public:
    explicit HDBLockableRecord(HDatabase* store) : HRecord(store) {}

    // "EditSession", "LastSession"; then the stored properties.
    const HValue& GetProperty(const char* name) override;
    // "Editor", "LastLocker"; then the stored children.
    HObject* GetObject(const char* name) override;

    // "ETime" as seconds; 0 when absent or not a timestamp.
    int32_t GetLockTime();
    // "ETime" is a timestamp and the request time is at most the lock time past it.
    bool IsLockCurrent();
    // The lock is current and held: "EID" names a user of "Users", or "SSID" is not empty.
    bool IsLocked();
    // The user of "EID" in the system's "Users"; null for 0, no such user or no list.
    HObject* GetLockUser();
    // The lock user while the lock is current, else null.
    HObject* GetEditor();
    // The lock user, current or expired.
    HObject* GetLastLocker() { return GetLockUser(); }
    // "SSID" while the lock is current, else the empty value.
    const HValue& GetEditSession();
    // "SSID", current or expired; the empty value when absent.
    const HValue& GetLastSession();
    // A logged-in caller: he is the editor (by user id). A guest: "EditSession" is not empty and
    // equals session byte for byte.
    bool IsEditor(const char* session);
    // The same against the last lock.
    bool IsLastLocker(const char* session);

    // Takes the lock ("ETime" the request time; "EID" for a logged-in caller, else "SSID" the
    // session) unless the record is locked, by anybody: that is no error, the page tells by
    // "Editor".
    void Lock(const char* session);
    // Returns when the caller may save: locked and he is the editor, or not locked and he took
    // the last lock. Raises kRecordLockedByOther (13720) or kRecordLockNotHeld (13721); changes
    // nothing.
    void CheckLock(const char* session);
    // Removes the caller's own lock (current, or expired and his the last); else nothing.
    void Unlock(const char* session);
    // Removes any lock when the user may administer the library; else nothing. Raises
    // kObjectMissing for an unknown library.
    void ForceUnlock(int32_t library);

protected:
    ~HDBLockableRecord() override = default;

private:
    // The seconds a lock of this record lasts, from its library's "LockTime".
    int32_t GetLockSeconds();
    void RemoveLock();
    const HValue& EditSessionProperty() { return GetEditSession(); }
    const HValue& LastSessionProperty() { return GetLastSession(); }
};

// The request's session text as the record editor passes it to the lock: 64 lower-case hex
// digits derived from the identifier of the request's session (the session cookie's, never a
// request argument, so that a guest cannot name another guest's lock); empty without a session.
// Raises kNotWired without the application's system object.
HString RequestSessionText();
