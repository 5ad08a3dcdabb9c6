// Users and groups read from the system object's lists.
#include "model/system_users.h"

#include "model/library_root.h"
#include "model/library_services.h"
#include "objstore/object.h"
#include "objstore/relation.h"
#include "objstore/target.h"
#include "tktools/collection.h"
#include "tktools/value.h"

namespace {

// Answers questions about users and groups from the system object's lists, and turns user names
// stored in records into present ones. The lists are fetched again on each call, and a missing
// system object or list reads as no such user or group. NoteRename keeps a user's old name, which
// ShownName later uses to find who a stored name means. It must run before the new name is set,
// because it reads the old one from the user. HDBPresentUserNames remembers the answers of
// ShownName.
HCollection* SystemList(const char* name) {
    HObject* system = HDBLibraryServices::Require().GetSystemObject();
    return system != nullptr ? AsCollection(system->GetObject(name)) : nullptr;
}

// Whether the user's present name is text, without ASCII case, as FindUser compares.
bool IsNamed(HObject* user, const HString& text) { return text.CompareNoCase(user->GetProperty("Name").AsString()) == 0; }

// Whether text is among the user's former names.
bool HadName(HObject* user, const HString& text) {
    // The vector is missing until NoteRename first adds a name, and then the loop does not run.
    HVector* former = AsVector(user->GetObject("FormerNames"));
    for (int32_t i = 0; former != nullptr && i < former->GetCount(); ++i)
        if (text.CompareNoCase(former->GetAt(i).AsString()) == 0) return true;
    return false;
}

HCollection* RelationMembers(HObject* owner, const char* relation) {
    HTarget* target = AsTarget(owner);
    return target != nullptr ? AsCollection(target->GetRelation(relation)) : nullptr;
}

}  // namespace

int32_t HDBSystemUserDirectory::GetCurrentUserId() { return HDBLibraryServices::Require().GetCurrentUserId(); }

HObject* HDBSystemUserDirectory::GetCurrentUser() { return HDBLibraryServices::Require().GetCurrentUser(); }

bool HDBSystemUserDirectory::IsAdministrator() { return HDBLibraryServices::Require().IsAdministratorLoggedIn(); }

HObject* HDBUserTable::FindUserById(int32_t id) {
    HCollection* users = SystemList("Users");
    // Id 0 names no user and is not looked up.
    return id != 0 && users != nullptr ? users->GetByID(id) : nullptr;
}

bool HDBSystemUserDirectory::IsCommandLineJob() { return HDBLibraryServices::Require().IsCommandLineJob(); }

bool HDBSystemUserDirectory::HasUsers() {
    HCollection* users = SystemList("Users");
    // Both lists must exist, but only the user list must have entries.
    return users != nullptr && SystemList("Groups") != nullptr && !users->IsEmpty();
}

bool HDBSystemUserDirectory::UserExists(int32_t id) {
    HCollection* users = SystemList("Users");
    return users != nullptr && users->ContainsID(id);
}

bool HDBSystemUserDirectory::GroupExists(int32_t id) {
    HCollection* groups = SystemList("Groups");
    return groups != nullptr && groups->ContainsID(id);
}

bool HDBSystemUserDirectory::GroupHasUsers(int32_t id) {
    HCollection* groups = SystemList("Groups");
    HCollection* members = groups != nullptr ? RelationMembers(groups->GetByID(id), "Users") : nullptr;
    return members != nullptr && !members->IsEmpty();
}

// An unknown user and one without the relation both give an empty vector.
std::vector<int32_t> HDBSystemUserDirectory::GetUserGroups(int32_t userId) {
    std::vector<int32_t> ids;
    HCollection* users = SystemList("Users");
    HCollection* groups = users != nullptr ? RelationMembers(users->GetByID(userId), "Groups") : nullptr;
    if (groups == nullptr) return ids;
    for (HIterator* it = groups->GetIterator(); it != nullptr && it->HasMore();)
        if (HObject* group = it->Next()) ids.push_back(static_cast<int32_t>(group->GetID()));
    return ids;
}

HObject* HDBUserTable::FindUser(const char* name) {
    HCollection* users = SystemList("Users");
    if (users == nullptr || name == nullptr) return nullptr;
    HString wanted(name);
    // Looks at present names only, and the first match in list order wins.
    for (HIterator* it = users->GetIterator(); it != nullptr && it->HasMore();) {
        HObject* user = it->Next();
        if (user != nullptr && wanted.CompareNoCase(user->GetProperty("Name").AsString()) == 0) return user;
    }
    return nullptr;
}

void HDBUserTable::NoteRename(HObject* user, const char* name) {
    if (user == nullptr || name == nullptr) return;
    const HString present(user->GetProperty("Name").AsString());
    // This comparison heeds case, so a rename from "clerk" to "Clerk" is noted. HadName ignores
    // case, so renaming back adds no second entry.
    if (present.IsEmpty() || present.Compare(name) == 0 || HadName(user, present)) return;
    HVector* former = AsVector(GetOrCreateChild(user, "FormerNames", "Items"));
    if (former != nullptr) former->Add(TextValue(present.GetText()));
}

HString HDBUserTable::ShownName(const char* stored, int32_t id) {
    HString text(stored != nullptr ? stored : "");
    if (text.IsEmpty()) return text;
    // The id alone is not enough: its user must bear the stored name now or have borne it before.
    // Otherwise the search goes on by name only.
    if (HObject* user = FindUserById(id); user != nullptr && (IsNamed(user, text) || HadName(user, text)))
        return HString(user->GetProperty("Name").AsString());
    // A user who bears the name today goes before those who once had it, so the text stays as
    // stored.
    if (FindUser(text.GetText()) != nullptr) return text;
    HCollection* users = SystemList("Users");
    // The last resort is the former names of all users. The whole list is walked, since only a
    // single match settles whom the text means.
    HObject* found = nullptr;
    for (HIterator* it = users != nullptr ? users->GetIterator() : nullptr; it != nullptr && it->HasMore();) {
        HObject* user = it->Next();
        if (user == nullptr || !HadName(user, text)) continue;
        // Two users who both had the name: the record cannot say which one it meant.
        if (found != nullptr) return text;
        found = user;
    }
    return found != nullptr ? HString(found->GetProperty("Name").AsString()) : text;
}

const HValue& HDBPresentUserNames::Present(const HValue& stored, int32_t id) {
    // Values that are no text, and empty text, come back as the caller's own object without an
    // entry in m_known.
    if (stored.GetType() != kValueString || *stored.GetString() == '\0') return stored;
    // The id is part of the key because the same text can lead to different users. ShownName runs
    // only for a new pair, so a rename made after that does not show through this object.
    auto [at, added] = m_known.try_emplace({stored.GetString(), id});
    if (added) at->second = TextValue(HDBUserTable::ShownName(stored.GetString(), id).GetText());
    // This refers to the entry inside m_known, so the caller must not use it after this object is
    // gone.
    return at->second;
}
