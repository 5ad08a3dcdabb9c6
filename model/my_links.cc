// Link lists of users and libraries: adding, finding, removing and pruning links.
#include "model/my_links.h"

#include <vector>

#include "model/library_names.h"
#include "model/library_root.h"
#include "model/library_services.h"
#include "model/library_store.h"
#include "model/presets.h"
#include "model/user_directory.h"
#include "objstore/object.h"
#include "objstore/object_lookups.h"
#include "tktools/collection.h"
#include "tktools/exceptions.h"
#include "tktools/value.h"

namespace {

// GetOrCreateChild makes the list on first use. A child that is not an HDBMyLinks fails the cast
// and raises, so callers dereference the result without testing it for null.
HDBMyLinks* LinksChild(HObject* owner, const char* name) {
    auto* links = dynamic_cast<HDBMyLinks*>(GetOrCreateChild(owner, name, HDBMyLinks::kClassTag));
    if (links == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return links;
}

// User id 0 is the guest. Callers run this before GetMyLinks, which would otherwise make a missing
// list before the refusal.
void RequireLogin() {
    if (HDBUserDirectory::Require().GetCurrentUserId() == 0) throw HServerException(HErrorCode::kNotLoggedIn);
}

// Ids of the list in order, so that removing while walking misses nothing.
std::vector<int32_t> LinkIds(HDBMyLinks& links) {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < links.GetCount(); ++i) ids.push_back(static_cast<int32_t>(links.GetIDAt(i)));
    return ids;
}

// Answers the link's own object id, not the library number; 0 means that no link was found, and
// callers test it as false.
int32_t FindLibraryLink(HDBMyLinks& links, int32_t library) {
    for (int32_t id : LinkIds(links)) {
        HObject* link = links.GetByID(id);
        if (link != nullptr && link->GetProperty("DID").AsInt() == library) return id;
    }
    return 0;
}

// An existing link is answered before anything is pruned, so adding a library twice leaves the
// list as it was. Otherwise the pruning comes before the new link is made, so no link pointer is
// held across removals.
int32_t AddLibraryLink(HDBMyLinks& links, int32_t library) {
    if (const int32_t existing = FindLibraryLink(links, library)) return existing;
    PruneDeadLibraryLinks(&links);
    HObject* link = CreateObjectOfClass(HDBMyLink::kClassTag, &links);
    if (!links.AddTail(link)) throw HServerException(HErrorCode::kObjectNotCreated);
    link->SetProperty("DID", library);
    return static_cast<int32_t>(link->GetID());
}

int32_t AddAddressLink(HDBMyLinks& links, const char* address, const char* alias) {
    HString url(address != nullptr ? address : "");
    // Only the scheme prefix of a plain web address is no address at all.
    if (TrimBlanks(url).IsEmpty() || url.CompareNoCase("http://") == 0) throw HServerException(HErrorCode::kNameEmpty);
    // A script address is named as such, also when control bytes hide it.
    if (!IsAllowedUrlScheme(url.GetText(), false)) throw HServerException(HErrorCode::kUrlSchemeNotAllowed);
    CheckWholeText(url.GetText(), false);
    HString text;
    // The alias is taken before the link is created: an empty one raises here, while the list is
    // still unchanged.
    SetTrimmedText(text, alias);
    HObject* link = CreateObjectOfClass(HDBMyLink::kClassTag, &links);
    if (!links.AddTail(link)) throw HServerException(HErrorCode::kObjectNotCreated);
    const int32_t id = static_cast<int32_t>(link->GetID());
    // The new link has no "DID" yet, and pruning removes only links with a non-empty one, so it
    // survives this call.
    PruneDeadLibraryLinks(&links);
    // Fetched again by id, so that the pointer from before the pruning is not relied on.
    link = links.GetByID(id);
    link->SetProperty("URL", url);
    link->SetProperty("Alias", text);
    return id;
}

// An id that the list does not hold is no error; the pruning runs all the same.
void RemoveLink(HDBMyLinks& links, int32_t id) {
    if (links.ContainsID(id)) links.RemoveByID(id);
    PruneDeadLibraryLinks(&links);
}

void StampLibrary(int32_t library) { StampMTime(GetDatabaseInner(library, false)); }

}  // namespace

HDBMyLinks* GetMyLinks() {
    HObject* system = HDBLibraryServices::Require().GetSystemObject();
    HObject* profile = system != nullptr ? system->GetObject("Profile") : nullptr;
    if (profile == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return LinksChild(profile, "MyLinks");
}

HDBMyLinks* GetDatabaseLinks(int32_t library) {
    return LinksChild(GetCustomize(GetDatabaseInner(library, false)), "Links");
}

int32_t IsInMyLinks(int32_t library) {
    // A user whose own store cannot be read has no links to look in: the page goes on without.
    HObject* system = HDBLibraryServices::Require().GetSystemObject();
    if (system == nullptr || system->GetObject("Profile") == nullptr) return 0;
    return FindLibraryLink(*GetMyLinks(), library) != 0 ? 1 : 0;
}

int32_t AddMyLink(int32_t library) {
    RequireLogin();
    return AddLibraryLink(*GetMyLinks(), library);
}

int32_t AddDatabaseLink(int32_t listLibrary, int32_t library) {
    HDBMyLinks& links = *GetDatabaseLinks(listLibrary);
    // Asked beforehand because AddLibraryLink answers an id either way. If list library 4 already
    // links library 9, the old id comes back and library 4 is not stamped.
    const bool known = FindLibraryLink(links, library) != 0;
    const int32_t id = AddLibraryLink(links, library);
    if (!known) StampLibrary(listLibrary);
    return id;
}

int32_t AddMyURLLink(const char* address, const char* alias) {
    RequireLogin();
    return AddAddressLink(*GetMyLinks(), address, alias);
}

// Address links are never merged, so each success changes the list and is stamped; a refused
// address or alias raises before the stamp.
int32_t AddDatabaseURLLink(int32_t library, const char* address, const char* alias) {
    const int32_t id = AddAddressLink(*GetDatabaseLinks(library), address, alias);
    StampLibrary(library);
    return id;
}

void RemoveMyLink(int32_t id) {
    RequireLogin();
    RemoveLink(*GetMyLinks(), id);
}

void RemoveDatabaseLink(int32_t library, int32_t id) {
    RemoveLink(*GetDatabaseLinks(library), id);
    StampLibrary(library);
}

// Without the "Databases" collection no link can be judged dead, so all are kept. With libraries 3
// and 5 present, a link to 7 goes, while a link to 3 and an address link, whose "DID" is empty,
// stay.
void PruneDeadLibraryLinks(HDBMyLinks* links) {
    HCollection* libraries = AsCollection(GetDBRoot()->GetObject("Databases"));
    if (links == nullptr || libraries == nullptr) return;
    for (int32_t id : LinkIds(*links)) {
        HObject* link = links->GetByID(id);
        if (link == nullptr) continue;
        const HValue& did = link->GetProperty("DID");
        if (!did.IsEmpty() && !libraries->ContainsID(did.AsInt())) links->RemoveByID(id);
    }
}

// Unlike GetDatabaseLinks, this makes neither "Customize" nor "Links" when they are missing. The
// scheme test is the one AddAddressLink applies, so it removes links whose address would be
// refused there.
void PruneCustomizeLinks(HObject* owner) {
    HObject* customize = owner != nullptr ? owner->GetObject("Customize") : nullptr;
    auto* links = dynamic_cast<HDBMyLinks*>(GetChildOfClass(customize, "Links", HDBMyLinks::kClassTag));
    if (links == nullptr) return;
    for (int32_t id : LinkIds(*links)) {
        HObject* link = links->GetByID(id);
        if (link == nullptr) continue;
        const HValue& url = link->GetProperty("URL");
        if (!url.IsEmpty() && !IsAllowedUrlScheme(url.AsString(), false)) links->RemoveByID(id);
    }
}
