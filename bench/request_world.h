// The world in which benchmarks run library operations as one request of a logged-in user does:
// a program directory, the "DB" root in a store kept in memory, and the application's system
// object over them, with the request's library stores opened for writing.
#pragma once

#include <filesystem>
#include <string>

#include "model/folders.h"
#include "model/library_store.h"
#include "model/model_classes.h"
#include "server/db_server.h"
#include "server/db_system.h"
#include "tests/model/user_table.h"
#include "tests/objstore/memory_store.h"

// The application's system object whose "DB" is the world's root.
class HBenchSystem : public HDBSystem {
public:
    HObject* GetObject(const char* name) override {
        if (IsName(name, "DB")) return m_db;
        return HDBSystem::GetObject(name);
    }
    HObject* m_db = nullptr;
};

class HBenchRequestWorld {
public:
    // programDirectory ends with a separator; its data folders are made. User 10 is logged in.
    explicit HBenchRequestWorld(const std::string& programDirectory) {
        std::filesystem::create_directories(programDirectory + "tva/data/db");
        std::filesystem::create_directories(programDirectory + "tva/file");
        main.Create("main", kStoreReadWrite, nullptr);
        HPersist* db = main.CreateObject("Object");
        main.SetRootChild("DB", db);
        db->SetProperty("Version", "8.0");
        system.m_db = db;
        server.SetProgramDirectory(programDirectory);
        system.Attach(server);
        users.users = {10};
        users.current = 10;
        system.OpenForWriting(StoreWriteSlot::Libraries);
    }
    // A new library in the root folder, its store file made; its number.
    int32_t MakeLibrary(const char* title) {
        HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
        entry->SetProperty("Name", title);
        CreateDatabaseInner(entry);
        return static_cast<int32_t>(entry->GetID());
    }

    HDBModelRegistrars registrars;
    HMemoryStore main;
    HBenchSystem system;
    HDBServer server{system};
    HUserTable users;
};
