// A library-model world for tests: the application's system object and frame over a program
// directory of its own (attachments below "tva/file"), whose "DB" root and user "Profile" live
// in a main store kept in memory; the frame's request (cookies, the guests' open folders); a
// user table (users 10-12, groups 20 {11}, 21 {11, 12}, 22 {}), the model's stored classes,
// libraries on real store files (MakeLibrary), and the request time fixed at kModelNow.
#pragma once

#include <gtest/gtest.h>

#include "model/folders.h"
#include "model/library_store.h"
#include "model/model_classes.h"
#include "server/db_system.h"
#include "server/request.h"
#include "tests/support/temp_folder.h"
#include "tktools/directory.h"
#include "tests/model/model_system.h"
#include "tests/model/user_table.h"
#include "tests/objstore/key_values.h"
#include "tests/objstore/store_fixture.h"
#include "tests/server/test_env.h"

inline constexpr int32_t kModelNow = 1700000000;

class ModelTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        db = StoredTarget("DB");
        profile = StoredTarget("Profile");
        system.m_db = db;
        system.m_profile = profile;
        system.SetRequestTime(kModelNow);
        // The folders of an installation.
        for (const char* sub : {"tva/file", "tva/data/db"})
            ASSERT_EQ(MakeDirectory((programDirectory + sub).c_str(), 1), 1) << sub;
        server.SetProgramDirectory(programDirectory);
        system.Attach(server);
        users.users = {10, 11, 12};
        users.AddGroup(20, {11});
        users.AddGroup(21, {11, 12});
        users.AddGroup(22, {});
    }

    // A library in the root folder, made as the library pages make it (its store file below the
    // program directory, "Version" 8.0), committed and closed again; the request's library
    // stores are opened for writing from here on.
    HDBDatabase* MakeLibrary(const char* name) {
        system.OpenForWriting(StoreWriteSlot::Libraries);
        HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
        entry->SetProperty("Name", name);
        CreateDatabaseInner(entry);
        ReleaseDatabase(Number(entry));
        return entry;
    }
    static int32_t Number(HObject* object) { return static_cast<int32_t>(object->GetID()); }

    // Logs the request in as a user of its own (made at the first call) and answers a draft key
    // of slot 1 that he made, from rest: a draft key is its maker's only.
    std::string OwnDraftKey(const char* rest) {
        if (draftUser == nullptr) {
            draftUser = store.CreateObject("Object");
            EXPECT_EQ(store.SetRootChild("DraftUser", draftUser), 1);
        }
        request.SetLogin(draftUser, "");
        return std::string("1-") + rest + "-u" + std::to_string(draftUser->GetID());
    }
    HPersist* draftUser = nullptr;

    // The model's classes, registered once for the test program (the registry keeps them).
    static inline HDBModelRegistrars* s_registrars = new HDBModelRegistrars;
    ScopedCgiEnv env{};
    TempFolder folder;
    std::string programDirectory = folder.path().string() + "/";
    HModelTestSystem system;
    HDBServer server{system};
    HRequest& request = server.GetRequest();
    HUserTable users;
    HTarget* db = nullptr;
    HTarget* profile = nullptr;
};
