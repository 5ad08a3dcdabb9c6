// The access gate that every page template passes ("System" method "Access" with up to three
// texts), and the database administrator's gate. The gate picks the rights object, the right
// bits and the error; the rights themselves are the library model's.
//
// Direction: the library model (a layer above) implements HLibraryRights over its rights
// objects and app/ installs it (SetLibraryRights); a check that needs it while the slot is
// empty raises kNotWired.
#pragma once

#include <cstdint>

class HArgs;
class HDBSystem;

// What the gate asks of the library model. Libraries are named by number, folders by object
// identifier; "the user" is the request's (a guest when nobody is logged in).
class HLibraryRights {
public:
    virtual ~HLibraryRights() = default;
    // Raises kObjectMissing when there is no library of that number. True when the folder that
    // holds the library has a rights object that is not in force or denies the user full
    // rights (15); false without a folder or without rights on it.
    virtual bool IsParentFolderDenied(int32_t library) = 0;
    // The library's record rights ("Access" of its content root): false when it has none or it
    // grants all of bits; otherwise true, with creatorMask its "Creator" mask.
    virtual bool IsRecordRightDenied(int32_t library, int32_t bits, int32_t& creatorMask) = 0;
    // The "UID" of the library's record of that number; -1 when there is no such record.
    virtual int32_t GetRecordCreator(int32_t library, int32_t record) = 0;
    // Whether the library files a record under the user as its creator (its creator copies);
    // false for a guest or a library without creator rights.
    virtual bool HasOwnRecords(int32_t library) = 0;
    // Whether the user may administer the library (its "EditAccess").
    virtual bool CanEditDatabase(int32_t library) = 0;
    // The library's bulk-operation rights ("AdvancedAccess"): false when it has none; true when
    // they are not in force or deny the bit.
    virtual bool IsAdvancedDenied(int32_t library, int32_t bit) = 0;
    // The folder of that identifier in the DB root's "Folders": false when there is none or it
    // has no rights object; true when they are not in force or deny full rights (15).
    virtual bool IsFolderDenied(int32_t folder) = 0;
    // Whether the user may create folders / libraries.
    virtual bool CanCreateFolder() = 0;
    virtual bool CanCreateDatabase() = 0;
};

// The process's rights (null: none installed).
void SetLibraryRights(HLibraryRights* rights);
HLibraryRights* GetLibraryRights();

// The database administrator's gate: kNotDatabaseAdmin when the setting is usable and does not
// admit the user; the page name "DBLoginAdmin" unless the "DBAdmin" cookie passes (or no
// password is set), committing the request and closing the session first when a login form was
// just sent ("_System").
void RequireDBAdmin(HDBSystem& system);

// "Access" (a1, a2, a3): returns when allowed; otherwise raises the page name "DBLogin" or
// "DBLoginAdmin", or the error of the check that failed (see access_gate.cc for the table).
void CheckAccess(HDBSystem& system, HArgs& args);

// The same decisions for a library that pages list or link to, without raising: whether the
// request's user may read its records (the row "Read" "Database"; a guest whose rights come only
// from being a creator may not), and whether he may change its design (the row "Write"
// "Database"). kObjectMissing when there is no library of that number; kNotWired without rights.
bool MayReadLibrary(HDBSystem& system, int32_t library);
bool MayDesignLibrary(HDBSystem& system, int32_t library);
// Whether the user may read the library and run its bulk operation of that name ("Replace",
// "DeleteAll", "ReLookup", "CSV", "RecordCopy"; without case), as the rows "Read" "Database" and
// "Advanced" name decide together; false for another name. kObjectMissing, kNotWired as above.
bool MayUseBulkOperation(HDBSystem& system, int32_t library, const char* name);
// Whether the user may use that right ("Read", "Write", "Create", "Delete"; without case) on
// that record of the library, as the gate's row (right, "Record", record) decides: the library's
// creator rights admit the record's creator, never a guest and never for "Create"; false for
// another name. kObjectMissing, kNotWired as above.
bool MayUseRecordRight(HDBSystem& system, int32_t library, const char* right, int32_t record);
