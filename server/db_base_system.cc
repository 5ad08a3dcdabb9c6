// The application's level of the system object: its store names, objects created in a store by
// name, and the maintenance window.
#include "server/db_base_system.h"

#include "objstore/store_restore.h"
#include "server/data_stores.h"
#include "server/drafts_area.h"
#include "server/request.h"
#include "server/session.h"
#include "server/store_open.h"
#include "server/users_store.h"
#include "tktools/collection.h"
#include "tktools/exceptions.h"

namespace {
HMaintenanceFactory* g_maintenanceFactory = nullptr;

// The records of the library whose store the entry holds; -1 without one that reads.
int32_t RecordCountOf(LibraryStoreEntry* open) {
    if (open == nullptr || open->store.GetMode() == kStoreClosed) return -1;
    HObject* inner = open->store.GetRootChild("Database");
    HObject* records = inner != nullptr ? inner->GetObject("Records") : nullptr;
    return records != nullptr ? records->GetProperty("Count").AsInt() : -1;
}
}  // namespace

void SetMaintenanceFactory(HMaintenanceFactory* factory) { g_maintenanceFactory = factory; }
HMaintenanceFactory* GetMaintenanceFactory() { return g_maintenanceFactory; }

HObject* HDBBaseSystem::GetObject(const char* name) {
    // Every object path of a template asks here first, mostly with its own variables' names: the
    // first letter passes those by.
    switch (name != nullptr ? *name | 0x20 : 0) {
    case 'd':
        if (IsName(name, "DB")) return GetDataStores().GetMainRoot();
        if (IsName(name, "Draft")) return GetDrafts().GetRequestDraft();
        break;
    case 'p':
        if (IsName(name, "Profile")) {
            int32_t user = GetLoggedInUserId();
            return user != 0 ? GetDataStores().GetProfile(user) : nullptr;
        }
        break;
    case 's':
        if (IsName(name, "Syslog")) return GetDataStores().GetSyslogRoot();
        break;
    }
    return HGeneralSystem::GetObject(name);
}

HObject* HDBBaseSystem::CreateObjectInStore(const char* classTag, const char* storeName) {
    if (classTag == nullptr || storeName == nullptr) return nullptr;
    std::string store = storeName;
    if (store == "Session") {
        HSession* session = GetSession();
        return session != nullptr ? HSession::CreateObject(session, classTag) : nullptr;
    }
    HDatabase* database = nullptr;
    if (store == "DB") {
        if (GetDataStores().GetMainRoot() == nullptr && GetStores().m_db.store.GetMode() == kStoreClosed)
            throw HServerException(HErrorCode::kStoreOpenFailed);
        database = &GetStores().m_db.store;
    } else if (store == "DBUser") {
        if (!GetUsersStore().Open()) throw HServerException(HErrorCode::kStoreOpenFailed);
        database = GetStores().m_usersStore.store.get();
    } else {
        return nullptr;
    }
    return database->CreateObject(classTag);
}

int32_t HDBBaseSystem::FlushPageChunk() {
    GetRequest().GetResponse().FlushBodyChunk();
    return 1;
}

HDBBaseSystem::StoreReopen HDBBaseSystem::OpenStoreByName(const char* name, int32_t number) {
    if (name == nullptr || *name == '\0') return StoreReopen::kUnchanged;
    if (number == 0) {
        GetObject(name);
        return StoreReopen::kUnchanged;
    }
    std::string store = name;
    if (store == "DB") {
        // A library of the main store's "Databases", else a library template of its
        // "Templates": both keep their store under their number.
        HObject* root = GetDataStores().GetMainRoot();
        HCollection* libraries = AsCollection(root != nullptr ? root->GetObject("Databases") : nullptr);
        HCollection* templates = AsCollection(root != nullptr ? root->GetObject("Templates") : nullptr);
        HPersist* item = AsPersist(templates != nullptr ? templates->GetByID(number) : nullptr);
        const bool isLibrary = libraries != nullptr && libraries->GetByID(number) != nullptr;
        if (!isLibrary && (item == nullptr || !IsName(item->GetClassTag(), "DBTemplate")))
            throw HServerException(HErrorCode::kObjectMissing);
        const std::string path = GetStoreFilePath(GetProgramDirectory(), number);
        const std::string shortName = MakeStoreShortName("db", number, "qel");
        // Looked at before the open, which may rebuild a mirror that lags.
        const HMirrorMatch before = CompareStoreWithMirror(path.c_str());
        // A template's store that cannot be opened is refused as the template's own opening
        // refuses it. A library's is put back from its mirror when that is the store's own.
        HObject* opened = nullptr;
        try {
            opened = GetDataStores().OpenDatabaseStore(number, -1);
        } catch (const HServerException& error) {
            if (!isLibrary || error.GetCode() != ToInt(HErrorCode::kStoreOpenFailed)) throw;
        }
        if (opened == nullptr && !isLibrary) throw HServerException(HErrorCode::kStoreOpenFailed);
        // The open itself may have put back a store whose commit was cut.
        bool restored = GetStores().TakeRestoredStore(shortName);
        if (opened == nullptr) {
            RestoreLibraryFromMirror(number);
            restored = true;
            if (GetDataStores().OpenDatabaseStore(number, -1) == nullptr) {
                GetStores().NoteRestored({shortName, -1, shortName + ".bak"});
                throw HServerException(HErrorCode::kStoreOpenFailed);
            }
        }
        LibraryStoreEntry* open = GetStores().FindLibraryEntry(number);
        if (restored) GetStores().NoteRestored({shortName, RecordCountOf(open), shortName + ".bak"});
        if (!restored && before == HMirrorMatch::kSame) return StoreReopen::kUnchanged;
        // Held by another request at the look (the same restore sent twice at once): looked at
        // again through this open, which a write open's own rebuild would have brought in step.
        if (!restored && before == HMirrorMatch::kHeld && open != nullptr && open->store.MirrorHoldsStore())
            return StoreReopen::kUnchanged;
        // The store file was written back by hand: its mirror still holds the state it replaced,
        // which the next commit would only patch and a crash would then restore from.
        if (open != nullptr && open->store.GetMode() == kStoreReadWrite) {
            const HRecoveryResult mirrored = open->store.RefreshMirror(true);
            if (mirrored == HRecoveryResult::kDiskFull) throw HServerException(HErrorCode::kDiskNearlyFull);
            if (mirrored != HRecoveryResult::kDone) throw HServerException(HErrorCode::kStoreOpenFailed);
        }
        return restored ? StoreReopen::kRestored : StoreReopen::kMirrorRebuilt;
    } else if (store == "Users") {
        HRequestStores& stores = GetStores();
        stores.OpenStoreSlot(stores.m_users, number, nullptr, true, kStoreWaitSeconds);
    }
    return StoreReopen::kUnchanged;
}

void HDBBaseSystem::RestoreLibraryFromMirror(int32_t number) {
    const std::string path = GetStoreFilePath(GetProgramDirectory(), number);
    switch (RestoreUnopenableStore(path.c_str())) {
    case HMirrorRestore::kDone: break;
    case HMirrorRestore::kNoMirror: throw HServerException(HErrorCode::kRestoreNoMirror);
    case HMirrorRestore::kMirrorIncomplete: throw HServerException(HErrorCode::kRestoreMirrorIncomplete);
    case HMirrorRestore::kMirrorForeign: throw HServerException(HErrorCode::kRestoreMirrorForeign);
    case HMirrorRestore::kMirrorBehind: throw HServerException(HErrorCode::kRestoreMirrorBehind);
    case HMirrorRestore::kUnmarked: throw HServerException(HErrorCode::kRestoreUnmarked);
    case HMirrorRestore::kBusy: throw HServerException(HErrorCode::kStoreBusy);
    case HMirrorRestore::kDiskFull: throw HServerException(HErrorCode::kDiskNearlyFull);
    case HMirrorRestore::kFailed: throw HServerException(HErrorCode::kFileCopyFailed);
    }
    // The failed open named the store for the error pages; it opens now.
    GetStores().GetDamagedStore() = {};
}

HMaintenance& HDBBaseSystem::GetMaintenance() {
    if (!m_maintenance) {
        if (g_maintenanceFactory == nullptr) throw HServerException(HErrorCode::kNotWired);
        m_maintenance = g_maintenanceFactory->Create(MakeMaintenanceFilePath(GetProgramDirectory()));
    }
    return *m_maintenance;
}
