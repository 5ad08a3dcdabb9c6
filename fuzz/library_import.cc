// Fuzz target: a library store file of this program, mutated, taken in as an uploaded data file
// is: "ImportQel" moves the upload to a draft, converts it and counts its records, "AddQel" makes
// a library of it, stripped of what belongs to another installation. Whatever the bytes, the
// answer is a count and a library or one of the refusals of a file that is no usable store;
// never a crash or a read outside the file.
//
// Input: a list of patches of the seed store, five bytes each (a little-endian offset, taken
// modulo the store's size, and the byte written there); a last patch shorter than five bytes
// cuts the file at its offset instead. The seed, made once at start, has fields of several
// kinds, records, rich text, a record copier and the addresses and memo HTML a hostile file
// would carry.
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "fuzz/fuzz_target.h"
#include "fuzz/library_world.h"
#include "model/fields.h"
#include "model/folders.h"
#include "model/library_entries.h"
#include "model/library_store.h"
#include "model/records.h"
#include "model/system_users.h"
#include "pages/library_import.h"
#include "records/record_copier.h"
#include "server/db_system.h"
#include "server/drafts_area.h"
#include "server/server.h"
#include "tests/support/quiet_services.h"
#include "tests/support/temp_folder.h"
#include "tktools/args.h"
#include "tktools/collection.h"

namespace fuzz_library_import {

using C = HErrorCode;

// As the request's frame answers them: not a store (401), no "Database" root or no name to give
// the library (501, 10204), another data version (903), a store that cannot be copied or written
// back (402, 403), an object of the store that is damaged or cut short (3, 4).
const std::set<int32_t> kDocumented = {
    static_cast<int32_t>(C::kStoreOpenFailed),   static_cast<int32_t>(C::kObjectMissing),
    static_cast<int32_t>(C::kNameEmpty),         static_cast<int32_t>(C::kNotBuilt),
    static_cast<int32_t>(C::kStoreCreateFailed), static_cast<int32_t>(C::kStoreCommitFailed),
    static_cast<int32_t>(C::kFileFailed),        static_cast<int32_t>(C::kFileReadOrSeek),
};

HValue SeedText(const char* text) { return TextValue(text); }

struct World : fuzz::HRequestWorld {
    World() : HRequestWorld("library_import_fuzz", true) {
        HDBNotifier::Install(&notifier);
        HDBLibraryConverter::Install(&converter);
        // The new library's rights name its maker.
        HDBUserDirectory::Install(&users);
        seed = MakeSeedStore();
    }

    // A library of this program with what an import must keep or strip, committed; its bytes.
    std::string MakeSeedStore() {
        HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
        const auto library = static_cast<int32_t>(entry->GetID());
        HObject* inner = CreateDatabaseInner(entry);
        inner->SetProperty("Name", "seed");
        inner->SetProperty("MemoHtml", "<b>memo</b><script>alert(1)</script>");
        HDBField* text = CreateField(inner, FieldType::kString);
        HDBField* rich = CreateField(inner, FieldType::kText);
        rich->SetProperty("RichEdit", LongValue(1));
        HDBField* number = CreateField(inner, FieldType::kNumber);
        HDBField* link = CreateField(inner, FieldType::kURL);
        CreateField(inner, FieldType::kUser);
        for (int32_t n = 1; n <= 3; ++n) {
            HRecord* record = CreateRecordInDatabase(inner, 0);
            record->SetValue(static_cast<int32_t>(text->GetID()), SeedText("row"));
            record->SetValue(static_cast<int32_t>(rich->GetID()), SeedText("rich"));
            SetHiddenValue(record, static_cast<int32_t>(rich->GetID()), SeedText("<p onclick=x()>rich</p>"));
            record->SetValue(static_cast<int32_t>(number->GetID()), LongValue(n));
            record->SetValue(static_cast<int32_t>(link->GetID()), SeedText(n == 2 ? "javascript:alert(3)" : "http://a.test/"));
        }
        HPersist* customize = AsPersist(inner)->GetDatabase()->CreateObject("Object");
        customize->SetProperty("LogoURL", "javascript:alert(4)");
        customize->SetProperty("HeaderBgURL", "x);}</style><script>");
        inner->SetObject("Customize", customize);
        GetOrCreateRecordCopiers(inner)->NewRecordCopier()->SetProperty("Name", "copy");
        ReleaseDatabase(library);
        const std::string bytes = ReadFileBytes(GetStoreFilePath(library));
        if (bytes.empty()) fuzz::Fail();
        DropLibrary(library);
        return bytes;
    }

    // Each input starts from the same list of libraries and no store files.
    static void DropLibrary(int32_t library) {
        RemoveNewDatabaseStore(library);
        if (HObject* entry = GetDatabaseEntry(library)) AsCollection(GetDatabaseList())->Remove(entry);
    }

    HDBRecordCopierRegistrars copierClasses;
    HDBSystemUserDirectory users;
    HDBQuietNotifier notifier;
    fuzz::HCurrentVersionOnly converter;
    HDBLibraryImporter importer;
    std::string seed;
};

// The seed with the input's patches applied.
std::string Patched(const std::string& seed, const uint8_t* data, size_t size) {
    std::string bytes = seed;
    for (size_t at = 0; at < size && !bytes.empty(); at += 5) {
        uint32_t offset = 0;
        for (size_t i = 0; i < 4 && at + i < size; ++i) offset |= static_cast<uint32_t>(data[at + i]) << (8 * i);
        offset %= static_cast<uint32_t>(bytes.size());
        if (at + 5 > size) {
            bytes.resize(offset);
            break;
        }
        bytes[offset] = static_cast<char>(data[at + 4]);
    }
    return bytes;
}

// The numbers of the libraries listed now.
std::set<int32_t> Libraries() {
    std::set<int32_t> numbers;
    HCollection* list = AsCollection(GetDatabaseList());
    for (HIterator* it = list != nullptr ? list->GetIterator() : nullptr; it != nullptr && it->HasMore();)
        if (HObject* entry = it->Next()) numbers.insert(static_cast<int32_t>(AsPersist(entry)->GetID()));
    return numbers;
}

}  // namespace fuzz_library_import

FUZZ_TARGET(library_import) {
    using namespace fuzz_library_import;
    if (size > 5 * 64) return 0;
    static World* world = new World;
    HRequest& request = world->server.GetRequest();
    request.GetUploads().RemoveAll();
    world->ReadUpload("File", "data.qel", Patched(world->seed, data, size));
    DraftKey key(world->system.GetDrafts().GetDraftContext(), nullptr);
    HArgs args;
    args.Add(TextValue(key.GetKeyText().c_str()));
    const std::set<int32_t> before = Libraries();
    try {
        world->importer.CallImport("ImportQel", args);
        const int32_t library = world->importer.CallImport("AddQel", args).AsInt();
        if (library == 0) fuzz::Fail();
    } catch (...) {
        const int32_t code = AppErrorCodeFor(std::current_exception(), nullptr);
        if (!kDocumented.contains(code)) {
            std::fprintf(stderr, "undocumented error %d\n", code);
            fuzz::Fail();
        }
        // The refused request is not committed; its entry goes with it, and no store may stay.
        for (int32_t library : Libraries())
            if (!before.contains(library) && FileExists(GetStoreFilePath(library).c_str())) fuzz::Fail();
    }
    for (int32_t library : Libraries())
        if (!before.contains(library)) World::DropLibrary(library);
    std::string path;
    if (key.GetFilePath(path)) {
        std::remove(path.c_str());
        std::remove((path + ".mrr").c_str());
    }
    return 0;
}
