// A program folder with a users store ("Users" and "Groups" lists of plain stored objects) and
// a main store "DB", and one request at a time on it at a fixed time, with its cookies and query.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <string>

#include "objstore/object_lookups.h"
#include "objstore/relation.h"
#include "tests/objstore/key_values.h"
#include "tests/server/system_fixture.h"
#include "tests/server/test_env.h"
#include "tktools/digest.h"

// One request, a GET or with a form body a POST: the environment first, then the request that
// reads it.
struct LoginRun {
    LoginRun(const std::string& program, const std::string& cookies, const std::string& query, time_t now,
             const std::string& body = "")
        : length(std::to_string(body.size())),
          env({{"REQUEST_METHOD", body.empty() ? "GET" : "POST"},
               {"QUERY_STRING", query.c_str()},
               {"HTTP_COOKIE", cookies.c_str()},
               {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
               {"CONTENT_LENGTH", length.c_str()}}),
          request(program, body) {
        request.system.SetRequestTime(now);
    }
    HDBSystem& System() { return request.system; }
    HCGIArgs& Args() { return request.Args(); }
    std::string Cookies() { return request.CookieLines(); }
    // The value the response's first "Set-Cookie" of name sets; "<none>" without one.
    std::string SetCookieValue(const std::string& name) {
        std::string lines = Cookies();
        size_t at = lines.find("Set-Cookie: " + name + "=");
        if (at == std::string::npos) return "<none>";
        at += 13 + name.size();
        return lines.substr(at, lines.find_first_of(";\r", at) - at);
    }
    std::string Session(const char* name) {
        HObject* root = System().GetSessionObject();
        return root != nullptr ? root->GetProperty(name).AsString() : "<no session>";
    }
    // The logged-in user's account; "" for a guest.
    std::string LoginAccount() {
        HObject* user = System().GetLoginUser();
        return user != nullptr ? user->GetProperty("Account").AsString() : "";
    }

    std::string length;
    ScopedCgiEnv env;
    SystemRequest request;
};

class LoginTest : public ProgramFolderTest {
protected:
    static constexpr time_t kNow = 1700000000;  // 2023-11-14 22:13:20 UTC

    void SetUp() override {
        ProgramFolderTest::SetUp();
        MakeTestStore(DataPath("db.odb"), {"DB"});
    }

    // The users store with these accounts and passwords ("" for none); their identifiers by
    // account. changedAt: each user's "PasswordChangeDate" (0: none).
    void MakeUsers(std::initializer_list<std::pair<const char*, const char*>> accounts, time_t changedAt = 0) {
        HOdbDatabase store(0x10000, 4096);
        HFileException status;
        ASSERT_EQ(store.Create(DataPath("dbuser.odb").c_str(), kStoreReadWrite, &status), 1);
        HObject* users = store.CreateObject("List");
        HObject* groups = store.CreateObject("List");
        store.SetRootChild("Users", users);
        store.SetRootChild("Groups", groups);
        for (auto [account, password] : accounts) {
            HObject* user = store.CreateObject("Object");
            ASSERT_TRUE(AsCollection(users)->Add(user));
            user->SetProperty("Account", Text(account));
            user->SetProperty("Name", Text((std::string(account) + " san").c_str()));
            user->SetProperty("_md5", Text(Digest(password).c_str()));
            if (changedAt != 0) {
                HDateTime when{};
                when.SetFromTime(changedAt);
                HValue value;
                value.SetDateTime(when);
                user->SetProperty("PasswordChangeDate", value);
            }
            ids[account] = user->GetID();
        }
        ASSERT_EQ(store.Commit(1), 1);
    }

    // A group of the given accounts in the users store.
    void AddGroup(const char* name, std::initializer_list<const char*> members) {
        HOdbDatabase store(0x10000, 4096);
        HFileException status;
        ASSERT_EQ(store.Open(DataPath("dbuser.odb").c_str(), kStoreReadWrite, &status, 0, 0), 1);
        HObject* group = store.CreateObject("Object");
        ASSERT_TRUE(AsCollection(store.GetRootChild("Groups"))->Add(group));
        HObject* list = GetOrCreateRelation(group, "Users", RelationKind::PeerList, "Groups", "Relation");
        for (const char* account : members) {
            HObject* user = AsCollection(store.GetRootChild("Users"))->GetByID(static_cast<int32_t>(ids[account]));
            GetOrCreateRelation(user, "Groups", RelationKind::PeerList, "Users", "Relation");
            ASSERT_TRUE(AsCollection(list)->Add(user));
        }
        ids[name] = group->GetID();
        ASSERT_EQ(store.Commit(1), 1);
    }

    // Settings of the main store's root "DB" (root: true) or its child "System".
    void SetSetting(const char* name, const HValue& value, bool root = false) {
        HOdbDatabase store(0x10000, 4096);
        HFileException status;
        ASSERT_EQ(store.Open(DataPath("db.odb").c_str(), kStoreReadWrite, &status, 0, 0), 1);
        HObject* db = store.GetRootChild("DB");
        HObject* target = root ? db : GetChildObject(db, "System", kKindTarget, "Object");
        target->SetProperty(name, value);
        ASSERT_EQ(store.Commit(1), 1);
    }

    static std::string Digest(const char* password) {
        HString digest;
        if (password != nullptr && *password != '\0') MD5Hex(digest, password, -1);
        return digest.GetText();
    }

    // The session cookie a response set ("" when none), as a request's cookie header.
    static std::string SessionCookie(LoginRun& run) {
        std::string id = run.SetCookieValue("DBSESSID");
        return id == "<none>" ? "" : "DBSESSID=" + id;
    }

    std::map<std::string, uint32_t> ids;
};
