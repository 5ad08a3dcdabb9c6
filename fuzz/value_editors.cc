// Feeds arbitrary record-form argument sets, and a file part, to the record editor adding a
// record to a real library with one field of each of the eighteen types in turn: only the
// documented input refusals may come out, never a crash or another error.
//
// Input: byte 0 the type position, byte 1 the field's switches (bit 0 required, bit 1 on the
// form, bit 2 seconds shown, bits 3-6 the time-span units, bit 7 link alias); then lines
// "name=value", in whose names "#" stands for the field id; a line "@name=bytes" is an upload
// for the field with that file name.
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "fuzz/fuzz_target.h"
#include "fuzz/library_world.h"
#include "model/field_changes.h"
#include "model/fields.h"
#include "model/folders.h"
#include "model/library_store.h"
#include "model/records.h"
#include "records/record_editor.h"
#include "tests/model/user_table.h"
#include "tests/support/quiet_services.h"

namespace fuzz_value_editors {

using fuzz::Fail;
using C = HErrorCode;
const std::set<int32_t> kDocumented = {
    static_cast<int32_t>(C::kNameEmpty),          static_cast<int32_t>(C::kNumberInputInvalid),
    static_cast<int32_t>(C::kRecordUrlSchemeNotAllowed), static_cast<int32_t>(C::kTimeSpanPartInvalid),
    static_cast<int32_t>(C::kNextNumberLimit),    static_cast<int32_t>(C::kCalculatorMissing),
    static_cast<int32_t>(C::kInvalidDate),        static_cast<int32_t>(C::kInvalidTime),
    static_cast<int32_t>(C::kInvalidDateTime),    static_cast<int32_t>(C::kNotImageFileName),
    static_cast<int32_t>(C::kUploadNameInvalid),  static_cast<int32_t>(C::kFileWriteFailed),
    static_cast<int32_t>(C::kFileCopyFailed),     static_cast<int32_t>(C::kUploadCutShort),
    static_cast<int32_t>(C::kRecordNumberLimit),
};

// A guest's request (the user table answers user 10) over one library; the notification and
// the log, the layers above, are the quiet ones the editor must still reach.
struct World : fuzz::HRequestWorld {
    World() : HRequestWorld("value_editors_fuzz", false) {
        HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
        CreateDatabaseInner(entry);
        library = static_cast<int32_t>(entry->GetID());
        users.users = {10};
        users.current = 10;
        HDBNotifier::Install(&notifier);
        HDBOperationLog::Install(&log);
    }
    HDBQuietNotifier notifier;
    HDBQuietOperationLog log;
    HUserTable users;
    int32_t library = 0;
};

}  // namespace fuzz_value_editors

FUZZ_TARGET(value_editors) {
    using namespace fuzz_value_editors;
    if (size < 2 || size > 4096) return 0;
    static World* world = new World;
    HRequest& request = world->server.GetRequest();
    request.GetArgs().RemoveAll();
    request.GetUploads().RemoveAll();

    HObject* inner = GetDatabaseInner(world->library, false);
    const int32_t flags = data[1];
    HDBField* field = CreateField(inner, static_cast<FieldType>(data[0] % 18));
    field->SetProperty("Necessary", LongValue(flags & 1));
    field->SetProperty("Second", LongValue((flags >> 2) & 1));
    field->SetProperty("UnitDay", LongValue((flags >> 3) & 1));
    field->SetProperty("UnitHour", LongValue((flags >> 4) & 1));
    field->SetProperty("UnitMinute", LongValue((flags >> 5) & 1));
    field->SetProperty("UnitSecond", LongValue((flags >> 6) & 1));
    field->SetProperty("Alias", LongValue((flags >> 7) & 1));
    const std::string fid = std::to_string(field->GetID());

    fuzz::ForEachInputLine(std::string(reinterpret_cast<const char*>(data) + 2, size - 2),
                           [&](std::string name, const std::string& text) {
                               if (!name.empty() && name[0] == '@') {
                                   world->ReadUpload(fid, name.substr(1), text);
                                   return;
                               }
                               for (size_t at = name.find('#'); at != std::string::npos;
                                    at = name.find('#', at + fid.size()))
                                   name.replace(at, 1, fid);
                               fuzz::AddArgument(request, name, text);
                           });

    try {
        HDBTolvaRecordEditor(world->library, request).AddRecord();
    } catch (const HServerException& e) {
        if (!kDocumented.contains(e.GetCode())) {
            std::fprintf(stderr, "undocumented error %d\n", e.GetCode());
            Fail();
        }
    }
    // One field at a time, so that every input meets only its own field.
    DeleteField(world->library, static_cast<int32_t>(field->GetID()));
    world->RunFileActions(kDocumented);
    return 0;
}
