// "Common": users, groups, their CSV import, the administrators' password and the common
// authentication settings.
#include "pages/common_command.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model/library_names.h"
#include "model/system_users.h"
#include "objstore/object.h"
#include "objstore/object_lookups.h"
#include "objstore/relation.h"
#include "objstore/target.h"
#include "pages/administrator_check.h"
#include "pages/form_readers.h"
#include "script/html_writer.h"
#include "script/script.h"
#include "server/csv_reader.h"
#include "server/data_stores.h"
#include "server/db_system.h"
#include "server/request.h"
#include "server/system_log.h"
#include "tktools/args.h"
#include "tktools/char_class.h"
#include "tktools/collection.h"
#include "tktools/exceptions.h"

namespace {

HValue TextValue(const std::string& text) {
    HValue value;
    value.SetString(text.c_str());
    return value;
}

std::string PropertyText(HObject* object, const char* name) { return ValueText(object->GetProperty(name)); }

std::string Trimmed(const std::string& text) { return TrimSpaces(text); }

HCollection* Related(HObject* owner, const char* name, const char* reverse) {
    return AsCollection(GetOrCreateRelation(owner, name, RelationKind::PeerList, reverse, "Relation"));
}

HCollection* UserGroups(HObject* user) { return Related(user, "Groups", "Users"); }

void Link(HObject* user, HObject* group) {
    HCollection* groups = UserGroups(user);
    Related(group, "Users", "Groups");
    if (!groups->Contains(group) && !groups->Add(group)) throw HServerException(HErrorCode::kInvalidArgument);
}

// The members of a list, taken before any of them changes.
std::vector<HObject*> Members(HCollection* list) {
    std::vector<HObject*> members;
    for (HIterator* it = list != nullptr ? list->GetIterator() : nullptr; it != nullptr && it->HasMore();)
        if (HObject* member = it->Next()) members.push_back(member);
    return members;
}

// The identifier a text of decimal digits names; 0 for another text.
int32_t IdOfText(const std::string& text) {
    if (text.empty() || text.size() > 9 || !IsDigits(text.c_str())) return 0;
    return std::atoi(text.c_str());
}

std::vector<std::string> Cells(HStringList& fields) {
    std::vector<std::string> cells;
    for (int32_t i = 0; i < fields.GetCount(); ++i) cells.emplace_back(fields.FindIndex(i)->data.GetText());
    return cells;
}

// Whether the object's "Name", "Mail" or "Yomi" holds the text (Shift_JIS characters whole).
bool Matches(HObject* user, const char* text) {
    for (const char* key : {"Name", "Mail", "Yomi"}) {
        HString value(PropertyText(user, key).c_str());
        if (value.Find(text) >= 0) return true;
    }
    return false;
}

}  // namespace

#define COMMON_METHOD_ROWS(X)                                      \
    X("PreUserAdd", PreUserAddMethod)                              \
    X("UserAdd", UserAddMethod)                                    \
    X("UserModify", UserModifyMethod)                              \
    X("UserDelete", UserDeleteMethod)                              \
    X("UserDeleteAll", UserDeleteAllMethod)                        \
    X("AddGroupToUser", AddGroupToUserMethod)                      \
    X("RemoveGroupFromUser", RemoveGroupFromUserMethod)            \
    X("Import", ImportMethod)                                      \
    X("GroupAdd", GroupAddMethod)                                  \
    X("GroupModify", GroupModifyMethod)                            \
    X("GroupDelete", GroupDeleteMethod)                            \
    X("GroupDeleteAll", GroupDeleteAllMethod)                      \
    X("AdminPassword", AdminPasswordMethod)                        \
    X("IsUserID", IsUserIDMethod)                                  \
    X("GetUser", GetUserMethod)                                    \
    X("SetCommonAuth", SetCommonAuthMethod)                        \
    X("GetCommonAuthCookieName", GetCommonAuthCookieNameMethod)    \
    X("GetCommonAuthDomain", GetCommonAuthDomainMethod)            \
    X("IsCommonAuthVersionUp", IsCommonAuthVersionUpMethod)        \
    X("NoAccountUserExists", NoAccountUserExistsMethod)            \
    X("SearchOptionTag", SearchOptionTagMethod)                    \
    X("SearchOptionMailTag", SearchOptionMailTagMethod)

#define COMMON_ROW(name, fn) {name, &HDBCommonCommand::fn},

const HValue& HDBCommonCommand::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HDBCommonCommand> kRows[] = {COMMON_METHOD_ROWS(COMMON_ROW)};
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HObject::Call(name, args);
}

std::span<const char* const> HDBCommonCommand::MethodNames() {
    static constexpr const char* kNames[] = {COMMON_METHOD_ROWS(ROW_NAME)};
    return kNames;
}

HObject* HDBCommonCommand::UserList() {
    HObject* list = System().GetUserList();
    if (AsCollection(list) == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return list;
}

HObject* HDBCommonCommand::GroupList() {
    HObject* list = System().GetGroupList();
    if (AsCollection(list) == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return list;
}

HObject* HDBCommonCommand::NewUser() {
    HObject* list = UserList();
    HObject* user = CreateObjectOfClass("User", list);
    if (!AsCollection(list)->Add(user)) throw HServerException(HErrorCode::kObjectNotCreated);
    return user;
}

HObject* HDBCommonCommand::NewGroup() {
    HObject* list = GroupList();
    HObject* group = CreateObjectOfClass("Group", list);
    if (!AsCollection(list)->Add(group)) throw HServerException(HErrorCode::kObjectNotCreated);
    Related(group, "Users", "Groups");
    return group;
}

// ---- the user and group forms ----

void HDBCommonCommand::FillUserFromForm(HObject* user, bool change) {
    HCGIArgs& request = Args();
    std::string name = Trimmed(ValueText(ArgumentValue(request, "Name")));
    if (name.empty()) throw HServerException(HErrorCode::kNameEmpty);
    CheckWholeText(name.c_str(), false);
    HDBUserTable::NoteRename(user, name.c_str());
    user->SetProperty("Name", TextValue(name));
    user->SetProperty("Account", TextValue(ValueText(ArgumentValue(request, "Account"))));
    user->SetProperty("Mail", TextValue(ValueText(ArgumentValue(request, "Mail"))));
    // A password of digits arrives as a long: it is refused like a missing one, as the form
    // always sends text.
    const HValue& password = ArgumentValue(request, "Password");
    const HValue& retype = ArgumentValue(request, "Retype");
    // A change sent with both boxes empty, as the form opens, leaves the password as it is.
    if (change && ValueText(password).empty() && ValueText(retype).empty()) return;
    if (password.GetType() != kValueString || retype.GetType() != kValueString)
        throw HServerException(HErrorCode::kInputInvalid);
    if (!System().ValidatePassword(password.AsString(), retype.AsString()))
        throw HServerException(HErrorCode::kPasswordInvalid);
    System().SetUserPassword(user, password.AsString(), retype.AsString(), false);
}

void HDBCommonCommand::SetUserGroupsFromForm(HObject* user) {
    HCGIArgs& request = Args();
    HCollection* linked = UserGroups(user);
    auto chosen = [&](HObject* group) {
        return !ValueText(ArgumentValue(request, std::to_string(group->GetID()).c_str())).empty();
    };
    for (HObject* group : Members(linked))
        if (!chosen(group)) linked->Remove(group);
    for (HObject* group : Members(AsCollection(GroupList())))
        if (chosen(group)) Link(user, group);
}

void HDBCommonCommand::CheckUniqueAccount(HObject* user) {
    std::string account = PropertyText(user, "Account");
    if (account.empty()) return;
    for (HObject* other : Members(AsCollection(UserList()))) {
        if (other == user || other->GetID() == user->GetID() || PropertyText(other, "Account") != account) continue;
        GetScript().SetTemplateVariable("SameAccount", TextValue(account));
        throw HServerException(HErrorCode::kAccountTaken);
    }
}

void HDBCommonCommand::CheckUniqueGroupKey(HObject* group) {
    std::string key = PropertyText(group, "GGFK");
    if (key.empty()) return;
    for (HObject* other : Members(AsCollection(GroupList()))) {
        if (other == group || other->GetID() == group->GetID() || PropertyText(other, "GGFK") != key) continue;
        GetScript().SetTemplateVariable("ForeignKey", TextValue(key));
        throw HServerException(HErrorCode::kGroupKeyTaken);
    }
}

// ---- users ----

const HValue& HDBCommonCommand::UserAddMethod(HArgs&) {
    HObject* user = NewUser();
    FillUserFromForm(user, false);
    CheckUniqueAccount(user);
    SetUserGroupsFromForm(user);
    return m_answer(static_cast<int32_t>(user->GetID()));
}

const HValue& HDBCommonCommand::UserModifyMethod(HArgs&) {
    HObject* user = GetListItemById(UserList(), ArgumentValue(Args(), "ID").AsInt(), 0);
    FillUserFromForm(user, true);
    CheckUniqueAccount(user);
    SetUserGroupsFromForm(user);
    CheckValidAdministratorsCanLogIn(System(), true, true);
    return HValue::Empty();
}

const HValue& HDBCommonCommand::UserDeleteMethod(HArgs&) {
    int32_t id = ArgumentValue(Args(), "ID").AsInt();
    HCollection* users = AsCollection(UserList());
    if (id <= 0 || !users->ContainsID(id) || !users->RemoveByID(id)) throw HServerException(HErrorCode::kInvalidArgument);
    CheckValidAdministratorsCanLogIn(System(), true, true);
    // The user's own store, with its mirror, goes only once the removal is committed.
    System().GetStores().QueueStoreFileRemoval(MakeUserStorePath(System().GetProgramDirectory(), id), true);
    return HValue::Empty();
}

const HValue& HDBCommonCommand::UserDeleteAllMethod(HArgs&) {
    HCollection* users = AsCollection(UserList());
    System().WriteSystemLog(kSyslogUsersDeletedAll)->SetProperty("Count", users->GetCount());
    // Each user's own store goes with its mirror, as one user's does, once the removal is committed.
    for (HObject* user : Members(users))
        System().GetStores().QueueStoreFileRemoval(
            MakeUserStorePath(System().GetProgramDirectory(), static_cast<int32_t>(user->GetID())), true);
    users->RemoveAll();
    HDBAdmin& admin = System().GetDBAdmin();
    admin.Load();
    admin.Reset();
    admin.Save(false);
    return HValue::Empty();
}

const HValue& HDBCommonCommand::AddGroupToUserMethod(HArgs&) {
    HCGIArgs& request = Args();
    std::vector<std::string> names;
    for (size_t i = 0; i < request.GetCount(); ++i) {
        HProperty& argument = request.GetAt(i);
        if (CompareArgNames(argument.GetName().GetText(), "AID") == 0 && !ValueText(argument.GetValue()).empty())
            names.push_back(ValueText(argument.GetValue()));
    }
    HValue one;
    one.SetLong(1);
    for (const std::string& name : names) SetArgumentValue(request, name.c_str(), one);
    return HValue::Empty();
}

const HValue& HDBCommonCommand::RemoveGroupFromUserMethod(HArgs&) {
    HCGIArgs& request = Args();
    std::vector<std::string> names;
    for (size_t i = 0; i < request.GetCount(); ++i) {
        HProperty& argument = request.GetAt(i);
        if (CompareArgNames(argument.GetName().GetText(), "RID") == 0 && !ValueText(argument.GetValue()).empty())
            names.push_back(ValueText(argument.GetValue()));
    }
    for (const std::string& name : names) request.Remove(name);
    return HValue::Empty();
}

// ---- groups ----

const HValue& HDBCommonCommand::GroupAddMethod(HArgs&) {
    HCGIArgs& request = Args();
    std::string name = Trimmed(ValueText(ArgumentValue(request, "Name")));
    if (name.empty()) throw HServerException(HErrorCode::kNameEmpty);
    CheckWholeText(name.c_str(), false);
    HObject* group = NewGroup();
    group->SetProperty("Name", TextValue(name));
    group->SetProperty("GGFK", TextValue(ValueText(ArgumentValue(request, "GGFK"))));
    CheckUniqueGroupKey(group);
    return m_answer(static_cast<int32_t>(group->GetID()));
}

const HValue& HDBCommonCommand::GroupModifyMethod(HArgs&) {
    HCGIArgs& request = Args();
    HObject* group = GetListItemById(GroupList(), ArgumentValue(request, "ID").AsInt(), 0);
    std::string name = Trimmed(ValueText(ArgumentValue(request, "Name")));
    if (name.empty()) throw HServerException(HErrorCode::kNameEmpty);
    CheckWholeText(name.c_str(), false);
    group->SetProperty("Name", TextValue(name));
    group->SetProperty("GGFK", TextValue(ValueText(ArgumentValue(request, "GGFK"))));
    CheckUniqueGroupKey(group);
    CheckValidAdministratorsCanLogIn(System(), true, false);
    return HValue::Empty();
}

const HValue& HDBCommonCommand::GroupDeleteMethod(HArgs&) {
    AsCollection(GroupList())->RemoveByID(ArgumentValue(Args(), "ID").AsInt());
    CheckValidAdministratorsCanLogIn(System(), true, false);
    return HValue::Empty();
}

const HValue& HDBCommonCommand::GroupDeleteAllMethod(HArgs&) {
    HCollection* groups = AsCollection(GroupList());
    int32_t count = groups->GetCount();
    groups->RemoveAll();
    CheckValidAdministratorsCanLogIn(System(), true, false);
    System().WriteSystemLog(kSyslogGroupsDeletedAll)->SetProperty("Count", count);
    return HValue::Empty();
}

// ---- the CSV imports ----

HObject* HDBCommonCommand::RowObject(const std::vector<std::string>& cells, HObject* list, bool user,
                                     std::string& name, size_t& next) {
    const std::string& first = cells.empty() ? std::string() : cells[0];
    const bool byCell = first.empty() || IsDigits(first.c_str());
    if (byCell && cells.size() < 2) return nullptr;
    name = Trimmed(byCell ? cells[1] : first);
    next = byCell ? 2 : 1;
    // A nameless user or group could not be told apart on any page: such a row is passed over.
    if (name.empty()) return nullptr;
    CheckWholeText(name.c_str(), false);
    int32_t id = first.empty() ? 0 : IdOfText(first);
    HCollection* members = AsCollection(list);
    if (id > 0 && members->ContainsID(id)) return members->GetByID(id);
    return user ? NewUser() : NewGroup();
}

int32_t HDBCommonCommand::ImportGroups(HCSVUploadReader& reader) {
    int32_t count = 0;
    HObject* list = GroupList();
    while (reader.ReadRow()) {
        std::vector<std::string> cells = Cells(reader.GetFields());
        std::string name;
        size_t next = 0;
        HObject* group = RowObject(cells, list, false, name, next);
        if (group == nullptr) continue;
        group->SetProperty("Name", TextValue(name));
        if (next < cells.size()) {
            group->SetProperty("GGFK", TextValue(cells[next]));
            CheckUniqueGroupKey(group);
        }
        ++count;
    }
    return count;
}

int32_t HDBCommonCommand::ImportUsers(HCSVUploadReader& reader) {
    int32_t count = 0;
    HObject* list = UserList();
    HObject* groupList = GroupList();
    while (reader.ReadRow()) {
        std::vector<std::string> cells = Cells(reader.GetFields());
        std::string name;
        size_t next = 0;
        const int32_t before = AsCollection(list)->GetCount();
        HObject* user = RowObject(cells, list, true, name, next);
        if (user == nullptr) continue;
        const bool created = AsCollection(list)->GetCount() != before;
        HDBUserTable::NoteRename(user, name.c_str());
        user->SetProperty("Name", TextValue(name));
        for (const char* key : {"Account", "Mail"}) {
            if (next < cells.size()) user->SetProperty(key, TextValue(cells[next]));
            else user->RemoveProperty(key);
            if (std::strcmp(key, "Account") == 0) CheckUniqueAccount(user);
            ++next;
        }
        // "*" keeps the password; a row without the cell keeps it too unless the user is new,
        // so that a short row never wipes a stored password.
        if (next < cells.size() ? cells[next] != "*" : created) {
            std::string password = next < cells.size() ? cells[next] : std::string();
            System().SetUserPassword(user, password.c_str(), password.c_str(), false);
        }
        ++next;
        if (next < cells.size()) {
            std::vector<HObject*> named;
            for (size_t i = next; i < cells.size(); ++i) {
                std::string groupName = Trimmed(cells[i]);
                if (groupName.empty()) continue;
                HObject* group = FindListItemByName(groupList, groupName.c_str(), "Name", 0);
                if (group == nullptr) {
                    group = NewGroup();
                    group->SetProperty("Name", TextValue(groupName));
                }
                named.push_back(group);
            }
            HCollection* linked = UserGroups(user);
            for (HObject* group : Members(linked))
                if (std::find(named.begin(), named.end(), group) == named.end()) linked->Remove(group);
            for (HObject* group : named) Link(user, group);
        }
        ++count;
    }
    return count;
}

const HValue& HDBCommonCommand::ImportMethod(HArgs&) {
    HMultiPart& uploads = System().GetRequest().GetUploads();
    if (HFileItem* file = uploads.FindByName("Group")) {
        HCSVUploadReader reader(*file, &System().GetRequest());
        if (int32_t count = ImportGroups(reader); count > 0)
            System().WriteSystemLog(kSyslogGroupsImported)->SetProperty("Count", count);
    }
    if (HFileItem* file = uploads.FindByName("User")) {
        HCSVUploadReader reader(*file, &System().GetRequest());
        int32_t count = ImportUsers(reader);
        CheckValidAdministratorsCanLogIn(System(), true, true);
        if (count > 0) System().WriteSystemLog(kSyslogUsersImported)->SetProperty("Count", count);
    }
    return HValue::Empty();
}

// ---- the administrators' password and the common authentication ----

const HValue& HDBCommonCommand::AdminPasswordMethod(HArgs&) {
    HCGIArgs& request = Args();
    HValue* password = request.FindValue("Password");
    HValue* retype = request.FindValue("Retype");
    if (password == nullptr || retype == nullptr) throw HServerException(HErrorCode::kInputInvalid);
    std::string first = ValueText(*password), second = ValueText(*retype);
    if (!System().ValidatePassword(first.c_str(), second.c_str())) throw HServerException(HErrorCode::kPasswordInvalid);
    HDBAdmin& admin = System().GetDBAdmin();
    admin.Load();
    const bool firstPassword = admin.GetDigest().IsEmpty();
    if (admin.SetPassword(first.c_str(), second.c_str(), true) == 0) return HValue::Empty();
    if (firstPassword) {
        // A fresh installation settles here whether guests may see anything: refused unless the
        // form lets them in ("DenyAnonymous" 0). No user is needed for the refusal, since the
        // administrator, whom the guests' setting never turns away, adds them.
        HObject* settings = System().GetSystemSettings();
        if (settings == nullptr) throw HServerException(HErrorCode::kObjectMissing);
        HValue* guests = Args().FindValue("DenyAnonymous");
        settings->SetProperty("DenyAnonymous", guests != nullptr && guests->AsInt() == 0 ? 0 : 1);
        // Folders too start with logged-in users only: once guests are let in, any visitor would
        // add to the shared tree. A choice already stored stays.
        if (settings->GetProperty("CreateAccess").IsEmpty()) settings->SetProperty("CreateAccess", 1);
    }
    admin.Save(true);
    System().WriteSystemLog(kSyslogAdminPassword);
    return HValue::Empty();
}

const HValue& HDBCommonCommand::SetCommonAuthMethod(HArgs&) {
    HCGIArgs& request = Args();
    const bool enable = ArgumentValue(request, "Enable").AsInt() != 0;
    if (enable) {
        std::vector<std::string> seen;
        for (HObject* user : Members(AsCollection(UserList()))) {
            std::string account = PropertyText(user, "Account");
            if (account.empty()) continue;
            if (std::find(seen.begin(), seen.end(), account) != seen.end()) {
                GetScript().SetTemplateVariable("SameAccount", TextValue(account));
                throw HServerException(HErrorCode::kCommonAuthSameAccount);
            }
            seen.push_back(account);
        }
    }
    auto text = [&](const char* name) { return ValueText(ArgumentValue(request, name)); };
    System().SaveCommonAuthSettings(enable, ArgumentValue(request, "Mode").AsInt(), text("CookieName").c_str(),
                                    text("Password").c_str(), text("Retype").c_str(),
                                    ArgumentValue(request, "Expire").AsInt(), text("Domain").c_str());
    return HValue::Empty();
}

const HValue& HDBCommonCommand::GetCommonAuthCookieNameMethod(HArgs&) {
    return m_answer(System().GetCommonAuthCookieName().c_str());
}

const HValue& HDBCommonCommand::GetCommonAuthDomainMethod(HArgs&) {
    // The attribute list puts the domain first; only its value is asked for.
    std::string domain = System().GetCommonAuthDomain(true);
    return m_answer(domain.substr(0, domain.find(';')).c_str());
}

const HValue& HDBCommonCommand::IsCommonAuthVersionUpMethod(HArgs&) {
    return m_answer(System().GetCommonAuthKey(true).empty() && !System().GetCommonAuthKey(false).empty() ? 1 : 0);
}

// ---- user look-ups and option lists ----

const HValue& HDBCommonCommand::IsUserIDMethod(HArgs& args) {
    const HValue& value = args.GetAt(0);
    int32_t id = value.GetType() == kValueLong ? value.AsInt() : IdOfText(ValueText(value));
    HCollection* users = AsCollection(System().GetUserList());
    return m_answer.TrueOrEmpty(id > 0 && users != nullptr && users->ContainsID(id));
}

const HValue& HDBCommonCommand::GetUserMethod(HArgs& args) {
    std::string name = ValueText(args.GetAt(0));
    HObject* user = name.empty() ? nullptr : HDBUserTable::FindUser(name.c_str());
    if (user == nullptr) return HValue::Empty();
    m_answer.Value().SetPointer(user);
    return m_answer.Value();
}

const HValue& HDBCommonCommand::NoAccountUserExistsMethod(HArgs&) {
    bool found = false;
    for (HObject* user : Members(AsCollection(System().GetUserList())))
        found = found || PropertyText(user, "Account").empty();
    return m_answer(found ? 1 : 0);
}

void HDBCommonCommand::WriteUserOptions(const char* text, int32_t selected, int32_t mode, HObject* exclude) {
    HVector* taken = exclude != nullptr ? AsVector(exclude->GetObject("UIDs")) : nullptr;
    for (HObject* user : Members(AsCollection(System().GetUserList()))) {
        if (!Matches(user, text)) continue;
        std::string name = PropertyText(user, "Name"), mail = PropertyText(user, "Mail");
        if (mail.empty() && (mode == 2 || taken != nullptr)) continue;
        if (taken != nullptr) {
            bool listed = false;
            for (int32_t i = 0; i < taken->GetCount() && !listed; ++i)
                listed = taken->GetAt(i).AsInt() == static_cast<int32_t>(user->GetID());
            if (listed) continue;
        }
        std::string label = mode != 0 && !mail.empty() ? name + "(" + mail + ")" : name;
        PrintOption(std::to_string(user->GetID()), label.c_str(), selected);
    }
}

const HValue& HDBCommonCommand::SearchOptionTagMethod(HArgs& args) {
    if (args.GetCount() < 2) return HValue::Empty();
    std::string text = ValueText(args.GetAt(0));
    WriteUserOptions(text.c_str(), args.GetAt(1).AsInt(), args.GetAt(2).AsInt(), nullptr);
    return HValue::Empty();
}

const HValue& HDBCommonCommand::SearchOptionMailTagMethod(HArgs& args) {
    if (args.GetCount() < 3) return HValue::Empty();
    HObject* object = args.GetAt(2).GetType() == kValuePointer ? static_cast<HObject*>(args.GetAt(2).GetPointer()) : nullptr;
    if (object == nullptr || AsVector(object->GetObject("UIDs")) == nullptr) return HValue::Empty();
    std::string text = ValueText(args.GetAt(0));
    // The mail list always labels by name and address.
    WriteUserOptions(text.c_str(), args.GetAt(1).AsInt(), 1, object);
    return HValue::Empty();
}
