// The administrators' log-in check of the system settings and the user directory.
#include "pages/administrator_check.h"

#include "objstore/object.h"
#include "objstore/relation.h"
#include "objstore/target.h"
#include "server/db_system.h"
#include "tktools/collection.h"
#include "tktools/exceptions.h"

namespace {

// Decides whether at least one administrator can still pass the chosen login method, and throws
// when none can. CheckAdministratorsCanLogIn picks the method's tests and applies them through
// AnyMember when users in general administer, or through AnyAdministrator when particular ids do.
// The small predicates read the peer lists "Users" and "Groups" and the property "Account", and
// treat a missing object or list as a failed test.
HCollection* PeerMembers(HObject* owner, const char* name) {
    HTarget* target = AsTarget(owner);
    return AsCollection(target != nullptr ? target->FindRelation(name, RelationKind::PeerList) : nullptr);
}

bool HasMembers(HObject* group) {
    HCollection* members = PeerMembers(group, "Users");
    return members != nullptr && !members->IsEmpty();
}

bool InSomeGroup(HObject* user) {
    HCollection* groups = PeerMembers(user, "Groups");
    return groups != nullptr && !groups->IsEmpty();
}

bool HasAccount(HObject* user) {
    if (user == nullptr) return false;
    const HValue& account = user->GetProperty("Account");
    return !account.IsEmpty() && *account.AsString() != '\0';
}

template <class Test>
bool AnyMember(HCollection* list, Test test) {
    if (list == nullptr) return false;
    for (HIterator* it = list->GetIterator(); it != nullptr && it->HasMore();)
        if (test(it->Next())) return true;
    return false;
}

// Whether some administrator identifier passes: a user by userTest, or a group by groupTest.
template <class UserTest, class GroupTest>
bool AnyAdministrator(HDBAdmin& admin, HCollection* users, HCollection* groups, UserTest userTest, GroupTest groupTest) {
    const HDWordArray& ids = admin.GetIds();
    for (int32_t i = 0; i < ids.GetSize(); ++i) {
        int32_t id = static_cast<int32_t>(ids.GetAt(i));
        // The user list is asked first: an id found there is judged as a user only, even if a
        // group has the same id. An id in neither list is passed over and cannot satisfy the
        // check.
        if (users != nullptr && users->ContainsID(id)) {
            if (userTest(users->GetByID(id))) return true;
        } else if (groups != nullptr && groups->ContainsID(id) && groupTest(groups->GetByID(id))) {
            return true;
        }
    }
    return false;
}

}  // namespace

void CheckAdministratorsCanLogIn(HDBSystem& system, bool groupTest, bool accountTest) {
    HDBAdmin& admin = system.GetDBAdmin();
    admin.Load();
    if (admin.IsAll() || admin.IsGuest() || system.IsOmbrelConnected()) return;
    HObject* settings = system.GetSystemSettings();
    // Without settings the method is empty text, which matches neither branch, so nothing is
    // checked.
    std::string method = settings != nullptr ? settings->GetProperty("LoginMethod").AsString() : "";
    HCollection* users = AsCollection(system.GetUserList());
    HCollection* groups = AsCollection(system.GetGroupList());
    if (method == "Group" && groupTest) {
        // When IsUser holds, the id list plays no part: a single group with members is enough.
        bool pass = admin.IsUser() ? AnyMember(groups, HasMembers)
                                   : AnyAdministrator(admin, users, groups, InSomeGroup, HasMembers);
        if (!pass) throw HServerException(HErrorCode::kAdminCannotLogInByGroup);
    } else if (method == "Text" && accountTest) {
        // A group has no account of its own, so it passes through any one member that has one.
        auto memberHasAccount = [](HObject* group) { return AnyMember(PeerMembers(group, "Users"), HasAccount); };
        bool pass = admin.IsUser() ? AnyMember(users, HasAccount)
                                   : AnyAdministrator(admin, users, groups, HasAccount, memberHasAccount);
        if (!pass) throw HServerException(HErrorCode::kAdminCannotLogInByAccount);
    }
}

void CheckValidAdministratorsCanLogIn(HDBSystem& system, bool groupTest, bool accountTest) {
    HDBAdmin& admin = system.GetDBAdmin();
    // IsValid must judge freshly loaded settings, so the load comes before it.
    admin.Load();
    if (admin.IsValid()) CheckAdministratorsCanLogIn(system, groupTest, accountTest);
}
