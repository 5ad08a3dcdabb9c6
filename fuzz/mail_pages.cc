// Arbitrary argument sets into the methods of "Mail": each input line "name=value" is a request
// argument, each line "!Method=a|b" calls the method with those template arguments, in input
// order. An argument "rec" is the library's record object, "list" a vector of field ids, "key"
// the draft key the last "MakeDraft" answered; "#n" in a value stands for the n-th field's id.
// Every failure must be one of the documented codes; the draft and the conditions are emptied
// before each input, so memory stays bounded however long the run. "SetServer" is called with
// no SMTP host only: a fuzz run connects to nothing.
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/library_world.h"
#include "mail/mail_command.h"
#include "mail/notification_conditions.h"
#include "model/fields.h"
#include "model/folders.h"
#include "model/library_entries.h"
#include "model/library_store.h"
#include "model/records.h"
#include "objstore/record.h"
#include "pages/form_readers.h"
#include "server/cgi_args.h"
#include "server/db_system.h"
#include "tktools/args.h"
#include "tktools/collection.h"

namespace fuzz_mail_pages {

using C = HErrorCode;

std::set<int32_t> MailPageCodes() {
    std::set<int32_t> codes;
    for (C code : {C::kObjectMissing, C::kObjectNotCreated, C::kInputInvalid, C::kNameEmpty,
                   C::kNotificationAddressDigits, C::kNotificationRecipientLimit, C::kNotificationNameTaken,
                   C::kNotificationConditionDuplicate, C::kNotificationSubjectEmpty, C::kNotificationNumberInvalid,
                   C::kInvalidDate, C::kInvalidTime, C::kInvalidDateTime, C::kTimeSpanPartInvalid,
                   C::kDaySpanCountInvalid, C::kDaySpanOutOfRange})
        codes.insert(static_cast<int32_t>(code));
    return codes;
}

// A logged-in user's request over a library with one field of each type and one record.
struct MailWorld : fuzz::HRequestWorld {
    MailWorld() : HRequestWorld("mail_pages_fuzz", true) {
        HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
        entry->SetProperty("Name", "Shop%L");
        library = static_cast<int32_t>(entry->GetID());
        HObject* inner = CreateDatabaseInner(entry);
        for (int32_t type = 0; type < kFieldTypeCount; ++type) {
            HDBField* field = CreateField(inner, static_cast<FieldType>(type));
            field->SetProperty("Name", "<F>");
            fields.push_back(static_cast<int32_t>(field->GetID()));
        }
        HRecord* made = CreateRecordInDatabase(inner, 0);
        made->SetValue(fields[0], TextValue("<b>&amp;"));
        made->SetProperty("Comment", "x < y");
        record = made->GetProperty("RNumber").AsInt();
        command.Attach(&system);
    }
    HDBNotificationRegistrars notificationRegistrars;
    HDBMailCommand command;
    int32_t library = 0;
    int32_t record = 0;
    std::vector<int32_t> fields;
};

}  // namespace fuzz_mail_pages

FUZZ_TARGET(mail_pages) {
    using namespace fuzz_mail_pages;
    if (size > 8192) return 0;
    static MailWorld* world = new MailWorld;
    static const std::set<int32_t> documented = MailPageCodes();
    HRequest& request = world->server.GetRequest();
    HCGIArgs& args = request.GetArgs();
    args.RemoveAll();
    args.Add("DID").SetValue(LongValue(world->library));
    HObject* inner = GetDatabaseInner(world->library, false);
    inner->RemoveObject("Notification");
    world->system.GetObject("Profile")->RemoveObject("Draft");
    HObject* record = GetRecord(inner, world->record);

    static const char* const kListed[] = {"1", "2", "abc"};
    HNameList listed(kListed);
    std::string key;
    fuzz::ForEachInputLine(std::string(reinterpret_cast<const char*>(data), size), [&](const std::string& name,
                                                                                        const std::string& text) {
        if (name.empty()) return;
        if (name[0] != '!') {
            fuzz::AddArgument(request, name, fuzz::WithFieldIds(world->fields, text));
            return;
        }
        const std::string method = name.substr(1);
        if (method == "SetServer") SetArgumentValue(args, "SMTP", HValue::Empty());
        HArgs call;
        fuzz::AddCallArguments(call, world->fields, text, [&](const std::string& part, HValue& value) {
            if (part == "rec")
                value.SetPointer(record);
            else if (part == "list")
                value.SetPointer(static_cast<HObject*>(&listed));
            else if (part == "key")
                value.SetString(key.c_str());
            else
                return false;
            return true;
        });
        fuzz::CallDocumented(world->command, method, call, documented, key);
    });
    request.GetCreatedObjects().Clear();
    return 0;
}
