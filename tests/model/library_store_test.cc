// A library on the real file store: its entry and file, "Version", the content root opened
// read-only and then for writing in one request, the size, "Close", flushing and releasing.
#include "model/library_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "model/access.h"
#include "model/library_root.h"
#include "model/folders.h"
#include "model/library_entries.h"
#include "objstore/object_lookups.h"
#include "model/maintenance.h"
#include "server/server.h"
#include "server/store_open.h"
#include "tests/server/store_fixture.h"
#include "tests/model/model_fixture.h"
#include "tests/support/raised_code.h"
#include "tktools/args.h"

namespace {

// Puts libraries on real store files and checks what a caller sees of them: the file, the mode of
// the open store, committed content and rights. MakeLibrary releases each new library, so a test
// starts with the store closed and its first access decides how it is opened. The helpers ask the
// request's services about the open store, so the mode can be checked between steps.
class LibraryStoreTest : public ModelTest {
protected:
    // False both for a store open read-only and for one not open at all; where the difference
    // matters, check IsOpen as well.
    bool IsOpenForWriting(int32_t library) {
        HDatabase* open = services.GetOpenLibraryStore(library);
        return open != nullptr && open->GetMode() == kStoreReadWrite;
    }
    bool IsOpen(int32_t library) { return services.IsLibraryStoreOpen(library); }
};

TEST_F(LibraryStoreTest, NewLibraryHasItsFileAndVersion) {
    HDBDatabase* entry = MakeLibrary("Orders");
    int32_t n = Number(entry);
    std::string path = programDirectory + "tva/data/db/" + std::to_string(n) + ".qel";
    EXPECT_EQ(GetStoreFilePath(n), path);
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(IsOpen(n)) << "released";
    EXPECT_EQ(GetDatabaseEntry(n), entry);
    EXPECT_EQ(GetDatabaseFolder(n), GetRootFolder());
    // The IsOpen check has to come before this call, which opens the store again.
    EXPECT_EQ(GetDatabaseInner(n, true)->GetProperty("Version"), Text("8.0")) << "committed before the release";
    EXPECT_EQ(RaisedCode([] { GetDatabaseInner(987654, true); }), 501);
}

TEST_F(LibraryStoreTest, ReadFirstStaysReadOnly) {
    int32_t n = Number(MakeLibrary("Orders"));
    OpenLibrariesForWriting();
    HObject* entry = GetDatabaseEntry(n);
    // Writing is allowed at this point, yet "InnerRead" comes first and opens the store read-only.
    // The later "inner" gets the same root in the same mode, so the order of the two reads
    // matters.
    HObject* read = entry->GetObject("InnerRead");
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(IsOpenForWriting(n));
    HObject* inner = entry->GetObject("inner");
    EXPECT_EQ(inner, read) << "one content root";
    EXPECT_FALSE(IsOpenForWriting(n)) << "still read-only for the whole request";
    EXPECT_EQ(GetOwningInner(inner), inner);
    EXPECT_EQ(GetFolderOfObject(inner), GetRootFolder());
}

TEST_F(LibraryStoreTest, SizeAndSizeMB) {
    HDBDatabase* entry = MakeLibrary("Orders");
    std::string path = GetStoreFilePath(Number(entry));
    // 3145728 is 3 * 1024 * 1024, so "SizeMB" is exactly 3.0. Both properties follow the file on
    // disk, and are empty, not 0, once it is gone.
    std::filesystem::resize_file(path, 3145728);
    EXPECT_EQ(entry->GetProperty("Size"), Long(3145728));
    HValue mb = entry->GetProperty("SizeMB");
    EXPECT_EQ(mb.GetType(), kValueDouble);
    EXPECT_DOUBLE_EQ(mb.AsDouble(), 3.0);
    std::filesystem::remove(path);
    EXPECT_TRUE(entry->GetProperty("Size").IsEmpty());
    EXPECT_TRUE(entry->GetProperty("SizeMB").IsEmpty());
}

// "Close" closes what was only read; a store open for writing stays open so that the request's
// commit keeps its changes.
TEST_F(LibraryStoreTest, CloseLeavesWrittenStoresToTheCommit) {
    HDBDatabase* read = MakeLibrary("Read");
    HDBDatabase* written = MakeLibrary("Written");
    HArgs args;
    // The empty answer stands for two cases, a store not open and, further down, one open for
    // writing; IsOpenForWriting tells the second apart. A store that was really closed answers 1.
    EXPECT_TRUE(read->Call("Close", args).IsEmpty()) << "not open";
    read->GetObject("InnerRead");
    EXPECT_EQ(read->Call("Close", args), Long(1));
    EXPECT_FALSE(IsOpen(Number(read)));

    OpenLibrariesForWriting();
    written->GetObject("Inner")->SetProperty("Memo", "changed");
    EXPECT_TRUE(written->Call("close", args).IsEmpty());
    EXPECT_TRUE(IsOpenForWriting(Number(written)));
    ReleaseDatabase(Number(written));
    EXPECT_EQ(written->GetObject("InnerRead")->GetProperty("Memo"), Text("changed"));
}

// After a flush every object of the library is fetched again; nothing loaded before is used.
TEST_F(LibraryStoreTest, FlushThenFetchAgain) {
    int32_t n = Number(MakeLibrary("Orders"));
    OpenLibrariesForWriting();
    for (int32_t round = 1; round <= 3; ++round) {
        // Fetched inside the loop because the flush at its end makes this pointer unusable. The
        // rounds store 1, 2 and 3, each on a root loaded after the previous flush.
        HObject* inner = GetDatabaseInner(n, false);
        inner->SetProperty("LastNumber", round);
        EXPECT_EQ(FlushDatabase(n), 1);
    }
    EXPECT_EQ(GetDatabaseInner(n, false)->GetProperty("LastNumber"), Long(3));
    EXPECT_EQ(FlushDatabase(987654), 0) << "not open";
}

TEST_F(LibraryStoreTest, AdminIsMe) {
    HDBDatabase* entry = MakeLibrary("Orders");
    users.current = 12;
    // With no "EditAccess" entry made yet, user 12 counts as an administrator. Once user 11 is
    // entered, 12 no longer does, and the answer is empty instead of 0.
    EXPECT_EQ(entry->GetProperty("AdminIsMe"), Long(1));
    GetOrCreateAccessChild(entry, "EditAccess")->SetValue(11, Long(15));
    EXPECT_TRUE(entry->GetProperty("AdminIsMe").IsEmpty());
    users.current = 11;
    EXPECT_EQ(entry->GetProperty("AdminIsMe"), Long(1));
}

// The data converter runs on the root of a store file taken in, and the file is committed.
TEST_F(LibraryStoreTest, ConvertStoreFile) {
    struct Converter : HDBLibraryConverter {
        void ConvertLibrary(HObject* inner) override { inner->SetProperty("Version", "8.1"); }
    } converter;
    int32_t n = Number(MakeLibrary("Old"));
    std::string path = GetStoreFilePath(n);
    EXPECT_EQ(RaisedCode([&] { ConvertStoreFile(path.c_str()); }), ToInt(HErrorCode::kNotWired));
    HDBLibraryConverter::Install(&converter);
    ConvertStoreFile(path.c_str());
    EXPECT_EQ(GetDatabaseInner(n, true)->GetProperty("Version"), Text("8.1"));
    EXPECT_EQ(RaisedCode([&] { ConvertStoreFile((programDirectory + "tva/data/db/none.qel").c_str()); }), 401);
    // This store opens but has no content root, which gives 501; the missing file above does not
    // open and gives 401.
    MakeTestStore(programDirectory + "tva/data/db/rootless.qel", {"Other"});
    EXPECT_EQ(RaisedCode([&] { ConvertStoreFile((programDirectory + "tva/data/db/rootless.qel").c_str()); }), 501);
    // The converter lives on this test's stack, so it is taken out before the test returns;
    // otherwise a later conversion would call a dead object.
    HDBLibraryConverter::Install(nullptr);
}

// A damaged library file taken in (an upload) is refused with the code of a store that does not
// open (401), also where the damage shows only once its objects are read; never as a failed file
// operation. Each case is the library's file with one stretch of its bytes overwritten.
TEST_F(LibraryStoreTest, DamagedStoreFileTakenInIsTheStoreOpenFailure) {
    struct Converter : HDBLibraryConverter {
        void ConvertLibrary(HObject* inner) override {
            // Asking for properties makes the store load the root, so damage that opening alone
            // does not notice comes up here.
            for (const char* name : {"Name", "Memo", "Type", "Version"}) inner->GetProperty(name);
        }
    } converter;
    HDBLibraryConverter::Install(&converter);
    int32_t n = Number(MakeLibrary("Orders"));
    OpenLibrariesForWriting();
    HObject* inner = GetDatabaseInner(n, false);
    inner->SetProperty("Memo", std::string(300, 'm').c_str());
    HObject* records = GetOrCreateChild(inner, "Records", "Object");
    records->SetProperty("Count", 7);
    ReleaseDatabase(n);
    const std::string whole = ReadFileBytes(GetStoreFilePath(n));
    const std::string path = programDirectory + "tva/data/db/taken.qel";
    // Answers 0 when the call returns. With catch (...) an exception of any type is judged by its
    // code instead of ending the test.
    auto code = [](auto call) {
        try {
            call();
        } catch (...) {
            return AppErrorCodeFor(std::current_exception(), nullptr);
        }
        return 0;
    };
    std::set<int32_t> seen;
    // Offsets 4, 33, 62 and so on, up to 8182 in a file of 8192 bytes or more. The first four
    // bytes stay intact, and the bound at + 8 keeps the file's length unchanged.
    for (size_t at = 4; at + 8 <= std::min<size_t>(whole.size(), 8192); at += 29) {
        std::string bytes = whole;
        // The length 8 is needed because the pattern holds a zero byte: without it the replacement
        // would end after two bytes and shorten the file by six.
        bytes.replace(at, 8, "\xFF\x7F\x00\x80\xFE\x01\xFF\x7F", 8);
        for (int step = 0; step < 2; ++step) {
            // Written anew for each step, so the conversion starts from the same damaged bytes
            // whatever the record count did.
            WriteFileBytes(path, bytes);
            int32_t got = step == 0 ? code([&] { ReadStoreRecordCount(path.c_str()); })
                                    : code([&] { ConvertStoreFile(path.c_str()); });
            seen.insert(got);
            // 0 is allowed because a stretch may fall where nothing notices it. That is why a 401
            // must turn up in the set at the end: without that check the loop could pass with no
            // damage recognised.
            EXPECT_TRUE(got == 0 || got == 401 || got == 501) << "bytes from " << at << ", step " << step << ": " << got;
        }
    }
    EXPECT_TRUE(seen.count(401)) << "no damage was found at all";
    HDBLibraryConverter::Install(nullptr);
}

// The rights of a library reached by its number.
TEST_F(LibraryStoreTest, RightsByLibraryNumber) {
    int32_t n = Number(MakeLibrary("Orders"));
    OpenLibrariesForWriting();
    HObject* inner = GetDatabaseInner(n, false);
    HObject* fields = GetOrCreateChild(inner, "Fields", "List");
    HObject* field = CreateObjectOfClass("Object", fields);
    ASSERT_TRUE(AsCollection(fields)->Add(field));
    users.current = 10;
    // Only user 11 administers the library.
    GetOrCreateAccessChild(GetDatabaseEntry(n), "EditAccess")->SetValue(11, Long(15));

    SetDatabaseAccessEntry(n, Text("All"), false, false, false, false);
    SetDatabaseAccessEntry(n, Text("Creator"), true, false, false, false);
    // User 10 gets nothing from "All". The second argument brings in the "Creator" mask, which
    // turns the answer from 0 to 1.
    EXPECT_EQ(CanReadRecordsOfDatabase(n, false), 0);
    EXPECT_EQ(CanReadRecordsOfDatabase(n, true), 1) << "own records by the creator mask";
    EXPECT_EQ(CanReadRecordsOfObject(field, true), 1);
    EXPECT_EQ(CanReadRecordsOfObject(db, false), 1) << "an object of no library";
    // Reading alone is stored as 1, reading and writing as 3, as the "Guest" entry below shows.
    SetFieldAccessEntry(n, Number(field), Long(10), true, false);
    EXPECT_EQ(GetAccess(field)->HRecord::GetValue(10), Long(1));
    EXPECT_EQ(RaisedCode([&] { SetFieldAccessEntry(n, 987654, Long(10), true, true); }), 501);
    SetObjectAccessEntry(field, Text("Guest"), true, true);
    EXPECT_EQ(GetAccess(field)->GetProperty("Guest"), Long(3));
    EXPECT_EQ(inner->GetProperty("MTime"), Stamp(kModelNow));

    EXPECT_EQ(CanUseViewsOfDatabase(n), 1);
    // Once view rights exist with 1 for "Guest", user 10 is refused. Query rights are kept apart,
    // so queries still answer 1.
    GetOrCreateAllAccessOfDatabase(n)->GetOrCreateViewAccess()->SetProperty("Guest", 1);
    EXPECT_EQ(CanUseViewsOfDatabase(n), 0);
    EXPECT_EQ(CanUseQueriesOfDatabase(n), 1);
    GetOrCreateAccessChild(GetDatabaseEntry(n), "EditAccess")->SetValue(10, Long(15));
    EXPECT_EQ(CanUseViewsOfDatabase(n), 1) << "who may edit the library may use everything";

    SetAdvancedAccessEntry(n, Long(11), 1);
    HDBAdvancedAccess* advanced = GetAdvancedAccessOfDatabase(n);
    // "All" reads 63 without having been set here; the entry for user 11 stands beside it.
    EXPECT_EQ(advanced->GetProperty("All"), Long(63));
    EXPECT_EQ(advanced->HRecord::GetValue(11), Long(1));
}

}  // namespace
