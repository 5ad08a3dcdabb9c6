// "Database" through a template: creating, checking, moving, deleting libraries, their managers,
// default display and indexes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/default_settings.h"
#include "model/library_names.h"
#include "model/maintenance.h"
#include "model/templates.h"
#include "objstore/object_lookups.h"
#include "query/library_search.h"
#include "objstore/btree_maps.h"
#include "server/data_stores.h"
#include "tktools/cfxfile.h"

#include "model/access.h"
#include "model/folders.h"
#include "model/fields.h"
#include "model/index_rebuild.h"
#include "model/library_entries.h"
#include "model/records.h"
#include "model/library_store.h"
#include "model/stopped_work.h"
#include "model/record_indexes.h"
#include "model/library_root.h"
#include "tktools/encoding.h"
#include "tests/model/user_table.h"
#include "tests/pages/page_fixture.h"

namespace {

// Fixture for requests that reach "Database" through template text. Each test starts with one
// library, "Library", in the root folder and an empty folder, "Sub", beside it. The tests change
// things through a page and then read the result straight from the model, so a wrong answer and a
// wrong stored state show up separately.
class DatabaseCommandTest : public pagetest::PageTest {
protected:
    // The base fixture has to be ready before the model is touched. MakeRootLibrary returns the
    // library's inner object and fills in its number through the second argument, which is why
    // "library" can start as 0.
    void SetUp() override {
        PageTest::SetUp();
        inner = MakeRootLibrary("Library", library);
        sub = static_cast<int32_t>(CreateFolder(0, "Sub", "", "")->GetID());
    }
    // The method name is pasted into the template text, so it may carry arguments of its own, as
    // in "SetDefaultQueryID 5". The result goes into $a and is dropped: a caller that needs the
    // answer and not just the error code has to use Run.
    int32_t Call(const char* method, const pagetest::Arguments& args) {
        return Run(std::string("'$a = $Command.Database.") + method + "\n", args).error;
    }
    // Looks the managers up again at each call, so that a test reads what the last request left. A
    // test checks the pointer against null before it uses it.
    HDBAccess* Managers() { return GetAccessChild(GetDatabaseEntry(library), "EditAccess"); }
    // Makes the record through the model and not through a page, with one value and no index
    // entry. The index test depends on this: a record added here after a rebuild is exactly what
    // "CheckIndex" has to miss.
    void AddRecord(int32_t fid, const char* text) {
        HRecord* record = CreateRecordInDatabase(GetDatabaseInner(library, false), 0);
        record->SetValue(fid, TextValue(text));
    }
    // Runs "Database"."Add" and answers its number in the page, or the error code.
    struct Added {
        int32_t number = 0;
        int32_t error = 0;
    };
    // The template prints nothing but the number, so the whole page can be parsed. On an error the
    // page need not hold a number and std::stoi would throw, so the number stays 0 and the code
    // tells what happened.
    Added Add(pagetest::Arguments args) {
        auto r = Run("'$n = $Command.Database.Add\n$n", args);
        return {r.error == 0 ? std::stoi(r.page) : 0, r.error};
    }
    // The store files in "tva/data/db" (the stores are closed first: a failed call leaves them open).
    std::vector<std::string> StoreFiles() {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(program + "tva/data/db")) out.push_back(e.path().filename());
        // The directory gives its entries in no fixed order. Sorted, two lists taken at different
        // times can be compared with ==, which is how the tests show that a refused request
        // neither left nor removed a file.
        std::sort(out.begin(), out.end());
        return out;
    }
    // "number:operation:DID:DatabaseName" of the last system-log entry.
    std::string LastSyslog() {
        // "LastNumber" is also the key of the newest entry in "Logs", so no walk over the log is
        // needed. For example, the first entry, written when library 5 named "Tasks" is added,
        // reads "1:0:5:Tasks"; a deletion has operation 1 in place of 0.
        HObject* root = process.system.GetDataStores().GetSyslogRoot();
        HMap* logs = AsDWordMap(root->GetObject("Logs"));
        if (logs == nullptr) return "none";
        int32_t last = root->GetProperty("LastNumber").AsInt();
        HObject* entry = logs->Get(LongValue(last));
        std::string operation = entry->GetProperty("Operation").AsString();
        std::string did = entry->GetProperty("DID").AsString();
        return std::to_string(last) + ":" + operation + ":" + did + ":" + entry->GetProperty("DatabaseName").AsString();
    }
    // A template named name, with "Template" set and one String field "Title", its store closed.
    HDBTemplate* MakeTemplate(const char* name) {
        // The order matters: the item joins the list first, its number then names the store file,
        // and only when that file exists can the inner object be opened and filled. Closing at the
        // end makes a later request open the store itself. Any step that fails before the store is
        // opened answers null, so callers assert the result.
        HDBTemplates* templates = GetOrCreateTemplates();
        auto* item = dynamic_cast<HDBTemplate*>(CreateObjectOfClass(HDBTemplate::kClassTag, templates));
        // The cast also gives null when no object was made, so a single test covers a failed
        // creation and an object of another class.
        if (item == nullptr || !templates->Add(item)) return nullptr;
        item->SetProperty("Name", name);
        if (!process.system.GetDataStores().CreateLibraryStoreFile(item->GetNumber())) return nullptr;
        HObject* source = item->OpenInner(2);
        source->SetProperty("Template", 1);
        CreateField(source, FieldType::kString)->SetProperty("Name", "Title");
        item->CloseInner();
        CloseTemplateStore(item->GetNumber());
        return item;
    }
    // The inner object of the fixture's library, for tests that add fields directly. After a
    // request or a release the tests fetch it again with GetDatabaseInner and do not go on using
    // this pointer.
    HObject* inner = nullptr;
    int32_t sub = 0, library = 0;
};

TEST_F(DatabaseCommandTest, AddMakesTheLibraryWithTheDefaultsOfEachFieldType) {
    // The type names come in mixed case on purpose: "string" and "IMAGE" have to be stored as
    // "String" and "Image", which the table below compares exactly. The blanks around " Tasks "
    // have to go as well.
    Added made = Add({{"Name", TextValue(" Tasks ")}, {"Memo", TextValue("memo")},
                      {"MemoHtml", TextValue("<i>x</i><script>alert(1)</script>")}, {"Cols", LongValue(10)},
                      {"Type1", TextValue("string")}, {"Name1", TextValue("Title")}, {"Comment1", TextValue("c1")},
                      {"Type2", TextValue("Text")}, {"Name2", TextValue("Body")},
                      {"Type3", TextValue("IMAGE")}, {"Name3", TextValue("Photo")},
                      {"Type4", TextValue("Numbering")}, {"Name4", TextValue("No")},
                      {"Type5", TextValue("TimeSpan")}, {"Name5", TextValue("Span")},
                      {"Type6", TextValue("URL")}, {"Name6", TextValue("Link")},
                      {"Type7", TextValue("Number")}, {"Name7", TextValue("Count")},
                      {"Type8", TextValue("Date")}, {"Name8", TextValue("Due")},
                      {"Type9", TextValue("Time")}, {"Name9", TextValue("At")},
                      {"Type10", TextValue("DateTime")}, {"Name10", TextValue("When")}});
    // Everything below looks the library up by this number, so the test stops here if there is
    // none. The number has to be higher than that of the library the fixture made before.
    ASSERT_EQ(made.error, 0);
    ASSERT_GT(made.number, library);
    HObject* entry = GetDatabaseEntry(made.number);
    EXPECT_STREQ(entry->GetProperty("Name").AsString(), "Tasks");
    EXPECT_STREQ(entry->GetProperty("Type").AsString(), "Card");
    // The form named no folder, so the library belongs in the root folder.
    EXPECT_EQ(GetDatabaseFolder(made.number), GetRootFolder());
    HObject* content = GetDatabaseInner(made.number, false);
    EXPECT_STREQ(content->GetProperty("Name").AsString(), "Tasks");
    EXPECT_STREQ(content->GetProperty("Memo").AsString(), "memo");
    // Taken into a string of its own so that it can be searched and also printed when the check
    // fails. The script element must be gone from the stored description.
    std::string html = content->GetProperty("MemoHtml").AsString();
    EXPECT_EQ(html.find("script"), std::string::npos) << html;
    EXPECT_EQ(content->GetProperty("RepairedCreateTimeIndex").AsInt(), 1);
    EXPECT_FALSE(content->GetProperty("CTime").IsEmpty());

    // Each type's settings as a field of it needs them before anybody edits it; a property
    // listed as "" must be absent.
    struct Expect {
        const char* type;
        std::vector<std::pair<const char*, const char*>> properties;
    };
    // The rows stand in the order of the form's Type1 to Type10, since they are matched with the
    // fields by position. "Text" has to come without a "Size", and "Number" without "Size" and
    // "Cols".
    const std::vector<Expect> expected = {
        {"String", {{"Name", "Title"}, {"Comment", "c1"}, {"Size", "50"}}},
        {"Text", {{"Name", "Body"}, {"Cols", "50"}, {"Rows", "5"}, {"Size", ""}}},
        {"Image", {{"Size", "50"}, {"Ext", "gif;jpeg;jpg;png"}}},
        {"Numbering", {{"Start", "1"}, {"NextNumber", "1"}}},
        {"TimeSpan", {{"UnitDay", "1"}, {"UnitHour", "1"}, {"UnitMinute", "1"}, {"UnitSecond", "1"}}},
        {"URL", {{"Size", "50"}}},
        {"Number", {{"Size", ""}, {"Cols", ""}}},
        // Typed as text, not chosen from select lists of a few years.
        {"Date", {{"Text", "1"}}},
        {"Time", {{"Text", "1"}}},
        {"DateTime", {{"Text", "1"}}},
    };
    std::vector<HDBField*> fields = ListFields(content);
    // The loop uses one index for both lists, so a difference in length has to end the test before
    // it starts.
    ASSERT_EQ(fields.size(), expected.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        EXPECT_STREQ(fields[i]->GetProperty("Type").AsString(), expected[i].type);
        for (const auto& [name, value] : expected[i].properties) {
            // A property that is not there reads as an empty string, and this is how "" in the
            // table stands for absent.
            std::string got = fields[i]->GetProperty(name).AsString();
            EXPECT_EQ(got, value) << expected[i].type << " " << name;
        }
    }
    // The entry has number 1 although the fixture had already made a library: that one was made
    // through the model, and only the request wrote to the log.
    EXPECT_EQ(LastSyslog(), "1:0:" + std::to_string(made.number) + ":Tasks");
    // The new store went to disk before the request's commit.
    process.system.GetDataStores().CloseDatabaseStore(made.number);
    // A second database object reads the file itself. With the process's store closed first, the
    // name found here can only come from the bytes on disk and not from objects still in memory.
    HOdbDatabase store(0x10000, 4096);
    HFileException status;
    ASSERT_EQ(store.Open(GetStoreFilePath(made.number).c_str(), kStoreReadOnly, &status), 1);
    EXPECT_STREQ(store.GetRootChild("Database")->GetProperty("Name").AsString(), "Tasks");
}

TEST_F(DatabaseCommandTest, AFailedAddLeavesNoStoreFile) {
    // Taken once, before the first case. Each case is compared with this same list, so a file left
    // behind by one case would also fail the cases after it.
    const std::vector<std::string> before = StoreFiles();
    struct Case {
        const char* why;
        pagetest::Arguments args;
        int32_t code;
    };
    // Each case names a library of its own: a failed request is not committed, but here its
    // entry stays in the list that the next case reads.
    const std::vector<Case> cases = {
        {"no columns", {{"Name", TextValue("New1")}, {"Cols", LongValue(0)}}, 13706},
        {"no Cols at all", {{"Name", TextValue("New2")}}, 13706},
        {"an unknown field type after the store was made",
         {{"Name", TextValue("New3")}, {"Cols", LongValue(2)}, {"Type1", TextValue("String")}, {"Name1", TextValue("a")},
          {"Type2", TextValue("Colour")}, {"Name2", TextValue("b")}},
         13702},
        {"two fields of one name",
         {{"Name", TextValue("New4")}, {"Cols", LongValue(2)}, {"Type1", TextValue("String")}, {"Name1", TextValue("a")},
          {"Type2", TextValue("Text")}, {"Name2", TextValue(" a")}},
         13717},
        {"a blank field name", {{"Name", TextValue("New5")}, {"Cols", LongValue(1)}, {"Type1", TextValue("Date")}}, 10204},
        {"a taken library name", {{"Name", TextValue("Library")}, {"Cols", LongValue(1)}}, 13701},
        {"a blank library name", {{"Name", TextValue(" ")}, {"Cols", LongValue(1)}}, 10204},
        {"an unknown folder", {{"ID", LongValue(9999)}, {"Name", TextValue("New6")}, {"Cols", LongValue(1)}}, 501},
    };
    // The code and the files are both checked with EXPECT, so one wrong case does not hide the
    // others; the case's own words say which one failed.
    for (const Case& c : cases) {
        EXPECT_EQ(Add(c.args).error, c.code) << c.why;
        EXPECT_EQ(StoreFiles(), before) << c.why;
    }
}

// An import that fails in a way no application error does: in its first batch (the new store
// file still goes), or after the library was listed (the library stays as it was committed).
class FailingImport : public HDBLibraryImport {
public:
    // Being constructed is enough to become the import that requests use. The destructor leaves
    // none installed and does not put an earlier one back, so two such objects should not overlap
    // in one test.
    FailingImport() { Install(this); }
    ~FailingImport() override { Install(nullptr); }
    // Records the name as the caller passes it on, which lets the test see how a method name
    // arrives. The empty answer counts as success for the page.
    const HValue& CallImport(const char* name, HArgs&) override {
        called.push_back(name);
        return HValue::Empty();
    }
    // The order is the point of this method. With listAfterBatch set, the library is listed first,
    // and "Imported" is changed only after that, so the property belongs to the part that must be
    // lost. The exception is a plain runtime_error, which does not turn into an error code of the
    // page.
    void BuildFromCsv(int32_t library, const std::function<void()>& listLibrary) override {
        if (listAfterBatch) listLibrary();
        GetHeldDatabaseInner(library)->SetProperty("Imported", 1);
        throw std::runtime_error("the upload went away");
    }
    std::vector<std::string> called;
    bool listAfterBatch = false;
};

TEST_F(DatabaseCommandTest, AddWithCsvHandsTheLibraryToTheImportAndRemovesItsStoreOnAFailureBeforeItIsListed) {
    const std::vector<std::string> before = StoreFiles();
    // The "csv" argument is empty but present, and being present is what sends the request to the
    // import. The one field lets the request pass the check of the columns and reach the steps
    // tested here.
    const pagetest::Arguments oneField = {{"csv", TextValue("")}, {"Cols", LongValue(1)}, {"Type1", TextValue("String")},
                                          {"Name1", TextValue("a")}};
    // Works on a copy of the common arguments, so that each request gets a library name of its own
    // and does not run into 13701 because of an earlier one.
    auto named = [&](const char* name) {
        pagetest::Arguments args = oneField;
        args.emplace_back("Name", TextValue(name));
        return args;
    };
    // No column for fields; no key of the request's own: refused, nothing left behind.
    EXPECT_EQ(Add({{"Name", TextValue("FromCsv0")}, {"csv", TextValue("")}}).error, ToInt(HErrorCode::kNoFieldsToUse));
    EXPECT_EQ(StoreFiles(), before);
    // A forged count of columns past what a library takes, with or without a file.
    for (const char* csv : {"csv", "plain"}) {
        // The two rounds use the names "Wide csv" and "Wide plain", so neither can be refused for
        // a taken name. Both have to give the same code: the limit on columns applies whether or
        // not a file is sent.
        pagetest::Arguments many = {{"Name", TextValue((std::string("Wide ") + csv).c_str())}, {"Cols", LongValue(999999)}};
        if (std::string(csv) == "csv") many.emplace_back("csv", TextValue(""));
        EXPECT_EQ(Add(many).error, ToInt(HErrorCode::kFieldCountInvalid)) << csv;
    }
    EXPECT_EQ(StoreFiles(), before);
    // A key is given here but it is not the request's own; the request after this one gives no key
    // at all. Both get the same code, and neither may leave a store file.
    pagetest::Arguments foreign = named("FromCsv1");
    foreign.emplace_back("SSID", TextValue("1-10-20-u99"));
    EXPECT_EQ(Add(foreign).error, ToInt(HErrorCode::kInvalidArgument));
    EXPECT_EQ(Add(named("FromCsv1b")).error, ToInt(HErrorCode::kInvalidArgument)) << "no key";
    EXPECT_EQ(StoreFiles(), before);
    // The next request has the same kind of arguments as "FromCsv1b", which was refused for its
    // key. With no import installed the answer becomes 901, so the lack of an import is reported
    // before the key matters.
    HDBLibraryImport::Install(nullptr);
    EXPECT_EQ(Add(named("FromCsv2")).error, 901) << "no import installed";
    EXPECT_EQ(StoreFiles(), before);
    EXPECT_EQ(Call("UploadCSV", {}), 901);
    FailingImport import;
    // The exception comes out through the page to the test. By then the new store file must
    // already be gone, which the comparison after it proves.
    EXPECT_THROW(Add(named("FromCsv3")), std::runtime_error);
    EXPECT_EQ(StoreFiles(), before);
    // Once a batch is committed the library is listed: a failure after that keeps it as it was
    // committed, with its field and without what the failed batch changed.
    import.listAfterBatch = true;
    EXPECT_THROW(Add(named("FromCsv4")), std::runtime_error);
    // Add threw and so gave no number. The library has to be found in the list by its name, and 0
    // stands for not found.
    int32_t kept = 0;
    HCollection* list = AsCollection(GetDatabaseList());
    for (HIterator* it = list->GetIterator(); it != nullptr && it->HasMore();)
        if (HObject* entry = it->Next(); entry != nullptr && std::string(entry->GetProperty("Name").AsString()) == "FromCsv4")
            kept = static_cast<int32_t>(entry->GetID());
    ASSERT_NE(kept, 0) << "the library is not listed";
    const std::vector<std::string> after = StoreFiles();
    // The store file of a library is named by its number, so library 12 would be "12.qel". Its
    // presence shows that the cleanup which removed the file of "FromCsv3" did not run once the
    // library was listed.
    EXPECT_NE(std::find(after.begin(), after.end(), std::to_string(kept) + ".qel"), after.end());
    // The failed request ends without its commit.
    process.system.GetStores().RemoveLibraryEntry(kept);
    HObject* keptInner = GetDatabaseInner(kept, true);
    // The one field came with the commit and stays; "Imported" was set after it and must not be
    // there.
    EXPECT_EQ(ListFields(keptInner).size(), 1u);
    EXPECT_TRUE(keptInner->GetProperty("Imported").IsEmpty());
    // The import rows reach the import by the name called.
    for (const char* name : {"ImportQel", "addqel", "UploadCSV", "CheckCSVCols", "MargeCSV", "InitImportCSVField",
                             "AddImportCSVField", "RemoveImportCSVField"})
        EXPECT_EQ(Call(name, {}), 0) << name;
    // "addqel" was called but "AddQel" arrives, so a method is found in any case and passed on in
    // its own spelling. The list holds just these eight names: the earlier "UploadCSV" was refused
    // with no import installed, and the two failed requests went to BuildFromCsv.
    EXPECT_EQ(import.called, (std::vector<std::string>{"ImportQel", "AddQel", "UploadCSV", "CheckCSVCols", "MargeCSV",
                                                       "InitImportCSVField", "AddImportCSVField",
                                                       "RemoveImportCSVField"}));
}

TEST_F(DatabaseCommandTest, AddSetsTheManagersOfALoggedInUser) {
    // This object makes user 7 the logged-in one for the requests, so it has to live as long as
    // the test does.
    HUserTable users;
    users.users = {7, 8};
    users.current = 7;
    const pagetest::Arguments base = {{"Cols", LongValue(1)}, {"Type1", TextValue("String")}, {"Name1", TextValue("a")}};
    // The common arguments go in front and the name at the end. An argument whose name is a user's
    // number gives that user a mask of rights: "7" with 15 makes user 7 a full manager.
    auto with = [&](const char* name, pagetest::Arguments more) {
        more.insert(more.begin(), base.begin(), base.end());
        more.emplace_back("Name", TextValue(name));
        return more;
    };
    const std::vector<std::string> before = StoreFiles();
    // Two different refusals. A form that gives rights to nobody is 13774; one that gives them to
    // user 8 while user 7 sends it is 13784, since the sender would lose the library at once.
    // Neither may leave a store file.
    EXPECT_EQ(Add(with("Mine1", {})).error, 13774) << "nobody named";
    EXPECT_EQ(Add(with("Mine2", {{"8", LongValue(15)}})).error, 13784) << "the user locked out";
    EXPECT_EQ(StoreFiles(), before);
    Added made = Add(with("Mine", {{"7", LongValue(15)}}));
    ASSERT_EQ(made.error, 0);
    HDBAccess* managers = GetAccessChild(GetDatabaseEntry(made.number), "EditAccess");
    ASSERT_NE(managers, nullptr);
    EXPECT_EQ(managers->GetValue(7).AsInt(), 15);
}

TEST_F(DatabaseCommandTest, DeleteTakesTheLibraryOutOfTheListAndItsFilesOnlyAfterTheCommit) {
    const std::string path = GetStoreFilePath(library);
    // The request itself changes just the list and the log. The files have to stay until the
    // commit, because a request that fails later must still be able to leave the library as it
    // was.
    ASSERT_EQ(Call("Delete", {{"DID", LongValue(library)}}), 0);
    EXPECT_EQ(AsCollection(GetDatabaseList())->GetByID(library), nullptr);
    EXPECT_EQ(CheckNameFreeInFolder(GetRootFolder(), "Library", kNoErrorCode, 0), 0) << "its name is free";
    EXPECT_TRUE(std::filesystem::exists(path)) << "kept until the commit";
    EXPECT_EQ(LastSyslog(), "1:1:" + std::to_string(library) + ":Library");
    // A number that names no library removes nothing: it may be a template's store.
    WriteFileBytes(GetStoreFilePath(4242), "template");
    // The request answers 0 although no library has this number. That the file is still there
    // after the commit shows that a deletion is noted for listed libraries and not simply for any
    // number given.
    EXPECT_EQ(Call("Delete", {{"DID", LongValue(4242)}}), 0);
    process.system.Commit();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(std::filesystem::exists(GetStoreFilePath(4242)));
}

TEST_F(DatabaseCommandTest, AddByTemplateCopiesTheTemplatesStore) {
    // A template: its entry in "Templates" and a store of its own holding a field.
    HDBTemplate* item = MakeTemplate("Template");
    ASSERT_NE(item, nullptr);

    // The folder comes as "PID" here, whereas "Add" takes it as "ID". The name has blanks around
    // it and the description a script element, so the copy has to go through the same trimming and
    // filtering as a new library.
    auto r = Run("'$n = $Command.Database.AddByTemplate\n$n",
                 {{"TID", LongValue(item->GetNumber())}, {"PID", LongValue(sub)}, {"Name", TextValue(" Copy ")},
                  {"Memo", TextValue("m")}, {"MemoHtml", TextValue("<b>b</b><script>x</script>")}});
    ASSERT_EQ(r.error, 0) << r.page;
    int32_t made = std::stoi(r.page);
    EXPECT_EQ(static_cast<int32_t>(GetDatabaseFolder(made)->GetID()), sub);
    HObject* content = GetDatabaseInner(made, false);
    EXPECT_STREQ(content->GetProperty("Name").AsString(), "Copy");
    // The mark that makes the store a template must not be copied, while the field "Title" has to
    // be. Together the two checks tell a real copy from a library that was made empty.
    EXPECT_TRUE(content->GetProperty("Template").IsEmpty());
    EXPECT_EQ(std::string(content->GetProperty("MemoHtml").AsString()).find("script"), std::string::npos);
    ASSERT_EQ(ListFields(content).size(), 1u);
    EXPECT_STREQ(ListFields(content)[0]->GetProperty("Name").AsString(), "Title");
    // MakeTemplate never sets this property, so a 1 can only come from the request. It is read
    // from the template's own store and not from the copy.
    EXPECT_EQ(item->OpenInner(1)->GetProperty("RepairedCreateTimeIndex").AsInt(), 1) << "the template was repaired first";
    // Closed again: a store this request holds open for reading refuses the next repair's change.
    process.system.GetDataStores().CloseDatabaseStore(item->GetNumber());

    // Taken after the copy that worked, so the list includes its file. Only the refused requests
    // below are measured against it.
    const std::vector<std::string> before = StoreFiles();
    struct Case {
        const char* why;
        pagetest::Arguments args;
        int32_t code;
    };
    // "Copy" is refused because the request above has just made it in the same folder. The last
    // case gives no "PID" and fails on the blank name alone.
    const std::vector<Case> cases = {
        {"no such template", {{"TID", LongValue(9999)}, {"Name", TextValue("x")}}, 501},
        {"a name the folder holds", {{"TID", LongValue(item->GetNumber())}, {"PID", LongValue(sub)}, {"Name", TextValue("Copy")}}, 13701},
        {"a blank name", {{"TID", LongValue(item->GetNumber())}, {"Name", TextValue(" ")}}, 10204},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Call("AddByTemplate", c.args), c.code) << c.why;
        EXPECT_EQ(StoreFiles(), before) << c.why;
    }
}

// An import that succeeds without records, so that only the managers of the new library count.
class QuietImport : public HDBLibraryImport {
public:
    QuietImport() { Install(this); }
    ~QuietImport() override { Install(nullptr); }
    const HValue& CallImport(const char*, HArgs&) override { return HValue::Empty(); }
    void BuildFromCsv(int32_t, const std::function<void()>&) override {}
};

// A library made from a CSV file or a template by a logged-in user is never left to every
// user's design: the form's managers when it sends any, else its maker alone.
TEST_F(DatabaseCommandTest, LibrariesFromCsvOrATemplateGetManagers) {
    // No current user is set here: each case sets its own before the request, and 0 stands for a
    // guest.
    HUserTable users;
    users.users = {7, 8};
    HDBTemplate* item = MakeTemplate("Design");
    ASSERT_NE(item, nullptr);
    QuietImport import;
    // The method and what it needs besides the name and the rights.
    const std::vector<std::pair<const char*, pagetest::Arguments>> ways = {
        {"Add", {{"csv", TextValue("")}, {"Cols", LongValue(1)}, {"Type1", TextValue("String")},
                 {"Name1", TextValue("a")}}},
        {"AddByTemplate", {{"TID", LongValue(item->GetNumber())}}},
    };
    struct Case {
        const char* why;
        int32_t user;
        pagetest::Arguments rights;
        int32_t code;
        // "id:mask" of each entry of the managers, "All:mask" for everybody; "none" without them.
        std::string managers;
    };
    // The first case sends no rights and gets "7:15", the maker with the full mask. The fourth
    // sends "All" with 0, which names nobody, so it counts as a form with rights and is refused
    // with 13774 instead of falling back to the maker.
    const std::vector<Case> cases = {
        {"no rights arguments: the maker alone", 7, {}, 0, "7:15"},
        {"the maker named by the form", 7, {{"7", LongValue(15)}}, 0, "7:15"},
        {"everybody by the form", 7, {{"All", LongValue(15)}}, 0, "All:15"},
        {"a form naming nobody", 7, {{"All", LongValue(0)}}, 13774, ""},
        {"a form locking the maker out", 7, {{"8", LongValue(15)}}, 13784, ""},
        {"a guest's library stays as it was", 0, {}, 0, "none"},
    };
    const std::vector<std::string> before = StoreFiles();
    int32_t n = 0;
    // Two ways with six cases each make twelve requests, named "Made1" to "Made12". The counter
    // runs on across both ways, so a later request never meets the name of an earlier one.
    for (const auto& [method, base] : ways) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(method) + ": " + c.why);
            users.current = c.user;
            pagetest::Arguments args = base;
            args.insert(args.end(), c.rights.begin(), c.rights.end());
            args.emplace_back("Name", TextValue(("Made" + std::to_string(++n)).c_str()));
            auto r = Run(std::string("'$n = $Command.Database.") + method + "\n$n", args);
            ASSERT_EQ(r.error, c.code) << r.page;
            // A refused request prints no number to read, so the loop goes on to the next case
            // after comparing the files.
            if (c.code != 0) {
                EXPECT_EQ(StoreFiles(), before) << "a refused library left its store";
                continue;
            }
            HDBAccess* managers = GetAccessChild(GetDatabaseEntry(std::stoi(r.page)), "EditAccess");
            std::string got = "none";
            if (managers != nullptr) {
                // Builds the same short form as the table: first "All" if it is set, then users 7
                // and 8 if they have an entry. An entry nobody expected makes the text longer, for
                // example "7:158:15", and so fails the comparison too.
                got = managers->GetProperty("All").IsEmpty() ? "" : "All:" + std::to_string(managers->GetProperty("All").AsInt());
                for (int32_t id : {7, 8})
                    if (!managers->GetValue(id).IsEmpty()) got += std::to_string(id) + ":" + std::to_string(managers->GetValue(id).AsInt());
            }
            EXPECT_EQ(got, c.managers);
            // Puts the folder back to the state in "before", which a later refused case is
            // compared with. The store is closed before its file is deleted, and the mirror next
            // to it has to go as well. Removing a file that does not exist is no error here.
            process.system.GetDataStores().CloseDatabaseStore(std::stoi(r.page));
            std::filesystem::remove(GetStoreFilePath(std::stoi(r.page)));
            std::filesystem::remove(GetStoreFilePath(std::stoi(r.page)) + ".mrr");
        }
    }
}

// "RestoreDatabase" makes a store available by its number: a library's, else a library
// template's; a number that names neither is refused.
TEST_F(DatabaseCommandTest, RestoreDatabaseOpensALibraryOrATemplateStore) {
    // The template needs no field here. Its "Template" property is enough to recognise the store
    // when it is opened again below.
    HDBTemplates* templates = GetOrCreateTemplates();
    auto* item = dynamic_cast<HDBTemplate*>(CreateObjectOfClass(HDBTemplate::kClassTag, templates));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(templates->Add(item));
    const int32_t number = item->GetNumber();
    ASSERT_TRUE(process.system.GetDataStores().CreateLibraryStoreFile(number));
    item->OpenInner(2)->SetProperty("Template", 1);
    item->CloseInner();
    CloseTemplateStore(number);
    // The fixture has left the library open in this request. It is released so that the loop
    // starts from a state in which neither store is held.
    ReleaseDatabase(library);
    HRequestStores& stores = process.system.GetStores();
    for (int32_t open : {library, number}) {
        SCOPED_TRACE(open);
        // Asserted first, since an entry that was already there would let the check after the
        // command pass without the command doing anything.
        ASSERT_EQ(stores.FindLibraryEntry(open), nullptr);
        EXPECT_EQ(Run("'$a = $Command.RestoreDatabase \"DB\" " + std::to_string(open) + "\n").error, 0);
        ASSERT_NE(stores.FindLibraryEntry(open), nullptr);
    }
    // Reads the property through the store that the command opened, which proves that the number
    // led to the template's own file.
    EXPECT_EQ(stores.FindLibraryEntry(number)->store.GetRootChild("Database")->GetProperty("Template").AsInt(), 1);
    EXPECT_EQ(Run("'$a = $Command.RestoreDatabase \"DB\" 9999\n").error, ToInt(HErrorCode::kObjectMissing));
    // A template whose store file is gone is refused as its own opening refuses it.
    CloseTemplateStore(number);
    std::filesystem::remove(GetStoreFilePath(number));
    std::filesystem::remove(GetStoreFilePath(number) + ".mrr");
    // The number is still listed as a template, so the answer differs from that for 9999: the
    // object is found, and it is the opening of its file that fails.
    EXPECT_EQ(Run("'$a = $Command.RestoreDatabase \"DB\" " + std::to_string(number) + "\n").error,
              ToInt(HErrorCode::kStoreOpenFailed));
}

// A library's store file written back by hand (the restore page's manual step) comes with the
// mirror of the state it replaced, here of the same length and complete: "RestoreDatabase"
// leaves the mirror holding the store's bytes, so that a later commit and crash cannot restore
// the replaced state, and answers 1. Asked again, it answers 0 (nothing needed) and writes
// neither file.
TEST_F(DatabaseCommandTest, RestoreDatabaseBringsTheMirrorInStepWithTheStoreWrittenBack) {
    // Gives the store some content, and the commit then leaves the store file and its mirror on
    // disk. Both have to be let go before the files are changed by hand.
    AddRecord(1, "kept");
    process.system.Commit();
    ReleaseDatabase(library);
    process.system.GetDataStores().CloseDatabaseStore(library);
    const std::string store = GetStoreFilePath(library), mirror = store + ".mrr";
    ASSERT_TRUE(std::filesystem::exists(mirror));
    std::string other = ReadFileBytes(mirror);
    // The byte changed below is the last one. It must lie well away from bytes 2 and 3, which are
    // blanked before the comparison, or the change would not be noticed.
    ASSERT_GT(other.size(), 64u);
    // An exclusive or with a value other than zero changes the byte whatever it was. The length
    // stays the same, so the mirror cannot be told from a good one by its size.
    other.back() ^= 0x5a;
    WriteFileBytes(mirror, other);

    const std::string restore = "'$a = $Command.RestoreDatabase \"DB\" " + std::to_string(library) + "\n$a";
    pagetest::PageResult first = Run(restore);
    ASSERT_EQ(first.error, 0);
    EXPECT_EQ(first.page, "1");
    // Closed again so that the two files are read as the command left them, with nothing still
    // held by the process.
    process.system.GetDataStores().CloseDatabaseStore(library);
    std::string a = ReadFileBytes(store), b = ReadFileBytes(mirror);
    ASSERT_EQ(a.size(), b.size());
    // The status bytes of the crash protocol are each file's own.
    a[2] = a[3] = b[2] = b[3] = 0;
    // Compared inside EXPECT_TRUE so that a failure prints the message and not the bytes of two
    // whole files.
    EXPECT_TRUE(a == b) << "the mirror still holds the replaced state";

    // Read again because the copies above had their status bytes blanked. This time those bytes
    // count too: a second run that touched only the status of one file would be noticed.
    const std::string storeBytes = ReadFileBytes(store), mirrorBytes = ReadFileBytes(mirror);
    pagetest::PageResult again = Run(restore);
    ASSERT_EQ(again.error, 0);
    EXPECT_EQ(again.page, "0");
    process.system.GetDataStores().CloseDatabaseStore(library);
    EXPECT_TRUE(ReadFileBytes(store) == storeBytes && ReadFileBytes(mirror) == mirrorBytes) << "a file was written";
}

TEST_F(DatabaseCommandTest, DefaultDisplayEntries) {
    const std::string lib = std::to_string(library);
    EXPECT_EQ(Run("'$a = $Command.Database.AddDefault " + lib + "\n", {}).error, 0);
    EXPECT_EQ(GetDefaultOfDatabase(library), nullptr) << "no UID: nothing made";
    // The same argument is sent four times. The blank one is skipped, "guest" becomes the entry
    // "Guest", and 7 becomes an entry under the text "7".
    EXPECT_EQ(Run("'$a = $Command.Database.AddDefault " + lib + "\n",
                  {{"UID", TextValue("User")}, {"UID", TextValue("")}, {"UID", LongValue(7)}, {"UID", TextValue("guest")}})
                  .error,
              0);
    HDBDefault* defaults = GetDefaultOfDatabase(library);
    ASSERT_NE(defaults, nullptr);
    EXPECT_NE(defaults->FindEntry("User"), nullptr);
    EXPECT_NE(defaults->FindEntry("Guest"), nullptr);
    EXPECT_NE(defaults->FindEntry("7"), nullptr);
    // A "UID" that is neither one of the fixed names nor a known user is refused with 101, unlike
    // the blank one above.
    EXPECT_EQ(Run("'$a = $Command.Database.AddDefault " + lib + "\n", {{"UID", TextValue("nobody")}}).error, 101);

    // "default" in any case is the library-wide entry, any other key its own.
    for (const char* key : {"default", "DEFAULT", "Default"}) {
        EXPECT_EQ(Run("'$a = $Command.Database.SetDefault " + lib + " \"" + key + "\"\n",
                      {{"SID", TextValue("CTime")}, {"Rev", LongValue(1)}})
                      .error,
                  0)
            << key;
        EXPECT_STREQ(defaults->GetSID("").AsString(), "CTime") << key;
        // Emptied after each spelling. Otherwise the value set through "default" would still be
        // there for "DEFAULT", and a spelling that did nothing would pass.
        defaults->SetSID("", TextValue(""));
    }
    EXPECT_EQ(Run("'$a = $Command.Database.SetDefault " + lib + " \"User\"\n", {{"SID", TextValue("MTime")}}).error, 0);
    EXPECT_STREQ(defaults->GetSID("User").AsString(), "MTime");
    // "MTime" was set for "User" alone, and the library-wide value was emptied at the end of the
    // loop. A guest therefore gets an empty answer, which the brackets make visible.
    EXPECT_STREQ(Run("'$a = $Command.Database.DefaultSortID " + lib + "\n[$a]").page.c_str(), "[]")
        << "a guest reads the guests' entry";
    EXPECT_EQ(Run("'$a = $Command.Database.DeleteDefault " + lib + " \"User\"\n").error, 0);
    EXPECT_EQ(defaults->FindEntry("User"), nullptr);
    // The number of the query is part of the method text, while the library comes from "DID". No
    // user is named, so the value has to end up in the library-wide entry, read with "".
    EXPECT_EQ(Call("SetDefaultQueryID 5", {{"DID", LongValue(library)}}), 0);
    EXPECT_EQ(defaults->GetQID(""), 5);
}

TEST_F(DatabaseCommandTest, OptimizeGoesToTheOptimizerAndSearchToTheLibrarySearcher) {
    // Stands in for the process's optimizer and notes the library and flag of each call without
    // touching a file.
    struct Optimizer : HDBOptimizer {
        void OptimizeLibrary(int32_t library, int32_t flag) override { calls.push_back({library, flag}); }
        std::vector<std::pair<int32_t, int32_t>> calls;
    } optimizer;
    // The process's own optimizer compacts the store in place: the library stays where it was.
    EXPECT_EQ(Call("Optimize", {{"DID", LongValue(library)}}), 0);
    EXPECT_TRUE(std::filesystem::exists(GetStoreFilePath(library)));
    // The one in use is kept and put back right after the request. The object above lives only as
    // long as this test, so leaving it installed would leave a pointer to nothing.
    HDBOptimizer* installed = HDBOptimizer::Get();
    HDBOptimizer::Install(&optimizer);
    EXPECT_EQ(Call("Optimize", {{"DID", LongValue(library)}}), 0);
    HDBOptimizer::Install(installed);
    // One call, with flag 0, as the page gave no flag. The first "Optimize" is not in the list
    // because it went to the process's own optimizer.
    EXPECT_EQ(optimizer.calls, (std::vector<std::pair<int32_t, int32_t>>{{library, 0}}));


    // A search of the names and descriptions from the root with its sub-folders finds the
    // library in one slice; one of the records finds nothing in an empty library.
    std::string key = Run("'$k = $Command.CreateSession\n$k").page;
    ASSERT_FALSE(key.empty());
    const std::string root = std::to_string(GetRootFolder()->GetID());
    // The arguments are the words, a 0 for the start, the session key, the folder, 1 for its
    // sub-folders, and the choice of where to look. "libr" finds "Library" although the case
    // differs. The hits are not in the answer: they are kept under the key and read from there.
    auto searched = Run("'$a = $Command.Database.Search \"libr\" 0 \"" + key + "\" " + root + " 1 \"\"\n[$a]");
    EXPECT_EQ(searched.page, "[0]") << searched.error;
    EXPECT_EQ(GetLibrarySearchDraft(key.c_str())->Found().Numbers(), std::vector<int32_t>{library});
    // A second session, so that the empty result belongs to the search of the records and cannot
    // be mixed up with the hit stored under the first key.
    std::string other = Run("'$k = $Command.CreateSession\n$k").page;
    EXPECT_EQ(Run("'$a = $Command.Database.Search \"libr\" 0 \"" + other + "\" " + root + " 1 \"r\"\n[$a]").page, "[0]");
    EXPECT_TRUE(GetLibrarySearchDraft(other.c_str())->Found().Numbers().empty());
    // The folder is checked before the search, so an unknown one gives 501 even with a key that
    // works.
    EXPECT_EQ(Run("'$a = $Command.Database.Search \"libr\" 0 \"" + key + "\" 9999 0 \"\"\n").error, 501);
}

TEST_F(DatabaseCommandTest, CheckNamesChecksTheLibraryNameInItsFolderAndTheFieldNames) {
    struct Case {
        const char* why;
        pagetest::Arguments args;
        int32_t code;
    };
    // Field names are compared after trimming but with their case: "a" and "A" may stand together,
    // "a" and " a " may not. The code for that is 13763 here, whereas "Add" answers 13717. A
    // library name must differ from the folder's libraries and from its sub-folders as well.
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
    // Names have to be unique within one folder only, so the name refused in the root folder is
    // accepted in "Sub".
    EXPECT_EQ(Call("CheckNames", {{"ID", LongValue(sub)}, {"Name", TextValue("Library")}}), 0)
        << "the name is free in another folder";
}

TEST_F(DatabaseCommandTest, CheckManagerKeepsTheCurrentUserOrTheGuestAManager) {
    HUserTable users;
    users.users = {7, 8};
    // Each user has a group of his own. With a single group the test could not tell "is in this
    // group" from "some group is named".
    users.AddGroup(20, {7});
    users.AddGroup(21, {8});
    struct Case {
        const char* why;
        int32_t user;
        pagetest::Arguments args;
        int32_t code;
    };
    // The arguments are the managers as the form would leave them. For a guest, "Guest" has to
    // stay; for user 7 it is "User", "7", his group 20 or "All". "Guest" does not help a logged-in
    // user, nor does group 21, which holds only user 8.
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
    // Puts the library's number in front of the rights. The last case is written out without it
    // because it has to name a library that does not exist.
    auto with = [&](pagetest::Arguments more) {
        more.insert(more.begin(), did.begin(), did.end());
        return more;
    };
    struct Case {
        const char* why;
        pagetest::Arguments args;
        int32_t code;
    };
    // Full rights are the mask 15, and the sender has to keep all of them. 7 lacks the bit worth
    // 8, so user 7 with mask 7 counts as locked out although he has an entry. "Admin" lifts that
    // rule: the same managers that gave 13784 are accepted with it.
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
    // IsDenied judges the current user and answers 0 when the right is there. The same managers
    // are asked again for user 8, whose entry has gone.
    EXPECT_EQ(managers->IsDenied(kRightsFull), 0);
    users.current = 8;
    EXPECT_NE(managers->IsDenied(kRightsFull), 0);
}

TEST_F(DatabaseCommandTest, CheckIndexFindsARecordMissingFromAnIndexAndRepairIndexMendsIt) {
    // The field is made in the model, so nothing is indexed until RebuildFieldIndex runs over the
    // three records below.
    int32_t fid = static_cast<int32_t>(CreateField(inner, FieldType::kString)->GetID());
    for (const char* text : {"a", "b", "c"}) AddRecord(fid, text);
    RebuildFieldIndex(LibraryAccessOf(library), fid);
    const std::string lib = std::to_string(library), field = std::to_string(fid);
    // The answer stands in brackets, so that an index in order, "[1]", can be told from one that
    // is not, "[]", and from a page that printed nothing.
    auto check = [&](const std::string& args) {
        return Run("'$a = $Command.Database.CheckIndex " + args + "\n[$a]\n");
    };
    EXPECT_EQ(check(lib).page, "[1]\n");
    EXPECT_EQ(check(lib + " " + field).page, "[1]\n");

    AddRecord(fid, "d");  // entered in no index: the index is short of one record
    EXPECT_EQ(check(lib).page, "[]\n");
    EXPECT_EQ(check(lib + " " + field).page, "[]\n");
    // A field that does not exist is an error and not a failed check, so callers can tell a bad
    // number from an index in need of repair.
    EXPECT_EQ(check(lib + " 9999").error, 501);

    EXPECT_EQ(Run("'$a = $Command.Database.RepairIndex " + lib + "\n").error, 0);
    EXPECT_EQ(check(lib).page, "[1]\n");
    // The three records of the rebuild and the one added after it make 4. The count shows that the
    // repair entered the missing record and did not merely mark the index as good.
    EXPECT_EQ(GetFieldById(GetDatabaseInner(library, false), fid)->GetObject("Index")->GetProperty("Count").AsInt(), 4);

    // The creation-time index: of a library, and 501 for a number of neither a library nor a
    // template.
    EXPECT_EQ(Call("UpdateCreateTimeIndex", {{"DID", LongValue(library)}}), 0);
    EXPECT_EQ(Run("'$a = $Command.Database.CheckCreateTimeIndex " + lib + "\n[$a]\n").page, "[1]\n");
    EXPECT_EQ(Run("'$a = $Command.Database.CheckCreateTimeIndex 9999\n").error, 501);
}

TEST_F(DatabaseCommandTest, SetGeneralRenamesAndMovesInsideTheFolderRules) {
    // Sets up one obstacle for each refusal: a second library in the root folder, a folder whose
    // rights let nobody in, and a library named "Taken" in "Sub".
    HDBDatabase* other = CreateDatabaseEntry(GetRootFolder());
    other->SetProperty("Name", "Other");
    HDBFolder* closed = CreateFolder(0, "Closed", "", "");
    GetOrCreateAccess(closed);  // rights that name nobody
    CreateDatabaseEntry(GetFolder(sub))->SetProperty("Name", "Taken");
    // Puts "DID" in front of the arguments, so each case lists only what it changes.
    auto set = [&](pagetest::Arguments more) {
        more.emplace(more.begin(), "DID", LongValue(library));
        return Call("SetGeneral", more);
    };
    // Asks for the folder anew at each call, since the tests use it to see whether a request has
    // moved the library.
    auto folderId = [&] { return static_cast<int32_t>(GetDatabaseFolder(library)->GetID()); };
    const int32_t root = static_cast<int32_t>(GetRootFolder()->GetID());
    struct Case {
        const char* why;
        pagetest::Arguments args;
        int32_t code;
    };
    // With a "PID" the name is checked in the folder the library would move to. "Taken" is free in
    // the root folder, yet it is refused because "Sub" holds that name. Giving the present folder
    // as "PID" is no move, so the library's own name is no clash there.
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
        // Checked after the accepted cases too: none of them moves the library, so every case
        // starts from the same folder.
        EXPECT_EQ(folderId(), root) << c.why;
    }
    EXPECT_EQ(Call("SetGeneral", {{"DID", LongValue(9999)}, {"Name", TextValue("x")}}), 501);

    // Name, texts and folder change in one request. "Moved" is free in "Sub", so nothing stands in
    // the way and all of it has to take effect.
    ASSERT_EQ(set({{"Name", TextValue(" Moved ")},
                   {"Memo", TextValue("memo")},
                   {"MemoHtml", TextValue("<b onclick=\"x()\">bold</b><script>alert(1)</script>")},
                   {"PID", LongValue(sub)}}),
              0);
    EXPECT_EQ(folderId(), sub);
    HObject* entry = GetDatabaseEntry(library);
    HObject* content = GetDatabaseInner(library, false);
    // The name is kept in two places, in the library's entry in the list and inside its own store.
    // A rename has to reach both.
    EXPECT_EQ(std::string(entry->GetProperty("Name").AsString()), "Moved");
    EXPECT_EQ(std::string(content->GetProperty("Name").AsString()), "Moved");
    EXPECT_EQ(std::string(content->GetProperty("Memo").AsString()), "memo");
    std::string html = content->GetProperty("MemoHtml").AsString();
    // The filter must take out the script element and the onclick attribute but leave the text of
    // the bold element, so removing the whole description would fail as well.
    EXPECT_NE(html.find("bold"), std::string::npos) << html;
    EXPECT_EQ(html.find("script"), std::string::npos) << html;
    EXPECT_EQ(html.find("onclick"), std::string::npos) << html;
}

}  // namespace

namespace {

// The text of a template of the source tree (ctest runs this folder's tests in tests/pages).
std::string SourceTemplate(const char* name) {
    // The variable gives the root of the source tree. Without it the path is taken from the
    // working directory, two levels up, so the tests then have to run in tests/pages.
    const char* root = std::getenv("WEBDB_SOURCE_DIR");
    return ReadFileBytes(std::string(root != nullptr ? root : "../..") + "/ui/page/" + name);
}

}  // namespace

// The words the library list and the record list say of each walk that has not ended, compared
// whole: what stopped, how far it got and where it is finished, each in one paragraph, with no
// stray character between them.
TEST_F(DatabaseCommandTest, TheWordsOfEachStoppedWalkAreWholeAndClean) {
    auto field = [&](FieldType type, const char* name) {
        HDBField* made = CreateField(inner, type);
        made->SetProperty("Name", name);
        return made;
    };
    HDBField* code = field(FieldType::kString, "Code");
    // This mark and the type change on "Code" are properties set on the fields. The other walks
    // are runs marked on the library further down.
    field(FieldType::kString, "Memo")->SetProperty(kIndexRebuilding, LongValue(1));
    HDBField* no = field(FieldType::kNumbering, "No");
    HDBField* total = field(FieldType::kCalc, "Total");
    code->SetProperty(kTypeChanging, "Number");
    // The counts all differ, from 1000 to 6000, so a paragraph that shows the progress of another
    // run cannot pass. "Replace" appears with a field and without one because the two are worded
    // differently.
    struct Mark {
        const char* kind;
        HDBField* field;
        int32_t count;
    } marks[] = {{kNumberingRun, no, 1000}, {kCalcFillRun, total, 2000}, {kReplaceRun, code, 3000},
                {kReplaceRun, nullptr, 4000}, {kDeleteRun, nullptr, 5000}, {kReLookupRun, nullptr, 6000}};
    std::vector<std::string> ids;
    for (const Mark& r : marks) {
        HDBWalkRun run;
        run.kind = r.kind;
        // A run that belongs to no single field has 0 as its field number.
        run.fid = r.field != nullptr ? static_cast<int32_t>(r.field->GetID()) : 0;
        run.selection = std::to_string(r.count);
        run.last = r.count;
        run.count = r.count;
        // Marking gives the run its id, which is read only afterwards. The pages that go on with a
        // replacement, deletion or lookup are linked by that id.
        MarkWalkRun(inner, run);
        ids.push_back(std::to_string(run.id));
    }
    const std::string text = SourceTemplate("part.runwords.html");
    ASSERT_FALSE(text.empty());
    const pagetest::PageResult shown = Run(text + "'call tvRunWords $DID\n", {{"DID", LongValue(library)}});
    ASSERT_EQ(shown.error, 0);
    const std::string d = std::to_string(library);
    // A format for snprintf with two places: the kind of walk and the position of its paragraph.
    // The library's number is already put in and holds digits only, so it adds no format sign of
    // its own.
    const std::string index = "<a id=\"tv_%sfinish" + d + "-%d\" href=\"db?page=DBLibraryIndex&amp;DID=" + d + "\">索引の点検</a>";
    auto link = [&](const char* kind, int n) {
        char buffer[400];
        std::snprintf(buffer, sizeof buffer, index.c_str(), kind, n);
        return std::string(buffer);
    };
    // Field marks come first, then the runs in the order in which they were marked. The number at
    // the end of each id is the position in that whole list, so numbering has 3 after the type
    // change and the index rebuild. The entries of "ids" start at the first run, so the
    // replacement at position 5 uses ids[2].
    const std::string expected =
        "<p class=\"tv-error\" id=\"tv_typestopped" + d + "-1\">項目「Code」の型の変更が終わっていません。途中で止まった場合は、" +
        link("type", 1) + "のページで型の変更を終わらせてください。終わるまで、この項目では並べ替えと検索に索引を使いません。</p>" +
        "<p class=\"tv-error\" id=\"tv_indexstopped" + d + "\">索引の作り直しが終わっていません。作り直している索引は、終わるまで並べ替えと検索に使いません。途中で止まった場合は、<a id=\"tv_indexfinish" + d + "\" href=\"db?page=DBLibraryIndex&amp;DID=" + d + "\">索引の点検</a>のページで索引を修復してください。</p>" +
        "<p class=\"tv-error\" id=\"tv_numberstopped" + d + "-3\">項目「No」の既存のレコードへの採番が終わっていません。採番されたのは 1000 件です。途中で止まった場合は、" +
        link("number", 3) + "のページで残りのレコードに採番してください。</p>" +
        "<p class=\"tv-error\" id=\"tv_calcstopped" + d + "-4\">計算項目「Total」の既存のレコードの計算が終わっていません。計算したのは 2000 件です。途中で止まった場合は、" +
        link("calc", 4) + "のページで残りのレコードを計算してください。</p>" +
        "<p class=\"tv-error\" id=\"tv_replacestopped" + d + "-5\">項目「Code」の値の一括置換が終わっていません。置き換えたのは 3000 件です。途中で止まった場合は、<a id=\"tv_replacefinish" + d + "-5\" href=\"db?page=DBRecordReplace&amp;DID=" + d + "&amp;Run=" + ids[2] + "\">続きの置換</a>で残りのレコードを置き換えてください。同じ置換（同じ値と同じ検索条件）をもう一度実行しても、まだ置き換えていないレコードだけを置き換えて終わります。</p>" +
        "<p class=\"tv-error\" id=\"tv_replacestopped" + d + "-6\">値の一括置換が終わっていません。置き換えたのは 4000 件です。途中で止まった場合は、<a id=\"tv_replacefinish" + d + "-6\" href=\"db?page=DBRecordReplace&amp;DID=" + d + "&amp;Run=" + ids[3] + "\">続きの置換</a>で残りのレコードを置き換えてください。同じ置換（同じ値と同じ検索条件）をもう一度実行しても、まだ置き換えていないレコードだけを置き換えて終わります。</p>" +
        "<p class=\"tv-error\" id=\"tv_deletestopped" + d + "-7\">レコードの一括削除が終わっていません。削除したのは 5000 件です。途中で止まった場合は、<a id=\"tv_deletefinish" + d + "-7\" href=\"db?page=DBRecordDeleteAll&amp;DID=" + d + "&amp;Run=" + ids[4] + "\">続きの削除</a>で残りのレコードを削除してください。同じ検索条件でもう一度一括削除を実行しても、残りのレコードを削除して終わります。</p>" +
        "<p class=\"tv-error\" id=\"tv_relookupstopped" + d + "-8\">再ルックアップ（参照し直し）が終わっていません。参照し直したのは 6000 件です。途中で止まった場合は、<a id=\"tv_relookupfinish" + d + "-8\" href=\"db?page=DBReLookup&amp;DID=" + d + "&amp;Run=" + ids[5] + "\">続きの再ルックアップ</a>で、または同じ再ルックアップ（同じ関連と同じ検索条件）をもう一度実行して終わらせてください。選ばれたレコードをすべて参照し直します（参照し直したレコードも、関連先の今の値で参照し直します）。</p>";
    // The page comes in Shift_JIS and the text above is UTF-8, so the page is converted before the
    // two are compared.
    EXPECT_EQ(SjisToUtf8Replacing(shown.page), expected);
}

// The finish of a stopped walk on the index check: one that finds nothing to finish (a kind it
// does not know, a kind with no stopped run of the field, a field without a stopped type change,
// a field that is gone) answers empty and leaves the library as it was, not even stamped; a
// stopped numbering is finished, its mark goes and the library is stamped.
TEST_F(DatabaseCommandTest, FinishWorkSaysWhetherItFinishedAndOtherwiseChangesNothing) {
    // The next number is 1, and the three records below are made without one. What the finished
    // run hands out can therefore be foretold exactly.
    HDBField* no = CreateField(inner, FieldType::kNumbering);
    no->SetProperty("Start", LongValue(1));
    no->SetProperty("NextNumber", LongValue(1));
    HDBField* text = CreateField(inner, FieldType::kString);
    const int32_t noFid = static_cast<int32_t>(no->GetID());
    const int32_t textFid = static_cast<int32_t>(text->GetID());
    for (int i = 0; i < 3; ++i) AddRecord(textFid, "x");
    // The first time is stamped and stored, then the clock is set 60 seconds on. Any stamp made by
    // a later request would differ from the stored one; with the same time it could not be
    // noticed.
    process.system.SetRequestTime(1700000000);
    StampMTime(GetDatabaseInner(library, false));
    ASSERT_EQ(FlushDatabase(library), 1);
    const HValue stamped = GetDatabaseInner(library, false)->GetProperty("MTime");
    process.system.SetRequestTime(1700000060);
    // The answer is printed as it is: an empty page means nothing was finished, and any other text
    // means that something was. The error code is 0 in both cases, so it cannot be used to tell
    // them apart.
    auto finish = [&](const char* kind, int32_t fid) {
        return Run("'$a = $Command.Database.FinishWork $DID $K $F\n$a",
                   {{"DID", LongValue(library)}, {"K", TextValue(kind)}, {"F", LongValue(fid)}});
    };
    struct Nothing {
        const char* what;
        const char* kind;
        // The second and third rows are kinds the command does know, but the library has no such
        // run. They have to end in the same way as a kind that does not exist.
        int32_t fid;
    } nothing[] = {{"an unknown kind", "sort", noFid},
                   {"a numbering that is not stopped", kNumberingRun, noFid},
                   {"a fill that is not stopped", kCalcFillRun, textFid},
                   {"a field without a stopped type change", "type", textFid},
                   {"a field that is gone", "type", 9999}};
    for (const Nothing& c : nothing) {
        SCOPED_TRACE(c.what);
        const pagetest::PageResult answer = finish(c.kind, c.fid);
        EXPECT_EQ(answer.error, 0);
        EXPECT_EQ(answer.page, "");
        // Fetched again after each request, so that the check sees what the request left. The
        // stamp and the missing number of record 1 together show that no numbering was started.
        HObject* now = GetDatabaseInner(library, false);
        EXPECT_EQ(now->GetProperty("MTime"), stamped) << "stamped for nothing";
        EXPECT_TRUE(GetHiddenValue(AsRecord(GetRecord(now, 1)), noFid).IsEmpty());
    }
    // Describes a numbering that stopped after record 1: one record done, and number 1 the last
    // one visited. Record 1 itself is given no value, so a run that starts over from the beginning
    // would be noticed.
    HDBWalkRun run;
    run.kind = kNumberingRun;
    run.fid = noFid;
    run.count = 1;
    run.last = 1;
    MarkWalkRun(GetDatabaseInner(library, false), run);
    // Written out before the request so that the mark is part of the stored library and not only
    // of the objects at hand.
    ASSERT_EQ(FlushDatabase(library), 1);
    const pagetest::PageResult answer = finish(kNumberingRun, noFid);
    EXPECT_EQ(answer.error, 0);
    EXPECT_NE(answer.page, "");
    HObject* now = GetDatabaseInner(library, false);
    EXPECT_TRUE(ListStoppedWork(now).empty());
    EXPECT_NE(now->GetProperty("MTime"), stamped);
    EXPECT_TRUE(GetHiddenValue(AsRecord(GetRecord(now, 1)), noFid).IsEmpty()) << "before the stop: not the run's";
    // The run goes on after "last", so it begins with record 2, which takes the next number 1;
    // record 3 then takes 2.
    EXPECT_EQ(GetHiddenValue(AsRecord(GetRecord(now, 2)), noFid).AsInt(), 1);
    EXPECT_EQ(GetHiddenValue(AsRecord(GetRecord(now, 3)), noFid).AsInt(), 2);
    // Sent again, it finds nothing left.
    EXPECT_EQ(finish(kNumberingRun, noFid).page, "");
}
