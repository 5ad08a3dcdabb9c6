// App links and their icons.
#include "model/app_links.h"

#include <string>
#include <vector>

#include "model/library_names.h"
#include "model/library_root.h"
#include "model/library_services.h"
#include "objstore/object_lookups.h"
#include "server/multipart.h"
#include "tktools/exceptions.h"

namespace {

// Where a link's icon file lies below the files folder.
std::vector<std::string> IconComponents(int32_t id) { return {"DB", "icons", std::to_string(id)}; }

// Null passes because the icon address is optional.
void CheckScheme(const char* url) {
    if (url != nullptr && !IsAllowedUrlScheme(url, false)) throw HServerException(HErrorCode::kUrlSchemeNotAllowed);
}

bool IsBlank(const char* text) { return text == nullptr || *text == '\0'; }

// Adding and updating share this, so an update overwrites the whole link: a null imageUrl removes
// the stored "ImageURL". The icon file differs, as it stays unless the form brings an upload or
// asks for removal.
void SetLinkProperties(HObject* link, const HDBAppLinkForm& form) {
    link->SetProperty("Name", form.name);
    link->SetProperty("Url", form.url);
    link->SetProperty("IsNewWindow", form.newWindow ? 1 : 0);
    SetAppLinkImageURL(link, form.imageUrl);
    SetAppLinkImageFile(link, form.upload, form.removeImageFile);
}

}  // namespace

HObject* GetAppLinks() { return GetChildObject(GetDBRoot(), "AppLinks", kKindCollection, "List"); }

uint32_t AddAppLink(HObject* links, const HDBAppLinkForm& form) {
    if (IsBlank(form.name) || IsBlank(form.url)) return 0;
    // The checks run before the object is created, so a refused form leaves no half-filled link in
    // the list.
    CheckWholeText(form.name, false);
    CheckScheme(form.url);
    CheckScheme(form.imageUrl);
    HObject* link = CreateObjectOfClass(HDBAppLink::kClassTag, links);
    if (!AsCollection(links)->Add(link)) throw HServerException(HErrorCode::kObjectNotCreated);
    // This follows Add because SetAppLinkImageFile queues the file under the link's id and skips
    // the queueing while that id is 0.
    SetLinkProperties(link, form);
    return link->GetID();
}

void UpdateAppLink(HObject* links, uint32_t id, const HDBAppLinkForm& form) {
    if (IsBlank(form.name) || IsBlank(form.url)) return;
    // The lookup comes first, so an unknown id is reported even when the form's addresses would be
    // refused too.
    HObject* link = GetListItemById(links, static_cast<int32_t>(id), kKindTarget);
    CheckWholeText(form.name, false);
    CheckScheme(form.url);
    CheckScheme(form.imageUrl);
    SetLinkProperties(link, form);
}

void RemoveAppLink(HObject* links, uint32_t id) {
    HObject* link = GetListItemById(links, static_cast<int32_t>(id), 0);
    AsCollection(links)->Remove(link);
}

// The icon address is shown as an image source, so it gets the address's scheme check.
void SetAppLinkImageURL(HObject* link, const char* text) {
    // Null and empty text differ here: null removes the property, while an empty text goes through
    // the scheme check like any other.
    if (text == nullptr) {
        link->RemoveProperty("ImageURL");
        return;
    }
    CheckScheme(text);
    link->SetProperty("ImageURL", text);
}

void SetAppLinkImageFile(HObject* link, HFileItem* upload, bool remove) {
    int32_t id = static_cast<int32_t>(link->GetID());
    // An upload wins over remove. The path depends on the link's id alone, so for link 7 a new
    // file goes to the same DB/icons/7 as the old one and no deletion needs to be queued.
    if (upload != nullptr) {
        link->SetProperty("ImageFile", upload->m_value);
        if (id != 0) HDBLibraryServices::Require().QueueUploadSave(upload, IconComponents(id));
    } else if (remove) {
        link->RemoveProperty("ImageFile");
        if (id != 0) HDBLibraryServices::Require().QueueFileDeletion(IconComponents(id));
    }
}
