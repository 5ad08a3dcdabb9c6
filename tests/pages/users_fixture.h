// A wired process over a program directory with a main store, a users store of the test's own
// users and groups (both open for writing) and the system log, as the settings and user pages
// find them; and readers of what a run left in them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "objstore/map.h"
#include "objstore/object_lookups.h"
#include "objstore/odb_database.h"
#include "objstore/relation.h"
#include "objstore/target.h"
#include "tests/pages/page_fixture.h"
#include "tktools/collection.h"
#include "tktools/digest.h"

namespace pagetest {

struct UserRow {
    std::string name;
    std::string account;
    std::string password;  // "" : no password
    std::string mail;
};

struct GroupRow {
    std::string name;
    std::vector<std::string> members;  // user names
};

class UsersPageTest : public PageTest {
protected:
    // Writes the users store with these users and groups (identifiers in ids by name), then
    // opens the main store and lets the request write both.
    void MakeUsersStore(const std::vector<UserRow>& users, const std::vector<GroupRow>& groups = {}) {
        {
            HOdbDatabase store(0x10000, 4096);
            HFileException status;
            ASSERT_EQ(store.Create((program + "tva/data/dbuser.odb").c_str(), kStoreReadWrite, &status), 1);
            HObject* userList = store.CreateObject("Users");
            HObject* groupList = store.CreateObject("Groups");
            store.SetRootChild("Users", userList);
            store.SetRootChild("Groups", groupList);
            for (const UserRow& row : users) {
                HObject* user = store.CreateObject("User");
                ASSERT_TRUE(AsCollection(userList)->Add(user));
                user->SetProperty("Name", Text(row.name));
                if (!row.account.empty()) user->SetProperty("Account", Text(row.account));
                if (!row.mail.empty()) user->SetProperty("Mail", Text(row.mail));
                user->SetProperty("_md5", Text(Digest(row.password)));
                ids[row.name] = static_cast<int32_t>(user->GetID());
            }
            for (const GroupRow& row : groups) {
                HObject* group = store.CreateObject("Group");
                ASSERT_TRUE(AsCollection(groupList)->Add(group));
                group->SetProperty("Name", Text(row.name));
                HObject* members = GetOrCreateRelation(group, "Users", RelationKind::PeerList, "Groups", "Relation");
                for (const std::string& name : row.members) {
                    HObject* user = AsCollection(userList)->GetByID(ids[name]);
                    GetOrCreateRelation(user, "Groups", RelationKind::PeerList, "Users", "Relation");
                    ASSERT_TRUE(AsCollection(members)->Add(user));
                }
                ids[row.name] = static_cast<int32_t>(group->GetID());
            }
            ASSERT_EQ(store.Commit(1), 1);
        }
        settings = GetChildObject(MakeMainRoot(), "System", kKindTarget, "Object");
        process.system.OpenForWriting(StoreWriteSlot::Ombrel);
    }

    static HValue Text(const std::string& text) {
        HValue v;
        v.SetString(text.c_str());
        return v;
    }
    static std::string Digest(const std::string& password) {
        HString digest;
        if (!password.empty()) MD5Hex(digest, password.data(), static_cast<int32_t>(password.size()));
        return digest.GetText();
    }

    HCollection* Users() { return AsCollection(process.system.GetUserList()); }
    HCollection* Groups() { return AsCollection(process.system.GetGroupList()); }
    HObject* User(const std::string& name) { return Users()->GetByID(ids[name]); }
    static std::string Prop(HObject* object, const char* name) {
        const HValue& v = object->GetProperty(name);
        return v.IsEmpty() ? "" : v.AsString();
    }
    // "Name" of every member of the list, in list order, joined by "|".
    static std::string Names(HCollection* list) {
        std::string out;
        for (HIterator* it = list != nullptr ? list->GetIterator() : nullptr; it != nullptr && it->HasMore();)
            out += Prop(it->Next(), "Name") + "|";
        return out;
    }
    // The names of the groups of a user, in link order.
    static std::string GroupsOf(HObject* user) {
        HTarget* target = AsTarget(user);
        return Names(AsCollection(target != nullptr ? target->FindRelation("Groups", RelationKind::PeerList) : nullptr));
    }
    // The operations of the system-log entries this request wrote, in order ("9,10,").
    std::string LogOperations() {
        HObject* root = process.system.GetDataStores().GetSyslogRoot();
        HMap* logs = AsDWordMap(root != nullptr ? root->GetObject("Logs") : nullptr);
        std::string out;
        if (logs == nullptr) return out;
        for (int32_t n = 1; n <= root->GetProperty("LastNumber").AsInt(); ++n)
            if (HObject* entry = logs->Get(LongValue(n))) out += std::to_string(entry->GetProperty("Operation").AsInt()) + ",";
        return out;
    }
    HObject* LastLog() {
        HObject* root = process.system.GetDataStores().GetSyslogRoot();
        return AsDWordMap(root->GetObject("Logs"))->Get(LongValue(root->GetProperty("LastNumber").AsInt()));
    }

    std::map<std::string, int32_t> ids;
    HObject* settings = nullptr;
};

}  // namespace pagetest
