// Fuzz target: arbitrary bytes taken in as a template, as an uploaded store file is: converted in
// place, then copied into a template store, emptied and compacted. Whatever the bytes, the answer
// is a template or one of the refusals of a file that is no usable store; never a crash or a read
// outside the file.
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "fuzz/fuzz_target.h"
#include "fuzz/library_world.h"
#include "model/library_store.h"
#include "model/maintenance.h"
#include "model/templates.h"
#include "records/record_copier.h"
#include "server/maintenance.h"
#include "tests/support/quiet_services.h"

namespace fuzz_template_import {

using C = HErrorCode;

// Not a store (401), no "Database" root (501), another data version (903); a store that opens
// but cannot be written back or compacted (403, 13765).
const std::set<int32_t> kDocumented = {
    static_cast<int32_t>(C::kStoreOpenFailed), static_cast<int32_t>(C::kObjectMissing),
    static_cast<int32_t>(C::kNotBuilt),        static_cast<int32_t>(C::kStoreCommitFailed),
    static_cast<int32_t>(C::kOptimizeFailed),
};

struct World : fuzz::HLibraryWorld {
    World() : HLibraryWorld("template_import_fuzz", false) {
        HDBNotifier::Install(&notifier);
        HDBLibraryConverter::Install(&converter);
    }
    HDBQuietNotifier notifier;
    fuzz::HCurrentVersionOnly converter;
};

}  // namespace fuzz_template_import

FUZZ_TARGET(template_import) {
    using namespace fuzz_template_import;
    static World* world = new World;
    const std::string path = world->directory + "upload.qel";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    if (size) std::fwrite(data, 1, size, file);
    std::fclose(file);
    try {
        ConvertStoreFile(path.c_str());
        HDBTemplates* templates = GetOrCreateTemplates();
        HDBTemplate* item = templates->ImportTemplateFile(path.c_str(), [](HObject* inner) { ClearRecordCopiers(inner); });
        // Each input starts from an empty list and no template store.
        RemoveNewDatabaseStore(item->GetNumber());
        templates->Remove(item);
    } catch (const HServerException& e) {
        if (!kDocumented.contains(e.GetCode())) {
            std::fprintf(stderr, "undocumented error %d\n", e.GetCode());
            fuzz::Fail();
        }
    }
    std::remove(path.c_str());
    return 0;
}
