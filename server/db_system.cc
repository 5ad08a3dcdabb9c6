// The application's system object: request switches and store access modes.
#include "server/db_system.h"

#include "server/command_line.h"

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
