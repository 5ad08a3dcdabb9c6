// The application's system object: its services, its template names, the commit in order, and
// the "Err" object it hands out, and the name lists that the process wiring fills.
#include "server/db_system.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "objstore/object_lookups.h"
#include "server/cgi_env.h"
#include "server/command_line.h"
#include "server/data_stores.h"
#include "server/installation_keys.h"
#include "server/password_digest.h"
#include "server/request.h"
#include "server/system_log.h"
#include "tktools/args.h"
#include "tktools/exceptions.h"

// ---- HNameList

const HValue& HNameList::GetAt(int32_t index) {
    if (index < 0 || index >= m_count) return HValue::Empty();
    m_answer.SetString(m_names[index]);
    return m_answer;
}

HVectorIterator* HNameList::GetIterator() {
    m_position = 0;
    return this;
}

const HValue& HNameList::Next() {
    if (m_position >= m_count) throw HInvalidArgumentException("cfxcoll", 346);
    m_answer.SetString(m_names[m_position++]);
    return m_answer;
}

// ---- HDBErr

const HValue& HDBErr::GetProperty(const char* name) {
    static constexpr HPropertyRow<HDBErr> kRows[] = {
        {"DataFileName", &HDBErr::DataFileNameProperty},
        {"DataName", &HDBErr::DataNameProperty},
        {"DataID", &HDBErr::DataIdProperty},
        {"FieldName", &HDBErr::FieldNameProperty},
        {"CsvRow", &HDBErr::CsvRowProperty},
        {"CsvColumn", &HDBErr::CsvColumnProperty},
        {"CsvCount", &HDBErr::CsvCountProperty},
        {"CsvChar", &HDBErr::CsvCharProperty},
    };
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)();
    return HObject::GetProperty(name);
}

const HValue& HDBErr::DataFileNameProperty() { return m_answer(m_system.GetStores().GetDamagedStore().path.c_str()); }
const HValue& HDBErr::DataNameProperty() { return m_answer(m_system.GetStores().GetDamagedStore().name.c_str()); }
const HValue& HDBErr::DataIdProperty() { return m_answer(m_system.GetStores().GetDamagedStore().number); }
const HValue& HDBErr::FieldNameProperty() { return m_answer(m_system.GetRequest().GetRefusedFieldName().c_str()); }
const HValue& HDBErr::CsvRowProperty() { return m_answer(std::to_string(m_system.GetRequest().GetCsvRefusal().row).c_str()); }
const HValue& HDBErr::CsvColumnProperty() { return m_answer(m_system.GetRequest().GetCsvRefusal().column); }
const HValue& HDBErr::CsvCountProperty() {
    return m_answer(std::to_string(m_system.GetRequest().GetCsvRefusal().count).c_str());
}
// The character as its code point ("U+20BB7"): the page cannot show what Shift_JIS lacks.
const HValue& HDBErr::CsvCharProperty() {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", m_system.GetRequest().GetCsvRefusal().character);
    return m_answer(text);
}

// ---- HDBSystem

HDBSystem::HDBSystem() { m_stores.m_usersStore.name = "DBUser"; }

HDBSystem::~HDBSystem() = default;

void HDBSystem::GetRequestDate(int32_t& year, int32_t& month, int32_t& day) {
    year = m_requestDateTime.date.year;
    month = m_requestDateTime.date.month;
    day = m_requestDateTime.date.day;
}

void HDBSystem::OpenForWriting(StoreWriteSlot slot) { m_access[static_cast<int>(slot)] = kAccessWrite; }

bool HDBSystem::HasCommandLineJob() { return ::HasCommandLineJob(); }

int32_t HDBSystem::MakePasswordDigest(HString& out, const char* password, const char* repetition) {
    return ::MakePasswordDigest(out, password, repetition) ? 1 : 0;
}

HRequestStores& HDBSystem::GetStores() {
    StoreRequestContext& context = m_stores.GetContext();
    context.programDirectory = GetProgramDirectory();
    context.isPost = m_server && m_server->IsPost();
    context.readOnly = m_readOnly != 0;
    context.args = m_request ? &m_request->GetArgs() : nullptr;
    m_stores.m_libraryAccessMode = GetAccessMode(StoreWriteSlot::Libraries);
    m_stores.m_db.accessMode = GetAccessMode(StoreWriteSlot::DB);
    m_stores.m_users.accessMode = GetAccessMode(StoreWriteSlot::Users);
    m_stores.m_usersStore.accessMode = GetAccessMode(StoreWriteSlot::Ombrel);
    return m_stores;
}

HFileQueues& HDBSystem::GetFileQueues() {
    m_files.SetProgramDirectory(GetProgramDirectory());
    return m_files;
}

HRequestSession& HDBSystem::GetSessions() {
    m_sessions.SetProgramDirectory(GetProgramDirectory());
    return m_sessions;
}

// The commit. The stores come first, so that a store that fails to commit (403) leaves the
// attached files, the sessions and the removals untouched: they keep matching the stores.
void HDBSystem::Commit() {
    HRequestStores& stores = GetStores();
    HFileQueues& files = GetFileQueues();
    // 103 at the free-space limit, before anything is written; a commit that writes nothing
    // (a read-only page whose session is as stored) does not ask the disk.
    if (stores.HasStoreToCommit() || !files.IsEmpty() || GetSessions().IsModified() ||
        (m_singleLoginSession && m_singleLoginSession->store.IsModified()))
        stores.CheckFreeSpace();
    // Each library's attachments join its store's commit: in place once it has committed, or
    // finished or undone at its next opening.
    stores.ForEachLibraryToCommit([&](int32_t library, HDatabase& store) {
        files.JoinCommit(files.GetAttachmentFolder(library), GetStoreFilePath(GetProgramDirectory(), library), store);
    });
    try {
        // every store opened for writing, in the fixed order (403)
        stores.CommitStores([&files](HDatabase& store) { files.FinishCommitOf(store); });
    } catch (...) {
        files.DropJournals();
        throw;
    }
    files.RunQueuedItems();         // the deletes, the uploads kept and the copies
    GetSessions().Save();
    files.RunFileActions();         // the file operations queued by name
    stores.CarryOutRemovals();      // the store files and folders asked to go
    HSession::Save(m_singleLoginSession.get());  // the sibling's session last
}

void HDBSystem::Close() {
    GetStores().Close([this] {
        CloseSession();
        if (GetSessions().PurgeTemporaryFiles(static_cast<int32_t>(m_requestTime)))
            m_removedLeftovers = RemoveAbandonedStoreFiles(GetProgramDirectory() + "tva/data", m_requestTime);
    });
    LogRestoredStores();
}

// After every store is closed (the log may be one of them), and whether or not the request
// succeeded: a restore stands either way.
void HDBSystem::LogRestoredStores() {
    std::vector<std::string> restored = m_stores.TakeRestoredStores();
    std::vector<std::string> unrestorable = m_stores.TakeUnrestorableStores();
    std::vector<std::string> removed = std::move(m_removedLeftovers);
    m_removedLeftovers.clear();
    std::vector<HRequestStores::OpenRefusal> refused = m_stores.TakeOpenRefusals();
    std::vector<HRequestStores::RestoreNote> restoredByHand = m_stores.TakeRestoreNotes();
    const HRequestStores::OpenRefusal unposted = m_stores.TakeUnpostedClaim();
    if (restored.empty() && unrestorable.empty() && removed.empty() && refused.empty() && restoredByHand.empty() &&
        unposted.name.empty())
        return;
    HRequestStores& stores = GetStores();
    WriteSystemLogAfterStores([&](HObject* root, time_t) {
        // Opening the log may have restored the log itself.
        for (std::string& name : stores.TakeRestoredStores()) restored.push_back(std::move(name));
        for (const std::string& name : restored)
            AddSystemLog(root, kSyslogStoreRestored, {m_requestTime, nullptr})
                ->SetProperty("ODBName", TextValue(name.c_str()));
        // The administrator's restores say what the library holds now and where the replaced
        // file stays, so that he can go back to it.
        for (const HRequestStores::RestoreNote& note : restoredByHand) {
            HObject* entry = AddSystemLog(root, kSyslogStoreRestored, {m_requestTime, nullptr});
            entry->SetProperty("ODBName", TextValue(note.name.c_str()));
            entry->SetProperty("RecordCount", note.records);
            entry->SetProperty("BackupName", TextValue(note.backup.c_str()));
        }
        for (std::string& name : stores.TakeUnrestorableStores()) unrestorable.push_back(std::move(name));
        for (const std::string& name : unrestorable)
            AddSystemLog(root, kSyslogStoreUnrestorable, {m_requestTime, nullptr})
                ->SetProperty("ODBName", TextValue(name.c_str()));
        for (const std::string& name : removed)
            AddSystemLog(root, kSyslogStoreLeftoverRemoved, {m_requestTime, nullptr})
                ->SetProperty("ODBName", TextValue(name.c_str()));
        for (const HRequestStores::OpenRefusal& refusal : refused) {
            HObject* entry = AddSystemLog(root, kSyslogStoreOpenRefused, {m_requestTime, nullptr});
            entry->SetProperty("ODBName", TextValue(refusal.name.c_str()));
            entry->SetProperty("Cause", refusal.cause);
        }
        if (!unposted.name.empty()) {
            HObject* entry = AddSystemLog(root, kSyslogWaitClaimNotPosted, {m_requestTime, nullptr});
            entry->SetProperty("ODBName", TextValue(unposted.name.c_str()));
            entry->SetProperty("Cause", unposted.cause);
        }
    });
}

void HDBSystem::WriteSystemLogAfterStores(const std::function<void(HObject* syslogRoot, time_t requestTime)>& write) {
    HRequestStores& stores = GetStores();
    const int32_t accessMode = stores.m_syslog.accessMode;
    try {
        GetDataStores().SetSyslogWriteMode(true);
        if (HObject* root = GetDataStores().GetSyslogRoot()) {
            write(root, m_requestTime);
            stores.CommitSlot(stores.m_syslog);
        }
    } catch (...) {
        // The store is whole again without these entries; the request's answer stays what it was.
    }
    stores.m_syslog.store.Close(nullptr);
    stores.m_syslog.accessMode = accessMode;
}

HObject* HDBSystem::GetSessionObject() {
    HSession* session = GetSession();
    return session != nullptr ? session->GetRoot() : nullptr;
}

bool HDBSystem::IsOmbrelConnected() {
    HObject* root = GetDataStores().GetMainRoot();
    return root != nullptr && root->GetProperty("ConnectOmbrel").AsInt() != 0;
}

HValue HDBSystem::GetDraftKeyArgument() {
    HValue* value = m_request != nullptr ? m_request->GetArgs().FindValue("SSID") : nullptr;
    return value != nullptr ? *value : HValue();
}

// ---- template names

HObject* HDBSystem::GetObject(const char* name) {
    static constexpr HObjectRow<HDBSystem> kRows[] = {
        {"DBAdmin", &HDBSystem::DBAdminObject},
        {"MIME", &HDBSystem::ChildOf<&HDBSystem::m_mime>},
        {"Err", &HDBSystem::ChildOf<&HDBSystem::m_err>},
        {"PXSession", &HDBSystem::PXSessionObject},
    };
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)();
    return HDBBaseSystem::GetObject(name);
}

const HValue& HDBSystem::GetProperty(const char* name) {
    static constexpr HPropertyRow<HDBSystem> kRows[] = {
        {"ServerOS", &HDBSystem::ServerOSProperty},
        {"TolvaBuild", &HDBSystem::TolvaBuildProperty},
        {"IsDBASP", &HDBSystem::FalseProperty},
        {"ASPVersion", &HDBSystem::EmptyProperty},
        {"IsAddOn", &HDBSystem::IsAddOnProperty},
        {"AdminPasswordLimitDay", &HDBSystem::AdminPasswordLimitDayProperty},
        {"PXSingleLoginID", &HDBSystem::SingleLoginIdProperty},
        {"PXSingleLoginCookie", &HDBSystem::SingleLoginCookieProperty},
        {"PXServer", &HDBSystem::PXServerProperty},
        {"BuildVersion", &HDBSystem::BuildVersionProperty},
        {"IsPost", &HDBSystem::IsPostProperty},
        {"IsPostNoCSRF", &HDBSystem::IsPostNoCSRFProperty},
        {"MakeCSRFKey", &HDBSystem::MakeCSRFKeyProperty},
        {"ProfileUnreadable", &HDBSystem::ProfileUnreadableProperty},
    };
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)();
    return HDBBaseSystem::GetProperty(name);
}

const HValue& HDBSystem::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HDBSystem> kRows[] = {
        {"Access", &HDBSystem::AccessMethod},
        {"RemoveParameter", &HDBSystem::RemoveParameterMethod},
    };
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HDBBaseSystem::Call(name, args);
}

HObject* HDBSystem::PXSessionObject() {
    HSession* session = GetSingleLoginSession();
    return session != nullptr ? session->GetRoot() : nullptr;
}

// The pages say so where the user's drafts and personal settings would be missed. Asked by the
// page head, which may come before anything opened the user's own store: it is tried then (it
// comes first among the stores), and a failure of that try is left to whatever needs the store.
const HValue& HDBSystem::ProfileUnreadableProperty() {
    if (const int32_t user = GetLoggedInUserId(); user != 0 && GetStores().m_users.store.GetMode() == kStoreClosed &&
                                                  !m_dataStores.IsProfileUnreadable()) {
        try {
            m_dataStores.GetProfile(user);
        } catch (const HException&) {
        }
    }
    return m_answer.TrueOrEmpty(m_dataStores.IsProfileUnreadable());
}

const HValue& HDBSystem::ServerOSProperty() { return m_answer(GetServerOSText().c_str()); }

const HValue& HDBSystem::BuildVersionProperty() {
    HString text;
    text.Format("%s.%s", m_version, m_build);
    return m_answer(text.GetText());
}

// Templates guard every form that changes something with this name: a POST must carry the
// session's form key in "CSRFTicket".
const HValue& HDBSystem::IsPostProperty() {
    if (m_server == nullptr || !m_server->IsPost()) return m_answer(0);
    RequireFormKeyArgument();
    return m_answer(1);
}

const HValue& HDBSystem::IsPostNoCSRFProperty() { return m_answer(m_server != nullptr && m_server->IsPost() ? 1 : 0); }

const HValue& HDBSystem::MakeCSRFKeyProperty() {
    std::string key;
    return GetFormKey(key, false) ? m_answer(key.c_str()) : HValue::Empty();
}

const HValue& HDBSystem::AccessMethod(HArgs& args) {
    Access(args);
    return HValue::Empty();
}

const HValue& HDBSystem::RemoveParameterMethod(HArgs& args) {
    if (args.GetCount() >= 1) {
        HString name(args.GetAt(0).AsString());
        HCGIArgs& arguments = GetRequest().GetArgs();
        while (arguments.Remove(name.GetText())) {
        }
    }
    return HValue::Empty();
}

bool HDBSystem::IsReservedCookieName(const char* name) {
    static constexpr const char* kReserved[] = {"PXSINGLELOGIN", "DBLOGINID", "PXLOGINID", "DBSESSID",
                                                "PXSESSID",      "MyLink",    "maint"};
    if (name != nullptr)
        for (const char* reserved : kReserved)
            if (IsName(name, reserved)) return true;
    return HDBBaseSystem::IsReservedCookieName(name);
}

const std::string& HDBSystem::GetInstallationId() {
    if (m_installationId.empty()) m_installationId = ::GetInstallationId(MakeDataRootPath(GetProgramDirectory()));
    return m_installationId;
}

const std::string& HDBSystem::GetInstallationSecret() {
    if (m_installationSecret.empty())
        m_installationSecret = ::GetInstallationSecret(MakeDataRootPath(GetProgramDirectory()));
    return m_installationSecret;
}

HDBSystem& RequireDBSystem() {
    HSystem* wired = GetSystem();
    HDBSystem* system = wired != nullptr ? wired->AsDBSystem() : nullptr;
    if (system == nullptr) throw HServerException(HErrorCode::kNotWired);
    return *system;
}
