// The store optimiser: the space checks, the compaction in place under the store's writer hold,
// and the library's follow-up steps.
#include "model/optimizer.h"

#include <sys/stat.h>

#include "model/index_map.h"
#include "model/library_entries.h"
#include "model/library_root.h"
#include "model/library_services.h"
#include "model/library_store.h"
#include "objstore/odb_database.h"
#include "objstore/object.h"
#include "objstore/store_settings.h"
#include "platform/share_file.h"
#include "tktools/system_log_codes.h"

namespace {

// Below this many free bytes nothing is optimised, and the copy must leave this much free.
constexpr int64_t kOptimizeReserve = 0xA00000;

// The file's size; false when it is missing or cannot be asked.
bool StoreFileSize(const std::string& path, int64_t& out) {
    struct stat st {};
    if (::stat(platform::NativePath(path.c_str()).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    out = st.st_size;
    return true;
}

}  // namespace

void HDBOptimizer::OptimizeFile(const std::string& path, int32_t onlyLoadable) {
    HDBLibraryServices& services = HDBLibraryServices::Require();
    // The figure is the system's 32-bit one: -1 stands for 2 GB and more, which passes the first
    // test and skips the second. A drive that cannot be asked is not tested at all: a copy that
    // then fills the disk fails the compaction and leaves the old store as it was.
    int32_t freeBytes = -1;
    const bool known = services.GetFreeSpace(freeBytes);
    if (known && static_cast<uint32_t>(freeBytes) < kOptimizeReserve)
        throw HServerException(HErrorCode::kDiskNearlyFull);
    int64_t size = 0;
    if (!StoreFileSize(path, size)) throw HServerException(HErrorCode::kStoreOpenFailed);
    // The writer's hold, taken before the size is read so that the size is the one copied.
    // A store whose commit was cut is not restored here: it is refused as damaged.
    HOdbDatabase store(0x80000, kStorePageSize);
    if (!services.OpenStoreFileAt(store, path.c_str(), kAccessWrite, false, true))
        throw HServerException(HErrorCode::kStoreOpenFailed);
    if (!StoreFileSize(path, size)) {
        store.Close(nullptr);
        throw HServerException(HErrorCode::kStoreOpenFailed);
    }
    if (known && freeBytes >= 0 && size > (static_cast<int64_t>(freeBytes) - kOptimizeReserve) / 2) {
        store.Close(nullptr);
        throw HServerException(HErrorCode::kDiskNearlyFull);
    }
    // Index nodes written over the bound by earlier builds are split back within it, in a
    // commit of its own, so that the copy holds the layout every reader expects. An index that
    // does not read is a damaged store, refused with nothing changed.
    bool reshaped = false;
    try {
        reshaped = SplitOversizeIndexNodes(store) > 0;
    } catch (const HException&) {
        store.Close(nullptr);
        throw HServerException(HErrorCode::kStoreOpenFailed);
    }
    if (reshaped && !store.Commit(1)) throw HServerException(HErrorCode::kOptimizeFailed);
    if (!store.CompactInPlace(onlyLoadable)) throw HServerException(HErrorCode::kOptimizeFailed);
}

void HDBOptimizer::OptimizeLibrary(int32_t library, int32_t onlyLoadable) {
    ReleaseStore(library);
    OptimizeFile(GetStoreFilePath(library), onlyLoadable);
    StampLastOptimize(library);
    LogOptimize(library);
}

void HDBOptimizer::ReleaseStore(int32_t number) { ReleaseDatabase(number); }

void HDBLibraryOptimizer::ReleaseStore(int32_t library) {
    HDBOptimizer::ReleaseStore(library);
    // The stamp after the rewrite is a change of the library, whatever the request's method.
    HDBLibraryServices::Require().OpenLibrariesForWriting();
}

// A template has no entry in the library list to answer.
void HDBTemplateOptimizer::ReleaseStore(int32_t number) { ReleaseDatabaseStore(number); }

void HDBLibraryOptimizer::StampLastOptimize(int32_t library) { StampMTime(WriteInner(library), "LastOptimize"); }

void HDBLibraryOptimizer::LogOptimize(int32_t library) {
    HValue name(GetDatabaseEntry(library)->GetProperty("Name"));
    HObject* entry = HDBLibraryServices::Require().WriteSystemLog(kSyslogLibraryOptimized);
    entry->SetProperty("DID", library);
    entry->SetProperty("DatabaseName", name);
}
