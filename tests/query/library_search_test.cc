// The library search: slices cut by a fake clock (the resume number and the draft file's
// bytes), terms over "Name" and "Memo", the records route, folder and record rights, "LibCount"
// of a whole-branch search, resume libraries gone from the scope, draft keys that try to leave the
// draft folder, and the searcher's state belonging to the request.
#include "query/library_search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/access.h"
#include "model/fields.h"
#include "model/library_entries.h"
#include "model/records.h"
#include "query/search_conditions.h"
#include "query/value_getters.h"
#include "server/drafts.h"
#include "tests/model/model_fixture.h"
#include "tests/support/raised_code.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<int32_t> Found(HDBLibrarySearchDraft& draft) {
    std::vector<int32_t> ids;
    HVector* dids = AsVector(draft.GetObject("dids"));
    for (HVectorIterator* it = dids->GetIterator(); it->HasMore();) ids.push_back(it->Next().AsInt());
    return ids;
}

}  // namespace

// The root holds "Apple pie" (memo "sweet"), "Plum" (memo "Apple season") and "Archive", whose
// records the user may not read; folder "Open" holds "Recipes", whose record mentions cherries;
// folder "Closed", which the user may not read, holds "Apple store": a whole-branch walk does
// not enter it, and a walk of its own libraries examines "Apple store" without finding it. One
// more library is in the library list but in no folder's list.
class LibrarySearchTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        HDBValueGetterFactory::Slot::Install(&getters);
        HDBConditionFactory::Install(&conditions);
        users.current = 10;
        // The request's login user, who makes the draft keys (Key).
        loginUser = store.CreateObject("Object");
        ASSERT_EQ(store.SetRootChild("LoginUser", loginUser), 1);
        LogIn(loginUser);
        applePie = Library(GetRootFolder(), "Apple pie", "sweet");
        plum = Library(GetRootFolder(), "Plum", "Apple season");
        archive = Library(GetRootFolder(), "Archive", "old cherry records");
        HDBFolder* open = CreateFolder(0, "Open", "", "");
        recipes = Library(open, "Recipes", "");
        HDBFolder* closed = CreateFolder(0, "Closed", "", "");
        closedFolder = Number(closed);
        appleStore = Library(closed, "Apple store", "");
        GetOrCreateAccess(closed)->SetProperty("User", Long(0));
        ASSERT_EQ(CanRead(closed), 0);
        // A record with "cherry" in "Recipes" and in "Archive"; "Archive" hides its records.
        for (int32_t library : {recipes, archive}) {
            HObject* inner = GetDatabaseInner(library, false);
            HDBField* text = CreateField(inner, FieldType::kString);
            CreateRecordInDatabase(inner, 0)->SetValue(Number(text), Text("black cherry jam"));
        }
        GetOrCreateAccess(GetDatabaseInner(archive, false))->SetProperty("All", Long(kRightCreate));
        GetOrCreateAccessChild(GetDatabaseEntry(archive), "EditAccess")->SetProperty("All", Long(kRightRead));
        ASSERT_EQ(CanReadRecordsOfDatabase(archive, true), 0);
        // The walk closes each library's store without committing, as a search request that
        // changes no library may.
        for (int32_t library : {recipes, archive}) ReleaseDatabase(library);
        // In the library list only.
        HDBDatabase* stray = CreateDatabaseEntry(GetRootFolder());
        AsCollection(AsTarget(GetRootFolder())->FindRelation("Databases", RelationKind::MemberList))->Remove(stray);
        searcher().SetClock([this] { return now; });
    }
    void TearDown() override {
        services.GetCreatedObjects().Clear();
        HDBConditionFactory::Install(nullptr);
        HDBValueGetterFactory::Slot::Install(nullptr);
        ModelTest::TearDown();
    }
    int32_t Library(HObject* folder, const char* name, const char* memo) {
        OpenLibrariesForWriting();
        HDBDatabase* entry = CreateDatabaseEntry(folder);
        entry->SetProperty("Name", name);
        entry->SetProperty("Memo", memo);
        CreateDatabaseInner(entry);
        ReleaseDatabase(Number(entry));
        return Number(entry);
    }
    HDBLibrarySearcher& searcher() { return GetLibrarySearcher(); }
    // A new request: the searcher and the drafts of the one before are gone.
    void NextRequest() {
        services.GetCreatedObjects().Clear();
        searcher().SetClock([this] { return now; });
    }
    // A key of the current slot that the login user made.
    std::string Key(const char* rest) {
        return std::to_string(services.GetDraftContext().GetCurrentSlot()) + rest + "-u" +
               std::to_string(loginUser->GetID());
    }
    HPersist* loginUser = nullptr;
    std::string PathOf(const std::string& key) {
        DraftKey k(services.GetDraftContext(), key.c_str());
        std::string path;
        EXPECT_TRUE(k.GetFilePath(path));
        return path;
    }
    static HDBLibrarySearchScope Scope(bool branch, bool records, bool names, bool memos, int32_t folder = 0) {
        HDBLibrarySearchScope scope;
        scope.folderId = folder != 0 ? folder : Number(GetRootFolder());
        scope.wholeBranch = branch;
        scope.records = records;
        scope.names = names;
        scope.descriptions = memos;
        return scope;
    }

    HDBValueGetterFactory getters;
    HDBSearchConditionFactory conditions;
    time_t now = 1000;
    int32_t applePie = 0, plum = 0, archive = 0, recipes = 0, appleStore = 0, closedFolder = 0;
};

TEST_F(LibrarySearchTest, WhatEachRouteFinds) {
    const struct {
        const char* name;
        const char* text;
        bool branch, records, names, memos;
        std::vector<const int32_t*> found;
        int32_t examined;
        const int32_t* folder = nullptr;
    } cases[] = {
        {"a name", "apple", true, false, true, false, {&applePie}, 4},
        {"a name or a memo", "APPLE", true, false, true, true, {&applePie, &plum}, 4},
        {"terms spread over name and memo", "plum season", true, false, true, true, {&plum}, 4},
        {"terms spread, names only", "plum season", true, false, true, false, {}, 4},
        {"a quoted term", "\"apple season\"", true, false, false, true, {&plum}, 4},
        {"records, readable only", "cherry", true, true, false, false, {&recipes}, 4},
        // The name route finds "Archive" although its records are hidden.
        {"memo or records", "cherry", true, true, true, true, {&archive, &recipes}, 4},
        {"the root's own libraries", "apple", false, false, true, true, {&applePie, &plum}, 3},
        {"a hidden folder's own libraries", "apple", false, true, true, true, {}, 1, &closedFolder},
        {"no route", "apple", true, false, false, false, {}, 0},
    };
    for (const auto& c : cases) {
        NextRequest();
        const std::string key = Key(std::string("-w").append(std::to_string(&c - cases)).c_str());
        const HDBLibrarySearchScope scope = Scope(c.branch, c.records, c.names, c.memos, c.folder ? *c.folder : 0);
        EXPECT_EQ(searcher().Start(c.text, key.c_str(), scope), 0) << c.name;
        std::vector<int32_t> expected;
        for (const int32_t* id : c.found) expected.push_back(*id);
        HDBLibrarySearchDraft* draft = GetLibrarySearchDraft(key.c_str());
        EXPECT_EQ(Found(*draft), expected) << c.name;
        EXPECT_EQ(draft->GetCount(), c.examined) << c.name;
        if (c.examined == 0) {
            EXPECT_FALSE(std::filesystem::exists(PathOf(key))) << "a search without a route changes nothing";
        }
    }
}

TEST_F(LibrarySearchTest, LibCountOfAWholeBranchFromTheRootCountsTheLibraryList) {
    const std::string key = Key("-count");
    searcher().Start("x", key.c_str(), Scope(true, false, true, false));
    EXPECT_EQ(GetLibrarySearchDraft(key.c_str())->GetProperty("LibCount").AsInt(), 6);
    EXPECT_EQ(GetLibrarySearchDraft(key.c_str())->GetProperty("Count").AsInt(), 4);
    NextRequest();
    const std::string own = Key("-own");
    searcher().Start("x", own.c_str(), Scope(false, false, true, false));
    EXPECT_EQ(GetLibrarySearchDraft(own.c_str())->GetLibCount(), 3);
    NextRequest();
    const int32_t openFolder = Number(GetDatabaseFolder(recipes));
    searcher().Start("x", own.c_str(), Scope(true, false, true, false, openFolder));
    EXPECT_EQ(GetLibrarySearchDraft(own.c_str())->GetLibCount(), 1);
    EXPECT_EQ(RaisedCode([&] { searcher().Start("x", own.c_str(), Scope(true, false, true, false, 9999)); }),
              ToInt(HErrorCode::kObjectMissing));
}

// The clock moves one second each time the walk reads it: a slice examines five libraries and
// stops at the sixth reading.
TEST_F(LibrarySearchTest, SlicesStopAfterFiveSecondsAndResumeWhereTheyStopped) {
    int32_t reads = 0;
    searcher().SetClock([&] { return now + reads++; });
    // More libraries at the root, so that the walk outlasts a slice.
    std::vector<int32_t> more;
    for (const char* name : {"Apple 1", "Apple 2", "Apple 3"}) more.push_back(Library(GetRootFolder(), name, ""));
    const std::string key = Key("-slices");
    // Walk order, by number: Apple pie, Plum, Archive, Recipes, Apple 1, Apple 2, Apple 3.
    const int32_t resume = searcher().Start("apple", key.c_str(), Scope(true, false, true, true));
    EXPECT_EQ(resume, more[1]);
    const std::string first = "9\n5\n" + std::to_string(applePie) + "\n" + std::to_string(plum) + "\n" +
                              std::to_string(more[0]) + "\n";
    EXPECT_EQ(ReadFile(PathOf(key)), first);

    NextRequest();
    reads = 0;
    searcher().SetClock([&] { return now + 100 + reads++; });
    EXPECT_EQ(searcher().Continue("apple", resume, key.c_str(), Scope(true, false, true, true)), 0);
    const std::string second =
        "9\n7\n" + first.substr(4) + std::to_string(more[1]) + "\n" + std::to_string(more[2]) + "\n";
    EXPECT_EQ(ReadFile(PathOf(key)), second);

    // A resume number after every library of the scope examines nothing and saves the draft as
    // it was.
    NextRequest();
    EXPECT_EQ(searcher().Continue("apple", 9999, key.c_str(), Scope(true, false, true, true)), 0);
    EXPECT_EQ(ReadFile(PathOf(key)), second);
}

// A library whose store cannot be opened (cut short) is not searched, not even by a name or memo
// that matches, and the draft names it as not searched, also across the slices that follow; the
// libraries after it are searched as ever.
TEST_F(LibrarySearchTest, ALibraryThatCannotBeOpenedIsNamedAsNotSearched) {
    int32_t reads = 0;
    searcher().SetClock([&] { return now + reads++; });
    std::vector<int32_t> more;
    for (const char* name : {"Apple 1", "Apple 2", "Apple 3"}) more.push_back(Library(GetRootFolder(), name, ""));
    services.CloseLibraryStore(plum);
    const std::string store = GetStoreFilePath(plum);
    ASSERT_GT(std::filesystem::file_size(store), 3000u);
    std::filesystem::resize_file(store, 3000);
    const std::string key = Key("-unopened");
    const int32_t resume = searcher().Start("apple", key.c_str(), Scope(true, false, true, true));
    EXPECT_EQ(resume, more[1]);
    EXPECT_EQ(ReadFile(PathOf(key)), "9\n5\n" + std::to_string(applePie) + "\n" + std::to_string(more[0]) + "\n-" +
                                         std::to_string(plum) + "\n");

    NextRequest();
    reads = 0;
    searcher().SetClock([&] { return now + 100 + reads++; });
    EXPECT_EQ(searcher().Continue("apple", resume, key.c_str(), Scope(true, false, true, true)), 0);
    HDBLibrarySearchDraft* draft = GetLibrarySearchDraft(key.c_str());
    EXPECT_EQ(Found(*draft), (std::vector<int32_t>{applePie, more[0], more[1], more[2]}));
    std::vector<int32_t> unsearched;
    HVector* named = AsVector(draft->GetObject("unsearched"));
    for (HVectorIterator* it = named->GetIterator(); it->HasMore();) unsearched.push_back(it->Next().AsInt());
    EXPECT_EQ(unsearched, std::vector<int32_t>{plum});
}

// A continuation whose draft holds no search (its file gone) cannot know where it stopped: it
// starts again and examines the whole scope, whatever resume number it was given.
TEST_F(LibrarySearchTest, AContinuationWithoutItsDraftStartsAgain) {
    const HDBLibrarySearchScope scope = Scope(true, false, true, false);
    for (int32_t resume : {9999, recipes}) {
        const std::string key = Key(("-again" + std::to_string(resume)).c_str());
        EXPECT_EQ(searcher().Continue("apple", resume, key.c_str(), scope), 0);
        EXPECT_EQ(GetLibrarySearchDraft(key.c_str())->GetCount(), 4) << resume;
        EXPECT_EQ(GetLibrarySearchDraft(key.c_str())->GetLibCount(), 6) << resume;
        EXPECT_EQ(Found(*GetLibrarySearchDraft(key.c_str())), std::vector<int32_t>{applePie}) << resume;
    }
}

// The library a continuation resumes at is changed between two slices: deleted, moved into a
// folder the visitor cannot read, or its folder's rights taken away. The continuation still
// examines every library after it, and finds the match of the last one.
TEST_F(LibrarySearchTest, AContinuationGoesOnWhateverBecameOfItsResumeLibrary) {
    enum class Change { kDeleted, kMovedToClosed, kRightsTaken };
    const struct {
        const char* name;
        Change change;
    } cases[] = {
        {"resume library deleted", Change::kDeleted},
        {"moved into a folder the visitor cannot read", Change::kMovedToClosed},
        {"its folder's rights taken away", Change::kRightsTaken},
    };
    auto members = [](HObject* folder) {
        return AsCollection(AsTarget(folder)->FindRelation("Databases", RelationKind::MemberList));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NextRequest();
        int32_t reads = 0;
        searcher().SetClock([&] { return now + reads++; });
        // Walk order (by number): Apple pie, Plum, Archive, Recipes, the five of "Middle", then
        // "Apple late"; a slice examines five.
        OpenLibrariesForWriting();
        const std::string round = std::to_string(&c - cases);
        HDBFolder* middle = CreateFolder(0, ("Middle " + round).c_str(), "", "");
        std::vector<int32_t> more;
        for (const char* name : {"One", "Two", "Three", "Four", "Five"}) more.push_back(Library(middle, name, ""));
        HDBFolder* lateFolder = CreateFolder(0, ("Late " + round).c_str(), "", "");
        const int32_t late = Library(lateFolder, "Apple late", "");
        const std::string key = Key(("-change" + round).c_str());
        const HDBLibrarySearchScope scope = Scope(true, false, true, false);
        const int32_t resume = searcher().Start("apple", key.c_str(), scope);
        ASSERT_EQ(resume, more[1]);

        OpenLibrariesForWriting();
        switch (c.change) {
            case Change::kDeleted: members(middle)->Remove(GetDatabaseEntry(resume)); break;
            case Change::kMovedToClosed:
                members(middle)->Remove(GetDatabaseEntry(resume));
                members(GetFolder(closedFolder))->Add(GetDatabaseEntry(resume));
                break;
            case Change::kRightsTaken: GetOrCreateAccess(middle)->SetProperty("User", Long(0)); break;
        }

        NextRequest();
        searcher().SetClock([&] { return now + 100; });
        EXPECT_EQ(searcher().Continue("apple", resume, key.c_str(), scope), 0);
        EXPECT_EQ(Found(*GetLibrarySearchDraft(key.c_str())), (std::vector<int32_t>{applePie, late}));

        // Out of the way of the next case.
        OpenLibrariesForWriting();
        for (HDBFolder* folder : {middle, lateFolder}) GetOrCreateAccess(folder)->SetProperty("User", Long(0));
    }
}

TEST_F(LibrarySearchTest, DraftsOfTheRequestAndTheirFiles) {
    const std::string key = Key("-file");
    HDBLibrarySearchDraft* draft = GetLibrarySearchDraft(key.c_str());
    EXPECT_EQ(GetLibrarySearchDraft(key.c_str()), draft);
    EXPECT_NE(GetLibrarySearchDraft(Key("-other").c_str()), draft);
    EXPECT_TRUE(draft->GetProperty("Other").IsEmpty());

    // The file as another request wrote it: CR LF line ends, a repeated number, a library not
    // searched (its number negated) among the found, a last line without its LF.
    std::filesystem::create_directories(std::filesystem::path(PathOf(key)).parent_path());
    std::ofstream(PathOf(key), std::ios::binary) << "12\r\n4\r\n7\n-9\n3\n7\n42";
    NextRequest();
    draft = GetLibrarySearchDraft(key.c_str());
    EXPECT_EQ(draft->GetLibCount(), 12);
    EXPECT_EQ(draft->GetCount(), 4);
    EXPECT_EQ(Found(*draft), (std::vector<int32_t>{7, 3, 42}));
    EXPECT_EQ(draft->Unsearched().Numbers(), (std::vector<int32_t>{9}));
    draft->Save();
    EXPECT_EQ(ReadFile(PathOf(key)), "12\n4\n7\n3\n42\n-9\n");

    // One line only, or no file: an empty search.
    std::ofstream(PathOf(key), std::ios::binary) << "12\n";
    NextRequest();
    EXPECT_EQ(GetLibrarySearchDraft(key.c_str())->GetLibCount(), 0);
    NextRequest();
    EXPECT_EQ(GetLibrarySearchDraft(Key("-none").c_str())->GetLibCount(), 0);

    // A new draft gets a key of the current slot.
    HDBLibrarySearchDraft fresh;
    EXPECT_TRUE(IsValidDraftKeyText(fresh.GetKeyText()));
    EXPECT_EQ(fresh.GetKeyText().substr(0, 1), std::to_string(services.GetDraftContext().GetCurrentSlot()));
}

TEST_F(LibrarySearchTest, KeysThatTryToLeaveTheDraftFolderReadAndWriteNothing) {
    // A file where such a key would point, had it been joined to the slot folder.
    const std::string planted = programDirectory + "tva/file/DB/secret";
    std::filesystem::create_directories(std::filesystem::path(planted).parent_path());
    std::ofstream(planted, std::ios::binary) << "5\n5\n1\n";
    const std::string slot = std::to_string(services.GetDraftContext().GetCurrentSlot());
    for (const std::string& key : {slot + "/../../secret", std::string("../secret"), slot + "\\..\\x", std::string("/etc/passwd")}) {
        NextRequest();
        HDBLibrarySearchDraft* draft = GetLibrarySearchDraft(key.c_str());
        EXPECT_EQ(draft->GetLibCount(), 0) << key;
        EXPECT_EQ(searcher().Start("apple", key.c_str(), Scope(true, false, true, false)), 0) << key;
        EXPECT_EQ(draft->GetCount(), 4) << key;
    }
    EXPECT_EQ(ReadFile(planted), "5\n5\n1\n");
    size_t files = 0;
    for (auto& e : std::filesystem::recursive_directory_iterator(programDirectory + "tva/file"))
        if (e.is_regular_file()) ++files;
    EXPECT_EQ(files, 1u) << "nothing written anywhere";
}
