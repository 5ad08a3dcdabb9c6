// Fuzz target: opens arbitrary bytes as a file store, walks every identifier, deletes some
// objects, adds one and commits, then reads the result again. The library model's classes
// (records, index maps and their nodes, creator copies) are registered, so that a library's
// store file is read as the program reads it.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "fuzz/fuzz_target.h"
#include "model/model_classes.h"
#include "objstore/odb_database.h"
#include "tests/objstore/blob_object.h"

namespace fuzz_store_file {

void Walk(HOdbDatabase& store, bool change) {
    uint32_t last = store.GetLastID();
    if (last > 4096) last = 4096;
    for (uint32_t id = 1; id <= last; ++id) {
        HPersist* object = store.LoadObject(id);
        if (change && object && object != store.GetRoot() && id % 3 == 0) object->Delete();
    }
    if (change) {
        AddBlob(store, std::string(100, 'f'));
        store.Commit(0);
    }
}

}  // namespace fuzz_store_file

FUZZ_TARGET(store_file) {
    using namespace fuzz_store_file;
    // The registry keeps the registrars for the life of the process.
    static HDBModelRegistrars* registrars = new HDBModelRegistrars;
    (void)registrars;
    static const std::string path = "/tmp/store_file_fuzz_" + std::to_string(getpid()) + ".odb";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    if (size) std::fwrite(data, 1, size, file);
    std::fclose(file);
    for (int32_t mode : {kStoreReadWrite, kStoreReadOnly}) {
        HOdbDatabase store(256, 4096);
        HFileException status;
        if (!store.Open(path.c_str(), mode, &status)) continue;
        try {
            Walk(store, mode == kStoreReadWrite);
            // What a write commit left behind must open and walk again.
            if (mode == kStoreReadWrite && store.GetMode() == kStoreReadWrite && store.Reopen()) Walk(store, false);
        } catch (const HException&) {
        }
    }
    std::remove(path.c_str());
    return 0;
}
