// Sessions: one small file store per browser in the session folder, named by the session
// identifier of the cookie, opened with waits, saved and touched at the commit, swept by chance
// when expired; and the chance purge of old upload temporaries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "objstore/odb_database.h"

class HCGIArgs;

inline constexpr int32_t kSessionIdLength = 48;

struct SessionManager {
    int32_t now = 0;           // the request clock (platform::Now) in seconds since 1970, taken when
                               // the manager is made and again as a warm child's request starts
    int32_t lifetime = 86400;  // a session not saved for longer is dead
    int32_t visited = 0;       // files seen by the current sweep
    int32_t limit = -1;        // files per sweep, -1 for no limit
    int32_t budget = 0;        // seconds per sweep, 0 for no limit
    int32_t waitMilliseconds = 100;  // between tries of opening a session held by another request

    // 1 when path is not an existing regular file, or was last saved more than lifetime ago.
    int32_t IsExpired(const char* path) const;
};

SessionManager* GetSessionManager();

// The session folder of the installation: program directory + "tva/session".
void SetSessionFolder(const std::string& folder);
const std::string& GetSessionFolder();

// A fresh identifier: 48 lower-case hex digits from the operating system's random source.
std::string MakeSessionId();
// Only an identifier of that form may name a session file (it comes from a cookie).
bool IsValidSessionId(std::string_view id);
std::string MakeSessionPath(const std::string& id, const std::string& folder);

class HSession {
public:
    explicit HSession(const std::string& sessionFolder);
    virtual ~HSession();
    HSession(const HSession&) = delete;
    HSession& operator=(const HSession&) = delete;

    // A new session store with the given identifier (empty: fresh ones); null when the folder
    // cannot be made or no file could be created.
    static HSession* Create(SessionManager* manager, const std::string& folder, const std::string& id);
    // The open session of an identifier; null for an invalid, expired or missing one. A session
    // held by other requests for the whole wait raises 102, with "ODBName" = "session" in args
    // (the request's arguments, when given).
    static HSession* Open(SessionManager* manager, const std::string& id, const std::string& folder,
                          HCGIArgs* args = nullptr);
    // Commits the store and stamps the file with the request clock, from which it ages.
    static void Save(HSession* session);
    static void Close(HSession* session);
    // A new object of a registered class in the session store; null when it is not open,
    // HServerException 502 for a class that cannot be made.
    static HPersist* CreateObject(HSession* session, const char* className);
    static void PurgeExpired(SessionManager* manager);

    HObject* GetRoot() { return store.GetRoot(); }
    std::string GetPath() const { return MakeSessionPath(id, folder); }

    std::string id;
    std::string folder;
    HOdbDatabase store{256, 4096};
};

// Removes the session file of an identifier and its companion folder (path + "files").
void DeleteSessionById(const std::string& id);
// Deletes the file while holding its exclusive lock, then its companion folder. A file that
// another request holds is left alone.
bool RemoveSessionFile(const std::string& path);

// The chance housekeeping at the end of a request, each with its own draw of GetRandom.
void SweepSessions(int32_t randomNumber);
// True when the draw made it run.
bool PurgeTemporaryFiles(const std::string& tempFolder, int32_t requestTime, int32_t randomNumber);

// The session of one request, a service of the application's system object: made on demand,
// saved at the commit, closed at the end of the request, when expired sessions and old upload
// temporaries are swept by chance.
class HRequestSession {
public:
    HRequestSession() = default;
    ~HRequestSession();
    HRequestSession(const HRequestSession&) = delete;
    HRequestSession& operator=(const HRequestSession&) = delete;

    // The program directory (ending in a separator): sessions live in its "tva/session",
    // upload temporaries in its "tva/tmp".
    void SetProgramDirectory(const std::string& directory) { m_programDirectory = directory; }
    // The session of this request, or null.
    HSession* Get() const { return m_session.get(); }
    // The session of an identifier (the session cookie's), unless one is open already; null
    // when there is none. A session held by other requests raises 102 (see HSession::Open).
    HSession* Open(const std::string& id, HCGIArgs* args);
    // The open session, or a new one; null when none could be made.
    HSession* GetOrCreate();
    // A new session of the given identifier, unless one is open; null when none could be made.
    HSession* CreateWithId(const std::string& id);
    // Moves the open session's file (and its "files" folder) to a fresh identifier and reopens it
    // from there, with the content it was last saved with; the old identifier names nothing from
    // then on. False (the session as it was) when there is none or the move fails.
    bool MoveToNewId();
    // Forgets the session; with deleteFile its file and folder go too.
    void Drop(bool deleteFile);
    // Commits the session's store and marks it used (the commit's session step).
    void Save();
    // True when the open session has changes its Save would write.
    bool IsModified() const { return m_session && m_session->store.IsModified(); }
    // Closes the session without saving, then sweeps expired sessions by chance.
    void Close();
    // Deletes upload temporaries older than a day by chance; requestTime is the request's.
    bool PurgeTemporaryFiles(int32_t requestTime);
    // The session's root object ("Session" in templates); null without a session.
    HObject* GetRoot();

private:
    void UseFolder() const;

    std::string m_programDirectory;
    std::unique_ptr<HSession> m_session;
};
