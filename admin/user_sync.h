// The groupware's user synchronisation: "PellamUserSync" of "Command" checks the caller's
// shared-login ticket, reads the pushed users and groups lists, backs the users store file up and
// makes the users store equal to the lists. The changes are committed with the request; the
// backup is written at once. It is also the request frame's user-sync page (server/maintenance.h),
// whose error message the XML error page reports.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "objstore/dispatch.h"
#include "pages/command_base.h"
#include "server/maintenance.h"

class HDBSystem;
// The records of the lists (admin/user_sync_reader.h, kept out of here: the document model's
// class names would meet those of the includers of the process wiring).
struct HDBSyncUserRecord;
struct HDBSyncGroupRecord;

// The users store file's name in the data folder, and how many dated backups of it stay.
inline constexpr char kUserStoreFileName[] = "dbuser.odb";
inline constexpr int32_t kUserStoreBackupsKept = 5;
// A file step that another process blocks is tried this often, this far apart.
inline constexpr int32_t kUserSyncFileTries = 20;
inline constexpr int32_t kUserSyncFileWaitMs = 500;

// Copies the users store file to backupPath while holding the store's shared lock, so that no
// commit is in progress while it is read; the copy is written under a hidden temporary name and
// renamed into place, so that no half copy ever bears the backup's name. A store that is busy or
// a copy that fails is tried again after waitMs, tries times in all; then kFileCopyFailed (202).
// A quit request during a wait raises kStoreBusy (102).
void CopyUserStoreFile(const std::string& storePath, const std::string& backupPath,
                       int32_t tries = kUserSyncFileTries, int32_t waitMs = kUserSyncFileWaitMs);

// The request's users store closed (a store whose commit was cut is put back first, so the copy
// is of a whole store), copied to "dbuser.odb.YYYYMMDDhhmmss" of the request's local time
// (CopyUserStoreFile), then the backups pruned to kUserStoreBackupsKept. The merges open the
// store again on first use.
void BackupUserStore(HDBSystem& system);

// Whether the file name (no folder) is a backup's: "dbuser.odb." and 14 digits that read as a
// valid local date and time.
bool IsUserStoreBackupName(const std::string& name);

// Deletes the oldest backups in the data folder dataRoot until keep remain; other files whose
// names begin with "dbuser.odb." are left alone. keep below 1 raises kInvalidArgument (101); a
// backup that cannot be deleted in tries tries waitMs apart raises kFileMoveFailed (203).
void PruneUserStoreBackups(const std::string& dataRoot, int32_t keep, int32_t tries = kUserSyncFileTries,
                           int32_t waitMs = kUserSyncFileWaitMs);

// The groups of the system's "Groups" list by their non-empty "GGFK", the first of a key in list
// order winning, looked up without a walk of the list.
class HDBGroupKeyIndex {
public:
    explicit HDBGroupKeyIndex(HDBSystem& system);
    // The group of the key; null when none has it.
    HObject* Find(const HString& key) const;

private:
    std::unordered_map<std::string, HObject*> m_groups;
};

// Makes the "Groups" list equal to the records: each record claims the first unclaimed group of
// its key (list order), which takes the record's name, or makes a new group; the groups left
// unclaimed are deleted. Writes system-log entry 30 with "AllCount", "AddCount", "UpdateCount"
// and "DeleteCount". A name of blanks only raises kNameEmpty (10204); store failures pass.
void SyncGroups(HDBSystem& system, const std::vector<std::unique_ptr<HDBSyncGroupRecord>>& records);

// The same for "Users" by "Account", with name, mail and memberships; a new user gets a random
// password nobody knows. A user the records leave out leaves "Users" and his groups but is kept,
// with his number and own store, in the list "FormerUsers" of the store's root; a record of his
// key brings him back (counted as added) instead of making a new user. A user without a key is
// deleted, his own store removed after the commit. Writes system-log entry 29.
void SyncUsers(HDBSystem& system, const std::vector<std::unique_ptr<HDBSyncUserRecord>>& records);

// Makes the user's relation "Groups" hold the groups its record names (keys naming no group, and
// a key given again, are passed over). 1 when a membership was added or removed, else 0. A membership that cannot be
// added raises kInvalidArgument (101).
int32_t SyncUserGroups(HObject* user, const HDBSyncUserRecord& record, const HDBGroupKeyIndex& groups);

class HDBPellamUserSyncCommand : public HDBBaseCommand, public HUserSyncPage {
public:
    HDBPellamUserSyncCommand();
    // "ErrorMsg": the error message; other names the empty value.
    const HValue& GetProperty(const char* name) override;
    // "UserSync"; other names the empty value.
    const HValue& Call(const char* name, HArgs& args) override;
    // The names GetProperty and Call answer, in the order they compare them.
    static std::span<const char* const> PropertyNames();
    static std::span<const char* const> MethodNames();
    // The request frame names the page a user-sync request would have shown.
    void SetErrorMessage(const std::string& pageName) override;

private:
    const HValue& ErrorMsgProperty();
    // The ticket in "auth" checked (10112, 10113); the lists in "users" and "groups" read, the
    // store backed up and merged. A document that does not parse sets the system's error code
    // to 11000 plus the parser's code and changes nothing; other failures raise.
    const HValue& UserSyncMethod(HArgs& args);

    HString m_errorMessage;
};
