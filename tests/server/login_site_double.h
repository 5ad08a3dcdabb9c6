// A stand-in for the application's system object as the administrators and the shared login
// see it: a users store in memory with the lists "Users" and "Groups" (users and groups joined
// by the peer lists "Groups" and "Users"), a login user, and a digest rule.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "objstore/relation.h"
#include "objstore/stored_list.h"
#include "objstore/target.h"
#include "server/login_site.h"
#include "tests/objstore/memory_store.h"
#include "tktools/digest.h"
#include "tktools/exceptions.h"

class FakeLoginSite : public HLoginSite {
public:
    FakeLoginSite() {
        EXPECT_EQ(m_store.Create("users", kStoreReadWrite, nullptr), 1);
        m_users = NewList("Users");
        m_groups = NewList("Groups");
    }

    // A user with its account and the digest of its password (empty: none).
    HTarget* AddUser(const char* account, const char* password = "") {
        HTarget* user = AsTarget(m_store.CreateObject("Object"));
        EXPECT_TRUE(m_users->Add(user));
        user->SetProperty("Account", account);
        HString digest;
        if (*password) MD5Hex(digest, password, -1);
        user->SetProperty("_md5", digest.GetText());
        EXPECT_EQ(user->SetRelation("Groups", m_store.CreateObject("Relation"), "Users", RelationKind::PeerList), 1);
        return user;
    }
    // A group of the given users.
    HTarget* AddGroup(std::vector<HTarget*> members) {
        HTarget* group = AsTarget(m_store.CreateObject("Object"));
        EXPECT_TRUE(m_groups->Add(group));
        HPersist* list = m_store.CreateObject("Relation");
        EXPECT_EQ(group->SetRelation("Users", list, "Groups", RelationKind::PeerList), 1);
        for (HTarget* user : members) EXPECT_TRUE(AsCollection(list)->Add(user));
        return group;
    }
    void DropLists() { m_listsGone = true; }

    HObject* GetUserList() override { return m_listsGone ? nullptr : m_users; }
    HObject* GetGroupList() override { return m_listsGone ? nullptr : m_groups; }
    HObject* GetLoginUser() override { return m_login; }
    void LoginById(uint32_t userId, const char* digest) override {
        m_login = nullptr;
        calls.push_back("login " + std::to_string(userId));
        HObject* user = m_users->ContainsID(static_cast<int32_t>(userId)) ? m_users->GetByID(static_cast<int32_t>(userId)) : nullptr;
        if (user != nullptr && std::string(user->GetProperty("_md5").AsString()) == digest) m_login = user;
    }
    void Logout() override {
        calls.push_back("logout");
        m_login = nullptr;
    }
    // The rule as the system object has it: the placeholders keep, the repetition must agree.
    int32_t MakePasswordDigest(HString& out, const char* password, const char* repetition) override {
        if (std::string(password) == "***************" && std::string(repetition) == "---------------") return 0;
        if (std::string(password) != repetition) throw HServerException(kRepetitionDiffers);
        out = "";
        if (*password) MD5Hex(out, password, -1);
        return 1;
    }
    static constexpr int32_t kRepetitionDiffers = 10203;

    void SetLoginUser(HObject* user) { m_login = user; }
    std::vector<std::string> calls;

private:
    HContainerList* NewList(const char* name) {
        auto* list = dynamic_cast<HContainerList*>(m_store.CreateObject("List"));
        EXPECT_EQ(m_store.SetRootChild(name, list), 1);
        return list;
    }

    HMemoryStore m_store;
    HContainerList* m_users = nullptr;
    HContainerList* m_groups = nullptr;
    HObject* m_login = nullptr;
    bool m_listsGone = false;
};
