// The access gate's questions answered from a library's real rights objects: record rights with
// the creator's mask, bulk-operation rights, the folder that holds the library, and folders.
#include "model/access.h"
#include "model/library_rights.h"
#include "model/record_indexes.h"
#include "model/records.h"
#include "tests/model/model_fixture.h"
#include "tests/support/raised_code.h"

namespace {

class LibraryRightsTest : public ModelTest {};

TEST_F(LibraryRightsTest, AnswersFromTheRightsObjects) {
    int32_t library = Number(MakeLibrary("Tasks"));
    HDBLibraryRights rights;
    users.current = 10;
    int32_t mask = -1;
    EXPECT_FALSE(rights.IsRecordRightDenied(library, kRightsFull, mask)) << "no rights object";
    EXPECT_FALSE(rights.IsAdvancedDenied(library, 16));
    EXPECT_FALSE(rights.IsParentFolderDenied(library));
    EXPECT_TRUE(rights.CanEditDatabase(library));
    EXPECT_EQ(rights.GetRecordCreator(library, 1), -1) << "no such record";

    // Users read; a record's creator also writes.
    HObject* inner = GetDatabaseInner(library, false);
    SetDatabaseAccessEntry(inner, Text("All"), false, false, false, false);
    SetDatabaseAccessEntry(inner, Text("User"), true, false, false, false);
    SetDatabaseAccessEntry(inner, Text("Creator"), true, true, false, false);
    EXPECT_FALSE(rights.IsRecordRightDenied(library, kRightRead, mask));
    EXPECT_TRUE(rights.IsRecordRightDenied(library, kRightWrite, mask));
    EXPECT_EQ(mask, 3);
    users.current = 0;
    EXPECT_TRUE(rights.IsRecordRightDenied(library, kRightRead, mask)) << "a guest";
    users.administrator = true;
    EXPECT_FALSE(rights.IsRecordRightDenied(library, kRightWrite, mask)) << "an administrator";
    users.administrator = false;
    users.current = 10;

    // A right over some record: the creator's holds only while the library files one of his.
    EXPECT_FALSE(rights.HasOwnRecords(library));
    HRecord* record = CreateRecordInDatabase(inner, 0);
    record->SetProperty("UID", Long(10));
    AddToCreatorRecordsIndex(inner, record);
    EXPECT_TRUE(rights.HasOwnRecords(library));
    users.current = 11;
    EXPECT_FALSE(rights.HasOwnRecords(library)) << "another user's record";
    users.current = 10;
    RemoveRecordFromIndexes(inner, record);
    EXPECT_FALSE(rights.HasOwnRecords(library)) << "his record deleted";

    // Bulk operations: users may export CSV only.
    SetAdvancedAccessEntry(inner, Text("All"), 0);
    SetAdvancedAccessEntry(inner, Text("User"), 1);
    EXPECT_FALSE(rights.IsAdvancedDenied(library, 1));
    EXPECT_TRUE(rights.IsAdvancedDenied(library, 16));

    // The root folder that holds the library gives users reading only: not full rights.
    HDBFolder* root = GetRootFolder();
    HDBAccess* folderRights = GetOrCreateAccess(root);
    folderRights->SetEntry(Text("User"), kRightRead);
    EXPECT_TRUE(rights.IsParentFolderDenied(library));
    EXPECT_TRUE(rights.IsFolderDenied(Number(root)));
    folderRights->SetEntry(Text("User"), kRightsFull);
    EXPECT_FALSE(rights.IsParentFolderDenied(library));
    EXPECT_FALSE(rights.IsFolderDenied(Number(root)));
    EXPECT_FALSE(rights.IsFolderDenied(4711)) << "no such folder";
    EXPECT_FALSE(rights.IsFolderDenied(0));
    EXPECT_EQ(RaisedCode([&] { rights.IsParentFolderDenied(4711); }), ToInt(HErrorCode::kObjectMissing));
}


// The gate reads the rights before the page changes a record. A store keeps the mode of its first
// open for the request, and a change in a read-only one is dropped at the commit: in a request
// that writes the libraries the gate's reads open the library for writing.
TEST_F(LibraryRightsTest, TheGatesReadsLeaveTheLibraryWritable) {
    HDBLibraryRights rights;
    OpenLibrariesForWriting();
    for (int check = 0; check < 2; ++check) {
        int32_t library = Number(MakeLibrary(check == 0 ? "Rights" : "Creator"));
        int32_t mask = -1;
        if (check == 0) rights.IsRecordRightDenied(library, kRightWrite, mask);
        else rights.GetRecordCreator(library, 1);
        HDatabase* open = services.GetOpenLibraryStore(library);
        ASSERT_NE(open, nullptr) << check;
        EXPECT_EQ(open->GetMode(), kStoreReadWrite) << check;
    }
}

}  // namespace
