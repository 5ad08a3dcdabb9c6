// A wired process with a users store (two users with mail addresses, one without), the request
// time fixed, and one library open for writing whose fields the tests make; the library's
// mail-import settings and a draft of them (kept in the main store, as the settings pages keep
// it in a draft store) for the request whose "DID" names the library.
#pragma once

#include <string>
#include <vector>

#include "mail/mail_record_conf.h"
#include "model/field_types.h"
#include "model/fields.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "objstore/object_lookups.h"
#include "tests/pages/users_fixture.h"
#include "tests/support/raised_code.h"

namespace importtest {

// 2026-12-14 12:34:56 UTC.
inline constexpr time_t kImportNow = 1797251696;

class ImportTest : public pagetest::UsersPageTest {
protected:
    void SetUp() override {
        UsersPageTest::SetUp();
        MakeUsersStore({{"sato", "sato", "pw", "Sato@Example.com"},
                        {"suzuki", "", "", "suzuki@example.com"},
                        {"nomail", "", "", "  "}});
        process.system.OpenForWriting(StoreWriteSlot::Libraries);
        process.system.SetRequestTime(kImportNow);
        library = MakeLibrary("inbox");
        Args().Add("DID").SetValue(LongValue(library));
    }
    int32_t MakeLibrary(const char* name) {
        HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
        entry->SetProperty("Name", name);
        CreateDatabaseInner(entry);
        return static_cast<int32_t>(entry->GetID());
    }
    HObject* Inner() { return GetDatabaseInner(library, false); }
    int32_t Field(FieldType type) { return static_cast<int32_t>(CreateField(Inner(), type)->GetID()); }
    void DeleteField(int32_t fid) { ASSERT_TRUE(AsCollection(Inner()->GetObject("Fields"))->RemoveByID(fid)); }
    // The field's stored type changed, as the library's objects are loaded anew.
    void RetypeField(int32_t fid, FieldType type) {
        GetFieldById(Inner(), fid)->SetProperty("Type", FieldTypeName(type));
        ASSERT_EQ(FlushDatabase(library), 1);
    }
    HDBMailRecordConf* Conf() { return GetOrCreateMailRecordConf(library); }
    // The settings loaded anew from the committed store.
    HDBMailRecordConf* ReloadedConf() {
        EXPECT_EQ(FlushDatabase(library), 1);
        return Conf();
    }
    HDBMailRecordConfDraft* Draft() {
        HObject* system = GetChildObject(process.system.GetObject("DB"), "System", kKindTarget, "Object");
        return dynamic_cast<HDBMailRecordConfDraft*>(
            GetChildObject(system, "MailRecordDraft", 0, HDBMailRecordConfDraft::kClassTag));
    }
    // "ConnectTime" of the DB root, seconds from now.
    void ConnectAt(int32_t offset) {
        HValue when;
        when.SetTimeStamp(kImportNow + offset);
        GetDBRoot()->SetProperty("ConnectTime", when);
    }
    // The admitted entries as "u<id>" and "a<address>", in list order, joined by "|".
    static std::string Admitted(HDBMailRecordConf* conf) {
        std::string out;
        HDBMailRecordAdmittedList* list = conf->GetAdmitted();
        for (int32_t i = 0; i < list->GetCount(); ++i) {
            auto* entry = dynamic_cast<HDBMailRecordAdmitted*>(list->GetByID(static_cast<int32_t>(list->GetIDAt(i))));
            out += entry->IsUserEntry() ? "u" + std::to_string(entry->GetUserId()) : "a" + std::string(entry->GetAddress());
            out += "|";
        }
        return out;
    }
    // The header mappings as "<fid>:<header>", joined by "|".
    static std::string Headers(HDBMailRecordConf* conf) {
        std::string out;
        HDBMailRecordFieldConfList* list = conf->GetFieldHeaders();
        for (int32_t i = 0; i < list->GetCount(); ++i) {
            auto* row = dynamic_cast<HDBMailRecordFieldConf*>(list->GetByID(static_cast<int32_t>(list->GetIDAt(i))));
            out += std::to_string(row->GetFieldId()) + ":" + row->GetHeader() + "|";
        }
        return out;
    }
    static std::string KeptUIDs(HDBMailRecordConf* conf) {
        std::string out;
        HVector* list = conf->GetKeptUIDs();
        for (int32_t i = 0; i < list->GetCount(); ++i) out += std::string(list->GetAt(i).AsString()) + "|";
        return out;
    }

    int32_t library = 0;
};

}  // namespace importtest
