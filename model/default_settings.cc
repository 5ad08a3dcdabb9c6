// Default display settings: the entries of "Default", the choice for the request's user, and the
// checks that a chosen view, form view or query is still there.
#include "model/default_settings.h"

#include <cstring>

#include "model/access.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/user_directory.h"
#include "objstore/map.h"
#include "objstore/object.h"
#include "objstore/object_lookups.h"
#include "tktools/char_class.h"
#include "tktools/collection.h"
#include "tktools/exceptions.h"
#include "tktools/value.h"

namespace {

// Keeps a library's default sort key, order, view, form view and query, and picks the set that
// applies to the request's user. The object itself holds the general values; its children "User",
// "Guest" and the number-keyed "Map" hold more specific ones. Edits by name go through Target,
// while reads for the current user go through GetDefaultEntryForUser and then check that a chosen
// view, form view or query still exists. The map counts only while IsMapCurrent says so, and
// adding, removing or filling an entry drops an outdated map first.
constexpr const char* kValueNames[] = {"SID", "Rev", "VID", "FVID", "QID"};

bool IsIdText(const char* name) { return name != nullptr && IsDigits(name); }

// The map is keyed by number, not text. MapEntryOfId builds its key from an id the same way, so an
// entry added as "42" is found for id 42.
HValue IdKey(const char* digits) { return LongValue(TextValue(digits).AsInt()); }

HObject* MapEntry(HObject* map, const char* digits) {
    HCalendar* entries = AsDWordMap(map);
    return entries != nullptr ? entries->Get(IdKey(digits)) : nullptr;
}

HObject* MapEntryOfId(HObject* map, int32_t id) {
    HCalendar* entries = AsDWordMap(map);
    return entries != nullptr ? entries->Get(LongValue(id)) : nullptr;
}

// The member of the content root's list by id, or null.
HObject* ListMember(HObject* inner, const char* list, int32_t id) {
    // 0 stands for no choice and is answered before the list is read.
    if (id == 0) return nullptr;
    HCollection* members = AsCollection(inner->GetObject(list));
    return members != nullptr ? members->GetByID(id) : nullptr;
}

}  // namespace

// ---- HDBDefault ----

const HValue& HDBDefault::GetProperty(const char* name) {
    static constexpr HPropertyRow<HDBDefault> kRows[] = {{"IsUserValid", &HDBDefault::IsUserValidProperty}};
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)();
    return HTarget::GetProperty(name);
}

HObject* HDBDefault::GetObject(const char* name) {
    // A name of digits reads as an id in the map, so generic callers reach entry 42 through
    // GetObject("42").
    if (IsIdText(name)) return MapEntry(MapObject(), name);
    return HTarget::GetObject(name);
}

int32_t HDBDefault::IsMapCurrent() { return IsCurrentSinceConnect(this); }

// An empty name means the general values, which this object holds itself. Null means either an
// unknown name or an entry not yet made.
HObject* HDBDefault::FindEntry(const char* name) {
    if (name == nullptr || *name == '\0') return this;
    if (IsName(name, "User")) return UserObject();
    if (IsName(name, "Guest")) return GuestObject();
    if (IsIdText(name)) return MapEntry(MapObject(), name);
    return nullptr;
}

// A name without an entry falls back to the general values, for writing as well as reading:
// SetRev("42", 1) with no entry 42 sets "Rev" on this object. AddEntry must run first when the
// value is meant for 42 alone.
HObject* HDBDefault::Target(const char* name) {
    HObject* entry = FindEntry(name);
    return entry != nullptr ? entry : this;
}

void HDBDefault::DropStaleMap() {
    if (IsMapCurrent() == 0) RemoveObject("Map");
}

void HDBDefault::SetEntry(const char* name, HDBDefaultCGIParameter& form) {
    DropStaleMap();
    // The entry is looked up after the drop, since a pointer taken earlier could belong to the
    // removed map. If the map was dropped, a name of digits now leads to this object.
    HObject* entry = Target(name);
    entry->SetProperty("SID", form.GetSID());
    // Numbers absent from the form arrive as 0 and replace the earlier choice; the form sets the
    // whole entry, not just the keys it sent.
    entry->SetProperty("Rev", form.GetRev());
    entry->SetProperty("VID", form.GetVID());
    entry->SetProperty("FVID", form.GetFVID());
    entry->SetProperty("QID", form.GetQID());
    StampMTime(this);
}

// The single setters change one key and neither drop the map nor stamp the change time, unlike
// SetEntry.
void HDBDefault::SetSID(const char* name, const HValue& value) { Target(name)->SetProperty("SID", value); }
void HDBDefault::SetRev(const char* name, int32_t value) { Target(name)->SetProperty("Rev", value); }
void HDBDefault::SetVID(const char* name, int32_t value) { Target(name)->SetProperty("VID", value); }
void HDBDefault::SetFVID(const char* name, int32_t value) { Target(name)->SetProperty("FVID", value); }
void HDBDefault::SetQID(const char* name, int32_t value) { Target(name)->SetProperty("QID", value); }

const HValue& HDBDefault::GetSID(const char* name) { return Target(name)->GetProperty("SID"); }
int32_t HDBDefault::GetRev(const char* name) { return Target(name)->GetProperty("Rev").AsInt(); }
int32_t HDBDefault::GetVID(const char* name) { return Target(name)->GetProperty("VID").AsInt(); }
int32_t HDBDefault::GetFVID(const char* name) { return Target(name)->GetProperty("FVID").AsInt(); }
int32_t HDBDefault::GetQID(const char* name) { return Target(name)->GetProperty("QID").AsInt(); }

void HDBDefault::AddEntry(const char* name) {
    // The drop comes before the map is fetched or made, so a new entry never joins outdated ones.
    DropStaleMap();
    if (IsName(name, "User") || IsName(name, "Guest")) {
        StampMTime(this);
        GetOrCreateChild(this, IsName(name, "User") ? "User" : "Guest", "Object");
        return;
    }
    if (!IsIdText(name)) throw HServerException(HErrorCode::kInvalidArgument);
    HCalendar* map = AsDWordMap(GetOrCreateChild(this, "Map", "DWordMap"));
    if (map == nullptr) throw HServerException(HErrorCode::kInvalidArgument);
    const HValue key = IdKey(name);
    // Adding an id twice keeps the first entry and its settings; only the change time moves.
    if (map->Get(key) == nullptr) {
        HObject* entry = CreateObjectOfClass("Object", this);
        if (map->Add(key, entry) == 0) throw HServerException(HErrorCode::kInvalidArgument);
    }
    StampMTime(this);
}

// An unknown name removes nothing and leaves the change time alone, while an id is stamped even
// when the map has no such entry.
void HDBDefault::RemoveEntry(const char* name) {
    DropStaleMap();
    if (IsName(name, "User") || IsName(name, "Guest")) {
        RemoveObject(IsName(name, "User") ? "User" : "Guest");
        StampMTime(this);
    } else if (IsIdText(name)) {
        if (HCalendar* map = AsDWordMap(MapObject())) map->RemoveKey(IdKey(name));
        StampMTime(this);
    }
}

void HDBDefault::Reset() {
    // Only the specific entries go; the five values on this object stay.
    for (const char* child : {"User", "Guest", "Map"}) RemoveObject(child);
    StampMTime(this);
}

// ---- Lookups ----

HDBDefault* GetDefault(HObject* inner) {
    return dynamic_cast<HDBDefault*>(GetChildOfClass(inner, "Default", HDBDefault::kClassTag));
}

HDBDefault* GetDefaultOfDatabase(int32_t library) { return GetDefault(ReadInner(library)); }

HDBDefault* GetOrCreateDefault(HObject* inner) {
    // Returning here limits the move below to the moment "Default" is first made, so later calls
    // cannot overwrite its values from the root.
    if (HDBDefault* existing = GetDefault(inner)) return existing;
    auto* created = dynamic_cast<HDBDefault*>(GetOrCreateChild(inner, "Default", HDBDefault::kClassTag));
    if (created == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    for (const char* key : kValueNames) {
        const HValue& value = inner->GetProperty(key);
        // A key the root never had stays absent in the new object too.
        if (value.IsEmpty()) continue;
        // The sort key is kept as the form gave it; the ids and the order are numbers.
        if (std::strcmp(key, "SID") == 0)
            created->SetProperty(key, HValue(value));
        else
            created->SetProperty(key, value.AsInt());
        // The removal comes last because value is a reference obtained from the root. Afterwards
        // the setting lives in "Default" alone.
        inner->RemoveProperty(key);
    }
    return created;
}

HDBDefault* GetOrCreateDefaultOfDatabase(int32_t library) {
    return GetOrCreateDefault(GetDatabaseInner(library, false));
}

HObject* GetDefaultEntryForUser(int32_t library) {
    HObject* inner = ReadInner(library);
    HDBDefault* defaults = GetDefault(inner);
    // Without a "Default", the root itself may still hold the same five keys, so it serves as the
    // entry.
    if (defaults == nullptr) return inner;
    HDBUserDirectory& users = HDBUserDirectory::Require();
    const int32_t uid = users.GetCurrentUserId();
    if (uid == 0) {
        HObject* guest = defaults->FindEntry("Guest");
        return guest != nullptr ? guest : defaults;
    }
    if (defaults->IsMapCurrent() != 0) {
        HObject* map = defaults->HTarget::GetObject("Map");
        // The user's own entry wins over the groups, and among these the first listed with an
        // entry wins. For user 42 in groups 7 and 9, listed in that order, entry 7 is taken even
        // if 9 has one too. User and group ids share one key space.
        if (HObject* own = MapEntryOfId(map, uid)) return own;
        for (int32_t group : users.GetUserGroups(uid))
            if (HObject* entry = MapEntryOfId(map, group)) return entry;
    }
    HObject* user = defaults->FindEntry("User");
    return user != nullptr ? user : defaults;
}

HValue GetDefaultSID(int32_t library) { return HValue(GetDefaultEntryForUser(library)->GetProperty("SID")); }

int32_t GetDefaultRev(int32_t library) { return GetDefaultEntryForUser(library)->GetProperty("Rev").AsInt(); }

// The view must still exist and grant the user full rights; otherwise the answer is 0, as if none
// were chosen.
int32_t GetDefaultVID(int32_t library) {
    const int32_t id = GetDefaultEntryForUser(library)->GetProperty("VID").AsInt();
    HObject* view = ListMember(ReadInner(library), "Views", id);
    return view != nullptr && HasFullRights(view) != 0 ? id : 0;
}

int32_t GetDefaultFVID(int32_t library) {
    const int32_t id = GetDefaultEntryForUser(library)->GetProperty("FVID").AsInt();
    return ListMember(ReadInner(library), "FormViews", id) != nullptr ? id : 0;
}

// A stored number can outlast its query: if 5 is stored and the list has no member 5, the answer
// is 0. The stored value is left unchanged.
int32_t GetDefaultQID(int32_t library) {
    const int32_t id = GetDefaultEntryForUser(library)->GetProperty("QID").AsInt();
    return ListMember(ReadInner(library), "Queries", id) != nullptr ? id : 0;
}
