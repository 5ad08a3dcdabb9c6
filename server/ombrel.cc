// Where the Ombrel data file lies, and whether the users come from it.
#include "server/ombrel.h"

#include "objstore/object.h"
#include "server/db_system.h"
#include "tktools/cfxfile.h"
#include "tktools/cfxstring.h"
#include "tktools/config_file.h"
#include "tktools/directory.h"

namespace {

// Works out where the Ombrel data file lies and tells the users store whether to open it.
// CheckOnce guards Check, which reads the connection kind and directory from the main store's
// root, lets GetOmbrelDataPath build the path and hands the users store either that path or an
// empty one.
constexpr int32_t kSQLiteKind = 3;

bool IsRegularFile(const std::string& path) { return FileExists(path.c_str()) && !IsDirectory(path.c_str()); }

// The key "UserDir" of section "Server" of the directory's "px.ini"; empty when there is none.
std::string UserDirOfPxIni(const std::string& directory) {
    HString path;
    path.Format("%s/px.ini", directory.c_str());
    try {
        if (!FileExists(path.GetText())) return std::string();
        HConfigFile ini;
        HFileException status;
        if (!ini.Load(path.GetText(), &status) || !ini.HasSection("Server")) return std::string();
        HValue value;
        if (!ini.GetExistingSection("Server").Lookup("UserDir", value)) return std::string();
        return value.AsString();
    } catch (...) {
        // Another product's file: whatever fails while reading it leaves the directory as given.
        return std::string();
    }
}

}  // namespace

void GetOmbrelDataPath(const std::string& programDirectory, const std::string& directory, int32_t kind,
                       std::string& out) {
    std::string base = directory;
    if (kind == kSQLiteKind && !base.empty()) {
        // Followed one step only: a px.ini in the directory named here is not read in turn.
        std::string userDir = UserDirOfPxIni(base);
        if (!userDir.empty()) base = userDir;
    }
    HString path;
    if (base.empty()) path.Format("%stk5/data/ombrel.odb", programDirectory.c_str());
    else if (kind == 1) path.Format("%s/data/ombrel.odb", base.c_str());
    else if (kind == 2) path.Format("%s/tk5/data/ombrel.odb", base.c_str());
    else if (kind == kSQLiteKind) path.Format("%s/tk5/data/ombrel.odbx", base.c_str());
    else return;
    out = path.GetText();
}

void HOmbrelConnection::Check() {
    // Set before anything below can throw, so CheckOnce does not repeat a Check that failed.
    m_checked = 1;
    HObject* root = m_system.GetDataStores().GetMainRoot();
    m_kind = root != nullptr ? root->GetProperty("ConnectOmbrel").AsInt() : 0;
    if (m_kind == 0) return;
    HUsersStore& users = m_system.GetUsersStore();
    std::string directory = root->GetProperty("ConnectDir").AsString();
    int32_t storeKind = m_kind == kSQLiteKind ? kSQLiteKind : 0;
    // With single login installed, only kind 2 with an empty directory goes on to look for a data
    // file.
    if (m_system.IsSingleLoginInstalled() && (m_kind != 2 || !directory.empty())) {
        users.SetPath(std::string(), storeKind);
        return;
    }
    // Starts as the directory because an unknown kind may leave it unchanged: kind 7 with
    // "/srv/px" then tests that directory, which is no regular file, and ends in the missing
    // branch.
    std::string path = directory;
    GetOmbrelDataPath(m_system.GetProgramDirectory(), directory, m_kind, path);
    if (IsRegularFile(path)) {
        users.SetPath(path, storeKind);
        users.SetMirrorCheck(false);
    } else {
        users.SetPath(std::string(), storeKind);
        users.SetDataFileMissing(true);
    }
}

void HOmbrelConnection::CheckOnce() {
    if (!m_checked) Check();
}
