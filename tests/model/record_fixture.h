// A library on its store file with record 1 in it, and two users in the system's "Users" list
// (named "sato" and "suzuki", with the ids the store gave them) whom the request can run as.
#pragma once

#include <vector>

#include "model/library_store.h"
#include "model/records.h"
#include "tests/model/model_fixture.h"

class RecordFixture : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        HPersist* list = store.CreateObject("List");
        ASSERT_EQ(store.SetRootChild("Users", list), 1);
        userList = AsCollection(list);
        AddNamedObject("Users", list);
        for (const char* name : {"sato", "suzuki"}) {
            HPersist* user = store.CreateObject("Object");
            ASSERT_TRUE(userList->AddTail(user));
            user->SetProperty("Name", name);
            ids.push_back(static_cast<int32_t>(user->GetID()));
            users.users.insert(ids.back());
        }
        library = Number(MakeLibrary("Orders"));
        ASSERT_NE(CreateRecordInDatabase(GetDatabaseInner(library, false), 0), nullptr);
    }
    // Who the request runs as: 0 a guest, 1 or 2 one of the users.
    void As(int32_t who) {
        users.current = who == 0 ? 0 : Id(who);
        users.currentObject = who == 0 ? nullptr : User(who);
    }
    // The request time, seconds after kModelNow.
    void At(int32_t seconds) { SetRequestTime(kModelNow + seconds); }
    int32_t Id(int32_t who) const { return ids[static_cast<size_t>(who - 1)]; }
    HObject* User(int32_t who) { return userList->GetByID(Id(who)); }
    // The library's content root and record 1, fetched afresh (for writing).
    HObject* Inner() { return GetDatabaseInner(library, false); }
    HDBRecord* Record() { return dynamic_cast<HDBRecord*>(GetRecord(Inner(), 1)); }

    HCollection* userList = nullptr;
    std::vector<int32_t> ids;
    int32_t library = 0;
};
