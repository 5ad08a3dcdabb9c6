// The file store: the bytes of a new store, round trips, identifiers across index levels,
// block reuse, refusals with their causes, damaged files, and the mirror and status bytes.
#include "objstore/odb_database.h"
#include "objstore/target.h"
#include "objstore/record.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "../support/temp_folder.h"
#include "objstore/btree_maps.h"
#include "blob_object.h"
#include "crash_harness.h"
#include "heap_bytes.h"
#include "io_calls.h"
#include "key_values.h"

namespace {

TEST(OdbDatabase, CreateWritesTheDocumentedStore) {
    TempFolder dir;
    std::string path = dir / "db.odb";
    {
        HOdbDatabase store(0x80000, 4096);
        HFileException status;
        ASSERT_EQ(store.Create(path.c_str(), kStoreReadWrite, &status), 1);
        EXPECT_EQ(store.GetLastID(), 1u);
        ASSERT_NE(store.GetRoot(), nullptr);
    }
    std::string expected(524288, '\0');
    PutWord(expected, 4, 28);
    PutWord(expected, 8, 4244);
    PutBlock(expected, 16, 20, 0, 0);  // index header: 0, count 1, last 1, root page 144, level 0
    PutWord(expected, 28 + 4, 1);
    PutWord(expected, 28 + 8, 1);
    PutWord(expected, 28 + 12, 144);
    PutBlock(expected, 52, 64, 0, 0);  // root record: 64, OID 1, "Object", 12 zero bytes
    PutWord(expected, 64, 64);
    PutWord(expected, 68, 1);
    PutWord(expected, 72, 6);
    expected.replace(76, 6, "Object");
    PutBlock(expected, 132, 4096, 0, 0);  // root leaf: 1 entry (1, 64)
    PutWord(expected, 144, 1);
    PutWord(expected, 152, 1);
    PutWord(expected, 156, 64);
    PutBlock(expected, 4244, 520028, -1, -1);
    EXPECT_EQ(ReadFileBytes(path), expected);
    EXPECT_FALSE(std::filesystem::exists(path + ".mrr"));
}

TEST(OdbDatabase, ObjectsRoundTripThroughCommitAndReopen) {
    TempFolder dir;
    std::string path = dir / "round.odb";
    // Payload sizes around block boundaries (a record of 64 bytes holds 64 - 12 - 8 - 4).
    std::vector<size_t> sizes = {0, 1, 40, 41, 4000, 70000, 300000};
    StoreState state;
    {
        HOdbDatabase store(0x10000, 4096);
        ASSERT_EQ(store.Create(path.c_str(), kStoreReadWrite, nullptr), 1);
        for (size_t i = 0; i < sizes.size(); ++i) {
            std::string data(sizes[i], static_cast<char>('a' + i));
            state[AddBlob(store, data)] = data;
        }
        // Before the commit an identifier given here is loaded but has no record yet.
        EXPECT_NE(store.LoadObject(2), nullptr);
        EXPECT_EQ(store.ObjectExists(2), 0);
        ASSERT_EQ(store.Commit(1), 1);
        EXPECT_EQ(store.ObjectExists(2), 1);
        EXPECT_FALSE(store.IsModified());  // the commit wrote the index: nothing is left to write
    }
    StoreState read;
    int32_t cause = 0;
    ASSERT_TRUE(ReadState(path, read, cause, 100));
    EXPECT_EQ(read, state);

    // Changed and deleted objects, then another reopen.
    {
        HOdbDatabase store(0x10000, 4096);
        ASSERT_EQ(store.Open(path.c_str(), kStoreReadWrite, nullptr), 1);
        StoreState next = state;
        next[3] = std::string(9000, 'z');
        next.erase(4);
        next[9] = "new";
        ApplyChange(store, state, next);
        ASSERT_EQ(store.Commit(1), 1);
        state = next;
    }
    ASSERT_TRUE(ReadState(path, read, cause, 100));
    EXPECT_EQ(read, state);
}

TEST(OdbDatabase, IdentifiersPastOneLeafReadBackAfterReopen) {
    TempFolder dir;
    std::string path = dir / "many.odb";
    StoreState state;
    {
        HOdbDatabase store(0x10000, 4096);
        ASSERT_EQ(store.Create(path.c_str(), kStoreReadWrite, nullptr), 1);
        for (int i = 0; i < 1100; ++i) state[AddBlob(store, "n" + std::to_string(i))] = "n" + std::to_string(i);
        ASSERT_EQ(store.Commit(1), 1);
        EXPECT_EQ(store.GetIndex().GetRootPage()->GetLevel(), 1);
        EXPECT_EQ(store.GetIndex().GetRootPage()->GetKey(1), 512u);
    }
    StoreState read;
    int32_t cause = 0;
    ASSERT_TRUE(ReadState(path, read, cause, 1101));
    EXPECT_EQ(read, state);
    HOdbDatabase store(0x10000, 4096);
    ASSERT_EQ(store.Open(path.c_str(), kStoreReadWrite, nullptr), 1);
    EXPECT_EQ(store.GetLastID(), 1101u);
    EXPECT_EQ(AddBlob(store, "next"), 1102u);
}

TEST(OdbDatabase, FreedRecordBlocksAreReused) {
    TempFolder dir;
    std::string path = dir / "reuse.odb";
    HOdbDatabase store(0x10000, 4096);
    ASSERT_EQ(store.Create(path.c_str(), kStoreReadWrite, nullptr), 1);
    std::vector<uint32_t> ids;
    for (int i = 0; i < 8; ++i) ids.push_back(AddBlob(store, std::string(100, 'x')));
    ASSERT_EQ(store.Commit(0), 1);
    std::vector<int32_t> freed;
    for (int i = 0; i < 8; i += 2) {
        TestBlob* blob = LoadBlob(store, ids[i]);
        freed.push_back(blob->GetRecordPosition());
        blob->Delete();
    }
    ASSERT_EQ(store.Commit(0), 1);
    int32_t length = store.GetHeap().GetLength();
    for (int i = 0; i < 4; ++i) {
        uint32_t id = AddBlob(store, std::string(100, 'y'));
        ASSERT_EQ(store.Commit(0), 1);
        int32_t position = LoadBlob(store, id)->GetRecordPosition();
        EXPECT_NE(std::find(freed.begin(), freed.end(), position), freed.end()) << position;
    }
    EXPECT_EQ(store.GetHeap().GetLength(), length);
}

// Unloading drops only the in-memory copy; the root stays loaded while the store is open, so
// the store never holds a root it has destroyed.
TEST(OdbDatabase, UnloadedObjectsReadAgainAndTheRootStays) {
    TempFolder dir;
    std::string path = dir / "unload.odb";
    HOdbDatabase store(0x10000, 4096);
    ASSERT_EQ(store.Create(path.c_str(), kStoreReadWrite, nullptr), 1);
    uint32_t id = AddBlob(store, "kept");
    EXPECT_EQ(LoadBlob(store, id)->Unload(), 0);  // not written yet
    ASSERT_EQ(store.Commit(0), 1);
    TestBlob* blob = LoadBlob(store, id);
    blob->data = "changed";
    blob->SetModified();
    EXPECT_EQ(blob->Unload(), 0);
    ASSERT_EQ(store.Commit(0), 1);
    EXPECT_EQ(blob->Unload(), 1);
    EXPECT_EQ(store.FindLoaded(id), nullptr);
    int32_t loaded = 0;
    ASSERT_NE(store.LoadObject(id, &loaded), nullptr);
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(LoadBlob(store, id)->data, "changed");

    HPersist* root = store.GetRoot();
    EXPECT_EQ(root->Unload(), 0);
    EXPECT_EQ(store.GetRoot(), root);
    EXPECT_EQ(store.FindLoaded(1), root);
    AsTarget(root)->SetProperty("P", 1);
    ASSERT_EQ(store.Commit(0), 1);
    ASSERT_EQ(store.Reopen(), 1);
    EXPECT_EQ(store.GetRoot()->GetProperty("P").AsInt(), 1);
}

// A store closed to let others in and opened again keeps what it had loaded only while nobody
// wrote the file: left alone it loads nothing again; after another writer's commit it answers
// what that writer stored, not what it had loaded. Either way it goes on committing.
TEST(OdbDatabase, ObjectsKeptAcrossACloseForReopenServeOnlyTheFileAsItWasLeft) {
    for (bool otherWrites : {false, true}) {
        SCOPED_TRACE(otherWrites ? "another writer" : "nobody else");
        TempFolder dir;
        std::string path = dir / "kept.odb";
        HOdbDatabase store(0x10000, 4096);
        ASSERT_EQ(store.Create(path.c_str(), kStoreReadWrite, nullptr), 1);
        AsTarget(store.GetRoot())->SetProperty("P", 1);
        ASSERT_EQ(store.Commit(1), 1);
        ASSERT_EQ(store.CloseForReopen(), 1);
        EXPECT_EQ(store.GetMode(), kStoreClosed);
        EXPECT_EQ(store.GetRoot(), nullptr);
        const bool kept = store.GetHeap().WaitsForReopen();
        if (otherWrites) {
            HOdbDatabase other(0x10000, 4096);
            ASSERT_EQ(other.Open(path.c_str(), kStoreReadWrite, nullptr), 1);
            AsTarget(other.GetRoot())->SetProperty("P", 2);
            ASSERT_EQ(other.Commit(1), 1);
            other.Close();
        }
        HPositionRecordingIO io;
        io.During([&] { ASSERT_EQ(store.Open(path.c_str(), kStoreReadWrite, nullptr), 1); });
        ASSERT_NE(store.GetRoot(), nullptr);
        EXPECT_EQ(store.GetRoot()->GetProperty("P").AsInt(), otherWrites ? 2 : 1);
        if (kept && !otherWrites) {
            EXPECT_TRUE(io.reads.empty()) << "loaded again";
        }
        AsTarget(store.GetRoot())->SetProperty("Q", 3);
        ASSERT_EQ(store.Commit(1), 1);
        ASSERT_EQ(store.Reopen(), 1);
        EXPECT_EQ(store.GetRoot()->GetProperty("P").AsInt(), otherWrites ? 2 : 1);
        EXPECT_EQ(store.GetRoot()->GetProperty("Q").AsInt(), 3);
    }
}

// An object loads in one read of the file when its block holds up to 8 KB (a full index node's),
// in two when larger, with its bytes whole: a large library's import loads thousands of nodes
// lying far apart, and each read is a system call.
TEST(OdbDatabase, ObjectsLoadInOneReadUpToEightKilobyteBlocks) {
    TempFolder dir;
    std::string path = dir / "loads.odb";
    struct Case {
        size_t size;
        size_t reads;
    };
    const Case cases[] = {{100, 1}, {3000, 1}, {4070, 1}, {5000, 1}, {8150, 1}, {8200, 2}, {20000, 2}};
    std::vector<std::pair<uint32_t, std::string>> loads;
    {
        HOdbDatabase store(0x10000, 4096);
        ASSERT_EQ(store.Create(path.c_str(), kStoreReadWrite, nullptr), 1);
        for (const Case& c : cases) {
            // Far apart, as index nodes in a large file: no read of one block reaches the next.
            AddBlob(store, std::string(70000, 'f'));
            std::string data(c.size, 'a');
            for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + (i * 7 + c.size) % 26);
            loads.push_back({AddBlob(store, data), data});
        }
        ASSERT_EQ(store.Commit(1), 1);
    }
    for (bool writing : {true, false}) {
        HOdbDatabase store(0x10000, 4096);
        ASSERT_EQ(store.Open(path.c_str(), writing ? kStoreReadWrite : kStoreReadOnly, nullptr), 1);
        for (size_t i = 0; i < loads.size(); ++i) {
            HPositionRecordingIO io;
            TestBlob* blob = nullptr;
            io.During([&] { blob = LoadBlob(store, loads[i].first); });
            ASSERT_NE(blob, nullptr) << cases[i].size;
            EXPECT_EQ(blob->data, loads[i].second) << cases[i].size;
            EXPECT_EQ(io.reads.size(), cases[i].reads) << cases[i].size << " bytes, writing " << writing;
        }
    }
}

// A stored property read without loading the object answers what a load and GetProperty
// answer: records of the class small and past the small read window, a name in other case, a
// name the record lacks, an object of another class, an identifier with no object, and a
// record changed in memory; and nothing read that way stays loaded.
TEST(OdbDatabase, StoredPropertiesReadAsALoadAnswersThem) {
    TempFolder dir;
    std::string path = dir / "peek.odb";
    HOdbDatabase store(0x10000, 4096);
    ASSERT_EQ(store.Create(path.c_str(), kStoreReadWrite, nullptr), 1);
    auto add = [&](const char* tag, int32_t number, size_t textSize) {
        HPersist* object = store.CreateObject(tag);
        AsTarget(object)->SetProperty("Text", std::string(textSize, 'x').c_str());
        AsTarget(object)->SetProperty("RNumber", number);
        object->MakePersistent();
        return object->GetID();
    };
    const uint32_t small = add(HRecord::kClassTag, 7, 10);
    const uint32_t large = add(HRecord::kClassTag, 8, 3000);
    const uint32_t target = add("Object", 9, 10);
    const uint32_t changed = add(HRecord::kClassTag, 10, 10);
    const uint32_t blob = AddBlob(store, "no properties");
    ASSERT_EQ(store.Commit(0), 1);
    ASSERT_EQ(store.Reopen(), 1);
    AsTarget(store.LoadObject(changed))->SetProperty("RNumber", 11);
    const struct {
        uint32_t id;
        const char* name;
        int32_t found;
        HValue value;
    } cases[] = {{small, "RNumber", 1, LongValue(7)},     {large, "rnumber", 1, LongValue(8)},
                 {small, "Missing", 1, HValue()},         {target, "RNumber", 1, LongValue(9)},
                 {changed, "RNumber", 1, LongValue(11)},  {blob, "RNumber", 1, HValue()},
                 {store.GetLastID() + 5, "RNumber", 0, HValue()}};
    for (const auto& c : cases) {
        HValue value = LongValue(-1);
        EXPECT_EQ(store.ReadStoredProperty(c.id, HRecord::kClassTag, c.name, value), c.found) << c.id << c.name;
        EXPECT_EQ(value.GetType(), c.value.GetType()) << c.id << c.name;
        EXPECT_EQ(value.Compare(c.value), 0) << c.id << c.name;
        if (c.id != changed) {
            EXPECT_EQ(store.FindLoaded(c.id), nullptr) << c.id << " stayed loaded";
        }
        // The oracle: the object loaded and asked.
        if (HPersist* object = store.LoadObject(c.id)) {
            EXPECT_EQ(object->GetProperty(c.name).Compare(value), 0) << c.id << c.name;
            if (c.id != changed) object->Unload();
        }
    }
    // The record's text is read whole as well: the same property again after the large one.
    HValue text;
    ASSERT_EQ(store.ReadStoredProperty(large, HRecord::kClassTag, "Text", text), 1);
    EXPECT_EQ(std::string(text.AsString()), std::string(3000, 'x'));
}

// A commit that keeps the map's nodes loaded for the next work, then more changes in the same
// open store and the request's last commit: every change is in the file when it is read again.
// The nodes kept, the objects dropped and read again, and the root read again must all still
// register what is changed on them.
TEST(OdbDatabase, ChangesAfterACommitThatKeepsNodesLoadedReachTheFile) {
    using Values = std::map<uint32_t, int32_t>;
    auto map = [](HOdbDatabase& store) { return dynamic_cast<HDWordMap*>(store.GetRootChild("m")); };
    auto add = [&](HOdbDatabase& store, Values& values, uint32_t key) {
        HPersist* member = store.CreateObject("Object");
        AsTarget(member)->SetProperty("V", static_cast<int32_t>(key));
        ASSERT_EQ(map(store)->Add(Long(static_cast<int32_t>(key)), member), 1);
        values[key] = static_cast<int32_t>(key);
    };
    struct Case {
        const char* what;
        std::function<void(HOdbDatabase&, Values&, int32_t& rootValue)> change;
    };
    const Case cases[] = {
        {"a member's value",
         [&](HOdbDatabase& store, Values& values, int32_t&) {
             map(store)->Get(Long(150))->SetProperty("V", -150);
             values[150] = -150;
         }},
        {"a member added", [&](HOdbDatabase& store, Values& values, int32_t&) { add(store, values, 1000); }},
        {"a member removed",
         [&](HOdbDatabase& store, Values& values, int32_t&) {
             ASSERT_EQ(map(store)->RemoveKey(Long(42)), 1);
             values.erase(42);
         }},
        {"enough members added to split the kept nodes",
         [&](HOdbDatabase& store, Values& values, int32_t&) {
             for (uint32_t key = 301; key <= 600; ++key) add(store, values, key);
         }},
        {"the root's own value",
         [&](HOdbDatabase& store, Values&, int32_t& rootValue) {
             store.GetRoot()->SetProperty("P", 7);
             rootValue = 7;
         }},
        {"changes after a second such commit",
         [&](HOdbDatabase& store, Values& values, int32_t&) {
             map(store)->Get(Long(250))->SetProperty("V", -250);
             values[250] = -250;
             ASSERT_EQ(store.CommitAndReload(1), 1);
             map(store)->Get(Long(251))->SetProperty("V", -251);
             values[251] = -251;
             add(store, values, 1001);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        std::string path = dir / "kept.odb";
        Values values;
        int32_t rootValue = 0;
        {
            HOdbDatabase store(0x10000, 4096);
            ASSERT_EQ(store.Create(path.c_str(), kStoreReadWrite, nullptr), 1);
            ASSERT_EQ(store.SetRootChild("m", store.CreateObject("DWordMap")), 1);
            for (uint32_t key = 1; key <= 300; ++key) add(store, values, key);
            ASSERT_EQ(store.CommitAndReload(1), 1);
            // The case runs on nodes that stayed loaded, with nothing left to write.
            ASSERT_NE(store.FindLoaded(map(store)->GetRootID()), nullptr);
            EXPECT_FALSE(store.IsModified());
            c.change(store, values, rootValue);
            if (::testing::Test::HasFatalFailure()) return;
            EXPECT_TRUE(store.IsModified());
            ASSERT_EQ(store.Commit(1), 1);
        }
        HOdbDatabase store(0x10000, 4096);
        ASSERT_EQ(store.Open(path.c_str(), kStoreReadOnly, nullptr), 1);
        EXPECT_EQ(store.GetRoot()->GetProperty("P").AsInt(), rootValue);
        for (uint32_t key = 1; key <= 1100; ++key) {
            HObject* member = map(store)->Get(Long(static_cast<int32_t>(key)));
            auto expected = values.find(key);
            if (expected == values.end()) {
                EXPECT_EQ(member, nullptr) << key;
            } else if (member == nullptr) {
                ADD_FAILURE() << "member " << key << " lost";
            } else {
                EXPECT_EQ(member->GetProperty("V").AsInt(), expected->second) << key;
            }
        }
    }
}

// A commit with nothing changed since the last commit or open writes nothing, not even the
// status bytes; a change made after it is written all the same.
TEST(OdbDatabase, ACommitWithNothingChangedWritesNothing) {
    struct Case {
        const char* what;
        std::function<void(HOdbDatabase&, const std::string& path)> reach;
    };
    const Case cases[] = {
        {"after a commit", [](HOdbDatabase&, const std::string&) {}},
        {"after the same store object is closed and opened again",
         [](HOdbDatabase& store, const std::string& path) {
             store.Close(nullptr);
             ASSERT_EQ(store.Open(path.c_str(), kStoreReadWrite, nullptr), 1);
         }},
        {"after a second commit", [](HOdbDatabase& store, const std::string&) { ASSERT_EQ(store.Commit(1), 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        std::string path = dir / "quiet.odb";
        std::vector<uint32_t> ids;
        {
            HOdbDatabase store(0x10000, 4096);
            ASSERT_EQ(store.Create(path.c_str(), kStoreReadWrite, nullptr), 1);
            for (int i = 0; i < 5; ++i) ids.push_back(AddBlob(store, std::string(40, 'a' + i)));
            ASSERT_EQ(store.Commit(1), 1);
            c.reach(store, path);
            if (::testing::Test::HasFatalFailure()) return;
            EXPECT_FALSE(store.IsModified());
            const std::string before = ReadFileBytes(path);
            HPositionRecordingIO io;
            int32_t committed = 0;
            io.During([&] { committed = store.Commit(1); });
            EXPECT_EQ(committed, 1);
            EXPECT_TRUE(io.writes.empty()) << io.writes.size() << " writes";
            EXPECT_EQ(ReadFileBytes(path), before);
            // Only the index changes with a removal: it must still reach the file.
            ASSERT_EQ(store.DeleteObject(LoadBlob(store, ids[2])), 1);
            ASSERT_EQ(store.Commit(1), 1);
            store.GetRoot()->SetProperty("P", 7);
            ASSERT_EQ(store.Commit(1), 1);
        }
        HOdbDatabase store(0x10000, 4096);
        ASSERT_EQ(store.Open(path.c_str(), kStoreReadOnly, nullptr), 1);
        EXPECT_EQ(store.GetRoot()->GetProperty("P").AsInt(), 7);
        for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(store.ObjectExists(ids[i]), i == 2 ? 0 : 1) << ids[i];
    }
}

TEST(OdbDatabase, OpenAndCreateReportTheirCauses) {
    TempFolder dir;
    std::string path = dir / "causes.odb";
    HOdbDatabase store(0x10000, 4096);
    HFileException status;
    EXPECT_EQ(store.Open(path.c_str(), kStoreReadOnly, &status), 0);
    EXPECT_EQ(status.GetCause(), kFileCauseNotFound);
    ASSERT_EQ(store.Create(path.c_str(), kStoreReadWrite, &status), 1);
    store.Close();
    HOdbDatabase other(0x10000, 4096);
    EXPECT_EQ(other.Create(path.c_str(), kStoreReadWrite, &status), 0);
    EXPECT_EQ(status.GetCause(), kFileCauseBadPath);

    // One writer excludes every other open; readers share.
    ASSERT_EQ(store.Open(path.c_str(), kStoreReadWrite, &status), 1);
    EXPECT_EQ(other.Open(path.c_str(), kStoreReadOnly, &status), 0);
    EXPECT_EQ(status.GetCause(), kFileCauseSharingViolation);
    store.Close();
    ASSERT_EQ(store.Open(path.c_str(), kStoreReadOnly, &status), 1);
    EXPECT_EQ(other.Open(path.c_str(), kStoreReadOnly, &status), 1);
    other.Close();
    EXPECT_EQ(other.Open(path.c_str(), kStoreReadWrite, &status), 0);
    EXPECT_EQ(status.GetCause(), kFileCauseSharingViolation);

    // A read-only store never commits: a change to it is refused where it is made.
    std::string before = ReadFileBytes(path);
    EXPECT_THROW(AddBlob(store, "lost"), HToolsException);
    EXPECT_EQ(store.Commit(1), 0);
    store.Close();
    EXPECT_EQ(ReadFileBytes(path), before);
}

// A class whose Save writes more than its GetSaveSize promised.
class OverlongBlob : public TestBlob {
public:
    static constexpr const char* kClassTag = "OverlongBlob";
    explicit OverlongBlob(HDatabase* store) : TestBlob(store) {}
    const char* GetClassTag() override { return kClassTag; }
    int32_t GetSaveSize() override { return HPersist::GetSaveSize(); }
};
HObjectRegister<OverlongBlob> g_overlongRegistrar;

// The record never runs past its block: the commit fails instead. The failing record is built
// before any block is taken for it, so a commit without mirror leaves the file as it was, and
// a mirrored one is restored from its mirror; every neighbouring record stays whole.
TEST(OdbDatabase, SaveWritingMoreThanItsSizeFailsTheCommit) {
    for (int32_t mirror : {0, 1}) {
        TempFolder dir;
        std::string path = dir / "overlong.odb";
        StoreState state = {{2, std::string(40, 'a')}, {3, std::string(40, 'b')}};
        crash::MakeStore(path, state);
        {
            HOdbDatabase store(0x10000, 4096);
            ASSERT_EQ(store.Open(path.c_str(), kStoreReadWrite, nullptr), 1);
            auto* blob = static_cast<OverlongBlob*>(store.CreateObject(OverlongBlob::kClassTag));
            blob->data = std::string(200, 'x');
            blob->MakePersistent();
            EXPECT_EQ(store.Commit(mirror), 0) << mirror;
            EXPECT_EQ(store.GetMode(), kStoreClosed) << mirror;
        }
        std::string how;
        EXPECT_EQ(crash::Recover(path, 4, how), state) << mirror;
        EXPECT_EQ(how, mirror ? "restored" : "open");
        // The heap is whole: the next commit finds its free blocks.
        HOdbDatabase store(0x10000, 4096);
        ASSERT_EQ(store.Open(path.c_str(), kStoreReadWrite, nullptr), 1);
        uint32_t id = AddBlob(store, "after");
        EXPECT_EQ(store.Commit(1), 1) << mirror;
        store.Close();
        state[id] = "after";
        StoreState read;
        int32_t cause = 0;
        EXPECT_TRUE(ReadState(path, read, cause, id));
        EXPECT_EQ(read, state) << mirror;
    }
}

// A good store damaged in one word: Open refuses with cause 6, without crash or loop.
TEST(OdbDatabase, DamagedStoresAreRefusedWithCause6) {
    TempFolder dir;
    std::string path = dir / "good.odb";
    {
        HOdbDatabase store(0x10000, 4096);
        ASSERT_EQ(store.Create(path.c_str(), kStoreReadWrite, nullptr), 1);
    }
    std::string good = ReadFileBytes(path);
    struct Case {
        const char* what;
        int32_t offset;
        int32_t value;
    } cases[] = {
        {"commit running", 0, 0x10000},
        {"root position outside", 4, 0x7FFFFFF0},
        {"root position 0", 4, 0},
        {"index header on no block", 4, 40},
        {"index root level", 28 + 16, 77},
        {"index root page not a block", 28 + 12, 150},
        {"leaf count", 144, 100000},
        {"record position inside a block", 156, 70},
        {"record block size huge", 64, 0x7FFFFFFF},
        {"record block size not a power of two", 64, 100},
        {"record identifier", 68, 2},
        {"record tag length", 72, 0x40000000},
        {"record tag length negative", 72, -6},
        {"block size of the record's heap block", 52, 0x3FFFFFF0},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        PutWord(bytes, c.offset, c.value);
        std::string damaged = dir / "damaged.odb";
        WriteFileBytes(damaged, bytes);
        HOdbDatabase store(0x10000, 4096);
        HFileException status;
        EXPECT_EQ(store.Open(damaged.c_str(), kStoreReadWrite, &status), 0) << c.what;
        EXPECT_EQ(status.GetCause(), kFileCauseInvalidFile) << c.what;
        EXPECT_EQ(store.GetMode(), 0) << c.what;
    }
    for (size_t cut : {size_t(0), size_t(3), size_t(20), size_t(100), size_t(4200)}) {
        std::string damaged = dir / "short.odb";
        WriteFileBytes(damaged, good.substr(0, cut));
        HOdbDatabase store(0x10000, 4096);
        HFileException status;
        EXPECT_EQ(store.Open(damaged.c_str(), kStoreReadOnly, &status), 0) << cut;
        EXPECT_EQ(status.GetCause(), kFileCauseInvalidFile) << cut;
    }
}

struct MirrorCase {
    const char* what;
    int32_t commitMirror;
    const char* mirrorBefore;  // "current", "missing", "incomplete", "stale" (store byte 3), "held"
    char storeByte3;
    char mirrorByte2;          // -1: no mirror afterwards
    bool committed = true;
};

// A mirrored commit brings a mirror that lags back first, and is refused with the store as it
// was when it cannot (another process holds the mirror); a commit without the mirror marks an
// existing one incomplete and the store for a rebuild; a missing mirror is rebuilt at the next
// write open anyway.
TEST(OdbDatabase, CommitsMarkAMirrorTheyDoNotUpdate) {
    const MirrorCase cases[] = {
        {"mirrored commit, current mirror", 1, "current", 0, 0},
        {"mirrored commit, no mirror", 1, "missing", 0, -1},
        {"mirrored commit, incomplete mirror", 1, "incomplete", 0, 0},
        {"mirrored commit, store says its mirror lags", 1, "stale", 0, 0},
        {"mirrored commit, mirror held by another open", 1, "held", 0, 0, false},
        {"commit without mirror, current mirror", 0, "current", 1, 1},
        {"commit without mirror, no mirror", 0, "missing", 0, -1},
    };
    for (const MirrorCase& c : cases) {
        TempFolder dir;
        std::string path = dir / "m.odb";
        crash::MakeStore(path, {{2, "two"}});
        std::string mirror = crash::Mirror(path);
        std::string mode = c.mirrorBefore;
        if (mode == "missing") std::filesystem::remove(mirror);
        if (mode == "incomplete" || mode == "stale") {
            const std::string file = mode == "incomplete" ? mirror : path;
            std::string bytes = ReadFileBytes(file);
            bytes[mode == "incomplete" ? 2 : 3] = 1;
            WriteFileBytes(file, bytes);
        }
        HFile holder;
        if (mode == "held") {
            ASSERT_EQ(holder.Open(mirror.c_str(), kStoreOpenWrite, nullptr), 1);
        }
        const std::string storeBefore = ReadFileBytes(path);
        {
            HOdbDatabase store(0x10000, 4096);
            ASSERT_EQ(store.Open(path.c_str(), kStoreReadWrite, nullptr), 1) << c.what;
            AddBlob(store, "three");
            EXPECT_EQ(store.Commit(c.commitMirror), c.committed ? 1 : 0) << c.what;
        }
        holder.Close();
        std::string bytes = ReadFileBytes(path);
        if (!c.committed) {
            EXPECT_TRUE(bytes == storeBefore) << c.what << ": a refused commit writes nothing";
        }
        EXPECT_EQ(bytes[2], 0) << c.what;
        EXPECT_EQ(bytes[3], c.storeByte3) << c.what;
        if (c.mirrorByte2 < 0) {
            EXPECT_FALSE(std::filesystem::exists(mirror)) << c.what;
        } else {
            EXPECT_EQ(ReadFileBytes(mirror)[2], c.mirrorByte2) << c.what;
        }
        if (c.storeByte3 == 0 && c.mirrorByte2 == 0) {
            EXPECT_EQ(ReadFileBytes(mirror), bytes) << c.what;
        }
    }
}

// A changed record whose size class stays is rewritten in its own block only by a mirrored
// commit while the mirror holds the store (a mirror that lags is brought back first): a commit
// cut part way is then undone by the mirror. Otherwise, and for a record that outgrows its
// block, it goes to a fresh block as before.
TEST(OdbDatabase, ChangedRecordsStayInTheirBlocksOnlyWhileTheMirrorHoldsTheStore) {
    struct Case {
        const char* what;
        int32_t commitMirror;
        const char* mirrorBefore;  // "current", "missing", "incomplete", or "stale" (store byte 3)
        bool inPlace;
    } cases[] = {
        {"mirrored commit, current mirror", 1, "current", true},
        {"mirrored commit, no mirror", 1, "missing", false},
        {"mirrored commit, incomplete mirror", 1, "incomplete", true},
        {"mirrored commit, store marks its mirror stale", 1, "stale", true},
        {"commit without mirror, current mirror", 0, "current", false},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        std::string path = dir / "place.odb";
        const StoreState start = {{2, "small"}, {3, "grows"}, {4, "stays"}};
        crash::MakeStore(path, start);
        std::string mirror = crash::Mirror(path);
        std::string mode = c.mirrorBefore;
        if (mode == "missing") std::filesystem::remove(mirror);
        if (mode == "incomplete" || mode == "stale") {
            const std::string file = mode == "incomplete" ? mirror : path;
            std::string bytes = ReadFileBytes(file);
            bytes[mode == "incomplete" ? 2 : 3] = 1;
            WriteFileBytes(file, bytes);
        }
        const StoreState after = {{2, "SMALL"}, {3, std::string(3000, 'g')}, {4, "stays"}};
        std::map<uint32_t, int32_t> before;
        {
            HOdbDatabase store(0x10000, 4096);
            ASSERT_EQ(store.Open(path.c_str(), kStoreReadWrite, nullptr), 1) << c.what;
            for (uint32_t id : {2u, 3u, 4u}) before[id] = LoadBlob(store, id)->GetRecordPosition();
            ApplyChange(store, start, after);
            ASSERT_EQ(store.Commit(c.commitMirror), 1) << c.what;
            EXPECT_EQ(LoadBlob(store, 2)->GetRecordPosition() == before[2], c.inPlace) << c.what;
            EXPECT_NE(LoadBlob(store, 3)->GetRecordPosition(), before[3]) << c.what << ": outgrew its block";
            EXPECT_EQ(LoadBlob(store, 4)->GetRecordPosition(), before[4]) << c.what << ": unchanged";
        }
        HOdbDatabase store(0x10000, 4096);
        ASSERT_EQ(store.Open(path.c_str(), kStoreReadOnly, nullptr), 1) << c.what;
        for (const auto& [id, data] : after) EXPECT_EQ(LoadBlob(store, id)->data, data) << c.what << " " << id;
        if (c.inPlace) {
            EXPECT_EQ(ReadFileBytes(mirror), ReadFileBytes(path)) << c.what;
        }
    }
}

TEST(OdbDatabase, MirrorStaysByteIdenticalOverMirroredCommits) {
    TempFolder dir;
    std::string path = dir / "same.odb";
    StoreState state = {{2, "a"}, {3, std::string(3000, 'b')}, {4, "c"}};
    crash::MakeStore(path, state);
    uint32_t next = 5;
    for (int round = 0; round < 12; ++round) {
        StoreState change = state;
        change[next++] = std::string(static_cast<size_t>(round * 1700), 'n');
        if (round % 3 == 0) change.erase(change.begin());
        if (!change.empty()) change.rbegin()->second += "x";
        HOdbDatabase store(0x10000, 4096);
        ASSERT_EQ(store.Open(path.c_str(), kStoreReadWrite, nullptr), 1);
        ApplyChange(store, state, change);
        ASSERT_EQ(store.Commit(1), 1);
        store.Close();
        state = change;
        ASSERT_EQ(ReadFileBytes(crash::Mirror(path)), ReadFileBytes(path)) << round;
    }
}

// Records of a commit taken one after another from the end of the file reach it as a few
// writes, not one or two each, and read back whole.
TEST(OdbDatabase, NewObjectsOfACommitReachTheFileInAFewWrites) {
    TempFolder dir;
    std::string path = dir / "runs.odb";
    std::map<uint32_t, std::string> state;
    {
        HOdbDatabase store(0x80000, 4096);
        ASSERT_EQ(store.Create(path.c_str(), kStoreReadWrite, nullptr), 1);
        for (int i = 0; i < 300; ++i) state[AddBlob(store, std::string(static_cast<size_t>(20 + i % 90), 'a' + i % 26))] = "";
        for (auto& [id, data] : state) data = LoadBlob(store, id)->data;
        HPositionRecordingIO io;
        int32_t committed = 0;
        io.During([&] { committed = store.Commit(0); });
        ASSERT_EQ(committed, 1);
        EXPECT_LT(io.writes.size(), 30u);
    }
    HOdbDatabase store(0x80000, 4096);
    ASSERT_EQ(store.Open(path.c_str(), kStoreReadOnly, nullptr), 1);
    for (const auto& [id, data] : state) {
        TestBlob* blob = LoadBlob(store, id);
        ASSERT_NE(blob, nullptr) << id;
        EXPECT_EQ(blob->data, data) << id;
    }
}

// The old blocks of records rewritten against their file order are released in file order:
// the words each release reads come in a few forward reads, not one read per block.
TEST(OdbDatabase, ACommitReleasesOldBlocksInFewReads) {
    TempFolder dir;
    std::string path = dir / "release.odb";
    std::vector<uint32_t> ids;
    {
        HOdbDatabase store(0x80000, 4096);
        ASSERT_EQ(store.Create(path.c_str(), kStoreReadWrite, nullptr), 1);
        for (int i = 0; i < 600; ++i) ids.push_back(AddBlob(store, std::string(100, 'o')));
        ASSERT_EQ(store.Commit(0), 1);
    }
    HOdbDatabase store(0x80000, 4096);
    ASSERT_EQ(store.Open(path.c_str(), kStoreReadWrite, nullptr), 1);
    // Every other record, the last first.
    for (size_t i = ids.size(); i >= 2; i -= 2) {
        TestBlob* blob = LoadBlob(store, ids[i - 1]);
        ASSERT_NE(blob, nullptr);
        blob->data = std::string(100, 'n');
        blob->SetModified();
    }
    HPositionRecordingIO io;
    int32_t committed = 0;
    io.During([&] { committed = store.Commit(0); });
    ASSERT_EQ(committed, 1);
    EXPECT_LT(io.reads.size(), 30u);
    store.Close();
    HOdbDatabase again(0x80000, 4096);
    ASSERT_EQ(again.Open(path.c_str(), kStoreReadOnly, nullptr), 1);
    for (size_t i = 0; i < ids.size(); ++i) {
        TestBlob* blob = LoadBlob(again, ids[i]);
        ASSERT_NE(blob, nullptr) << ids[i];
        EXPECT_EQ(blob->data, std::string(100, (ids.size() - 1 - i) % 2 == 0 ? 'n' : 'o')) << ids[i];
    }
}

// A failure raised at a step of a commit: before the store's writes are on disk the commit
// fails and the mirror restores the old state; once they are, a failing mirror update still
// commits and leaves the mirror marked for rebuilding.
namespace failure {
std::string g_failStep;
int g_failCount = 0;
void Hook(const char* step) {
    if (g_failStep == step && --g_failCount == 0) throw HFileException("test", 1, kFileCauseDiskFull);
}
}  // namespace failure

TEST(OdbDatabase, FailuresDuringACommitLeaveOldOrNewStateAndMarksThatSayWhich) {
    struct Case {
        const char* step;
        int occurrence;
        int32_t commitResult;
        bool restoredOld;  // the store is refused and its mirror holds the old state
    } cases[] = {
        {"write", 1, 0, true},      {"write", 4, 0, true},        {"grow", 1, 0, true},
        {"header", 1, 0, true},     {"mirror-begin", 1, 1, false}, {"mirror-write", 2, 1, false},
        {"mirror-end", 1, 1, false},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        std::string path = dir / "fail.odb";
        StoreState before = {{2, "old"}};
        crash::MakeStore(path, before);
        StoreState after = {{2, "old"}, {3, std::string(100000, 'g')}};
        {
            HOdbDatabase store(0x10000, 4096);
            ASSERT_EQ(store.Open(path.c_str(), kStoreReadWrite, nullptr), 1);
            ApplyChange(store, before, after);
            failure::g_failStep = c.step;
            failure::g_failCount = c.occurrence;
            SetCommitStepHook(failure::Hook);
            EXPECT_EQ(store.Commit(1), c.commitResult) << c.step;
            SetCommitStepHook(nullptr);
            EXPECT_EQ(store.GetMode(), c.commitResult ? kStoreReadWrite : kStoreClosed) << c.step;
        }
        std::string bytes = ReadFileBytes(path);
        EXPECT_EQ(bytes[2], c.restoredOld ? 1 : 0) << c.step;
        EXPECT_EQ(bytes[3], c.restoredOld ? 0 : 1) << c.step;
        std::string how;
        StoreState found = crash::Recover(path, 3, how);
        EXPECT_EQ(how, c.restoredOld ? "restored" : "open") << c.step;
        EXPECT_EQ(found, c.restoredOld ? before : after) << c.step;
        EXPECT_EQ(ReadFileBytes(crash::Mirror(path)), ReadFileBytes(path)) << c.step;
    }
}

}  // namespace
