// The timed repair of the creation-time indexes of every library and template.
#include "model/index_repair.h"

#include <algorithm>
#include <vector>

#include "model/index_rebuild.h"
#include "model/library_entries.h"
#include "model/library_root.h"
#include "model/library_services.h"
#include "model/library_store.h"
#include "model/record_indexes.h"
#include "model/templates.h"
#include "objstore/map.h"
#include "objstore/object.h"
#include "objstore/object_lookups.h"
#include "objstore/store_settings.h"
#include "tktools/exceptions.h"
#include "tktools/system_log_codes.h"

namespace {

// The store of a library or template, opened for writing: the repair must reach the file.
HObject* OpenForRepair(int32_t number) {
    HObject* root = HDBLibraryServices::Require().OpenLibraryStore(number, kAccessWrite);
    if (root == nullptr) throw HServerException(HErrorCode::kStoreOpenFailed);
    return root;
}

// Whether the store of a library or template could not be opened at all (busy or unreadable):
// such an entry is passed over and stays unrepaired rather than stopping the whole walk.
bool IsOpenFailure(const HServerException& error) {
    return error.GetCode() == ToInt(HErrorCode::kStoreOpenFailed) || error.GetCode() == ToInt(HErrorCode::kStoreBusy);
}

HObject* WriteSystemLog(int32_t operation) { return HDBLibraryServices::Require().WriteSystemLog(operation); }

// Whether the marker of the store is set, the store opened read-only for the question and
// closed again; a store that cannot be opened is not repaired. A store the request had open
// already stays open: closing it would drop what the request changed there.
bool IsMarked(int32_t number) {
    const bool wasOpen = HDBLibraryServices::Require().IsLibraryStoreOpen(number);
    HObject* root = nullptr;
    try {
        root = HDBLibraryServices::Require().OpenLibraryStore(number, kAccessRead);
    } catch (const HServerException& error) {
        if (!IsOpenFailure(error)) throw;
    }
    const bool marked = root != nullptr && root->GetProperty(kRepairedCreateTimeIndex).AsInt() != 0;
    if (!wasOpen) HDBLibraryServices::Require().CloseLibraryStore(number);
    return marked;
}

void ListUnrepaired(HObject* entry, const char* name, const std::vector<int32_t>& numbers) {
    for (int32_t number : numbers) {
        if (IsMarked(number)) continue;
        AsVector(GetChildObject(entry, name, kKindVector, "Items"))->Add(LongValue(number));
    }
}

}  // namespace

std::vector<int32_t> SortedMemberIds(HObject* list) {
    std::vector<int32_t> ids = MemberIds(list);
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool IsAtOrAfterPlace(int32_t place, int32_t resume) {
    if (resume == 0) return true;
    // Libraries (positive) come before templates (negative), each by number.
    const bool placeTemplate = place < 0, resumeTemplate = resume < 0;
    if (placeTemplate != resumeTemplate) return placeTemplate;
    return placeTemplate ? -place >= -resume : place >= resume;
}

HDBIndexRepair& HDBIndexRepair::Instance() {
    static HDBIndexRepair repair([] { return ::time(nullptr); });
    return repair;
}

int32_t HDBIndexRepair::RepairDatabase(int32_t library, bool skipRepaired) {
    GetDatabaseEntry(library);
    HObject* inner = OpenForRepair(library);
    const int32_t marker = inner->GetProperty(kRepairedCreateTimeIndex).AsInt();
    if (skipRepaired && marker != 0) return marker;
    inner->SetProperty(kRepairedCreateTimeIndex, LongValue(0));
    if (HasCreateTimeIndex(inner))
        RebuildCreateTimeIndex({LibraryAccessOf(library).flush, [library] { return OpenForRepair(library); }});
    OpenForRepair(library)->SetProperty(kRepairedCreateTimeIndex, LongValue(1));
    return 1;
}

int32_t HDBIndexRepair::RepairTemplate(HDBTemplate* item, bool skipRepaired) {
    HObject* inner = nullptr;
    try {
        inner = item->OpenInner(kAccessWrite);
    } catch (const HServerException& error) {
        if (!IsOpenFailure(error)) throw;
        return 0;
    }
    return RepairTemplateCreateTimeIndex(inner, skipRepaired);
}

int32_t HDBIndexRepair::RepairAll(int32_t resume, int32_t& libraries, int32_t& templates) {
    if (!HDBLibraryServices::Require().HasMaintenanceKey()) throw HServerException(HErrorCode::kMaintenanceKeyRequired);
    if (resume == 0) WriteSystemLog(kSyslogRepairStarted);
    const time_t start = m_clock();
    libraries = 0;
    templates = 0;
    int32_t worked = 0;
    // 1: work on the entry now; 0: pass over it (before the resume place); -1: the budget is
    // spent, the call answers this entry's place.
    auto due = [&](int32_t place) -> int32_t {
        if (!IsAtOrAfterPlace(place, resume)) return 0;
        // At least one entry per call, so that a slow store never makes the walk stand still.
        if (worked > 0 && m_clock() - start > kBudgetSeconds) return -1;
        return 1;
    };

    HObject* root = GetDBRoot();
    const std::vector<int32_t> libraryNumbers = SortedMemberIds(root->GetObject("Databases"));
    for (int32_t number : libraryNumbers) {
        const int32_t state = due(number);
        if (state < 0) return number;
        if (state > 0) {
            try {
                RepairDatabase(number, false);
                ReleaseDatabase(number);
            } catch (const HServerException& error) {
                if (!IsOpenFailure(error)) throw;
                HDBLibraryServices::Require().CloseLibraryStore(number);
            }
            ++worked;
        }
        ++libraries;
    }

    HDBTemplates* list = GetOrCreateTemplates();
    const std::vector<int32_t> templateNumbers = SortedMemberIds(list);
    for (int32_t number : templateNumbers) {
        const int32_t state = due(-number);
        if (state < 0) return -number;
        if (state > 0) {
            if (HDBTemplate* item = GetOrCreateTemplates()->GetTemplate(number)) {
                RepairTemplate(item, false);
                item->CloseInner();
            }
            CloseTemplateStore(number);
            ++worked;
        }
        ++templates;
    }

    GetDBRoot()->SetProperty("RepairedAllCreateTimeIndex", LongValue(1));
    HObject* entry = WriteSystemLog(kSyslogRepairFinished);
    ListUnrepaired(entry, "UnrepairedDBs", libraryNumbers);
    ListUnrepaired(entry, "UnrepairedTemplates", templateNumbers);
    return 0;
}
