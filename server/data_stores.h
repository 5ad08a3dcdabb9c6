// The application's stores by name, a service of the application's system object: the main
// store "DB", the per-user stores ("Profile"), the system log ("Syslog") and one store per
// library, where their files lie below the program directory, and the ones made on demand.
// Opening, waiting and the commit are the request's stores' (store_open.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class HDatabase;
class HDBSystem;
class HObject;

// The files below the program directory (which ends with a separator).
std::string MakeDataRootPath(const std::string& programDirectory);      // + "tva/data"
std::string MakeMainStorePath(const std::string& programDirectory);     // data root + "/db.odb"
std::string MakeUsersStorePath(const std::string& programDirectory);    // data root + "/dbuser.odb"
std::string MakeUsersFolderPath(const std::string& programDirectory);   // data root + "/users"
// The per-user store of a user; identifier 0 is the guests' store "anon.odb".
std::string MakeUserStorePath(const std::string& programDirectory, int32_t userId);
std::string MakeSyslogStorePath(const std::string& programDirectory);   // data root + "/syslog.odb"
std::string MakeMaintenanceFilePath(const std::string& programDirectory);  // data root + "/maint"
// A library's store: data root + "/db/<number>.qel".
std::string GetStoreFilePath(const std::string& programDirectory, int32_t libraryNumber);

class HDataStores {
public:
    explicit HDataStores(HDBSystem& system) : m_system(system) {}
    HDataStores(const HDataStores&) = delete;
    HDataStores& operator=(const HDataStores&) = delete;

    // The root object "DB" of the main store, which is opened on first use and made when its
    // file is missing; null when it can be neither. Raises the open failures (102, 401, 404).
    HObject* GetMainRoot();
    // The "Profile" of a user's per-user store (identifier 0: the guests' store), opened on first
    // use and made when its file is missing; null when it can be neither opened nor made. A
    // per-user store already open is used whoever it belongs to. A logged-in user's store that
    // cannot be opened as damaged (401) gives null for the rest of the request, noted for the
    // system log (IsProfileUnreadable); other failures raise.
    HObject* GetProfile(int32_t userId);
    // Whether this request found the user's own store damaged (see GetProfile).
    bool IsProfileUnreadable() const { return m_unreadableProfile != 0; }
    // The root object "Syslog" of the system log, opened on first use and made when its file is
    // missing; null when it can be neither.
    HObject* GetSyslogRoot();

    // Makes a per-user store (root child "Profile") or the system log (root child "Syslog") at
    // its path and opens it in its slot. Made exclusively: a file another process made meanwhile
    // is opened as it is; a failure removes only a file this process made. False when the disk is
    // at the commit's free-space limit, the folder cannot be made, or any step fails.
    bool CreateUserStore(int32_t userId);
    bool CreateSyslogStore();
    // The same for the main store (root child "DB" holding "System") in its slot, and for the
    // users store "dbuser.odb" (root children "Users" and "Groups") in the users store's slot.
    bool CreateMainStore();
    bool CreateUsersStore();
    // Sets the system log's access mode (write, or read) before it is opened; false when it is
    // open already and nothing changed.
    bool SetSyslogWriteMode(bool write);

    // Makes the store file of a new library (root child "Database"); an older file of that number
    // is kept beside it as "<path>-bak<process id>". False when it cannot be made.
    bool CreateLibraryStoreFile(int32_t libraryNumber);
    // The root object "Database" of a library's store, opened on first use in accessMode (-1: the
    // libraries' access mode); null for number 0, a missing file or a store without that root.
    // Without wait, one try: busy (102) at once when another request holds it.
    HObject* OpenDatabaseStore(int32_t libraryNumber, int32_t accessMode, bool wait = true);
    // The number of the open library store that holds object; 0 when none does.
    int32_t FindOpenDatabase(HObject* object);
    // Closes a library's store without committing; false when it was not open.
    bool CloseDatabaseStore(int32_t libraryNumber);
    // After a successful commit the library's store file, its mirror and its attachment folder go.
    void QueueDatabaseRemoval(int32_t libraryNumber);
    // After a successful commit the library's attachment folder goes with everything in it.
    void QueueAttachmentFolderRemoval(int32_t libraryNumber);
    // After a successful commit the attachment folder of one field of the library goes.
    void QueueFieldAttachmentFolderRemoval(int32_t libraryNumber, int32_t fid);

private:
    bool CreateStoreOnDemand(const std::string& path, int32_t growthStep,
                             const std::function<void(HDatabase&)>& fill);

    HDBSystem& m_system;
    int32_t m_unreadableProfile = 0;
};
