// Object records from arbitrary bytes: read through the class registry, saved again and read
// back; any bytes give an object, a refusal or a clear error, never a crash or a huge allocation.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "objstore/relation.h"
#include "tests/objstore/memory_store.h"
#include "tktools/exceptions.h"

FUZZ_TARGET(object_record) {
    if (size < 1) return 0;
    SetStrictStoredReads(data[0] & 1);
    HMemoryStore store;
    if (!store.Create("fuzz", kStoreReadWrite, nullptr)) abort();
    store.PutRecord(2, std::vector<unsigned char>(data + 1, data + size));
    try {
        HPersist* object = store.LoadObject(2);
        if (object) {
            // Walk what the object refers to, then write it and read it again.
            if (HCollection* list = AsCollection(object)) {
                for (HIterator* it = list->GetIterator(); it->HasMore();) it->Next();
            }
            if (HTarget* t = AsTarget(object)) t->GetObject("a");
            object->SetModified();
            if (!store.Commit(0)) abort();
            store.Reload();
            if (!store.LoadObject(2)) abort();
        }
    } catch (const HException&) {
    }
    SetStrictStoredReads(1);
    return 0;
}
