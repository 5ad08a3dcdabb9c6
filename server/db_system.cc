// The application's system object: request switches, store access modes, and the services it
// composes (the request's stores, file queues, session and drafts area); the commit in order.
#include "server/db_system.h"

#include <strings.h>

#include "server/command_line.h"
#include "server/request.h"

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

HDraftsArea& HDBSystem::GetDrafts() { return m_drafts; }

HObject* HDBSystem::GetSessionObject() { return GetSessions().GetRoot(); }

HObject* HDBSystem::GetObject(const char* name) {
    if (name && strcasecmp(name, "Draft") == 0) return GetDrafts().GetRequestDraft();
    return HSystem::GetObject(name);
}
