// The SQLite store: the file it creates (checked with the sqlite3 shell), its transaction from
// open to close, records of other writers, refusals between processes, and VACUUM.
#include "objstore/sqlite_database.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "objstore/target.h"
#include "tests/objstore/sqlite_shell.h"
#include "tests/objstore/store_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

// The unsigned loop variable keeps b >> 4 within 0..15, so byte 0x4F gives '4' and then 'F'. The
// digits come without prefix or spaces, ready to stand between X' and ' in an SQL BLOB literal.
std::string Hex(const Bytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Low byte first, whatever the byte order of the host: 64 gives 40 00 00 00, and 0xFFFE0006 gives
// 06 00 FE FF.
Bytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The terminating NUL is not copied, because a record gives the length of its tag instead of
// ending it.
Bytes Text(const char* s) { return Bytes(s, s + std::strlen(s)); }

class SQLiteStoreTest : public ::testing::Test {
protected:
    TempFolder folder;
    // Built from folder, so it must stay declared after it: members are initialized in declaration
    // order.
    std::string path = folder / "store.odbx";

    // A failed ASSERT here returns from this helper only; the calling test goes on. The store is
    // closed before return, so the shell or a second store can open the file next.
    void CreateEmpty() {
        HSQLiteDatabase store;
        HFileException error;
        ASSERT_EQ(store.Create(path.c_str(), kStoreReadWrite, &error), 1) << store.GetErrorText();
        ASSERT_EQ(store.Close(nullptr), 1);
    }
    // A stored target child of the root with one text property.
    static HTarget* AddChild(HSQLiteDatabase& store, const char* name, const char* text) {
        // EXPECT is used because ASSERT needs a function that returns void. The text is set after
        // the child is attached, so tests that read it back also show that a later change reaches
        // the stored record.
        HPersist* object = store.CreateObject("Object");
        EXPECT_EQ(store.SetRootChild(name, object), 1);
        AsTarget(object)->SetProperty("Text", text);
        return AsTarget(object);
    }
    static std::string ChildText(HSQLiteDatabase& store, const char* name) {
        HTarget* child = AsTarget(store.GetRootChild(name));
        return child ? child->GetProperty("Text").AsString() : "<none>";
    }
};

TEST_F(SQLiteStoreTest, CreatedStoreHoldsOneTableWithTheRootRowAndItsSequence) {
    CreateEmpty();
    // SQLite adds sqlite_sequence by itself for a table with an AUTOINCREMENT key.
    EXPECT_EQ(SqliteShell(path, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name;"),
              "sqlite_sequence\ntk_main\n");
    // sqlite_master keeps the text of the CREATE statement, so even the spaces inside the
    // parentheses count here.
    EXPECT_EQ(SqliteShell(path, "SELECT sql FROM sqlite_master WHERE name='tk_main';"),
              "CREATE TABLE tk_main( oid INTEGER PRIMARY KEY AUTOINCREMENT, object_data BLOB )\n");
    // Block size 64, OID 1, tag "Object", twelve zero bytes of empty target, zeros to 64 bytes.
    std::string root = "40000000" "01000000" "06000000" "4F626A656374" + std::string(92, '0');
    // The sum: 12 bytes of size, OID and tag length, 6 of tag, and 92 zero digits for 46 bytes (12
    // of target, 34 of fill) make 64.
    EXPECT_EQ(SqliteShell(path, "SELECT oid, hex(object_data) FROM tk_main;"), "1|" + root + "\n");
    // The sequence equals the root's OID, so the next object gets 2.
    EXPECT_EQ(SqliteShell(path, "SELECT name, seq FROM sqlite_sequence;"), "tk_main|1\n");
    EXPECT_EQ(SqliteShell(path, "PRAGMA integrity_check;"), "ok\n");
    // A rollback journal left behind would mean a write transaction that never finished.
    EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
}

TEST_F(SQLiteStoreTest, CreateRefusesAnExistingFileAndReadOnlyMode) {
    CreateEmpty();
    HSQLiteDatabase store;
    EXPECT_EQ(store.Create(path.c_str(), kStoreReadWrite, nullptr), 0);
    // No file of this name exists, so only the mode can be the reason for this refusal.
    EXPECT_EQ(store.Create((folder / "other.odbx").c_str(), kStoreReadOnly, nullptr), 0);
    EXPECT_FALSE(std::filesystem::exists(folder / "other.odbx"));
    // The refused Create left the root row of the existing store in place.
    EXPECT_EQ(SqliteShell(path, "SELECT count(*) FROM tk_main;"), "1\n");
}

TEST_F(SQLiteStoreTest, MissingFileReportsItsLine) {
    HSQLiteDatabase store;
    // The fixture makes only the folder, so nothing is at path yet.
    EXPECT_EQ(store.Open(path.c_str(), kStoreReadOnly, nullptr, 0), 0);
    EXPECT_EQ(store.GetErrorCode(), 0);
    EXPECT_STREQ(store.GetErrorText(), "Database open: Database file is not found (0)");
}

TEST_F(SQLiteStoreTest, FilesThatAreNoStoreDoNotOpen) {
    // Each statement breaks one thing that Open relies on. 4294967296 is 2^32, one more than an
    // unsigned 32-bit identifier can hold. Moving the root row to oid 2 leaves no row 1, though
    // the BLOB still says 1 inside.
    struct Case {
        const char* name;
        const char* sql;     // run by the shell on a fresh store; null: raw bytes instead
        const char* bytes;
    } cases[] = {
        {"not a database", nullptr, "this is not a database file, just some text that goes on"},
        {"no table", "DROP TABLE tk_main;", nullptr},
        {"no sequence row", "DELETE FROM sqlite_sequence;", nullptr},
        {"zero sequence", "UPDATE sqlite_sequence SET seq=0;", nullptr},
        {"sequence beyond 32 bits", "UPDATE sqlite_sequence SET seq=4294967296;", nullptr},
        {"no root row", "DELETE FROM tk_main;", nullptr},
        {"root of another OID", "UPDATE tk_main SET oid=2;", nullptr},
    };
    for (const Case& c : cases) {
        // Create refuses an existing file, so the file of the previous case has to go first.
        std::filesystem::remove(path);
        if (c.sql) {
            CreateEmpty();
            // The shell prints nothing for a statement that succeeds; its failure would show up as
            // "<failed>" and the message.
            ASSERT_EQ(SqliteShell(path, c.sql), "") << c.name;
        } else {
            WriteFileBytes(path, c.bytes);
        }
        for (int32_t mode : {kStoreReadOnly, kStoreReadWrite}) {
            HSQLiteDatabase store;
            HFileException error;
            EXPECT_EQ(store.Open(path.c_str(), mode, &error, 0), 0) << c.name;
            // A refused Open must leave the object closed, and a lookup on it then answers null.
            EXPECT_EQ(store.GetMode(), kStoreClosed) << c.name;
            EXPECT_EQ(store.GetRootChild("x"), nullptr) << c.name;
            EXPECT_NE(error.GetCause(), kFileCauseNone) << c.name;
            EXPECT_NE(std::string(store.GetErrorText()), "") << c.name;
        }
    }
}

TEST_F(SQLiteStoreTest, RecordsOfOtherWritersAreCheckedBeforeTheyLoad) {
    Bytes emptyTarget = Zeros(12);
    // Most blobs agree with their own size field, so that another check has to refuse them. After
    // 18 bytes of header and tag, 46 zeros make 64; 45 make 63 against a stored 64. A tag of 60
    // bytes from offset 12 would end at 72. 0x80000006 is negative as a signed length. The UTF-8
    // forms carry two more bytes before the tag: 14 + 6 + 12 + 32 and 14 + 6 + 44 are both 64, and
    // the cut one is 13 bytes with size 13.
    struct Case {
        const char* name;
        Bytes blob;
        bool loads;
    } cases[] = {
        {"well formed", RecordBytes(64, 2, "Object", {emptyTarget}), true},
        {"one byte longer than its size", Concat({RecordBytes(64, 2, "Object", {emptyTarget}), Zeros(1)}), false},
        {"one byte shorter", Concat({Le32(64), Le32(2), Le32(6), Text("Object"), Zeros(45)}), false},
        {"another OID inside", RecordBytes(64, 3, "Object", {emptyTarget}), false},
        {"tag past the BLOB", Concat({Le32(64), Le32(2), Le32(60), Text("Object"), Zeros(46)}), false},
        {"negative tag length", Concat({Le32(64), Le32(2), Le32(0x80000006), Text("Object"), Zeros(46)}), false},
        {"empty tag", Concat({Le32(64), Le32(2), Le32(0), Zeros(52)}), false},
        {"unknown tag", RecordBytes(64, 2, "Nothing", {emptyTarget}), false},
        {"tag with a NUL", RecordBytes(64, 2, std::string("Obj\0ect", 7).c_str(), {}), false},
        {"header only", Concat({Le32(12), Le32(2), Le32(0)}), false},
        {"shorter than a header", Bytes{8, 0, 0, 0, 2, 0, 0, 0}, false},
        {"empty", Bytes{}, false},
        {"UTF-8 tag", Concat({Le32(64), Le32(2), Le32(0xFFFE0006), Bytes{0, 0}, Text("Object"), emptyTarget, Zeros(32)}), true},
        {"UTF-8 tag past the BLOB", Concat({Le32(64), Le32(2), Le32(0xFFFE0006), Bytes{1, 0}, Text("Object"), Zeros(44)}), false},
        {"UTF-8 header cut", Concat({Le32(13), Le32(2), Le32(0xFFFE0006), Bytes{0}}), false},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(path);
        CreateEmpty();
        std::string value = c.blob.empty() ? "X''" : "X'" + Hex(c.blob) + "'";
        // The row's oid is 2 like the OID inside the blob, except where the case is about that
        // difference. With AUTOINCREMENT, an explicit oid also raises the sequence, here to 2.
        ASSERT_EQ(SqliteShell(path, "INSERT INTO tk_main VALUES(2, " + value + ");"), "") << c.name;
        HSQLiteDatabase store;
        // Open succeeds even with a bad record in row 2; the record is judged when it is loaded.
        ASSERT_EQ(store.Open(path.c_str(), kStoreReadOnly, nullptr, 0), 1) << c.name;
        int32_t loaded = 0;
        HPersist* object = store.LoadObject(2, &loaded);
        EXPECT_EQ(object != nullptr, c.loads) << c.name;
        // The flag goes with the result: 1 with an object, still 0 with null. A refused record
        // gives null and no exception.
        EXPECT_EQ(loaded, c.loads ? 1 : 0) << c.name;
        if (object) {
            EXPECT_STREQ(object->GetClassTag(), "Object") << c.name;
        }
    }
}

TEST_F(SQLiteStoreTest, APayloadThatDoesNotReadRaisesAndLeavesTheStoreUsable) {
    CreateEmpty();
    // An empty target whose first count promises 1000 properties in a 64-byte block.
    Bytes blob = RecordBytes(64, 2, "Object", {Le32(1000)});
    // Row 3 holds SQL NULL instead of a BLOB, which loads as null without an exception.
    ASSERT_EQ(SqliteShell(path, "INSERT INTO tk_main VALUES(2, X'" + Hex(blob) + "'), (3, NULL);"), "");
    HSQLiteDatabase store;
    ASSERT_EQ(store.Open(path.c_str(), kStoreReadOnly, nullptr, 0), 1);
    // The header of this record is well formed, so the fault appears only while the payload is
    // read, and that throws.
    EXPECT_THROW(store.LoadObject(2), HToolsException);
    EXPECT_EQ(store.LoadObject(3), nullptr);
    // The second try throws again, so the first one left no half-read object behind to be handed
    // out.
    EXPECT_THROW(store.LoadObject(2), HToolsException);
    EXPECT_NE(store.LoadObject(1), nullptr);
}

TEST_F(SQLiteStoreTest, CommittedObjectsComeBackAfterClose) {
    CreateEmpty();
    {
        HSQLiteDatabase store;
        ASSERT_EQ(store.Open(path.c_str(), kStoreReadWrite, nullptr, 0), 1);
        AddChild(store, "a", "first");
        AddChild(store, "b", std::string(3000, 'x').c_str());
        ASSERT_EQ(store.Commit(0), 1);
        // The root is 1, "a" is 2 and "b" is 3.
        EXPECT_EQ(store.GetLastID(), 3u);
        ASSERT_EQ(store.Close(nullptr), 1);
    }
    // The short text fits a 64-byte block; the 3000 characters of "b" end up in one of 4096.
    EXPECT_EQ(SqliteShell(path, "SELECT oid, length(object_data) FROM tk_main ORDER BY oid;"), "1|64\n2|64\n3|4096\n");
    EXPECT_EQ(SqliteShell(path, "SELECT seq FROM sqlite_sequence;"), "3\n");
    HSQLiteDatabase store;
    ASSERT_EQ(store.Open(path.c_str(), kStoreReadOnly, nullptr, 0), 1);
    EXPECT_EQ(ChildText(store, "a"), "first");
    EXPECT_EQ(ChildText(store, "b"), std::string(3000, 'x'));
    EXPECT_EQ(store.GetLastID(), 3u);
    // A store opened read-only refuses to commit.
    EXPECT_EQ(store.Commit(0), 0);
}

TEST_F(SQLiteStoreTest, TheOpenTransactionKnowsItsOwnGivenAndRemovedIdentifiers) {
    CreateEmpty();
    {
        HSQLiteDatabase store;
        ASSERT_EQ(store.Open(path.c_str(), kStoreReadWrite, nullptr, 0), 1);
        AddChild(store, "a", "a");
        AddChild(store, "b", "b");
        ASSERT_EQ(store.Close(nullptr), 1);  // Close without Commit keeps nothing
    }
    EXPECT_EQ(SqliteShell(path, "SELECT count(*) FROM tk_main;"), "1\n");
    {
        HSQLiteDatabase store;
        ASSERT_EQ(store.Open(path.c_str(), kStoreReadWrite, nullptr, 0), 1);
        AddChild(store, "a", "a");
        AddChild(store, "b", "b");
        ASSERT_EQ(store.Commit(0), 1);
        ASSERT_EQ(store.Close(nullptr), 1);
    }
    HSQLiteDatabase store;
    ASSERT_EQ(store.Open(path.c_str(), kStoreReadWrite, nullptr, 0), 1);
    // "a" and "b" were given 2 and 3 again, since the unsaved session above also gave back its
    // sequence. "c" and "d" now get 4 and 5, not yet committed.
    AddChild(store, "c", "c");
    AddChild(store, "d", "d");
    HDWordArray ids;
    ASSERT_EQ(store.ListIDs(ids, 1, 1000), 1);
    ASSERT_EQ(ids.GetSize(), 5);
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(ids.GetAt(i), uint32_t(i + 1));
    // The arguments are the first identifier and the largest count: from 2, at most two, gives 2
    // and 3. The five earlier entries are replaced, not added to.
    ASSERT_EQ(store.ListIDs(ids, 2, 2), 1);
    ASSERT_EQ(ids.GetSize(), 2);
    EXPECT_EQ(ids.GetAt(1), 3u);

    HPersist* b = AsPersist(store.GetRootChild("b"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(store.ObjectExists(3), 1);
    EXPECT_EQ(store.DeleteObject(b), 1);
    EXPECT_EQ(store.ObjectExists(3), 0);
    EXPECT_EQ(store.LoadObject(3), nullptr);
    // The row is already gone in this transaction, so there is nothing left to remove.
    EXPECT_EQ(store.RemoveID(3), 0);
    EXPECT_TRUE(store.IsModified());
    ASSERT_EQ(store.Commit(0), 1);
    // Reopen drops the committed writes of the open transaction.
    store.Reopen();
    ASSERT_EQ(store.GetMode(), kStoreReadWrite);
    // Commit does not end the SQLite transaction, so Reopen brings back the deleted 3, loses 4 and
    // 5, and the last identifier falls from 5 to 3.
    EXPECT_EQ(store.ObjectExists(3), 1);
    EXPECT_EQ(store.ObjectExists(4), 0);
    EXPECT_EQ(store.GetLastID(), 3u);
}

// Runs body in a child process that ends with _exit, and waits for it.
template <class Body>
int InChild(Body body) {
    pid_t pid = fork();
    // _exit skips the destructors and exit handlers that the child copied from the test process.
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    // A signal gives 100 plus its number, apart from the small statuses the bodies return: signal
    // 11 gives 111.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST_F(SQLiteStoreTest, CommitsAreLostWhenTheProcessEndsWithoutClose) {
    CreateEmpty();
    int rc = InChild([&] {
        HSQLiteDatabase store;
        if (!store.Open(path.c_str(), kStoreReadWrite, nullptr, 0)) return 1;
        AddChild(store, "x", "x");
        if (!store.Commit(0)) return 2;
        // Leaving here instead of returning 0 keeps the destructor of store from running, so
        // nothing can close it on the way out.
        _exit(0);
    });
    ASSERT_EQ(rc, 0);
    HSQLiteDatabase store;
    ASSERT_EQ(store.Open(path.c_str(), kStoreReadOnly, nullptr, 0), 1);
    EXPECT_EQ(store.GetRootChild("x"), nullptr);
    EXPECT_EQ(store.GetLastID(), 1u);
    store.Close(nullptr);
    EXPECT_EQ(SqliteShell(path, "PRAGMA integrity_check; SELECT count(*) FROM tk_main;"), "ok\n1\n");
}

TEST_F(SQLiteStoreTest, AWritingProcessShutsOthersOutUntilItCloses) {
    CreateEmpty();
    int go[2], ready[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(ready), 0);
    // The fork comes before this process opens the store, because an SQLite connection must not be
    // carried across a fork.
    pid_t pid = fork();
    if (pid == 0) {
        HSQLiteDatabase store;
        char c = store.Open(path.c_str(), kStoreReadWrite, nullptr, 0) ? 'y' : 'n';
        AddChild(store, "w", "written");
        store.Commit(0);
        // The byte is sent after Commit and before Close, so the parent tries its opens while the
        // transaction is still held.
        if (write(ready[1], &c, 1) != 1) _exit(3);
        // Blocks until the parent has made its attempts and writes to go.
        if (read(go[0], &c, 1) != 1) _exit(4);
        _exit(store.Close(nullptr) ? 0 : 5);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    // Even a reader is refused while the writer has the store open.
    for (int32_t mode : {kStoreReadOnly, kStoreReadWrite}) {
        HSQLiteDatabase store;
        HFileException error;
        EXPECT_EQ(store.Open(path.c_str(), mode, &error, 0), 0) << mode;
        EXPECT_EQ(error.GetCause(), kFileCauseLockViolation) << mode;
        EXPECT_EQ(store.GetErrorCode(), kSQLiteBusy) << mode;
    }
    ASSERT_EQ(write(go[1], "g", 1), 1);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // Statuses 3, 4 and 5 would name the step that failed in the child: its write, its read or its
    // Close.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    HSQLiteDatabase store;
    ASSERT_EQ(store.Open(path.c_str(), kStoreReadOnly, nullptr, 0), 1);
    EXPECT_EQ(ChildText(store, "w"), "written");
}

TEST_F(SQLiteStoreTest, CompactGivesBackTheSpaceOfDeletedRecords) {
    CreateEmpty();
    {
        HSQLiteDatabase store;
        ASSERT_EQ(store.Open(path.c_str(), kStoreReadWrite, nullptr, 0), 1);
        // The letter changes with i, so a record that came back under the wrong name would mostly
        // show.
        for (int i = 0; i < 200; ++i) AddChild(store, ("c" + std::to_string(i)).c_str(), std::string(2000, 'a' + i % 26).c_str());
        ASSERT_EQ(store.Commit(0), 1);
        ASSERT_EQ(store.Close(nullptr), 1);
        // Closing and reopening puts all 200 records in the file before the deletion starts.
        ASSERT_EQ(store.Open(path.c_str(), kStoreReadWrite, nullptr, 0), 1);
        for (int i = 0; i < 200; ++i)
            if (i % 10) {
                ASSERT_EQ(store.RemoveRootChild(("c" + std::to_string(i)).c_str()), 1);
            }
        ASSERT_EQ(store.Commit(0), 1);
        ASSERT_EQ(store.Close(nullptr), 1);
    }
    // By default SQLite keeps freed pages in the file for reuse, so deleting alone does not shrink
    // it.
    auto before = std::filesystem::file_size(path);
    HSQLiteDatabase store;
    EXPECT_EQ(store.Compact((folder / "missing.odbx").c_str(), 0), 0);
    ASSERT_EQ(store.Compact(path.c_str(), 0), 1);
    EXPECT_EQ(store.GetMode(), kStoreClosed);
    // 20 of 200 children remain, about a tenth of the data; a quarter leaves room for the root and
    // page overhead.
    EXPECT_LT(std::filesystem::file_size(path), before / 4);
    ASSERT_EQ(store.Open(path.c_str(), kStoreReadOnly, nullptr, 0), 1);
    // The root and 200 children make 201. That last identifier belonged to "c199", which was
    // removed, so the sequence outlives both the deletion and the compaction.
    EXPECT_EQ(store.GetLastID(), 201u);
    for (int i = 0; i < 200; i += 10)
        EXPECT_EQ(ChildText(store, ("c" + std::to_string(i)).c_str()), std::string(2000, 'a' + i % 26)) << i;
    EXPECT_EQ(store.GetRootChild("c1"), nullptr);
}

}  // namespace
