// The users and groups of the system object's lists: the directory that rights ask, and the
// lookup of a user by name.
#include "model/system_users.h"

#include <gtest/gtest.h>

#include "objstore/object_lookups.h"
#include "objstore/relation.h"
#include "tests/support/model_services.h"
#include "tests/objstore/store_fixture.h"

namespace {

// Publishes user and group lists through the model services and checks what the name lookup and
// the directory answer from them. No test hands a list to either one, so AddNamedObject decides
// what they find. The tests add lists, entries and memberships step by step, and ask again after
// each stage.
class SystemUsersTest : public StoreTest {
protected:
    HObject* AddTo(HObject* list, const char* name) {
        HObject* item = store.CreateObject("Object");
        item->SetProperty("Name", name);
        EXPECT_TRUE(AsCollection(list)->Add(item));
        return item;
    }
    // Storing the list under the root does not publish it; each test still has to pass the result
    // to AddNamedObject.
    HObject* StoredList(const char* name) {
        HPersist* list = store.CreateObject("List");
        EXPECT_EQ(store.SetRootChild(name, list), 1);
        return list;
    }
    HModelServices services{""};
    HDBSystemUserDirectory directory;
};

TEST_F(SystemUsersTest, FindUserIgnoresCaseAndTakesTheFirst) {
    EXPECT_EQ(HDBUserTable::FindUser("sato"), nullptr) << "no Users list";
    HObject* users = StoredList("users");
    services.AddNamedObject("Users", users);
    HObject* first = AddTo(users, "Sato");
    // Differs from the entry before it only in case, so the lookup of "sato" below has two matches
    // and must return the earlier one.
    AddTo(users, "SATO");
    HObject* suzuki = AddTo(users, "suzuki");
    AddTo(users, "\x8D\xB2\x93\xA1");  // "佐藤"
    EXPECT_EQ(HDBUserTable::FindUser("sato"), first);
    EXPECT_EQ(HDBUserTable::FindUser("SUZUKI"), suzuki);
    EXPECT_NE(HDBUserTable::FindUser("\x8D\xB2\x93\xA1"), nullptr);
    EXPECT_EQ(HDBUserTable::FindUser("tanaka"), nullptr);
    EXPECT_EQ(HDBUserTable::FindUser(""), nullptr);
}

TEST_F(SystemUsersTest, DirectoryOverTheLists) {
    EXPECT_FALSE(directory.HasUsers());
    EXPECT_EQ(directory.GetCurrentUserId(), 0) << "no login layer: a guest";
    EXPECT_FALSE(directory.IsCommandLineJob());
    HObject* users = StoredList("users");
    HObject* groups = StoredList("groups");
    services.AddNamedObject("Users", users);
    // HasUsers needs more than one published list: it stays false with Users alone and with both
    // lists empty, and turns true once they have entries.
    EXPECT_FALSE(directory.HasUsers()) << "no Groups list";
    services.AddNamedObject("Groups", groups);
    EXPECT_FALSE(directory.HasUsers()) << "no users";
    HObject* user = AddTo(users, "sato");
    HObject* empty = AddTo(groups, "empty");
    HObject* staff = AddTo(groups, "staff");
    EXPECT_TRUE(directory.HasUsers());
    int32_t userId = static_cast<int32_t>(user->GetID());
    EXPECT_TRUE(directory.UserExists(userId));
    EXPECT_FALSE(directory.UserExists(userId + 1000));
    EXPECT_TRUE(directory.GroupExists(static_cast<int32_t>(empty->GetID())));
    EXPECT_FALSE(directory.GroupHasUsers(static_cast<int32_t>(empty->GetID())));
    // The two relations name each other as their opposite side. The user is added only to the
    // group's "Users", yet GetUserGroups must find the group from the user's side.
    GetOrCreateRelation(user, "Groups", RelationKind::PeerList, "Users", "Relation");
    HObject* members = GetOrCreateRelation(staff, "Users", RelationKind::PeerList, "Groups", "Relation");
    ASSERT_TRUE(AsCollection(members)->Add(user));
    EXPECT_TRUE(directory.GroupHasUsers(static_cast<int32_t>(staff->GetID())));
    EXPECT_EQ(directory.GetUserGroups(userId), (std::vector<int32_t>{static_cast<int32_t>(staff->GetID())}));
}

}  // namespace
