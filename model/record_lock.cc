// The record edit lock: lock time, holder tests and the operations on the three properties.
#include "model/record_lock.h"

#include <cstring>
#include <string>

#include "model/library_entries.h"
#include "model/library_root.h"
#include "model/library_services.h"
#include "model/library_store.h"
#include "model/system_users.h"
#include "model/user_directory.h"
#include "objstore/btree_maps.h"
#include "objstore/object_lookups.h"
#include "tktools/digest.h"
#include "tktools/exceptions.h"

namespace {

// Keeps a lock's session text apart from any other digest of the same identifier.
constexpr char kSessionLockSalt[] = "record-lock:";

time_t RequestTime() {
    return HDBLibraryServices::Require().GetRequestTime();
}

// 0 stands for a guest, who is then known by session text instead of user id.
int32_t CurrentUserId() { return HDBUserDirectory::Require().GetCurrentUserId(); }

// A session property matches only a non-empty text equal to the caller's.
bool SameSession(const HValue& stored, const char* session) {
    if (stored.IsEmpty()) return false;
    HString text(stored.AsString());
    // A null session is compared as "", which still cannot match because the stored text must be
    // non-empty. Two guests without a session are thus not taken for each other.
    return !text.IsEmpty() && std::strcmp(text.GetText(), session != nullptr ? session : "") == 0;
}

// A null user matches nobody, which is how an expired lock fails IsEditor: GetEditor then answers
// null.
bool IsUser(HObject* user, int32_t uid) { return user != nullptr && static_cast<int32_t>(user->GetID()) == uid; }

}  // namespace

const HValue& HDBLockableRecord::GetProperty(const char* name) {
    static constexpr HPropertyRow<HDBLockableRecord> kRows[] = {
        {"EditSession", &HDBLockableRecord::EditSessionProperty},
        {"LastSession", &HDBLockableRecord::LastSessionProperty},
    };
    // Only the computed names are caught here. The lock's own code reads "ETime", "EID" and "SSID"
    // through HRecord::GetProperty, past this table.
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)();
    return HRecord::GetProperty(name);
}

HObject* HDBLockableRecord::GetObject(const char* name) {
    static constexpr HObjectRow<HDBLockableRecord> kRows[] = {
        {"Editor", &HDBLockableRecord::GetEditor},
        {"LastLocker", &HDBLockableRecord::GetLastLocker},
    };
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)();
    return HRecord::GetObject(name);
}

int32_t HDBLockableRecord::GetLockTime() {
    return HTimeStampItem::StampOf(HRecord::GetProperty("ETime"));
}

int32_t HDBLockableRecord::GetLockSeconds() {
    HObject* inner = GetOwningInner(this);
    const int32_t minutes = inner != nullptr ? inner->GetProperty("LockTime").AsInt() : 0;
    // A "LockTime" of 10 gives 600 seconds; 0, 31 or a record without a library gives the default
    // 300.
    return minutes >= 1 && minutes <= 30 ? minutes * 60 : kDefaultLockSeconds;
}

bool HDBLockableRecord::IsLockCurrent() {
    // GetLockTime answers 0 for a missing stamp as well, so the type is tested first and a record
    // never locked is not measured against time 0.
    if (HRecord::GetProperty("ETime").GetType() != kValueTimeStamp) return false;
    // In 64 bits: a lock stamped far from the request time must not wrap into the window.
    const int64_t age = static_cast<int64_t>(RequestTime()) - GetLockTime();
    // The last second counts: with 300 seconds, an age of 300 is current and 301 is expired. A
    // stamp later than this request's time gives a negative age and is current too.
    return age <= GetLockSeconds();
}

bool HDBLockableRecord::IsLocked() {
    // A current stamp alone does not lock: if "EID" names a user who is no longer found and "SSID"
    // is empty, the record is free.
    return IsLockCurrent() && (GetLockUser() != nullptr || !HRecord::GetProperty("SSID").IsEmpty());
}

HObject* HDBLockableRecord::GetLockUser() {
    const int32_t uid = HRecord::GetProperty("EID").AsInt();
    return uid != 0 ? HDBUserTable::FindUserById(uid) : nullptr;
}

HObject* HDBLockableRecord::GetEditor() { return IsLockCurrent() ? GetLockUser() : nullptr; }

const HValue& HDBLockableRecord::GetEditSession() {
    return IsLockCurrent() ? HRecord::GetProperty("SSID") : HValue::Empty();
}

const HValue& HDBLockableRecord::GetLastSession() { return HRecord::GetProperty("SSID"); }

bool HDBLockableRecord::IsEditor(const char* session) {
    const int32_t uid = CurrentUserId();
    // A logged-in caller is matched by user id alone, so he is the editor from any of his
    // sessions. Only guests are compared by session.
    return uid != 0 ? IsUser(GetEditor(), uid) : SameSession(GetEditSession(), session);
}

bool HDBLockableRecord::IsLastLocker(const char* session) {
    const int32_t uid = CurrentUserId();
    return uid != 0 ? IsUser(GetLastLocker(), uid) : SameSession(GetLastSession(), session);
}

void HDBLockableRecord::Lock(const char* session) {
    // The present editor returns here as well, so a repeated call does not extend his lock.
    if (IsLocked()) return;
    StampMTime(this, "ETime");
    const int32_t uid = CurrentUserId();
    if (uid != 0) {
        SetProperty("EID", uid);
        // Just one of "EID" and "SSID" may remain. A guest's old text left here would still match
        // him in GetEditSession and GetLastSession.
        RemoveProperty("SSID");
    } else {
        RemoveProperty("EID");
        SetProperty("SSID", session != nullptr ? session : "");
    }
}

void HDBLockableRecord::CheckLock(const char* session) {
    if (IsLocked()) {
        // While the lock is current only its holder passes. Once it has expired, the last holder
        // may still save until somebody else locks the record, because Lock overwrites his mark.
        if (!IsEditor(session)) throw HServerException(HErrorCode::kRecordLockedByOther);
    } else if (!IsLastLocker(session)) {
        throw HServerException(HErrorCode::kRecordLockNotHeld);
    }
}

void HDBLockableRecord::Unlock(const char* session) {
    // Makes the same choice as CheckLock, but a caller who does not hold the lock is ignored
    // without an error.
    if (IsLocked() ? IsEditor(session) : IsLastLocker(session)) RemoveLock();
}

void HDBLockableRecord::ForceUnlock(int32_t library) {
    if (CanEditDatabaseById(library) != 0) RemoveLock();
}

void HDBLockableRecord::RemoveLock() {
    // With all three gone there is no last locker either, so CheckLock raises kRecordLockNotHeld
    // even for the former holder until he locks again.
    RemoveProperty("ETime");
    RemoveProperty("EID");
    RemoveProperty("SSID");
}

HString RequestSessionText() {
    const std::string session = HDBLibraryServices::Require().GetSessionId();
    // The empty text returned here never matches a stored lock, as SameSession refuses empty
    // texts.
    if (session.empty()) return HString("");
    // Kept in the record, where templates may show it: a digest names the session without
    // handing out the identifier that the session cookie carries.
    uint8_t digest[32];
    Sha256Ctx context;
    Sha256Init(&context);
    // The size less 1 leaves out the terminating zero, so only the visible characters of the salt
    // go in ahead of the identifier.
    Sha256Update(&context, kSessionLockSalt, sizeof kSessionLockSalt - 1);
    Sha256Update(&context, session.data(), session.size());
    Sha256Final(&context, digest);
    return HString(BytesToLowerHex(digest, sizeof digest).c_str());
}
