// A wired process with a users store (three users, one without a mail address), the request
// time fixed in Tokyo's zone, and the library 顧客 open for writing; fields, records and
// notification conditions made through the model. Japanese texts of the tests are written in
// UTF-8 and turned into Shift_JIS by the C library's iconv, independently of the program.
#pragma once

#include <iconv.h>

#include <string>
#include <vector>

#include "mail/notification_conditions.h"
#include "model/fields.h"
#include "model/library_store.h"
#include "model/records.h"
#include "objstore/record.h"
#include "tests/pages/users_fixture.h"
#include "tests/support/days_and_zones.h"

namespace notifytest {

// The UTF-8 text in Shift_JIS (code page 932).
inline std::string Sjis(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return "<no iconv>";
    std::string in = utf8;
    std::string out(in.size() * 2 + 4, '\0');
    char* from = in.data();
    size_t left = in.size();
    char* to = out.data();
    size_t room = out.size();
    size_t result = iconv(cd, &from, &left, &to, &room);
    iconv_close(cd);
    if (result == static_cast<size_t>(-1)) return "<not convertible>";
    out.resize(out.size() - room);
    return out;
}

inline HValue Text(const std::string& text) {
    HValue value;
    value.SetString(text.c_str());
    return value;
}

// 2026-12-14 12:34:56 in Tokyo (a Monday).
inline constexpr time_t kNotifyNow = 1797219296;

class NotifyTest : public pagetest::UsersPageTest {
protected:
    void SetUp() override {
        UsersPageTest::SetUp();
        MakeUsersStore({{"sato", "sato", "pw", "sato@example.com"},
                        {"suzuki", "", "", "suzuki@example.com"},
                        {"nomail", "", "", ""}});
        process.system.OpenForWriting(StoreWriteSlot::Libraries);
        library = MakeLibrary(Sjis("顧客").c_str());
        process.system.SetRequestTime(kNotifyNow);
    }
    int32_t MakeLibrary(const char* name) {
        HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
        entry->SetProperty("Name", name);
        CreateDatabaseInner(entry);
        return static_cast<int32_t>(entry->GetID());
    }
    HObject* Inner(int32_t number = 0) { return GetDatabaseInner(number != 0 ? number : library, false); }
    // A field of the type named name with the settings, in the library (default: 顧客).
    HDBField* Field(FieldType type, const std::string& name,
                    const std::vector<std::pair<const char*, HValue>>& settings = {}, int32_t in = 0) {
        HDBField* field = CreateField(Inner(in), type);
        field->SetProperty("Name", name.c_str());
        for (const auto& [key, value] : settings) field->SetProperty(key, value);
        return field;
    }
    static int32_t Id(HObject* object) { return static_cast<int32_t>(object->GetID()); }
    // A new record with the values by field id.
    HRecord* Record(const std::vector<std::pair<int32_t, HValue>>& values, int32_t in = 0) {
        HRecord* record = CreateRecordInDatabase(Inner(in), 0);
        for (const auto& [fid, value] : values) record->SetValue(fid, value);
        return record;
    }
    HDBNotificationConditionList* Conditions() { return GetOrCreateConditionsOfDatabase(library); }
    HDBNotificationCondition* Condition(NotificationConditionType type, int32_t fid = 0) {
        HDBNotificationCondition* condition = Conditions()->AddNew();
        condition->SetType(static_cast<int32_t>(type));
        if (fid != 0) condition->SetFieldId(fid);
        return condition;
    }
    void LogIn(const std::string& name) { process.system.SetLoginUser(User(name), Digest("pw")); }

    ScopedZone zone{"JST-9"};
    int32_t library = 0;
};

}  // namespace notifytest
