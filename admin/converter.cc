// The conversion framework: the slices, the busy marker, the broken lists and the log entries.
#include "admin/converter.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "model/index_repair.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/templates.h"
#include "objstore/commit_log.h"
#include "objstore/object.h"
#include "objstore/object_lookups.h"
#include "server/cookies.h"
#include "server/db_system.h"
#include "server/drafts.h"
#include "server/system_log.h"
#include "server/store_open.h"
#include "tktools/collection.h"
#include "tktools/error_codes.h"
#include "tktools/exceptions.h"
#include "tktools/value.h"

namespace fs = std::filesystem;

namespace {


// Once per item: a slice run again after a crash meets the same broken items again.
void AppendBroken(HObject* root, const char* name, int32_t number) {
    HVector* list = AsVector(GetChildObject(root, name, kKindVector, "Items"));
    if (!list->Contains(LongValue(number))) list->Add(LongValue(number));
}

// The entry's copy of a broken list of the root, as item lists of the same name.
void CopyBrokenList(HObject* root, HObject* entry, const char* name) {
    HVector* list = AsVector(root->GetObject(name));
    if (list == nullptr) return;
    HVector* copy = AsVector(GetChildObject(entry, name, kKindVector, "Items"));
    for (int32_t i = 0; i < list->GetCount(); ++i) copy->Add(list->GetAt(i));
}

HObject* OpenLibraryForConversion(int32_t number) {
    HObject* inner = RequireDBSystem().GetDataStores().OpenDatabaseStore(number, kAccessWrite);
    if (inner == nullptr) throw HServerException(HErrorCode::kStoreOpenFailed);
    return inner;
}

}  // namespace

std::string HDBConverter::GetWorkFolder() { return RequireDBSystem().GetProgramDirectory() + "Convert"; }

std::string HDBConverter::GetSessionId() {
    std::string id;
    if (!GetRequestCookie("SSID", id) || !IsValidDraftKeyText(id)) return "";
    return id;
}

void HDBConverter::RemoveWorkFolder() {
    std::error_code ignored;
    fs::remove_all(GetWorkFolder(), ignored);
}

bool HDBConverter::HasLiveMarkerOtherThan(const std::string& own) {
    std::error_code error;
    fs::directory_iterator it(GetWorkFolder(), error);
    if (error) return false;
    const time_t now = Now();
    for (const fs::directory_entry& marker : it) {
        if (marker.path().filename() == own) continue;
        struct stat status;
        if (::stat(marker.path().c_str(), &status) != 0) continue;
        if (now - status.st_mtime < kAbandonedSeconds) return true;
    }
    return false;
}

bool HDBConverter::IsBusyElsewhere() {
    try {
        if (!fs::is_directory(GetWorkFolder())) return false;
        return HasLiveMarkerOtherThan(GetSessionId());
    } catch (...) {
        return false;
    }
}

bool HDBConverter::MarkBusy(int32_t resume) {
    const std::string session = GetSessionId();
    if (session.empty()) return false;
    const std::string folder = GetWorkFolder();
    const std::string marker = folder + "/" + session;
    if (resume != 0) {
        // Each slice touches its marker, so that a live conversion never looks abandoned.
        return ::utimensat(AT_FDCWD, marker.c_str(), nullptr, 0) == 0;
    }
    if (HasLiveMarkerOtherThan(session)) return false;
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return false;
    // Markers of abandoned conversions go: this conversion takes their place.
    std::error_code ignored;
    for (const fs::directory_entry& other : fs::directory_iterator(folder, ignored))
        if (other.path().filename() != session) fs::remove_all(other.path(), ignored);
    int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) fd = ::open(marker.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        RemoveWorkFolder();
        return false;
    }
    ::futimens(fd, nullptr);
    ::close(fd);
    HObject* root = GetDBRoot();
    root->RemoveObject("BrokenDBs");
    root->RemoveObject("BrokenTemplates");
    return true;
}

void HDBConverter::ConvertEntry(HObject* entry, HObject* inner) {
    ConvertLibraryEntry(entry);
    ConvertLibrary(inner);
}

int32_t HDBConverter::ConvertAll(int32_t resume) {
    if (!MarkBusy(resume)) throw "DBConvertBusy";
    HDBSystem& system = RequireDBSystem();
    if (resume == 0) system.WriteSystemLog(kSyslogConversionStarted);
    m_sliceStart = Now();
    int32_t converted = 0;
    // 1: convert the item now; 0: pass over it (before the resume place); -1: the slice is
    // spent, resume at this item's place (model/index_repair.h).
    auto due = [&](int32_t place) -> int32_t {
        if (!IsAtOrAfterPlace(place, resume)) return 0;
        if (converted > 0 && Now() - m_sliceStart > kSliceSeconds) return -1;
        return 1;
    };

    HObject* root = GetDBRoot();
    for (int32_t number : SortedMemberIds(root->GetObject("Databases"))) {
        const int32_t state = due(number);
        if (state < 0) return number;
        if (state == 0) continue;
        try {
            HDBIndexRepair::Instance().RepairDatabase(number, true);
            HObject* entry = AsCollection(GetDBRoot()->GetObject("Databases"))->GetByID(number);
            ConvertEntry(entry, OpenLibraryForConversion(number));
            ReleaseDatabase(number);
        } catch (const char*) {
            throw;
        } catch (...) {
            // Nothing of a failed library is committed: its store closes as it was.
            system.GetDataStores().CloseDatabaseStore(number);
            AppendBroken(GetDBRoot(), "BrokenDBs", number);
        }
        ++converted;
    }

    for (int32_t number : SortedMemberIds(GetTemplates())) {
        const int32_t state = due(-number);
        if (state < 0) return -number;
        if (state == 0) continue;
        HDBTemplate* item = nullptr;
        try {
            item = GetOrCreateTemplates()->GetTemplate(number);
            if (item != nullptr) {
                HDBIndexRepair::Instance().RepairTemplate(item, true);
                if (HObject* inner = item->OpenInner(kAccessWrite)) ConvertEntry(item, inner);
                item->CloseInner();
                ReleaseDatabaseStore(number);
            }
        } catch (const char*) {
            throw;
        } catch (...) {
            if (item != nullptr) item->CloseInner();
            CloseTemplateStore(number);
            AppendBroken(GetDBRoot(), "BrokenTemplates", number);
        }
        ++converted;
    }

    root = GetDBRoot();
    root->SetProperty("RepairedAllCreateTimeIndex", LongValue(1));
    try {
        ConvertRootObject(root);
    } catch (const char*) {
        throw;
    } catch (...) {
        root->SetProperty("BrokenRoot", LongValue(1));
    }
    // The main store's changes, broken lists and version are on the disk before the marker
    // goes: a crash before then leaves the conversion under way for the next call to finish,
    // never old data that nobody converts.
    system.GetStores().CheckFreeSpace();
    system.GetStores().CommitSlot(system.GetStores().m_db);
    RemoveWorkFolder();
    CommitStep("convert-marker-removed");
    HObject* entry = system.WriteSystemLog(kSyslogConversionFinished);
    CopyBrokenList(root, entry, "BrokenDBs");
    CopyBrokenList(root, entry, "BrokenTemplates");
    if (root->GetProperty("BrokenRoot").AsInt() != 0) entry->SetProperty("BrokenRoot", LongValue(1));
    return 0;
}
