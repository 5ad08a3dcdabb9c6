// The object store kept in an SQLite database: one table of object identifiers and object
// records, the same record bytes as the file store, one transaction from open to close.
#pragma once

#include <cstdint>
#include <map>

#include "objstore/database.h"
#include "tktools/cfxstring.h"

struct sqlite3;
struct sqlite3_stmt;

inline constexpr char kSQLiteDatabase[] = "SQLiteDatabase";

// SQLite result codes the store looks at.
enum HSQLiteResult : int32_t {
    kSQLiteOk = 0,
    kSQLiteBusy = 5,
    kSQLiteLocked = 6,
    kSQLiteReadOnly = 8,
    kSQLiteFull = 13,
    kSQLiteCantOpen = 14,
    kSQLiteRow = 100,
    kSQLiteDone = 101,
};

// The mode used inside Create and Compact while the store is not yet open for callers.
inline constexpr int32_t kStoreCreating = 2;

class HSQLiteDatabase : public HDatabase {
public:
    HSQLiteDatabase() = default;
    ~HSQLiteDatabase() override;

    int32_t Open(const char* path, int32_t mode, HFileException* error, int32_t busyTimeout,
                 int32_t reserved = 0) override;
    int32_t Create(const char* path, int32_t mode, HFileException* error) override;
    int32_t Close(HFileException* error) override;
    int32_t FileExists(const char* path) override;
    int32_t Commit(int32_t mirror) override;
    int32_t Reopen() override;
    int32_t ObjectExists(uint32_t id) override;
    HPersist* LoadObject(uint32_t id, int32_t* loaded = nullptr) override;
    int32_t DeleteObject(HPersist* object) override;
    int32_t RemoveID(uint32_t id) override;
    int32_t UnloadObject(HPersist* object) override;
    int32_t AssignID(HPersist* object) override;
    int32_t Compact(const char* path, int32_t reserved) override;
    uint32_t GetLastID() override;
    int32_t GetErrorCode() override { return m_errorCode; }
    const char* GetErrorText() override { return m_errorText.GetText(); }
    int32_t WriteModified() override;
    void DiscardCache() override;
    HPersist* LoadRoot() override;
    HPersist* FindLoaded(uint32_t id) override;
    // Up to limit stored or newly given identifiers from first up, ascending. 1 or 0.
    virtual int32_t ListIDs(HDWordArray& ids, uint32_t first, int32_t limit);

    // Writes every record of a file store into a new database at databasePath, keeping every
    // identifier and the last identifier given; the store object is left closed.
    using Progress = void (*)(void* argument);
    int32_t ConvertFromFileStore(const char* fileStorePath, const char* databasePath, Progress progress,
                                 void* argument);
    int32_t IntegrityCheck();

    void ReportError(const char* prefix, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void SetExceptionCause(const char* prefix, HFileException* error);
    static int32_t MapResult(int32_t result);
    static void SetBusyTimeout(int32_t seconds);
    // Whether a busy database may be tried again (within the busy timeout); past it the
    // store's last result becomes BUSY.
    int32_t BusyWait();

    int32_t GetLastResult() const { return m_lastResult; }
    const HString& GetPath() const { return m_path; }

private:
    enum Statement { kLoad, kCount, kList, kSequence, kInsert, kUpdate, kDelete, kStatementCount };

    int32_t OpenBody(const char* path, int32_t mode, HFileException* error);
    int32_t OpenConnection(int flags);
    int32_t InstallBusyHandler();
    int32_t Exec(const char* sql);
    int32_t PrepareStatements();
    void FinalizeStatements();
    void CloseConnection();
    void CloseAfterFailure();
    int32_t CompactBody(const char* path);
    // Writes one record BLOB under an identifier with the insert or the update statement.
    int32_t PutRecord(Statement statement, uint32_t id, const void* bytes, int32_t size);
    HPersist* ReadRecord(uint32_t id, const unsigned char* bytes, int32_t size);

    sqlite3* m_connection = nullptr;
    std::map<uint32_t, HPersist*> m_cache;
    int32_t m_errorCode = 0;
    int32_t m_lastResult = 0;
    HString m_errorText;
    uint32_t m_lastId = 0;
    int32_t m_changed = 0;
    HString m_path;
    sqlite3_stmt* m_statements[kStatementCount] = {};
};
