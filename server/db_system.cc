// The application's system object: request switches, store access modes, the request's
// stores, file queues and session, and the drafts area.
#include "server/db_system.h"

#include <strings.h>

#include <cstdlib>

#include "server/command_line.h"
#include "server/request.h"
#include "server/server_global.h"
#include "tktools/directory.h"

HDBSystem::HDBSystem() = default;

void HDBSystem::GetRequestDate(int32_t& year, int32_t& month, int32_t& day) {
    year = m_requestDateTime.date.year;
    month = m_requestDateTime.date.month;
    day = m_requestDateTime.date.day;
}

void HDBSystem::OpenForWriting(StoreWriteSlot slot) { m_access[static_cast<int>(slot)] = kAccessWrite; }

bool HDBSystem::HasCommandLineJob() { return ::HasCommandLineJob(); }

namespace {
std::string ProgramDirectoryOf(HServer* server) { return server ? server->GetProgramDirectory() : std::string(); }
}  // namespace

HRequestStores& HDBSystem::GetStores() {
    StoreRequestContext& context = m_stores.GetContext();
    context.programDirectory = ProgramDirectoryOf(m_server);
    context.isPost = m_server && m_server->IsPost();
    context.readOnly = m_readOnly != 0;
    context.restoreMode = m_restoreMode != 0;
    context.args = m_request ? &m_request->GetArgs() : nullptr;
    m_stores.m_libraryAccessMode = GetAccessMode(StoreWriteSlot::Libraries);
    m_stores.m_db.accessMode = GetAccessMode(StoreWriteSlot::DB);
    m_stores.m_users.accessMode = GetAccessMode(StoreWriteSlot::Users);
    m_stores.m_usersStore.accessMode = GetAccessMode(StoreWriteSlot::Ombrel);
    return m_stores;
}

HFileQueues& HDBSystem::GetFileQueues() {
    m_files.SetProgramDirectory(ProgramDirectoryOf(m_server));
    return m_files;
}

HRequestSession& HDBSystem::GetSessions() {
    m_sessions.SetProgramDirectory(ProgramDirectoryOf(m_server));
    return m_sessions;
}

// The commit. The stores come first, so that a store that fails to commit (403) leaves the
// attached files, the session and the removals untouched: they keep matching the stores.
void HDBSystem::Commit() {
    HRequestStores& stores = GetStores();
    HFileQueues& files = GetFileQueues();
    stores.CheckFreeSpace();        // 103 at the free-space limit, before anything is written
    stores.CommitStores();          // every store opened for writing, in the fixed order (403)
    files.RunQueuedItems();         // the deletes, the uploads kept and the copies
    GetSessions().Save();
    files.RunFileActions();         // the file operations queued by name
    stores.CarryOutRemovals();      // the store files and folders asked to go
}

void HDBSystem::Close() {
    GetStores().Close([this] {
        GetSessions().Close();
        GetSessions().PurgeTemporaryFiles(static_cast<int32_t>(m_requestTime));
    });
}

HObject* HDBSystem::GetSessionObject() { return GetSessions().GetRoot(); }

HObject* HDBSystem::GetObject(const char* name) {
    if (name && strcasecmp(name, "Draft") == 0) return GetRequestDraft();
    return HSystem::GetObject(name);
}

DraftContext& HDBSystem::GetDraftContext() {
    m_draftContext.programDirectory = ProgramDirectoryOf(m_server);
    m_draftContext.requestTime = m_requestTime;
    m_draftContext.loginUserId = GetLoginUserId();
    const char* address = getenv("REMOTE_ADDR");
    m_draftContext.remoteAddr = address ? address : "";
    m_draftContext.purgeFolder = [this](const std::string& folder) { GetStores().QueueFolderRemoval(folder); };
    return m_draftContext;
}

bool HDBSystem::CreateGuestStore() {
    HRequestStores& stores = GetStores();
    StoreRequestContext& context = stores.GetContext();
    std::string folder = context.programDirectory + context.dataFolder + "/users";
    if (!IsDirectory(folder.c_str()) && !MakeDirectory(folder.c_str(), 1) && !IsDirectory(folder.c_str()))
        return false;
    if (stores.IsAtFreeSpaceLimit()) return false;
    std::string path = MakeDataFilePath(context, "users/anon", 0, nullptr);
    HOdbDatabase fresh(0x10000, kStorePageSize);
    HFileException status;
    if (CreateStoreInPlace(fresh, path.c_str(), kStoreReadWrite, &status)) {
        // Another request may have opened the new file before us and filled it already.
        if (!fresh.GetRootChild("Profile")) fresh.SetRootChild("Profile", fresh.CreateObject("Object"));
        bool committed = fresh.Commit(1) != 0;
        fresh.Close(nullptr);
        if (!committed) {
            RemoveStoreFileLocked(path, true, 0);
            return false;
        }
    } else if (status.GetCause() != kFileCauseBadPath) {
        return false;  // cause 3: another request made it meanwhile, which is as good
    }
    return stores.OpenStoreSlot(stores.m_users, 0, nullptr, true, kStoreWaitSeconds);
}

HObject* HDBSystem::GetDraftRoot() {
    if (GetLoginUserId() != 0) {
        HObject* profile = GetObject("Profile");
        return profile ? GetChildObject(profile, "Draft", 0, "Object") : nullptr;
    }
    HRequestStores& stores = GetStores();
    StoreSlot& slot = stores.m_users;
    if (slot.store.GetMode() == kStoreClosed) {
        slot.name = "users/anon";
        if (!stores.OpenStoreSlot(slot, 0, nullptr, true, kStoreWaitSeconds)) {
            OpenForWriting(StoreWriteSlot::Users);
            if (!CreateGuestStore()) return nullptr;
        }
    }
    HPersist* root = slot.store.GetRoot();
    return root ? GetChildObject(root, "Profile", 0, "Object") : nullptr;
}

HObject* HDBSystem::GetDraftObject(const char* keyText) {
    HObject* root = GetDraftRoot();
    if (!root) return nullptr;
    DraftContext& context = GetDraftContext();
    DraftKey key(context, keyText);
    if (key.GetSlot() < 0 || key.GetKeyText().empty()) return nullptr;
    HObject* slotObject = GetChildObject(root, std::to_string(key.GetSlot()).c_str(), 0, "Object");
    HObject* draft = GetChildObject(slotObject, key.GetKeyText().c_str(), 0, "Object");
    if (key.GetSlot() == context.GetCurrentSlot())
        root->RemoveObject(std::to_string(NextDraftSlot(key.GetSlot())).c_str());
    return draft;
}

void HDBSystem::RemoveDraftObject(const char* keyText) {
    DraftContext& context = GetDraftContext();
    DraftKey key(context, keyText);
    if (key.GetSlot() < 0) return;
    HObject* root = GetDraftRoot();
    if (!root) return;
    if (HObject* slotObject = root->GetObject(std::to_string(key.GetSlot()).c_str()))
        slotObject->RemoveObject(key.GetKeyText().c_str());
    if (key.GetSlot() == context.GetCurrentSlot())
        root->RemoveObject(std::to_string(NextDraftSlot(key.GetSlot())).c_str());
}

namespace {
std::string DraftKeyArgument(HRequest& request) {
    HValue* value = request.GetArgs().FindValue("SSID");
    return value ? value->AsString() : std::string();
}
}  // namespace

HObject* HDBSystem::GetRequestDraft() {
    std::string key = DraftKeyArgument(GetRequest());
    return key.empty() ? nullptr : GetDraftObject(key.c_str());
}

void HDBSystem::RemoveRequestDraft() {
    std::string key = DraftKeyArgument(GetRequest());
    if (!key.empty()) RemoveDraftObject(key.c_str());
}
