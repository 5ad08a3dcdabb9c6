// Loads an object from arbitrary row bytes of an SQLite store, as a file from another program
// may hold them. The first input byte picks the row (bit 0: the root row, else row 2); the rest
// is the BLOB. A record that loads must save again within the size it promised.
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/fuzz_target.h"
#include "objstore/sqlite_database.h"

namespace fuzz_sqlite_store {

struct Fixture {
    std::string path;
    std::string empty;  // the bytes of a freshly created store

    Fixture() {
        char folder[] = "/tmp/webdb-fuzz-sqlite-XXXXXX";
        if (!mkdtemp(folder)) std::abort();
        path = std::string(folder) + "/store.odbx";
        HSQLiteDatabase store;
        if (!store.Create(path.c_str(), kStoreReadWrite, nullptr) || !store.Close(nullptr)) std::abort();
        std::ifstream in(path, std::ios::binary);
        empty.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ~Fixture() {
        unlink(path.c_str());
        rmdir(path.substr(0, path.rfind('/')).c_str());
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

bool PutRow(const std::string& path, int64_t id, const uint8_t* data, size_t size) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
              sqlite3_exec(db, "PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY", nullptr, nullptr, nullptr) ==
                  SQLITE_OK;
    sqlite3_stmt* statement = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO tk_main(oid, object_data) VALUES(?1, ?2)", -1,
                                  &statement, nullptr) == SQLITE_OK;
    ok = ok && sqlite3_bind_int64(statement, 1, id) == SQLITE_OK &&
         sqlite3_bind_blob(statement, 2, size ? static_cast<const void*>(data) : static_cast<const void*>(""), static_cast<int>(size), SQLITE_STATIC) == SQLITE_OK &&
         sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return ok;
}

}  // namespace fuzz_sqlite_store

FUZZ_TARGET(sqlite_store) {
    using namespace fuzz_sqlite_store;
    if (size < 1 || size > 65536) return 0;
    Fixture& f = Shared();
    {
        std::ofstream out(f.path, std::ios::binary | std::ios::trunc);
        out.write(f.empty.data(), static_cast<std::streamsize>(f.empty.size()));
    }
    uint32_t id = (data[0] & 1) ? 1 : 2;
    if (!PutRow(f.path, id, data + 1, size - 1)) std::abort();

    HSQLiteDatabase store;
    if (!store.Open(f.path.c_str(), kStoreReadOnly, nullptr, 0)) {
        // Only a root row can keep the store from opening.
        if (id != 1) std::abort();
        return 0;
    }
    HPersist* object = nullptr;
    try {
        object = store.LoadObject(id);
    } catch (const HToolsException& e) {
        // A payload that does not read raises kStoredDataOverrun, a stored value of no known type cause 9.
        if (e.GetCode() != ToInt(HToolsCode::kStoredDataOverrun)) std::abort();
    } catch (const HFileException& e) {
        if (e.GetCause() != kFileCauseBadSeek) std::abort();
    }
    if (object) {
        // The record came whole and named the identifier asked for.
        if (object->GetID() != id || object->GetBlockSize() != static_cast<int32_t>(size - 1)) std::abort();
        // What loaded saves again inside the block its save size promises (kRecordTooLarge: too large).
        try {
            object->ComputeBlockSize();
            store.WriteObjectRecord(object);
        } catch (const HToolsException& e) {
            if (e.GetCode() != ToInt(HToolsCode::kRecordTooLarge)) std::abort();
        }
    }
    HDWordArray ids;
    if (!store.ListIDs(ids, 0, 10)) std::abort();
    store.Close(nullptr);
    return 0;
}
