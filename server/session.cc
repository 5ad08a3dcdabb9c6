/*
 * Turns a session identifier into a store file that one request holds at a time, and removes such
 * files once they are too old. HRequestSession keeps at most one HSession and points the
 * process-wide session folder at its program directory before it opens, creates or sweeps. Age is
 * the file's modification time measured against the manager's clock, so Save, which stamps that
 * time, is what keeps a session alive. Closing writes nothing, so Save has to come before Close.
 * Expired sessions and explicit deletions go through the same removal under an exclusive lock.
 */
#include "server/session.h"

#include <cerrno>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/random.h"
#include "platform/replace_file.h"
#include "platform/share_file.h"
#include "server/store_open.h"
#include "tktools/cfx.h"
#include "tktools/directory.h"

namespace {

// Stands in wherever an empty folder is passed. The default is relative to the working directory
// and holds only until SetSessionFolder is called.
std::string g_sessionFolder = "tva/session";

// Modification time of a regular file; false for anything else.
bool RegularFileTime(const char* path, time_t& mtime) {
    // A failed check leaves mtime as it was, so callers must test the result before they use it.
    struct stat st {};
    if (::stat(platform::NativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    mtime = st.st_mtime;
    return true;
}

// Deletes a session file only while no one has it open; with a manager, only when it is still
// expired once locked (its holder may have saved it just before letting go).
bool RemoveUnderLock(const std::string& path, const SessionManager* expiredBy) {
    // The lock is taken before the expiry test; the other way round, a holder could save between
    // the test and the removal and lose a live session.
    HFile lock;
    HFileException status;
    if (!lock.Open(path.c_str(), OpenRead | OpenBinary | ShareDenyAll, &status)) return false;
    if (expiredBy && !expiredBy->IsExpired(path.c_str())) return false;
    bool removed = RemoveFile(path.c_str()) != 0;
    lock.Close();
    // The companion folder goes only after its session file is gone, so a session that could not
    // be removed keeps its files.
    if (removed) DeleteDirectory((path + "files").c_str(), 1);
    return removed;
}

const std::string& FolderOr(const std::string& folder) { return folder.empty() ? g_sessionFolder : folder; }

}  // namespace

int32_t SessionManager::IsExpired(const char* path) const {
    time_t mtime = 0;
    if (!path || !RegularFileTime(path, mtime)) return 1;
    // With the lifetime of 86400, a file saved at 1000 still counts at 87400 and is expired from
    // 87401 on. The sum is made in 64 bits so that it cannot overflow a 32-bit clock.
    return static_cast<int64_t>(mtime) + lifetime < now ? 1 : 0;
}

// The first call makes the one manager of the process and reads the clock; later calls return the
// same object and do not refresh now.
SessionManager* GetSessionManager() {
    static SessionManager* manager = [] {
        auto* made = new SessionManager;
        made->now = static_cast<int32_t>(platform::Now());
        return made;
    }();
    return manager;
}

void SetSessionFolder(const std::string& folder) { g_sessionFolder = folder; }
const std::string& GetSessionFolder() { return g_sessionFolder; }

std::string MakeSessionId() {
    // 24 random bytes give 48 digits, two for each byte: 0xA3 becomes "a3".
    unsigned char bytes[kSessionIdLength / 2];
    platform::SecureRandomBytes(bytes, sizeof bytes);
    static const char kHex[] = "0123456789abcdef";
    std::string id;
    for (unsigned char b : bytes) {
        id.push_back(kHex[b >> 4]);
        id.push_back(kHex[b & 15]);
    }
    return id;
}

// Accepts exactly the form MakeSessionId produces. Upper-case digits are refused, and so are the
// separators and dots that would change the path.
bool IsValidSessionId(std::string_view id) {
    if (id.size() != kSessionIdLength) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Joins the identifier as given, so its form must have been checked before; an empty folder means
// the process-wide one.
std::string MakeSessionPath(const std::string& id, const std::string& folder) { return FolderOr(folder) + "/" + id; }

HSession::HSession(const std::string& sessionFolder) : folder(sessionFolder) {}

HSession::~HSession() { store.Close(nullptr); }

HSession* HSession::Create(SessionManager*, const std::string& folder, const std::string& givenId) {
    const std::string& where = FolderOr(folder);
    if (!givenId.empty() && !IsValidSessionId(givenId)) return nullptr;
    if (!MakeDirectory(where.c_str(), 1)) return nullptr;
    // The folder is kept as given, not as resolved: an empty one is looked up again at each
    // GetPath and follows a later SetSessionFolder.
    auto* session = new HSession(folder);
    for (int32_t attempt = 0; attempt < 100; ++attempt) {
        std::string id = givenId.empty() ? MakeSessionId() : givenId;
        std::string path = where + "/" + id;
        HFileException status;
        // Made whole under another name and linked into place: a second creator of the same
        // name finds it taken and never a half-made file.
        if (CreateStoreInPlace(session->store, path.c_str(), kStoreReadWrite, &status)) {
            session->id = id;
            return session;
        }
        // Another try only helps with a fresh identifier; a given one would meet the same name
        // again.
        if (!givenId.empty()) break;
    }
    delete session;
    return nullptr;
}

HSession* HSession::Open(SessionManager* manager, const std::string& id, const std::string& folder,
                         HCGIArgs* args) {
    if (id.empty() || !manager) return nullptr;
    // An identifier of any other form could name a file outside the session folder.
    if (!IsValidSessionId(id)) return nullptr;
    std::string path = MakeSessionPath(id, folder);
    // A missing file counts as expired too, so an unknown identifier ends here and not in the wait
    // below.
    if (manager->IsExpired(path.c_str())) {
        RemoveUnderLock(path, manager);
        return nullptr;
    }
    auto* session = new HSession(folder);
    // A busy file is tried 100 times with 99 pauses between; at 100 milliseconds each that is
    // about 9.9 seconds before the error.
    for (int32_t attempt = 0; attempt < 100; ++attempt) {
        if (attempt > 0) {
            try {
                PumpMessages(manager->waitMilliseconds);
            } catch (const HException&) {
                delete session;
                return nullptr;
            }
        }
        HFileException status;
        if (session->store.Open(path.c_str(), kStoreReadWrite, &status, 0, 0)) {
            session->id = id;
            return session;
        }
        // Waiting helps only while another request holds the file; a different cause ends the
        // attempt at once with null.
        if (status.GetCause() != kFileCauseSharingViolation) {
            delete session;
            return nullptr;
        }
    }
    delete session;
    SetStoreNameArgument(args, "session");
    throw HServerException(HErrorCode::kStoreBusy);
}

void HSession::Save(HSession* session) {
    if (!session || session->store.GetMode() == kStoreClosed) return;
    // The commit comes before the stamp, because writing the file afterwards would change its time
    // again.
    session->store.Commit(1);
    // Its age is judged against the request clock (SessionManager::now), so the clock that
    // writes it is the same one.
    SetFileTimes(session->GetPath().c_str(), static_cast<int32_t>(platform::Now()));
}

void HSession::Close(HSession* session) {
    if (session) session->store.Close(nullptr);
}

HPersist* HSession::CreateObject(HSession* session, const char* className) {
    if (!session || session->store.GetMode() == kStoreClosed) return nullptr;
    HPersist* object = session->store.CreateObject(className);
    if (!object) throw HServerException(HErrorCode::kObjectNotCreated);
    return object;
}

void HSession::PurgeExpired(SessionManager* manager) {
    if (!manager) return;
    manager->visited = 0;
    struct Walk {
        SessionManager* manager;
    } walk{manager};
    std::string pattern = g_sessionFolder + "/*";
    EnumerateDirectory(
        pattern.c_str(), kListFiles,
        [](const char* path, int32_t, void* data) -> int32_t {
            SessionManager* m = static_cast<Walk*>(data)->manager;
            // With limit 2 the first two files are handled and the third gets 0, since visited is
            // then 3. With -1 nothing is counted.
            if (m->limit != -1 && ++m->visited >= m->limit + 1) return 0;
            if (m->budget != 0 && static_cast<int64_t>(m->now) + m->budget < platform::Now()) return 0;
            // The test without a lock comes first so that live sessions are not opened
            // exclusively, which would make their own requests wait. RemoveUnderLock repeats it
            // once it has the file.
            if (m->IsExpired(path)) RemoveUnderLock(path, m);
            return 1;
        },
        &walk);
}

// The outcome is not reported: a malformed identifier and a file held elsewhere both leave
// everything in place.
void DeleteSessionById(const std::string& id) {
    if (id.empty() || !IsValidSessionId(id)) return;
    RemoveSessionFile(MakeSessionPath(id, ""));
}

bool RemoveSessionFile(const std::string& path) { return RemoveUnderLock(path, nullptr); }

void SweepSessions(int32_t randomNumber) {
    // 7, 1007 and 2007 start a sweep, 1008 does not.
    if (randomNumber % 1000 == 7) HSession::PurgeExpired(GetSessionManager());
}

bool PurgeTemporaryFiles(const std::string& tempFolder, int32_t requestTime, int32_t randomNumber) {
    if (randomNumber % 1000 != 3) return false;
    std::string pattern = tempFolder + "/*";
    EnumerateDirectory(
        pattern.c_str(), kListFiles,
        [](const char* path, int32_t, void* data) -> int32_t {
            time_t mtime = 0;
            int32_t now = *static_cast<int32_t*>(data);
            // A file exactly 86400 seconds old stays; one second more and it goes.
            if (RegularFileTime(path, mtime) && static_cast<int64_t>(mtime) + 86400 < now) RemoveFile(path);
            return 1;
        },
        &requestTime);
    return true;
}

HRequestSession::~HRequestSession() {
    if (m_session) HSession::Close(m_session.get());
}

// Must run before an empty folder is resolved, as it sets the process-wide folder that HSession
// and the sweep read.
void HRequestSession::UseFolder() const { SetSessionFolder(m_programDirectory + "tva/session"); }

HSession* HRequestSession::Open(const std::string& id, HCGIArgs* args) {
    if (m_session || id.empty()) return m_session.get();
    UseFolder();
    m_session.reset(HSession::Open(GetSessionManager(), id, "", args));
    return m_session.get();
}

HSession* HRequestSession::GetOrCreate() {
    if (m_session) return m_session.get();
    UseFolder();
    m_session.reset(HSession::Create(GetSessionManager(), "", ""));
    return m_session.get();
}

HSession* HRequestSession::CreateWithId(const std::string& id) {
    if (m_session) return m_session.get();
    UseFolder();
    m_session.reset(HSession::Create(GetSessionManager(), "", id));
    return m_session.get();
}

bool HRequestSession::MoveToNewId() {
    if (!m_session) return false;
    std::string from = m_session->GetPath();
    for (int32_t attempt = 0; attempt < 100; ++attempt) {
        std::string id = MakeSessionId();
        std::string to = MakeSessionPath(id, m_session->folder);
        // The file gets its new name while this request still holds it, so nobody opens it under
        // either name in between; linking never replaces a file of that name.
        if (::link(platform::NativePath(from.c_str()).c_str(), platform::NativePath(to.c_str()).c_str()) != 0) {
            // A taken name calls for another identifier; other errors end the move while the
            // session still has its old name.
            if (errno == EEXIST) continue;
            return false;
        }
        ::unlink(platform::NativePath(from.c_str()).c_str());
        platform::SyncFolder(platform::FolderOf(to));
        if (IsDirectory((from + "files").c_str())) RenameFile((from + "files").c_str(), (to + "files").c_str(), 1);
        // Copied because the next line destroys the session that owns it. That reset has to come
        // before Open: the old store still holds the file, and Open would wait for it.
        std::string folder = m_session->folder;
        m_session.reset();
        m_session.reset(HSession::Open(GetSessionManager(), id, folder));
        return m_session != nullptr;
    }
    return false;
}

void HRequestSession::Drop(bool deleteFile) {
    if (!m_session) return;
    std::string id = m_session->id;
    // The store is let go first, since the removal needs an exclusive open and would fail against
    // our own hold. The identifier was copied above for the same reason.
    m_session.reset();
    if (deleteFile) DeleteSessionById(id);
}

void HRequestSession::Save() { HSession::Save(m_session.get()); }

void HRequestSession::Close() {
    if (m_session) {
        HSession::Close(m_session.get());
        m_session.reset();
    }
    // Needed even when no session was opened in this request, because the sweep takes its folder
    // from the process-wide setting.
    UseFolder();
    ::SweepSessions(GetRandom());
}

bool HRequestSession::PurgeTemporaryFiles(int32_t requestTime) {
    return ::PurgeTemporaryFiles(m_programDirectory + "tva/tmp", requestTime, GetRandom());
}

HObject* HRequestSession::GetRoot() { return m_session ? m_session->GetRoot() : nullptr; }
