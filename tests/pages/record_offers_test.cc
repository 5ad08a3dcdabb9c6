// What the record pages offer a visitor ("Database"."CanEdit") against what their gates let him
// do ("System"."Access" ... "Record"), over a library's real rights and records.
#include <string>

#include "model/access.h"
#include "model/folders.h"
#include "model/library_store.h"
#include "model/records.h"
#include "tests/pages/users_fixture.h"

namespace {

// A library with a record of Hanako's (1), one of Taro's (2) and one nobody made (3), on an
// installation past its first visit.
class RecordOffersTest : public pagetest::UsersPageTest {
protected:
    void SetUp() override {
        UsersPageTest::SetUp();
        MakeUsersStore({{"Hanako", "hanako", "pw", ""}, {"Taro", "taro", "pw", ""}});
        WriteFileBytes(program + "tva/data/dbadmin", Digest("boss") + ":0\r\n");
        process.system.OpenForWriting(StoreWriteSlot::Libraries);
        HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
        entry->SetProperty("Name", "Shared");
        library = static_cast<int32_t>(entry->GetID());
        HObject* inner = CreateDatabaseInner(entry);
        for (int32_t creator : {ids["Hanako"], ids["Taro"], 0})
            CreateRecordInDatabase(inner, 0)->SetProperty("UID", LongValue(creator));
    }
    // The library's record rights: everybody, logged-in users, guests, and the creator's mask.
    void SetRights(int32_t all, int32_t user, int32_t guest, int32_t creator) {
        HDBAccess* access = GetOrCreateAccess(GetDatabaseInner(library, false));
        access->SetProperty("All", LongValue(all));
        access->SetProperty("User", LongValue(user));
        access->SetProperty("Guest", LongValue(guest));
        access->SetProperty("Creator", LongValue(creator));
    }
    void LogIn(const char* name) {
        if (*name == '\0') process.system.SetLoginUser(nullptr, "");
        else process.system.SetLoginUser(User(name), Digest("pw"));
    }
    pagetest::Arguments Library() { return {{"DID", LongValue(library)}}; }
    // Whether the page is offered the action: "Database"."CanEdit" with the right and record.
    bool Offered(const std::string& right, int32_t record) {
        const std::string call = "'$a = $Command.Database.CanEdit $DID \"" + right + "\" " + std::to_string(record);
        pagetest::PageResult r = Run(call + "\n[$a]", Library());
        EXPECT_EQ(r.error, 0) << right;
        return r.page.find("[1]") != std::string::npos;
    }
    // Whether the gate of the page that does it lets the visitor through.
    bool Passes(const std::string& right, int32_t record) {
        std::string call = "'$System.Access \"" + right + "\" \"Record\"";
        if (right != "Create") call += " " + std::to_string(record);
        pagetest::PageResult r = Run(call + "\npassed\n", Library());
        return r.error == 0 && r.pageName.empty() && r.page.find("passed") != std::string::npos;
    }

    int32_t library = 0;
};

// Full rights, reading only, creators changing their own records, and a library open to guests
// for reading: each visitor is offered exactly what the gate then lets through.
TEST_F(RecordOffersTest, OffersMatchTheGate) {
    struct Rights {
        int32_t all, user, guest, creator;
    };
    const Rights full{15, 0, 0, 0}, readOnly{1, 0, 0, 0}, creatorOnly{1, 0, 0, 15}, guestsRead{0, 15, 1, 0};
    struct Case {
        const char* what;
        Rights rights;
        const char* visitor;  // "": a guest
        const char* right;
        int32_t record;
        bool allowed;
    } cases[] = {
        {"full: change", full, "Hanako", "Write", 2, true},
        {"full: add", full, "Hanako", "Create", 0, true},
        {"full: delete", full, "Hanako", "Delete", 2, true},
        {"full: a guest changes", full, "", "Write", 1, true},
        {"read-only: change", readOnly, "Hanako", "Write", 1, false},
        {"read-only: add", readOnly, "Hanako", "Create", 0, false},
        {"read-only: delete", readOnly, "Hanako", "Delete", 1, false},
        {"creator: his own record", creatorOnly, "Hanako", "Write", 1, true},
        {"creator: deletes his own", creatorOnly, "Hanako", "Delete", 1, true},
        {"creator: another's record", creatorOnly, "Hanako", "Write", 2, false},
        {"creator: deletes another's", creatorOnly, "Hanako", "Delete", 2, false},
        {"creator: nobody's record", creatorOnly, "Hanako", "Write", 3, false},
        {"creator: adding is no creator's", creatorOnly, "Hanako", "Create", 0, false},
        {"creator: a guest is nobody's creator", creatorOnly, "", "Write", 3, false},
        {"guests read: a guest changes", guestsRead, "", "Write", 1, false},
        {"guests read: a guest adds", guestsRead, "", "Create", 0, false},
        {"guests read: a guest deletes", guestsRead, "", "Delete", 1, false},
        {"guests read: a user changes", guestsRead, "Taro", "Write", 1, true},
        {"guests read: a user adds", guestsRead, "Taro", "Create", 0, true},
    };
    for (const Case& c : cases) {
        SetRights(c.rights.all, c.rights.user, c.rights.guest, c.rights.creator);
        LogIn(c.visitor);
        EXPECT_EQ(Passes(c.right, c.record), c.allowed) << "gate: " << c.what;
        EXPECT_EQ(Offered(c.right, c.record), c.allowed) << "offer: " << c.what;
    }
}

// A library that is not there and a right the gate does not know are never offered.
TEST_F(RecordOffersTest, NothingOfferedForAMissingLibraryOrAnUnknownRight) {
    SetRights(15, 0, 0, 0);
    LogIn("Hanako");
    EXPECT_TRUE(Offered("Write", 1));
    EXPECT_FALSE(Offered("Design", 1));
    EXPECT_FALSE(Offered("", 1));
    pagetest::PageResult r = Run("'$a = $Command.Database.CanEdit 9999 \"Write\" 1\n[$a]");
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.page.find("[1]"), std::string::npos);
}

}  // namespace
