// One library, "Orders", on its store file below a program directory, as a request of a logged-in
// user sees it: the "DB" root in a store kept in memory, the application's system object and
// frame wired to the interpreter, the process's value getters installed. For the programs that
// write pages through the record viewers (the browser test's page, the benchmarks).
#pragma once

#include <filesystem>
#include <string>

#include "model/fields.h"
#include "model/folders.h"
#include "model/library_store.h"
#include "model/model_classes.h"
#include "model/records.h"
#include "query/value_getters.h"
#include "script/script.h"
#include "server/db_server.h"
#include "server/db_system.h"
#include "tests/model/user_table.h"
#include "tests/objstore/memory_store.h"

class HLibraryWorldSystem : public HDBSystem {
public:
    HObject* GetObject(const char* name) override {
        if (IsName(name, "DB")) return m_db;
        return HDBSystem::GetObject(name);
    }
    HObject* m_db = nullptr;
};

struct HLibraryWorld {
    // folder: the program directory, ending in "/"; made when missing.
    explicit HLibraryWorld(const std::string& folder) : programDirectory(folder) {
        std::filesystem::create_directories(folder + "tva/data/db");
        std::filesystem::create_directories(folder + "tva/file");
        main.Create("main", kStoreReadWrite, nullptr);
        HPersist* db = main.CreateObject("Object");
        main.SetRootChild("DB", db);
        system.m_db = db;
        server.SetProgramDirectory(folder);
        server.SetProgramFileName("db");
        system.Attach(server);
        GetScript().m_server = &server;
        GetScript().m_system = &system;
        HDBValueGetterFactory::Slot::Install(&getters);
        users.users = {10};
        users.current = 10;
        system.OpenForWriting(StoreWriteSlot::Libraries);
        HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
        entry->SetProperty("Name", "Orders");
        CreateDatabaseInner(entry);
        library = static_cast<int32_t>(entry->GetID());
    }
    ~HLibraryWorld() {
        if (HDBValueGetterFactory::Slot::Get() == &getters) HDBValueGetterFactory::Slot::Install(nullptr);
    }
    HObject* Inner() { return GetDatabaseInner(library, false); }
    HResponse& Page() { return server.GetRequest().GetResponse(); }
    // An empty file where the attachment of the record and field is kept.
    void Attach(int32_t record, int32_t fid) {
        HString path;
        BuildAttachmentPath(path, library, record, fid);
        std::filesystem::create_directories(std::filesystem::path(path.GetText()).parent_path());
        std::fclose(std::fopen(path.GetText(), "wb"));
    }

    std::string programDirectory;
    HDBModelRegistrars registrars;
    HMemoryStore main;
    HLibraryWorldSystem system;
    HDBServer server{system};
    HUserTable users;
    HDBValueGetterFactory getters;
    int32_t library = 0;
};
