// The operation codes of the system log's entries: plain numbers kept in the stored entries,
// named here so that any layer can write or read an entry's operation.
#pragma once

#include <cstdint>

// The operation codes ("Operation") that entries carry, every writer's in this one list: the
// administration pages and stored logs read them, so a code never changes its number.
inline constexpr int32_t kSyslogLibraryCreated = 0;
inline constexpr int32_t kSyslogLibraryDeleted = 1;
// The Ombrel connection changed ("ConnectOmbrel": the new mode).
inline constexpr int32_t kSyslogOmbrelConnection = 4;
inline constexpr int32_t kSyslogUsersImported = 5;
inline constexpr int32_t kSyslogUsersDeletedAll = 6;
inline constexpr int32_t kSyslogGroupsImported = 7;
inline constexpr int32_t kSyslogGroupsDeletedAll = 8;
inline constexpr int32_t kSyslogLoginMethod = 9;
inline constexpr int32_t kSyslogAdministrators = 10;
inline constexpr int32_t kSyslogAdminPassword = 11;
inline constexpr int32_t kSyslogLibraryOptimized = 12;
inline constexpr int32_t kSyslogMailError = 13;
inline constexpr int32_t kSyslogPruned = 14;
// A maintenance window set ("StartTime", "EndTime") or cancelled.
inline constexpr int32_t kSyslogMaintenanceSet = 17;
inline constexpr int32_t kSyslogMaintenanceCancelled = 18;
// A conversion of earlier versions' data started, and ended ("BrokenDBs", "BrokenTemplates",
// "BrokenRoot").
inline constexpr int32_t kSyslogConversionStarted = 19;
inline constexpr int32_t kSyslogConversionFinished = 20;
inline constexpr int32_t kSyslogRepairStarted = 21;
inline constexpr int32_t kSyslogRepairFinished = 22;
inline constexpr int32_t kSyslogAdminLogin = 25;
inline constexpr int32_t kSyslogPasswordLength = 26;
inline constexpr int32_t kSyslogPasswordExpiry = 27;
inline constexpr int32_t kSyslogExpiryNotice = 28;
// The two whose entries name the groupware's user synchronisation instead of a user.
inline constexpr int32_t kSyslogUserSync = 29;
inline constexpr int32_t kSyslogGroupSync = 30;
inline constexpr int32_t kSyslogCommandLineError = 31;
// The connected Ombrel data taken over as the own users store ("ConnectOmbrel": the mode it had).
inline constexpr int32_t kSyslogOmbrelTakenOver = 32;
// A store whose commit was cut, put back from its mirror by the next request that opened it;
// or a library's store that the administrator's restore put back ("RecordCount": the records
// it holds now, -1 when unread; "BackupName": the replaced file kept beside it).
inline constexpr int32_t kSyslogStoreRestored = 33;
// A temporary or moved-aside store file that a killed request left, removed ("ODBName": its
// name under the data folder).
inline constexpr int32_t kSyslogStoreLeftoverRemoved = 34;
// A store whose commit was cut with no copy to trust (its mirror lagged or was another's), or a
// library's store cut short or missing, left as it was and refused ("ODBName": its short name);
// noted once by each request that meets it.
inline constexpr int32_t kSyslogStoreUnrestorable = 35;
// A store that could not be opened for a cause other than damage (no descriptor left, no
// permission, the device), left as it was ("ODBName": its short name; "Cause": the file cause).
inline constexpr int32_t kSyslogStoreOpenRefused = 36;
// Logins of an account or from an address refused after too many wrong passwords; "LockedOut"
// names the account ("u" and the user's identifier, "admin") or is empty for an address alone.
inline constexpr int32_t kSyslogLoginLockedOut = 40;
// Outside the system's own codes: a library's operation-log line that could not be written
// (the first of a request; "DID", "DatabaseName", "LogKey"), so that the loss is on record.
inline constexpr int32_t kSyslogLibraryLogDropped = 100;
// Outside the system's own codes: a request that waited for a store could not put its claim up
// on the board of waits, so the others' circle check did not see it (the first of a request;
// "ODBName": the awaited store's short name; "Cause": the operating system's error number).
inline constexpr int32_t kSyslogWaitClaimNotPosted = 101;
