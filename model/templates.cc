// The template list and a template's store: making templates from libraries and from uploaded
// store files, and libraries from templates.
#include "model/templates.h"

#include <strings.h>

#include "model/access.h"
#include "model/default_settings.h"
#include "model/fields.h"
#include "model/folders.h"
#include "model/imported_store.h"
#include "model/library_entries.h"
#include "model/library_names.h"
#include "model/library_root.h"
#include "model/library_services.h"
#include "model/library_store.h"
#include "model/my_links.h"
#include "model/notification.h"
#include "model/optimizer.h"
#include "model/record_indexes.h"
#include "model/record_maps.h"
#include "model/relations.h"
#include "objstore/database.h"
#include "objstore/object_lookups.h"
#include "objstore/store_settings.h"
#include "tktools/cfxfile.h"
#include "tktools/cfxstring.h"
#include "tktools/exceptions.h"

namespace {

// What a template store never holds: records, their indexes and numbering, the creator copies,
// and mail that would make records. The attachment folder named by the template's number is
// queued for removal with it (it holds nothing).
void EmptyTemplateStore(int32_t number, HObject* inner) {
    inner->RemoveObject("CreatorIndex");
    ClearRecordsCore(number, inner, true);
    HDBNotifier::Require().RemoveMailRecordConf(inner);
}

// The finished template store committed, closed and compacted; every object of it is gone.
void FinishTemplateStore(HDBTemplate& item) {
    item.CloseInner();
    HDBTemplateOptimizer().OptimizeLibrary(item.GetNumber(), 0);
}

}  // namespace

HDBTemplate* HDBTemplates::GetTemplate(int32_t id) {
    HPersist* member = AsPersist(GetByID(id));
    if (member == nullptr || ::strcasecmp(member->GetClassTag(), HDBTemplate::kClassTag) != 0) return nullptr;
    return dynamic_cast<HDBTemplate*>(member);
}

const char* HDBTemplates::CheckTemplateName(HString& out, const char* name, bool raise, HDBTemplate* except) {
    out = name != nullptr ? name : "";
    if (TrimBlanks(out).IsEmpty()) {
        if (raise) throw HServerException(HErrorCode::kNameEmpty);
        return out.GetText();
    }
    for (HIterator* it = GetIterator(); it != nullptr && it->HasMore();) {
        HObject* other = it->Next();
        if (other == nullptr || other == except) continue;
        if (::strcmp(other->GetProperty("Name").AsString(), out.GetText()) != 0) continue;
        if (raise) throw HServerException(HErrorCode::kTemplateNameTaken);
        out = "";
        break;
    }
    return out.GetText();
}

HDBTemplate* HDBTemplates::AppendTemplate() {
    auto* item = dynamic_cast<HDBTemplate*>(CreateObjectOfClass(HDBTemplate::kClassTag, this));
    if (item == nullptr || !Add(item)) throw HServerException(HErrorCode::kObjectNotCreated);
    return item;
}

bool HDBTemplates::RemoveTemplate(int32_t id) {
    HDBTemplate* item = GetTemplate(id);
    if (item == nullptr) return false;
    // The removal after the commit must find the store closed by this request.
    CloseTemplateStore(id);
    if (!Remove(item)) return false;
    HDBLibraryServices::Require().QueueLibraryRemoval(id);
    return true;
}

HDBTemplate* HDBTemplates::CreateTemplateFromDatabase(int32_t library, const char* name, const HValue& memo,
                                                      const HValue& memoHtml) {
    HString trimmed;
    CheckTemplateName(trimmed, name, true, nullptr);
    CheckWholeText(memo.IsEmpty() ? nullptr : memo.AsString(), true);
    if (GetDatabaseEntry(library) == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    // The library is copied under a reader's hold of its own; this request's open would stand
    // in its way (a write open) or copy less than it changed.
    if (HDBLibraryServices::Require().IsLibraryStoreOpen(library)) ReleaseDatabase(library);
    HDBTemplate* item = AppendTemplate();
    const int32_t number = item->GetNumber();
    try {
        item->SetProperty("Name", trimmed.GetText());
        item->SetProperty("Memo", memo);
        CopyStoreIntoPlace(GetStoreFilePath(library), GetStoreFilePath(number), HErrorCode::kObjectNotCreated);
        HObject* inner = item->OpenInner(kAccessWrite);
        EmptyTemplateStore(number, inner);
        inner->SetProperty("Template", LongValue(1));
        inner->SetProperty("Name", trimmed.GetText());
        inner->SetProperty("Memo", memo);
        inner->SetProperty("MemoHtml", memoHtml);
        inner->SetProperty("RepairedCreateTimeIndex", LongValue(1));
        StampMTime(inner);
        StampMTime(inner, "CTime");
        StampUser(inner, "UID", "Creater");
        FinishTemplateStore(*item);
    } catch (...) {
        RemoveNewDatabaseStore(number);
        Remove(item);
        throw;
    }
    return item;
}

HDBTemplate* HDBTemplates::ImportTemplateFile(const char* path, const std::function<void(HObject*)>& cleanForeign) {
    HDBTemplate* item = AppendTemplate();
    const int32_t number = item->GetNumber();
    try {
        CopyStoreIntoPlace(path, GetStoreFilePath(number), HErrorCode::kObjectNotCreated);
        HObject* inner = item->OpenInner(kAccessWrite);
        item->SetProperty("Memo", HValue(inner->GetProperty("Memo")));
        HString rootName(inner->GetProperty("Name").AsString());
        HString name;
        CheckTemplateName(name, rootName.GetText(), false, item);
        for (int32_t n = 1; name.IsEmpty(); ++n) {
            HString numbered;
            numbered.Format("%s - %d", rootName.GetText(), n);
            CheckTemplateName(name, numbered.GetText(), false, item);
        }
        item->SetProperty("Name", name.GetText());
        inner->SetProperty("Name", name.GetText());
        StampMTime(inner);
        if (inner->GetProperty("Template").AsInt() == 0) {
            StampMTime(inner, "CTime");
            StampUser(inner, "UID", "Creater");
        }
        // What names people, libraries or addresses of the installation the file came from.
        ResetAccessSettings(inner);
        ClearUserFieldUIDs(inner);
        ClearFieldRelations(inner);
        HDBNotifier::Require().RemoveNotificationConf(inner);
        if (HDBDefault* defaults = GetDefault(inner)) defaults->Reset();
        CleanImportedContentRoot(inner);
        if (cleanForeign) cleanForeign(inner);
        // A file that says it is a template is emptied too: a template holds no records, and a
        // library made from it must not start with records nobody here wrote.
        EmptyTemplateStore(number, inner);
        RepairTemplateCreateTimeIndex(inner, false);
        inner->SetProperty("Template", LongValue(1));
        FinishTemplateStore(*item);
    } catch (...) {
        RemoveNewDatabaseStore(number);
        Remove(item);
        throw;
    }
    return item;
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
    HObject* root = HDBLibraryServices::Require().OpenLibraryStore(GetNumber(), mode);
    if (root == nullptr) throw HServerException(HErrorCode::kStoreOpenFailed);
    return root;
}

void HDBTemplate::CloseInner() {
    HDatabase* open = HDBLibraryServices::Require().GetOpenLibraryStore(GetNumber());
    if (open == nullptr || open->GetMode() != kStoreReadWrite) return;
    if (!FlushDatabaseStore(*open)) throw HServerException(HErrorCode::kStoreCommitFailed);
}

void HDBTemplate::SetName(const char* name) {
    SetProperty("Name", name);
    OpenInner(kAccessWrite)->SetProperty("Name", name);
}

void HDBTemplate::SetMemo(const HValue& memo, const HValue& memoHtml) {
    CheckWholeText(memo.IsEmpty() ? nullptr : memo.AsString(), true);
    SetProperty("Memo", memo);
    HObject* inner = OpenInner(kAccessWrite);
    inner->SetProperty("Memo", memo);
    inner->SetProperty("MemoHtml", memoHtml);
}

int32_t HDBTemplate::CreateDatabase(int32_t folderId, const char* name, const HValue& memo, const HValue& memoHtml) {
    HObject* folder = folderId == 0 ? GetRootFolder() : GetFolder(folderId);
    if (folder == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    // The copy is taken under a reader's hold of its own: this request's open, committed first,
    // would stand in its way.
    CloseInner();
    CloseTemplateStore(GetNumber());
    HDBDatabase* entry = CreateNamedDatabaseEntry(folder, name, memo);
    auto library = static_cast<int32_t>(entry->GetID());
    try {
        CopyStoreIntoPlace(GetStoreFilePath(GetNumber()), GetStoreFilePath(library), HErrorCode::kStoreCreateFailed);
        HObject* inner = entry->GetInner(false);
        inner->RemoveProperty("Template");
        StampNewDatabaseInner(inner, entry, memoHtml);
        // A new library's rights, not those the template's library had for its own people.
        SetNewLibraryRights(inner);
        PruneCustomizeLinks(inner);
        RemoveDisallowedUrlDefaults(inner);
        // A template may have come from another installation's file before these rules held.
        CleanImportedContentRoot(inner);
        if (!FlushDatabase(library)) throw HServerException(HErrorCode::kStoreCommitFailed);
    } catch (...) {
        RemoveNewDatabaseStore(library);
        throw;
    }
    return library;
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

bool CloseTemplateStore(int32_t number) { return HDBLibraryServices::Require().CloseLibraryStore(number); }
