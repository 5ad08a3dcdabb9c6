// Opening the users store by the rules of its kind.
#include "server/users_store.h"

#include <memory>

#include "objstore/class_registry.h"
#include "objstore/sqlite_database.h"
#include "server/db_system.h"
#include "server/users.h"
#include "tktools/exceptions.h"

namespace {

// The user and group classes, registered before main() runs (this file is always linked with
// the system object, so its static objects are too).
HObjectRegister<HUsers> g_registerUsers;
HObjectRegister<HUser> g_registerUser;
HObjectRegister<HGroups> g_registerGroups;
HObjectRegister<HGroup> g_registerGroup;

constexpr int32_t kUsersSQLiteKind = 3;
}  // namespace

bool HUsersStore::IsOpen() const {
    UsersStoreSlot& slot = m_system.GetStores().m_usersStore;
    return slot.store && slot.store->GetMode() != kStoreClosed;
}

bool HUsersStore::Open() {
    // Where the users come from is settled once per request, before the store is first opened.
    m_system.GetOmbrel().CheckOnce();
    HRequestStores& stores = m_system.GetStores();
    UsersStoreSlot& slot = stores.m_usersStore;
    if (slot.store && slot.store->GetMode() != kStoreClosed) return true;
    if (m_dataFileMissing) throw HServerException(HErrorCode::kStoreOpenFailed);
    // The program's own users store is made on first use; a connected data file never is.
    if (m_path.empty())
        return stores.OpenUsersStoreSlot(slot, 0, nullptr, m_mirrorCheck != 0, kStoreWaitSeconds) ||
               m_system.GetDataStores().CreateUsersStore();
    if (m_kind == kUsersSQLiteKind) {
        if (!slot.store) slot.store = std::make_unique<HSQLiteDatabase>();
        if (!dynamic_cast<HSQLiteDatabase*>(slot.store.get())) return false;
        return stores.OpenSQLiteStore(*slot.store, m_path.c_str(), kStoreWaitSeconds);
    }
    if (!slot.store) slot.store = std::make_unique<HOdbDatabase>(0x80000, kStorePageSize);
    if (!dynamic_cast<HOdbDatabase*>(slot.store.get())) return false;
    return stores.OpenStoreFile(*slot.store, m_path.c_str(), slot.accessMode, 0, nullptr, true, m_mirrorCheck != 0,
                                kStoreWaitSeconds);
}

HObject* HUsersStore::GetRootChild(const char* name) {
    if (m_switchedOff) return nullptr;
    // Every name a template resolves that is not the system's own is asked here, thousands a
    // page: an open store, the usual case, is asked at once, with the request's stores once.
    m_system.GetOmbrel().CheckOnce();
    UsersStoreSlot& slot = m_system.GetStores().m_usersStore;
    if ((!slot.store || slot.store->GetMode() == kStoreClosed) && !Open()) return nullptr;
    return slot.store->GetRootChild(name);
}

const char* HUsersStore::GetName() const { return m_system.GetStores().m_usersStore.name; }

void HUsersStore::SwitchOff() {
    UsersStoreSlot& slot = m_system.GetStores().m_usersStore;
    if (slot.store) slot.store->Close(nullptr);
    m_switchedOff = 1;
}

void HUsersStore::UseOwnStore() {
    UsersStoreSlot& slot = m_system.GetStores().m_usersStore;
    if (slot.store) slot.store->Close(nullptr);
    slot.store.reset();
    m_path.clear();
    m_kind = 0;
    m_mirrorCheck = 1;
    m_switchedOff = 0;
    m_dataFileMissing = 0;
}
