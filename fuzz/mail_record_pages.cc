// Arbitrary argument sets into the methods of "MailRecord": each input line "name=value" is a
// request argument, each line "!Method=a|b" calls the method with those template arguments, in
// input order. An argument "key" is the draft key the last "MakeDraft" answered; "#n" in a value
// stands for the n-th field's id. Every failure must be one of the documented codes; the settings
// and the drafts are emptied before each input, so memory stays bounded however long the run.
// Nothing connects: a port that would pass its check is emptied before a server form (which
// then stops at the empty port), and the settings are never switched on, so the import and the
// deletion on the server stop before their connection.
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/library_world.h"
#include "mail/mail_record_command.h"
#include "mail/mail_record_conf.h"
#include "model/fields.h"
#include "model/folders.h"
#include "model/library_entries.h"
#include "model/library_store.h"
#include "pages/form_readers.h"
#include "server/cgi_args.h"
#include "server/db_system.h"
#include "tktools/args.h"

namespace fuzz_mail_record_pages {

using C = HErrorCode;

std::set<int32_t> MailRecordPageCodes() {
    std::set<int32_t> codes;
    for (C code : {C::kObjectMissing, C::kObjectNotCreated, C::kInputInvalid, C::kNameEmpty, C::kMailFieldRepeated,
                   C::kMailImportNotSet, C::kMailFromFieldType, C::kMailSubjectFieldType, C::kMailDateFieldType,
                   C::kMailHeaderFieldType, C::kMailContentFieldType, C::kMailFileFieldType,
                   C::kMailSourceFieldType})
        codes.insert(static_cast<int32_t>(code));
    return codes;
}

// A logged-in user's request over a library with one field of each type.
struct MailRecordWorld : fuzz::HRequestWorld {
    MailRecordWorld() : HRequestWorld("mail_record_pages_fuzz", true) {
        HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
        entry->SetProperty("Name", "Inbox");
        library = static_cast<int32_t>(entry->GetID());
        HObject* inner = CreateDatabaseInner(entry);
        for (int32_t type = 0; type < kFieldTypeCount; ++type)
            fields.push_back(static_cast<int32_t>(CreateField(inner, static_cast<FieldType>(type))->GetID()));
        command.Attach(&system);
    }
    HDBMailRecordRegistrars mailRecordRegistrars;
    HDBMailRecordCommand command;
    int32_t library = 0;
    std::vector<int32_t> fields;
};

bool IsServerForm(const std::string& method) { return method == "SetServerConfToDraft" || method == "EditServerConf"; }

}  // namespace fuzz_mail_record_pages

FUZZ_TARGET(mail_record_pages) {
    using namespace fuzz_mail_record_pages;
    if (size > 8192) return 0;
    static MailRecordWorld* world = new MailRecordWorld;
    static const std::set<int32_t> documented = MailRecordPageCodes();
    HRequest& request = world->server.GetRequest();
    HCGIArgs& args = request.GetArgs();
    args.RemoveAll();
    args.Add("DID").SetValue(LongValue(world->library));
    RemoveMailRecordConf(GetDatabaseInner(world->library, false));
    world->system.GetObject("Profile")->RemoveObject("Draft");

    std::string key;
    fuzz::ForEachInputLine(std::string(reinterpret_cast<const char*>(data), size), [&](const std::string& name,
                                                                                        const std::string& text) {
        if (name.empty()) return;
        if (name[0] != '!') {
            fuzz::AddArgument(request, name, fuzz::WithFieldIds(world->fields, text));
            return;
        }
        const std::string method = name.substr(1);
        if (IsServerForm(method)) {
            int64_t port = 0;
            if (ParseNonNegative(ValueText(ArgumentValue(args, "POP3port")), port))
                SetArgumentValue(args, "POP3port", HValue::Empty());
        }
        HArgs call;
        fuzz::AddCallArguments(call, world->fields, text, [&](const std::string& part, HValue& value) {
            if (part != "key") return false;
            value.SetString(key.c_str());
            return true;
        });
        fuzz::CallDocumented(world->command, method, call, documented, key);
    });
    request.GetCreatedObjects().Clear();
    return 0;
}
