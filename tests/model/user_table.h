// A user directory kept in tables, for the rights and folder tests: who is logged in, which
// users and groups exist and who belongs to which group.
#pragma once

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "model/user_directory.h"

class HUserTable : public HDBUserDirectory {
public:
    HUserTable() { Install(this); }
    ~HUserTable() override {
        if (Get() == this) Install(nullptr);
    }

    int32_t GetCurrentUserId() override { return current; }
    HObject* GetCurrentUser() override { return currentObject; }
    bool IsAdministrator() override { return administrator; }
    bool IsCommandLineJob() override { return commandLineJob; }
    bool HasUsers() override { return listsPresent && !users.empty(); }
    bool UserExists(int32_t id) override { return users.count(id) != 0; }
    bool GroupExists(int32_t id) override { return groups.count(id) != 0; }
    bool GroupHasUsers(int32_t id) override {
        auto it = groups.find(id);
        return it != groups.end() && !it->second.empty();
    }
    std::vector<int32_t> GetUserGroups(int32_t userId) override {
        auto it = memberOf.find(userId);
        return it == memberOf.end() ? std::vector<int32_t>{} : it->second;
    }

    // A group with members; each member gets the group after his earlier ones.
    void AddGroup(int32_t id, std::vector<int32_t> members) {
        groups[id] = members;
        for (int32_t user : members) memberOf[user].push_back(id);
    }

    int32_t current = 0;
    HObject* currentObject = nullptr;
    bool administrator = false;
    bool commandLineJob = false;
    bool listsPresent = true;
    std::set<int32_t> users;
    std::map<int32_t, std::vector<int32_t>> groups;
    std::map<int32_t, std::vector<int32_t>> memberOf;
};
