// Runs arbitrary CSV bytes through the record import into a library with a field of every type,
// as a new library or as a merge, with or without record numbers and the creator column: each
// run ends, or raises only the record-number limits; a later pass finds the library intact.
//
// Input: byte 0 the switches (bit 0 a record-number column, bit 1 a merge, bit 2 a creator
// column, bit 3 a header line, bit 4 a property collector); the rest is the file.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_target.h"
#include "fuzz/library_world.h"
#include "model/fields.h"
#include "model/folders.h"
#include "model/library_store.h"
#include "pages/csv_record_import.h"
#include "server/csv_reader.h"
#include "server/drafts.h"
#include "tests/model/user_table.h"
#include "tests/support/temp_folder.h"

namespace fuzz_csv_import {

using fuzz::Fail;

struct World : fuzz::HLibraryWorld {
    World() : HLibraryWorld("csv_import_fuzz", false) {
        users.users = {10};
        users.current = 10;
    }
    HUserTable users;
};

int32_t MakeLibraryOfEveryType() {
    HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
    HObject* inner = CreateDatabaseInner(entry);
    for (int32_t type = 0; type < kFieldTypeCount; ++type) CreateField(inner, static_cast<FieldType>(type));
    return static_cast<int32_t>(entry->GetID());
}

}  // namespace fuzz_csv_import

FUZZ_TARGET(csv_import) {
    using namespace fuzz_csv_import;
    if (size < 1 || size > 8192) return 0;
    static World* world = new World;
    const uint8_t switches = data[0];
    const int32_t library = MakeLibraryOfEveryType();
    const std::string path = world->directory + "input.csv";
    WriteFileBytes(path, std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    HDBCSVFieldDraft selection(world->services.GetDraftContext(), "", true);
    if (switches & 1) selection.Add("RNumber");
    if (switches & 4) selection.Add("Creator");
    for (int32_t fid = 1; fid <= kFieldTypeCount; fid += 2) selection.Add(std::to_string(fid).c_str());
    HDBCSVFieldProperties properties;
    try {
        int32_t count = 0;
        for (int32_t round = 0; round < ((switches & 1) ? 2 : 1); ++round) {
            HCSVReader reader;
            if (!reader.Open(path.c_str())) Fail();
            if ((switches & 8) && reader.ReadRecord()) reader.ReleaseRecord();
            HDBCSVImportPass pass;
            pass.numbered = (switches & 1) != 0;
            pass.withNumbers = round == 0;
            pass.merge = (switches & 2) != 0;
            while (ImportCSVRecords(library, reader, pass, count, selection,
                                    (switches & 16) && round == 0 ? &properties : nullptr) != 0) {
            }
        }
        if (switches & 16) ApplyLearntFieldProperties(GetDatabaseInner(library, false), properties);
    } catch (const HServerException& e) {
        if (e.GetCode() != ToInt(HErrorCode::kRecordNumberLimit) && e.GetCode() != ToInt(HErrorCode::kNextNumberLimit)) {
            std::fprintf(stderr, "raised %d\n", e.GetCode());
            Fail();
        }
    }
    RemoveNewDatabaseStore(library);
    return 0;
}
