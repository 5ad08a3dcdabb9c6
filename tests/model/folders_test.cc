// The folder tree: creating, renaming, moving (cycles refused) and deleting folders; rights
// passed down; open folders of users and guests (the cookie); the listing's ranks; the path
// texts; the iterator over readable folders; walks that end on a stored cycle.
#include "model/folders.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "model/access.h"
#include "model/library_names.h"
#include "model/library_store.h"
#include "objstore/object_lookups.h"
#include "objstore/relation.h"
#include "tests/model/model_fixture.h"
#include "tests/support/raised_code.h"
#include "tktools/property.h"

namespace {

// Adds shortcuts for building trees, and two ways to reach states that the normal calls do not
// give: rights that shut the current user out, and a loop of parents.
class FolderTest : public ModelTest {
protected:
    int32_t Id(HDBFolder* folder) { return static_cast<int32_t>(folder->GetID()); }
    // A null parent is passed on as 0, which CreateFolder takes to mean the root folder. The memo
    // is empty and no HTML form is given.
    HDBFolder* Make(HDBFolder* parent, const char* name) { return CreateFolder(parent ? Id(parent) : 0, name, "", nullptr); }
    // Joins name and rank as "Name@Rank" while the walk stands on the folder. The rank belongs to
    // the position in the listing, so a folder that is listed twice in a cycle can show two ranks
    // and must be read at each step.
    std::vector<std::string> Names(HIterator* it) {
        std::vector<std::string> names;
        while (it->HasMore()) {
            HObject* folder = it->Next();
            names.push_back(std::string(folder->GetProperty("Name").AsString()) + "@" +
                            folder->GetProperty("Rank").AsString());
        }
        return names;
    }
    // A folder that only a deleted user may use: not in force.
    void Lock(HDBFolder* folder) { GetOrCreateAccess(folder)->SetValue(99, Long(15)); }
    // A stored parent link that loops, as a damaged store may hold.
    void ForceParent(HDBFolder* folder, HDBFolder* parent) {
        // The parent needs its "Folders" relation before the child can point to it. Setting the
        // link directly goes round MoveFolder, which would refuse a loop with code 101.
        GetOrCreateRelation(parent, "Folders", RelationKind::MemberList, "Parent", "Relation");
        ASSERT_EQ(folder->SetRelation("Parent", parent, "Folders", RelationKind::Member), 1);
    }
};

// Follows folders through their whole life. Creating and updating share the rules for names:
// trimmed first, then required not to be blank and to be free within the parent, where libraries
// count as well as folders.
TEST_F(FolderTest, CreateRenameDelete) {
    HDBFolder* root = GetRootFolder();
    EXPECT_EQ(GetRootFolder(), root);
    HDBFolder* sales = CreateFolder(0, "\x81\x40 Sales ", "memo", "<b>memo</b>");  // full-width space first
    // ASCII blanks are taken off the ends first, then full-width spaces, and there is no second
    // round. The text begins with a full-width space, so the blank behind it is not at the end
    // during the first step and stays in the stored name.
    EXPECT_STREQ(sales->GetProperty("Name").AsString(), " Sales");
    EXPECT_STREQ(sales->GetProperty("MemoHtml").AsString(), "<b>memo</b>");
    EXPECT_EQ(sales->GetParentFolder(), root);
    EXPECT_EQ(GetFolder(Id(sales)), sales);

    struct {
        const char* what;
        int32_t parent;
        const char* name;
        int32_t code;
    } refusals[] = {
        {"blank name", 0, " \x81\x40 ", 10204},
        {"same name, same parent", 0, "\x81\x40 Sales", 13701},
        {"unknown parent", 987654, "X", 501},
    };
    for (const auto& r : refusals) EXPECT_EQ(RaisedCode([&] { CreateFolder(r.parent, r.name, "", nullptr); }), r.code) << r.what;
    // A library of the same parent holds the name too.
    HTarget* library = StoredTarget("library");
    library->SetProperty("Name", "Orders");
    GetOrCreateRelation(sales, "Databases", RelationKind::MemberList, "Parent", "Relation");
    ASSERT_EQ(library->SetRelation("Parent", sales, "Databases", RelationKind::Member), 1);
    // No folder here is called "Orders", just a library linked through "Databases". Folders and
    // libraries of one parent share a single set of names, hence the same 13701.
    EXPECT_EQ(RaisedCode([&] { CreateFolder(Id(sales), "Orders", "", nullptr); }), 13701);

    HDBFolder* east = Make(sales, "East");
    // Trimming gives back the folder's present name. The search for a clash has to leave out the
    // folder being updated, or saving a new memo alone would be refused.
    UpdateFolder(Id(east), Id(sales), "  East ", "new memo", nullptr);
    EXPECT_STREQ(east->GetProperty("Name").AsString(), "East") << "own name with other spacing: no clash";
    EXPECT_STREQ(east->GetProperty("Memo").AsString(), "new memo");
    EXPECT_TRUE(east->GetProperty("MemoHtml").IsEmpty());
    Make(sales, "West");
    EXPECT_EQ(RaisedCode([&] { UpdateFolder(Id(east), Id(sales), "West", "", nullptr); }), 13701);

    EXPECT_EQ(RaisedCode([&] { DeleteFolder(Id(sales)); }), 10103) << "holds folders";
    HDBFolder* empty = Make(nullptr, "Empty");
    // Taken before the deletion, because the pointer must not be used afterwards. The two calls
    // below show that a deleted identifier is treated like one that never existed.
    int32_t emptyId = Id(empty);
    DeleteFolder(emptyId);
    EXPECT_EQ(RaisedCode([&] { GetFolder(emptyId); }), 501);
    EXPECT_EQ(RaisedCode([&] { DeleteFolder(emptyId); }), 501);
}

// A memo with a control byte or a broken character is refused before anything is made or
// changed; a new library's memo too.
TEST_F(FolderTest, BrokenMemosAreRefused) {
    HDBFolder* east = Make(nullptr, "East");
    // Carriage return, line feed and tab are control bytes too, but they are allowed. This text is
    // also the value that must survive the refused updates below.
    UpdateFolder(Id(east), 0, "East", "kept\r\n\tmemo", nullptr);
    // The first literal is split because a hex escape takes in as many hex digits as follow:
    // unsplit, the b would become part of the number. The last one ends in a lead byte with no
    // second byte.
    for (const char* memo : {"a\x01" "b", "\x1b[0m", "x\x88"}) {
        EXPECT_EQ(RaisedCode([&] { CreateFolder(0, "West", memo, nullptr); }), 10207) << memo;
        EXPECT_EQ(RaisedCode([&] { UpdateFolder(Id(east), 0, "East", memo, nullptr); }), 10207) << memo;
        HValue value;
        value = memo;
        EXPECT_EQ(RaisedCode([&] { CreateNamedDatabaseEntry(GetRootFolder(), "Orders", value); }), 10207) << memo;
    }
    // Both names are still free at the root, so the refused calls left neither a folder nor a
    // library behind.
    EXPECT_EQ(CheckNameFreeInFolder(GetRootFolder(), "West", kNoErrorCode, 0), 0);
    EXPECT_EQ(CheckNameFreeInFolder(GetRootFolder(), "Orders", kNoErrorCode, 0), 0);
    EXPECT_STREQ(east->GetProperty("Memo").AsString(), "kept\r\n\tmemo");
}

TEST_F(FolderTest, LibrariesKeepAFolderFromBeingDeleted) {
    HDBFolder* folder = Make(nullptr, "Holder");
    HTarget* library = StoredTarget("library");
    GetOrCreateRelation(folder, "Databases", RelationKind::MemberList, "Parent", "Relation");
    ASSERT_EQ(library->SetRelation("Parent", folder, "Databases", RelationKind::Member), 1);
    // The same code as for a folder that holds sub-folders: either kind of content blocks the
    // deletion.
    EXPECT_EQ(RaisedCode([&] { DeleteFolder(Id(folder)); }), 10103);
}

// Each refusal must come before the first write. The tree is A > B > C, and the table covers
// targets inside the moved branch, targets whose rights user 10 lacks, and a target that does not
// exist.
TEST_F(FolderTest, MovesAreRefusedBeforeAnythingChanges) {
    users.current = 10;
    HDBFolder* a = Make(nullptr, "A");
    HDBFolder* b = Make(a, "B");
    HDBFolder* c = Make(b, "C");
    HDBFolder* locked = Make(nullptr, "Locked");
    Lock(locked);
    HDBFolder* denied = Make(nullptr, "Denied");
    // Rights exist here and apply to user 10, but the value is below the 15 that stands for full
    // rights elsewhere in these tests. Moving into the folder is refused with the same code as for
    // the locked one.
    GetOrCreateAccess(denied)->SetProperty("User", 1);
    struct {
        const char* what;
        HDBFolder* folder;
        int32_t target;
        int32_t code;
    } refusals[] = {
        {"under itself", a, Id(a), 101},
        {"under its child", a, Id(b), 101},
        {"under its grandchild", a, Id(c), 101},
        {"into rights not in force", b, Id(locked), 13791},
        {"into rights that deny full rights", b, Id(denied), 13791},
        {"unknown target", b, 987654, 501},
    };
    // The three checks cover every link of the chain after each case, so a move that was half done
    // and then refused would show up in a parent or in the path of C.
    for (const auto& r : refusals) {
        EXPECT_EQ(RaisedCode([&] { MoveFolder(r.folder, r.target); }), r.code) << r.what;
        EXPECT_EQ(b->GetParentFolder(), a) << r.what;
        EXPECT_EQ(a->GetParentFolder(), GetRootFolder()) << r.what;
        EXPECT_STREQ(c->GetProperty("Path").AsString(), "A > B > C") << r.what;
    }
    // Returns 0 when there is nothing to move. A move that takes place returns 1, as the test of
    // the rights shows.
    EXPECT_EQ(MoveFolder(b, Id(a)), 0) << "already there";
    EXPECT_EQ(MoveFolder(GetRootFolder(), Id(a)), 0) << "the root has no parent";
}

// Rights are copied, not looked up through the parents: each folder has its own access object.
// Setting rights, creating a folder and moving one must therefore all pass the copy on to the
// branch concerned.
TEST_F(FolderTest, RightsFollowTheTree) {
    users.current = 10;
    HDBFolder* open = Make(nullptr, "Open");
    HProperties values;
    values.AddNamed("User")->SetValue(Long(15));
    // The name of a parameter tells whom it is for: a word for a kind of user, digits for the
    // identifier of a single entry. This one becomes entry 11.
    values.AddNamed("11")->SetValue(Long(1));
    HDBFolder* shared = Make(nullptr, "Shared");
    HDBFolder* inside = Make(shared, "Inside");
    EXPECT_EQ(GetAccess(inside), nullptr) << "a parent without rights gives none";
    // Gives the folder an entry that the parameters do not name. The check for exactly {11} below
    // fails if the new set is merged with the old rights instead of replacing them.
    GetOrCreateAccess(shared)->SetValue(12, Long(3));  // gone after the set below
    SetFolderAccessFromParams(shared, values);
    for (HDBFolder* f : {shared, inside}) {
        HDBAccess* access = GetAccess(f);
        ASSERT_NE(access, nullptr);
        EXPECT_EQ(access->GetProperty("User"), Long(15));
        EXPECT_EQ(access->GetEntryIds(), (std::vector<int32_t>{11})) << "the folder's own entries kept for the copy";
        EXPECT_EQ(access->GetProperty("MTime"), Stamp(kModelNow));
    }
    HDBFolder* created = Make(inside, "Created");
    EXPECT_EQ(GetAccess(created)->GetProperty("User"), Long(15)) << "copied on creation";
    HDBFolder* moved = Make(open, "Moved");
    HDBFolder* below = Make(moved, "Below");
    EXPECT_EQ(MoveFolder(moved, Id(shared)), 1);
    // Looks at the folder below the moved one. A copy that stopped at the first level would leave
    // it without rights.
    EXPECT_EQ(GetAccess(below)->GetProperty("User"), Long(15)) << "copied down the moved branch";
    // The way back is the harder direction: "Open" has no access object, so the move has to remove
    // rights from the whole branch, not copy any.
    EXPECT_EQ(MoveFolder(moved, Id(open)), 1);
    EXPECT_EQ(GetAccess(moved), nullptr) << "a parent without rights: the branch loses them";
    EXPECT_EQ(GetAccess(below), nullptr);
}

// "Path" gives names as they are, while "TopicPath" is HTML and needs each name escaped. The
// folder names contain all five characters that matter: &, <, >, and both quotes.
TEST_F(FolderTest, PathsAndTopicPathEscapeNames) {
    HDBFolder* top = Make(nullptr, "R&D <lab>");
    HDBFolder* mid = Make(top, "\"Q\" 'x'");
    HDBFolder* leaf = Make(mid, "Leaf");
    EXPECT_STREQ(top->GetProperty("Path").AsString(), "R&D <lab>");
    EXPECT_STREQ(leaf->GetProperty("Path").AsString(), "R&D <lab> > \"Q\" 'x' > Leaf");
    // The root now has a name, yet the topic path below still begins with the folder under it. The
    // root's name shows just in its own "Path".
    GetRootFolder()->SetProperty("Name", "Top");
    EXPECT_STREQ(GetRootFolder()->GetProperty("Path").AsString(), "Top");
    // Escaping applies to the names and to the separator, which appears as &gt;. The & between the
    // parameters of the link stays as it is.
    std::string golden = "<a href=\"db?page=DBIndex&id=" + std::to_string(Id(top)) + "\">R&amp;D &lt;lab&gt;</a> &gt; " +
                         "<a href=\"db?page=DBIndex&id=" + std::to_string(Id(mid)) + "\">&quot;Q&quot; &#39;x&#39;</a> &gt; " +
                         "<a href=\"db?page=DBIndex&id=" + std::to_string(Id(leaf)) + "\">Leaf</a>";
    EXPECT_EQ(std::string(leaf->GetProperty("TopicPath").AsString()), golden);
}

// Thirteen folders are nested and all are open, but the listing ends at rank 11, so F12 and F13
// are missing. The limit is on depth, not on the number of entries.
TEST_F(FolderTest, ListingRanksStopAtEleven) {
    HDBFolder* parent = nullptr;
    std::vector<std::string> expected;
    for (int32_t depth = 1; depth <= 13; ++depth) {
        parent = Make(parent, ("F" + std::to_string(depth)).c_str());
        parent->SetProperty("IsOpen", Long(1));
        if (depth <= 11) expected.push_back("F" + std::to_string(depth) + "@" + std::to_string(depth));
    }
    HDBFolder* root = GetRootFolder();
    EXPECT_EQ(Names(root->GetIterator()), expected);
    // Closed folders are listed but not expanded.
    HDBFolder* closedTop = Make(nullptr, "Closed");
    Make(closedTop, "Hidden");
    closedTop->SetProperty("IsOpen", 0);
    // Had the closed folder been expanded, the last entry would be "Hidden@2".
    EXPECT_EQ(Names(root->GetIterator()).back(), "Closed@1");
    closedTop->SetProperty("Rank", 4);
    EXPECT_EQ(closedTop->GetProperty("Rank"), Long(4));
    closedTop->SetProperty("Rank", -3);
    EXPECT_EQ(closedTop->GetProperty("Rank"), Long(0)) << "below 1 gives 0";
    EXPECT_EQ(closedTop->GetPropertyCount(), 2) << "Name and Memo: Rank and IsOpen are not stored";
}

// For a signed-in user the open folders are a list of identifiers that the calls receive as their
// first argument. The steps build on each other, so the counts depend on what was marked before.
TEST_F(FolderTest, UserOpenFolders) {
    users.current = 10;
    HDBFolder* a = Make(nullptr, "A");
    HDBFolder* b = Make(a, "B");
    HDBFolder* c = Make(b, "C");
    HDBFolder* other = Make(nullptr, "Other");
    HVector* open = GetOpenFolders();
    ASSERT_NE(open, nullptr);
    MarkAncestorsOpen(open, c);
    EXPECT_EQ(open->GetCount(), 3) << "B, A and the root";
    EXPECT_EQ(AreFolderAncestorsOpen(open, c), 1);
    EXPECT_EQ(a->GetProperty("IsOpen"), Long(1));
    EXPECT_EQ(c->GetProperty("IsOpen"), Long(0));
    MarkFolderOpen(open, Id(other));
    MarkFolderOpen(open, Id(other));
    // Marking a folder that is already in the list adds nothing: three ancestors plus "Other" once
    // make four.
    EXPECT_EQ(open->GetCount(), 4);

    // The third argument is what the page shows, and the result is what it should show next. It
    // changes when the closed folder lies above the shown one, since that one would vanish from
    // the tree. A text value is handed back unchanged.
    EXPECT_EQ(CloseFolder(open, Id(other), Long(Id(c))), Long(Id(c))) << "not an ancestor of the shown folder";
    EXPECT_EQ(CloseFolder(open, Id(a), Long(Id(c))), Long(Id(a))) << "closing an ancestor shows the closed folder";
    EXPECT_EQ(CloseFolder(open, Id(b), Text("T")), Text("T"));
    EXPECT_EQ(RaisedCode([&] { CloseFolder(open, Id(b), Long(987654)); }), 501);

    Lock(b);
    // Puts into the list those folders that the user may use and that have something to unfold.
    // "Other" fails the second condition; it was also taken out by the first CloseFolder above.
    OpenAllFolders(open);
    EXPECT_TRUE(open->Contains(Long(Id(a))));
    EXPECT_FALSE(open->Contains(Long(Id(b)))) << "not usable";
    EXPECT_FALSE(open->Contains(Long(Id(other)))) << "no sub-folders";
    ClearOpenFolders(open);
    EXPECT_EQ(open->GetCount(), 0);
}

// Every level of a tree that was closed opens, not only the top one.
TEST_F(FolderTest, OpenAllReachesBelowClosedFolders) {
    users.current = 10;
    HDBFolder* a = Make(nullptr, "A");
    HDBFolder* b = Make(a, "B");
    HDBFolder* c = Make(b, "C");
    HVector* open = GetOpenFolders();
    ASSERT_NE(open, nullptr);
    // No folder has been marked beforehand. A walk that followed just the folders already open
    // would stop at A and miss B.
    OpenAllFolders(open);
    EXPECT_TRUE(open->Contains(Long(Id(a))));
    EXPECT_TRUE(open->Contains(Long(Id(b)))) << "below a folder that was closed";
    EXPECT_FALSE(open->Contains(Long(Id(c)))) << "no sub-folders";
    // C has no sub-folders and so is not in the user's list, yet it reads as open. The property
    // thus reflects more than the list's content.
    EXPECT_EQ(c->GetProperty("IsOpen"), Long(1)) << "listed open in this request";
}

// A guest's open folders are the request's set (the app reads and writes it as the "DBFolder"
// cookie): closing one takes it out, and the set is handed back to the request whole.
TEST_F(FolderTest, GuestsOpenFoldersAreTheRequestsSet) {
    HDBFolder* a = Make(nullptr, "A");
    HDBFolder* b = Make(nullptr, "B");
    // Fills the request's set directly, as if both folders had been open when the request came in.
    services.GetOpenFolderIds() = {Id(a), Id(b)};
    EXPECT_EQ(GetOpenFolders(), nullptr);
    EXPECT_TRUE(IsFolderOpenInRequest(Id(a)));
    EXPECT_EQ(b->GetProperty("IsOpen"), Long(1));
    // A null list stands for a guest. CloseFolder then takes the identifier out of the request's
    // set, and SaveOpenFolderCookie hands the remainder back.
    CloseFolder(nullptr, Id(a), Text("t"));
    SaveOpenFolderCookie();
    EXPECT_EQ(services.keptOpenFolders, 1);
    EXPECT_EQ(services.GetOpenFolderIds(), std::vector<int32_t>{Id(b)});
    CloseFolder(nullptr, Id(b), Text("t"));
    SaveOpenFolderCookie();
    // The set has become empty and is still handed back. Skipping that step for an empty set would
    // lose the closing of the last folder.
    EXPECT_EQ(services.keptOpenFolders, 2);
    EXPECT_TRUE(services.GetOpenFolderIds().empty());
}

// Parts are separated by colons and empty ones are dropped, so "5::7" comes back as "5:7". A part
// counts by its leading digits: "12abc" is 12, and "x" with none is kept as 0.
TEST(OpenFolderCookie, ParseAndFormat) {
    struct {
        const char* text;
        std::vector<int32_t> ids;
        const char* again;
    } cases[] = {
        {"", {}, ""},        {"5", {5}, "5"},          {"5::7", {5, 7}, "5:7"}, {":5:", {5}, "5"},
        {"x:7", {0, 7}, "0:7"}, {"12abc:3", {12, 3}, "12:3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseOpenFolderCookie(c.text), c.ids) << c.text;
        EXPECT_EQ(FormatOpenFolderCookie(c.ids), c.again) << c.text;
    }
}

TEST_F(FolderTest, IteratorSkipsUnreadableBranches) {
    users.current = 10;
    HDBFolder* a = Make(nullptr, "A");
    Make(a, "A1");
    HDBFolder* hidden = Make(nullptr, "Hidden");
    // User 10 is signed in and goes by the "User" entry. The "Guest" right set on the next line
    // must not open the folder for that user.
    GetOrCreateAccess(hidden)->SetProperty("User", 0);
    GetOrCreateAccess(hidden)->SetProperty("Guest", 1);
    Make(hidden, "Below hidden");
    HDBFolder* b = Make(nullptr, "B");
    HDBFolderIterator it(GetRootFolder());
    std::vector<std::string> names;
    while (it.HasMore()) names.push_back(it.Next()->GetProperty("Name").AsString());
    // The walk starts with the root itself, whose name is empty, and goes down before it goes on.
    // "Hidden" is left out together with what lies below it, and the walk then carries on with B.
    EXPECT_EQ(names, (std::vector<std::string>{"", "A", "A1", "B"}));
    EXPECT_EQ(hidden->GetProperty("DenyRead"), Long(1));
    EXPECT_EQ(b->GetProperty("DenyRead"), Long(0));

    HDBFolderIterator vanishing(b);
    // The iterator was made while the folder still existed. Next has to notice that it has gone
    // and raise 501 instead of returning it.
    AsCollection(GetChildObject(db, "Folders", 0, nullptr))->Remove(b);
    EXPECT_EQ(RaisedCode([&] { vanishing.Next(); }), 501);
}

// A and B are each other's parent here. Walks up, the listing and the iterator each need their own
// way to end, because the data has no top to stop at.
TEST_F(FolderTest, WalksEndOnAStoredCycle) {
    users.current = 10;
    HDBFolder* a = Make(nullptr, "A");
    HDBFolder* b = Make(a, "B");
    ForceParent(a, b);  // A under B under A
    EXPECT_STREQ(b->GetProperty("Path").AsString(), "A > B");
    EXPECT_FALSE(std::string(b->GetProperty("TopicPath").AsString()).empty());
    HVector* open = GetOpenFolders();
    MarkAncestorsOpen(open, b);
    // Going up from B meets A and then B again, where the walk stops. A alone is marked.
    EXPECT_EQ(open->GetCount(), 1);
    EXPECT_EQ(AreFolderAncestorsOpen(open, b), 1);
    a->SetProperty("IsOpen", Long(1));
    b->SetProperty("IsOpen", Long(1));
    // With both folders open the listing goes round B, A, B and so on, one rank deeper each time,
    // until rank 11. The iterator below, in contrast, visits each folder once.
    EXPECT_EQ(Names(a->GetIterator()).size(), 11u) << "the listing ends by its ranks";
    HDBFolderIterator it(a);
    int32_t n = 0;
    // The bound on n ends this loop even if the iterator goes round for ever, so such a fault
    // shows as a failed count and not as a test that hangs.
    while (it.HasMore() && n < 10) {
        it.Next();
        ++n;
    }
    EXPECT_EQ(n, 2);
}

}  // namespace
