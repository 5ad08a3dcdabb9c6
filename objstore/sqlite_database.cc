// The SQLite store: connection, transaction, statements, record reads and writes, compaction.
#include "objstore/sqlite_database.h"

#include <sqlite3.h>

#include <cstdarg>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/share_file.h"
#include "tktools/byte_order.h"
#include "tktools/cfx.h"
#include "tktools/cfxfile.h"
#include "tktools/value.h"

namespace {

// Keeps objects as record blobs in one SQLite table, inside a transaction that OpenBody begins and
// Close ends. Open prepares the statements listed here and loads object 1 as the root. LoadObject
// and AssignID fill m_cache, RemoveID leaves a null entry there, and WriteModified moves changes
// into the transaction and sets m_changed, which makes Close commit instead of roll back. The
// texts stand in the order of the Statement enum, which indexes them. m_lastResult carries the
// last SQLite code between steps and decides whether Open and Compact try again.
const char* const kStatementTexts[] = {
    "SELECT object_data FROM %stk_main WHERE oid=?1",
    "SELECT COUNT(oid) FROM %stk_main WHERE oid=?1",
    "SELECT oid FROM %stk_main WHERE oid>=?1 ORDER BY oid LIMIT ?2",
    "SELECT seq FROM %sSQLITE_SEQUENCE WHERE name='tk_main'",
    "INSERT INTO %stk_main( oid, object_data ) VALUES( ?1, ?2 )",
    "UPDATE %stk_main SET object_data=?2 WHERE oid=?1",
    "DELETE FROM %stk_main WHERE oid=?1",
};

// AUTOINCREMENT makes SQLite keep the highest key in SQLITE_SEQUENCE. LoadRoot reads the last
// identifier given from there, so an identifier is not handed out again after its row is deleted.
const char kCreateTable[] = "CREATE TABLE IF NOT EXISTS tk_main( oid INTEGER PRIMARY KEY AUTOINCREMENT, object_data BLOB );";

// The schema prefix in front of every table name; this system never attaches another schema.
const char kSchemaPrefix[] = "";

// Busy waiting is process-wide: only Open and Compact set a timeout, so only they wait.
int32_t g_busyTimeout = 0;
// Zero means that no wait has begun; the first BusyWait after SetBusyTimeout stores the current
// time here.
int64_t g_busyStart = 0;

// SQLite calls this with the store registered in InstallBusyHandler: 1 makes it try the lock
// again, 0 makes it give up with BUSY. The attempt count is ignored because the limit is on
// elapsed time.
int BusyHandler(void* store, int) { return static_cast<HSQLiteDatabase*>(store)->BusyWait(); }

// Resets a statement when leaving a scope, also when a record's Load raises.
class StatementReset {
public:
    explicit StatementReset(sqlite3_stmt* statement) : m_statement(statement) {}
    ~StatementReset() { sqlite3_reset(m_statement); }

private:
    sqlite3_stmt* m_statement;
};

}  // namespace

// Close commits what WriteModified has already put into the transaction, so destroying an open
// store keeps those records. Close itself does not write modified objects.
HSQLiteDatabase::~HSQLiteDatabase() { Close(nullptr); }

// The first nonzero code stays in m_errorCode while the text grows by a line per report. Reports
// made at result 14 and then at 5 leave code 14 and two lines, ending in (14) and (5).
void HSQLiteDatabase::ReportError(const char* prefix, const char* format, ...) {
    if (m_errorCode == 0) m_errorCode = m_lastResult;
    HString message;
    va_list args;
    va_start(args, format);
    message.FormatV(format, args);
    va_end(args);
    HString line;
    line.Format("%s: %s (%d)", prefix, message.GetText(), m_lastResult);
    if (!m_errorText.IsEmpty()) m_errorText += "\n";
    m_errorText += line;
}

// Fills in a cause only where none is set, so the first one found survives. The SQLite message
// comes from the connection, so this has to run before the connection is closed.
void HSQLiteDatabase::SetExceptionCause(const char* prefix, HFileException* error) {
    if (error && error->GetCause() == kFileCauseNone) error->SetCause(MapResult(m_lastResult));
    if (m_connection) ReportError(prefix, "Internal: %s", sqlite3_errmsg(m_connection));
}

int32_t HSQLiteDatabase::MapResult(int32_t result) {
    switch (result) {
    case kSQLiteOk:
        return kFileCauseNone;
    case kSQLiteBusy:
    case kSQLiteLocked:
        return kFileCauseLockViolation;
    case kSQLiteFull:
        return kFileCauseDiskFull;
    default:
        return kFileCauseGeneric;
    }
}

void HSQLiteDatabase::SetBusyTimeout(int32_t seconds) {
    g_busyTimeout = seconds;
    g_busyStart = 0;
}

// One time budget covers both the callbacks from SQLite and the retry loops of Open and Compact,
// since they share g_busyStart. With no timeout set it returns at once and leaves m_lastResult
// alone, so the loops still see the original failure.
int32_t HSQLiteDatabase::BusyWait() {
    if (g_busyTimeout <= 0) return 0;
    int64_t now = static_cast<int64_t>(std::time(nullptr));
    if (g_busyStart == 0) g_busyStart = now;
    // Counted in whole seconds with the limit included: with a timeout of 10 and a start at 100, a
    // call at 110 still allows another try and one at 111 does not.
    if (g_busyTimeout >= now - g_busyStart) {
        try {
            PumpMessages(10);
        } catch (...) {
            // A quit request ends the wait; nothing may pass through SQLite's own frames.
            m_lastResult = kSQLiteBusy;
            return 0;
        }
        return 1;
    }
    m_lastResult = kSQLiteBusy;
    return 0;
}

int32_t HSQLiteDatabase::OpenConnection(int flags) {
    // The same bytes as every other path of the file layer, so that the existence checks and
    // SQLite name the same file.
    std::string native = platform::NativePath(m_path.GetText());
    // SQLite usually hands back a connection even when opening fails, so m_connection may be set
    // after a failure. The callers must still close it; its error message can be read until then.
    m_lastResult = sqlite3_open_v2(native.c_str(), &m_connection, flags, nullptr);
    return m_lastResult == SQLITE_OK;
}

int32_t HSQLiteDatabase::InstallBusyHandler() {
    // Without a timeout no handler is installed, which counts as success: a locked database then
    // fails at once.
    if (g_busyTimeout <= 0) return 1;
    m_lastResult = sqlite3_busy_handler(m_connection, BusyHandler, this);
    return m_lastResult == SQLITE_OK;
}

int32_t HSQLiteDatabase::Exec(const char* sql) {
    m_lastResult = sqlite3_exec(m_connection, sql, nullptr, nullptr, nullptr);
    return m_lastResult == SQLITE_OK;
}

// Preparing resolves table names, so tk_main must exist first; Create therefore runs kCreateTable
// before this. A failure leaves the earlier statements prepared, and the caller has to finalize
// them.
int32_t HSQLiteDatabase::PrepareStatements() {
    for (int32_t i = 0; i < kStatementCount; ++i) {
        HString text;
        text.Format(kStatementTexts[i], kSchemaPrefix);
        m_lastResult = sqlite3_prepare_v2(m_connection, text.GetText(), -1, &m_statements[i], nullptr);
        if (m_lastResult != SQLITE_OK) return 0;
    }
    return 1;
}

// Must come before CloseConnection, because sqlite3_close refuses a connection that still has
// unfinalized statements. Clearing the pointers makes a second call harmless.
void HSQLiteDatabase::FinalizeStatements() {
    for (sqlite3_stmt*& statement : m_statements) {
        if (statement) sqlite3_finalize(statement);
        statement = nullptr;
    }
}

void HSQLiteDatabase::CloseConnection() {
    if (m_connection) sqlite3_close(m_connection);
    m_connection = nullptr;
}

void HSQLiteDatabase::CloseAfterFailure() {
    FinalizeStatements();
    CloseConnection();
    m_mode = kStoreClosed;
    m_path.Release();
}

// Makes one attempt at opening. The steps are chained so that the first failure reports itself and
// skips the rest, and everything is then undone, so Open can call this again from the start.
int32_t HSQLiteDatabase::OpenBody(const char* path, int32_t mode, HFileException* error) {
    static const char kPrefix[] = "Database open";
    if (m_connection) {
        ReportError(kPrefix, "Database is already open");
        return 0;
    }
    if (!path || !FileExists(path)) {
        ReportError(kPrefix, "Database file is not found");
        SetExceptionCause(kPrefix, error);
        return 0;
    }
    m_path = path;
    m_mode = mode;
    bool ok;
    if (mode == kStoreReadOnly) {
        // Without the CREATE flag a missing file is an error and not a new empty database.
        // Read-only is kept by the store itself: Commit refuses this mode and Close rolls back.
        // The deferred transaction takes its shared lock at the first read, which is the one in
        // LoadRoot.
        ok = (OpenConnection(SQLITE_OPEN_READWRITE) ||
              (ReportError(kPrefix, "Failed to open database, access mode is readonly"), false)) &&
             (InstallBusyHandler() ||
              (ReportError(kPrefix, "Failed to initialize connection, access mode is readonly"), false)) &&
             (Exec("BEGIN DEFERRED TRANSACTION") ||
              (ReportError(kPrefix, "Failed to begin deffered transaction, access mode is readonly"), false));
    } else {
        // The exclusive transaction takes the lock now, so a competing process shows up while
        // opening and not at the first write.
        ok = (OpenConnection(SQLITE_OPEN_READWRITE) ||
              (ReportError(kPrefix, "Failed to open database, access mode is readwrite"), false)) &&
             (InstallBusyHandler() ||
              (ReportError(kPrefix, "Failed to initialize connection, access mode is readwrite"), false)) &&
             (Exec("PRAGMA locking_mode = EXCLUSIVE") ||
              (ReportError(kPrefix, "Failed to do pragma locking_mode=EXCLUSIVE, access mode is readwrite"), false)) &&
             (Exec("BEGIN EXCLUSIVE TRANSACTION") ||
              (ReportError(kPrefix, "Failed to begin exclusive transaction"), false));
    }
    ok = ok && (PrepareStatements() || (ReportError(kPrefix, "Failed to parepare statements"), false));
    if (ok) {
        try {
            m_root = LoadRoot();
        } catch (const HException&) {
            m_root = nullptr;
        }
        if (!m_root) {
            // The root can be missing although the last SQLite call succeeded, for instance when
            // its record is malformed. Result 1, the general SQLite error, keeps the report from
            // carrying a success code.
            if (m_lastResult == SQLITE_OK || m_lastResult == SQLITE_ROW || m_lastResult == SQLITE_DONE)
                m_lastResult = 1;
            ReportError(kPrefix, "Failed to load root object");
            ok = false;
        }
    }
    if (ok) return 1;
    // The message is fetched while the connection is still open; CloseAfterFailure then closes it
    // but leaves m_lastResult for the loop in Open.
    SetExceptionCause(kPrefix, error);
    Reset();
    CloseAfterFailure();
    return 0;
}

int32_t HSQLiteDatabase::Open(const char* path, int32_t mode, HFileException* error, int32_t busyTimeout,
                              int32_t) {
    if (mode == kStoreClosed) {
        ReportError("Database open", "Invalid access mode (%d)", mode);
        return 0;
    }
    SetBusyTimeout(busyTimeout);
    int32_t ok;
    // Only results 14 and 8 are retried here, since waiting for a locked database happens inside
    // SQLite through the busy handler. When the time runs out, BusyWait changes the result to
    // BUSY, so the caller sees a lock problem.
    while (!(ok = OpenBody(path, mode, error)) &&
           (m_lastResult == kSQLiteCantOpen || m_lastResult == kSQLiteReadOnly) && BusyWait()) {
    }
    SetBusyTimeout(0);
    return ok;
}

// Builds the file, writes the root, closes to commit it, and then opens the store again the
// ordinary way. The path must not exist yet, which is also why a failure may delete the file.
int32_t HSQLiteDatabase::Create(const char* path, int32_t mode, HFileException* error) {
    static const char kPrefix[] = "Database create";
    if (m_connection) {
        ReportError(kPrefix, "Database is already open");
        return 0;
    }
    if (mode == kStoreClosed || mode == kStoreReadOnly) {
        ReportError(kPrefix, "Invalid access mode (%d)", mode);
        return 0;
    }
    if (!path || FileExists(path)) {
        ReportError(kPrefix, "Database already exists");
        return 0;
    }
    m_mode = mode;
    m_path = path;
    // AssignID gives m_lastId + 1, so starting from 0 the first object gets identifier 1, the one
    // LoadRoot asks for. The check after CreateRoot depends on this.
    m_lastId = 0;
    bool ok = (OpenConnection(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) ||
               (ReportError(kPrefix, "Failed to open database, mode is readwrite and create"), false)) &&
              (InstallBusyHandler() || (ReportError(kPrefix, "Failed to initialize connection"), false)) &&
              (Exec("BEGIN EXCLUSIVE TRANSACTION") ||
               (ReportError(kPrefix, "Failed to begin exclusive transaction"), false)) &&
              (Exec(kCreateTable) || (ReportError(kPrefix, "Failed to create table"), false)) &&
              (PrepareStatements() || (ReportError(kPrefix, "Failed to parepare statements"), false));
    if (ok) {
        try {
            CreateRoot();
        } catch (const HException&) {
            m_root = nullptr;
        }
        ok = m_root != nullptr && m_root->GetID() == 1;
        if (!ok) {
            m_lastResult = 1;
            ReportError(kPrefix, "Failed to commit database");
        } else if (!Commit(1)) {
            // A failed commit has closed the connection already.
            ReportError(kPrefix, "Failed to commit database");
            ok = false;
        } else if (!Close(error)) {
            ReportError(kPrefix, "Failed to close database");
            ok = false;
        }
    }
    if (!ok) {
        SetExceptionCause(kPrefix, error);
        // Saved across the cleanup so that the caller gets the result of the failure itself.
        int32_t result = m_lastResult;
        Reset();
        FinalizeStatements();
        CloseConnection();
        RemoveFileRetry(path, 5, 100);
        m_lastResult = result;
        m_mode = kStoreClosed;
        m_path.Release();
        return 0;
    }
    return Open(path, mode, error, 10);
}

// Carries on after a failed step, so the store ends up closed in any case; the return value of 0
// tells that something went wrong on the way.
int32_t HSQLiteDatabase::Close(HFileException* error) {
    static const char kPrefix[] = "Database close";
    if (!m_connection) return 0;
    int32_t result = 1;
    auto fail = [&](const char* message) {
        ReportError(kPrefix, "%s", message);
        SetExceptionCause(kPrefix, error);
        result = 0;
    };
    for (sqlite3_stmt*& statement : m_statements) {
        if (!statement) continue;
        int rc = sqlite3_finalize(statement);
        statement = nullptr;
        if (rc != SQLITE_OK) {
            m_lastResult = rc;
            fail("Failed to clear statements");
        }
    }
    if (m_mode == kStoreReadOnly) {
        if (!Exec("ROLLBACK")) fail("Failed to rollback database, mode is readonly");
        m_lastResult = sqlite3_close(m_connection);
        if (m_lastResult != SQLITE_OK) fail("Failed to close database, mode is readonly");
    } else {
        if (!Exec("PRAGMA locking_mode = NORMAL")) fail("Failed to exec pragma locking_mode=NORMAL");
        // m_changed is set once WriteModified has put records into the transaction. Clearing it
        // before Close, as Commit and Reopen do, is how the transaction is thrown away.
        const char* end = m_changed ? "COMMIT" : "ROLLBACK";
        if (!Exec(end)) {
            HString message;
            message.Format("Failed to exec %s", end);
            fail(message.GetText());
        }
        m_changed = 0;
        m_lastResult = sqlite3_close(m_connection);
        if (m_lastResult != SQLITE_OK) fail("Failed to close database");
    }
    m_connection = nullptr;
    m_mode = kStoreClosed;
    Reset();
    return result;
}

int32_t HSQLiteDatabase::FileExists(const char* path) { return ::FileExists(path); }

// Writes modified objects and removals into the open transaction; the SQL COMMIT waits until
// Close. A failure rolls back everything since the store was opened, including earlier successful
// calls, and leaves the store closed.
int32_t HSQLiteDatabase::Commit(int32_t) {
    if (m_mode == kStoreClosed || m_mode == kStoreReadOnly || !m_connection) return 0;
    try {
        WriteModified();
        return 1;
    } catch (const HException&) {
        m_changed = 0;
        Close(nullptr);
        return 0;
    }
}

int32_t HSQLiteDatabase::Reopen() {
    if (!m_connection) return 0;
    // Copied because a failed OpenBody releases m_path, while Open still needs the text for
    // another attempt. Changes written since the last open are discarded here.
    HString path = m_path;
    int32_t mode = m_mode;
    m_changed = 0;
    Close(nullptr);
    return Open(path.GetText(), mode, nullptr, 10);
}

int32_t HSQLiteDatabase::ObjectExists(uint32_t id) {
    if (!m_connection) return 0;
    auto it = m_cache.find(id);
    // A null entry marks an object removed in this session. Its row may still be in the table
    // until WriteModified runs, so the cache has to be asked first.
    if (it != m_cache.end()) return it->second != nullptr;
    sqlite3_stmt* statement = m_statements[kCount];
    StatementReset reset(statement);
    sqlite3_reset(statement);
    sqlite3_bind_int64(statement, 1, id);
    m_lastResult = sqlite3_step(statement);
    return m_lastResult == SQLITE_ROW && sqlite3_column_int64(statement, 0) == 1;
}

HPersist* HSQLiteDatabase::ReadRecord(uint32_t id, const unsigned char* bytes, int32_t size) {
    // A record comes whole: the BLOB is exactly its block, and it names the identifier asked for.
    if (!bytes || size < kRecordHeaderSize) return nullptr;
    if (static_cast<int32_t>(GetLE32(bytes)) != size || GetLE32(bytes + 4) != id) return nullptr;
    uint32_t tagWord = GetLE32(bytes + 8);
    if ((tagWord >> 16) != 0xFFFE) return ReadObjectRecord(bytes, size, id);
    // A UTF-8 class tag: the low half of its length here, the high half in the int16 after it.
    if (size < kRecordHeaderSize + 2) return nullptr;
    // A length of 5 is stored as 0xFFFE0005 followed by 0. A length of 70000, or 0x11170, is
    // stored as 0xFFFE1170 followed by 1.
    uint32_t tagLength = (static_cast<uint32_t>(GetLE16(bytes + 12)) << 16) | (tagWord & 0xFFFF);
    const int32_t tagStart = kRecordHeaderSize + 2;
    if (tagLength == 0 || tagLength > static_cast<uint32_t>(size - tagStart)) return nullptr;
    HString tag(reinterpret_cast<const char*>(bytes + tagStart), static_cast<int32_t>(tagLength));
    Utf8ToSjisHtml(tag);
    if (tag.IsEmpty()) return nullptr;
    // The same record with the Shift_JIS tag in the ordinary form, checked by the common reader.
    int32_t payload = size - tagStart - static_cast<int32_t>(tagLength);
    std::vector<unsigned char> record(kRecordHeaderSize + tag.GetLength() + payload);
    // The converted tag may differ in length. A blob of 100 bytes with a 9-byte tag has 77 bytes
    // of payload; with a 6-byte converted tag the record takes 95 bytes, and the block size stays
    // 100. A longer result raises it.
    int32_t blockSize = size > static_cast<int32_t>(record.size()) ? size : static_cast<int32_t>(record.size());
    PutLE32(record.data(), static_cast<uint32_t>(blockSize));
    PutLE32(record.data() + 4, id);
    PutLE32(record.data() + 8, static_cast<uint32_t>(tag.GetLength()));
    std::memcpy(record.data() + kRecordHeaderSize, tag.GetText(), tag.GetLength());
    if (payload > 0)
        std::memcpy(record.data() + kRecordHeaderSize + tag.GetLength(), bytes + tagStart + tagLength, payload);
    return ReadObjectRecord(record.data(), static_cast<int32_t>(record.size()), id);
}

// Sets *loaded only when the object was read by this call, so callers must start it at 0. Callers
// use it to decide whether to unload the object again. A removed object gives null.
HPersist* HSQLiteDatabase::LoadObject(uint32_t id, int32_t* loaded) {
    if (!m_connection) return nullptr;
    auto it = m_cache.find(id);
    if (it != m_cache.end()) return it->second;
    sqlite3_stmt* statement = m_statements[kLoad];
    HPersist* object;
    {
        StatementReset reset(statement);
        sqlite3_reset(statement);
        sqlite3_bind_int64(statement, 1, id);
        m_lastResult = sqlite3_step(statement);
        if (m_lastResult != SQLITE_ROW) return nullptr;
        const unsigned char* blob = static_cast<const unsigned char*>(sqlite3_column_blob(statement, 0));
        int32_t size = sqlite3_column_bytes(statement, 0);
        // The blob belongs to the statement and is gone after the reset, so the record must be
        // read completely inside this scope.
        object = ReadRecord(id, blob, size);
    }
    if (!object) return nullptr;
    try {
        m_cache[id] = object;
    } catch (...) {
        DestroyObject(object);
        throw;
    }
    // A position of 0 says that the row exists and leads to UPDATE in WriteModified; AssignID sets
    // -1, which leads to INSERT.
    object->SetRecordPosition(0);
    if (loaded) *loaded = 1;
    return object;
}

HPersist* HSQLiteDatabase::FindLoaded(uint32_t id) {
    auto it = m_cache.find(id);
    return it == m_cache.end() ? nullptr : it->second;
}

int32_t HSQLiteDatabase::DeleteObject(HPersist* object) {
    if (!object || object->GetDatabase() != this || object->GetID() == 0) return 0;
    return RemoveID(object->GetID());
}

int32_t HSQLiteDatabase::RemoveID(uint32_t id) {
    if (!m_connection) return 0;
    auto it = m_cache.find(id);
    if (it != m_cache.end()) {
        HPersist* object = it->second;
        if (!object) return 0;
        // The modified list holds a plain pointer, so the object must leave it before it is
        // destroyed.
        UnlinkFromList(object);
        if (object == m_root) m_root = nullptr;
        DestroyObject(object);
        // The null entry hides the row from LoadObject and makes a second removal return 0, so the
        // identifier is queued for deletion once.
        it->second = nullptr;
    } else {
        m_cache[id] = nullptr;
    }
    m_deleted.Add(id);
    return 1;
}

// Erases the cache entry where RemoveID would leave a null, so a later LoadObject reads the row
// again. Modified objects are refused because their changes would be lost.
int32_t HSQLiteDatabase::UnloadObject(HPersist* object) {
    if (!object || object->GetDatabase() != this || object->IsModified() || object->GetID() == 0) return 0;
    auto it = m_cache.find(object->GetID());
    if (it == m_cache.end() || it->second != object) return 0;
    m_cache.erase(it);
    if (object == m_root) m_root = nullptr;
    DestroyObject(object);
    return 1;
}

int32_t HSQLiteDatabase::AssignID(HPersist* object) {
    if (!m_connection || !object || object->GetDatabase() != this || object->GetID() != 0) return 0;
    // One more would wrap to 0, which stands for an object without an identifier.
    if (m_lastId == UINT32_MAX) return 0;
    uint32_t id = m_lastId + 1;
    // The insertion can throw, so it comes before the counter and the object are changed.
    m_cache[id] = object;
    m_lastId = id;
    ForgetNew(object);
    object->SetID(id);
    object->SetRecordPosition(-1);
    return 1;
}

uint32_t HSQLiteDatabase::GetLastID() { return m_connection ? m_lastId : 0; }

int32_t HSQLiteDatabase::PutRecord(Statement which, uint32_t id, const void* bytes, int32_t size) {
    sqlite3_stmt* statement = m_statements[which];
    sqlite3_reset(statement);
    m_lastResult = sqlite3_bind_int64(statement, 1, id);
    // SQLITE_STATIC makes SQLite use the caller's bytes without copying, so they must stay
    // unchanged until the step is done. Insert and update number their parameters alike, which
    // lets both share this code.
    if (m_lastResult == SQLITE_OK) m_lastResult = sqlite3_bind_blob(statement, 2, bytes, size, SQLITE_STATIC);
    if (m_lastResult == SQLITE_OK) m_lastResult = sqlite3_step(statement);
    sqlite3_reset(statement);
    return m_lastResult == SQLITE_DONE;
}

int32_t HSQLiteDatabase::WriteModified() {
    static const char kPrefix[] = "Database write";
    if (!m_connection || !IsModified()) return 1;
    ComputeBlockSizes();
    for (HPtrList::Node* p = m_modifiedList.GetHeadPosition(); p; p = p->next) {
        HPersist* object = static_cast<HPersist*>(p->data);
        WriteObjectRecord(object);
        Statement which = object->GetRecordPosition() < 0 ? kInsert : kUpdate;
        if (!PutRecord(which, object->GetID(), m_buffer.GetData(), object->GetBlockSize())) {
            ReportError(kPrefix, "Failed to write modified objects to database");
            throw HFileException(kSQLiteDatabase, 1442, MapResult(m_lastResult));
        }
        object->ClearModified();
        object->SetRecordPosition(0);
    }
    // The objects drop their list positions before RemoveAll invalidates the nodes those positions
    // refer to.
    for (HPtrList::Node* p = m_modifiedList.GetHeadPosition(); p; p = p->next)
        static_cast<HPersist*>(p->data)->SetListPosition(nullptr);
    m_modifiedList.RemoveAll();
    m_buffer.Release();
    sqlite3_stmt* statement = m_statements[kDelete];
    for (int32_t i = 0; i < m_deleted.GetSize(); ++i) {
        sqlite3_reset(statement);
        sqlite3_bind_int64(statement, 1, m_deleted.GetAt(i));
        m_lastResult = sqlite3_step(statement);
        sqlite3_reset(statement);
        // Deleting an identifier that has no row also ends in DONE, so an object created and
        // removed before it was ever written causes no error here.
        if (m_lastResult != SQLITE_DONE) {
            ReportError(kPrefix, "Failed to write remove objects to database");
            throw HFileException(kSQLiteDatabase, 1464, MapResult(m_lastResult));
        }
    }
    m_deleted.RemoveAll();
    m_changed = 1;
    return 1;
}

// Pointers handed out by LoadObject are invalid after this. The last identifier goes back to 0
// until LoadRoot reads it from the file again.
void HSQLiteDatabase::DiscardCache() {
    for (auto& [id, object] : m_cache)
        if (object) DestroyObject(object);
    m_cache.clear();
    m_lastId = 0;
}

HPersist* HSQLiteDatabase::LoadRoot() {
    if (!m_connection) return nullptr;
    sqlite3_stmt* statement = m_statements[kSequence];
    int64_t sequence;
    {
        StatementReset reset(statement);
        sqlite3_reset(statement);
        m_lastResult = sqlite3_step(statement);
        // No row means that nothing was ever inserted into tk_main, so there can be no root
        // either.
        if (m_lastResult != SQLITE_ROW) return nullptr;
        sequence = sqlite3_column_int64(statement, 0);
    }
    // A sequence that no identifier of this system can reach marks a file that is not a store.
    if (sequence <= 0 || sequence > static_cast<int64_t>(UINT32_MAX)) {
        m_lastResult = 1;
        return nullptr;
    }
    m_lastId = static_cast<uint32_t>(sequence);
    return LoadObject(1, nullptr);
}

int32_t HSQLiteDatabase::ListIDs(HDWordArray& ids, uint32_t first, int32_t limit) {
    if (!m_connection || limit < 0) return 0;
    ids.SetSize(limit);
    int32_t filled = 0;
    sqlite3_stmt* statement = m_statements[kList];
    {
        StatementReset reset(statement);
        sqlite3_reset(statement);
        sqlite3_bind_int64(statement, 1, first);
        sqlite3_bind_int(statement, 2, limit);
        while ((m_lastResult = sqlite3_step(statement)) == SQLITE_ROW && filled < limit) {
            int64_t id = sqlite3_column_int64(statement, 0);
            // Rows of another program may hold keys no identifier of this system takes.
            if (id <= 0 || id > static_cast<int64_t>(UINT32_MAX)) continue;
            ids.At(filled++) = static_cast<uint32_t>(id);
        }
        if (m_lastResult != SQLITE_DONE && !(m_lastResult == SQLITE_ROW && filled == limit)) {
            ids.RemoveAll();
            return 0;
        }
    }
    // Identifiers given or removed in the open transaction that the table does not hold yet.
    uint64_t above = filled > 0 ? static_cast<uint64_t>(ids.GetAt(filled - 1)) + 1 : first;
    // Continues after the last row found: after 20 it starts at 21. If the last is 4294967295,
    // above is 4294967296, which no map key can hold; the search key is clamped and the test
    // against above ends the loop.
    for (auto it = m_cache.lower_bound(static_cast<uint32_t>(above > UINT32_MAX ? UINT32_MAX : above));
         it != m_cache.end() && filled < limit && it->first >= above; ++it)
        ids.At(filled++) = it->first;
    ids.SetSize(filled);
    return 1;
}

int32_t HSQLiteDatabase::IntegrityCheck() {
    if (!m_connection) return 0;
    sqlite3_stmt* statement = nullptr;
    m_lastResult = sqlite3_prepare_v2(m_connection, "PRAGMA integrity_check(1)", -1, &statement, nullptr);
    if (m_lastResult != SQLITE_OK) return 0;
    m_lastResult = sqlite3_step(statement);
    int32_t ok = 0;
    if (m_lastResult == SQLITE_ROW) {
        // The text belongs to the statement, so it is compared before the finalize. The check
        // yields a single row, either ok or the first problem found.
        const unsigned char* text = sqlite3_column_text(statement, 0);
        ok = text && std::strcmp(reinterpret_cast<const char*>(text), "ok") == 0;
    }
    sqlite3_finalize(statement);
    return ok;
}

int32_t HSQLiteDatabase::CompactBody(const char* path) {
    m_path = path;
    m_mode = kStoreCreating;
    // VACUUM cannot run inside a transaction, so this opens a bare connection and does not go
    // through OpenBody. The integrity check comes first, so a damaged file is not rewritten.
    bool ok = OpenConnection(SQLITE_OPEN_READWRITE) && InstallBusyHandler() && IntegrityCheck() &&
              Exec("VACUUM");
    if (ok) {
        m_lastResult = sqlite3_close(m_connection);
        ok = m_lastResult == SQLITE_OK;
        m_connection = nullptr;
    }
    CloseConnection();
    m_mode = kStoreClosed;
    m_path.Release();
    return ok;
}

int32_t HSQLiteDatabase::Compact(const char* path, int32_t) {
    // Compaction works on a closed store object and an existing file.
    if (m_connection || !path || !FileExists(path)) return 0;
    SetBusyTimeout(10);
    int32_t ok;
    // A failed integrity check or VACUUM ends the loop unless its result is 14 or 8; those two are
    // tried again within the ten seconds.
    while (!(ok = CompactBody(path)) && (m_lastResult == kSQLiteCantOpen || m_lastResult == kSQLiteReadOnly) &&
           BusyWait()) {
    }
    SetBusyTimeout(0);
    return ok;
}
