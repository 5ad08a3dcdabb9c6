// Rights objects and the tests, lookups and changes on them.
#include "model/access.h"

#include <cstdlib>
#include <cstring>

#include "model/library_root.h"
#include "model/user_directory.h"
#include "objstore/database.h"
#include "objstore/object_lookups.h"
#include "tktools/char_class.h"
#include "tktools/exceptions.h"
#include "tktools/property.h"

namespace {

// Every wanted bit must be in the mask: mask 1 against bits 3 gives 1 & 3 = 1, which is not 3, so
// it fails. Rights from separate masks are therefore never added together by this test.
bool Holds(int32_t mask, int32_t bits) { return (mask & bits) == bits; }


}  // namespace

// ---- HDBAccessIDs ----

void* HDBAccessIDs::QueryKind(int32_t kind) {
    // The result travels as void*, so the cast has to select the HVector base here; the caller can
    // only cast back to that same type.
    if (kind == kKindVector) return static_cast<HVector*>(this);
    return HObject::QueryKind(kind);
}

// Entries that are out of date stay stored but are reported as none, here as in GetAt and
// GetIterator.
int32_t HDBAccessIDs::GetCount() { return m_owner.AreEntriesCurrent() ? static_cast<int32_t>(m_owner.GetEntryIds().size()) : 0; }

const HValue& HDBAccessIDs::GetAt(int32_t index) {
    if (!m_owner.AreEntriesCurrent()) return HValue::Empty();
    // The id list is rebuilt on each call, so an indexed loop walks the whole entry list once per
    // step; the iterator builds it once.
    std::vector<int32_t> ids = m_owner.GetEntryIds();
    if (index < 0 || index >= static_cast<int32_t>(ids.size())) return HValue::Empty();
    return m_answer(ids[static_cast<size_t>(index)]);
}

// Takes a snapshot of the ids, so entries may be added or removed during the loop without
// upsetting it. The object is its own iterator: a second GetIterator call restarts the first loop,
// and two loops over it cannot be nested.
HVectorIterator* HDBAccessIDs::GetIterator() {
    m_ids = m_owner.AreEntriesCurrent() ? m_owner.GetEntryIds() : std::vector<int32_t>{};
    m_position = 0;
    return this;
}

bool HDBAccessIDs::HasMore() { return m_position < m_ids.size(); }

const HValue& HDBAccessIDs::Next() {
    if (m_position >= m_ids.size()) return HValue::Empty();
    return m_answer(m_ids[m_position++]);
}

// ---- HDBBaseAccess ----

const HValue& HDBBaseAccess::GetProperty(const char* name) {
    // These names are computed on each request and win over anything the base record would answer
    // for the same name.
    static constexpr HPropertyRow<HDBBaseAccess> kRows[] = {
        {"IsValid", &HDBBaseAccess::IsValidProperty},
        {"IsUserValid", &HDBBaseAccess::IsUserValidProperty},
        {"Count", &HDBBaseAccess::CountProperty},
    };
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)();
    return HRecord::GetProperty(name);
}

HObject* HDBBaseAccess::GetObject(const char* name) {
    // The id list is a member of this rights object, so the pointer lives only as long as the
    // object and is not the caller's to delete.
    if (IsName(name, "IDs")) return &m_ids;
    return HRecord::GetObject(name);
}

// Any change of a mask, an entry or "MTime" can change both answers: they are computed again.
void HDBBaseAccess::RemoveProperty(const char* name) {
    ForgetFlags();
    HRecord::RemoveProperty(name);
}

int32_t HDBBaseAccess::PrepareSetProperty(const char* name) {
    ForgetFlags();
    return HRecord::PrepareSetProperty(name);
}

// The read side hides entries that are out of date. Code that needs them regardless names
// HRecord::GetValue explicitly, as CopyAccess does.
int32_t HDBBaseAccess::GetValueCount() { return AreEntriesCurrent() ? HRecord::GetValueCount() : 0; }

int32_t HDBBaseAccess::HasNoValues() { return AreEntriesCurrent() ? HRecord::HasNoValues() : 1; }

const HValue& HDBBaseAccess::GetValue(int32_t id) {
    return AreEntriesCurrent() ? HRecord::GetValue(id) : HValue::Empty();
}

// User ids and group ids share this one table as keys. Writing does not ask whether the existing
// entries are current, so a caller adding to an old set has to clear it first, as
// SetObjectAccessEntry does.
int32_t HDBBaseAccess::SetValue(int32_t id, const HValue& value) {
    ForgetFlags();
    return HRecord::SetValue(id, value);
}

int32_t HDBBaseAccess::RemoveValue(int32_t id) {
    ForgetFlags();
    return HRecord::RemoveValue(id);
}

void HDBBaseAccess::RemoveAllValues() {
    ForgetFlags();
    HRecord::RemoveAllValues();
}

// Lists the stored ids without asking AreEntriesCurrent; callers for whom age matters test that
// themselves.
std::vector<int32_t> HDBBaseAccess::GetEntryIds() {
    std::vector<int32_t> ids;
    for (auto* p = m_fieldValues.GetHeadPosition(); p; p = p->next)
        ids.push_back(static_cast<int32_t>(m_fieldValues.GetAt(p)->m_fieldId));
    return ids;
}

// Answers 1 for denied. One source must grant all the bits alone: with All = 1 and User = 2, a
// request for 3 is refused. A signed-in user is tested against All, User and then the entries, a
// guest against All and Guest only.
int32_t HDBBaseAccess::IsDenied(int32_t bits) {
    HDBUserDirectory& users = HDBUserDirectory::Require();
    // Command-line jobs and administrators pass before any mask is read, so no setting on the
    // object can lock them out.
    if (users.IsCommandLineJob() || users.IsAdministrator()) return 0;
    if (Holds(Mask("All"), bits)) return 0;
    if (users.GetCurrentUserId() != 0) return Holds(Mask("User"), bits) ? 0 : IsDeniedByEntries(bits);
    return Holds(Mask("Guest"), bits) ? 0 : 1;
}

// Tries the user's own entry, then each group's, and the first that holds all the bits decides. An
// entry of 1 for the user and 2 for a group do not make 3. Guests and entries that are out of date
// are refused.
int32_t HDBBaseAccess::IsDeniedByEntries(int32_t bits) {
    HDBUserDirectory& users = HDBUserDirectory::Require();
    int32_t user = users.GetCurrentUserId();
    if (user == 0 || !AreEntriesCurrent()) return 1;
    // The base method is called directly because the entries were found current above; the
    // override would only repeat that test for each group.
    if (Holds(HRecord::GetValue(user).AsInt(), bits)) return 0;
    for (int32_t group : users.GetUserGroups(user))
        if (Holds(HRecord::GetValue(group).AsInt(), bits)) return 0;
    return 1;
}

// The Creator mask counts only while the rights as a whole are in force.
int32_t HDBBaseAccess::IsCreatorDenied(int32_t bits) { return !IsValid() || !Holds(Mask("Creator"), bits) ? 1 : 0; }

int32_t HDBBaseAccess::UsesCreatorRights() { return IsValid() && Mask("Creator") != 0 ? 1 : 0; }

int32_t HDBBaseAccess::IsValid() {
    // A negative flag means not yet computed; 0 and 1 are kept answers, reused until a change of
    // the object forgets them.
    if (m_valid < 0) {
        m_valid = 0;  // a re-entry while computing reads "not in force"
        m_valid = ComputeValid();
    }
    return m_valid;
}

// Decides whether the settings can matter at all. All and Guest count even where no user exists;
// User, the entries and Creator need at least one user.
int32_t HDBBaseAccess::ComputeValid() {
    if (Mask("All") != 0 || Mask("Guest") != 0) return 1;
    HDBUserDirectory& users = HDBUserDirectory::Require();
    if (!users.HasUsers()) return 0;
    if (Mask("User") != 0) return 1;
    if (!AreEntriesCurrent()) return 0;
    // An entry counts only if somebody can use it: its id is an existing user, or a group that has
    // users. Entries left behind by deleted accounts do not put the rights in force.
    for (int32_t id : GetEntryIds())
        if (users.UserExists(id) || users.GroupHasUsers(id)) return 1;
    return Mask("Creator") != 0 ? 1 : 0;
}

int32_t HDBBaseAccess::AreEntriesCurrent() {
    // Age is judged against the root's ConnectTime, and the answer is kept in m_current because
    // each test on the entries asks for it.
    if (m_current < 0) m_current = IsCurrentSince(this, GetDBRoot()->GetProperty("ConnectTime"));
    return m_current;
}

// Clears the entries and all four masks, then sets All alone; with 0 no mask is left. MTime is not
// stamped here, so callers that need it do so afterwards.
void HDBBaseAccess::Reset(int32_t mask) {
    RemoveAllValues();
    for (const char* name : {"User", "Guest", "Creator"}) RemoveProperty(name);
    if (mask != 0)
        SetProperty("All", mask);
    else
        RemoveProperty("All");
}

// Answers 1 when the entry was set or removed, 0 for a name other than All, User or Guest (Creator
// included), and -1 for an id of zero. Callers give up only on the negative answer.
int32_t HDBBaseAccess::SetEntry(const HValue& nameOrId, int32_t mask) {
    // Request arguments bring ids as digit texts.
    if (nameOrId.GetType() == kValueString && !IsDigits(nameOrId.GetString())) {
        const char* text = nameOrId.GetString();
        for (const char* name : {"All", "User", "Guest"}) {
            if (!IsName(text, name)) continue;
            if (mask != 0)
                SetProperty(name, mask);
            else
                RemoveProperty(name);
            return 1;
        }
        return 0;
    }
    // Both numbers and digit texts arrive here, so "42" and 42 address the same entry. Zero is the
    // id of a guest and cannot have an entry.
    int32_t id = nameOrId.AsInt();
    if (id == 0) return -1;
    // A mask of zero removes the entry instead of storing it, so GetEntryIds does not list ids
    // without rights.
    if (mask != 0)
        SetValue(id, LongValue(mask));
    else
        RemoveValue(id);
    return 1;
}

// ---- the rights classes ----

const HValue& HDBAccess::GetProperty(const char* name) {
    // Each row fixes its bits at compile time through the template argument. "Deny" and "DenyFull"
    // are the same test and need all the rights.
    static constexpr HPropertyRow<HDBAccess> kRows[] = {
        {"Deny", &HDBAccess::DenyProperty<kRightsFull>},
        {"DenyFull", &HDBAccess::DenyProperty<kRightsFull>},
        {"DenyRead", &HDBAccess::DenyProperty<kRightRead>},
        {"DenyWrite", &HDBAccess::DenyProperty<kRightWrite>},
        {"DenyCreate", &HDBAccess::DenyProperty<kRightCreate>},
        {"DenyDelete", &HDBAccess::DenyProperty<kRightDelete>},
        {"LoginDeny", &HDBAccess::LoginDenyProperty},
        {"DenyCreatorRead", &HDBAccess::CreatorDenyProperty<kRightRead>},
        {"DenyCreatorWrite", &HDBAccess::CreatorDenyProperty<kRightWrite>},
        {"DenyCreatorDelete", &HDBAccess::CreatorDenyProperty<kRightDelete>},
        {"IsCreatorValid", &HDBAccess::IsCreatorValidProperty},
    };
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)();
    return HDBBaseAccess::GetProperty(name);
}

const HValue& HDBAdvancedAccess::GetProperty(const char* name) {
    // The bulk rights are separate bits from 1 to 32. The first five add up to 31, the mask
    // GetOrCreateAdvancedAccess gives when it converts the older form.
    static constexpr HPropertyRow<HDBAdvancedAccess> kRows[] = {
        {"DenyCSVExport", &HDBAdvancedAccess::DenyProperty<1>},
        {"DenyReplace", &HDBAdvancedAccess::DenyProperty<2>},
        {"DenyDeleteAll", &HDBAdvancedAccess::DenyProperty<4>},
        {"DenyReLookup", &HDBAdvancedAccess::DenyProperty<8>},
        {"DenyXMLExport", &HDBAdvancedAccess::DenyProperty<16>},
        {"DenyRecordCopy", &HDBAdvancedAccess::DenyProperty<32>},
    };
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)();
    return HDBBaseAccess::GetProperty(name);
}

const HValue& HDBCreateAccess::GetProperty(const char* name) {
    // Bits 1 and 2 must agree with those passed to CanCreate and with the mask built in
    // SetCreateAccessEntry.
    static constexpr HPropertyRow<HDBCreateAccess> kRows[] = {
        {"DenyCreateFolder", &HDBCreateAccess::DenyProperty<1>},
        {"DenyCreateLibrary", &HDBCreateAccess::DenyProperty<2>},
    };
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)();
    return HDBBaseAccess::GetProperty(name);
}

// The child names used here must match those in CanUseAll's callers and in the list table of
// ResetAccessSettings.
HDBAccess* HDBAllAccess::GetOrCreateQueryAccess() { return GetOrCreateAccessChild(this, "Query"); }
HDBAccess* HDBAllAccess::GetOrCreateViewAccess() { return GetOrCreateAccessChild(this, "View"); }
HDBAccess* HDBAllAccess::GetOrCreateFieldLayoutAccess() { return GetOrCreateAccessChild(this, "FieldLayout"); }

// ---- lookups ----

namespace {

template <class T>
T* ChildAs(HObject* owner, const char* name) {
    // Null for a missing child and for one of another class alike. GetOrCreateAdvancedAccess
    // depends on this to tell the older form from the present one.
    return dynamic_cast<T*>(GetChildOfClass(owner, name, T::kClassTag));
}

template <class T>
T* GetOrCreateChildAs(HObject* owner, const char* name) {
    T* child = dynamic_cast<T*>(GetChildObject(owner, name, kKindRecord, T::kClassTag));
    // Throws instead of answering null, so callers use the result without a test.
    if (child == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return child;
}

}  // namespace

HDBAccess* GetAccessChild(HObject* object, const char* name) { return ChildAs<HDBAccess>(object, name); }
HDBAccess* GetOrCreateAccessChild(HObject* object, const char* name) { return GetOrCreateChildAs<HDBAccess>(object, name); }
HDBAccess* GetAccess(HObject* object) { return GetAccessChild(object, "Access"); }
HDBAccess* GetOrCreateAccess(HObject* object) { return GetOrCreateAccessChild(object, "Access"); }
HDBAllAccess* GetAllAccess(HObject* inner) { return ChildAs<HDBAllAccess>(inner, "AllAccess"); }

HDBAllAccess* GetOrCreateAllAccess(HObject* inner) {
    // Not done through GetOrCreateChildAs, because this object is made as kKindTarget and the
    // template asks for kKindRecord.
    auto* all = dynamic_cast<HDBAllAccess*>(GetChildObject(inner, "AllAccess", kKindTarget, HDBAllAccess::kClassTag));
    if (all == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return all;
}

HDBAdvancedAccess* GetAdvancedAccess(HObject* inner) { return ChildAs<HDBAdvancedAccess>(inner, "AdvancedAccess"); }

// Handles three cases: no object (made and reset), one of the present class (returned), and an
// HDBAccess under the same name (converted). Conversion removes the old object, so pointers to it
// must not be kept across this call.
HDBAdvancedAccess* GetOrCreateAdvancedAccess(HObject* inner) {
    // Looked up by name alone, so an object of the older class is not mistaken for a missing one.
    HObject* found = inner != nullptr ? inner->GetObject("AdvancedAccess") : nullptr;
    if (found == nullptr) {
        HDBAdvancedAccess* made = GetOrCreateChildAs<HDBAdvancedAccess>(inner, "AdvancedAccess");
        made->Reset();
        return made;
    }
    if (auto* advanced = ChildAs<HDBAdvancedAccess>(inner, "AdvancedAccess")) return advanced;
    HDBAccess* old = GetAccessChild(inner, "AdvancedAccess");
    if (old == nullptr) throw HServerException(HErrorCode::kObjectNotCreated);
    // The older form kept the record bits; its four rights become the first five bulk rights
    // (31), and record copy, which it did not know, starts denied.
    bool inForce = old->IsValid() != 0;
    int32_t all = 0, user = 0, guest = 0;
    std::vector<int32_t> kept;
    // Everything wanted from the old object is read before RemoveObject below; it must not be
    // touched after that.
    if (inForce) {
        // Any nonzero mask becomes 31 (1+2+4+8+16), whatever its bits were: an old mask of 1 and
        // one of 15 give the same result.
        all = old->GetProperty("All").AsInt() != 0 ? 31 : 0;
        user = old->GetProperty("User").AsInt() != 0 ? 31 : 0;
        guest = old->GetProperty("Guest").AsInt() != 0 ? 31 : 0;
        if (old->AreEntriesCurrent()) {
            HDBUserDirectory& users = HDBUserDirectory::Require();
            for (int32_t id : old->GetEntryIds())
                if (!old->GetValue(id).IsEmpty() && (users.UserExists(id) || users.GroupExists(id))) kept.push_back(id);
        }
    }
    // Old and new objects share one name, so the old one has to go before the new one can be made.
    inner->RemoveObject("AdvancedAccess");
    HDBAdvancedAccess* made = GetOrCreateChildAs<HDBAdvancedAccess>(inner, "AdvancedAccess");
    if (!inForce) return made;
    const std::pair<const char*, int32_t> masks[] = {{"All", all}, {"User", user}, {"Guest", guest}};
    for (const auto& [name, mask] : masks)
        if (mask != 0) made->SetProperty(name, mask);
    for (int32_t id : kept) made->SetValue(id, LongValue(31));
    return made;
}

// The child is called "AccessCreate"; "CreateAccess" is a plain property of the same settings
// object, read by CanCreate when this child does not exist.
HDBCreateAccess* GetCreateAccess(HObject* systemSettings) { return ChildAs<HDBCreateAccess>(systemSettings, "AccessCreate"); }
HDBCreateAccess* GetOrCreateCreateAccess(HObject* systemSettings) {
    return GetOrCreateChildAs<HDBCreateAccess>(systemSettings, "AccessCreate");
}

// ---- tests on objects ----

namespace {

// An object without a rights object is open to everybody.
int32_t AllowsBits(HObject* object, int32_t bits) {
    HDBAccess* access = GetAccess(object);
    return access == nullptr || !access->IsDenied(bits) ? 1 : 0;
}

// The opposite default to AllowsBits: without a rights object the creator gets nothing extra.
int32_t CreatorAllows(HObject* object, int32_t bits) {
    HDBAccess* access = GetAccess(object);
    return access != nullptr && !access->IsCreatorDenied(bits) ? 1 : 0;
}

// With no rights object, signed-in users may create, and guests may unless the "CreateAccess"
// property is nonzero. With no system settings at all, everybody may.
int32_t CanCreate(int32_t bit) {
    HObject* settings = GetDBRoot()->GetObject("System");
    if (settings == nullptr) return 1;
    HDBCreateAccess* access = GetCreateAccess(settings);
    if (access == nullptr) {
        if (HDBUserDirectory::Require().GetCurrentUserId() != 0) return 1;
        return settings->GetProperty("CreateAccess").AsInt() != 0 ? 0 : 1;
    }
    return access->IsDenied(bit) ? 0 : 1;
}

int32_t CanUseAll(HObject* inner, bool canEdit, const char* child) {
    // Whoever may edit is not held back by these rights; for others a missing child means no
    // restriction.
    if (canEdit) return 1;
    HDBAccess* access = GetAccessChild(GetAllAccess(inner), child);
    return access != nullptr && access->IsDenied(kRightsFull) ? 0 : 1;
}

}  // namespace

int32_t CanRead(HObject* object) { return AllowsBits(object, kRightRead); }
int32_t CanWrite(HObject* object) { return AllowsBits(object, kRightWrite); }
int32_t CanDelete(HObject* object) { return AllowsBits(object, kRightDelete); }
int32_t HasFullRights(HObject* object) { return AllowsBits(object, kRightsFull); }
int32_t CreatorCanRead(HObject* object) { return CreatorAllows(object, kRightRead); }
int32_t CreatorCanWrite(HObject* object) { return CreatorAllows(object, kRightWrite); }
int32_t CreatorCanDelete(HObject* object) { return CreatorAllows(object, kRightDelete); }
int32_t CanCreateFolder() { return CanCreate(1); }
int32_t CanCreateDatabase() {
    // A guest's library would have nobody to manage it, and the guest's rights would be everybody's.
    HDBUserDirectory& users = HDBUserDirectory::Require();
    if (users.GetCurrentUserId() == 0 && !users.IsCommandLineJob()) return 0;
    return CanCreate(2);
}
int32_t CanUseQueries(HObject* inner, bool canEdit) { return CanUseAll(inner, canEdit, "Query"); }
int32_t CanUseViews(HObject* inner, bool canEdit) { return CanUseAll(inner, canEdit, "View"); }
int32_t CanUseFieldLayouts(HObject* inner, bool canEdit) { return CanUseAll(inner, canEdit, "FieldLayout"); }

int32_t CanReadRecords(HObject* object, bool canEdit, bool ownRecord) {
    // The Creator mask is consulted only for the user's own record, and only when neither the
    // general rights nor editing already allow reading.
    return CanRead(object) || canEdit || (ownRecord && CreatorCanRead(object)) ? 1 : 0;
}

// ---- changes ----

void SetAccessFromParams(HDBBaseAccess& access, HProperties& values) {
    // The parameters describe the whole set: earlier entries go first, and a mask that is not
    // among them is overwritten with an empty value. Creator is left as it was.
    access.RemoveAllValues();
    for (const char* name : {"All", "User", "Guest"}) {
        HProperty* value = values.FindByName(name);
        access.SetProperty(name, value != nullptr ? value->GetValue() : HValue::Empty());
    }
    for (auto* p = values.GetHeadPosition(); p;) {
        HProperty* value = values.GetNext(p);
        const char* name = value->GetName().GetText();
        // Names made of digits are entries: "42" with value 3 gives id 42 the mask 3. Other names
        // and empty values are passed over, and "0" falls out at the test for a positive id.
        if (!IsDigits(name) || value->GetValue().IsEmpty()) continue;
        int32_t id = std::atoi(name);
        if (id > 0) access.SetValue(id, value->GetValue());
    }
    StampMTime(&access);
}

void SetObjectAccessEntry(HObject* object, HObject* inner, const HValue& nameOrId, bool read, bool write) {
    if (object == nullptr) return;
    HDBAccess* access = GetAccess(object);
    if (access == nullptr) {
        // Without a rights object everybody had access, so the new one starts with All full;
        // otherwise adding one entry would shut out everyone else.
        access = GetOrCreateAccess(object);
        access->SetProperty("All", kFieldRightsFull);
    }
    // The stamp below makes the object current again, which would bring entries that are out of
    // date back to life, so they are removed first.
    if (!access->AreEntriesCurrent()) access->RemoveAllValues();
    // Writing includes reading: write gives 3 whatever read says, read alone gives 1, and neither
    // gives 0, which removes the entry.
    int32_t mask = write ? 3 : (read ? 1 : 0);
    if (access->SetEntry(nameOrId, mask) < 0) return;
    StampMTime(access);
    StampMTime(inner);
}

void SetAdvancedAccessEntry(HObject* inner, const HValue& nameOrId, int32_t mask) {
    HDBAdvancedAccess* access = GetOrCreateAdvancedAccess(inner);
    if (access->SetEntry(nameOrId, mask) < 0) return;
    StampMTime(access);
    StampMTime(inner);
}

void SetCreateAccessEntry(const HValue& nameOrId, bool folder, bool library) {
    HObject* settings = GetOrCreateChild(GetDBRoot(), "System", "Object");
    HDBCreateAccess* access = GetCreateAccess(settings);
    if (access == nullptr) {
        access = GetOrCreateCreateAccess(settings);
        // The starting mask follows the "CreateAccess" property: with no value there everybody may
        // create, with one only signed-in users may.
        access->SetProperty(settings->GetProperty("CreateAccess").IsEmpty() ? "All" : "User", kCreateRightsFull);
    }
    int32_t mask = (folder ? 1 : 0) + (library ? 2 : 0);
    if (access->SetEntry(nameOrId, mask) < 0) return;
    StampMTime(access);
}

// A source without a rights object leaves the destination's rights untouched; it does not open
// them.
void CopyAccess(HObject* destination, HObject* source) {
    HDBAccess* from = GetAccess(source);
    if (from == nullptr) return;
    HDBAccess* to = GetOrCreateAccess(destination);
    for (const char* name : {"All", "User", "Guest", "Creator"}) to->SetProperty(name, HValue(from->GetProperty(name)));
    to->RemoveAllValues();
    // The base method reads entries even when they are out of date; the override would answer
    // empty values for ids that GetEntryIds still lists.
    for (int32_t id : from->GetEntryIds()) to->SetValue(id, HValue(from->HRecord::GetValue(id)));
    // The source's time is copied instead of stamping a new one, so entries that are out of date
    // in the source stay so in the copy.
    to->SetProperty("MTime", HValue(from->GetProperty("MTime")));
}

void ResetAccessChild(HObject* object, const char* name, int32_t mask) {
    HDBAccess* access = GetAccessChild(object, name);
    // A missing rights object is not created, since its absence already means open access.
    if (access == nullptr) return;
    access->Reset(mask);
    StampMTime(access);
}

// Does nothing when the object or the list is missing; items without a rights object of their own
// are passed over.
void ResetAccessOfItems(HObject* object, const char* list, int32_t mask) {
    HCollection* items = AsCollection(object != nullptr ? object->GetObject(list) : nullptr);
    if (items == nullptr) return;
    for (HIterator* it = items->GetIterator(); it != nullptr && it->HasMore();) ResetAccessChild(it->Next(), "Access", mask);
}

void SetNewLibraryRights(HObject* inner) {
    HDBAccess* access = GetOrCreateAccess(inner);
    // All must end up empty: IsDenied tests it first, and any right left there would reach guests
    // too.
    access->Reset(0);
    access->SetProperty("User", kRightRead | kRightCreate);
    access->SetProperty("Guest", kRightRead);
    access->SetProperty("Creator", kRightRead | kRightWrite | kRightDelete);
    // Managing the library does not by itself change its records: its maker gets that as an entry.
    if (const int32_t maker = HDBUserDirectory::Require().GetCurrentUserId(); maker != 0)
        access->SetValue(maker, LongValue(kRightsFull));
    // The maker's entry counts only while the entries are current, so the stamp comes after the
    // last change.
    StampMTime(access);
}

// Opens the library and its parts again. The inner object must not be null, as it is dereferenced
// below.
void ResetAccessSettings(HObject* inner) {
    ResetAccessChild(inner, "Access", kRightsFull);
    RemoveCreatorIndex(inner);
    // Unlike the other rights objects here, this one is created when missing. An older form is
    // converted on the way, and Reset then discards what was carried over.
    HDBAdvancedAccess* advanced = GetOrCreateAdvancedAccess(inner);
    advanced->Reset();
    StampMTime(advanced);
    ResetAccessOfItems(inner, "Fields", kFieldRightsFull);
    HDBAllAccess* all = GetAllAccess(inner);
    // Each list is paired with the AllAccess child that governs its shared items; the two names
    // differ, most of all for "FormViews" and "FieldLayout".
    const std::pair<const char*, const char*> lists[] = {{"Queries", "Query"}, {"Views", "View"}, {"FormViews", "FieldLayout"}};
    for (const auto& [list, child] : lists) {
        ResetAccessOfItems(inner, list, kRightsFull);
        ResetAccessChild(all, child, kRightsFull);
    }
    ResetAccessOfItems(inner, "Feeds", kRightsFull);
    ResetAccessChild(inner->GetObject("RecordCommentConfig"), "Access", kRightsFull);
    ResetAccessOfItems(inner, "Portlets", kRightsFull);
}
