// The stand-ins of app/stand_ins.h: the drops written to the system log.
#include "app/stand_ins.h"

#include "model/library_store.h"
#include "objstore/object.h"
#include "server/db_system.h"
#include "server/system_log.h"

void HDBNotifierStandIn::Drop(int32_t library, const char* event) {
    if (HObject* entry = WriteLibrarySystemLog(kSyslogMailError, library)) {
        entry->SetProperty("MailError", ToInt(HErrorCode::kNotBuilt));
        entry->SetProperty("Factor", event);
    }
}
