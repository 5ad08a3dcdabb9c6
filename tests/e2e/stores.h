// The data a whole-program test lays out before `db` runs, and reads back after: the users
// store, the main store's settings, the administrators' file and the system log's last entry.
// For tests below the pages only: what users do through pages starts from an empty program
// directory and makes its stores through them.
#pragma once

#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/wiring.h"
#include "objstore/map.h"
#include "objstore/object.h"
#include "objstore/object_lookups.h"
#include "objstore/odb_database.h"
#include "tests/e2e/program_dir.h"
#include "tests/e2e/syslog_reader.h"
#include "tests/server/store_fixture.h"
#include "tktools/collection.h"
#include "tktools/digest.h"

namespace e2e {

// The password digest the users store and the administrators' file keep.
inline std::string PasswordDigest(const std::string& password) {
    if (password.empty()) return "";
    HString digest;
    MD5Hex(digest, password.data(), static_cast<int32_t>(password.size()));
    return digest.GetText();
}

struct UserSpec {
    std::string account;
    std::string password;
    time_t changed = 0;  // "PasswordChangeDate"; 0: none
};

// The bytes of the main store and the library stores below root's data folder, by path: what a
// refused request must leave as it was (the users' stores, which a session touches, left out).
inline std::map<std::string, std::string> MainAndLibraryStoreBytes(const fs::path& root) {
    std::map<std::string, std::string> bytes;
    for (const auto& entry : fs::recursive_directory_iterator(root / "tva/data"))
        if (entry.is_regular_file() && entry.path().filename().string().rfind("dbuser", 0) != 0 &&
            entry.path().parent_path().filename() != "users")
            bytes[entry.path().string()] = ReadAll(entry.path());
    return bytes;
}

// Writes "db.odb" with an empty root "DB", then runs fill with the application's model over it,
// the main store and the libraries open for writing, and commits. Every store is closed again
// before `db` runs: an open store holds its lock.
inline void LayOutWithModel(const fs::path& root, const std::function<void()>& fill) {
    HProcess process;
    process.server.SetProgramDirectory(root.string() + "/");
    process.system.Attach(process.server);
    MakeTestStore((root / "tva/data/db.odb").string(), {"DB"});
    process.system.OpenForWriting(StoreWriteSlot::DB);
    process.system.OpenForWriting(StoreWriteSlot::Libraries);
    fill();
    process.system.Commit();
    process.system.Close();
}

// Runs fn with the application's model over the stores that are there: with write, the main
// store and the libraries open for writing and committed afterwards; without, read as they are
// (fn changes nothing). Every store is closed again before `db` runs.
inline void WithModel(const fs::path& root, bool write, const std::function<void()>& fn) {
    HProcess process;
    process.server.SetProgramDirectory(root.string() + "/");
    process.system.Attach(process.server);
    if (write) {
        process.system.OpenForWriting(StoreWriteSlot::DB);
        process.system.OpenForWriting(StoreWriteSlot::Libraries);
    }
    fn();
    if (write) process.system.Commit();
    process.system.Close();
}

// Writes "dbuser.odb" with the list "Users" of these users; their identifiers, in order.
inline std::vector<uint32_t> MakeUsers(const fs::path& root, const std::vector<UserSpec>& users) {
    HOdbDatabase store(0x10000, 4096);
    HFileException status;
    std::vector<uint32_t> ids;
    EXPECT_EQ(store.Create((root / "tva/data/dbuser.odb").c_str(), kStoreReadWrite, &status), 1);
    HObject* list = store.CreateObject("List");
    store.SetRootChild("Users", list);
    store.SetRootChild("Groups", store.CreateObject("List"));
    for (const UserSpec& spec : users) {
        HObject* user = store.CreateObject("Object");
        AsCollection(list)->Add(user);
        HValue value;
        value.SetString(spec.account.c_str());
        user->SetProperty("Account", value);
        user->SetProperty("Name", value);
        std::string digest = PasswordDigest(spec.password);
        value.SetString(digest.c_str());
        user->SetProperty("_md5", value);
        if (spec.changed != 0) {
            HDateTime when{};
            when.SetFromTime(spec.changed);
            value.SetDateTime(when);
            user->SetProperty("PasswordChangeDate", value);
        }
        ids.push_back(user->GetID());
    }
    EXPECT_EQ(store.Commit(1), 1);
    return ids;
}

// Writes "db.odb" with the root "DB" and its child "System", filled by fill.
inline void MakeSettings(const fs::path& root, const std::function<void(HObject* db, HObject* system)>& fill) {
    HOdbDatabase store(0x80000, 4096);
    HFileException status;
    EXPECT_EQ(store.Create((root / "tva/data/db.odb").c_str(), kStoreReadWrite, &status), 1);
    HObject* db = store.CreateObject("Object");
    store.SetRootChild("DB", db);
    // The data of this version, as the program makes it.
    db->SetProperty("Version", "8.0");
    fill(db, GetChildObject(db, "System", kKindTarget, "Object"));
    EXPECT_EQ(store.Commit(1), 1);
}

// Writes the administrators' file "dbadmin" with the password's digest: an installation past its
// first visit, whose pages no longer lead to setting that password.
inline void MakeAdminPassword(const fs::path& root, const std::string& password) {
    std::ofstream(root / "tva/data/dbadmin", std::ios::binary) << PasswordDigest(password) << ":0\r\n";
}

}  // namespace e2e
