// Lays out the stores of a program directory for bench/ui_pages.sh: the main store with one
// library "Orders" and its store filled through the record editor, committing every 1,000
// records, and a users store with one user. Prints the library's number and its field numbers (text, number, date, memo).
//   fill_library PROGRAM_DIRECTORY [RECORDS]
// The number field has "Sort" set and its value index, so that lists can be sorted by it.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/request_world.h"
#include "model/fields.h"
#include "model/folders.h"
#include "model/library_log.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/model_classes.h"
#include "model/notification.h"
#include "model/quiet_services.h"
#include "objstore/odb_database.h"
#include "query/calculators.h"
#include "records/record_editor.h"
#include "server/db_server.h"
#include "server/db_system.h"
#include "server/request.h"
#include "tktools/collection.h"
#include "tktools/exceptions.h"
#include "tests/model/user_table.h"

namespace {

constexpr int32_t kBatch = 1000;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fill_library: %s\n", what);
    std::exit(1);
}

struct Filler {
    explicit Filler(const std::string& root) : main(0x80000, 4096) {
        std::filesystem::create_directories(root + "tva/data/db");
        std::filesystem::create_directories(root + "tva/file");
        HFileException status;
        if (!main.Create((root + "tva/data/db.odb").c_str(), kStoreReadWrite, &status)) Fail("cannot create db.odb");
        HPersist* db = main.CreateObject("Object");
        main.SetRootChild("DB", db);
        system.m_db = db;
        server.SetProgramDirectory(root);
        system.Attach(server);
        users.users = {10};
        users.current = 10;
        HDBNotifier::Install(&notifier);
        HDBOperationLog::Install(&log);
        HDBCalculatorSlot::Install(&calculators);
        system.OpenForWriting(StoreWriteSlot::Libraries);
    }

    // The users store of an installation with users: one user, no groups. Without it every
    // name a page resolves would look for the file again.
    void MakeUsers(const std::string& root) {
        HOdbDatabase store(0x10000, 4096);
        HFileException status;
        if (!store.Create((root + "tva/data/dbuser.odb").c_str(), kStoreReadWrite, &status)) Fail("cannot create dbuser.odb");
        HObject* list = store.CreateObject("List");
        store.SetRootChild("Users", list);
        store.SetRootChild("Groups", store.CreateObject("List"));
        HObject* user = store.CreateObject("Object");
        AsCollection(list)->Add(user);
        for (const char* name : {"Account", "Name"}) user->SetProperty(name, "bench");
        if (!store.Commit(1)) Fail("cannot commit dbuser.odb");
    }

    int32_t MakeLibrary() {
        HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
        entry->SetProperty("Name", "Orders");
        HObject* inner = CreateDatabaseInner(entry);
        GetOrCreateChild(inner, "CreateTimeIndex", "DBIndexMap");
        const std::pair<FieldType, const char*> fields[] = {
            {FieldType::kString, "Title"}, {FieldType::kNumber, "Amount"}, {FieldType::kDate, "Due"}, {FieldType::kText, "Memo"}};
        for (const auto& [type, name] : fields) {
            HDBField* field = CreateField(inner, type);
            field->SetProperty("Name", name);
            if (type == FieldType::kNumber) {
                field->SetProperty("Sort", LongValue(1));
                field->SetProperty("Decimal", LongValue(1));
                GetOrCreateChild(field, "Index", "DBIndexMap");
            }
            fids.push_back(static_cast<int32_t>(field->GetID()));
        }
        const int32_t library = static_cast<int32_t>(entry->GetID());
        if (!FlushDatabase(library)) Fail("cannot commit the new library");
        if (!main.Commit(1)) Fail("cannot commit db.odb");
        return library;
    }

    // The form of record i: a text, a number out of order, a date and a memo.
    void Add(int32_t library, int32_t i) {
        HCGIArgs& args = server.GetRequest().GetArgs();
        args.RemoveAll();
        auto set = [&](const std::string& name, const std::string& value) { args.Add(name).GetValue() = value.c_str(); };
        set(std::to_string(fids[0]), "order-" + std::to_string(i % 997) + "-" + std::to_string(i));
        set(std::to_string(fids[1]), std::to_string((i * 7919) % 100003) + ".5");
        char date[16];
        std::snprintf(date, sizeof date, "%04d/%02d/%02d", 2000 + i % 25, 1 + i % 12, 1 + i % 28);
        set("Text" + std::to_string(fids[2]), date);
        set(std::to_string(fids[3]), "memo of order " + std::to_string(i) + "\nsecond line");
        HDBTolvaRecordEditor(library, server.GetRequest()).AddRecord();
    }

    HDBModelRegistrars registrars;
    HOdbDatabase main;
    HBenchSystem system;
    HDBServer server{system};
    HUserTable users;
    HDBQuietNotifier notifier;
    HDBQuietOperationLog log;
    HDBQueryCalculators calculators;
    std::vector<int32_t> fids;
};

}  // namespace

int main(int argc, char** argv) try {
    if (argc < 2) Fail("usage: fill_library PROGRAM_DIRECTORY [RECORDS]");
    std::string root = argv[1];
    if (root.back() != '/') root += '/';
    const int32_t records = argc > 2 ? std::atoi(argv[2]) : 100000;
    auto* filler = new Filler(root);  // left to the exit: the stores are committed by then
    filler->MakeUsers(root);
    const int32_t library = filler->MakeLibrary();
    for (int32_t i = 1; i <= records; ++i) {
        filler->Add(library, i);
        if ((i % kBatch == 0 || i == records) && !FlushDatabase(library)) Fail("commit failed");
    }
    ReleaseDatabase(library);
    std::printf("%d %d %d %d %d\n", library, filler->fids[0], filler->fids[1], filler->fids[2], filler->fids[3]);
    return 0;
} catch (const HToolsException& e) {
    std::fprintf(stderr, "fill_library: error %d\n", e.GetCode());
    return 1;
}
