// The application's system object: request switches, store access modes, the request's
// stores, file queues and session, and the drafts area.
#include "server/db_system.h"

#include <strings.h>

#include <cstdlib>

#include "server/cgi_args.h"
#include "server/command_line.h"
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

void HDBSystem::Commit() {
    GetStores().Commit([this] { GetFileQueues().Run([this] { SaveSession(); }); });
}

void HDBSystem::Close() {
    GetStores().Close([this] { HSystem::Close(); });
}

HSession* HDBSystem::GetSession() {
    if (m_session) return m_session;
    std::string id;
    if (!GetSessionCookie(id) || id.empty()) return nullptr;
    SetSessionFolder(ProgramDirectoryOf(m_server) + "tva/session");
    m_session = HSession::Open(GetSessionManager(), id, "");
    return m_session;
}

HSession* HDBSystem::GetOrCreateSession() {
    if (HSession* session = GetSession()) return session;
    SetSessionFolder(ProgramDirectoryOf(m_server) + "tva/session");
    m_session = HSession::Create(GetSessionManager(), "", "");
    if (m_session) SetSessionCookie(m_session->id.c_str());
    return m_session;
}

void HDBSystem::DropSession(int32_t deleteFlag) {
    HSession* session = GetSession();
    if (!session) return;
    std::string id = session->id;
    if (deleteFlag) SetSessionCookie("");
    delete session;
    m_session = nullptr;
    if (deleteFlag) DeleteSessionById(id);
}

void HDBSystem::SaveSession() { HSession::Save(m_session); }

void HDBSystem::CloseSession() {
    if (m_session) {
        HSession::Close(m_session);
        delete m_session;
        m_session = nullptr;
    }
    SweepSessions();
}

HObject* HDBSystem::GetSessionObject() {
    HSession* session = GetSession();
    return session ? session->GetRoot() : nullptr;
}

void HDBSystem::SweepSessions() {
    SetSessionFolder(ProgramDirectoryOf(m_server) + "tva/session");
    ::SweepSessions(GetRandom());
}

void HDBSystem::PurgeTemporaryFiles() {
    ::PurgeTemporaryFiles(ProgramDirectoryOf(m_server) + "tva/tmp", static_cast<int32_t>(m_requestTime), GetRandom());
}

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
std::string DraftKeyArgument() {
    HValue* value = g_cgiArgs.FindValue("SSID");
    return value ? value->AsString() : std::string();
}
}  // namespace

HObject* HDBSystem::GetRequestDraft() {
    std::string key = DraftKeyArgument();
    return key.empty() ? nullptr : GetDraftObject(key.c_str());
}

void HDBSystem::RemoveRequestDraft() {
    std::string key = DraftKeyArgument();
    if (!key.empty()) RemoveDraftObject(key.c_str());
}
