// The users and groups as the system object holds them ("Users" and "Groups" lists of the
// users store): the directory that rights ask, and the lookup of a user by name.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "model/user_directory.h"
#include "tktools/cfxstring.h"
#include "tktools/value.h"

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
    // Before the user's "Name" becomes name: his present name is kept among his former names
    // (the value list child "FormerNames"), so that what records stored under it still names
    // him. Nothing when name is his present name or he had it before.
    static void NoteRename(HObject* user, const char* name);
    // The name a stored user name is shown by (records keep the name, not the user): the present
    // "Name" of the user of id when that text is his present or a former name; else the text
    // itself when it is some user's present name; else the present name of the one user who had
    // it before; else (nobody, or two users) the text as stored.
    static HString ShownName(const char* stored, int32_t id = 0);
};

// The present names of users by the name a record stored and the user id beside it (0: none),
// as HDBUserTable::ShownName gives them, each looked up once: where records are grouped or
// searched by user, a renamed user is still one person. Lives as long as one request's work.
class HDBPresentUserNames {
public:
    // The present name for a stored text (valid while this object lives); any other value
    // (empty, a number) itself.
    const HValue& Present(const HValue& stored, int32_t id);

private:
    std::map<std::pair<std::string, int32_t>, HValue> m_known;
};
