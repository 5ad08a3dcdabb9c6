// The process wiring: every slot through which a lower layer calls upward is filled by a built
// process, answers through the lower layer's own lookup, and is emptied again with the process.
#include "app/wiring.h"

#include <gtest/gtest.h>

#include "objstore/class_registry.h"
#include "records/value_viewers.h"
#include "model/fields.h"
#include "model/folders.h"
#include "model/library_store.h"
#include "model/record_maps.h"
#include "model/records.h"
#include "tests/server/store_fixture.h"
#include "tests/support/raised_code.h"
#include "tests/support/temp_folder.h"
#include "tests/objstore/key_values.h"
#include "tests/objstore/memory_store.h"

// These tests build an HProcess as a local object, so its lifetime is the lifetime of the wiring:
// constructing it fills global slots, and destroying it empties them. A lower layer finds its
// service through a slot's static Get or a free function, and the tests compare the address found
// there with the matching member of the process. Where a test goes on to read a request or open
// stores, it first attaches the process's system to its server. The remaining tests search through
// the installed factory, use page objects with no process at all, and follow value viewers back to
// the process's getters.
TEST(WireProcess, FillsEverySlot) {
    {
        // The inner braces bound the life of the process. Its destructor runs at the closing
        // brace, so the checks after the block see the slots as a finished process leaves them.
        HProcess process;
        EXPECT_EQ(GetTemplateEngine(), &process.engine);
        EXPECT_EQ(&RequireTemplateEngine(), &process.engine);
        EXPECT_EQ(process.server.GetSystem(), &process.system);
        EXPECT_EQ(HDBConditionFactory::Get(), &process.conditions);
        EXPECT_EQ(HDBValueGetterFactory::Slot::Get(), &process.getters);
        // The preview's getters are the mail layer's own, never the live ones.
        EXPECT_EQ(HDBPreviewValueGetters::Get(), &process.previewGetters);
        EXPECT_NE(HDBPreviewValueGetters::Get(), HDBValueGetterFactory::Slot::Get());
        EXPECT_EQ(HDBCalculatorSlot::Get(), &process.calculators);
        EXPECT_EQ(HDBCalendarDateGetters::Get(), &process.calendarDates);
        EXPECT_EQ(HDBNotifier::Get(), &process.notifier);
        EXPECT_EQ(HDBOperationLog::Get(), &process.operationLog);
        // One object fills both this slot and the one above. The cast names the base type this
        // slot hands out, since a pointer to a base can differ in address from a pointer to the
        // whole object.
        EXPECT_EQ(HDBLibraryLogFiles::Get(), static_cast<HDBLibraryLogFiles*>(&process.operationLog));
        // "Command" answers the children whose page objects live above pages/ once installed.
        EXPECT_EQ(process.system.GetObject("Command")->GetObject("libraryLOG"), &process.libraryLogCommand);
        EXPECT_EQ(process.system.GetObject("Command")->GetObject("plmportlet"), &process.portletCommand);
        EXPECT_EQ(process.system.GetObject("Command")->GetObject("MAILrecord"), &process.mailRecordCommand);
        EXPECT_EQ(process.system.GetObject("Command")->GetObject("mail"), &process.mailCommand);
        EXPECT_EQ(HDBOptimizer::Get(), &process.optimizer);
        EXPECT_EQ(HDBLibraryConverter::Get(), &process.converter);
        EXPECT_EQ(HDBLibraryImport::Get(), &process.libraryImport);
        // The import object serves two slots under two types, so both have to be emptied when the
        // process goes.
        EXPECT_EQ(HCommandLineLibrary::Get(), &process.libraryImport);
        EXPECT_EQ(HDBUserDirectory::Get(), &process.userDirectory);
        EXPECT_EQ(HDBLibraryServices::Get(), &process.libraryServices);
        EXPECT_EQ(HDBPageResource::Get(), &process.pageResource);
        EXPECT_EQ(GetLibraryRights(), &process.libraryRights);
        // The tags are spelled out here, so renaming one in its class fails the test. EXPECT lets
        // the loop run on after a miss, and the streamed tag names the one that is absent.
        for (const char* tag : {"DBAccess", "DBAdvancedAccess", "DBCreateAccess", "DBAllAccess", "DBFolder", "DBCalculator", "DBTimeCalculator", "HDBAppLink", "HDBAppLinks", "DBDatabase", "DBRecordCopier", "DBRecordCopiers", "DBNotificationCondition", "DBNotificationConditionList"})
            EXPECT_TRUE(IsClassTagRegistered(tag)) << tag;
        for (const char* tag : {"DBPortlet", "DBPlmPortlets"}) EXPECT_TRUE(IsClassTagRegistered(tag)) << tag;
        // These tags come from the classes' own constants, so the check follows a changed spelling
        // and tests the registration alone.
        for (const char* tag : {HDBIndexMap::kClassTag, HDBIndexNode::kClassTag, HDBIndexRelationNode::kClassTag,
                                HDBIndexRelation::kClassTag, HDBFields::kClassTag, HDBField::kClassTag,
                                HDBRecordComments::kClassTag, HDBRecordComment::kClassTag, HBTreeRecord::kClassTag,
                                HBTreeRecordNode::kClassTag})
            EXPECT_TRUE(IsClassTagRegistered(tag)) << tag;
        struct {
            const char* name;
            HObject* object;
        } named[] = {
            {"Command", &process.command},
            {"x", &process.pager},
            {"TKApi", &process.command.TKApi()},
            {"COMMAND", &process.command},  // templates may write any letter case
        };
        for (const auto& n : named) EXPECT_EQ(process.system.GetObject(n.name), n.object) << n.name;
        EXPECT_EQ(process.command.GetObject("tkapi"), &process.command.TKApi()) << "one TKApi object, two ways in";
        EXPECT_EQ(HDBSearchDraftSource::Get(), &process.draftLoader);
        // "Command" reads the request of the process's system: without a draft key, no rows.
        process.system.Attach(process.server);
        // The attach has to come first: the same lookup on a command without an attached system
        // raises kNotWired instead of giving null.
        EXPECT_EQ(process.command.GetObject("CSVFile"), nullptr);
        // The request frame's window is the data folder's (none there), and no conversion runs
        // elsewhere.
        EXPECT_EQ(GetMaintenanceFactory(), &process.maintenance);
        EXPECT_EQ(process.system.GetMaintenance().GetKeyText(), "");
        EXPECT_EQ(GetDataConverterStatus(), &process.converter);
        EXPECT_FALSE(RequireDataConverterStatus().IsBusyElsewhere());
        EXPECT_EQ(GetUserSyncPage(), &process.userSync);
        // The sync page is reached in two ways, by its slot function and by name through the
        // command, and both must give the same object.
        EXPECT_EQ(process.command.GetObject("PellamUserSync"), &process.userSync);
    }
    // Without a process the maintenance window has no factory: loud, not "none".
    EXPECT_EQ(GetMaintenanceFactory(), nullptr);
    {
        // This system is built on its own after the process has gone, so it shows that the factory
        // came from the process and not from HDBSystem itself.
        HDBSystem unwired;
        EXPECT_EQ(RaisedCode([&] { unwired.GetMaintenance(); }), ToInt(HErrorCode::kNotWired));
    }
    // Get and Require treat the same empty slot differently: Get gives null for a caller that can
    // do without the service, while Require raises kNotWired.
    EXPECT_EQ(GetDataConverterStatus(), nullptr);
    EXPECT_EQ(RaisedCode([] { RequireDataConverterStatus(); }), ToInt(HErrorCode::kNotWired));
    EXPECT_EQ(GetUserSyncPage(), nullptr);
    EXPECT_EQ(RaisedCode([] { RequireUserSyncPage(); }), ToInt(HErrorCode::kNotWired));
    EXPECT_EQ(GetTemplateEngine(), nullptr) << "a destroyed process leaves no dangling interpreter";
    EXPECT_EQ(HDBConditionFactory::Get(), nullptr);
    EXPECT_EQ(HDBValueGetterFactory::Slot::Get(), nullptr);
    EXPECT_EQ(HDBPreviewValueGetters::Get(), nullptr);
    EXPECT_EQ(HDBCalculatorSlot::Get(), nullptr);
    EXPECT_EQ(HDBCalendarDateGetters::Get(), nullptr);
    EXPECT_EQ(HDBNotifier::Get(), nullptr);
    EXPECT_EQ(HDBOperationLog::Get(), nullptr);
    EXPECT_EQ(HDBLibraryLogFiles::Get(), nullptr);
    EXPECT_EQ(HDBOptimizer::Get(), nullptr);
    EXPECT_EQ(HDBLibraryConverter::Get(), nullptr);
    EXPECT_EQ(HDBLibraryImport::Get(), nullptr);
    EXPECT_EQ(HCommandLineLibrary::Get(), nullptr);
    EXPECT_EQ(HDBUserDirectory::Get(), nullptr);
    EXPECT_EQ(HDBPageResource::Get(), nullptr);
    EXPECT_EQ(GetLibraryRights(), nullptr);
    EXPECT_EQ(HDBSearchDraftSource::Get(), nullptr);
    EXPECT_EQ(RaisedCode([] { HDBNotifier::Require(); }), ToInt(HErrorCode::kNotWired)) << "an empty slot is a named fault";
}

// In a wired process a library's row sets find its records through the installed factory.
TEST(WireProcess, SearchesRunThroughTheInstalledFactory) {
    // Declared before the process, the folder is destroyed after it, so the store files outlast
    // the process that has them open.
    TempFolder folder;
    // The closing slash is needed because the paths below are appended directly, as in program +
    // "tva/file".
    const std::string program = folder.path().string() + "/";
    for (const char* sub : {"tva/file", "tva/data/db"}) ASSERT_EQ(MakeDirectory((program + sub).c_str(), 1), 1);
    MakeTestStore(program + "tva/data/db.odb", {"DB"});
    HProcess process;
    process.server.SetProgramDirectory(program);
    process.system.Attach(process.server);
    process.system.OpenForWriting(StoreWriteSlot::DB);
    process.system.OpenForWriting(StoreWriteSlot::Libraries);
    HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
    entry->SetProperty("Name", "Staff");
    const int32_t library = static_cast<int32_t>(entry->GetID());
    HObject* inner = CreateDatabaseInner(entry);
    // The field is made before the records because its id is the key under which each record's
    // value is set.
    const int32_t fid = static_cast<int32_t>(CreateField(inner, FieldType::kString)->GetID());
    for (const char* name : {"sato", "suzuki", "sato", "suzuki ichiro", "tanaka", "suzuki"})
        CreateRecordInDatabase(inner, 0)->SetValue(fid, TextValue(name));
    // A text search of every record finds the records that hold the text, and only those.
    struct Case {
        const char* text;
        // The search matches part of a value: "suzuki" finds the two plain "suzuki" records and
        // "suzuki ichiro", which makes 3, where matching whole values would give 2.
        int32_t hits;
    } cases[] = {{"suzuki", 3}, {"sato", 2}, {"tanaka", 1}, {"yamada", 0}};
    for (const Case& c : cases) {
        HObject* rows = OpenRecordRowSet(inner, library, nullptr, true, 0, 0, nullptr, c.text, 15, false);
        // A search without hits still gives a row set, so "yamada" must pass here and then report
        // a HitCount of 0.
        ASSERT_NE(rows, nullptr) << c.text;
        EXPECT_EQ(rows->GetProperty("HitCount").AsInt(), c.hits) << c.text;
    }
    process.system.Close();

    // The factory searches a library's fields: a map that belongs to no library is refused
    // loudly rather than searched as if it held nothing.
    HMemoryStore store;
    ASSERT_EQ(store.Create("mem", kStoreReadWrite, nullptr), 1);
    // The object is created by its class tag, and the cast gives null if the tag yields another
    // class. The check that follows stops the test before index is used.
    auto* index = dynamic_cast<HDBIndexMap*>(store.CreateObject("DBIndexMap"));
    ASSERT_NE(index, nullptr);
    ASSERT_EQ(store.SetRootChild("index", index), 1);
    for (int32_t i = 1; i <= 6; ++i) {
        HPersist* record = store.CreateObject("Record");
        ASSERT_EQ(store.SetRootChild(("r" + std::to_string(i)).c_str(), record), 1);
        record->SetProperty("RNumber", Long(i));
        // Odd numbers get "sato" and even ones "suzuki", so records 2, 4 and 6 hold the text
        // searched for below. A count of 0 would therefore be a wrong answer, not an empty one.
        record->SetProperty("Modifier", Text(i % 2 ? "sato" : "suzuki"));
        ASSERT_EQ(index->Add(Long(i), record), 1);
    }
    HObject* loose = index->GetObject("RowSet");
    loose->SetProperty("SearchText", Text("suzuki"));
    // The count is taken after the search text is set and just before the hits are read, so a
    // difference can come only from the refused search.
    const size_t owned = process.conditions.GetOwnedCount();
    EXPECT_EQ(RaisedCode([&] { loose->GetProperty("HitCount"); }), ToInt(HErrorCode::kObjectMissing));
    // The slot still holds the search factory after the refusal.
    EXPECT_NE(dynamic_cast<HDBSearchConditionFactory*>(HDBConditionFactory::Get()), nullptr);
    EXPECT_EQ(process.conditions.GetOwnedCount(), owned) << "nothing half-built is kept";
}

// Page objects that read the request raise when no system is attached, rather than find nothing.
TEST(WireProcess, UnattachedCommandIsLoud) {
    // No HProcess exists in this test, so the command has neither a system nor filled slots to
    // fall back on.
    HDBCommand command;
    EXPECT_EQ(RaisedCode([&] { command.GetObject("CSVFile"); }), ToInt(HErrorCode::kNotWired));
    // Both calls below pass no arguments, and the missing wiring is still the fault they report.
    HArgs none;
    EXPECT_EQ(RaisedCode([&] { command.Call("SetSearchDraft", none); }), ToInt(HErrorCode::kNotWired))
        << "no search form installed";
    EXPECT_EQ(RaisedCode([&] { command.Call("RegulateDate", none); }), ToInt(HErrorCode::kNotWired));
    HDBPager pager;
    EXPECT_EQ(RaisedCode([&] { pager.GetProperty("Body"); }), ToInt(HErrorCode::kNotWired));
    HDBTolvaSearchConditionParameter form;
    EXPECT_EQ(RaisedCode([&] { form.GetLevel(); }), ToInt(HErrorCode::kNotWired));
}

// The request's value viewers are made over the process's getters and die with the request.
TEST(WireProcess, RequestViewersReadThroughTheProcessGetters) {
    HProcess process;
    process.system.Attach(process.server);
    HDBRecordValueViewerFactory& viewers = GetRequestViewerFactory();
    // A second call gives the same factory, so callers within one request share it.
    EXPECT_EQ(&GetRequestViewerFactory(), &viewers);
    // The factory is found by type among the request's created objects, which is what ties its
    // life to the request.
    EXPECT_EQ(process.server.GetRequest().GetCreatedObjects().Find<HDBRecordValueViewerFactory>(), &viewers);
    const size_t before = process.getters.GetCount();
    viewers.CreateRecordInfoViewer(RecordInfoKind::kRNumber, nullptr);
    // Making one viewer adds exactly one getter to the process's own factory. Comparing with the
    // earlier count keeps the check independent of getters made before.
    EXPECT_EQ(process.getters.GetCount(), before + 1);
}
