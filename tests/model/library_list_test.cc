// The library list's services: entries by number, who may administer a library, the user stamp,
// the user's settings, the library iterator over a folder tree, and the app links with their
// icons written and deleted by the commit.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "model/access.h"
#include "model/app_links.h"
#include "model/folders.h"
#include "model/library_entries.h"
#include "model/library_iterator.h"
#include "objstore/object_lookups.h"
#include "server/multipart.h"
#include "tests/model/model_fixture.h"
#include "tests/support/raised_code.h"

namespace {

// A library in these tests is a bare entry in db's "Databases" list, tied to a folder by a two-way
// relation; that is enough for lookups by number, access checks and the folder walk. The tests
// change who is asking by setting users.current, and the app link fixture below builds on this
// class.
class LibraryListTest : public ModelTest {
protected:
    int32_t Id(HObject* object) { return static_cast<int32_t>(object->GetID()); }
    // A library entry named name in folder.
    HObject* Library(HDBFolder* folder, const char* name) {
        HObject* entry = store.CreateObject("Object");
        EXPECT_TRUE(AsCollection(GetChildObject(db, "Databases", kKindCollection, "List"))->Add(entry));
        entry->SetProperty("Name", name);
        // The folder's member list is made first, so that it exists when SetRelation names it.
        // Afterwards the entry leads to the folder through "Parent", and the folder lists the
        // entry under "Databases".
        GetOrCreateRelation(folder, "Databases", RelationKind::MemberList, "Parent", "Relation");
        EXPECT_EQ(AsTarget(entry)->SetRelation("Parent", folder, "Databases", RelationKind::Member), 1);
        return entry;
    }
    // Runs the iterator to its end, so whatever the caller does with it next tests its behavior
    // past the last library.
    std::vector<std::string> Walk(HDBLibraryIterator* it) {
        std::vector<std::string> names;
        while (it->HasMore()) names.push_back(it->Next()->GetProperty("Name").AsString());
        return names;
    }
};

TEST_F(LibraryListTest, EntriesAndAdministration) {
    HDBFolder* folder = CreateFolder(0, "Sales", "", nullptr);
    HObject* orders = Library(folder, "Orders");
    EXPECT_EQ(GetDatabaseEntry(Id(orders)), orders);
    EXPECT_EQ(GetDatabaseFolder(Id(orders)), folder);
    EXPECT_EQ(RaisedCode([&] { GetDatabaseEntry(987654); }), 501);

    users.current = 10;
    EXPECT_EQ(CanEditDatabaseById(Id(orders)), 1) << "no EditAccess";
    HDBAccess* edit = GetOrCreateAccessChild(orders, "EditAccess");
    // An entry that is not in force leaves the library as open as no entry at all, so user 10 may
    // still edit. Once 11 is entered below, the list counts, and user 10, who is not on it, is
    // shut out.
    edit->SetValue(99, Long(15));
    EXPECT_EQ(CanEditDatabase(orders), 1) << "not in force: guards nothing";
    edit->SetValue(11, Long(15));
    EXPECT_EQ(CanEditDatabase(orders), 0);
    users.current = 11;
    EXPECT_EQ(CanEditDatabase(orders), 1);
}

TEST_F(LibraryListTest, StampUserAndProfile) {
    HTarget* object = StoredTarget("object");
    HTarget* sato = StoredTarget("sato");
    sato->SetProperty("Name", "Sato");
    StampUser(object, "UID", "Creater", sato);
    EXPECT_EQ(object->GetProperty("UID"), Long(Id(sato)));
    EXPECT_EQ(object->GetProperty("Creater"), Text("Sato"));
    // Without a user the number is cleared instead of keeping Sato's, and the given text takes the
    // place of the name.
    StampUser(object, "UID", "Creater", nullptr, "mail import");
    EXPECT_TRUE(object->GetProperty("UID").IsEmpty());
    EXPECT_EQ(object->GetProperty("Creater"), Text("mail import"));
    // With no user argument the stamp comes from the current user, so the number and the object
    // are set together to describe the same person.
    users.current = Id(sato);
    users.currentObject = sato;
    StampUser(object, "MID", "Modifier");
    EXPECT_EQ(object->GetProperty("MID"), Long(Id(sato)));
    users.current = 0;
    users.currentObject = nullptr;
    // With nobody logged in, the stamp removes what was there: "MID" held Sato's number until this
    // call.
    StampUser(object, "MID", "Modifier");
    EXPECT_TRUE(object->GetProperty("MID").IsEmpty());
    EXPECT_TRUE(object->GetProperty("Modifier").IsEmpty());

    // users.current is still 0 from above, and settings belong to a user, so the call raises
    // instead of making any.
    EXPECT_EQ(RaisedCode([] { GetUserDBProfile(); }), 10102);
    users.current = 10;
    HObject* settings = GetUserDBProfile();
    EXPECT_EQ(profile->GetObject("DB"), settings);
    // A repeated call must give the same object, or settings written through the first pointer
    // would be missed.
    EXPECT_EQ(GetUserDBProfile(), settings);
}

// The walk has to pass an empty folder with an empty subfolder, take both libraries of "First",
// leave out "Hidden", and still go on to "Last".
TEST_F(LibraryListTest, IteratorPassesEmptyFoldersAndUnreadableBranches) {
    users.current = 10;
    HDBFolder* empty1 = CreateFolder(0, "Empty1", "", nullptr);
    CreateFolder(Id(empty1), "Empty1a", "", nullptr);
    HDBFolder* first = CreateFolder(0, "First", "", nullptr);
    Library(first, "A");
    Library(first, "B");
    HDBFolder* hidden = CreateFolder(0, "Hidden", "", nullptr);
    Library(hidden, "Secret");
    // With this entry on the folder, user 10's walk leaves out "Secret", although the library
    // itself carries no access entry.
    GetOrCreateAccess(hidden)->SetProperty("Guest", 1);
    HDBFolder* last = CreateFolder(0, "Last", "", nullptr);
    Library(last, "C");

    HDBLibraryIterator* it = NewLibraryIterator(GetRootFolder());
    // A new iterator is entered among the services' created objects and stays there, even when
    // used up, until RemoveCreatedObject takes it out.
    EXPECT_EQ(services.GetCreatedObjects().GetCount(), 1u);
    EXPECT_EQ(Walk(it), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_FALSE(it->HasMore());
    EXPECT_EQ(RaisedCode([&] { it->Next(); }), 501) << "after the last library";
    EXPECT_TRUE(RemoveCreatedObject(it));
    EXPECT_EQ(services.GetCreatedObjects().GetCount(), 0u);
    EXPECT_FALSE(RemoveCreatedObject(it)) << "already gone";

    // The starting folder holds just an empty subfolder, so HasMore is false from the outset and
    // Next raises as it does past the end.
    HDBLibraryIterator* none = NewLibraryIterator(empty1);
    EXPECT_FALSE(none->HasMore());
    EXPECT_EQ(RaisedCode([&] { none->Next(); }), 501);
}

class AppLinkTest : public LibraryListTest {
protected:
    // An upload whose temporary file holds bytes.
    std::unique_ptr<HFileItem> Upload(const char* fileName, const std::string& bytes) {
        auto item = std::make_unique<HFileItem>("Icon");
        item->m_value = fileName;
        // Here folder is the inherited directory path, not a library folder as in the tests above.
        item->m_tempPath = folder / (std::string("upload-") + fileName);
        // The stream is a temporary: it is closed at the end of this statement, so the bytes are
        // in the file before the item is returned.
        std::ofstream(item->m_tempPath, std::ios::binary) << bytes;
        return item;
    }
    // The file is named by the link's number alone; the uploaded name is kept in the link's
    // "ImageFile".
    std::string IconPath(uint32_t id) { return programDirectory + "tva/file/DB/icons/" + std::to_string(id); }
};

TEST_F(AppLinkTest, AddChecksNamesAndSchemes) {
    HObject* links = GetAppLinks();
    ASSERT_NE(AsCollection(links), nullptr);
    // Code 0 means that nothing is raised: a missing name or address is turned down quietly with
    // the number 0, while a script address raises 14005.
    struct {
        const char* what;
        HDBAppLinkForm form;
        int32_t code;
    } refused[] = {
        {"empty name", {"", "http://a"}, 0},
        {"empty address", {"A", ""}, 0},
        {"script address", {"A", "javascript:alert(1)"}, 14005},
        {"script icon address", {"A", "http://a", false, " JavaScript:x"}, 14005},
    };
    for (const auto& r : refused) {
        // Starts at 1 so that a returned 0 can be told from a call that assigned nothing.
        uint32_t id = 1;
        EXPECT_EQ(RaisedCode([&] { id = AddAppLink(links, r.form); }), r.code) << r.what;
        if (r.code == 0) {
            EXPECT_EQ(id, 0u) << r.what;
        }
        EXPECT_EQ(AsCollection(links)->GetCount(), 0) << r.what << ": nothing made";
    }
    uint32_t id = AddAppLink(links, {"Mail", "mailto:a@b", true, "icons/mail.png"});
    HObject* link = GetListItemById(links, static_cast<int32_t>(id), kKindTarget);
    EXPECT_EQ(link->GetProperty("Name"), Text("Mail"));
    EXPECT_EQ(link->GetProperty("IsNewWindow"), Long(1));
    EXPECT_EQ(link->GetProperty("ImageURL"), Text("icons/mail.png"));
    EXPECT_STREQ(AsPersist(link)->GetClassTag(), "HDBAppLink");

    // The addresses are checked before anything is written, so the valid new "Url" is not stored
    // either.
    EXPECT_EQ(RaisedCode([&] { UpdateAppLink(links, id, {"Mail", "http://x", false, "javascript:y"}); }), 14005);
    EXPECT_EQ(link->GetProperty("Url"), Text("mailto:a@b")) << "nothing changed";
    UpdateAppLink(links, id, {"Mail 2", "http://x", false, nullptr});
    EXPECT_EQ(link->GetProperty("Name"), Text("Mail 2"));
    EXPECT_TRUE(link->GetProperty("ImageURL").IsEmpty()) << "no icon address: removed";
    UpdateAppLink(links, id, {"", "http://y"});
    EXPECT_EQ(link->GetProperty("Url"), Text("http://x")) << "an empty name changes nothing";
    EXPECT_EQ(RaisedCode([&] { UpdateAppLink(links, 987654, {"A", "http://a"}); }), 501);
    RemoveAppLink(links, id);
    EXPECT_EQ(AsCollection(links)->GetCount(), 0);
    EXPECT_EQ(RaisedCode([&] { RemoveAppLink(links, id); }), 501);
}

// Each test is one request: its commit runs the queued icon writes and deletions once.
TEST_F(AppLinkTest, IconUploadIsWrittenByTheCommit) {
    HObject* links = GetAppLinks();
    auto upload = Upload("logo.png", "PNG1");
    HDBAppLinkForm form{"Top", "http://a"};
    // The form holds a plain pointer; the local upload keeps owning the item and outlives the
    // form's use of it.
    form.upload = upload.get();
    uint32_t id = AddAppLink(links, form);
    HObject* link = GetListItemById(links, static_cast<int32_t>(id), kKindTarget);
    EXPECT_EQ(link->GetProperty("ImageFile"), Text("logo.png"));
    EXPECT_FALSE(std::filesystem::exists(IconPath(id))) << "written only at the commit";
    ASSERT_EQ(RaisedCode([&] { services.GetFileActions().RunQueuedItems(); }), 0);
    EXPECT_EQ(ReadFileBytes(IconPath(id)), "PNG1");
}

// One link keeps its icon, one gets a new file and one drops its file, all in a single run of the
// queue, so that an action for one link cannot go unnoticed when it touches another.
TEST_F(AppLinkTest, IconReplacedOrDeletedByTheCommit) {
    HObject* links = GetAppLinks();
    uint32_t kept = AddAppLink(links, {"Kept", "http://a"});
    uint32_t replaced = AddAppLink(links, {"Replaced", "http://a"});
    uint32_t removed = AddAppLink(links, {"Removed", "http://a"});
    for (uint32_t id : {kept, replaced, removed}) {
        ASSERT_EQ(MakeDirectory((programDirectory + "tva/file/DB/icons").c_str(), 1), 1);
        // The old icons are written by hand, since uploading them would need a run of the queue
        // before the one under test.
        std::ofstream(IconPath(id)) << "OLD";
        GetListItemById(links, static_cast<int32_t>(id), 0)->SetProperty("ImageFile", "old.png");
    }
    // Neither an upload nor removeImageFile is set, which must leave both the file and "ImageFile"
    // as they are.
    UpdateAppLink(links, kept, {"Kept", "http://b"});
    auto upload = Upload("new.gif", "GIF2");
    HDBAppLinkForm form{"Replaced", "http://a"};
    form.upload = upload.get();
    UpdateAppLink(links, replaced, form);
    HDBAppLinkForm drop{"Removed", "http://a"};
    drop.removeImageFile = true;
    UpdateAppLink(links, removed, drop);
    // The property goes at once, but the file waits for the queue.
    EXPECT_TRUE(GetListItemById(links, static_cast<int32_t>(removed), 0)->GetProperty("ImageFile").IsEmpty());
    EXPECT_TRUE(std::filesystem::exists(IconPath(removed))) << "deleted only at the commit";

    ASSERT_EQ(RaisedCode([&] { services.GetFileActions().RunQueuedItems(); }), 0);
    EXPECT_EQ(ReadFileBytes(IconPath(kept)), "OLD");
    EXPECT_EQ(GetListItemById(links, static_cast<int32_t>(kept), 0)->GetProperty("ImageFile"), Text("old.png"));
    EXPECT_EQ(ReadFileBytes(IconPath(replaced)), "GIF2");
    EXPECT_EQ(GetListItemById(links, static_cast<int32_t>(replaced), 0)->GetProperty("ImageFile"), Text("new.gif"));
    EXPECT_FALSE(std::filesystem::exists(IconPath(removed)));
}

}  // namespace
