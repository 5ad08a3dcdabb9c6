// Library entries reached through the main store.
#include "model/library_entries.h"

#include "model/access.h"
#include "model/library_root.h"
#include "model/library_services.h"
#include "model/user_directory.h"
#include "objstore/object_lookups.h"
#include "objstore/relation.h"
#include "objstore/target.h"
#include "tktools/exceptions.h"

// Finds library entries by going down from the store's root to the list and picking an item by
// library number. The folder and edit-right lookups start from such an entry. The profile and the
// fallback of the stamp ask the user directory who is logged in.
HObject* GetDatabaseList() { return GetChildObject(GetDBRoot(), "Databases", kKindCollection, nullptr); }

HObject* GetDatabaseEntry(int32_t library) { return GetListItemById(GetDatabaseList(), library, kKindTarget); }

HObject* GetDatabaseFolder(int32_t library) {
    return AsTarget(GetDatabaseEntry(library))->FindRelation("Parent", RelationKind::Member);
}

int32_t CanEditDatabase(HObject* entry) {
    HDBAccess* access = GetAccessChild(entry, "EditAccess");
    // A missing or invalid access object gives 1; only a valid one that denies gives 0.
    return access != nullptr && access->IsValid() && access->IsDenied(kRightsFull) ? 0 : 1;
}

int32_t CanEditDatabaseById(int32_t library) { return CanEditDatabase(GetDatabaseEntry(library)); }

HObject* GetUserDBProfile() {
    // Must come before the lookups below, which make a missing "DB" child.
    if (HDBUserDirectory::Require().GetCurrentUserId() == 0) throw HServerException(HErrorCode::kNotLoggedIn);
    HObject* profile = GetChildObject(HDBLibraryServices::Require().GetSystemObject(), "Profile", kKindTarget, nullptr);
    return GetChildObject(profile, "DB", kKindTarget, "Object");
}

void StampUser(HObject* object, const char* idName, const char* textName, HObject* user, const char* text) {
    if (object == nullptr) return;
    // The fallback needs both to be null: an empty text is not null and is stored as the name.
    if (user == nullptr && text == nullptr) user = HDBUserDirectory::Require().GetCurrentUser();
    if (user != nullptr) {
        object->SetProperty(idName, static_cast<int32_t>(user->GetID()));
        object->SetProperty(textName, HValue(user->GetProperty("Name")));
    } else if (text != nullptr) {
        // An id left from an earlier stamp would contradict the new text.
        object->RemoveProperty(idName);
        object->SetProperty(textName, text);
    } else {
        object->RemoveProperty(idName);
        object->RemoveProperty(textName);
    }
}
