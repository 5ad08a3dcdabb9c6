// Dense copies of whole stores: compaction of a file store, and conversions file store ->
// SQLite -> file store, checked record by record (the SQLite side with the sqlite3 shell).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <sstream>

#include "crash_harness.h"
#include "io_calls.h"
#include "objstore/sqlite_database.h"
#include "tktools/byte_order.h"
#include "tests/objstore/sqlite_shell.h"

namespace {

using Records = std::map<uint32_t, std::string>;

// Every record of a file store as the bytes of its block size, read through the index.
Records FileRecords(const std::string& path, uint32_t* lastID = nullptr) {
    HOdbDatabase store(0x10000, 4096);
    HFileException status;
    Records out;
    if (!store.Open(path.c_str(), kStoreReadOnly, &status)) return out;
    if (lastID) *lastID = store.GetLastID();
    for (uint32_t id = 1; id <= store.GetLastID(); ++id) {
        int32_t position = store.GetIndex().Find(id);
        if (position <= 0) continue;
        unsigned char head[4];
        store.GetHeap().ReadAt(position, head, 4);
        std::string bytes(GetLE32(head), '\0');
        store.GetHeap().ReadAt(position, bytes.data(), static_cast<int32_t>(bytes.size()));
        out[id] = bytes;
    }
    return out;
}

// Every row of an SQLite store, as the sqlite3 shell reads it.
Records ShellRecords(const std::string& path) {
    std::istringstream lines(SqliteShell(path, "SELECT oid, hex(object_data) FROM tk_main ORDER BY oid;"));
    Records out;
    std::string line;
    while (std::getline(lines, line)) {
        size_t bar = line.find('|');
        std::string hex = line.substr(bar + 1), bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        out[static_cast<uint32_t>(std::stoul(line.substr(0, bar)))] = bytes;
    }
    return out;
}

std::string Data(uint32_t i) { return std::string(50 + (i * 37) % 900, static_cast<char>('a' + i % 26)); }

// A store of count blobs (identifiers 2 ..), then every blob for which keep(id) is false
// deleted in a second commit; with a current mirror when mirrored.
StoreState MakeFragmented(const std::string& path, uint32_t count, bool (*keep)(uint32_t), bool mirrored) {
    StoreState all, kept;
    for (uint32_t i = 0; i < count; ++i) all[i + 2] = Data(i + 2);
    for (auto& [id, data] : all)
        if (keep(id)) kept[id] = data;
    crash::MakeStore(path, all);
    if (!mirrored) std::filesystem::remove(crash::Mirror(path));
    HOdbDatabase store(0x10000, 4096);
    HFileException status;
    if (!store.Open(path.c_str(), kStoreReadWrite, &status)) throw std::runtime_error("open failed");
    ApplyChange(store, all, kept);
    if (!store.Commit(1)) throw std::runtime_error("commit failed");
    return kept;
}

// Keeps every third blob, and none of the highest ten.
bool KeepSome(uint32_t id) { return id % 3 == 0 && id < 1990; }

uint32_t AddOne(const std::string& path) {
    HOdbDatabase store(0x10000, 4096);
    HFileException status;
    if (!store.Open(path.c_str(), kStoreReadWrite, &status)) return 0;
    uint32_t id = AddBlob(store, "new");
    return store.Commit(0) ? id : 0;
}

class StoreCopyTest : public ::testing::Test {
protected:
    TempFolder folder;
    std::string path = folder / "store.odb";
};

TEST_F(StoreCopyTest, CompactShrinksAndKeepsEveryRecordIdentifierAndTheMirror) {
    MakeFragmented(path, 2000, KeepSome, true);
    uint32_t lastBefore = 0;
    Records before = FileRecords(path, &lastBefore);
    ASSERT_EQ(lastBefore, 2001u);
    auto sizeBefore = std::filesystem::file_size(path);

    HOdbDatabase store(0x10000, 4096);
    ASSERT_EQ(store.Compact(path.c_str(), 0), 1);
    EXPECT_EQ(store.GetMode(), kStoreClosed);
    uint32_t lastAfter = 0;
    EXPECT_EQ(FileRecords(path, &lastAfter), before);
    EXPECT_EQ(lastAfter, lastBefore);
    EXPECT_LT(std::filesystem::file_size(path), sizeBefore / 2);
    std::string bytes = ReadFileBytes(path);
    // Neither marked (bytes 2, 3), and carrying a pair mark (bytes 0, 1) that the mirror shares.
    EXPECT_EQ(bytes.substr(2, 2), std::string(2, '\0'));
    EXPECT_NE(bytes.substr(0, 2), std::string(2, '\0'));
    EXPECT_EQ(ReadFileBytes(crash::Mirror(path)), bytes);
    for (const char* leftover : {".dup", ".mrr.dup"}) EXPECT_FALSE(std::filesystem::exists(path + leftover)) << leftover;
    // Identifiers of deleted objects are not given again.
    EXPECT_EQ(AddOne(path), lastBefore + 1);
}

// Records rewritten in falling identifier order lie in the file against that order: the
// compaction still reads them forwards in few reads, not one or more each, and keeps them all.
TEST_F(StoreCopyTest, CompactionReadsTheRecordsInFileOrder) {
    StoreState state;
    for (uint32_t id = 2; id < 1202; ++id) state[id] = Data(id);
    crash::MakeStore(path, state);
    {
        HOdbDatabase store(0x10000, 4096);
        ASSERT_EQ(store.Open(path.c_str(), kStoreReadWrite, nullptr), 1);
        for (auto it = state.rbegin(); it != state.rend(); ++it) {
            TestBlob* blob = LoadBlob(store, it->first);
            ASSERT_NE(blob, nullptr);
            it->second += "-rewritten";
            blob->data = it->second;
            blob->SetModified();
        }
        ASSERT_EQ(store.Commit(1), 1);
    }
    Records before = FileRecords(path);
    HOdbDatabase store(0x10000, 4096);
    ASSERT_EQ(store.Open(path.c_str(), kStoreReadWrite, nullptr), 1);
    HPositionRecordingIO io;
    int32_t compacted = 0;
    io.During([&] { compacted = store.CompactInPlace(0); });
    ASSERT_EQ(compacted, 1);
    EXPECT_LT(io.reads.size(), 100u);
    EXPECT_EQ(FileRecords(path), before);
}

TEST_F(StoreCopyTest, CompactWithoutMirrorCreatesNoneAndRefusesWhatItCannotDo) {
    MakeFragmented(path, 40, KeepSome, false);
    Records before = FileRecords(path);
    HOdbDatabase store(0x10000, 4096);
    EXPECT_EQ(store.Compact((folder / "missing.odb").c_str(), 0), 0);
    ASSERT_EQ(store.Compact(path.c_str(), 0), 1);
    EXPECT_EQ(FileRecords(path), before);
    EXPECT_FALSE(std::filesystem::exists(crash::Mirror(path)));

    // A store held by another open is left alone; so is an open store object.
    HOdbDatabase holder(0x10000, 4096);
    HFileException status;
    ASSERT_EQ(holder.Open(path.c_str(), kStoreReadOnly, &status), 1);
    std::string held = ReadFileBytes(path);
    EXPECT_EQ(store.Compact(path.c_str(), 0), 0);
    EXPECT_EQ(holder.Compact(path.c_str(), 0), 0);
    EXPECT_EQ(ReadFileBytes(path), held);
    EXPECT_FALSE(std::filesystem::exists(path + ".dup"));
}

TEST_F(StoreCopyTest, CopyCompactedDropsOnlyRecordsThatDoNotLoadWhenAsked) {
    StoreState state = {{2, "first"}, {3, "second"}, {4, "third"}};
    crash::MakeStore(path, state);
    // Rename the class of blob 3 on disk to a tag nobody registered.
    Records records = FileRecords(path);
    std::string bytes = ReadFileBytes(path);
    size_t at = bytes.find(records[3]);
    ASSERT_NE(at, std::string::npos);
    bytes[at + 12 + 6] = 'u';  // "TestBlob" -> "TestBlub"
    WriteFileBytes(path, bytes);
    records = FileRecords(path);

    HOdbDatabase store(0x10000, 4096);
    HFileException status;
    ASSERT_EQ(store.Open(path.c_str(), kStoreReadOnly, &status), 1);
    std::string all = folder / "all.odb", loadable = folder / "loadable.odb";
    ASSERT_EQ(store.CopyCompacted(all.c_str(), 0), 1);
    ASSERT_EQ(store.CopyCompacted(loadable.c_str(), 1), 1);
    EXPECT_EQ(store.CopyCompacted(all.c_str(), 0), 0);  // never over an existing file
    EXPECT_EQ(FileRecords(all), records);
    Records expected = records;
    expected.erase(3);
    uint32_t last = 0;
    EXPECT_EQ(FileRecords(loadable, &last), expected);
    EXPECT_EQ(last, 4u);
}

TEST_F(StoreCopyTest, FileStoreToSQLiteAndBackKeepsEveryRecordAndIdentifier) {
    // 2,500 blobs read back in three batches of identifiers; the highest ones deleted.
    MakeFragmented(path, 2500, [](uint32_t id) { return id % 7 != 0 && id < 2490; }, true);
    uint32_t last = 0;
    Records original = FileRecords(path, &last);
    ASSERT_EQ(last, 2501u);
    ASSERT_GT(original.size(), 2000u);

    std::string odbx = folder / "store.odbx";
    int calls = 0;
    HSQLiteDatabase converter;
    ASSERT_EQ(converter.ConvertFromFileStore(path.c_str(), odbx.c_str(), [](void* n) { ++*static_cast<int*>(n); }, &calls), 1)
        << converter.GetErrorText();
    EXPECT_EQ(calls, static_cast<int>(original.size()));
    EXPECT_EQ(ShellRecords(odbx), original);
    EXPECT_EQ(SqliteShell(odbx, "SELECT seq FROM sqlite_sequence WHERE name='tk_main'; PRAGMA integrity_check;"),
              "2501\nok\n");
    EXPECT_FALSE(std::filesystem::exists(odbx + ".tmp"));

    std::string back = folder / "back.odb";
    WriteFileBytes(back, "an older store that the conversion replaces");
    HOdbDatabase store(0x10000, 4096);
    ASSERT_EQ(store.ConvertFromSQLite(odbx.c_str(), back.c_str(), nullptr, nullptr), 1);
    uint32_t backLast = 0;
    EXPECT_EQ(FileRecords(back, &backLast), original);
    EXPECT_EQ(backLast, last);
    EXPECT_EQ(ReadFileBytes(crash::Mirror(back)), ReadFileBytes(back));
    EXPECT_EQ(ReadFileBytes(back).substr(2, 2), std::string(2, '\0'));
    EXPECT_NE(ReadFileBytes(back).substr(0, 2), std::string(2, '\0'));
    EXPECT_EQ(AddOne(back), last + 1);
}

TEST_F(StoreCopyTest, ConversionToSQLiteRefusesADamagedRecordAndKeepsTheEarlierDatabase) {
    crash::MakeStore(path, {{2, "first"}, {3, "second"}});
    Records records = FileRecords(path);
    std::string bytes = ReadFileBytes(path);
    size_t at = bytes.find(records[3]);
    ASSERT_NE(at, std::string::npos);
    bytes[at + 4] = 9;  // the record names OID 9
    WriteFileBytes(path, bytes);
    std::string odbx = folder / "store.odbx";
    WriteFileBytes(odbx, "the earlier database");
    HSQLiteDatabase converter;
    EXPECT_EQ(converter.ConvertFromFileStore(path.c_str(), odbx.c_str(), nullptr, nullptr), 0);
    EXPECT_NE(std::string(converter.GetErrorText()).find("Database convert: FileException occurred, OID=3 (6)"),
              std::string::npos)
        << converter.GetErrorText();
    EXPECT_EQ(ReadFileBytes(odbx), "the earlier database");
    EXPECT_FALSE(std::filesystem::exists(odbx + ".tmp"));
    EXPECT_EQ(converter.GetMode(), kStoreClosed);
}

TEST_F(StoreCopyTest, ConversionFromSQLiteFailsOnAnObjectThatDoesNotLoad) {
    std::string odbx = folder / "store.odbx";
    {
        HSQLiteDatabase store;
        ASSERT_EQ(store.Create(odbx.c_str(), kStoreReadWrite, nullptr), 1);
        for (int i = 0; i < 3; ++i) {
            auto* blob = static_cast<TestBlob*>(store.CreateObject(TestBlob::kClassTag));
            blob->data = "blob" + std::to_string(i);
            blob->MakePersistent();
        }
        ASSERT_EQ(store.Commit(0), 1);
        ASSERT_EQ(store.Close(nullptr), 1);
    }
    std::string target = folder / "target.odb";

    // A filter that rejects blob 3 gets an empty "Object" record in its place.
    HOdbDatabase converter(0x10000, 4096);
    auto rejectThree = [](HPersist* object, void*) -> int32_t { return object->GetID() != 3; };
    ASSERT_EQ(converter.ConvertFromSQLite(odbx.c_str(), target.c_str(), rejectThree, nullptr), 1);
    Records records = FileRecords(target);
    ASSERT_EQ(records.size(), 4u);
    std::string placeholder = std::string("\x40\0\0\0\x03\0\0\0\x06\0\0\0Object", 18) + std::string(46, '\0');
    EXPECT_EQ(records[3], placeholder);
    std::string converted = ReadFileBytes(target);

    struct Case {
        const char* name;
        const char* sql;
    } cases[] = {
        {"unknown class tag", "UPDATE tk_main SET object_data=X'40000000030000000800000054657374426C7562' || zeroblob(44) WHERE oid=3;"},
        {"damaged header", "UPDATE tk_main SET object_data=X'400000000400000008000000' WHERE oid=3;"},
        {"payload past its block", "UPDATE tk_main SET object_data=X'40000000030000000800000054657374426C6F62FFFF0000' || zeroblob(40) WHERE oid=3;"},
    };
    for (const Case& c : cases) {
        std::string copy = folder / "case.odbx";
        std::filesystem::copy_file(odbx, copy, std::filesystem::copy_options::overwrite_existing);
        ASSERT_EQ(SqliteShell(copy, c.sql), "") << c.name;
        EXPECT_EQ(converter.ConvertFromSQLite(copy.c_str(), target.c_str(), nullptr, nullptr), 0) << c.name;
        EXPECT_EQ(ReadFileBytes(target), converted) << c.name;  // the earlier target stays
        for (const char* leftover : {".dup", ".mrr.dup"})
            EXPECT_FALSE(std::filesystem::exists(target + leftover)) << c.name << leftover;
    }
}

// What another process sees of the store while a copy takes its place: at the step between
// the store's rename and its mirror's, an open of the store path must be refused.
std::string g_installPath;
std::vector<int32_t> g_causesBetweenRenames;
void TryOpenBetweenRenames(const char* step) {
    if (std::string(step) != "install-mirror") return;
    HFile other;
    HFileException status;
    g_causesBetweenRenames.push_back(other.Open(g_installPath.c_str(), kStoreOpenRead, &status) ? 0 : status.GetCause());
}

// A store opened between the two renames would rebuild its mirror and commit, and the older
// mirror copy renamed next would no longer match it; the new store is held until then.
TEST_F(StoreCopyTest, NoOtherOpenBetweenTheStoreAndItsMirrorTakingTheirPlaces) {
    MakeFragmented(path, 40, KeepSome, true);
    std::string odbx = folder / "store.odbx", back = folder / "back.odb";
    HSQLiteDatabase converter;
    ASSERT_EQ(converter.ConvertFromFileStore(path.c_str(), odbx.c_str(), nullptr, nullptr), 1);
    struct Case {
        const char* what;
        std::string target;
        std::function<int32_t()> run;
    } cases[] = {
        {"compaction", path, [&] { return HOdbDatabase(0x10000, 4096).Compact(path.c_str(), 0); }},
        {"conversion from SQLite", back,
         [&] { return HOdbDatabase(0x10000, 4096).ConvertFromSQLite(odbx.c_str(), back.c_str(), nullptr, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_installPath = c.target;
        g_causesBetweenRenames.clear();
        SetCommitStepHook(TryOpenBetweenRenames);
        int32_t ok = c.run();
        SetCommitStepHook(nullptr);
        ASSERT_EQ(ok, 1);
        EXPECT_EQ(g_causesBetweenRenames, std::vector<int32_t>{kFileCauseSharingViolation});
        std::string bytes = ReadFileBytes(c.target);
        EXPECT_EQ(bytes.substr(2, 2), std::string(2, '\0')) << "the mirror is current";
        EXPECT_NE(bytes.substr(0, 2), std::string(2, '\0')) << "the pair is marked";
        EXPECT_EQ(ReadFileBytes(crash::Mirror(c.target)), bytes);
    }
}

// Runs a compaction in a child that is killed at the given step (-1: never); the step count,
// -1 when it was killed, -2 when it failed otherwise.
int RunCompaction(const std::string& path, int killAt) {
    const HCutRun run = RunCutChild([&](std::vector<int>& report) {
        crash::g_killAt = killAt;
        crash::g_steps = 0;
        SetCommitStepHook(crash::StepHook);
        HOdbDatabase store(0x10000, 4096);
        const int rc = store.Compact(path.c_str(), 0) ? 0 : 4;
        report.push_back(crash::g_steps);
        return rc;
    });
    if (run.killed) return -1;
    return run.finished ? run.First() : -2;
}

TEST_F(StoreCopyTest, CompactionKilledAtAnyStepLeavesAStoreWithAllItsData) {
    StoreState kept = MakeFragmented(path, 14, [](uint32_t id) { return id % 2 == 0 && id < 12; }, true);
    std::string fresh = ReadFileBytes(path), freshMirror = ReadFileBytes(crash::Mirror(path));
    int steps = RunCompaction(path, -1);
    ASSERT_GT(steps, 8);
    for (int k = 0; k <= steps; ++k) {
        SCOPED_TRACE("killed at step " + std::to_string(k));
        WriteFileBytes(path, fresh);
        WriteFileBytes(crash::Mirror(path), freshMirror);
        ASSERT_EQ(RunCompaction(path, k), k < steps ? -1 : steps);
        std::string store = ReadFileBytes(path), mirror = ReadFileBytes(crash::Mirror(path));
        ASSERT_GE(store.size(), 4u);
        // A mirror that the store calls current holds the store's bytes.
        if (!store[3]) {
            EXPECT_EQ(mirror.substr(4), store.substr(4));
        }
        std::string how;
        EXPECT_EQ(crash::Recover(path, 15, how), kept);
        EXPECT_EQ(how, "open");
        EXPECT_EQ(AddOne(path), 16u);
    }
}

// A finished store put in place of another, which stays as a backup: what its callers rely on,
// and a power loss before each of its file steps, with and without mirrors. The path then names
// the old store or the new one, never none, and with the new one the backup holds the old one.
TEST_F(StoreCopyTest, ReplaceKeepingBackupUnderPowerLoss) {
    namespace fs = std::filesystem;
    const StoreState before{{2, "old"}}, after{{2, "new"}, {3, "more"}};
    const std::string fresh = folder / "fresh.odb", back = folder / "store.odb.bak";
    auto reset = [&](bool mirrored) {
        for (const auto& entry : fs::directory_iterator(folder.path())) fs::remove(entry.path());
        crash::MakeStore(path, before);
        crash::MakeStore(fresh, after);
        if (!mirrored) {
            fs::remove(crash::Mirror(path));
            fs::remove(crash::Mirror(fresh));
        }
    };
    auto state = [](const std::string& at) {
        std::string how;
        return crash::Recover(at, 3, how);
    };

    // Refusals leave both stores as they were.
    reset(true);
    EXPECT_EQ(HOdbDatabase::ReplaceKeepingBackup((folder / "none.odb").c_str(), path.c_str(), back.c_str()), 0);
    crash::MakeStore(back, StoreState{});
    EXPECT_EQ(HOdbDatabase::ReplaceKeepingBackup(fresh.c_str(), path.c_str(), back.c_str()), 0) << "backup exists";
    EXPECT_EQ(state(path), before);
    EXPECT_EQ(state(fresh), after);
    // Without an old store there is nothing to keep.
    reset(true);
    fs::remove(path);
    fs::remove(crash::Mirror(path));
    ASSERT_EQ(HOdbDatabase::ReplaceKeepingBackup(fresh.c_str(), path.c_str(), back.c_str()), 1);
    EXPECT_EQ(state(path), after);
    EXPECT_FALSE(fs::exists(back));

    for (bool mirrored : {true, false}) {
        SCOPED_TRACE(mirrored ? "with mirrors" : "without mirrors");
        auto replace = [&] {
            return HOdbDatabase::ReplaceKeepingBackup(fresh.c_str(), path.c_str(), back.c_str()) == 1;
        };
        reset(mirrored);
        const int steps = RunUntilPowerCut({folder.path().string()}, -1, replace);
        ASSERT_GT(steps, 3);
        std::set<bool> replaced;
        for (int k = 0; k <= steps; ++k) {
            SCOPED_TRACE("power cut before step " + std::to_string(k));
            reset(mirrored);
            ASSERT_EQ(RunUntilPowerCut({folder.path().string()}, k, replace), k < steps ? -1 : steps);
            const StoreState now = state(path);
            EXPECT_TRUE(now == before || now == after);
            if (now == after) {
                EXPECT_EQ(state(back), before);
            }
            if (k == steps) {
                EXPECT_EQ(now, after);
            }
            replaced.insert(now == after);
        }
        EXPECT_EQ(replaced.size(), 2u);
    }
}

}  // namespace
