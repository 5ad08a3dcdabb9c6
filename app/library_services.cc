// The library model's door to the request, over the request's system object.
#include "app/library_services.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "model/folders.h"
#include "objstore/commit_log.h"
#include "platform/wait_line.h"
#include "query/draft_files.h"
#include "server/data_stores.h"
#include "server/db_system.h"
#include "server/drafts_area.h"
#include "server/file_actions.h"
#include "server/request.h"
#include "server/server.h"
#include "server/session.h"
#include "server/store_open.h"
#include "tktools/exceptions.h"

namespace {

// Gives the library model access to the current request without tying it to the server's classes.
// Each method looks up the request's system object anew and passes the call on to its stores, file
// queues, drafts, cookies or login. Methods that cannot work without the application's system
// throw kNotWired, while several plain questions answer with 0, null, false or an empty text
// instead. The weightier code lets go of stores in the middle of a request, where commit, close
// and reopening have to keep their order.
constexpr char kOpenFolderCookie[] = "DBFolder";

// The request's system object; kNotWired when there is none.
HSystem& RequireSystem() {
    HSystem* system = GetSystem();
    if (system == nullptr) throw HServerException(HErrorCode::kNotWired);
    return *system;
}

// The application's system object; kNotWired when the request has another or none.
HDBSystem& DBSystem() {
    HSystem* wired = GetSystem();
    HDBSystem* system = wired != nullptr ? wired->AsDBSystem() : nullptr;
    if (system == nullptr) throw HServerException(HErrorCode::kNotWired);
    return *system;
}

// Null without a system object as well as without a server, so the callers need only one test.
HServer* ServerOrNull() {
    HSystem* system = GetSystem();
    return system != nullptr ? system->m_server : nullptr;
}

}  // namespace

HObject* HDBRequestLibraryServices::OpenLibraryStore(int32_t number, int32_t mode) {
    return DBSystem().GetDataStores().OpenDatabaseStore(number, mode);
}

// False means busy and nothing else. True does not promise an open store: after another
// HServerException the result is true as well, so look the store up before using it.
bool HDBRequestLibraryServices::TryOpenLibraryStore(int32_t number, int32_t mode) {
    try {
        DBSystem().GetDataStores().OpenDatabaseStore(number, mode, false);
    } catch (const HServerException& error) {
        // A store that fails otherwise fails the request where it reads it.
        if (error.GetCode() == ToInt(HErrorCode::kStoreBusy)) return false;
    }
    return true;
}

bool HDBRequestLibraryServices::CloseLibraryStore(int32_t number) {
    return DBSystem().GetDataStores().CloseDatabaseStore(number);
}

bool HDBRequestLibraryServices::IsLibraryStoreOpen(int32_t number) {
    return DBSystem().GetStores().FindLibraryEntry(number) != nullptr;
}

// The pointer leads into the request's own entry, so it must not be kept once that entry is
// removed, as a failed ReopenLibraryStore does.
HDatabase* HDBRequestLibraryServices::GetOpenLibraryStore(int32_t number) {
    LibraryStoreEntry* open = DBSystem().GetStores().FindLibraryEntry(number);
    return open != nullptr ? &open->store : nullptr;
}

std::vector<int32_t>* HDBRequestLibraryServices::GetTakenAlong(int32_t number) {
    LibraryStoreEntry* open = DBSystem().GetStores().FindLibraryEntry(number);
    return open != nullptr ? &open->takenAlong : nullptr;
}

// Returns a copy of the numbers, so a caller can open or close libraries while it walks the list.
std::vector<int32_t> HDBRequestLibraryServices::ListOpenLibraries() {
    std::vector<int32_t> numbers;
    for (LibraryStoreEntry& entry : DBSystem().GetStores().GetLibraryStores()) numbers.push_back(entry.number);
    return numbers;
}

bool HDBRequestLibraryServices::CreateLibraryStoreFile(int32_t number) {
    return DBSystem().GetDataStores().CreateLibraryStoreFile(number);
}

// Closes the library, gives other requests a chance at it, and opens it again for writing in the
// same entry. It first tries without waiting and only then waits, having let go of the later
// libraries held for reading. On false or an exception the library's entry is gone, and pointers
// from GetOpenLibraryStore or GetTakenAlong with it.
bool HDBRequestLibraryServices::ReopenLibraryStore(int32_t number) {
    LibraryStoreEntry* open = DBSystem().GetStores().FindLibraryEntry(number);
    // Only a library that the request already has open can be reopened; nothing has been touched
    // at this point.
    if (open == nullptr) return false;
    // The entry stays where it is in the opening order, which is the request's commit order.
    open->store.CloseForReopen();
    // Where others get their turn: tests stop here to come in between the batches.
    CommitStep("let-others-in");
    HRequestStores& stores = DBSystem().GetStores();
    // The later libraries the walk holds for reading only, with what their first opens took
    // along: waited for while one of them is held, this library could be held by a request that
    // waits for that one (the order of the library stores).
    std::vector<std::pair<int32_t, std::vector<int32_t>>> later;
    // The number and list are copied because the entries may be removed below. With 3 being
    // reopened, 2 and 5 open for reading and 7 for writing, only 5 is noted: 2 comes earlier in
    // the order, and 7 is not held for reading only.
    for (LibraryStoreEntry& entry : stores.GetLibraryStores())
        if (entry.number > number && entry.store.GetMode() == kStoreReadOnly)
            later.emplace_back(entry.number, entry.takenAlong);
    // The entries stand in the order they were opened. Sorted by number, the libraries are taken
    // again lowest first, which keeps to the order of the library stores.
    std::sort(later.begin(), later.end());
    bool reopened = false;
    try {
        // Kept apart from reopened: taken says that the quick try got an answer, even if that
        // answer was false. Only a busy store leaves it unset and leads on to the waiting path.
        bool taken = false;
        // Taken again at once when nobody waits for it and nobody holds it: the later ones stay.
        if (!later.empty() && !platform::WaitLine::AnyoneWaiting(GetLibraryStorePath(number).c_str())) {
            HOneTryScope oneTry(stores.GetContext());
            try {
                // The last argument is the wait in seconds; 0 here, because the later libraries
                // are still held and waiting with them could block two requests on each other.
                reopened = stores.OpenStoreFile(open->store, "DB", kAccessWrite, number, "qel", false, true, 0);
                taken = true;
            } catch (const HServerException& error) {
                // Busy is the one expected failure and falls through to the waiting path. Another
                // error goes to the outer handler, which removes the entry.
                if (error.GetCode() != ToInt(HErrorCode::kStoreBusy)) throw;
            }
        }
        if (!taken) {
            // Otherwise the later ones are let go of while it is waited for, in its line, and
            // taken again after it. A walk fetches what it reads of them anew after each batch,
            // as it does its own library's objects.
            for (const auto& [library, along] : later) stores.RemoveLibraryEntry(library);
            // Reached directly when no later library is held, since waiting then blocks nobody in
            // the wrong order. The open pointer is used after the removals above, so removing one
            // entry must leave the others where they are.
            reopened =
                stores.OpenStoreFile(open->store, "DB", kAccessWrite, number, "qel", false, true, kStoreWaitSeconds);
            // The later libraries come back only after this one is held. If it could not be
            // reopened they stay let go, and the caller has to open them again if it needs them.
            if (reopened)
                for (const auto& [library, along] : later) {
                    if (DBSystem().GetDataStores().OpenDatabaseStore(library, kAccessRead) == nullptr) continue;
                    // The entry is a new one after the reopening, so it is looked up again and
                    // given back the list saved from the old one. A library that did not open is
                    // passed over above.
                    if (LibraryStoreEntry* again = stores.FindLibraryEntry(library)) again->takenAlong = along;
                }
        }
    } catch (...) {
        // The store was closed at the start, so an entry left behind would make IsLibraryStoreOpen
        // report a library that is not open.
        stores.RemoveLibraryEntry(number);
        throw;
    }
    // The same for a plain false: no entry may remain for a store that did not open.
    if (!reopened) stores.RemoveLibraryEntry(number);
    return reopened;
}

void HDBRequestLibraryServices::CommitAndLetGoOfMainStore() {
    HRequestStores& stores = DBSystem().GetStores();
    // Held for writing only when the request may write it; what it changed goes to disk first.
    bool dirty = false;
    // Both stores are looked at before either is committed, so that one space check comes ahead of
    // all the writing. A store open for writing counts as dirty whether or not it was changed.
    for (StoreSlot* slot : {&stores.m_db, &stores.m_syslog}) dirty |= slot->store.GetMode() == kStoreReadWrite;
    if (dirty) stores.CheckFreeSpace();
    for (StoreSlot* slot : {&stores.m_db, &stores.m_syslog}) {
        // Commit comes before close for each store, and the main store is finished before the
        // system log is begun.
        stores.CommitSlot(*slot);
        slot->store.Close(nullptr);
    }
}

void HDBRequestLibraryServices::CommitAndLetGoOfOwnStore() {
    HRequestStores& stores = DBSystem().GetStores();
    StoreSlot& own = stores.m_users;
    // Nothing to commit or close when the request never opened it or has let go of it already, so
    // a second call does no harm.
    if (own.store.GetMode() == kStoreClosed) return;
    // A store open only for reading needs no room on the disk, so the check is left out, but it
    // still passes through CommitSlot and Close.
    if (own.store.GetMode() == kStoreReadWrite) stores.CheckFreeSpace();
    stores.CommitSlot(own);
    own.store.Close(nullptr);
}

std::string HDBRequestLibraryServices::GetLibraryStorePath(int32_t number) {
    return GetStoreFilePath(DBSystem().GetProgramDirectory(), number);
}

void HDBRequestLibraryServices::NoteUnopenableLibrary(int32_t number) {
    DBSystem().GetStores().NoteUnopenableStore(GetLibraryStorePath(number), "DB", number, "qel");
}

// For a store named by its path alone: 0 and null stand where a library's number and file
// extension go in ReopenLibraryStore. Without wait, the time allowed is 0 seconds.
bool HDBRequestLibraryServices::OpenStoreFileAt(HDatabase& store, const char* path, int32_t access, bool checkMirror,
                                                bool wait) {
    return DBSystem().GetStores().OpenStoreFile(store, path, access, 0, nullptr, true, checkMirror,
                                                wait ? kStoreWaitSeconds : 0);
}

bool HDBRequestLibraryServices::GetFreeSpace(int32_t& bytes) { return DBSystem().GetStores().GetFreeSpace(bytes); }

// Casts instead of calling DBSystem, so a request with another system object, or none, gets 0 and
// not kNotWired.
int32_t HDBRequestLibraryServices::FindLibraryOfObject(HObject* object) {
    auto* system = dynamic_cast<HDBSystem*>(GetSystem());
    return system != nullptr ? system->GetDataStores().FindOpenDatabase(object) : 0;
}

void HDBRequestLibraryServices::OpenLibrariesForWriting() { DBSystem().OpenForWriting(StoreWriteSlot::Libraries); }

HFileQueues& HDBRequestLibraryServices::GetFileActions() { return DBSystem().GetFileQueues(); }

void HDBRequestLibraryServices::QueueLibraryRemoval(int32_t number) {
    DBSystem().GetDataStores().QueueDatabaseRemoval(number);
}

void HDBRequestLibraryServices::QueueAttachmentFolderRemoval(int32_t number) {
    GetFileActions().AddAttachmentFolderDeleteAction(number);
}

void HDBRequestLibraryServices::QueueFieldAttachmentFolderRemoval(int32_t number, int32_t fid) {
    DBSystem().GetDataStores().QueueFieldAttachmentFolderRemoval(number, fid);
}

// One delete item stands for one path, its components added from first to last; their order in the
// vector is the order in the path. Queueing deletes nothing yet: RunQueuedFileDeletions runs the
// delete items.
void HDBRequestLibraryServices::QueueFileDeletion(const std::vector<std::string>& components) {
    HServerFileItem* item = GetFileActions().AddDeleteItem();
    for (const std::string& component : components) item->AddTail(component.c_str());
}

void HDBRequestLibraryServices::QueueUploadSave(HFileItem* upload, const std::vector<std::string>& components) {
    HSaveItem* item = GetFileActions().AddSaveItem(upload);
    for (const std::string& component : components) item->components.AddTail(component.c_str());
}

void HDBRequestLibraryServices::QueueFileCopy(const std::string& source, const std::string& target) {
    GetFileActions().AddFileCopyAction(source, target);
}

void HDBRequestLibraryServices::RunQueuedFileDeletions() { GetFileActions().RunDeleteItems(); }

// The commit is handed over as a function together with the library's attachment folder, its store
// path and the store, so CommitJoined decides when it runs among the file actions.
bool HDBRequestLibraryServices::CommitLibraryStoreWithFiles(int32_t number, HDatabase& store,
                                                            const std::function<bool()>& commit) {
    HFileQueues& files = GetFileActions();
    return files.CommitJoined(files.GetAttachmentFolder(number), GetLibraryStorePath(number), store, commit);
}

// Needs only some system object, not the application's own, so it also answers where DBSystem
// would throw.
time_t HDBRequestLibraryServices::GetRequestTime() { return RequireSystem().GetRequestTime(); }

const HDateTime& HDBRequestLibraryServices::GetRequestDateTime() { return RequireSystem().GetRequestDateTime(); }

HCreatedObjects& HDBRequestLibraryServices::GetCreatedObjects() {
    return RequireSystem().GetRequest().GetCreatedObjects();
}

// Reads the cookie on the first call and keeps the set with the request. The reference leads to
// that set, so changes made through it are seen by later calls, but the browser gets them only
// through KeepOpenFolderSet.
std::vector<int32_t>& HDBRequestLibraryServices::GetOpenFolderIds() {
    HRequest& request = RequireSystem().GetRequest();
    HOpenFolderSet& set = request.GetOpenFolderSet();
    if (!set.loaded) {
        // Set before the cookie is read, so a request without the cookie looks for it once and
        // then keeps an empty set.
        set.loaded = true;
        std::string text;
        if (request.GetCookies().GetCookie(kOpenFolderCookie, text)) set.ids = ParseOpenFolderCookie(text.c_str());
    }
    return set.ids;
}

void HDBRequestLibraryServices::KeepOpenFolderSet() {
    HRequest& request = RequireSystem().GetRequest();
    // Going through GetOpenFolderIds loads the old cookie first if nobody has asked yet; writing
    // the set directly could replace the stored folders with an empty list.
    request.GetCookies().SetCookie(kOpenFolderCookie, FormatOpenFolderCookie(GetOpenFolderIds()), 0, "", "", false);
}

// A missing session gives an empty text, but a missing application system still throws kNotWired.
std::string HDBRequestLibraryServices::GetSessionId() {
    HSession* session = DBSystem().GetSession();
    return session != nullptr ? session->id : std::string();
}

DraftContext& HDBRequestLibraryServices::GetDraftContext() { return DBSystem().GetDrafts().GetDraftContext(); }

bool HDBRequestLibraryServices::GetOwnDraftFilePath(const char* keyText, std::string& path) {
    return DraftKeyFilePath(GetDraftContext(), keyText, path);
}

// 0 stands for no user here, also when the system object is of a kind that has no login.
int32_t HDBRequestLibraryServices::GetCurrentUserId() {
    auto* system = dynamic_cast<HGeneralSystem*>(GetSystem());
    return system != nullptr ? system->GetLoggedInUserId() : 0;
}

HObject* HDBRequestLibraryServices::GetCurrentUser() {
    auto* system = dynamic_cast<HGeneralSystem*>(GetSystem());
    return system != nullptr ? system->GetLoginUser() : nullptr;
}

bool HDBRequestLibraryServices::IsAdministratorLoggedIn() {
    auto* system = dynamic_cast<HDBSystem*>(GetSystem());
    // The request is tested before the login is asked about, so a system without a request answers
    // false.
    return system != nullptr && system->m_request != nullptr && system->IsDBAdminLoggedIn();
}

bool HDBRequestLibraryServices::IsCommandLineJob() {
    HSystem* system = GetSystem();
    return system != nullptr && system->HasCommandLineJob();
}

// Without a server the result is false and out is left as it was.
bool HDBRequestLibraryServices::GetBaseURL(std::string& out) {
    HServer* server = ServerOrNull();
    return server != nullptr && server->GetBaseURL(out);
}

std::string HDBRequestLibraryServices::GetProgramFileName() {
    HServer* server = ServerOrNull();
    return server != nullptr ? server->GetProgramFileName() : std::string();
}

std::string HDBRequestLibraryServices::GetProgramDirectory() {
    HServer* server = ServerOrNull();
    return server != nullptr ? server->GetProgramDirectory() : std::string();
}

HObject* HDBRequestLibraryServices::GetSystemObject() { return GetSystem(); }

// Unlike the questions that go through ServerOrNull, this one throws without the application's
// system; only a missing server gives false.
bool HDBRequestLibraryServices::HasMaintenanceKey() {
    HServer* server = DBSystem().m_server;
    return server != nullptr && server->HasMaintenanceKey();
}

bool HDBRequestLibraryServices::IsSingleLoginInstalled() { return DBSystem().IsSingleLoginInstalled(); }

HObject* HDBRequestLibraryServices::WriteSystemLog(int32_t operation) { return DBSystem().WriteSystemLog(operation); }

HDBRequestLibraryServices& GetRequestLibraryServices() {
    // Built on the first call and shared by every later one. What belongs to a single request must
    // therefore stay in its system object and not become a member here.
    static HDBRequestLibraryServices services;
    return services;
}
