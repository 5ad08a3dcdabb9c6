// The connection to the Ombrel data, a service of the application's system object: where the
// other product's data file lies, and, once per request before the users store is first opened,
// whether the users come from it (the main store's settings "ConnectOmbrel" and "ConnectDir").
#pragma once

#include <cstdint>
#include <string>

class HDBSystem;

// The data file's path for an installation directory and a connection kind (1, 2, or 3 for the
// SQLite data), by the system's table; an empty directory means the program's own installation
// (programDirectory ends with a separator). For kind 3 the key "UserDir" of section "Server" of
// the directory's "px.ini" names another directory when it is set; a file that is missing or does
// not read is ignored. Any other kind leaves out unchanged.
void GetOmbrelDataPath(const std::string& programDirectory, const std::string& directory, int32_t kind,
                       std::string& out);

class HOmbrelConnection {
public:
    explicit HOmbrelConnection(HDBSystem& system) : m_system(system) {}
    HOmbrelConnection(const HOmbrelConnection&) = delete;
    HOmbrelConnection& operator=(const HOmbrelConnection&) = delete;

    // Reads the connection kind from the main store's root (0 without one) and tells the users
    // store where its file is: nothing for kind 0; the data file for another kind, or, when the
    // program runs integrated with the sibling program, its own users store. A data file that
    // does not exist leaves the users unreadable (the users store raises 401).
    void Check();
    // Check, unless it ran in this request already.
    void CheckOnce();
    // The connection kind of the last Check (0: the users are the program's own).
    int32_t GetKind() const { return m_kind; }

private:
    HDBSystem& m_system;
    int32_t m_kind = 0;
    int32_t m_checked = 0;
};
