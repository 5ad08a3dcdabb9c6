// Rights objects: stored masks for everybody ("All"), logged-in users ("User"), guests
// ("Guest"), record creators ("Creator") and single users and groups (values under their ids),
// the test of a right for the request's user, and the operations that set, copy and reset them.
// Bits: records and most objects 1 read, 2 write, 4 create, 8 delete (15 full); fields 1 read,
// 3 read and write; bulk operations 1 CSV, 2 replace, 4 delete all, 8 re-lookup, 16 XML,
// 32 record copy (63); creation 1 folders, 2 libraries. The user and group tables are read
// through HDBUserDirectory.
#pragma once

#include <cstdint>
#include <vector>

#include "objstore/class_registry.h"
#include "objstore/dispatch.h"
#include "objstore/record.h"
#include "tktools/collection.h"

class HDBBaseAccess;
class HProperties;

inline constexpr int32_t kRightRead = 1;
inline constexpr int32_t kRightWrite = 2;
inline constexpr int32_t kRightCreate = 4;
inline constexpr int32_t kRightDelete = 8;
inline constexpr int32_t kRightsFull = 15;
inline constexpr int32_t kFieldRightsFull = 3;
inline constexpr int32_t kAdvancedRightsFull = 63;
inline constexpr int32_t kCreateRightsFull = 3;

// "IDs": the ids that have an entry in a rights object, as long values; empty while the
// object's entries are not current.
class HDBAccessIDs : public HObject, public HVector, public HVectorIterator {
public:
    explicit HDBAccessIDs(HDBBaseAccess& owner) : m_owner(owner) {}
    void* QueryKind(int32_t kind) override;
    int32_t GetCount() override;
    bool IsEmpty() override { return GetCount() == 0; }
    const HValue& GetAt(int32_t index) override;
    HVectorIterator* GetIterator() override;
    bool HasMore() override;
    const HValue& Next() override;

private:
    HDBBaseAccess& m_owner;
    std::vector<int32_t> m_ids;
    size_t m_position = 0;
    HAnswer m_answer;
};

class HDBBaseAccess : public HRecord {
public:
    explicit HDBBaseAccess(HDatabase* store) : HRecord(store) {}

    const HValue& GetProperty(const char* name) override;
    HObject* GetObject(const char* name) override;
    void RemoveProperty(const char* name) override;
    int32_t PrepareSetProperty(const char* name) override;
    // Entries read as absent while they are not current.
    int32_t GetValueCount() override;
    int32_t HasNoValues() override;
    const HValue& GetValue(int32_t id) override;
    int32_t SetValue(int32_t id, const HValue& value) override;
    int32_t RemoveValue(int32_t id) override;
    void RemoveAllValues() override;

    // Nonzero when the request's user lacks any of bits: never during a command-line job or for
    // an administrator; not when "All" holds them; a logged-in user by "User", then by his own
    // and his groups' entries; a guest by "Guest". "Creator" plays no part.
    int32_t IsDenied(int32_t bits);
    int32_t IsReadDenied() { return IsDenied(kRightRead); }
    int32_t IsWriteDenied() { return IsDenied(kRightWrite); }
    int32_t IsCreateDenied() { return IsDenied(kRightCreate); }
    // 1 unless the logged-in user's own entry or one of his groups' (in their order) holds all
    // bits; 1 for a guest and while the entries are not current.
    int32_t IsDeniedByEntries(int32_t bits);
    // 1 when the object is not in force or "Creator" lacks any of bits.
    int32_t IsCreatorDenied(int32_t bits);
    // 1 when in force and "Creator" is nonzero.
    int32_t UsesCreatorRights();
    // Whether the object is in force: "All", "Guest", or (with users in the tables) "User", an
    // entry of an existing user or of a group with users, or "Creator". Computed once until the
    // object changes.
    int32_t IsValid();
    // 0 when "MTime" is earlier than the DB root's "ConnectTime" (both timestamps): the entries
    // predate the last connection of the users and are void. Computed once until the object
    // changes.
    int32_t AreEntriesCurrent();

    // All entries, "User", "Guest" and "Creator" removed; "All" = mask (removed for 0).
    void Reset(int32_t mask);
    // The ids of the stored entries in entry order, current or not.
    std::vector<int32_t> GetEntryIds();
    // Sets an entry text ("All", "User", "Guest", without case) or a nonzero id (a number or a
    // text of digits) to the mask; a zero mask removes it. 1 when set or removed; 0 for another
    // text (nothing changed, but the caller stamps it as a change); -1 for the id 0.
    int32_t SetEntry(const HValue& nameOrId, int32_t mask);

protected:
    ~HDBBaseAccess() override = default;
    const HValue& TrueOrEmpty(bool on) { return m_answer.TrueOrEmpty(on); }
    void ForgetFlags() {
        m_valid = -1;
        m_current = -1;
    }

    HAnswer m_answer;

private:
    int32_t ComputeValid();
    int32_t Mask(const char* name) { return HTarget::GetProperty(name).AsInt(); }
    const HValue& IsValidProperty() { return TrueOrEmpty(IsValid() != 0); }
    const HValue& IsUserValidProperty() { return TrueOrEmpty(AreEntriesCurrent() != 0); }
    const HValue& CountProperty() { return m_answer(GetValueCount()); }

    int32_t m_valid = -1;
    int32_t m_current = -1;
    HDBAccessIDs m_ids{*this};
};

// "Access", "EditAccess" and the children of "AllAccess".
class HDBAccess : public HDBBaseAccess {
public:
    static constexpr const char* kClassTag = "DBAccess";
    explicit HDBAccess(HDatabase* store) : HDBBaseAccess(store) {}
    const char* GetClassTag() override { return kClassTag; }
    const HValue& GetProperty(const char* name) override;

protected:
    ~HDBAccess() override = default;

private:
    template <int32_t Bits>
    const HValue& DenyProperty() { return TrueOrEmpty(IsDenied(Bits) != 0); }
    template <int32_t Bits>
    const HValue& CreatorDenyProperty() { return TrueOrEmpty(IsCreatorDenied(Bits) != 0); }
    const HValue& LoginDenyProperty() { return TrueOrEmpty(IsDeniedByEntries(kRightsFull) != 0); }
    const HValue& IsCreatorValidProperty() { return TrueOrEmpty(UsesCreatorRights() != 0); }
};

// "AdvancedAccess" of a library: the bulk operations.
class HDBAdvancedAccess : public HDBBaseAccess {
public:
    static constexpr const char* kClassTag = "DBAdvancedAccess";
    explicit HDBAdvancedAccess(HDatabase* store) : HDBBaseAccess(store) {}
    const char* GetClassTag() override { return kClassTag; }
    const HValue& GetProperty(const char* name) override;
    // Reset(63).
    void Reset() { HDBBaseAccess::Reset(kAdvancedRightsFull); }

protected:
    ~HDBAdvancedAccess() override = default;

private:
    template <int32_t Bits>
    const HValue& DenyProperty() { return TrueOrEmpty(IsDenied(Bits) != 0); }
};

// "AccessCreate" of the DB root's "System": creating folders (1) and libraries (2).
class HDBCreateAccess : public HDBBaseAccess {
public:
    static constexpr const char* kClassTag = "DBCreateAccess";
    explicit HDBCreateAccess(HDatabase* store) : HDBBaseAccess(store) {}
    const char* GetClassTag() override { return kClassTag; }
    const HValue& GetProperty(const char* name) override;

protected:
    ~HDBCreateAccess() override = default;

private:
    template <int32_t Bits>
    const HValue& DenyProperty() { return TrueOrEmpty(IsDenied(Bits) != 0); }
};

// "AllAccess" of a library: who may use its queries ("Query"), views ("View") and form views
// ("FieldLayout").
class HDBAllAccess : public HTarget {
public:
    static constexpr const char* kClassTag = "DBAllAccess";
    explicit HDBAllAccess(HDatabase* store) : HTarget(store) {}
    const char* GetClassTag() override { return kClassTag; }
    // The child, created as "DBAccess" when missing.
    HDBAccess* GetOrCreateQueryAccess();
    HDBAccess* GetOrCreateViewAccess();
    HDBAccess* GetOrCreateFieldLayoutAccess();

protected:
    ~HDBAllAccess() override = default;
};

// The registrars of the rights classes (held by the model's holder).
struct HDBAccessRegistrars {
    HObjectRegister<HDBAccess> access;
    HObjectRegister<HDBAdvancedAccess> advanced;
    HObjectRegister<HDBCreateAccess> create;
    HObjectRegister<HDBAllAccess> all;
};

// ---- Lookups. A child of another class than the expected one reads as absent (null). ----
HDBAccess* GetAccessChild(HObject* object, const char* name);
// Creates the child as "DBAccess" when missing (raises 501/502 as GetChildObject).
HDBAccess* GetOrCreateAccessChild(HObject* object, const char* name);
HDBAccess* GetAccess(HObject* object);
HDBAccess* GetOrCreateAccess(HObject* object);
HDBAllAccess* GetAllAccess(HObject* inner);
HDBAllAccess* GetOrCreateAllAccess(HObject* inner);
HDBAdvancedAccess* GetAdvancedAccess(HObject* inner);
// Creates it reset to 63; converts an older "DBAccess" (in force: 31 where a mask was set and
// for each live user or group entry; not in force: an empty one); another class raises 502.
HDBAdvancedAccess* GetOrCreateAdvancedAccess(HObject* inner);
HDBCreateAccess* GetCreateAccess(HObject* systemSettings);
HDBCreateAccess* GetOrCreateCreateAccess(HObject* systemSettings);

// ---- Tests on an object's "Access"; an object without one allows everything. ----
int32_t CanRead(HObject* object);
int32_t CanWrite(HObject* object);
int32_t CanDelete(HObject* object);
int32_t HasFullRights(HObject* object);
// 1 only when the object has "Access" and its creator mask holds the bit.
int32_t CreatorCanRead(HObject* object);
int32_t CreatorCanWrite(HObject* object);
int32_t CreatorCanDelete(HObject* object);
// 1 when the user may create folders (bit 1) / libraries (bit 2): always without the DB root's
// "System"; without its "AccessCreate" a logged-in user may, a guest only while "CreateAccess"
// is 0; else by the rights object. A guest never creates a library (0 whatever the settings).
int32_t CanCreateFolder();
int32_t CanCreateDatabase();
// 1 when the user may edit the library (canEdit); else 0 when "AllAccess" holds a "Query",
// "View" or "FieldLayout" child that denies full rights; else 1.
int32_t CanUseQueries(HObject* inner, bool canEdit);
int32_t CanUseViews(HObject* inner, bool canEdit);
int32_t CanUseFieldLayouts(HObject* inner, bool canEdit);
// CanRead(object), or the user may edit the library, or ownRecord and CreatorCanRead(object).
int32_t CanReadRecords(HObject* object, bool canEdit, bool ownRecord);

// ---- Changes; each stamps "MTime" on what it changed. ----
// Entries replaced by the values whose names are positive ids with a non-empty value; "All",
// "User" and "Guest" from the values of those names; "Creator" kept.
void SetAccessFromParams(HDBBaseAccess& access, HProperties& values);
// The library's record rights (created with "All" 15): a text "All"/"User"/"Guest"/"Creator" or
// an id; stale entries (with "Creator" and the creator index) are dropped first. The id 0
// changes and stamps nothing. Removing "Creator" removes the library's "CreatorIndex"; setting
// it when there is none builds it from the records. inner must be the root "Database" of its
// store: a library of more than 1000 records is committed and reloaded then, so every object
// of that store fetched before the call must be fetched again.
void SetDatabaseAccessEntry(HObject* inner, const HValue& nameOrId, bool read, bool write, bool create, bool del);
// A field's or another object's rights (created with "All" 3): mask 3 with write, 1 with read.
void SetObjectAccessEntry(HObject* object, HObject* inner, const HValue& nameOrId, bool read, bool write);
// The library's bulk-operation rights (created with "All" 63).
void SetAdvancedAccessEntry(HObject* inner, const HValue& nameOrId, int32_t mask);
// The creation rights of the DB root's "System" (created with "All" 3, or "User" 3 when
// "CreateAccess" is set).
void SetCreateAccessEntry(const HValue& nameOrId, bool folder, bool library);
// Copies "All", "User", "Guest", "Creator", the entries and "MTime" of source's "Access" onto
// destination's (made when missing); nothing when the source has none.
void CopyAccess(HObject* destination, HObject* source);
// The child's "DBAccess" reset to mask and stamped; nothing without one.
void ResetAccessChild(HObject* object, const char* name, int32_t mask);
// The "Access" of every member of the child list reset to mask and stamped.
void ResetAccessOfItems(HObject* object, const char* list, int32_t mask);
// Every rights object of a library back to its default.
void ResetAccessSettings(HObject* inner);
// The record rights a new library starts with, until its managers set them: the logged-in user
// who makes it every right (an entry of his id), other logged-in users read and add, each
// record's creator reads, changes and deletes it, guests (where the installation lets them in)
// read; nobody else. Replaces whatever "Access" the library had and stamps it. A library stored
// without "Access" keeps the older meaning (everybody everything).
void SetNewLibraryRights(HObject* inner);

// ---- The same by library number (the content root opened for writing, or for reading by the
// tests). 501 for an unknown library; 401 when its store cannot be opened. ----
HDBAllAccess* GetAllAccessOfDatabase(int32_t library);
HDBAllAccess* GetOrCreateAllAccessOfDatabase(int32_t library);
HDBAdvancedAccess* GetAdvancedAccessOfDatabase(int32_t library);
HDBAdvancedAccess* GetOrCreateAdvancedAccessOfDatabase(int32_t library);
int32_t CanReadRecordsOfDatabase(int32_t library, bool ownRecord);
// Whether the current user may read the record of the library (inner its content root): the
// library's record rights, with his own records read by the creator rights.
bool CanReadRecordOf(int32_t library, HObject* inner, HObject* record);
// The library whose open store holds object; 1 for an object of no library store.
int32_t CanReadRecordsOfObject(HObject* object, bool ownRecord);
int32_t CanUseQueriesOfDatabase(int32_t library);
int32_t CanUseViewsOfDatabase(int32_t library);
int32_t CanUseFieldLayoutOfDatabase(int32_t library);
void SetDatabaseAccessEntry(int32_t library, const HValue& nameOrId, bool read, bool write, bool create, bool del);
// The field of "Fields" by id (kObjectMissing when absent).
void SetFieldAccessEntry(int32_t library, int32_t field, const HValue& nameOrId, bool read, bool write);
// Nothing for an object of no library store.
void SetObjectAccessEntry(HObject* object, const HValue& nameOrId, bool read, bool write);
void SetAdvancedAccessEntry(int32_t library, const HValue& nameOrId, int32_t mask);
// Removes the library's "CreatorIndex".
void RemoveCreatorIndex(HObject* inner);
