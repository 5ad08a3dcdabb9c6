// The functions through which the access pages' arguments become rights of the library model:
// a library's rights, advanced rights and a field's rights, the whole-object rights of queries,
// views, form views and folders, the right to create, and the per-user rights that an access
// page keeps in the request while it is edited. "Command", "Database", "Field" and the other
// page objects dispatch their script names to these. Each returns nothing; a key argument of
// type string names an entry ("All", "User", "Guest", "Creator"), any other is an id.
#pragma once

#include <cstdint>

class HArgs;
class HCGIArgs;
class HValue;

// "Database": the library entry of key from "Read", "Write", "Create", "Delete" (non-zero =
// granted; all zero removes it); every "UID" full rights; the entry removed.
void SetDatabaseAccess(HCGIArgs& request, int32_t library, const HValue& key);
void AddDatabaseAccess(HCGIArgs& request, int32_t library);
void DeleteDatabaseAccess(int32_t library, const HValue& key);
// The advanced entry from "CSV", "Replace", "DeleteAll", "ReLookup", "XML", "RecordCopy"; every
// "UID" all six; the entry removed.
void SetAdvancedDatabaseAccess(HCGIArgs& request, int32_t library, const HValue& key);
void AddAdvancedDatabaseAccess(HCGIArgs& request, int32_t library);
void DeleteAdvancedDatabaseAccess(int32_t library, const HValue& key);
// "Field": the field entry from "Read", "Write"; every "UID" read and write; removed. 501 for a
// field the library lacks.
void SetFieldAccess(HCGIArgs& request, int32_t library, int32_t field, const HValue& key);
void AddFieldAccess(HCGIArgs& request, int32_t library, int32_t field);
void DeleteFieldAccess(int32_t library, int32_t field, const HValue& key);

// The whole-object rights of one query, view or form view, or of all of them when the object
// argument is "all" (any letter case), refilled from the access form ("All", "User", "Guest",
// and the arguments named by positive ids); the library stamped. 501 for an unknown item.
enum class HAccessObjectKind { kQuery, kView, kFormView };
void SetObjectsAccess(HCGIArgs& request, HAccessObjectKind kind);
// A folder's rights ("ID") from the access form, passed on to its sub-folders.
void SetFolderAccess(HCGIArgs& request);
// A feed's rights from the access form; nothing when the library has no such feed.
void SetFeedAccessFromForm(HCGIArgs& request, int32_t library, int32_t feed);

// A library's managers: its entry's "EditAccess" (created when missing) emptied and refilled
// from the access form. kObjectMissing for no such library; kManagerNobody when the result
// names nobody; kManagerLockout when "Admin" is empty and the result denies the current user
// full rights. Nothing is undone on failure: the request then commits nothing.
void SetDatabaseManagers(HCGIArgs& request, int32_t library);
// The managers of a library just made from a CSV file or a template: for a logged-in user, by
// SetDatabaseManagers when the request carries rights arguments ("All", "User", "Guest" or a
// positive id), otherwise the user alone with full rights, so that the library never stays
// open to every user's design. A guest's library is left as it is. Raises as SetDatabaseManagers.
void SetNewDatabaseManagers(HCGIArgs& request, int32_t library);

// "Command": "Create" as the DB root's "System" property "CreateAccess"; the creation entry of
// key from "CreateFolder", "CreateLib"; every "UID" both; the entry removed.
void SetCreater(HCGIArgs& request);
void SetCreateAccess(HCGIArgs& request, const HValue& key);
void AddCreateAccess(HCGIArgs& request);
void DeleteCreateAccess(const HValue& key);

// The rights of one access page held in the request's arguments: the level constants, "Level"
// (15 when empty), and the bits of "Level" granted to every "AID" (with "Add") or revoked from
// every "RID" (with "Remove"); without either and with "DR" 0, the rights of the template's
// object variable "a" are loaded into the arguments first.
void UpdateAccessLevel(HCGIArgs& request);
