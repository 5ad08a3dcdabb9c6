// Field definitions: the cached type, the type-change list, look-ups and changes.
#include "model/fields.h"

#include <cstring>

#include "model/access.h"
#include "model/library_names.h"
#include "model/library_root.h"
#include "model/library_services.h"
#include "model/library_store.h"
#include "objstore/object_lookups.h"
#include "objstore/relation.h"
#include "objstore/dispatch.h"
#include "script/script.h"
#include "tktools/exceptions.h"

// Reads and changes field definitions and runs look-ups and bulk clean-ups over a library's field
// list. The text overloads of SetProperty funnel into the HValue overload, where a new "Type" also
// refreshes the cached m_type and the list of changable types. RemoveProperty resets that cache
// and GetType refills it on demand. The free functions reach fields through the content root's
// "Fields" collection, and the walks over whole lists share the AnyMember helper.
void HDBField::SetProperty(const char* name, const char* text) {
    HValue value;
    value.SetString(text != nullptr ? text : "");
    SetProperty(name, value);
}

// A null text forces the length to 0, so the caller's length is never applied to the empty literal
// that takes its place.
void HDBField::SetProperty(const char* name, const char* text, int32_t length) {
    HValue value;
    value.SetString(text != nullptr ? text : "", text != nullptr ? length : 0);
    SetProperty(name, value);
}

void HDBField::SetProperty(const char* name, const HBaseString& value) { SetProperty(name, value.GetText()); }

void HDBField::SetProperty(const char* name, const HValue& value) {
    if (IsName(name, "Type")) {
        // Writing the same type again would mark the field changed and drop nothing but time.
        const HValue& stored = HTarget::GetProperty("Type");
        if (stored.GetType() == value.GetType() && stored == value) return;
        HTarget::SetProperty(name, value);
        // The cache and the list follow the store at once, so a GetType right after the write
        // answers the new type and not the one read earlier.
        m_type = FieldTypeFromName(value.AsString());
        RebuildChangableTypes(value.AsString());
        return;
    }
    HTarget::SetProperty(name, value);
}

void HDBField::RemoveProperty(const char* name) {
    HTarget::RemoveProperty(name);
    // Without this reset GetType would go on answering the removed type from its cache.
    if (IsName(name, "Type")) m_type = FieldType::kNone;
}

// The list handed out for "ChangableTypes" is the field's own member: it lives no longer than the
// field, and a later call or type change refills the same object under the caller.
HObject* HDBField::GetObject(const char* name) {
    if (IsName(name, "ChangableTypes")) {
        RebuildChangableTypes(HTarget::GetProperty("Type").AsString());
        return &m_changableTypes;
    }
    if (IsName(name, "LookupField")) return GetRelatedField();
    return HTarget::GetObject(name);
}

HObject* HDBField::GetLookupRelation() { return FindRelation("LookupRelation", RelationKind::Member); }

FieldType HDBField::GetType() {
    // kNone doubles as "not read yet", so a field whose stored "Type" is missing or is no type
    // name parses the text again on each call.
    if (m_type == FieldType::kNone) m_type = FieldTypeFromName(HTarget::GetProperty("Type").AsString());
    return m_type;
}

bool HDBField::IsNecessary() { return HTarget::GetProperty("Necessary").AsInt() != 0; }

int32_t HDBField::IsReadable() { return CanRead(this); }

int32_t HDBField::IsWritable() { return CanWrite(this); }

bool HDBField::HasIndex() {
    return HTarget::GetProperty("Sort").AsInt() != 0 || HTarget::GetProperty("ValidIndex").AsInt() != 0;
}

HObject* HDBField::OwningInner() {
    HObject* inner = GetOwningInner(this);
    // Turning null into an exception here lets callers use the content root without a test of
    // their own.
    if (inner == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return inner;
}


// Each round takes the text up to the next ';' or the end. "jpg;;png" gives "jpg" and "png": at
// the second ';' end equals text, so the empty piece is skipped. Pieces are not trimmed, so a
// blank after a ';' stays part of the entry.
void HDBField::GetAllowedExtensions(HStringList& out) {
    const char* text = HTarget::GetProperty("Ext").AsString();
    while (*text != '\0') {
        const char* end = std::strchr(text, ';');
        if (end == nullptr) end = text + std::strlen(text);
        if (end > text) out.AddTail(text, static_cast<int32_t>(end - text));
        // After the last piece text must stop on the terminator, which ends the loop; stepping
        // past it would read beyond the string.
        text = *end == ';' ? end + 1 : end;
    }
}

void HDBField::CheckFileExtension(const char* fileName) {
    HStringList allowed;
    GetAllowedExtensions(allowed);
    // A field without allowed extensions accepts every file name, even one that has no extension.
    if (allowed.GetCount() == 0) return;
    HString extension;
    if (GetFileExtension(fileName, extension))
        for (auto* node = allowed.GetHeadPosition(); node != nullptr; node = node->next)
            if (StrCompareNoCase(allowed.GetAt(node).GetText(), extension.GetText()) == 0) return;
    throw HServerException(HErrorCode::kNotImageFileName);
}

HDBField* GetFieldById(HObject* inner, int32_t fid) {
    if (inner == nullptr) return nullptr;
    HCollection* fields = AsCollection(inner->GetObject("Fields"));
    return fields != nullptr ? dynamic_cast<HDBField*>(fields->GetByID(fid)) : nullptr;
}

HDBField* CreateFieldInDatabase(int32_t library, FieldType type, bool necessary) {
    return CreateField(GetDatabaseInner(library, false), type, necessary);
}

void SetFieldName(HObject* fields, HDBField& field, const char* text) {
    HString name;
    SetTrimmedText(name, text);
    // The field's own identifier is passed as the exception, so storing an unchanged name does not
    // count as a clash with itself. The write comes last, after both checks had their chance to
    // throw.
    CheckUniqueName(fields, name.GetText(), HErrorCode::kFieldNameTaken, field.GetID());
    field.SetProperty("Name", name);
}

void SetFieldComment(HDBField& field, const char* text) {
    CheckWholeText(text, true);
    field.SetProperty("Comment", text != nullptr ? text : "");
}

namespace {
// Whether the vector of identifiers holds id.
bool HoldsId(HVector* ids, uint32_t id) {
    // Zero is refused up front, so a 0 entry in the vector cannot match an object whose identifier
    // is 0.
    if (ids == nullptr || id == 0) return false;
    for (int32_t i = 0; i < ids->GetCount(); ++i)
        if (static_cast<uint32_t>(ids->GetAt(i).AsInt()) == id) return true;
    return false;
}

// Whether some member of the collection answers test.
template <class Test>
bool AnyMember(HObject* list, Test test) {
    // The walk ends at the first member for which test answers true. A test that always answers
    // false makes this a plain for-each, which is how ListFields and ForEachFieldOfType use it.
    HCollection* members = AsCollection(list);
    if (members == nullptr) return false;
    HIterator* it = members->GetIterator();
    while (it != nullptr && it->HasMore())
        if (HObject* member = it->Next(); member != nullptr && test(member)) return true;
    return false;
}

bool HasName(HObject* user, const char* name) {
    return user != nullptr && StrCompareNoCase(user->GetProperty("Name").AsString(), name) == 0;
}

HObject* RelationOf(HObject* object, const char* name) {
    HTarget* target = AsTarget(object);
    return target != nullptr ? target->GetRelation(name) : nullptr;
}
}  // namespace

int32_t FieldUIDsContainUser(HDBField& field, HObject* user) {
    if (user == nullptr) return 0;
    HVector* ids = AsVector(field.GetObject("UIDs"));
    if (ids == nullptr) return 0;
    // A direct entry is tried first; the user's groups are walked only when it misses.
    if (HoldsId(ids, user->GetID())) return 1;
    return AnyMember(RelationOf(user, "Groups"), [&](HObject* group) { return HoldsId(ids, group->GetID()); }) ? 1 : 0;
}

int32_t FieldUIDsContainUserName(HDBField& field, const char* name) {
    HObject* system = HDBLibraryServices::Require().GetSystemObject();
    // Tested before the arguments, so missing wiring is raised even for a null name or a field
    // without "UIDs".
    if (system == nullptr) throw HServerException(HErrorCode::kNotWired);
    HVector* ids = AsVector(field.GetObject("UIDs"));
    if (ids == nullptr || name == nullptr) return 0;
    HCollection* users = AsCollection(system->GetObject("Users"));
    HCollection* groups = AsCollection(system->GetObject("Groups"));
    // By identifier: the field lists a few, the system may hold many users.
    for (int32_t i = 0; i < ids->GetCount(); ++i) {
        // One identifier may name a user or a group, so both lists are tried. With "UIDs" 0 and 7,
        // the 0 is skipped, then 7 is looked up among the users; if that user has another name or
        // does not exist, 7 is tried as a group and the names of its members are compared.
        int32_t id = ids->GetAt(i).AsInt();
        if (id == 0) continue;
        if (users != nullptr && HasName(users->GetByID(id), name)) return 1;
        if (groups != nullptr)
            if (HObject* group = groups->GetByID(id))
                if (AnyMember(RelationOf(group, "Users"), [&](HObject* user) { return HasName(user, name); }))
                    return 1;
    }
    return 0;
}

void AddEveryUserId(HVector& list) {
    HObject* system = HDBLibraryServices::Require().GetSystemObject();
    HCollection* users = system != nullptr ? AsCollection(system->GetObject("Users")) : nullptr;
    for (HIterator* it = users != nullptr ? users->GetIterator() : nullptr; it != nullptr && it->HasMore();) {
        HObject* user = it->Next();
        // The test runs against the list as it grows, so the work rises with the product of users
        // and entries.
        if (user != nullptr && !HoldsId(&list, user->GetID())) list.Add(LongValue(static_cast<int32_t>(user->GetID())));
    }
}

namespace {
// Calls fn for every field of inner's "Fields" of the type.
template <class Fn>
void ForEachFieldOfType(HObject* inner, FieldType type, Fn fn) {
    AnyMember(inner != nullptr ? inner->GetObject("Fields") : nullptr, [&](HObject* member) {
        auto* field = dynamic_cast<HDBField*>(member);
        if (field != nullptr && field->GetType() == type) fn(*field);
        return false;
    });
}
}  // namespace

// The vector is a snapshot in list order: later additions to "Fields" do not show in it, and it
// does not own the fields it points to.
std::vector<HDBField*> ListFields(HObject* inner) {
    std::vector<HDBField*> fields;
    AnyMember(inner != nullptr ? inner->GetObject("Fields") : nullptr, [&](HObject* member) {
        if (auto* field = dynamic_cast<HDBField*>(member)) fields.push_back(field);
        return false;
    });
    return fields;
}

void RemoveDisallowedUrlDefaults(HObject* inner) {
    ForEachFieldOfType(inner, FieldType::kURL, [](HDBField& field) {
        HString address(field.GetProperty("Default").AsString());
        if (!IsAllowedUrlScheme(address.GetText(), true)) field.RemoveProperty("Default");
    });
}

void ClearUserFieldUIDs(HObject* inner) {
    ForEachFieldOfType(inner, FieldType::kUser, [](HDBField& field) {
        // The vector is emptied in place and stays with the field. Until identifiers are added
        // again, FieldUIDsContainUser answers 0 for everybody.
        if (HVector* ids = AsVector(field.GetObject("UIDs"))) ids->RemoveAll();
    });
}
