// The general level of the system object: the login user, the users store's children, and the
// methods "Access", "FileDownload", "CloseDatabase" and "Readable".
#include "server/general_system.h"

#include <string>

#include "objstore/target.h"
#include "server/request.h"
#include "server/server.h"
#include "server/users_store.h"
#include "tktools/args.h"
#include "tktools/collection.h"
#include "tktools/exceptions.h"

namespace {
// An index past the last argument gives an empty string, so callers can read optional arguments
// without counting them first. Only the upper bound is checked, so index must not be negative.
std::string ArgumentText(HArgs& args, int32_t index) {
    return index < args.GetCount() ? std::string(args.GetAt(index).AsString()) : std::string();
}
}  // namespace

HObject* HGeneralSystem::GetLoginUser() const { return m_request != nullptr ? m_request->GetLoginUser() : nullptr; }

// 0 stands for nobody logged in.
int32_t HGeneralSystem::GetLoggedInUserId() const {
    HObject* user = GetLoginUser();
    return user != nullptr ? static_cast<int32_t>(user->GetID()) : 0;
}

void HGeneralSystem::SetLoginUser(HObject* user, const std::string& digest) { GetRequest().SetLogin(user, digest); }

const HValue& HGeneralSystem::GetProperty(const char* name) {
    static constexpr HPropertyRow<HGeneralSystem> kRows[] = {
        {"PasswordLimitDay", &HGeneralSystem::PasswordLimitDayProperty},
    };
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)();
    return HSystem::GetProperty(name);
}

HObject* HGeneralSystem::GetObject(const char* name) {
    // Setting bit 0x20 folds the first letter's case ('L' 0x4C becomes 'l' 0x6C), a cheap test
    // that spares most names the full comparison. Answering here also means that asking for the
    // login user does not itself reach for the users store.
    if (name != nullptr && (*name | 0x20) == 'l' && IsName(name, "Login")) return GetLoginUser();
    bool found = false;
    // found is kept apart from the pointer: an own name whose object is null is answered with null
    // and not looked up among the users store's children.
    HObject* own = FindOwnObject(name, found);
    if (found) return own;
    // Every other name is a child of the users store's root.
    return name != nullptr ? GetUsersStore().GetRootChild(name) : nullptr;
}

const HValue& HGeneralSystem::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HGeneralSystem> kRows[] = {
        {"Access", &HGeneralSystem::AccessMethod},
        {"FileDownload", &HGeneralSystem::FileDownloadMethod},
        {"CloseDatabase", &HGeneralSystem::CloseDatabaseMethod},
        {"Readable", &HGeneralSystem::ReadableMethod},
    };
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HSystem::Call(name, args);
}

// Every refusal ends the page by raising the name of the page to show instead.
const HValue& HGeneralSystem::AccessMethod(HArgs& args) {
    std::string kind = ArgumentText(args, 0);
    std::string name = ArgumentText(args, 1);
    // A login from the cookie happens when the users store opens.
    if (GetLoginUser() == nullptr) GetObject("Users");
    // Must be read after the lookup above, which may have just logged the visitor in; taken
    // earlier, a visitor with a login cookie would count as a guest.
    bool guest = GetLoginUser() == nullptr;
    // True when at least one of the properties is nonzero on the named object; a name without an
    // object counts as unflagged. The callers test guest first, so a logged-in user never causes
    // this lookup.
    auto flagged = [this, &name](std::initializer_list<const char*> properties) {
        HObject* object = GetObject(name.c_str());
        if (object == nullptr) return false;
        for (const char* property : properties)
            if (object->GetProperty(property).AsInt() != 0) return true;
        return false;
    };
    // Admin and Login come before the test for an empty name because they need no object. A kind
    // that matches no branch refuses nothing.
    if (IsName(kind.c_str(), "Admin")) {
        RequireAdmin();
    } else if (IsName(kind.c_str(), "Login")) {
        if (guest) throw "Login";
    } else if (name.empty()) {
        // The other kinds check the object of the name given.
    } else if (IsName(kind.c_str(), "Read")) {
        if (guest && flagged({"vr"})) throw "Login";
    } else if (IsName(kind.c_str(), "Write")) {
        if (guest && flagged({"vw", "OW"})) throw "Login";
    } else if (IsName(kind.c_str(), "Create")) {
        if (guest && flagged({"vc", "oc"})) throw "Login";
    } else if (IsName(kind.c_str(), "Post")) {
        // Raised as a std::string, unlike the literals above, so whoever catches page names must
        // handle both types. The name \"Forum\" would raise \"ForumLogin\".
        if (guest) throw name + "Login";
    }
    return HValue::Empty();
}

// Four arguments are required and the fifth is optional, passed on as an empty string when absent;
// with fewer than four nothing is sent.
const HValue& HGeneralSystem::FileDownloadMethod(HArgs& args) {
    if (args.GetCount() >= 4)
        StreamDataFile(ArgumentText(args, 0), ArgumentText(args, 1), ArgumentText(args, 2), ArgumentText(args, 3),
                       ArgumentText(args, 4));
    return HValue::Empty();
}

const HValue& HGeneralSystem::CloseDatabaseMethod(HArgs& args) {
    // In a POST request the call does nothing, whichever store is named.
    if (m_server != nullptr && m_server->IsPost()) return HValue::Empty();
    std::string name = ArgumentText(args, 0);
    if (IsName(name.c_str(), GetUsersStore().GetName())) {
        GetUsersStore().SwitchOff();
        // Closing the users store also ends the request's login, by setting a null user with an
        // empty digest.
        if (m_request != nullptr) SetLoginUser(nullptr, std::string());
    } else if (IsName(name.c_str(), "Session")) {
        CloseSession();
    }
    return HValue::Empty();
}

const HValue& HGeneralSystem::ReadableMethod(HArgs& args) {
    // The cast is not checked at run time, so the argument must really hold an HObject. Without an
    // object the answer is empty, not 0.
    HObject* object = args.GetCount() >= 1 ? static_cast<HObject*>(args.GetAt(0).GetPointer()) : nullptr;
    if (object == nullptr) return HValue::Empty();
    return m_answer(IsReadable(object) ? 1 : 0);
}

// An object whose Private is 0 is readable by everyone, guests included; otherwise the login user
// must belong to the group that GID names.
bool HGeneralSystem::IsReadable(HObject* object) {
    if (object->GetProperty("Private").AsInt() == 0) return true;
    return IsUserInGroup(object->GetProperty("GID").AsInt());
}

bool HGeneralSystem::IsUserInGroup(int32_t groupId) {
    // Group 0 has no members, so an object with Private 1 and GID 0 is readable by no one. With
    // GID 7, the Users relation of group 7 must contain the login user's id.
    if (groupId == 0) return false;
    HCollection* groups = AsCollection(GetObject("Groups"));
    HTarget* group = AsTarget(groups != nullptr ? groups->GetByID(groupId) : nullptr);
    HObject* user = GetLoginUser();
    if (group == nullptr || user == nullptr) return false;
    HCollection* members = AsCollection(group->GetRelation("Users"));
    return members != nullptr && members->ContainsID(static_cast<int32_t>(user->GetID()));
}

// Only the name \"Group\" leads to a check; a null object or another name answers 1.
int32_t HGeneralSystem::CanReadObject(HObject* object, const char* name) {
    if (object == nullptr || !IsName(name, "Group")) return 1;
    return IsReadable(object) ? 1 : 0;
}

int32_t HGeneralSystem::GetUserCount() {
    HCollection* users = AsCollection(GetObject("Users"));
    return users != nullptr ? users->GetCount() : 0;
}

// The result is true even for a null user, so a caller can tell only by out being empty.
bool HGeneralSystem::GetUserDigest(HObject* user, std::string& out) {
    out = user != nullptr ? user->GetProperty("_md5").AsString() : "";
    return true;
}

void HGeneralSystem::OnLoginFailed() { throw HServerException(HErrorCode::kLoginFailed); }

HAdminLogin HGeneralSystem::RequireAdmin() {
    HAdminLogin state = m_systemAdmin.IsLoggedIn();
    // Only the logged-out state raises; the others are returned so that the caller can tell them
    // apart.
    if (state == HAdminLogin::kLoggedOut) throw "LoginAdmin";
    return state;
}
