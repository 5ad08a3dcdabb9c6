// The data converter: the version steps on stored objects of each earlier version, and the
// framework's slices, busy marker and broken lists over a main store of many libraries.
#include "admin/converter_steps.h"
#include "mail/notification_conditions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "model/access.h"
#include "model/default_settings.h"
#include "model/fields.h"
#include "model/library_root.h"
#include "model/presets.h"
#include "model/views.h"
#include "objstore/object_lookups.h"
#include "tests/admin/stored_text.h"
#include "tests/pages/page_fixture.h"
#include "tests/support/raised_code.h"

namespace {

using pagetest::PageTest;

using storedtext::Items;
using storedtext::Text;

class ConverterStepsTest : public PageTest {
protected:
    // A library whose content root carries version (nullptr: none), with fields 3 kinds.
    HObject* OldLibrary(const char* version) {
        if (number == 0) {
            inner = MakeRootLibrary("old", number);
        } else {
            HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
            entry->SetProperty("Name", ("old" + std::to_string(entry->GetID())).c_str());
            number = static_cast<int32_t>(entry->GetID());
            inner = CreateDatabaseInner(entry);
        }
        fields.clear();
        if (version != nullptr) inner->SetProperty("Version", version);
        else inner->RemoveProperty("Version");
        for (FieldType type : {FieldType::kNumber, FieldType::kString, FieldType::kDate}) {
            HDBField* field = CreateField(inner, type);
            fields.push_back(static_cast<int32_t>(field->GetID()));
        }
        return inner;
    }
    HObject* inner = nullptr;
    int32_t number = 0;
    std::vector<int32_t> fields;
};

TEST_F(ConverterStepsTest, VersionThreeGetsEveryLaterChange) {
    OldLibrary("3");
    HObject* customize = GetCustomize(inner);
    customize->SetProperty("Advanced", 1);
    customize->SetProperty("Memo", "about");
    customize->RemoveProperty("LibDetail");
    // Version 3 already has rights bits: 100 is no old code any more for it.
    GetOrCreateAccess(GetFieldById(inner, fields[0]))->SetProperty("All", 100);

    GetLibraryConverter().ConvertLibrary(inner);
    EXPECT_EQ(Text(inner, "Version"), "8.0");
    // Version 4's menus, 5's record copy, 5.1's feed, 8's detail switch.
    const std::string menus = Items(customize->GetObject("Menus"));
    for (const char* menu : {"csv", "replace", "delete", "lookup", "recordcopy", "feed"})
        EXPECT_NE(menus.find(menu), std::string::npos) << menu << " in " << menus;
    EXPECT_TRUE(customize->GetProperty("Advanced").IsEmpty());
    EXPECT_EQ(Text(customize, "FieldLayout"), "on");
    EXPECT_EQ(Text(customize, "LibDetail"), "on");
    EXPECT_EQ(inner->GetProperty("RepairedCreateTimeIndex").AsInt(), 1);
    EXPECT_EQ(GetAccess(GetFieldById(inner, fields[0]))->HRecord::GetProperty("All").AsInt(), 100);
    EXPECT_EQ(GetAdvancedAccess(inner)->HRecord::GetProperty("All").AsInt() & 0x20, 0x20);
}

// Before version 3 a library had one view as a child of its own: it becomes the first of the
// list, its columns in the order of the fields.
TEST_F(ConverterStepsTest, TheOldSingleViewBecomesTheFirstOfTheList) {
    OldLibrary(nullptr);
    HObject* old = GetChildObject(inner, "View", kKindTarget, "DBView");
    HVector* ids = AsVector(GetChildObject(old, "FIDs", kKindVector, "Items"));
    for (int32_t id : {fields[2], fields[0], 99}) ids->Add(LongValue(id));
    old->SetProperty("Name", "mine");
    GetLibraryConverter().ConvertLibrary(inner);
    EXPECT_EQ(Text(inner, "Version"), "8.0");
    EXPECT_EQ(inner->GetObject("View"), nullptr);
    HDBViews* views = GetViews(inner);
    ASSERT_NE(views, nullptr);
    EXPECT_EQ(AsCollection(views)->GetCount(), 1);
    // The default view id went on into the defaults object that version 4 made.
    HDBView* view = views->GetView(GetDefault(inner)->GetProperty("VID").AsInt());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(Text(view, "Name"), "mine");
    EXPECT_EQ(Items(view->GetObject("FIDs")), std::to_string(fields[0]) + "," + std::to_string(fields[2]) + ",99");
}

TEST_F(ConverterStepsTest, EachVersionRunsOnlyTheStepsAboveIt) {
    struct Case {
        const char* version;
        bool feedAdded;   // the 5.1 step ran
        bool detailSet;   // the 8.0 step ran
        int code;
    } cases[] = {
        {nullptr, true, true, 0}, {"5", true, true, 0}, {"5.1", false, true, 0},
        {"7", false, true, 0},    {"8.0", false, false, 0}, {"9", false, false, 13766},
        {"8.1", false, false, 13766},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version ? c.version : "(none)");
        OldLibrary(c.version);
        HObject* customize = GetCustomize(inner);
        AsVector(GetChildObject(customize, "Menus", kKindVector, "Items"))->RemoveAll();
        customize->SetProperty("Memo", "about");
        customize->RemoveProperty("LibDetail");
        const std::string before = Text(inner, "Version");
        EXPECT_EQ(RaisedCode([&] { GetLibraryConverter().ConvertLibrary(inner); }), c.code);
        EXPECT_EQ(Items(customize->GetObject("Menus")).find("feed") != std::string::npos, c.feedAdded);
        EXPECT_EQ(Text(customize, "LibDetail") == "on", c.detailSet);
        EXPECT_EQ(Text(inner, "Version"), c.code == 0 ? "8.0" : before);
    }
}

// The converter the process installs is the newest step; a store without a root is refused.
TEST_F(ConverterStepsTest, InstalledConverterIsTheNewestStep) {
    EXPECT_EQ(&HDBLibraryConverter::Require(), static_cast<HDBLibraryConverter*>(&GetLibraryConverter()));
    EXPECT_EQ(RaisedCode([] { HDBLibraryConverter::Require().ConvertLibrary(nullptr); }), 501);
}

// A view list of another kind beside the old view (a damaged store) refuses the library, which
// the conversion then lists, instead of following a list that is none.
TEST_F(ConverterStepsTest, ListsOfAnotherKindAreRefused) {
    OldLibrary(nullptr);
    GetChildObject(inner, "View", kKindTarget, "DBView");
    inner->RemoveObject("Views");
    GetChildObject(inner, "Views", kKindTarget, "DBView");
    EXPECT_EQ(RaisedCode([&] { GetLibraryConverter().ConvertLibrary(inner); }), 501);

    // The same for an old form view whose field list is no list.
    OldLibrary(nullptr);
    HObject* formView = GetChildObject(inner, "FormView", kKindTarget, "DBFormView");
    GetChildObject(formView, "FIDs", kKindTarget, "DBAccess");
    EXPECT_EQ(RaisedCode([&] { GetLibraryConverter().ConvertLibrary(inner); }), 501);
}

// A child named "Version" keeps the version from being written: the library is refused (and
// listed) rather than converted again by every later run.
TEST_F(ConverterStepsTest, AVersionThatCannotBeWrittenIsRefused) {
    OldLibrary(nullptr);
    GetChildObject(inner, "Version", kKindTarget, "Object");
    EXPECT_EQ(RaisedCode([&] { GetLibraryConverter().ConvertLibrary(inner); }), 502);
}

// Column heads of version 4 stop wrapping: the record-info columns a view lists get it, other
// items of that list are passed over without a format of their own.
TEST_F(ConverterStepsTest, RecordInfoHeadsStopWrapping) {
    OldLibrary("4");
    const int32_t viewId = CreateView(number, "v");
    HDBView* view = GetViews(inner)->GetView(viewId);
    HVector* infos = AsVector(GetChildObject(view, "RIs", kKindVector, "Items"));
    HValue fraction;
    fraction.SetDouble(2.5);
    for (const HValue& item : {TextValue("CTime"), TextValue("Other"), LongValue(fields[1]), fraction}) infos->Add(item);
    GetLibraryConverter().ConvertLibrary(inner);
    HObject* ctime = view->GetRecordInfoFormat(static_cast<int32_t>(RecordInfoKind::kCTime));
    ASSERT_NE(ctime, nullptr);
    EXPECT_EQ(Text(ctime->GetObject("FieldName"), "NoWrap"), "1");
    EXPECT_EQ(view->GetFieldFormat(fields[1]), nullptr);
}

TEST_F(ConverterStepsTest, OldAccessCodesBecomeRights) {
    OldLibrary("2");
    HObject* views = GetChildObject(inner, "Views", kKindCollection, "DBViews");
    (void)views;
    const int32_t viewId = CreateView(number, "v");
    HDBView* view = GetViews(inner)->GetView(viewId);
    struct Case {
        HObject* object;
        int32_t code, rights;
    } cases[] = {
        {GetFieldById(inner, fields[0]), 100, 3}, {GetFieldById(inner, fields[1]), 25, 25},
        {GetFieldById(inner, fields[2]), 20, 3},  {view, 100, 15},
        {inner, 10, 1},
    };
    for (const Case& c : cases) GetOrCreateAccess(c.object)->SetProperty("All", c.code);
    GetLibraryConverter().ConvertLibrary(inner);
    for (const Case& c : cases) EXPECT_EQ(GetAccess(c.object)->HRecord::GetProperty("All").AsInt(), c.rights) << c.code;
}

TEST_F(ConverterStepsTest, RedNegativesBecomeAConditionFormat) {
    OldLibrary("4");
    const int32_t viewId = CreateView(number, "v");
    HDBView* view = GetViews(inner)->GetView(viewId);
    HObject* format = view->GetOrCreateFieldFormat(fields[0]);
    format->SetProperty("Red", 1);
    GetChildObject(format, "Style", kKindTarget, "Object")->SetProperty("Bold", 1);
    GetLibraryConverter().ConvertLibrary(inner);
    EXPECT_TRUE(format->GetProperty("Red").IsEmpty());
    HDBConditionFormats* conditions = view->GetFieldFormatConditions(fields[0]);
    ASSERT_NE(conditions, nullptr);
    HDBConditionFormat* red = dynamic_cast<HDBConditionFormat*>(AsCollection(conditions)->GetHead());
    ASSERT_NE(red, nullptr);
    EXPECT_STREQ(red->GetExpr(), "LT");
    EXPECT_STREQ(red->GetColor(), "#ff0000");
    EXPECT_EQ(red->GetBold(), 1);
    EXPECT_EQ(red->GetFID().AsInt(), fields[0]);
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// A step that takes one second of a fake clock per library and refuses version 9.
class SecondPerLibrary : public HDBConverter {
public:
    explicit SecondPerLibrary(time_t& clock) : HDBConverter([&clock] { return clock; }), m_clock(clock) {}
    void ConvertLibrary(HObject* inner) override {
        ++m_clock;
        if (inner->GetProperty("Version").AsInt() == 9) throw HServerException(HErrorCode::kDataNewerThanProgram);
        inner->SetProperty("Version", "8.0");
        inner->SetProperty("Converted", 1);
    }
    void ConvertRootObject(HObject* root) override { root->SetProperty("Version", "8.0"); }
    void ConvertLibraryEntry(HObject*) override {}

private:
    time_t& m_clock;
};

class ConverterRunTest : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        ::setenv("HTTP_COOKIE", "SSID=admin-session-1", 1);
    }
    void TearDown() override {
        ::unsetenv("HTTP_COOKIE");
        PageTest::TearDown();
    }
    // count libraries; their numbers in list order.
    std::vector<int32_t> Libraries(int count) {
        std::vector<int32_t> numbers;
        int32_t first = 0;
        MakeRootLibrary("lib0", first);
        numbers.push_back(first);
        for (int i = 1; i < count; ++i) {
            HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
            entry->SetProperty("Name", ("lib" + std::to_string(i)).c_str());
            numbers.push_back(static_cast<int32_t>(entry->GetID()));
            CreateDatabaseInner(entry)->SetProperty("Version", "3");
        }
        return numbers;
    }
    std::string Work() { return program + "Convert"; }
    // What ConvertAll does: an answer, or the page name it threw.
    std::string Slice(HDBConverter& converter, int32_t resume) {
        try {
            return std::to_string(converter.ConvertAll(resume));
        } catch (const char* page) {
            return page;
        }
    }
    time_t clock = 1000000;
    SecondPerLibrary converter{clock};
};

// Forty libraries of a second each: the first slice stops before the 32nd, the second ends the
// run, removes the work folder and logs the end.
TEST_F(ConverterRunTest, SlicesOfHalfAMinute) {
    const std::vector<int32_t> numbers = Libraries(40);
    EXPECT_EQ(Slice(converter, 0), std::to_string(numbers[31]));
    EXPECT_TRUE(fs::exists(Work() + "/admin-session-1"));
    // Meanwhile every other session is shown the busy page, this one is not.
    EXPECT_FALSE(converter.IsBusyElsewhere());
    ::setenv("HTTP_COOKIE", "SSID=other-session", 1);
    EXPECT_TRUE(converter.IsBusyElsewhere());
    EXPECT_EQ(Slice(converter, numbers[31]), "DBConvertBusy");
    ::setenv("HTTP_COOKIE", "SSID=admin-session-1", 1);
    EXPECT_EQ(Slice(converter, numbers[31]), "0");
    EXPECT_FALSE(fs::exists(Work()));
    for (int32_t number : numbers) EXPECT_EQ(ReadInner(number)->GetProperty("Converted").AsInt(), 1) << number;
    EXPECT_EQ(GetDBRoot()->GetProperty("RepairedAllCreateTimeIndex").AsInt(), 1);
    EXPECT_EQ(Text(GetDBRoot(), "Version"), "8.0");
}

// The library a slice stopped before is deleted before the next slice: that slice goes on with
// the libraries after it instead of passing over every one in search of it.
TEST_F(ConverterRunTest, ASliceGoesOnAfterItsResumeLibraryWasDeleted) {
    const std::vector<int32_t> numbers = Libraries(40);
    ASSERT_EQ(Slice(converter, 0), std::to_string(numbers[31]));
    ASSERT_TRUE(AsCollection(GetDBRoot()->GetObject("Databases"))->RemoveByID(numbers[31]));
    EXPECT_EQ(Slice(converter, numbers[31]), "0");
    for (int32_t number : numbers)
        if (number != numbers[31]) {
            EXPECT_EQ(ReadInner(number)->GetProperty("Converted").AsInt(), 1) << number;
        }
}

// A library newer than the program is listed and left as it was on disk.
TEST_F(ConverterRunTest, NewerLibraryListedAndUnchanged) {
    const std::vector<int32_t> numbers = Libraries(3);
    ReadInner(numbers[1]);
    HObject* newer = WriteInner(numbers[1]);
    newer->SetProperty("Version", "9");
    ReleaseDatabase(numbers[1]);
    const std::string path = GetStoreFilePath(numbers[1]);
    const auto size = fs::file_size(path);
    const auto stamp = fs::last_write_time(path);
    EXPECT_EQ(Slice(converter, 0), "0");
    EXPECT_EQ(Items(GetDBRoot()->GetObject("BrokenDBs")), std::to_string(numbers[1]));
    EXPECT_EQ(fs::file_size(path), size);
    EXPECT_EQ(fs::last_write_time(path), stamp);
    EXPECT_EQ(ReadInner(numbers[0])->GetProperty("Converted").AsInt(), 1);
    EXPECT_EQ(ReadInner(numbers[2])->GetProperty("Converted").AsInt(), 1);
}

// No cookie, or one that is no draft key's text, converts nothing and touches no file.
TEST_F(ConverterRunTest, WithoutAValidSessionNothingStarts) {
    Libraries(1);
    const std::string outside = program + "x";
    for (const char* cookie : {"", "SSID=", "SSID=../x", "SSID=a/b", "SSID=.."}) {
        ::setenv("HTTP_COOKIE", cookie, 1);
        EXPECT_EQ(Slice(converter, 0), "DBConvertBusy") << cookie;
        EXPECT_FALSE(fs::exists(Work())) << cookie;
        EXPECT_FALSE(fs::exists(outside)) << cookie;
    }
    ::setenv("HTTP_COOKIE", ("SSID=" + std::string(300, 'a')).c_str(), 1);
    EXPECT_EQ(Slice(converter, 0), "DBConvertBusy");
    EXPECT_FALSE(fs::exists(Work()));
}

// A conversion whose session went away blocks for ten minutes, then a new one takes it over.
TEST_F(ConverterRunTest, AbandonedMarkerTakenOver) {
    Libraries(1);
    fs::create_directories(Work());
    const std::string stale = Work() + "/lost-session";
    { std::ofstream(stale).put('\0'); }
    clock = ::time(nullptr);
    EXPECT_TRUE(converter.IsBusyElsewhere());
    EXPECT_EQ(Slice(converter, 0), "DBConvertBusy");
    clock += HDBConverter::kAbandonedSeconds + 60;
    EXPECT_FALSE(converter.IsBusyElsewhere());
    EXPECT_EQ(Slice(converter, 0), "0");
    EXPECT_FALSE(fs::exists(Work()));
}

}  // namespace

namespace {

using pagetest::PageTest;

class ConverterNotificationTest : public ConverterStepsTest {};

// The old switches become conditions named after them; recipients saved before the users were
// last connected are dropped.
TEST_F(ConverterNotificationTest, OldSwitchesBecomeConditions) {
    for (bool stale : {false, true}) {
        SCOPED_TRACE(stale ? "recipients older than the connection" : "current recipients");
        OldLibrary("3");
        HObject* old = GetChildObject(inner, "Notification", kKindTarget, "Object");
        for (const char* key : {"AddRecord", "DeleteRecord", "Event", "URL", "Record"}) old->SetProperty(key, LongValue(1));
        old->SetProperty("Footer", "regards");
        old->SetProperty("MTime", static_cast<time_t>(1000));
        HVector* addresses = AsVector(GetChildObject(old, "Addresses", kKindVector, "Items"));
        addresses->Add(TextValue("12"));
        addresses->Add(TextValue("a@example.com"));
        AsVector(GetChildObject(old, "FIDs", kKindVector, "Items"))->Add(LongValue(fields[0]));
        if (stale) GetDBRoot()->SetProperty("ConnectTime", static_cast<time_t>(2000));
        else GetDBRoot()->RemoveProperty("ConnectTime");

        GetLibraryConverter().ConvertLibrary(inner);
        HDBNotificationConditionList* list = GetNotificationConditions(inner);
        ASSERT_NE(list, nullptr);
        std::vector<HDBNotificationCondition*> made;
        for (HIterator* it = AsCollection(list)->GetIterator(); it->HasMore();)
            made.push_back(dynamic_cast<HDBNotificationCondition*>(it->Next()));
        ASSERT_EQ(made.size(), 2u);
        EXPECT_EQ(made[0]->GetType(), 1);
        EXPECT_EQ(made[1]->GetType(), 3);
        EXPECT_STREQ(made[0]->GetSubject(), "[Tolva] %L - %E");
        EXPECT_STREQ(made[0]->GetFooter(), "regards");
        EXPECT_EQ(made[0]->GetRecord(), 1);
        EXPECT_EQ(made[1]->GetRecord(), 0);
        EXPECT_EQ(Items(static_cast<HVector*>(&made[0]->GetUserIds())), stale ? "" : "12");
        EXPECT_EQ(Items(static_cast<HVector*>(&made[0]->GetAddresses())), stale ? "" : "a@example.com");
        EXPECT_EQ(Items(static_cast<HVector*>(&made[1]->GetFieldIds())), std::to_string(fields[0]));
        for (const char* key : {"AddRecord", "Event", "Footer", "MTime"}) EXPECT_TRUE(old->GetProperty(key).IsEmpty()) << key;
        EXPECT_EQ(old->GetObject("Addresses"), nullptr);
    }
}

// Version 4 stored conditions on a field's value without their operator.
TEST_F(ConverterNotificationTest, FieldValueConditionsGetTheirOperator) {
    OldLibrary("4");
    HDBField* flag = CreateField(inner, FieldType::kBoolean);
    struct Case {
        int32_t fid;
        HValue value;
        const char* expr;
        bool valueKept;
    } cases[] = {
        {static_cast<int32_t>(flag->GetID()), LongValue(1), "ON", false},
        {static_cast<int32_t>(flag->GetID()), HValue(), "NO", false},
        {fields[0], LongValue(5), "EQ", true},
    };
    std::vector<HDBNotificationCondition*> made;
    for (const Case& c : cases) {
        HDBNotificationCondition* condition = GetOrCreateNotificationConditions(inner)->AddNew();
        condition->SetType(8);
        condition->SetFieldId(c.fid);
        condition->SetValue(c.value);
        made.push_back(condition);
    }
    GetLibraryConverter().ConvertLibrary(inner);
    for (size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(std::string(made[i]->HTarget::GetProperty("Expr").AsString()), cases[i].expr) << i;
        EXPECT_EQ(!made[i]->GetValue().IsEmpty(), cases[i].valueKept) << i;
    }
}

}  // namespace
