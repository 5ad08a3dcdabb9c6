// The users and groups as the system object holds them ("Users" and "Groups" lists of the
// users store): the directory that rights ask, and the lookup of a user by name.
#pragma once

#include "model/user_directory.h"

class HObject;

// The directory over the system object's lists. The logged-in user is the request's login
// (HGeneralSystem::GetLoginUser); the administrator is a user the database administrators'
// setting admits who has logged in with their password (HDBSystem::IsDBAdminLoggedIn).
class HDBSystemUserDirectory : public HDBUserDirectory {
public:
    int32_t GetCurrentUserId() override;
    HObject* GetCurrentUser() override;
    bool IsAdministrator() override;
    bool IsCommandLineJob() override;
    bool HasUsers() override;
    bool UserExists(int32_t id) override;
    bool GroupExists(int32_t id) override;
    bool GroupHasUsers(int32_t id) override;
    std::vector<int32_t> GetUserGroups(int32_t userId) override;
};

// The user lookup of the library model: stateless, one for the process.
class HDBUserTable {
public:
    // The first user of the system object's "Users" whose "Name" equals name without ASCII
    // case; null when none matches or there is no "Users" list.
    static HObject* FindUser(const char* name);
    // The user of "Users" with the identifier; null when there is none or no "Users" list.
    static HObject* FindUserById(int32_t id);
};
