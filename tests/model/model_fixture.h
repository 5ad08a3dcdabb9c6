// A library-model world for tests: a program directory of its own (attachments below
// "tva/file"), whose "DB" root and user "Profile" live in a main store kept in memory; the
// request behind the model's door played by a small stand-in (tests/support/model_services.h:
// the request time fixed at kModelNow, the user the test logs in); a user table (users 10-12,
// groups 20 {11}, 21 {11, 12}, 22 {}), the model's stored classes, and libraries on real store
// files (MakeLibrary). tests/support/on_request.h puts a whole request behind the door instead.
#pragma once

#include <gtest/gtest.h>

#include "model/folders.h"
#include "model/library_services.h"
#include "model/library_store.h"
#include "model/model_classes.h"
#include "tests/support/model_services.h"
#include "tests/support/temp_folder.h"
#include "tktools/directory.h"
#include "tests/model/user_table.h"
#include "tests/objstore/key_values.h"
#include "tests/objstore/store_fixture.h"

inline constexpr int32_t kModelNow = 1700000000;

class ModelTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        db = StoredTarget("DB");
        profile = StoredTarget("Profile");
        // The folders of an installation.
        for (const char* sub : {"tva/file", "tva/data/db"})
            ASSERT_EQ(MakeDirectory((programDirectory + sub).c_str(), 1), 1) << sub;
        AddNamedObject("DB", db);
        AddNamedObject("Profile", profile);
        users.users = {10, 11, 12};
        users.AddGroup(20, {11});
        users.AddGroup(21, {11, 12});
        users.AddGroup(22, {});
    }

    // A library in the root folder, made as the library pages make it (its store file below the
    // program directory, "Version" 8.0), committed and closed again; the request's library
    // stores are opened for writing from here on.
    HDBDatabase* MakeLibrary(const char* name) {
        OpenLibrariesForWriting();
        HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
        entry->SetProperty("Name", name);
        CreateDatabaseInner(entry);
        ReleaseDatabase(Number(entry));
        return entry;
    }
    static int32_t Number(HObject* object) { return static_cast<int32_t>(object->GetID()); }
    static void OpenLibrariesForWriting() { HDBLibraryServices::Require().OpenLibrariesForWriting(); }

    // What a test sets of the request behind the door: the request time, a named object of the
    // system ("DB", "Users", ...), the user logged in (null: a guest).
    virtual void SetRequestTime(time_t now) { services.SetRequestTime(now); }
    virtual void AddNamedObject(const char* name, HObject* object) { services.AddNamedObject(name, object); }
    virtual void LogIn(HObject* user) { services.LogIn(user); }

    // Logs the request in as a user of its own (made at the first call) and answers a draft key
    // of slot 1 that he made, from rest: a draft key is its maker's only.
    std::string OwnDraftKey(const char* rest) {
        if (draftUser == nullptr) {
            draftUser = store.CreateObject("Object");
            EXPECT_EQ(store.SetRootChild("DraftUser", draftUser), 1);
        }
        LogIn(draftUser);
        return std::string("1-") + rest + "-u" + std::to_string(draftUser->GetID());
    }
    HPersist* draftUser = nullptr;

    // The model's classes, registered once for the test program (the registry keeps them).
    static inline HDBModelRegistrars* s_registrars = new HDBModelRegistrars;
    TempFolder folder;
    std::string programDirectory = folder.path().string() + "/";
    HModelServices services{programDirectory, kModelNow};
    HUserTable users;
    HTarget* db = nullptr;
    HTarget* profile = nullptr;
};
