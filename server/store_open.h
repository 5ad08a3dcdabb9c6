// How a request opens the stores it needs (sharing, waits while other processes hold them, and
// a store whose commit was cut: restored from its mirror), commits the ones it opened for
// writing in a fixed order, carries out the removals it asked for, and closes everything at its
// end. The crash protocol itself (mirror check, rebuild, restore) is the store's own.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "objstore/odb_database.h"
#include "objstore/store_settings.h"
#include "tktools/cfxfile.h"

class HCGIArgs;

inline constexpr int32_t kStoreWaitSeconds = 10;
// An open that waits in a moving line (each holder keeping the store for less than the wait)
// gives up after this many waits all told.
inline constexpr int32_t kStoreLineWaitFactor = 6;
// At or below this many free bytes nothing is committed.
inline constexpr uint32_t kCommitFreeSpaceLimit = 0x9FFFFF;

// One store of the system object, held by value.
struct StoreSlot {
    StoreSlot(const char* storeName, int32_t growthStep, int32_t mode)
        : store(growthStep, kStorePageSize), accessMode(mode), name(storeName) {}
    HOdbDatabase store;
    int32_t accessMode;
    const char* name;
};

// The users store slot: its store is made on first use (file store or another back-end).
struct UsersStoreSlot {
    std::unique_ptr<HDatabase> store;
    int32_t accessMode = kAccessRead;
    const char* name = "";
};

struct LibraryStoreEntry {
    explicit LibraryStoreEntry(int32_t libraryNumber) : number(libraryNumber), store(0x80000, kStorePageSize) {}
    int32_t number;
    HOdbDatabase store;
    // The earlier libraries this library's first open took along (the library model's order of
    // stores): let go of with it, and gone with the entry.
    std::vector<int32_t> takenAlong;
};

// What the request knows when it opens a store; filled by the system object.
struct StoreRequestContext {
    std::string programDirectory;  // ends with a separator
    std::string dataFolder = "tva/data";
    bool isPost = false;
    bool readOnly = false;     // argument "backup": every store opens for reading
    // Overrides every caller's wait (seconds) when not negative; tests shorten the wait with it.
    int32_t waitSecondsOverride = -1;
    // The request's arguments: "ODBName" names the store being opened, for the error pages.
    // Null: the name is kept nowhere.
    HCGIArgs* args = nullptr;
};

// One try without a wait (busy when the store is taken), whatever wait the request was given,
// for the opens within its scope.
class HOneTryScope {
public:
    explicit HOneTryScope(StoreRequestContext& context) : m_override(context.waitSecondsOverride), m_given(m_override) {
        m_override = 0;
    }
    ~HOneTryScope() { m_override = m_given; }
    HOneTryScope(const HOneTryScope&) = delete;
    HOneTryScope& operator=(const HOneTryScope&) = delete;

private:
    int32_t& m_override;
    const int32_t m_given;
};

// The store found damaged, for the error pages.
struct DamagedStoreRecord {
    std::string path;
    std::string name;
    int32_t number = 0;
};

// Free bytes of the program's drive: false when they cannot be determined; the value is the
// system's 32-bit answer (-1 for 2 GB and more).
using FreeSpaceFunction = std::function<bool(const std::string& programDirectory, int32_t& out)>;
bool GetProgramDriveFreeSpace(const std::string& programDirectory, int32_t& out);

// program directory + data folder + "/" + name [+ "/" + number] + "." + extension ("odb" when none).
std::string MakeDataFilePath(const StoreRequestContext& context, const char* name, int32_t number,
                             const char* extension);
// "name/number.extension" or "name.extension", lower-cased: the "ODBName" of a store being opened.
std::string MakeStoreShortName(const char* name, int32_t number, const char* extension);

// Deletes a closed store file (and its mirror first when asked) only while holding its exclusive
// lock (HOdbDatabase::RemoveStoreFile), waiting for other holders as a writer does. False when it
// was held all the time or is gone.
bool RemoveStoreFileLocked(const std::string& path, bool withMirror, int32_t waitSeconds);

// Creates a store so that two processes creating the same path both end with one intact store:
// it is built under a temporary name (with what fill puts into it, committed) and linked into
// place without replacing anything, so nobody ever opens it half made. 1 with the store open in
// mode; 0 with cause 3 in status when the path exists, another cause otherwise.
int32_t CreateStoreInPlace(HDatabase& store, const char* path, int32_t mode, HFileException* status,
                           const std::function<void(HDatabase&)>& fill = {});

// Removes, under dataFolder and its sub-folders, the temporaries and moved-aside copies of store
// files that a killed request left: "<store>-bak<pid>" whose process is gone, and the unlocked
// "<store>.new<hex>", "<store>.dup", "<store>.mrr.dup" that nobody holds; each only once it has
// not changed for an hour before now. The names removed, relative to dataFolder.
std::vector<std::string> RemoveAbandonedStoreFiles(const std::string& dataFolder, time_t now);

// For a process that ends with its request (the program, not the tests that run many requests
// in one process): Close then closes the library stores without freeing their loaded objects,
// which stay reachable until the process ends (HOdbDatabase::CloseLeavingObjects).
void SetLibraryObjectsLeftToProcessEnd(bool left);

// The stores of one request and the order in which they are committed.
class HRequestStores {
public:
    HRequestStores();

    StoreRequestContext& GetContext() { return m_context; }
    DamagedStoreRecord& GetDamagedStore() { return m_damaged; }
    // The short names ("db/12.qel", "dbuser.odb") of the stores this request put back from
    // their mirrors, in order, handed over once: the system object logs each.
    std::vector<std::string> TakeRestoredStores() { return std::move(m_restored); }
    // The same for the stores this request found cut in a commit with no copy to trust (the
    // store says its mirror lags, or the mirror was not made from it), left as they were.
    std::vector<std::string> TakeUnrestorableStores() { return std::move(m_unrestorable); }
    // The stores this request could not open for a cause other than damage (descriptors,
    // permission, the device), with the file cause, handed over once for the system log.
    struct OpenRefusal {
        std::string name;
        int32_t cause;
    };
    std::vector<OpenRefusal> TakeOpenRefusals() { return std::move(m_refusals); }
    // The first wait of this request whose claim could not be put up on the board of waits (the
    // store it waited for, with errno as the cause), handed over once for the system log; empty
    // name when every claim went up. Such a wait is invisible to the others' circle check and
    // ends by the line's limit alone.
    OpenRefusal TakeUnpostedClaim() { return std::exchange(m_unpostedClaim, OpenRefusal{}); }
    // A store that its owner found it cannot open (cut, missing, or refused as above), left as it
    // is: the error pages name it (GetDamagedStore) and the system log notes it once a request,
    // with the stores of TakeUnrestorableStores. name and extension as for OpenStoreFile.
    void NoteUnopenableStore(const std::string& path, const char* name, int32_t number, const char* extension);
    // A store left as it is because it cannot be opened, noted for the system log alone (once a
    // request, as with TakeUnrestorableStores).
    void NoteUnrestorable(const std::string& shortName) { AddUnrestorable(shortName); }
    // A library's store put back from its mirror by the administrator's restore: its short name,
    // the records it holds now (-1 when it could not be read after), and the short name of the
    // replaced file kept beside it. Handed over once for the system log.
    struct RestoreNote {
        std::string name;
        int32_t records;
        std::string backup;
    };
    void NoteRestored(RestoreNote note) { m_restoreNotes.push_back(std::move(note)); }
    std::vector<RestoreNote> TakeRestoreNotes() { return std::move(m_restoreNotes); }
    // Takes back one of this request's restores by the opens (TakeRestoredStores); true when
    // the store was among them, so that its caller logs it in its own words.
    bool TakeRestoredStore(const std::string& shortName);

    // See the header comment; s is a store name, or a path when pathGiven. 1 also when the
    // store is already open; 0 when the file does not exist. With checkMirror, a store whose
    // commit was cut (cause 6) is first put back from its complete mirror, whatever the open
    // mode. Waiters get the store in the order they came; the wait ends as 102 when one holder
    // kept it (the line stood still) for the whole timeout, or when the line took
    // kStoreLineWaitFactor timeouts, or at once when this request holds stores and its wait
    // closes a circle with other waiting requests in which it is the one to give up
    // (server/wait_circle.h); a timeout of 0 tries once. Raises 102, 103 (disk full while
    // restoring) and 401 (also for a cut store without a complete mirror). 401 is for a store
    // whose bytes do not read as a store only: an open the system refused raises 102 for lack
    // of descriptors and 4 for any other cause (permission, the device), noted for the log
    // (TakeOpenRefusals).
    bool OpenStoreFile(HDatabase& store, const char* s, int32_t accessMode, int32_t number,
                       const char* extension, bool pathGiven, bool checkMirror, int32_t timeout);
    bool OpenStoreSlot(StoreSlot& slot, int32_t number, const char* extension, bool checkMirror,
                       int32_t timeout);
    bool OpenUsersStoreSlot(UsersStoreSlot& slot, int32_t number, const char* extension, bool checkMirror,
                            int32_t timeout);
    // A store that opens read-only only and waits inside its own back-end.
    bool OpenSQLiteStore(HDatabase& store, const char* path, int32_t timeout);

    // The library store entry of a number, made on first use and kept in opening order.
    LibraryStoreEntry& GetLibraryEntry(int32_t number);
    // The entry of a number, or null when the library's store is not open.
    LibraryStoreEntry* FindLibraryEntry(int32_t number);
    // Closes a library's store without committing and forgets its entry; nothing when there is none.
    void RemoveLibraryEntry(int32_t number);
    std::list<LibraryStoreEntry>& GetLibraryStores() { return m_libraries; }

    // Removals carried out after every store was committed; all of them, in the order asked.
    void QueueStoreFileRemoval(const std::string& path, bool withMirror);
    void QueueFolderRemoval(const std::string& path);
    void QueueFolderEmptying(const std::string& path);

    // The steps of the commit, which the system object runs in order (HDBSystem::Commit).
    // Raises 103 when the program's drive is at the free-space limit.
    void CheckFreeSpace() const;
    // Commits every store opened for writing, in the fixed order; the first failure raises 403.
    // afterEach (when set) is called with each store as soon as it has committed.
    void CommitStores(const std::function<void(HDatabase&)>& afterEach = nullptr);
    // Calls call with the number and store of each library store that CommitStores writes.
    void ForEachLibraryToCommit(const std::function<void(int32_t, HDatabase&)>& call);
    // True when CommitStores has a store to commit or a removal is queued; false leaves the
    // commit nothing of the stores to write.
    bool HasStoreToCommit();
    // Commits one slot's store at once when it is open for writing (the command line's error
    // entry in the system log, outside the request's commit); a failure raises 403.
    void CommitSlot(StoreSlot& slot);
    // The removals asked for; all of them, in the order asked.
    void CarryOutRemovals();
    // The three steps with queueStep between the stores and the removals, for callers of the
    // stores alone. Raises; nothing after a failure is done.
    void Commit(const std::function<void()>& queueStep);
    // Closes every store without committing: the users store, then sessionStep (the session
    // and the chance housekeeping), then the named stores and the library stores.
    void Close(const std::function<void()>& sessionStep);

    void SetFreeSpaceFunction(FreeSpaceFunction function) { m_freeSpace = std::move(function); }
    // The free bytes of the program's drive as the free-space function answers them (the
    // system's 32-bit figure, -1 for 2 GB and more); false when they cannot be determined.
    bool GetFreeSpace(int32_t& out) const;
    // True when the program's drive is known to have no more than the commit's limit free.
    bool IsAtFreeSpaceLimit() const;
    // How one store is committed (HDatabase::Commit with the mirror); tests inject failures here.
    void SetStoreCommitFunction(std::function<int32_t(HDatabase&)> function) { m_commitStore = std::move(function); }
    // Tests only: called with the path of each store removal at the moment this request's own
    // hold on the file ends, where another process waiting for the store gets its next try
    // (the files are gone by then when the hold was read-write).
    void SetRemovalHook(std::function<void(const std::string&)> hook) { m_removalHook = std::move(hook); }

    // The stores of the application, in their commit order after the users store.
    UsersStoreSlot m_usersStore;
    StoreSlot m_db{"DB", 0x80000, kAccessRead};
    StoreSlot m_users{"Users", 0x10000, kAccessByMethod};
    StoreSlot m_syslog{"Syslog", 0x20000, kAccessByMethod};
    int32_t m_libraryAccessMode = kAccessByMethod;

private:
    int32_t EffectiveWait(int32_t timeout) const;
    int32_t ChooseOpenMode(int32_t accessMode) const;
    // The store's mirror made current (HOdbDatabase::RefreshMirror); a full disk raises 103, any
    // other failed rebuild 401 (the store closed): a commit without a mirror to undo it would
    // leave nothing to restore if it were cut.
    void RefreshMirrorAfterWriteOpen(HOdbDatabase& store);
    // Cause 6 with mirror checking: the store's commit was cut, and the first process to get
    // the store's deny-all hold puts its mirror back. True when the path now names a store that
    // is not marked as cut (restored here or by another process); false when the store or its
    // mirror is held (the next try comes after the usual wait). Raises 401 without a complete
    // mirror or when the copy fails, 103 when the disk is full. Raises 401 too, with both files
    // kept and the store noted for the log, when the mirror is not to be trusted (the store
    // says it lags, or it was not made from this store).
    bool RestoreDamagedStore(const std::string& path, const std::string& shortName);
    void AddUnrestorable(const std::string& shortName);
    void CommitStore(HDatabase& store);
    // Calls call with each store that the commit writes, in the commit's order.
    void ForEachStoreToCommit(const std::function<void(HDatabase&)>& call);
    // Ends this request's own opens of the store at path; true when one held it read-write and
    // its files were removed before that hold ended.
    bool ReleaseOpenStoreOf(const std::string& path, bool withMirror);
    // Calls call with each store this request holds open and the path it was opened by (as far
    // as the opens recorded it); a store closed or reopened on another file since is left out.
    void ForEachHeldStore(const std::function<void(HDatabase&, const std::string&)>& call);

    StoreRequestContext m_context;
    DamagedStoreRecord m_damaged;
    std::vector<std::string> m_restored;
    std::vector<RestoreNote> m_restoreNotes;
    std::vector<std::string> m_unrestorable;
    std::vector<OpenRefusal> m_refusals;
    OpenRefusal m_unpostedClaim{};
    std::list<LibraryStoreEntry> m_libraries;
    // The path of each store opened through OpenStoreFile, for the claim of a wait.
    struct OpenedPath {
        const HDatabase* store;
        std::string path;
    };
    std::vector<OpenedPath> m_openedPaths;
    FreeSpaceFunction m_freeSpace;
    std::function<int32_t(HDatabase&)> m_commitStore;
    std::function<void(const std::string&)> m_removalHook;
    struct StoreRemoval {
        std::string path;
        bool withMirror;
    };
    std::vector<StoreRemoval> m_storeRemovals;
    std::vector<std::string> m_folderRemovals;
    std::vector<std::string> m_folderEmptyings;
};

// Sets the request argument "ODBName" (made when missing); an empty text empties it. Nothing
// when args is null.
void SetStoreNameArgument(HCGIArgs* args, const std::string& text);
