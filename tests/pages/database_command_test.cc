// "Database" through a template: the checks before a library is created or its managers saved.
#include <string>
#include <vector>

#include "model/access.h"
#include "model/folders.h"
#include "model/fields.h"
#include "model/index_rebuild.h"
#include "model/library_entries.h"
#include "model/records.h"
#include "model/library_store.h"
#include "tests/model/user_table.h"
#include "tests/pages/page_fixture.h"

namespace {

class DatabaseCommandTest : public pagetest::PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        MakeMainRoot();
        process.system.OpenForWriting(StoreWriteSlot::Libraries);
        HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
        entry->SetProperty("Name", "Library");
        library = static_cast<int32_t>(entry->GetID());
        inner = CreateDatabaseInner(entry);
        sub = static_cast<int32_t>(CreateFolder(0, "Sub", "", "")->GetID());
    }
    int32_t Call(const char* method, const pagetest::Arguments& args) {
        return Run(std::string("'$a = $Command.Database.") + method + "\n", args).error;
    }
    HDBAccess* Managers() { return GetAccessChild(GetDatabaseEntry(library), "EditAccess"); }
    void AddRecord(int32_t fid, const char* text) {
        HRecord* record = CreateRecordInDatabase(GetDatabaseInner(library, false), 0);
        record->SetValue(fid, TextValue(text));
    }
    HObject* inner = nullptr;
    int32_t sub = 0, library = 0;
};

TEST_F(DatabaseCommandTest, CheckNamesChecksTheLibraryNameInItsFolderAndTheFieldNames) {
    struct Case {
        const char* why;
        pagetest::Arguments args;
        int32_t code;
    };
    const std::vector<Case> cases = {
        {"a free name, field names differing in case",
         {{"Name", TextValue("  New  ")}, {"Cols", LongValue(2)}, {"Name1", TextValue("a")}, {"Name2", TextValue("A")}},
         0},
        {"field names alike once trimmed",
         {{"Name", TextValue("New")}, {"Cols", LongValue(3)}, {"Name1", TextValue("a")}, {"Name2", TextValue("b")},
          {"Name3", TextValue(" a ")}},
         13763},
        {"an empty field name", {{"Name", TextValue("New")}, {"Cols", LongValue(1)}, {"Name1", TextValue(" ")}}, 10204},
        {"a field past Cols is not read", {{"Name", TextValue("New")}, {"Cols", LongValue(1)}, {"Name1", TextValue("a")}},
         0},
        {"the name of a library of the folder", {{"Name", TextValue(" Library ")}}, 13701},
        {"the name of a sub-folder of the folder", {{"Name", TextValue("Sub")}}, 13701},
        {"a blank library name", {{"Name", TextValue("   ")}}, 10204},
        {"an unknown folder", {{"ID", LongValue(9999)}, {"Name", TextValue("New")}}, 501},
    };
    for (const Case& c : cases) EXPECT_EQ(Call("CheckNames", c.args), c.code) << c.why;
    EXPECT_EQ(Call("CheckNames", {{"ID", LongValue(sub)}, {"Name", TextValue("Library")}}), 0)
        << "the name is free in another folder";
}

TEST_F(DatabaseCommandTest, CheckManagerKeepsTheCurrentUserOrTheGuestAManager) {
    HUserTable users;
    users.users = {7, 8};
    users.AddGroup(20, {7});
    users.AddGroup(21, {8});
    struct Case {
        const char* why;
        int32_t user;
        pagetest::Arguments args;
        int32_t code;
    };
    const std::vector<Case> cases = {
        {"a guest removing the guest", 0, {{"Guest", LongValue(0)}, {"User", LongValue(1)}}, 13784},
        {"a guest keeping the guest", 0, {{"Guest", LongValue(1)}}, 0},
        {"everyone a manager: no check", 0, {{"All", LongValue(1)}}, 0},
        {"a user named by nothing", 7, {{"Guest", LongValue(1)}, {"8", LongValue(1)}}, 13784},
        {"a user kept by every user", 7, {{"User", LongValue(1)}}, 0},
        {"a user kept by his number", 7, {{"7", LongValue(1)}}, 0},
        {"a user kept by his group", 7, {{"20", LongValue(1)}}, 0},
        {"another user's group does not keep him", 7, {{"21", LongValue(1)}}, 13784},
        {"everyone a manager for a user", 7, {{"All", LongValue(1)}}, 0},
    };
    for (const Case& c : cases) {
        users.current = c.user;
        EXPECT_EQ(Call("CheckManager", c.args), c.code) << c.why;
    }
}

TEST_F(DatabaseCommandTest, SetManagerRefillsTheManagersAndRefusesALockout) {
    HUserTable users;
    users.users = {7, 8};
    users.AddGroup(20, {7});
    users.current = 7;
    const pagetest::Arguments did = {{"DID", LongValue(library)}};
    auto with = [&](pagetest::Arguments more) {
        more.insert(more.begin(), did.begin(), did.end());
        return more;
    };
    struct Case {
        const char* why;
        pagetest::Arguments args;
        int32_t code;
    };
    const std::vector<Case> cases = {
        {"everyone", with({{"All", LongValue(15)}}), 0},
        {"nobody named", with({}), 13774},
        {"only another user", with({{"8", LongValue(15)}}), 13784},
        {"only another user, by an administrator's page", with({{"8", LongValue(15)}, {"Admin", TextValue("1")}}), 0},
        {"the user through his group", with({{"20", LongValue(15)}}), 0},
        {"the user with less than full rights", with({{"7", LongValue(7)}, {"8", LongValue(15)}}), 13784},
        {"an unknown library", {{"DID", LongValue(9999)}, {"All", LongValue(15)}}, 501},
    };
    for (const Case& c : cases) EXPECT_EQ(Call("SetManager", c.args), c.code) << c.why;

    // The form replaces the managers: an entry it leaves out is gone.
    ASSERT_EQ(Call("SetManager", with({{"7", LongValue(15)}, {"8", LongValue(15)}})), 0);
    ASSERT_EQ(Call("SetManager", with({{"7", LongValue(15)}})), 0);
    HDBAccess* managers = Managers();
    ASSERT_NE(managers, nullptr);
    EXPECT_EQ(managers->GetValue(7).AsInt(), 15);
    EXPECT_TRUE(managers->GetValue(8).IsEmpty());
    EXPECT_EQ(managers->IsDenied(kRightsFull), 0);
    users.current = 8;
    EXPECT_NE(managers->IsDenied(kRightsFull), 0);
}

TEST_F(DatabaseCommandTest, CheckIndexFindsARecordMissingFromAnIndexAndRepairIndexMendsIt) {
    int32_t fid = static_cast<int32_t>(CreateField(inner, FieldType::kString)->GetID());
    for (const char* text : {"a", "b", "c"}) AddRecord(fid, text);
    RebuildFieldIndex(LibraryAccessOf(library), fid);
    const std::string lib = std::to_string(library), field = std::to_string(fid);
    auto check = [&](const std::string& args) {
        return Run("'$a = $Command.Database.CheckIndex " + args + "\n[$a]\n");
    };
    EXPECT_EQ(check(lib).page, "[1]\n");
    EXPECT_EQ(check(lib + " " + field).page, "[1]\n");

    AddRecord(fid, "d");  // entered in no index: the index is short of one record
    EXPECT_EQ(check(lib).page, "[]\n");
    EXPECT_EQ(check(lib + " " + field).page, "[]\n");
    EXPECT_EQ(check(lib + " 9999").error, 501);

    EXPECT_EQ(Run("'$a = $Command.Database.RepairIndex " + lib + "\n").error, 0);
    EXPECT_EQ(check(lib).page, "[1]\n");
    EXPECT_EQ(GetFieldById(GetDatabaseInner(library, false), fid)->GetObject("Index")->GetProperty("Count").AsInt(), 4);
}

TEST_F(DatabaseCommandTest, SetGeneralRenamesAndMovesInsideTheFolderRules) {
    HDBDatabase* other = CreateDatabaseEntry(GetRootFolder());
    other->SetProperty("Name", "Other");
    HDBFolder* closed = CreateFolder(0, "Closed", "", "");
    GetOrCreateAccess(closed);  // rights that name nobody
    CreateDatabaseEntry(GetFolder(sub))->SetProperty("Name", "Taken");
    auto set = [&](pagetest::Arguments more) {
        more.emplace(more.begin(), "DID", LongValue(library));
        return Call("SetGeneral", more);
    };
    auto folderId = [&] { return static_cast<int32_t>(GetDatabaseFolder(library)->GetID()); };
    const int32_t root = static_cast<int32_t>(GetRootFolder()->GetID());
    struct Case {
        const char* why;
        pagetest::Arguments args;
        int32_t code;
    };
    const std::vector<Case> cases = {
        {"its own name", {{"Name", TextValue("Library")}}, 0},
        {"the folder it is in as PID: no move", {{"Name", TextValue("Library")}, {"PID", LongValue(root)}}, 0},
        {"another library's name in its folder", {{"Name", TextValue("Other")}}, 13701},
        {"a blank name", {{"Name", TextValue("  ")}}, 10204},
        {"into a folder whose rights name nobody", {{"Name", TextValue("Library")}, {"PID", LongValue(static_cast<int32_t>(closed->GetID()))}},
         13791},
        {"into a folder holding the name", {{"Name", TextValue("Taken")}, {"PID", LongValue(sub)}}, 13701},
        {"an unknown folder", {{"Name", TextValue("Library")}, {"PID", LongValue(9999)}}, 501},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(set(c.args), c.code) << c.why;
        EXPECT_EQ(folderId(), root) << c.why;
    }
    EXPECT_EQ(Call("SetGeneral", {{"DID", LongValue(9999)}, {"Name", TextValue("x")}}), 501);

    ASSERT_EQ(set({{"Name", TextValue(" Moved ")},
                   {"Memo", TextValue("memo")},
                   {"MemoHtml", TextValue("<b onclick=\"x()\">bold</b><script>alert(1)</script>")},
                   {"PID", LongValue(sub)}}),
              0);
    EXPECT_EQ(folderId(), sub);
    HObject* entry = GetDatabaseEntry(library);
    HObject* content = GetDatabaseInner(library, false);
    EXPECT_EQ(std::string(entry->GetProperty("Name").AsString()), "Moved");
    EXPECT_EQ(std::string(content->GetProperty("Name").AsString()), "Moved");
    EXPECT_EQ(std::string(content->GetProperty("Memo").AsString()), "memo");
    std::string html = content->GetProperty("MemoHtml").AsString();
    EXPECT_NE(html.find("bold"), std::string::npos) << html;
    EXPECT_EQ(html.find("script"), std::string::npos) << html;
    EXPECT_EQ(html.find("onclick"), std::string::npos) << html;
}

}  // namespace
