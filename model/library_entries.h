// The library entries of the main store's "DB" → "Databases" as far as they are reached without
// opening a library's own store: the entry by number, its folder, who may administer it, the
// user's settings of the library model, and the stamp of who did something.
#pragma once

#include <cstdint>

class HObject;

// "DB" → "Databases" (kObjectMissing when absent).
HObject* GetDatabaseList();
// The entry of the library number; HServerException kObjectMissing when there is none.
HObject* GetDatabaseEntry(int32_t library);
// The entry property of a library listed before the CSV import that makes it has finished (1):
// the list says so, with the records committed, until the import or a merge into it ends.
inline constexpr char kImportUnfinished[] = "ImportUnfinished";
// The folder the entry lies in (its link "Parent"), or null.
HObject* GetDatabaseFolder(int32_t library);
// 0 when the entry's "EditAccess" is in force and denies the user any of the full rights 15;
// else 1.
int32_t CanEditDatabase(HObject* entry);
int32_t CanEditDatabaseById(int32_t library);
// The logged-in user's settings: "Profile" → "DB" (made when missing). kNotLoggedIn for a guest.
HObject* GetUserDBProfile();
// Who did something: with a user object its id (long) and "Name"; else with a text the text (the
// id removed); else the logged-in user; with nobody logged in both are removed.
void StampUser(HObject* object, const char* idName, const char* textName, HObject* user = nullptr,
               const char* text = nullptr);
