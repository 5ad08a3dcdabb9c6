// The links of the top page ("DB" → "AppLinks"): a name, an address whose scheme is allowed, a
// new-window flag, and an icon given as an address or as an uploaded file kept below
// "tva/file/DB/icons/<link id>" (written and deleted by the request's commit).
#pragma once

#include <cstdint>

#include "objstore/relation.h"
#include "objstore/class_registry.h"
#include "objstore/stored_list.h"
#include "objstore/target.h"

class HFileItem;

class HDBAppLink : public HTarget {
public:
    static constexpr const char* kClassTag = "HDBAppLink";
    explicit HDBAppLink(HDatabase* store) : HTarget(store) {}
    const char* GetClassTag() override { return kClassTag; }

protected:
    ~HDBAppLink() override = default;
};

class HDBAppLinks : public HContainerList {
public:
    static constexpr const char* kClassTag = "HDBAppLinks";
    explicit HDBAppLinks(HDatabase* store) : HContainerList(store) {}
    const char* GetClassTag() override { return kClassTag; }

protected:
    ~HDBAppLinks() override = default;
};

struct HDBAppLinkRegistrars {
    HObjectRegister<HDBAppLink> link;
    HObjectRegister<HDBAppLinks> links;
};

// What a link form sends: imageUrl and upload may be null (none given).
struct HDBAppLinkForm {
    const char* name = "";
    const char* url = "";
    bool newWindow = false;
    const char* imageUrl = nullptr;
    HFileItem* upload = nullptr;
    bool removeImageFile = false;
};

// "DB" → "AppLinks", made as "List" when missing.
HObject* GetAppLinks();
// The new link's id; 0 and nothing made for an empty name or address. Raises
// kUrlSchemeNotAllowed (before anything is made) for an address or icon address whose scheme is
// not allowed, kTextNotWholeCharacters for a name CheckWholeText refuses.
uint32_t AddAppLink(HObject* links, const HDBAppLinkForm& form);
// Nothing for an empty name or address; kObjectMissing for an unknown id; the scheme and name
// checks as AddAppLink, before anything changes.
void UpdateAppLink(HObject* links, uint32_t id, const HDBAppLinkForm& form);
// kObjectMissing for an unknown id. An uploaded icon file stays where it is.
void RemoveAppLink(HObject* links, uint32_t id);
// "ImageURL" = text (its scheme checked: kUrlSchemeNotAllowed), or removed for null.
void SetAppLinkImageURL(HObject* link, const char* text);
// With an upload: "ImageFile" = its file name, the file queued for writing at the commit. Without
// one and with remove: "ImageFile" removed and the file queued for deletion. Else nothing.
void SetAppLinkImageFile(HObject* link, HFileItem* upload, bool remove);
