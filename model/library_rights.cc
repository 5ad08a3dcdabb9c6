// The access gate's questions answered from the rights objects.
#include "model/library_rights.h"

#include "model/access.h"
#include "model/library_entries.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/record_indexes.h"
#include "model/records.h"
#include "objstore/object_lookups.h"

namespace {

// Rights that are not in force deny, as rights that deny full rights do.
bool DeniesFullRights(HDBBaseAccess* access) {
    return access != nullptr && (access->IsValid() == 0 || access->IsDenied(kRightsFull) != 0);
}

// The gate reads a library before the page that passed it changes the library, and a store keeps
// the mode of its first open for the whole request: the gate opens it as the request declared
// ("rw"), or a record added, changed or locked after it would be dropped at the commit unnoticed.
HObject* GateInner(int32_t library) { return GetDatabaseInner(library, false); }

}  // namespace

bool HDBLibraryRights::IsParentFolderDenied(int32_t library) {
    HObject* folder = GetDatabaseFolder(library);
    return folder != nullptr && DeniesFullRights(GetAccess(folder));
}

bool HDBLibraryRights::IsRecordRightDenied(int32_t library, int32_t bits, int32_t& creatorMask) {
    HDBAccess* access = GetAccess(GateInner(library));
    if (access == nullptr || access->IsDenied(bits) == 0) return false;
    creatorMask = access->GetProperty("Creator").AsInt();
    return true;
}

int32_t HDBLibraryRights::GetRecordCreator(int32_t library, int32_t record) {
    HObject* found = GetRecord(GateInner(library), record);
    return found != nullptr ? found->GetProperty("UID").AsInt() : -1;
}

bool HDBLibraryRights::HasOwnRecords(int32_t library) {
    // The copy is a record-number relation, not a value index: its stored count says it.
    HObject* mine = GetCreatorCopyIndex(GetMyCreatorRecords(GateInner(library)), "Records");
    return mine != nullptr && mine->GetProperty("Count").AsInt() > 0;
}

bool HDBLibraryRights::CanEditDatabase(int32_t library) { return CanEditDatabaseById(library) != 0; }

bool HDBLibraryRights::IsAdvancedDenied(int32_t library, int32_t bit) {
    HDBAdvancedAccess* access = GetAdvancedAccessOfDatabase(library);
    return access != nullptr && (access->IsValid() == 0 || access->IsDenied(bit) != 0);
}

bool HDBLibraryRights::IsFolderDenied(int32_t folder) {
    HCollection* folders = AsCollection(GetChildObject(GetDBRoot(), "Folders", kKindCollection, "List"));
    if (folders == nullptr || folder == 0 || !folders->ContainsID(folder)) return false;
    return DeniesFullRights(GetAccess(folders->GetByID(folder)));
}

bool HDBLibraryRights::CanCreateFolder() { return ::CanCreateFolder() != 0; }

bool HDBLibraryRights::CanCreateDatabase() { return ::CanCreateDatabase() != 0; }
