// "Command"."Database" through `db` run as a CGI program on real store files: libraries created
// with the defaults of their field types, the checks and their error codes, renaming and moving,
// managers, the default display, deletion whose files go only with the commit, libraries made
// from a template, and a damaged index found and repaired. The stores are laid out and read back
// with the application's own model (a wired process of the test's own).
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "app/wiring.h"
#include "model/access.h"
#include "model/fields.h"
#include "model/folders.h"
#include "model/index_rebuild.h"
#include "model/library_entries.h"
#include "model/library_store.h"
#include "model/records.h"
#include "model/templates.h"
#include "objstore/odb_database.h"
#include "server/data_stores.h"
#include "tests/e2e/program_dir.h"
#include "tests/e2e/stores.h"
#include "tests/server/store_fixture.h"

namespace {

using e2e::CgiEnv;
using e2e::ProgramDir;

// Runs the real `db` program once per request against stores in a program folder, then judges it
// by the page it prints and by what the stores hold afterwards. gtest builds a new fixture for
// every test, so no library or page carries over between tests. Requests go through Get, Post and
// Call; their output is read by ErrorOf and NumberOf. InStores and Read work on the same files
// from inside the test process, and must run between requests, not around one, because an open
// store keeps its lock.
class DatabaseCgi : public ::testing::Test {
protected:
    // Add37 prints the new library's number in brackets at the start of a line, which is the form
    // NumberOf searches for. The tests reach "Add" through this page, so changing its text means
    // changing NumberOf too.
    void SetUp() override {
        MakeTestStore((dir.Root() / "tva/data/db.odb").string(), {"DB"});
        Page("Add37", "'$n = $Command.Database.Add\n[$n]\n");
    }
    void Page(const std::string& name, const std::string& text) {
        std::ofstream(dir.Pages() + "/" + name + ".html", std::ios::binary) << text;
    }
    e2e::Result Get(const std::string& query) { return e2e::Run(dir.Program(), {}, CgiEnv("GET", query)); }
    // A form posted as the library pages post it: values URL-encoded in the body (the query
    // string keeps its values encoded).
    e2e::Result Post(const std::string& query, const std::string& form) {
        // A CGI program learns the length of its input from CONTENT_LENGTH, so the size is taken
        // from the form as encoded: "%20" counts as three bytes, not one.
        auto env = CgiEnv("POST", query);
        env["CONTENT_TYPE"] = "application/x-www-form-urlencoded";
        env["CONTENT_LENGTH"] = std::to_string(form.size());
        return e2e::Run(dir.Program(), {}, env, form);
    }
    // One call of a "Database" method (with its script arguments) on a page of its own.
    e2e::Result Call(const std::string& method, const std::string& query) {
        // Call37 is overwritten by every call, so it keeps the method given last, and a later Post
        // to page=Call37 runs that one. The method text may carry script arguments, as in
        // "AddDefault 12".
        Page("Call37", "'$r = $Command.Database." + method + "\n[done]\n");
        return Get("page=Call37&" + query);
    }
    // The code the error page shows ("<code></p>"), 0 when the page ran through.
    static int32_t ErrorOf(const e2e::Result& r) {
        // Goes through the closing paragraph tags in order and takes the first with digits
        // directly before it; "13706</p>" gives 13706. Paragraphs ending in other text are passed
        // over. A page under test must therefore not end a paragraph of its own with a number.
        for (size_t end = r.out.find("</p>"); end != std::string::npos; end = r.out.find("</p>", end + 1)) {
            size_t begin = end;
            while (begin > 0 && std::isdigit(static_cast<unsigned char>(r.out[begin - 1]))) --begin;
            if (begin != end) return std::stoi(r.out.substr(begin, end - begin));
        }
        return 0;
    }
    // "[n]" of a successful "Add", or 0.
    static int32_t NumberOf(const e2e::Result& r) {
        // The line break in the search keeps brackets inside a line from matching. With "\n[12]"
        // the conversion starts two characters on, at "12]", and stops at the bracket, giving 12.
        size_t at = r.out.find("\n[");
        return at == std::string::npos || ErrorOf(r) != 0 ? 0 : std::stoi(r.out.substr(at + 2));
    }
    std::string StorePath(int32_t number) { return GetStoreFilePath(dir.Root().string() + "/", number); }
    size_t StoreFileCount() {
        std::filesystem::path folder = dir.Root() / "tva/data/db";
        // The folder may not be there before the first library is made, and iterating over a
        // missing one would throw; a missing folder counts as no files.
        if (!std::filesystem::exists(folder)) return 0;
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
    }

    // The names rather than their count, so that comparing two sets also notices one file replaced
    // by another.
    std::set<std::string> StoreFiles() {
        std::set<std::string> out;
        std::filesystem::path folder = dir.Root() / "tva/data/db";
        if (!std::filesystem::exists(folder)) return out;
        for (const auto& e : std::filesystem::directory_iterator(folder)) out.insert(e.path().filename());
        return out;
    }
    // Runs fill with the application's model on the stores, open for writing, and commits;
    // read runs it on the stores as they are. Either closes every store before `db` runs (an
    // open store holds its lock).
    void InStores(const std::function<void()>& fill) {
        // Both write slots are opened before fill runs, and the commit has to come before Close
        // for the changes to reach `db`. A failed ASSERT inside fill returns from the lambda only,
        // so the commit and the close still follow.
        Attach();
        process.system.OpenForWriting(StoreWriteSlot::DB);
        process.system.OpenForWriting(StoreWriteSlot::Libraries);
        fill();
        process.system.Commit();
        process.system.Close();
    }
    void Read(const std::function<void()>& read) {
        // No slot is opened for writing and nothing is committed here. Callers that need a value
        // after the stores are closed copy it into a string inside the lambda.
        Attach();
        read();
        process.system.Close();
    }
    // Called anew for every InStores and Read, since `db` may have changed the files since the
    // last Close. The directory is passed with its trailing slash, as in StorePath.
    void Attach() {
        process.server.SetProgramDirectory(dir.Root().string() + "/");
        process.system.Attach(process.server);
    }

    // Declared before process, so it is destroyed after it: members go in reverse order, and the
    // model is gone before the folder object is.
    ProgramDir dir;
    HProcess process;  // the application's stored classes and model, for laying out and reading back
};

TEST_F(DatabaseCgi, AddMakesALibraryWithTheDefaultsOfItsTypesAndLeavesNoFileWhenItFails) {
    // One request fails on the column count, the other on the type of its second column, after a
    // valid first one. The file count below covers both, so a half-made library would show.
    EXPECT_EQ(ErrorOf(Get("page=Add37&rw=di&Name=Empty&Cols=0")), 13706);
    EXPECT_EQ(ErrorOf(Get("page=Add37&rw=di&Name=Bad&Cols=2&Type1=String&Name1=a&Type2=Colour&Name2=b")), 13702);
    EXPECT_EQ(StoreFileCount(), 0u);

    // The type is sent as "text" in small letters and expected back as "Text", so the stored
    // spelling is the catalogue's and not the request's.
    auto r = Get("page=Add37&rw=di&Name=Tasks&Memo=m&Cols=3&Type1=text&Name1=Body&Comment1=c"
                 "&Type2=Image&Name2=Photo&Type3=TimeSpan&Name3=Span");
    int32_t number = NumberOf(r);
    ASSERT_GT(number, 0) << r.out;
    EXPECT_EQ(e2e::LastSyslogEntry(dir.Root()), "1:0:");

    // The library's file is opened directly and read-only, without the application's model, so the
    // checks see what `db` left on disk.
    HOdbDatabase store(0x10000, 4096);
    HFileException status;
    ASSERT_EQ(store.Open(StorePath(number).c_str(), kStoreReadOnly, &status), 1);
    HObject* inner = store.GetRootChild("Database");
    ASSERT_NE(inner, nullptr);
    EXPECT_STREQ(inner->GetProperty("Name").AsString(), "Tasks");
    HCollection* fields = AsCollection(inner->GetObject("Fields"));
    ASSERT_NE(fields, nullptr);
    std::vector<std::string> seen;
    for (HIterator* it = fields->GetIterator(); it->HasMore();) {
        HObject* field = it->Next();
        std::string line = field->GetProperty("Type").AsString();
        // Only properties that hold a value are added, in this fixed order, so an unexpected
        // default breaks the comparison as surely as a missing one. The Image field has no Cols or
        // Rows and becomes "Image Name=Photo Size=50 Ext=gif;jpeg;jpg;png".
        for (const char* name : {"Name", "Cols", "Rows", "Size", "Ext", "UnitDay", "UnitSecond"}) {
            const HValue& v = field->GetProperty(name);
            if (!v.IsEmpty()) line += std::string(" ") + name + "=" + v.AsString();
        }
        seen.push_back(line);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Text Name=Body Cols=50 Rows=5", "Image Name=Photo Size=50 Ext=gif;jpeg;jpg;png",
                                              "TimeSpan Name=Span UnitDay=1 UnitSecond=1"}));
}

TEST_F(DatabaseCgi, ChecksRenamingManagersDefaultsAndDeletion) {
    int32_t number = NumberOf(Get("page=Add37&rw=di&Name=Lib&Cols=1&Type1=String&Name1=a"));
    ASSERT_GT(number, 0);
    const std::string did = std::to_string(number);
    struct Case {
        const char* why;
        std::string method;
        std::string query;
        int32_t code;
    };
    // The rows run in order on the same stores, and the changes of the successful ones stay. The
    // default entries made for User and Guest, and the library-wide one set in the last row, are
    // what the sort checks after the loop read, so the rows can't be freely reordered or dropped.
    const std::vector<Case> cases = {
        {"field names alike", "CheckNames", "Name=New&Cols=2&Name1=x&Name2=x", 13763},
        {"field names differing in case", "CheckNames", "Name=New&Cols=2&Name1=x&Name2=X", 0},
        {"a library name in use", "CheckNames", "Name=Lib", 13701},
        {"renamed to its own name", "SetGeneral", "rw=di&DID=" + did + "&Name=Lib&Memo=again", 0},
        {"managers naming nobody", "SetManager", "rw=db&DID=" + did, 13774},
        {"managers locking the guest out", "SetManager", "rw=db&DID=" + did + "&All=7", 13784},
        {"managers keeping the guest", "SetManager", "rw=db&DID=" + did + "&Guest=15", 0},
        {"a guest's check without the guest", "CheckManager", "User=1&Guest=0", 13784},
        {"every user a manager: no check", "CheckManager", "All=1", 0},
        {"a default entry of no kind", "AddDefault " + did, "rw=in&UID=nobody", 101},
        {"default entries", "AddDefault " + did, "rw=in&UID=User&UID=Guest", 0},
        {"the library-wide entry in capitals", "SetDefault " + did + " \"DEFAULT\"", "rw=in&SID=CTime&Rev=1", 0},
    };
    for (const Case& c : cases) {
        auto r = Call(c.method, c.query);
        EXPECT_EQ(ErrorOf(r), c.code) << c.why << "\n" << r.out;
        // ErrorOf also gives 0 for output with no code in it, such as an empty page; "[done]"
        // proves that the page ran on past the call.
        if (c.code == 0) {
            EXPECT_NE(r.out.find("[done]"), std::string::npos) << c.why;
        }
    }
    // The guests read the guests' entry; the library-wide one holds what was set.
    Page("Sort37", "'$s = $Command.Database.DefaultSortID " + did + "\n'$r = $Command.Database.DefaultReverse " + did +
                       "\n[$s|$r]\n");
    // The guests' entry exists but has no sort settings, and it still wins: the answer is an empty
    // ID and 0, not the library-wide CTime and 1.
    EXPECT_NE(Get("page=Sort37").out.find("[|0]"), std::string::npos);
    // With the guests' own entry gone, the same page falls back to the library-wide one and shows
    // "[CTime|1]".
    Call("DeleteDefault " + did + " \"Guest\"", "rw=in");
    auto sorted = Get("page=Sort37");
    EXPECT_NE(sorted.out.find("[CTime|1]"), std::string::npos) << sorted.out;

    // A request that deletes and then fails keeps the files; one that commits removes them.
    Page("DeleteFails37", "'$r = $Command.Database.Delete\n'$r = $Command.Database.CheckManager\n");
    EXPECT_EQ(ErrorOf(Get("page=DeleteFails37&rw=di&User=1&Guest=0&DID=" + did)), 13784) << "the second call refuses";
    EXPECT_TRUE(std::filesystem::exists(StorePath(number)));
    EXPECT_EQ(ErrorOf(Call("Delete", "rw=di&DID=" + did)), 0);
    EXPECT_FALSE(std::filesystem::exists(StorePath(number)));
    EXPECT_EQ(e2e::LastSyslogEntry(dir.Root()), "2:1:");
    // The same query gave 13701 in the table above, while the library existed.
    EXPECT_EQ(ErrorOf(Call("CheckNames", "Name=Lib")), 0) << "the name is free again";
}

TEST_F(DatabaseCgi, SetGeneralMovesOnlyIntoAFolderThatLetsTheUserInAndHoldsNoSuchName) {
    int32_t root = 0, open = 0, closed = 0, readOnly = 0;
    // The IDs are known only once the folders are made, so they are handed out through the
    // captured variables, as plain numbers that stay usable after the stores are closed.
    InStores([&] {
        root = static_cast<int32_t>(GetRootFolder()->GetID());
        HDBFolder* folder = CreateFolder(0, "Open", "", "");
        // The requests of this test carry no login and so act as the guest; that is why the rights
        // are given to "Guest" here and in the read-only folder.
        GetOrCreateAccess(folder)->SetEntry(TextValue("Guest"), kRightsFull);
        // An entry with a name is enough to occupy "Taken" in the folder; no content or store file
        // is made for it.
        CreateDatabaseEntry(folder)->SetProperty("Name", "Taken");
        open = static_cast<int32_t>(folder->GetID());
        folder = CreateFolder(0, "Closed", "", "");
        GetOrCreateAccess(folder);  // rights that name nobody
        closed = static_cast<int32_t>(folder->GetID());
        folder = CreateFolder(0, "ReadOnly", "", "");
        GetOrCreateAccess(folder)->SetEntry(TextValue("Guest"), kRightRead);
        readOnly = static_cast<int32_t>(folder->GetID());
    });
    const int32_t number = NumberOf(Get("page=Add37&rw=di&Name=Lib&Cols=1&Type1=String&Name1=a"));
    ASSERT_GT(number, 0);
    ASSERT_GT(NumberOf(Get("page=Add37&rw=di&Name=Other&Cols=1&Type1=String&Name1=a")), 0);
    // The folder and the names the stores hold for the library: "folder|entry|content root".
    auto stored = [&] {
        // The name is kept twice, in the library's entry and in its content, so both are read: a
        // rename that reached only one of them would give something like "5|Moved|Lib". The text
        // is built inside Read, while the stores are open.
        std::string out;
        Read([&] {
            out = std::to_string(GetDatabaseFolder(number)->GetID()) + "|" +
                  GetDatabaseEntry(number)->GetProperty("Name").AsString() + "|";
            out += GetDatabaseInner(number, true)->GetProperty("Name").AsString();
        });
        return out;
    };
    const std::string did = "rw=di&DID=" + std::to_string(number);
    const std::string inRoot = std::to_string(root) + "|Lib|Lib";
    struct Case {
        const char* why;
        std::string query;
        int32_t code;
    };
    // The first row succeeds and the others are refused, yet all must leave the library as it was,
    // which lets one expected value serve the whole table. Where the folder is what is refused,
    // the name stays "Lib", so the name can't be the cause.
    const std::vector<Case> cases = {
        {"the folder it is in as PID: no move", "&Name=Lib&PID=" + std::to_string(root), 0},
        {"another library's name in its own folder", "&Name=Other&PID=" + std::to_string(root), 13701},
        {"into a folder whose rights name nobody", "&Name=Lib&PID=" + std::to_string(closed), 13791},
        {"into a folder that lets the guest only read", "&Name=Lib&PID=" + std::to_string(readOnly), 13791},
        {"into a folder holding the name", "&Name=Taken&PID=" + std::to_string(open), 13701},
        {"into an unknown folder", "&Name=Lib&PID=9999", 501},
    };
    for (const Case& c : cases) {
        auto r = Call("SetGeneral", did + c.query);
        EXPECT_EQ(ErrorOf(r), c.code) << c.why << "\n" << r.out;
        // Compared after every row rather than once at the end, so that a change wrongly kept is
        // reported under the request that made it.
        EXPECT_EQ(stored(), inRoot) << c.why << ": a refused move commits nothing";
    }

    // Call37 still holds SetGeneral from the last row of the loop, so this must come before the
    // next Call. Posting matters because form values are decoded: "%20Moved%20" arrives as " Moved
    // " and is expected in the stores as "Moved".
    auto r = Post("page=Call37&" + did, "Name=%20Moved%20&PID=" + std::to_string(open));
    ASSERT_EQ(ErrorOf(r), 0) << r.out;
    EXPECT_EQ(stored(), std::to_string(open) + "|Moved|Moved");
    // ID names the folder to look in; without it, as in the next check, the root folder is
    // searched.
    EXPECT_EQ(ErrorOf(Call("CheckNames", "ID=" + std::to_string(open) + "&Name=Moved")), 13701);
    EXPECT_EQ(ErrorOf(Call("CheckNames", "Name=Lib")), 0) << "the old folder holds the name no more";
}

TEST_F(DatabaseCgi, AddByTemplateCopiesTheTemplatesRepairedStoreIntoANewLibrary) {
    int32_t sub = 0, templateNumber = 0;
    InStores([&] {
        sub = static_cast<int32_t>(CreateFolder(0, "Sub", "", "")->GetID());
        HDBTemplates* templates = GetOrCreateTemplates();
        auto* item = dynamic_cast<HDBTemplate*>(CreateObjectOfClass(HDBTemplate::kClassTag, templates));
        ASSERT_NE(item, nullptr);
        // The item joins the collection before its number is read, and the store file is created
        // under that number before OpenInner opens the content.
        ASSERT_TRUE(templates->Add(item));
        item->SetProperty("Name", "Template");
        templateNumber = item->GetNumber();
        ASSERT_TRUE(process.system.GetDataStores().CreateLibraryStoreFile(templateNumber));
        HObject* source = item->OpenInner(2);
        // Marks the content as a template, so that the later check for an empty "Template" in the
        // copy proves the mark was removed and not just never there.
        source->SetProperty("Template", 1);
        CreateField(source, FieldType::kString)->SetProperty("Name", "Title");
        // InStores commits only after this lambda returns, when the template's content is already
        // closed, so the template is committed here first. Both closes then leave its store free
        // for `db`.
        process.system.Commit();
        item->CloseInner();
        CloseTemplateStore(templateNumber);
    });
    // A posted form ends in a redirect: the page sends the new number along, as the library
    // pages do.
    Page("Tpl37", "'$n = $Command.Database.AddByTemplate\n'$System.Redirect \"db?made=$n\"\n");
    // Reads the number out of the redirect: "?made=" is six characters long, so "?made=12" gives
    // 12. No redirect, or an error code on the page, gives 0.
    auto made = [](const e2e::Result& r) {
        size_t at = r.out.find("?made=");
        return at == std::string::npos || ErrorOf(r) != 0 ? 0 : std::stoi(r.out.substr(at + 6));
    };
    const std::string tid = "TID=" + std::to_string(templateNumber);

    // Taken after the setup, so the template's own file is in the set and a refused request must
    // leave exactly these names.
    const std::set<std::string> before = StoreFiles();
    struct Case {
        const char* why;
        std::string query;
        int32_t code;
    };
    const std::vector<Case> cases = {
        {"no such template", "TID=9999&Name=x", 501},
        {"a blank name", tid + "&Name=%20", 10204},
    };
    for (const Case& c : cases) {
        auto r = Post("page=Tpl37&rw=di", c.query);
        EXPECT_EQ(ErrorOf(r), c.code) << c.why << "\n" << r.out;
        EXPECT_EQ(StoreFiles(), before) << c.why;
    }

    // The name is padded with spaces, and the memo decodes to "<b>b</b><script>x</script>"; the
    // reading below expects the trimmed name and the bold text, with no trace of the script.
    auto r = Post("page=Tpl37&rw=di", tid + "&PID=" + std::to_string(sub) +
                                          "&Name=%20Copy%20&Memo=m&MemoHtml=%3Cb%3Eb%3C%2Fb%3E%3Cscript%3Ex%3C%2Fscript%3E");
    const int32_t copy = made(r);
    ASSERT_GT(copy, 0) << r.out;
    const std::set<std::string> withCopy = StoreFiles();
    // "Copy" is refused although the first request sent it with spaces around it, so names are
    // compared as stored. The request after it leaves PID out and lands in the root folder.
    EXPECT_EQ(ErrorOf(Post("page=Tpl37&rw=di", tid + "&PID=" + std::to_string(sub) + "&Name=Copy")), 13701);
    EXPECT_EQ(StoreFiles(), withCopy) << "a name the folder holds leaves no file";
    EXPECT_GT(made(Post("page=Tpl37&rw=di", tid + "&Name=Copy")), copy)
        << "the template serves again, and the root folder holds no \"Copy\"";

    Read([&] {
        EXPECT_EQ(static_cast<int32_t>(GetDatabaseFolder(copy)->GetID()), sub);
        HObject* content = GetDatabaseInner(copy, true);
        EXPECT_STREQ(content->GetProperty("Name").AsString(), "Copy");
        EXPECT_STREQ(content->GetProperty("Memo").AsString(), "m");
        EXPECT_TRUE(content->GetProperty("Template").IsEmpty());
        std::string html = content->GetProperty("MemoHtml").AsString();
        EXPECT_NE(html.find("<b>b</b>"), std::string::npos) << html;
        EXPECT_EQ(html.find("script"), std::string::npos) << html;
        std::vector<HDBField*> fields = ListFields(content);
        ASSERT_EQ(fields.size(), 1u);
        EXPECT_STREQ(fields[0]->GetProperty("Name").AsString(), "Title");
    });
    // The template's repair reached its own file before the copy was taken.
    HOdbDatabase store(0x10000, 4096);
    HFileException status;
    ASSERT_EQ(store.Open(StorePath(templateNumber).c_str(), kStoreReadOnly, &status), 1);
    ASSERT_NE(store.GetRootChild("Database"), nullptr);
    EXPECT_EQ(store.GetRootChild("Database")->GetProperty("RepairedCreateTimeIndex").AsInt(), 1);
}

TEST_F(DatabaseCgi, CheckIndexFindsADamagedIndexAndRepairIndexMendsItOnDisk) {
    int32_t library = 0, fid = 0;
    InStores([&] {
        HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
        entry->SetProperty("Name", "Library");
        library = static_cast<int32_t>(entry->GetID());
        HObject* inner = CreateDatabaseInner(entry);
        fid = static_cast<int32_t>(CreateField(inner, FieldType::kString)->GetID());
        for (const char* text : {"a", "b", "c"})
            CreateRecordInDatabase(inner, 0)->SetValue(fid, TextValue(text));
        // Indexes the three records made so far. The fourth is added afterwards on purpose,
        // leaving three entries for four records.
        RebuildFieldIndex(LibraryAccessOf(library), fid);
        // A record entered in no index: the index is short of it, as after an interrupted write.
        CreateRecordInDatabase(inner, 0)->SetValue(fid, TextValue("d"));
    });
    const std::string lib = std::to_string(library), field = std::to_string(fid);
    // Returns the answer with its brackets, so an empty result is a visible "[]": for "\n[1]" the
    // cut starts after the line break and takes three characters. A page with an error code gives
    // "E" and the code, as in "E501".
    auto check = [&](const std::string& args) {
        Page("Check37", "'$a = $Command.Database.CheckIndex " + args + "\n[$a]\n");
        auto r = Get("page=Check37");
        const size_t open = r.out.find("\n["), close = r.out.find(']', open);
        if (ErrorOf(r) != 0 || open == std::string::npos || close == std::string::npos)
            return "E" + std::to_string(ErrorOf(r));
        return r.out.substr(open + 1, close - open);
    };
    // An empty answer stands for a damaged index and "1" for a sound one. The library is asked as
    // a whole and by its one field, and both must find the damage.
    EXPECT_EQ(check(lib), "[]");
    EXPECT_EQ(check(lib + " " + field), "[]");
    EXPECT_EQ(check(lib + " 9999"), "E501");

    EXPECT_EQ(ErrorOf(Call("RepairIndex " + lib, "rw=in")), 0);
    // Each check is a new run of `db`, so "[1]" shows that the repair was committed to the files
    // and did not live only in the request that made it.
    EXPECT_EQ(check(lib), "[1]");
    EXPECT_EQ(check(lib + " " + field), "[1]");
    Read([&] {
        HObject* index = GetFieldById(GetDatabaseInner(library, true), fid)->GetObject("Index");
        ASSERT_NE(index, nullptr);
        // Four, for "a", "b", "c" and the "d" that the index lacked before the repair.
        EXPECT_EQ(index->GetProperty("Count").AsInt(), 4);
    });
}

}  // namespace
