// Who the request's user is and what the user and group tables hold, as the rights of the
// library model ask it. The users layer implements it over the system's user store; tests use a
// table. app/ installs the process's one (HUpwardSlot); a rights test without it raises
// kNotWired instead of guessing.
#pragma once

#include <cstdint>
#include <vector>

#include "model/upward_slot.h"

class HObject;

class HDBUserDirectory : public HUpwardSlot<HDBUserDirectory> {
public:
    virtual ~HDBUserDirectory() = default;
    // The logged-in user's id; 0 for a guest.
    virtual int32_t GetCurrentUserId() = 0;
    // The logged-in user's object (its "Name" stamps records); null for a guest.
    virtual HObject* GetCurrentUser() = 0;
    // Whether the logged-in user administers the system: nothing is denied to him.
    virtual bool IsAdministrator() = 0;
    // Whether the process runs a command-line job: nothing is denied then.
    virtual bool IsCommandLineJob() = 0;
    // Whether both the user and the group list exist and the user list is not empty.
    virtual bool HasUsers() = 0;
    virtual bool UserExists(int32_t id) = 0;
    virtual bool GroupExists(int32_t id) = 0;
    // Whether the group exists and its relation "Users" holds at least one user.
    virtual bool GroupHasUsers(int32_t id) = 0;
    // The ids of the user's groups, in the order of the user's relation "Groups".
    virtual std::vector<int32_t> GetUserGroups(int32_t userId) = 0;
};
