// Link lists: a user's own links ("MyLinks" of his profile) and a library's links ("Links" of its
// "Customize"), each link naming a library or a web address with its text; adding and removing
// links, with links to libraries that no longer exist pruned along the way.
#pragma once

#include <cstdint>

#include "objstore/class_registry.h"
#include "objstore/stored_list.h"
#include "objstore/target.h"

// One link: "DID" (a library number), or "URL" and "Alias" (trimmed texts).
class HDBMyLink : public HTarget {
public:
    static constexpr const char* kClassTag = "DBMyLink";
    explicit HDBMyLink(HDatabase* store) : HTarget(store) {}
    const char* GetClassTag() override { return kClassTag; }

protected:
    ~HDBMyLink() override = default;
};

// A list of links in insertion order, each named by its object id.
class HDBMyLinks : public HContainerList {
public:
    static constexpr const char* kClassTag = "DBMyLinks";
    explicit HDBMyLinks(HDatabase* store) : HContainerList(store) {}
    const char* GetClassTag() override { return kClassTag; }

protected:
    ~HDBMyLinks() override = default;
};

struct HDBMyLinkRegistrars {
    HObjectRegister<HDBMyLink> link;
    HObjectRegister<HDBMyLinks> links;
};

// The user's "MyLinks" (made when missing). kObjectMissing when the system has no "Profile".
HDBMyLinks* GetMyLinks();
// The library's "Customize" → "Links" (both made when missing).
HDBMyLinks* GetDatabaseLinks(int32_t library);
// 1 when a link of "MyLinks" has the library number as "DID"; else 0 (also without "Profile").
int32_t IsInMyLinks(int32_t library);
// The id of the first link with that "DID"; when none, dead library links are pruned and a new
// link appended (AddDatabaseLink then stamps the list's library). kNotLoggedIn for a guest
// (AddMyLink only).
int32_t AddMyLink(int32_t library);
int32_t AddDatabaseLink(int32_t listLibrary, int32_t library);
// A new address link (never merged with an equal one); dead library links pruned; its id. The
// address and alias are trimmed: kNameEmpty when either is empty or the address is only the
// plain web scheme prefix; kUrlSchemeNotAllowed for a scheme outside the allowed ones; nothing
// is added then. kNotLoggedIn for a guest (AddMyURLLink only). AddDatabaseURLLink stamps the
// library.
int32_t AddMyURLLink(const char* address, const char* alias);
int32_t AddDatabaseURLLink(int32_t library, const char* address, const char* alias);
// Removes the link when the list holds it, then prunes dead library links (kNotLoggedIn for a
// guest). RemoveDatabaseLink stamps the library.
void RemoveMyLink(int32_t id);
void RemoveDatabaseLink(int32_t library, int32_t id);
// Removes every link whose non-empty "DID" names no library of the DB root's "Databases";
// nothing when there is no such list.
void PruneDeadLibraryLinks(HDBMyLinks* links);
// Removes from the object's "Customize" → "Links" every link whose "URL" is not allowed; links
// without "URL" stay. Nothing without either.
void PruneCustomizeLinks(HObject* owner);
