// The application's stores by name and the ones made on demand.
#include "server/data_stores.h"

#include <unistd.h>

#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "objstore/object_lookups.h"
#include "platform/replace_file.h"
#include "server/db_system.h"
#include "tktools/cfxfile.h"
#include "tktools/cfxstring.h"
#include "tktools/directory.h"
#include "tktools/exceptions.h"

namespace {

// Turns store names and numbers into file paths and opens the matching stores through the
// request's HRequestStores, which holds the slots and library entries shared by the methods here.
// The main, per-user and system log getters first try to open the file, then fall back to a Create
// method that builds it with its root children, closes it and opens it again through the slot.
// Library stores differ: they are made explicitly by number, and opening one never creates it.
// Removals are only queued here.
constexpr int32_t kUserStoreGrowth = 0x10000;
constexpr int32_t kSyslogStoreGrowth = 0x20000;
constexpr int32_t kLibraryStoreGrowth = 0x80000;
constexpr int32_t kMainStoreGrowth = 0x80000;
constexpr int32_t kUsersStoreGrowth = 0x80000;

// The second IsDirectory covers a race: when another process makes the folder between the first
// check and MakeDirectory, the call fails although the folder now exists, and that counts as
// success.
bool EnsureFolder(const std::string& folder) {
    return IsDirectory(folder.c_str()) || MakeDirectory(folder.c_str(), 1) || IsDirectory(folder.c_str());
}

// A fill for a store made on demand: its root children, each a new object of its class.
std::function<void(HDatabase&)> RootChildren(std::initializer_list<std::pair<const char*, const char*>> children) {
    // Copied into a vector because the array behind an initializer_list ends with the caller's
    // expression, while the returned function may run later. Only the pointers are copied, so the
    // names and class tags must outlive the function, as string literals do.
    std::vector<std::pair<const char*, const char*>> list(children);
    return [list](HDatabase& store) {
        for (const auto& [name, classTag] : list) store.SetRootChild(name, store.CreateObject(classTag));
    };
}

}  // namespace

std::string MakeDataRootPath(const std::string& programDirectory) { return programDirectory + "tva/data"; }

std::string MakeMainStorePath(const std::string& programDirectory) {
    return MakeDataRootPath(programDirectory) + "/db.odb";
}

std::string MakeUsersStorePath(const std::string& programDirectory) {
    return MakeDataRootPath(programDirectory) + "/dbuser.odb";
}

std::string MakeUsersFolderPath(const std::string& programDirectory) {
    return MakeDataRootPath(programDirectory) + "/users";
}

// With the program directory "/srv/app/", user 12 gives "/srv/app/tva/data/users/12.odb" and user
// 0 gives "/srv/app/tva/data/users/anon.odb".
std::string MakeUserStorePath(const std::string& programDirectory, int32_t userId) {
    if (userId == 0) return MakeUsersFolderPath(programDirectory) + "/anon.odb";
    HString name;
    name.Format("/%d.odb", userId);
    return MakeUsersFolderPath(programDirectory) + name.GetText();
}

std::string MakeSyslogStorePath(const std::string& programDirectory) {
    return MakeDataRootPath(programDirectory) + "/syslog.odb";
}

std::string MakeMaintenanceFilePath(const std::string& programDirectory) {
    return MakeDataRootPath(programDirectory) + "/maint";
}

std::string GetStoreFilePath(const std::string& programDirectory, int32_t libraryNumber) {
    HString path;
    path.Format("%s%s/db/%d.%s", programDirectory.c_str(), "tva/data", libraryNumber, "qel");
    return path.GetText();
}

// Creation is tried only when the open answers false; an open that raises passes straight through,
// so a store that exists but fails that way is not taken for a missing one.
HObject* HDataStores::GetMainRoot() {
    HRequestStores& stores = m_system.GetStores();
    if (!stores.OpenStoreSlot(stores.m_db, 0, nullptr, true, kStoreWaitSeconds) && !CreateMainStore()) return nullptr;
    return stores.m_db.store.GetRootChild("DB");
}

HObject* HDataStores::GetProfile(int32_t userId) {
    HRequestStores& stores = m_system.GetStores();
    StoreSlot& slot = stores.m_users;
    // The slot holds one per-user store at a time. Once it is open, userId is no longer looked at,
    // so the first store opened in the slot decides whose profile later calls get.
    if (slot.store.GetMode() == kStoreClosed) {
        // A store already found damaged is not opened again: the answer is null at once, and the
        // note for the system log is not repeated.
        if (userId != 0 && userId == m_unreadableProfile) return nullptr;
        slot.name = userId == 0 ? "users/anon" : "Users";
        try {
            if (!stores.OpenStoreSlot(slot, userId, nullptr, true, kStoreWaitSeconds) && !CreateUserStore(userId))
                return nullptr;
        } catch (const HServerException& error) {
            // Only a damaged store of a real user is tolerated. The guests' store, and every other
            // error code such as busy, goes on to the caller.
            if (userId == 0 || error.GetCode() != ToInt(HErrorCode::kStoreOpenFailed)) throw;
            // A user's own store holds drafts and personal settings only: damaged, it costs the
            // user those and not the libraries. It stays as it is for the administrator, the
            // system log names it, and the error pages keep naming the libraries alone.
            m_unreadableProfile = userId;
            stores.GetDamagedStore() = {};
            stores.NoteUnrestorable(MakeStoreShortName("users", userId, nullptr));
            return nullptr;
        }
    }
    return slot.store.GetRootChild("Profile");
}

HObject* HDataStores::GetSyslogRoot() {
    HRequestStores& stores = m_system.GetStores();
    StoreSlot& slot = stores.m_syslog;
    if (slot.store.GetMode() == kStoreClosed && !stores.OpenStoreSlot(slot, 0, nullptr, true, kStoreWaitSeconds) &&
        !CreateSyslogStore())
        return nullptr;
    return slot.store.GetRootChild("Syslog");
}

// Builds the file through a database object of its own and closes it before returning, so nothing
// is open in a slot yet. True means only that a file is now at the path, perhaps another
// process's; the callers therefore open it through their slot and return that result.
bool HDataStores::CreateStoreOnDemand(const std::string& path, int32_t growthStep,
                                      const std::function<void(HDatabase&)>& fill) {
    HRequestStores& stores = m_system.GetStores();
    if (!EnsureFolder(platform::FolderOf(path)) || stores.IsAtFreeSpaceLimit()) return false;
    HOdbDatabase fresh(growthStep, kStorePageSize);
    HFileException status;
    // The file appears with its root children in it: whoever opens it first finds it whole.
    bool made = CreateStoreInPlace(fresh, path.c_str(), kStoreReadOnly, &status, fill);
    fresh.Close(nullptr);
    // Cause 3: another process made it meanwhile, which is as good.
    return made || status.GetCause() == kFileCauseBadPath;
}

// Expects the users slot to be closed, which GetProfile checks before it calls; there is no check
// here as in the other Create methods.
bool HDataStores::CreateUserStore(int32_t userId) {
    HRequestStores& stores = m_system.GetStores();
    std::string path = MakeUserStorePath(m_system.GetProgramDirectory(), userId);
    if (!CreateStoreOnDemand(path, kUserStoreGrowth, RootChildren({{"Profile", "Object"}}))) return false;
    stores.m_users.name = userId == 0 ? "users/anon" : "Users";
    return stores.OpenStoreSlot(stores.m_users, userId, nullptr, true, kStoreWaitSeconds);
}

bool HDataStores::CreateSyslogStore() {
    HRequestStores& stores = m_system.GetStores();
    if (stores.m_syslog.store.GetMode() != kStoreClosed) return true;
    if (!CreateStoreOnDemand(MakeSyslogStorePath(m_system.GetProgramDirectory()), kSyslogStoreGrowth,
                             RootChildren({{"Syslog", "Object"}})))
        return false;
    return stores.OpenStoreSlot(stores.m_syslog, 0, nullptr, true, kStoreWaitSeconds);
}

bool HDataStores::CreateMainStore() {
    HRequestStores& stores = m_system.GetStores();
    if (stores.m_db.store.GetMode() != kStoreClosed) return true;
    // Written out instead of using RootChildren because the root also needs a property and a child
    // of its own before the file appears.
    auto fill = [](HDatabase& store) {
        HObject* root = store.CreateObject("Object");
        store.SetRootChild("DB", root);
        // The data of this version: nothing to convert.
        root->SetProperty("Version", "8.0");
        GetChildObject(root, "System", kKindTarget, "Object");
    };
    if (!CreateStoreOnDemand(MakeMainStorePath(m_system.GetProgramDirectory()), kMainStoreGrowth, fill)) return false;
    return stores.OpenStoreSlot(stores.m_db, 0, nullptr, true, kStoreWaitSeconds);
}

bool HDataStores::CreateUsersStore() {
    HRequestStores& stores = m_system.GetStores();
    UsersStoreSlot& slot = stores.m_usersStore;
    // This slot holds its store through a pointer that may still be null, so the pointer is tested
    // before the mode is asked.
    if (slot.store && slot.store->GetMode() != kStoreClosed) return true;
    if (!CreateStoreOnDemand(MakeUsersStorePath(m_system.GetProgramDirectory()), kUsersStoreGrowth,
                             RootChildren({{"Users", "Users"}, {"Groups", "Groups"}})))
        return false;
    return stores.OpenUsersStoreSlot(slot, 0, nullptr, true, kStoreWaitSeconds);
}

bool HDataStores::SetSyslogWriteMode(bool write) {
    StoreSlot& slot = m_system.GetStores().m_syslog;
    // The access mode counts when the slot is opened, so it must be set before the first
    // GetSyslogRoot of the request; changing it on an open store would leave the slot claiming a
    // mode the store does not have.
    if (slot.store.GetMode() != kStoreClosed) return false;
    slot.accessMode = write ? kAccessWrite : kAccessRead;
    return true;
}

// Only makes the file; OpenDatabaseStore opens it later. Unlike CreateStoreOnDemand, a file that
// turns up at the path meanwhile counts as failure, since a new library must not adopt a store it
// did not make.
bool HDataStores::CreateLibraryStoreFile(int32_t libraryNumber) {
    std::string path = GetStoreFilePath(m_system.GetProgramDirectory(), libraryNumber);
    if (!EnsureFolder(platform::FolderOf(path))) return false;
    // A store and mirror left under this number by a library that never got it (a request
    // killed before its commit) are moved aside together: the new store must not meet a mirror
    // it did not write.
    HString mirror;
    HOdbDatabase::MirrorFileName(path.c_str(), mirror);
    // The mirror goes first, so a stop between the two steps leaves a store without its mirror
    // rather than a mirror waiting for the next store. In process 4312, "7.qel" becomes
    // "7.qel-bak4312".
    for (const char* leftover : {mirror.GetText(), path.c_str()}) {
        if (!FileExists(leftover)) continue;
        HString backup;
        backup.Format("%s-bak%d", leftover, static_cast<int32_t>(::getpid()));
        RenameFile(leftover, backup.GetText(), 0);
        RemoveFile(leftover);
    }
    HOdbDatabase fresh(kLibraryStoreGrowth, kStorePageSize);
    HFileException status;
    bool made = CreateStoreInPlace(fresh, path.c_str(), kStoreReadOnly, &status, [](HDatabase& store) {
        store.SetRootChild("Database", store.CreateObject("Object"));
    });
    fresh.Close(nullptr);
    return made;
}

// A library already open is returned as it is, whatever accessMode and wait ask for; both matter
// only on the first open.
HObject* HDataStores::OpenDatabaseStore(int32_t libraryNumber, int32_t accessMode, bool wait) {
    if (libraryNumber == 0) return nullptr;
    HRequestStores& stores = m_system.GetStores();
    if (LibraryStoreEntry* open = stores.FindLibraryEntry(libraryNumber)) return open->store.GetRootChild("Database");
    // The order of the stores (docs/architecture.md): the user's own store before any library's.
    // Opened later, while a library is held, it could close a circle with a request of the same
    // user that holds it (a form's draft) and waits for that library.
    if (const int32_t user = m_system.GetLoggedInUserId(); user != 0 && stores.m_users.store.GetMode() == kStoreClosed)
        GetProfile(user);
    // The entry has to exist before the open because the store lives in it. Each path that ends
    // without a root removes it again, or FindLibraryEntry would later report a library that never
    // opened.
    LibraryStoreEntry& entry = stores.GetLibraryEntry(libraryNumber);
    int32_t mode = accessMode == -1 ? stores.m_libraryAccessMode : accessMode;
    HObject* root = nullptr;
    try {
        // The optional makes the one-try scope conditional. It ends with the try block, so later
        // opens in the request wait as usual.
        std::optional<HOneTryScope> oneTry;
        if (!wait) oneTry.emplace(stores.GetContext());
        if (stores.OpenStoreFile(entry.store, "DB", mode, libraryNumber, "qel", false, true, kStoreWaitSeconds))
            root = entry.store.GetRootChild("Database");
    } catch (...) {
        stores.RemoveLibraryEntry(libraryNumber);
        throw;
    }
    if (root == nullptr) stores.RemoveLibraryEntry(libraryNumber);
    return root;
}

// Matches by the address of the store, not by name or path. An object without a store, or one from
// the main or a per-user store, gives 0, which cannot be mistaken for a library because
// OpenDatabaseStore refuses that number.
int32_t HDataStores::FindOpenDatabase(HObject* object) {
    HPersist* persist = AsPersist(object);
    HDatabase* store = persist != nullptr ? persist->GetDatabase() : nullptr;
    if (store == nullptr) return 0;
    for (LibraryStoreEntry& entry : m_system.GetStores().GetLibraryStores())
        if (&entry.store == store) return entry.number;
    return 0;
}

bool HDataStores::CloseDatabaseStore(int32_t libraryNumber) {
    HRequestStores& stores = m_system.GetStores();
    if (stores.FindLibraryEntry(libraryNumber) == nullptr) return false;
    stores.RemoveLibraryEntry(libraryNumber);
    return true;
}

void HDataStores::QueueDatabaseRemoval(int32_t libraryNumber) {
    HRequestStores& stores = m_system.GetStores();
    const std::string& program = m_system.GetProgramDirectory();
    stores.QueueStoreFileRemoval(GetStoreFilePath(program, libraryNumber), true);
    QueueAttachmentFolderRemoval(libraryNumber);
}

// The folder is "DB" in capitals here but "db" in the store path, which matters where file names
// are case-sensitive: library 7 has "tva/file/DB/7" and "tva/data/db/7.qel".
void HDataStores::QueueAttachmentFolderRemoval(int32_t libraryNumber) {
    HString folder;
    folder.Format("%s%s/DB/%d", m_system.GetProgramDirectory().c_str(), "tva/file", libraryNumber);
    m_system.GetStores().QueueFolderRemoval(folder.GetText());
}

// Field 103 of library 7 gives "tva/file/DB/7/103". It lies inside the library's own folder, so
// removing the whole library needs no call per field.
void HDataStores::QueueFieldAttachmentFolderRemoval(int32_t libraryNumber, int32_t fid) {
    HString folder;
    folder.Format("%s%s/DB/%d/%d", m_system.GetProgramDirectory().c_str(), "tva/file", libraryNumber, fid);
    m_system.GetStores().QueueFolderRemoval(folder.GetText());
}
