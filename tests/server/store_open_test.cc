// Opening the request's stores: sharing between processes, the busy error with the store's
// name, the order in which waiters get in, the mirror check after a write open, damaged stores
// and their restore, and removals.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/wait_line.h"
#include "tests/server/store_fixture.h"
#include "tests/support/cut_child.h"
#include "tests/support/power_loss_io.h"

namespace {

using Fixture = StoreRequestTest;

void SetStatusByte(const std::string& path, int index, char value) {
    std::string bytes = ReadFileBytes(path);
    bytes[index] = value;
    WriteFileBytes(path, bytes);
}

TEST(StoreNames, PathsAndShortNames) {
    StoreRequestContext context;
    context.programDirectory = "/srv/app/";
    struct Case {
        const char* name;
        int32_t number;
        const char* ext;
        const char* path;
        const char* shortName;
    } cases[] = {
        {"DB", 0, nullptr, "/srv/app/tva/data/DB.odb", "db.odb"},
        {"db", 12, "qel", "/srv/app/tva/data/db/12.qel", "db/12.qel"},
        {"users/anon", 0, "", "/srv/app/tva/data/users/anon.odb", "users/anon.odb"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MakeDataFilePath(context, c.name, c.number, c.ext), c.path);
        EXPECT_EQ(MakeStoreShortName(c.name, c.number, c.ext), c.shortName);
    }
    context.dataFolder.clear();
    EXPECT_EQ(MakeDataFilePath(context, "db", 0, nullptr), "/srv/app/data/db.odb");
}

TEST_F(Fixture, OpenModeFollowsAccessModeMethodAndBackupSwitch) {
    MakeTestStore(DataPath("db.odb"));
    struct Case {
        bool post, backup;
        int32_t access;
        int32_t mode;
    } cases[] = {
        {false, false, kAccessByMethod, kStoreReadOnly}, {true, false, kAccessByMethod, kStoreReadWrite},
        {false, false, kAccessWrite, kStoreReadWrite},   {true, false, kAccessRead, kStoreReadOnly},
        {true, true, kAccessWrite, kStoreReadOnly},      {false, true, kAccessByMethod, kStoreReadOnly},
    };
    for (const Case& c : cases) {
        stores.GetContext().isPost = c.post;
        stores.GetContext().readOnly = c.backup;
        stores.m_db.accessMode = c.access;
        ASSERT_TRUE(stores.OpenStoreSlot(stores.m_db, 0, nullptr, true, kStoreWaitSeconds));
        EXPECT_EQ(stores.m_db.store.GetMode(), c.mode) << c.post << c.backup << c.access;
        stores.m_db.store.Close(nullptr);
    }
}

TEST_F(Fixture, MissingStoreIsNotOpenedAndLeavesTheNameArgument) {
    args.Add("ODBName").GetValue().SetString("before");
    EXPECT_FALSE(stores.OpenStoreSlot(stores.m_syslog, 0, nullptr, true, kStoreWaitSeconds));
    EXPECT_EQ(StoreNameArgument(args), "before");
    ASSERT_EQ(MakeDirectory(DataPath("dir.odb").c_str(), 0), 1);
    HOdbDatabase store(256, 4096);
    EXPECT_FALSE(stores.OpenStoreFile(store, "dir", kAccessRead, 0, nullptr, false, true, 1));
}

TEST_F(Fixture, ReaderWaitingForAWriterGetsBusyWithTheStoreName) {
    struct Case {
        const char* name;
        int32_t number;
        const char* ext;
        const char* file;
        const char* shortName;
    } cases[] = {
        {"DB", 0, nullptr, "db.odb", "db.odb"},
        {"db", 12, "qel", "db/12.qel", "db/12.qel"},
    };
    for (const Case& c : cases) {
        MakeTestStore(DataPath(c.file));
        StoreHolder writer(DataPath(c.file), kStoreReadWrite);
        ASSERT_TRUE(writer.Holding());
        HOdbDatabase store(0x80000, 4096);
        EXPECT_EQ(RaisedCode([&] { stores.OpenStoreFile(store, c.name, kAccessRead, c.number, c.ext, false, true, 10); }),
                  102);
        EXPECT_EQ(StoreNameArgument(args), c.shortName);
        EXPECT_EQ(store.GetMode(), kStoreClosed);
        // A writer is refused by a reader as well.
        writer.Release();
        StoreHolder reader(DataPath(c.file), kStoreReadOnly);
        ASSERT_TRUE(reader.Holding());
        EXPECT_EQ(RaisedCode([&] { stores.OpenStoreFile(store, c.name, kAccessWrite, c.number, c.ext, false, true, 10); }),
                  102);
    }
}

TEST_F(Fixture, ReadersShareAStoreAndTheNameIsClearedOnSuccess) {
    MakeTestStore(DataPath("db.odb"), {"Libraries"});
    StoreHolder first(DataPath("db.odb"), kStoreReadOnly);
    StoreHolder second(DataPath("db.odb"), kStoreReadOnly);
    ASSERT_TRUE(first.Holding() && second.Holding());
    ASSERT_TRUE(stores.OpenStoreSlot(stores.m_db, 0, nullptr, true, kStoreWaitSeconds));
    EXPECT_NE(stores.m_db.store.GetRootChild("Libraries"), nullptr);
    EXPECT_EQ(stores.m_db.store.GetMode(), kStoreReadOnly);
    HValue* name = args.FindValue("ODBName");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->GetType(), kValueUndef);
}

TEST_F(Fixture, WriteOpenRebuildsAMirrorThatIsNotCurrent) {
    std::string path = DataPath("db.odb");
    std::string mirror = path + ".mrr";
    auto openForWriting = [&] {
        stores.m_db.accessMode = kAccessWrite;
        return RaisedCode([&] { stores.OpenStoreSlot(stores.m_db, 0, nullptr, true, kStoreWaitSeconds); });
    };
    struct Case {
        const char* what;
        std::function<void()> spoil;
        bool rebuilt;
        int32_t code;
    } cases[] = {
        {"no mirror", [&] { std::filesystem::remove(mirror); }, true, 0},
        {"mirror shorter", [&] { std::filesystem::resize_file(mirror, 4096); }, true, 0},
        {"mirror incomplete", [&] { SetStatusByte(mirror, 2, 1); }, true, 0},
        {"store says mirror stale", [&] { SetStatusByte(path, 3, 1); }, true, 0},
        // Of the same length and complete, but made from another store of that name.
        {"another store's mirror", [&] { SetStatusByte(mirror, 1, static_cast<char>(ReadFileBytes(path)[1] ^ 0x5A)); },
         true, 0},
        // A pair from before stores carried the mark cannot tell its own mirror from another's.
        {"neither marked",
         [&] {
             for (const std::string* file : {&path, &mirror}) SetStatusByte(*file, 0, 0), SetStatusByte(*file, 1, 0);
         },
         true, 0},
        // A rebuild that fails stops the request before it writes; the store says why.
        {"mirror a folder", [&] { std::filesystem::remove(mirror); std::filesystem::create_directory(mirror); }, false,
         401},
        // Same size, complete and paired: kept as it is, even though a byte differs.
        {"current", [&] { SetStatusByte(mirror, 100, 'x'); }, false, 0},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(path);
        std::filesystem::remove_all(mirror);
        MakeTestStore(path, {"A"});
        // The first write open pairs the store with a mirror of its own.
        ASSERT_EQ(openForWriting(), 0) << c.what;
        stores.m_db.store.Close(nullptr);
        const std::string paired = ReadFileBytes(path);
        ASSERT_TRUE(ReadFileBytes(mirror) == paired) << c.what;
        ASSERT_TRUE(paired[0] != 0 || paired[1] != 0) << c.what;
        c.spoil();
        std::string mirrorBefore = std::filesystem::is_regular_file(mirror) ? ReadFileBytes(mirror) : "";
        EXPECT_EQ(openForWriting(), c.code) << c.what;
        std::string store = ReadFileBytes(path);
        EXPECT_EQ(store[3], c.code == 0 ? 0 : 1) << c.what;
        if (c.rebuilt) {
            EXPECT_TRUE(ReadFileBytes(mirror) == store) << c.what;
            EXPECT_TRUE(store.substr(0, 2) != paired.substr(0, 2) && store.substr(0, 2) != std::string(2, '\0'))
                << c.what << ": a rebuilt pair takes a fresh mark";
        } else if (std::filesystem::is_regular_file(mirror)) {
            EXPECT_TRUE(ReadFileBytes(mirror) == mirrorBefore) << c.what;
        }
        EXPECT_EQ(stores.m_db.store.GetMode(), c.code == 0 ? kStoreReadWrite : kStoreClosed) << c.what;
        EXPECT_FALSE(std::filesystem::exists(mirror + ".tmp")) << c.what;
        stores.m_db.store.Close(nullptr);
    }
}

// A store whose commit was cut (status byte 2 set) is put back from its complete mirror by the
// next open, for reading or for writing, and reported once for the system log; without a
// complete mirror it cannot be opened, and the error page's record names it.
TEST_F(Fixture, CutStoreIsRestoredFromItsMirrorByTheNextOpen) {
    std::string path = DataPath("db.odb");
    std::string mirror = path + ".mrr";
    struct Case {
        const char* what;
        int32_t access;
        bool mirrorPresent, mirrorComplete;
        int32_t code;
        // Set in the store before the cut: its mirror lags (byte 3), or a mark the mirror lacks.
        bool mirrorLags = false, otherMark = false;
    } cases[] = {
        {"read open", kAccessRead, true, true, 0},
        {"write open", kAccessWrite, true, true, 0},
        {"no mirror", kAccessRead, false, false, 401},
        {"mirror incomplete", kAccessWrite, true, false, 401},
        {"store says its mirror lags", kAccessRead, true, true, 401, true},
        {"mirror of another store", kAccessWrite, true, true, 401, false, true},
    };
    for (const Case& c : cases) {
        for (auto* p : {&path, &mirror}) std::filesystem::remove(*p);
        std::filesystem::remove(path + ".bak");
        MakeTestStore(path, {"Kept"});
        std::string good = ReadFileBytes(path);
        if (c.mirrorPresent) WriteFileBytes(mirror, good);
        if (c.mirrorPresent && !c.mirrorComplete) SetStatusByte(mirror, 2, 1);
        SetStatusByte(path, 2, 1);
        if (c.mirrorLags) SetStatusByte(path, 3, 1);
        if (c.otherMark) SetStatusByte(path, 0, 0x21);
        std::string damaged = ReadFileBytes(path);
        std::string mirrorBefore = c.mirrorPresent ? ReadFileBytes(mirror) : "";
        stores.GetDamagedStore() = {};
        HOdbDatabase store(0x80000, 4096);
        int32_t code = RaisedCode([&] { stores.OpenStoreFile(store, "DB", c.access, 0, nullptr, false, true, 1); });
        EXPECT_EQ(code, c.code) << c.what;
        std::vector<std::string> restored = stores.TakeRestoredStores();
        if (c.code == 0) {
            EXPECT_NE(store.GetMode(), kStoreClosed) << c.what;
            EXPECT_NE(store.GetRootChild("Kept"), nullptr) << c.what;
            EXPECT_TRUE(ReadFileBytes(path + ".bak") == damaged) << c.what;
            EXPECT_EQ(restored, std::vector<std::string>{"db.odb"}) << c.what;
            store.Close(nullptr);
            // A write open gives the restored pair, from before stores carried a mark, one.
            EXPECT_TRUE(ReadFileBytes(path).substr(2) == good.substr(2)) << c.what;
            EXPECT_TRUE(stores.TakeRestoredStores().empty()) << "handed over once";
        } else {
            EXPECT_TRUE(restored.empty()) << c.what;
            EXPECT_EQ(stores.GetDamagedStore().path, path) << c.what;
            EXPECT_EQ(stores.GetDamagedStore().name, "db") << c.what;
            EXPECT_TRUE(ReadFileBytes(path) == damaged) << c.what;
            if (c.mirrorPresent) {
                EXPECT_TRUE(ReadFileBytes(mirror) == mirrorBefore) << c.what;
            }
            EXPECT_FALSE(std::filesystem::exists(path + ".bak")) << c.what;
            // Noted for the system log when a mirror was there but not to be trusted.
            const bool untrusted = c.mirrorLags || c.otherMark;
            EXPECT_EQ(stores.TakeUnrestorableStores(), untrusted ? std::vector<std::string>{"db.odb"}
                                                                 : std::vector<std::string>{})
                << c.what;
        }
    }
}

// A store refused for another reason than a cut commit (its root does not load) is not
// restored over and over until the wait ends: the open fails at once.
TEST_F(Fixture, StoreDamagedOtherwiseIsNotRestoredAgainAndAgain) {
    std::string path = DataPath("db.odb");
    MakeTestStore(path, {"Kept"});
    WriteFileBytes(path + ".mrr", ReadFileBytes(path));
    std::string bytes = ReadFileBytes(path);
    // The header's root position names no block.
    bytes[4] = bytes[5] = bytes[6] = bytes[7] = 0;
    WriteFileBytes(path, bytes);
    HOdbDatabase store(0x80000, 4096);
    EXPECT_EQ(RaisedCode([&] { stores.OpenStoreFile(store, "DB", kAccessRead, 0, nullptr, false, true, 10); }), 401);
    EXPECT_TRUE(stores.TakeRestoredStores().empty());
}

// The request's stores of a child process on the same program folder.
int32_t OpenInChild(const std::string& program, HOdbDatabase& store, int32_t access, size_t* restored) {
    HRequestStores own;
    own.GetContext().programDirectory = program;
    own.GetContext().waitSecondsOverride = 10;
    own.SetFreeSpaceFunction(nullptr);
    int32_t code = RaisedCode([&] { own.OpenStoreFile(store, "DB", access, 0, nullptr, false, true, 10); });
    if (restored) *restored = own.TakeRestoredStores().size();
    return code;
}

// Readers and writers that find the same cut store at the same moment: one of them restores
// it, holding it deny-all, the others wait for that hold, and all of them open the restored store.
TEST_F(Fixture, ConcurrentOpenersRestoreACutStoreOnce) {
    std::string path = DataPath("db.odb");
    MakeTestStore(path, {"Kept"});
    WriteFileBytes(path + ".mrr", ReadFileBytes(path));
    SetStatusByte(path, 2, 1);
    constexpr int kChildren = 8;
    int report[2], start[2];
    ASSERT_EQ(pipe(report), 0);
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kChildren; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            close(report[0]);
            close(start[1]);
            char c;
            while (read(start[0], &c, 1) < 0) {}
            HOdbDatabase store(0x80000, 4096);
            size_t restored = 0;
            int32_t code = OpenInChild(program, store, i % 2 ? kAccessWrite : kAccessRead, &restored);
            char line[2] = {static_cast<char>(code == 0 && store.GetRootChild("Kept") != nullptr ? 'o' : 'x'),
                            static_cast<char>('0' + restored)};
            _exit(write(report[1], line, 2) == 2 ? 0 : 3);
        }
        children.push_back(pid);
    }
    close(report[1]);
    close(start[0]);
    close(start[1]);  // every child starts now
    std::string lines;
    char buffer[64];
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) lines.append(buffer, static_cast<size_t>(n));
    close(report[0]);
    for (pid_t pid : children) waitpid(pid, nullptr, 0);
    ASSERT_EQ(lines.size(), 2u * kChildren) << lines;
    int opened = 0, restores = 0;
    for (size_t i = 0; i < lines.size(); i += 2) {
        opened += lines[i] == 'o';
        restores += lines[i + 1] - '0';
    }
    EXPECT_EQ(opened, kChildren) << lines;
    EXPECT_EQ(restores, 1) << lines;
}

namespace restore_cut {
int g_killAt = -1;
int g_steps = 0;
void Hook(const char*) {
    if (g_steps++ == g_killAt) raise(SIGKILL);
}
}  // namespace restore_cut

// A restore that is itself cut, by a kill at any of its steps or a power loss before any of its
// file operations, leaves the cut store or the restored one: the next open restores or opens it,
// and finds what the mirror held.
TEST_F(Fixture, RestoreCutByAKillOrAPowerLossIsRedoneByTheNextOpen) {
    std::string path = DataPath("db.odb");
    MakeTestStore(path, {"Kept"});
    std::string good = ReadFileBytes(path);
    WriteFileBytes(path + ".mrr", good);
    SetStatusByte(path, 2, 1);
    std::string cut = ReadFileBytes(path);
    auto restoreInChild = [&] {
        HOdbDatabase store(0x80000, 4096);
        return OpenInChild(program, store, kAccessRead, nullptr) == 0;
    };
    auto nextOpenFindsTheMirror = [&](const std::string& when) {
        HOdbDatabase store(0x80000, 4096);
        EXPECT_EQ(RaisedCode([&] { stores.OpenStoreFile(store, "DB", kAccessRead, 0, nullptr, false, true, 1); }), 0)
            << when;
        EXPECT_NE(store.GetRootChild("Kept"), nullptr) << when;
        store.Close(nullptr);
        EXPECT_TRUE(ReadFileBytes(path) == good) << when;
        WriteFileBytes(path, cut);
    };
    int kills = 0;
    for (int killAt = 0;; ++killAt) {
        const HCutRun run = RunCutChild([&](std::vector<int>&) {
            restore_cut::g_killAt = killAt;
            SetCommitStepHook(restore_cut::Hook);
            return restoreInChild() ? 0 : 3;
        });
        ASSERT_TRUE(run.killed || run.finished) << killAt;
        nextOpenFindsTheMirror("killed at step " + std::to_string(killAt));
        if (!run.killed) break;
        ++kills;
        ASSERT_LT(killAt, 100);
    }
    EXPECT_GE(kills, 2);  // while copying, and before the copy takes the store's name
    int cuts = 0;
    for (int cutAt = 0;; ++cutAt) {
        int steps = RunUntilPowerCut({program + "tva/data"}, cutAt, restoreInChild);
        ASSERT_NE(steps, -2) << cutAt;
        nextOpenFindsTheMirror("power cut before step " + std::to_string(cutAt));
        if (steps >= 0) break;
        ++cuts;
        ASSERT_LT(cutAt, 1000);
    }
    EXPECT_GE(cuts, 3);
}

// While one process restores a damaged store again and again, another keeps looking for the
// store file: it is never missing.
TEST_F(Fixture, RestoreNeverLeavesTheStorePathEmpty) {
    std::string path = DataPath("db.odb");
    MakeTestStore(path, {"Kept"});
    std::string good = ReadFileBytes(path);
    WriteFileBytes(path + ".mrr", good);
    int stop[2];
    ASSERT_EQ(pipe(stop), 0);
    pid_t watcher = fork();
    if (watcher == 0) {
        close(stop[1]);
        fcntl(stop[0], F_SETFL, O_NONBLOCK);
        char c;
        for (;;) {
            struct stat st {};
            if (::stat(path.c_str(), &st) != 0) _exit(1);
            if (read(stop[0], &c, 1) == 0) _exit(0);
        }
    }
    close(stop[0]);
    for (int i = 0; i < 40; ++i) {
        SetStatusByte(path, 2, 1);
        HOdbDatabase store(0x80000, 4096);
        ASSERT_EQ(RaisedCode([&] { stores.OpenStoreFile(store, "DB", kAccessRead, 0, nullptr, false, true, 1); }), 0);
    }
    close(stop[1]);
    int status = 0;
    waitpid(watcher, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the store path was missing at some moment";
}

TEST_F(Fixture, RemovalsWaitForOtherHoldersAndAllAreCarriedOut) {
    std::string a = DataPath("db/1.qel"), b = DataPath("db/2.qel"), c = DataPath("db/3.qel");
    for (auto* p : {&a, &b, &c}) {
        MakeTestStore(*p);
        WriteFileBytes(*p + ".mrr", ReadFileBytes(*p));
    }
    ASSERT_EQ(MakeDirectory((program + "tva/file/DB/1/5").c_str(), 1), 1);
    WriteFileBytes(program + "tva/file/DB/1/5/x", "x");
    ASSERT_EQ(MakeDirectory((program + "tva/file/DB/2").c_str(), 1), 1);
    WriteFileBytes(program + "tva/file/DB/2/y", "y");
    // (Forked before our own opens: a child would share our locks.)
    StoreHolder reader(c, kStoreReadOnly);
    ASSERT_TRUE(reader.Holding());
    // One library of the request is itself open (for writing) when its removal comes.
    stores.GetContext().isPost = true;
    LibraryStoreEntry& own = stores.GetLibraryEntry(2);
    ASSERT_TRUE(stores.OpenStoreFile(own.store, "db", kAccessByMethod, 2, "qel", false, true, 1));
    stores.QueueStoreFileRemoval(a, true);
    stores.QueueStoreFileRemoval(b, false);
    stores.QueueStoreFileRemoval(c, true);
    stores.QueueFolderRemoval(program + "tva/file/DB/1");
    stores.QueueFolderEmptying(program + "tva/file/DB/2");
    stores.Commit(nullptr);
    EXPECT_FALSE(std::filesystem::exists(a));
    EXPECT_FALSE(std::filesystem::exists(a + ".mrr"));
    EXPECT_FALSE(std::filesystem::exists(b));
    EXPECT_TRUE(std::filesystem::exists(b + ".mrr"));
    // Held by a reader for the whole wait: left alone, mirror too.
    EXPECT_TRUE(std::filesystem::exists(c));
    EXPECT_TRUE(std::filesystem::exists(c + ".mrr"));
    EXPECT_FALSE(std::filesystem::exists(program + "tva/file/DB/1"));
    EXPECT_TRUE(std::filesystem::is_directory(program + "tva/file/DB/2"));
    EXPECT_TRUE(std::filesystem::is_empty(program + "tva/file/DB/2"));
}

// A process waiting for a store that another removes under its lock opens nothing: it can
// never commit into the unlinked file. Its try comes at the moment the remover's hold ends.
TEST_F(Fixture, WaiterForARemovedStoreOpensNothing) {
    std::string path = DataPath("db/4.qel");
    MakeTestStore(path);
    stores.GetContext().isPost = true;
    LibraryStoreEntry& own = stores.GetLibraryEntry(4);
    ASSERT_TRUE(stores.OpenStoreFile(own.store, "db", kAccessByMethod, 4, "qel", false, false, 1));
    HOdbDatabase store(0x80000, 4096);
    int32_t code = -1, openedMode = -1, committed = 0;
    stores.SetRemovalHook([&](const std::string& removed) {
        EXPECT_EQ(removed, path);
        // Another request of its own (a lock of the same process on another open conflicts
        // with ours as another process's would).
        HRequestStores other;
        other.GetContext() = stores.GetContext();
        other.GetContext().waitSecondsOverride = 0;
        code = RaisedCode([&] { other.OpenStoreFile(store, "db", kAccessWrite, 4, "qel", false, false, 0); });
        openedMode = store.GetMode();
        if (openedMode == kStoreReadWrite) {
            store.SetRootChild("Lost", store.CreateObject("Object"));
            committed = store.Commit(1);
            store.Close(nullptr);
        }
    });
    stores.QueueStoreFileRemoval(path, true);
    stores.Commit(nullptr);
    EXPECT_FALSE(std::filesystem::exists(path));
    // Refused with 401 (the path gone under its open) or no file found at all: either way it
    // holds nothing and committed nothing.
    EXPECT_EQ(openedMode, kStoreClosed);
    EXPECT_TRUE(code == 401 || code == 0) << code;
    EXPECT_EQ(committed, 0) << "a commit went into the store being removed";
}

TEST_F(Fixture, ConcurrentCreatorsEndWithOneIntactStore) {
    std::string path = DataPath("users/7.odb");
    ASSERT_EQ(MakeDirectory((program + "tva/data/users").c_str(), 1), 1);
    constexpr int kCreators = 8;
    std::vector<pid_t> children;
    for (int i = 0; i < kCreators; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            HOdbDatabase store(0x10000, 4096);
            for (int attempt = 0; attempt < 2000; ++attempt) {
                HFileException status;
                if (CreateStoreInPlace(store, path.c_str(), kStoreReadWrite, &status) ||
                    store.Open(path.c_str(), kStoreReadWrite, &status, 0, 0)) {
                    std::string name = "c" + std::to_string(i);
                    store.SetRootChild(name.c_str(), store.CreateObject("Object"));
                    _exit(store.Commit(1) ? 0 : 2);
                }
                if (status.GetCause() != kFileCauseBadPath && status.GetCause() != kFileCauseSharingViolation)
                    _exit(3);
                usleep(1000);
            }
            _exit(4);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    for (int i = 0; i < kCreators; ++i)
        EXPECT_TRUE(StoreHasChild(path, ("c" + std::to_string(i)).c_str())) << i;
    int leftovers = 0;
    for (auto& entry : std::filesystem::directory_iterator(program + "tva/data/users"))
        leftovers += entry.path().filename() != "7.odb";
    EXPECT_EQ(leftovers, 0);
}

}  // namespace

// Many short writers at once, with readers coming and going all the while: each writer keeps
// the store for a while, together far longer than one wait, yet each for much less. Served in
// the order they came, every writer and every reader gets in: none answers busy, and every
// writer's object is in the store. (Trying blindly every few milliseconds, the writers that
// lose the race again and again give up after one wait, and the readers keep them out longer.)
TEST_F(Fixture, ShortWritersWaitTheirTurnWhileOthersWriteAndRead) {
    constexpr int kWriters = 12;
    constexpr int kReaders = 3;
    constexpr useconds_t kHold = 500000;  // each writer's hold: 12 of them make twice the wait
    constexpr int32_t kWait = 3;
    const std::string path = DataPath("db.odb");
    const std::string done = program + "writers-done";
    MakeTestStore(path);
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    // Exit status: 0 opened (and for a writer committed), 2 busy, 3 anything else.
    auto child = [&](bool writer, int index) {
        close(start[1]);
        char c;
        while (read(start[0], &c, 1) < 0) {}
        int busy = 0;
        for (int round = 0; writer ? round < 1 : !std::filesystem::exists(done); ++round) {
            HRequestStores request;
            request.GetContext().programDirectory = program;
            request.GetContext().isPost = writer;
            request.GetContext().waitSecondsOverride = kWait;
            request.SetFreeSpaceFunction(nullptr);
            request.m_db.accessMode = kAccessByMethod;
            try {
                if (!request.OpenStoreSlot(request.m_db, 0, nullptr, true, kStoreWaitSeconds)) _exit(3);
                usleep(writer ? kHold : 50000);
                if (writer) {
                    std::string name = "w" + std::to_string(index);
                    request.m_db.store.SetRootChild(name.c_str(), request.m_db.store.CreateObject("Object"));
                    request.Commit(nullptr);
                }
            } catch (const HServerException& e) {
                if (e.GetCode() != 102) _exit(3);
                busy = 1;
            }
            request.Close(nullptr);
        }
        _exit(busy ? 2 : 0);
    };
    std::vector<pid_t> writers, readers;
    for (int i = 0; i < kReaders; ++i) {
        pid_t pid = fork();
        if (pid == 0) child(false, i);
        readers.push_back(pid);
    }
    for (int i = 0; i < kWriters; ++i) {
        pid_t pid = fork();
        if (pid == 0) child(true, i);
        writers.push_back(pid);
    }
    close(start[0]);
    close(start[1]);  // all start at once
    auto outcome = [](pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + status;
    };
    int busyWriters = 0;
    for (pid_t pid : writers) {
        int code = outcome(pid);
        EXPECT_TRUE(code == 0 || code == 2) << "writer ended with " << code;
        busyWriters += code == 2;
    }
    WriteFileBytes(done, "");
    int busyReaders = 0;
    for (pid_t pid : readers) {
        int code = outcome(pid);
        EXPECT_TRUE(code == 0 || code == 2) << "reader ended with " << code;
        busyReaders += code == 2;
    }
    EXPECT_EQ(busyWriters, 0) << "writers that gave up while the others' writes went on";
    EXPECT_EQ(busyReaders, 0) << "readers that gave up";
    for (int i = 0; i < kWriters; ++i) EXPECT_TRUE(StoreHasChild(path, ("w" + std::to_string(i)).c_str())) << i;
}

namespace {

// A child process that takes a writer's place in the line of the file at path and keeps it until
// it is killed; its pid once the place is taken, or -1.
pid_t ForkWriterInLine(const std::string& path) {
    int joined[2];
    if (pipe(joined) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        platform::WaitLine place;
        char ok = place.Join(path.c_str(), true) ? 'y' : 'n';
        if (write(joined[1], &ok, 1) != 1) _exit(3);
        pause();
        _exit(0);
    }
    char ok = 0;
    const bool taken = read(joined[0], &ok, 1) == 1 && ok == 'y';
    close(joined[0]);
    close(joined[1]);
    if (taken) return pid;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

}  // namespace

// The line itself: places are served in the order taken; a reader waits only for earlier
// writers, a writer for every earlier place; a place given up, or its process gone, no longer
// holds anyone back.
TEST_F(Fixture, WaitLineServesPlacesInTheOrderTaken) {
    const std::string path = DataPath("db.odb");
    MakeTestStore(path);
    platform::WaitLine firstReader, writer, secondReader, lateWriter;
    ASSERT_TRUE(firstReader.Join(path.c_str(), false));
    ASSERT_TRUE(writer.Join(path.c_str(), true));
    ASSERT_TRUE(secondReader.Join(path.c_str(), false));
    ASSERT_TRUE(lateWriter.Join(path.c_str(), true));
    // Places of the same process on other descriptors count as another process's would.
    EXPECT_EQ(firstReader.EarliestAhead(), 0u);
    const uint64_t readerPlace = writer.EarliestAhead();
    EXPECT_NE(readerPlace, 0u) << "the writer waits for the earlier reader";
    const uint64_t writerPlace = secondReader.EarliestAhead();
    EXPECT_GT(writerPlace, readerPlace) << "the second reader waits only for the writer";
    EXPECT_EQ(lateWriter.EarliestAhead(), readerPlace) << "the late writer waits for the earliest";
    firstReader.Leave();
    EXPECT_EQ(writer.EarliestAhead(), 0u);
    EXPECT_EQ(lateWriter.EarliestAhead(), writerPlace);
    writer.Leave();
    EXPECT_EQ(secondReader.EarliestAhead(), 0u);
    EXPECT_NE(lateWriter.EarliestAhead(), 0u) << "the late writer still waits for the second reader";
    secondReader.Leave();
    EXPECT_EQ(lateWriter.EarliestAhead(), 0u);
    lateWriter.Leave();

    // A process that dies in the line leaves it.
    const pid_t pid = ForkWriterInLine(path);
    ASSERT_GT(pid, 0);
    platform::WaitLine behind;
    ASSERT_TRUE(behind.Join(path.c_str(), false));
    EXPECT_NE(behind.EarliestAhead(), 0u);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(behind.EarliestAhead(), 0u);
}

// Two requests take two stores in opposite orders: the first reads the main store, then writes a
// library; the second writes the library, then reads the main store; meanwhile a writer of the
// main store waits behind the first. The second, holding the library, does not queue behind that
// writer (which waits for the first, which waits for the second): all three get their stores
// well within one wait, none answers busy.
TEST_F(Fixture, OppositeOrdersWithAWriterWaitingCloseNoCircle) {
    const std::string main = DataPath("db.odb");
    MakeTestStore(main);
    MakeTestStore(DataPath("db/2.qel"));
    constexpr int32_t kWait = 5;
    // Exit status: 0 both stores opened (and written), 2 busy, 3 anything else.
    auto request = [&](int held, int go, bool mainFirst, bool mainWriter) {
        HRequestStores stores;
        stores.GetContext().programDirectory = program;
        stores.GetContext().isPost = true;
        stores.GetContext().waitSecondsOverride = kWait;
        stores.SetFreeSpaceFunction(nullptr);
        stores.m_db.accessMode = mainWriter ? kAccessWrite : kAccessRead;
        auto openMain = [&] { return stores.OpenStoreSlot(stores.m_db, 0, nullptr, true, kStoreWaitSeconds); };
        auto openLibrary = [&] {
            return stores.OpenStoreFile(stores.GetLibraryEntry(2).store, "db", kAccessWrite, 2, "qel", false, true,
                                        kStoreWaitSeconds);
        };
        int code = 0;
        try {
            if (!(mainFirst ? openMain() : openLibrary())) _exit(3);
            char c = 'h';
            if (held >= 0 && write(held, &c, 1) != 1) _exit(3);
            if (go >= 0 && read(go, &c, 1) != 1) _exit(3);
            if (go >= 0 && !(mainFirst ? openLibrary() : openMain())) _exit(3);
            usleep(100000);
            stores.Commit(nullptr);
        } catch (const HServerException& e) {
            code = e.GetCode() == 102 ? 2 : 3;
        }
        stores.Close(nullptr);
        _exit(code);
    };
    int held[2], go[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    auto start = [&](bool mainFirst, bool mainWriter, bool second) {
        const pid_t pid = fork();
        if (pid == 0) request(second ? held[1] : -1, second ? go[0] : -1, mainFirst, mainWriter);
        children.push_back(pid);
        char c;
        if (second) {
            ASSERT_EQ(read(held[0], &c, 1), 1);
        }
    };
    start(true, false, true);   // holds the main store for reading
    start(false, false, true);  // holds the library
    start(true, true, false);   // the writer of the main store, behind the first
    for (int i = 0; i < 1000 && !platform::WaitLine::AnyoneWaiting(main.c_str()); ++i) usleep(1000);
    ASSERT_TRUE(platform::WaitLine::AnyoneWaiting(main.c_str())) << "the writer is not in the line";
    ASSERT_EQ(write(go[1], "gg", 2), 2);
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ended with " << status;
    }
    for (int fd : {held[0], held[1], go[0], go[1]}) close(fd);
}

// What a long walk holding the store asks at each batch's end: any place at all, a reader's or a
// writer's, is somebody waiting; a place given up, or its process killed, is nobody.
TEST_F(Fixture, WaitLineTellsWhetherAnyoneWaits) {
    const std::string path = DataPath("db.odb");
    MakeTestStore(path);
    EXPECT_FALSE(platform::WaitLine::AnyoneWaiting(path.c_str())) << "an empty line";
    EXPECT_FALSE(platform::WaitLine::AnyoneWaiting(DataPath("missing.odb").c_str()));
    for (const bool writer : {false, true}) {
        platform::WaitLine place;
        ASSERT_TRUE(place.Join(path.c_str(), writer));
        EXPECT_TRUE(platform::WaitLine::AnyoneWaiting(path.c_str())) << (writer ? "a writer" : "a reader");
        place.Leave();
        EXPECT_FALSE(platform::WaitLine::AnyoneWaiting(path.c_str())) << (writer ? "a writer" : "a reader") << " left";
    }

    const pid_t pid = ForkWriterInLine(path);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(platform::WaitLine::AnyoneWaiting(path.c_str())) << "another process's place";
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_FALSE(platform::WaitLine::AnyoneWaiting(path.c_str())) << "a killed waiter's place";
}

// The program's end of a request leaves what its library stores loaded to the process, closed
// as any close: the store is let go of for the next writer, what was not committed is not
// written, and an object loaded before stays whole (not freed under whoever still holds it).
TEST_F(Fixture, LibraryObjectsLeftToTheProcessEndStillLetGoOfTheStore) {
    const std::string path = DataPath("db/2.qel");
    MakeTestStore(path, {"kept"});
    stores.GetContext().isPost = true;
    LibraryStoreEntry& entry = stores.GetLibraryEntry(2);
    ASSERT_TRUE(stores.OpenStoreFile(entry.store, "db", kAccessByMethod, 2, "qel", false, true, 1));
    HObject* kept = entry.store.GetRootChild("kept");
    ASSERT_NE(kept, nullptr);
    const uint32_t id = AsPersist(kept)->GetID();
    ASSERT_EQ(entry.store.SetRootChild("uncommitted", entry.store.CreateObject("Object")), 1);

    SetLibraryObjectsLeftToProcessEnd(true);
    stores.Close(nullptr);
    SetLibraryObjectsLeftToProcessEnd(false);
    EXPECT_EQ(stores.FindLibraryEntry(2), nullptr);
    EXPECT_EQ(AsPersist(kept)->GetID(), id);
    HOdbDatabase next(0x10000, 4096);
    HFileException status;
    EXPECT_EQ(next.Open(path.c_str(), kStoreReadWrite, &status, 0, 0), 1) << "cause " << status.GetCause();
    EXPECT_NE(next.GetRootChild("kept"), nullptr);
    EXPECT_EQ(next.GetRootChild("uncommitted"), nullptr);
}
