// The stored classes of the users store: the lists "Users" and "Groups" (the system object's
// children) and their members. Users and groups are plain targets whose properties the login
// and user-administration code writes; a user's relation "Groups" and a group's relation
// "Users" (peer lists) join them. The registrars are in users_store.cc, entered into the class
// registry during static initialisation.
#pragma once

#include "objstore/dispatch.h"
#include "objstore/stored_list.h"
#include "objstore/target.h"

class HUsers : public HContainerList {
public:
    static constexpr const char* kClassTag = "Users";
    explicit HUsers(HDatabase* store) : HContainerList(store) {}
    const char* GetClassTag() override { return kClassTag; }
};

class HUser : public HTarget {
public:
    static constexpr const char* kClassTag = "User";
    explicit HUser(HDatabase* store) : HTarget(store) {}
    const char* GetClassTag() override { return kClassTag; }
    // "MailAccount" (any case): "Mail" up to its first '@' (all of it without one; empty
    // without "Mail"); every other name is a stored property.
    const HValue& GetProperty(const char* name) override;

private:
    HAnswer m_answer;
};

class HGroups : public HContainerList {
public:
    static constexpr const char* kClassTag = "Groups";
    explicit HGroups(HDatabase* store) : HContainerList(store) {}
    const char* GetClassTag() override { return kClassTag; }
};

class HGroup : public HTarget {
public:
    static constexpr const char* kClassTag = "Group";
    explicit HGroup(HDatabase* store) : HTarget(store) {}
    const char* GetClassTag() override { return kClassTag; }
};
