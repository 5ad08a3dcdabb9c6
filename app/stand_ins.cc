// The stand-ins of app/stand_ins.h: their refusals, the drops written to the system log and the
// version check.
#include "app/stand_ins.h"

#include "model/library_entries.h"
#include "model/library_store.h"
#include "objstore/object.h"
#include "server/db_system.h"
#include "server/system_log.h"

namespace {

// The system-log entry of a drop, with the library's number and name. Neither the notifier nor
// the operation log may fail the change they report: an entry that cannot be written is lost.
HObject* WriteDropEntry(int32_t operation, int32_t library) {
    try {
        HValue name;
        try {
            name = GetDatabaseEntry(library)->GetProperty("Name");
        } catch (const HException&) {
            // A library already deleted keeps its number alone.
        }
        HObject* entry = RequireDBSystem().WriteSystemLog(operation);
        entry->SetProperty("DID", library);
        entry->SetProperty("DatabaseName", name);
        return entry;
    } catch (const HException&) {
        return nullptr;
    }
}

}  // namespace

void HDBNotifierStandIn::Drop(int32_t library, const char* event) {
    if (HObject* entry = WriteDropEntry(kSyslogMailError, library)) {
        entry->SetProperty("MailError", ToInt(HErrorCode::kNotBuilt));
        entry->SetProperty("Factor", event);
    }
}

void HDBOperationLogStandIn::Drop(int32_t library, const char* key) {
    if (HObject* entry = WriteDropEntry(kSyslogLibraryLogDropped, library))
        entry->SetProperty("LogKey", key != nullptr ? key : "");
}


