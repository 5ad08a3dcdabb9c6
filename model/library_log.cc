// A library's log settings: the "Log" child of its content root.
#include "model/library_log.h"

#include "model/library_entries.h"
#include "model/library_root.h"
#include "model/library_services.h"
#include "model/library_store.h"
#include "objstore/object.h"
#include "tktools/exceptions.h"

namespace {

// Reads a library's switches for logged operations from its content root and writes system-log
// entries about a library. The settings lookups go through the library's store opened by
// WriteInner, while the system log needs only the main store's entry for the name. The order of
// this table is what LibraryLogKinds hands out.
const char* const kLogKinds[] = {"RecordList", "RecordView",  "Totaling",   "AddRecord",       "EditRecord",
                                 "DeleteRecord", "Replace",   "ReLookup",   "FileIO",          "MailRecord",
                                 "RecordCopy", "AddRecordComment", "DeleteRecordComment"};

}  // namespace

bool HDBLibraryLogConf::IsOn(const char* key) { return GetProperty(key).AsInt() != 0; }

std::span<const char* const> LibraryLogKinds() { return kLogKinds; }

HDBLibraryLogConf* GetLibraryLogConf(int32_t library) {
    return dynamic_cast<HDBLibraryLogConf*>(GetChildOfClass(WriteInner(library), "Log", HDBLibraryLogConf::kClassTag));
}

HDBLibraryLogConf* GetOrCreateLibraryLogConf(int32_t library) {
    auto* conf = dynamic_cast<HDBLibraryLogConf*>(
        GetOrCreateChild(WriteInner(library), "Log", HDBLibraryLogConf::kClassTag));
    // The cast gives null for a child of another class as well, so the caller never gets a null
    // pointer.
    if (conf == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return conf;
}

HObject* WriteLibrarySystemLog(int32_t operation, int32_t library) {
    try {
        // Stays empty when the lookup below throws; the inner catch keeps that failure from the
        // outer one, which would give up the whole entry.
        HValue name;
        try {
            name = GetDatabaseEntry(library)->GetProperty("Name");
        } catch (const HException&) {
        }
        HObject* entry = HDBLibraryServices::Require().WriteSystemLog(operation);
        entry->SetProperty("DID", library);
        entry->SetProperty("DatabaseName", name);
        return entry;
    } catch (const HException&) {
        return nullptr;
    }
}
