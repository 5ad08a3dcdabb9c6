// The rights operations by library number: each opens the library's content root and runs the
// operation on it; and the change of a library's record rights, which may build the creator
// index (model/index_rebuild.h, built on the rights).
#include "model/access.h"
#include "model/index_rebuild.h"
#include "model/library_entries.h"
#include "model/library_root.h"
#include "model/library_services.h"
#include "model/library_store.h"
#include "model/user_directory.h"
#include "objstore/object_lookups.h"

namespace {

// A result of 0 means the object lies in no library store; callers test for it before they use the
// number.
int32_t LibraryOf(HObject* object) {
    return HDBLibraryServices::Require().FindLibraryOfObject(object);
}

}  // namespace

void SetDatabaseAccessEntry(HObject* inner, const HValue& nameOrId, bool read, bool write, bool create, bool del) {
    HDBAccess* access = GetAccess(inner);
    if (access == nullptr) {
        access = GetOrCreateAccess(inner);
        access->SetProperty("All", kRightsFull);
    }
    // This has to come before the stamp below. A new "MTime" makes the rights object current
    // again, so void entries left in it would count once more, and so would the old creator mask.
    if (!access->AreEntriesCurrent()) {
        access->RemoveProperty("Creator");
        access->RemoveAllValues();
        RemoveCreatorIndex(inner);
    }
    // Read and write without create and delete give 1 + 2 = 3, and all four give 15. With none the
    // mask is 0, which removes the entry instead of storing it.
    int32_t mask = (read ? 1 : 0) + (write ? 2 : 0) + (create ? 4 : 0) + (del ? 8 : 0);
    bool buildCreatorIndex = false;
    // "Creator" is handled here because SetEntry does not know that text: it would return 0 and
    // change nothing. The type is tested first, since nameOrId may also be a numeric id.
    if (nameOrId.GetType() == kValueString && IsName(nameOrId.GetString(), "Creator")) {
        if (mask != 0) {
            access->SetProperty("Creator", mask);
            // An index that is still there is kept. If the stale branch above has removed it, this
            // test finds none and the index is built anew.
            buildCreatorIndex = inner->GetObject("CreatorIndex") == nullptr;
        } else {
            access->RemoveProperty("Creator");
            RemoveCreatorIndex(inner);
        }
    } else if (access->SetEntry(nameOrId, mask) < 0) {
        return;  // the id 0: nothing changed, nothing stamped
    }
    // Both the library and its rights object are stamped, also when SetEntry returned 0 for a text
    // it does not know.
    StampMTime(inner);
    StampMTime(GetAccess(inner));
    if (!buildCreatorIndex) return;
    // Last: a library of more than one batch is committed and reloaded on the way.
    RebuildCreatorIndex(StoreAccessOf(inner), 0);
}

HDBAllAccess* GetAllAccessOfDatabase(int32_t library) { return GetAllAccess(ReadInner(library)); }
// The GetOrCreate variants open the root for writing because they may add the missing child; the
// plain getters only read.
HDBAllAccess* GetOrCreateAllAccessOfDatabase(int32_t library) { return GetOrCreateAllAccess(WriteInner(library)); }
HDBAdvancedAccess* GetAdvancedAccessOfDatabase(int32_t library) { return GetAdvancedAccess(ReadInner(library)); }
HDBAdvancedAccess* GetOrCreateAdvancedAccessOfDatabase(int32_t library) {
    return GetOrCreateAdvancedAccess(WriteInner(library));
}

int32_t CanReadRecordsOfDatabase(int32_t library, bool ownRecord) {
    return CanReadRecords(ReadInner(library), CanEditDatabaseById(library) != 0, ownRecord);
}

bool CanReadRecordOf(int32_t library, HObject* inner, HObject* record) {
    const int32_t uid = HDBUserDirectory::Require().GetCurrentUserId();
    // A guest has the user id 0, and so would match a record whose "UID" reads as 0. The test uid
    // != 0 keeps guests from gaining creator rights that way.
    const bool own = uid != 0 && record->GetProperty("UID").AsInt() == uid;
    return CanReadRecords(inner, CanEditDatabaseById(library) != 0, own) != 0;
}

int32_t CanReadRecordsOfObject(HObject* object, bool ownRecord) {
    int32_t library = LibraryOf(object);
    return library == 0 ? 1 : CanReadRecordsOfDatabase(library, ownRecord);
}

int32_t CanUseQueriesOfDatabase(int32_t library) { return CanUseQueries(ReadInner(library), CanEditDatabaseById(library) != 0); }
int32_t CanUseViewsOfDatabase(int32_t library) { return CanUseViews(ReadInner(library), CanEditDatabaseById(library) != 0); }
int32_t CanUseFieldLayoutOfDatabase(int32_t library) {
    return CanUseFieldLayouts(ReadInner(library), CanEditDatabaseById(library) != 0);
}

void SetDatabaseAccessEntry(int32_t library, const HValue& nameOrId, bool read, bool write, bool create, bool del) {
    SetDatabaseAccessEntry(WriteInner(library), nameOrId, read, write, create, del);
}

void SetFieldAccessEntry(int32_t library, int32_t field, const HValue& nameOrId, bool read, bool write) {
    HObject* inner = WriteInner(library);
    HObject* fields = GetChildObject(inner, "Fields", kKindCollection, nullptr);
    // The field is looked up before any rights are touched, so an unknown id raises without
    // creating an "Access".
    SetObjectAccessEntry(GetListItemById(fields, field, 0), inner, nameOrId, read, write);
}

void SetObjectAccessEntry(HObject* object, const HValue& nameOrId, bool read, bool write) {
    if (LibraryOf(object) == 0) return;
    SetObjectAccessEntry(object, GetOwningInner(object), nameOrId, read, write);
}

void SetAdvancedAccessEntry(int32_t library, const HValue& nameOrId, int32_t mask) {
    SetAdvancedAccessEntry(WriteInner(library), nameOrId, mask);
}

void RemoveCreatorIndex(HObject* inner) {
    if (inner != nullptr) inner->RemoveObject("CreatorIndex");
}
