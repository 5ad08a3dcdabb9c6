// The users store of a request, a service of the application's system object: the store whose
// root holds the lists "Users" and "Groups". It is the file "dbuser.odb" of the data folder, or
// the connected Ombrel data file (a file store, or for kind 3 an SQLite store opened read-only).
// Opened on first use; committed first and closed first by the request's stores (store_open.h,
// whose users slot it fills).
#pragma once

#include <cstdint>
#include <string>

class HDBSystem;
class HObject;

class HUsersStore {
public:
    explicit HUsersStore(HDBSystem& system) : m_system(system) {}
    HUsersStore(const HUsersStore&) = delete;
    HUsersStore& operator=(const HUsersStore&) = delete;

    // The child name of the store's root ("Users", "Groups" ...), opening the store on first use.
    // Null when the store is switched off, cannot be opened or made, or holds no such child.
    // Raises the open failures (102, 401, 404), and 401 when the connected Ombrel data file is
    // missing.
    HObject* GetRootChild(const char* name);
    // Opens the store when it is not open yet; "dbuser.odb" is made when missing (a connected data
    // file never is). False when it cannot be opened or made, or the slot holds a store of the
    // other kind. Raises as GetRootChild.
    bool Open();
    bool IsOpen() const;
    // Closes the store without committing and keeps it closed for the rest of the request.
    void SwitchOff();
    bool IsSwitchedOff() const { return m_switchedOff != 0; }
    // The store's name ("DBUser"), which "CloseDatabase" names it by.
    const char* GetName() const;

    // Closes the store without committing and drops it; the next use opens the program's own
    // "dbuser.odb" (after the connected data was taken over as it).
    void UseOwnStore();

    // The connection to the Ombrel data sets these before the store is first opened.
    // path: the data file's full path, empty for "dbuser.odb"; kind 3 is an SQLite store.
    void SetPath(const std::string& path, int32_t kind) {
        m_path = path;
        m_kind = kind;
    }
    const std::string& GetPath() const { return m_path; }
    int32_t GetKind() const { return m_kind; }
    void SetMirrorCheck(bool on) { m_mirrorCheck = on ? 1 : 0; }
    bool GetMirrorCheck() const { return m_mirrorCheck != 0; }
    // The connection names a data file that does not exist: the users cannot be read (401).
    void SetDataFileMissing(bool missing) { m_dataFileMissing = missing ? 1 : 0; }

private:
    HDBSystem& m_system;
    std::string m_path;
    int32_t m_kind = 0;
    int32_t m_mirrorCheck = 1;
    int32_t m_switchedOff = 0;
    int32_t m_dataFileMissing = 0;
};
