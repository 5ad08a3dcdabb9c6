// The template list and a template's store.
#include "model/templates.h"

#include <strings.h>

#include "model/fields.h"
#include "model/folders.h"
#include "model/library_root.h"
#include "model/my_links.h"
#include "model/library_store.h"
#include "server/data_stores.h"
#include "server/db_system.h"
#include "server/server_global.h"
#include "server/store_open.h"
#include "tktools/cfxfile.h"
#include "tktools/exceptions.h"

namespace {

}  // namespace

HDBTemplate* HDBTemplates::GetTemplate(int32_t id) {
    HPersist* member = AsPersist(GetByID(id));
    if (member == nullptr || ::strcasecmp(member->GetClassTag(), HDBTemplate::kClassTag) != 0) return nullptr;
    return dynamic_cast<HDBTemplate*>(member);
}

HObject* HDBTemplate::GetObject(const char* name) {
    static constexpr HObjectRow<HDBTemplate> kRows[] = {
        {"Inner", &HDBTemplate::InnerObject},
        {"InnerRead", &HDBTemplate::InnerReadObject},
    };
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)();
    return HTarget::GetObject(name);
}

HObject* HDBTemplate::OpenInner(int32_t mode) {
    HObject* root = RequireDBSystem().GetDataStores().OpenDatabaseStore(GetNumber(), mode);
    if (root == nullptr) throw HServerException(HErrorCode::kStoreOpenFailed);
    return root;
}

void HDBTemplate::CloseInner() {
    LibraryStoreEntry* open = RequireDBSystem().GetStores().FindLibraryEntry(GetNumber());
    if (open == nullptr || open->store.GetMode() != kStoreReadWrite) return;
    if (!FlushDatabaseStore(open->store)) throw HServerException(HErrorCode::kStoreCommitFailed);
}

HDBTemplates* GetTemplates() {
    return dynamic_cast<HDBTemplates*>(GetChildOfClass(GetDBRoot(), "Templates", HDBTemplates::kClassTag));
}

HDBTemplates* GetOrCreateTemplates() {
    HObject* list = GetChildObject(GetDBRoot(), "Templates", kKindCollection, HDBTemplates::kClassTag);
    auto* templates = dynamic_cast<HDBTemplates*>(list);
    if (templates == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return templates;
}

bool CloseTemplateStore(int32_t number) { return RequireDBSystem().GetDataStores().CloseDatabaseStore(number); }

int32_t CreateDatabaseFromTemplate(HDBTemplate& item, int32_t folderId, const char* name, const HValue& memo,
                                   const HValue& memoHtml) {
    HObject* folder = folderId == 0 ? GetRootFolder() : GetFolder(folderId);
    HDBDatabase* entry = CreateNamedDatabaseEntry(folder, name, memo);
    auto library = static_cast<int32_t>(entry->GetID());
    try {
        std::string target = GetStoreFilePath(library);
        if (!CopyFileTo(GetStoreFilePath(item.GetNumber()).c_str(), target.c_str(), 0))
            throw HServerException(HErrorCode::kStoreCreateFailed);
        HObject* inner = entry->GetInner(false);
        inner->RemoveProperty("Template");
        StampNewDatabaseInner(inner, entry, memoHtml);
        PruneCustomizeLinks(inner);
        RemoveDisallowedUrlDefaults(inner);
        if (!FlushDatabase(library)) throw HServerException(HErrorCode::kStoreCommitFailed);
    } catch (...) {
        RemoveNewDatabaseStore(library);
        throw;
    }
    return library;
}
