// The whole conversion over installations of earlier versions (tests/support/old_installation.h):
// what each library, the template and the "DB" root hold afterwards, the order in which they are
// converted and the system log's entries around them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "admin/converter_steps.h"
#include "model/condition_formats.h"
#include "objstore/map.h"
#include "objstore/object_lookups.h"
#include "server/system_log.h"
#include "tests/admin/stored_text.h"
#include "tests/pages/page_fixture.h"
#include "tests/support/old_installation.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using oldstores::OldInstallation;
using oldstores::OldLibrary;

constexpr time_t kInstallClock = 1700000000;

// The newest step on a clock that stands still, noting the order of what it converts and how
// many system-log entries there were when it began.
class RecordingConverter : public HDBTolva70ToTolva80 {
public:
    RecordingConverter() : HDBTolva70ToTolva80([] { return kInstallClock; }) {}
    void ConvertEntry(HObject* entry, HObject* inner) override {
        if (order.empty()) logAtStart = LoggedOperations();
        order.push_back(static_cast<int32_t>(entry->GetID()));
        HDBTolva70ToTolva80::ConvertEntry(entry, inner);
    }
    static std::vector<int32_t> LoggedOperations() {
        std::vector<int32_t> operations;
        HObject* syslog = RequireDBSystem().GetDataStores().GetSyslogRoot();
        HMap* logs = AsDWordMap(syslog != nullptr ? syslog->GetObject("Logs") : nullptr);
        for (int32_t i = 1; logs != nullptr && i <= syslog->GetProperty("LastNumber").AsInt(); ++i)
            if (HObject* entry = logs->Get(LongValue(i))) operations.push_back(entry->GetProperty("Operation").AsInt());
        return operations;
    }
    std::vector<int32_t> order;
    std::vector<int32_t> logAtStart;
};

class ConverterInstallationTest : public pagetest::PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        ::setenv("HTTP_COOKIE", "SSID=install-session", 1);
        process.system.SetRequestTime(kInstallClock);
        MakeMainRoot();
        process.system.OpenForWriting(StoreWriteSlot::Libraries);
    }
    void TearDown() override {
        ::unsetenv("HTTP_COOKIE");
        PageTest::TearDown();
    }
    static std::string FileBytes(const std::string& path) { return ReadFileBytes(path); }

    // What the conversion left in a content root, in a line: the menus, the detail switch, the
    // conditions made of the old switches, the moved formats, the old view, rights and presets.
    static std::string Summary(HObject* inner, const OldLibrary& lib) {
        const std::vector<int32_t>& f = lib.fields;
        std::string out = "v=" + storedtext::Text(inner, "Version");
        HObject* customize = inner->GetObject("Customize");
        out += " menus=" + storedtext::Items(customize != nullptr ? customize->GetObject("Menus") : nullptr);
        out += " detail=" + storedtext::Text(customize, "LibDetail");
        out += " total=" + storedtext::Text(customize, "TotalCount");

        std::string conditions;
        if (HDBNotificationConditionList* list = GetNotificationConditions(inner)) {
            for (HIterator* it = AsCollection(list)->GetIterator(); it->HasMore();) {
                auto* c = dynamic_cast<HDBNotificationCondition*>(it->Next());
                conditions += std::to_string(c->GetType());
                if (c->GetType() == 8) conditions += std::string(c->HTarget::GetProperty("Expr").AsString());
                conditions += "(" + storedtext::Items(&c->GetUserIds()) + storedtext::Items(&c->GetAddresses()) + ")";
            }
        }
        out += " conditions=" + conditions;
        out += " comma=" + storedtext::Text(GetFieldById(inner, f[0]), "Comma");

        HDBViews* views = GetViews(inner);
        HDBView* view = views != nullptr ? views->GetView(lib.view) : nullptr;
        HDBConditionFormats* red = view != nullptr ? view->GetFieldFormatConditions(f[0]) : nullptr;
        out += " red=" + std::to_string(red != nullptr ? AsCollection(red)->GetCount() : 0);
        HObject* format = view != nullptr ? view->GetFieldFormat(f[0]) : nullptr;
        HObject* fieldName = format != nullptr ? format->GetObject("FieldName") : nullptr;
        out += " nowrap=" + storedtext::Text(fieldName, "NoWrap");

        auto rights = [](HObject* owner) {
            HDBAccess* access = owner != nullptr ? GetAccess(owner) : nullptr;
            return access != nullptr ? std::to_string(access->HRecord::GetProperty("All").AsInt()) : std::string();
        };
        out += " access=" + rights(GetFieldById(inner, f[0])) + "/" + rights(GetFieldById(inner, f[1])) + "/" + rights(view);

        // The default view: the old child's copy, named and ordered like the fields.
        HObject* defaults = inner->GetObject("Default");
        const HValue& vid = defaults != nullptr && !defaults->GetProperty("VID").IsEmpty() ? defaults->GetProperty("VID")
                                                                                            : inner->GetProperty("VID");
        HDBView* first = views != nullptr && !vid.IsEmpty() ? views->GetView(vid.AsInt()) : nullptr;
        if (first != nullptr && vid.AsInt() != lib.view) {
            std::string columns;
            HVector* ids = AsVector(first->GetObject("FIDs"));
            for (int32_t i = 0; ids != nullptr && i < ids->GetCount(); ++i) {
                const int32_t id = ids->GetAt(i).AsInt();
                const auto at = std::find(f.begin(), f.end(), id);
                const std::string name = at != f.end() ? "f" + std::to_string(at - f.begin()) : std::to_string(id);
                columns += std::string(i ? "," : "") + name;
            }
            out += " oldview=" + std::string(first->HTarget::GetProperty("Name").AsString()) + ":" + columns;
        }
        std::string presets;
        if (HDBScripts* scripts = GetScripts(inner))
            for (HIterator* it = AsCollection(scripts)->GetIterator(); it->HasMore();) {
                auto* preset = dynamic_cast<HDBScript*>(it->Next());
                presets += std::to_string(preset->GetView()) + "/" + std::to_string(preset->GetQuery());
            }
        out += " presets=" + presets;
        return out;
    }

    OldInstallation made;
};

// "標準ビュー", as the converted old view is named.
const std::string kStandardView = "\x95\x57\x8F\x80\x83\x72\x83\x85\x81\x5B";

TEST_F(ConverterInstallationTest, EveryVersionGetsTheChangesOfTheStepsAboveIt) {
    made = oldstores::WriteOldInstallation(process.system, "", {"", "3", "5", "5.1", "8.0", "9"}, "3");
    const OldLibrary newer = made.libraries.back();
    process.system.Commit();
    const std::string newerBytes = FileBytes(GetStoreFilePath(newer.number));

    RecordingConverter converter;
    EXPECT_EQ(converter.ConvertAll(0), 0);
    EXPECT_FALSE(fs::exists(program + "Convert"));

    // Libraries in list order, then the template; the start logged before the first of them.
    std::vector<int32_t> expectedOrder;
    for (const OldLibrary& lib : made.libraries) expectedOrder.push_back(lib.number);
    expectedOrder.push_back(made.templateItem.number);
    EXPECT_EQ(converter.order, expectedOrder);
    EXPECT_EQ(converter.logAtStart, std::vector<int32_t>{kSyslogConversionStarted});

    const std::string all = "csv,replace,delete,lookup,recordcopy,feed";
    // The value condition was there before; the old switches' conditions come after it, without
    // the recipients saved before the users' last connection.
    const std::string oldConditions = "8ON()1()3()";
    const std::string view = " oldview=" + kStandardView + ":f0,f2,99";
    struct Case {
        const char* version;
        std::string summary;
    } cases[] = {
        {"", "v=8.0 menus=" + all + " detail=on total=50 conditions=" + oldConditions +
                 " comma=1 red=1 nowrap=1 access=3/25/15" + view + " presets=0/0"},
        {"3", "v=8.0 menus=" + all + " detail=on total= conditions=" + oldConditions +
                  " comma=1 red=1 nowrap=1 access=// presets=0/0"},
        {"5", "v=8.0 menus=feed detail=on total= conditions= comma= red=0 nowrap=- access=// presets="},
        {"5.1", "v=8.0 menus= detail=on total= conditions= comma= red=0 nowrap=- access=// presets="},
        {"8.0", "v=8.0 menus= detail= total= conditions= comma= red=0 nowrap=- access=// presets="},
        {"9", "v=9 menus= detail= total= conditions= comma= red=0 nowrap=- access=// presets="},
    };
    ASSERT_EQ(made.libraries.size(), std::size(cases));
    for (size_t i = 0; i < made.libraries.size(); ++i) {
        SCOPED_TRACE(std::string("version ") + cases[i].version);
        EXPECT_EQ(Summary(ReadInner(made.libraries[i].number), made.libraries[i]), cases[i].summary);
    }
    // The newer library is listed and its file left byte for byte.
    EXPECT_EQ(FileBytes(GetStoreFilePath(newer.number)), newerBytes);

    HObject* templateRoot = GetOrCreateTemplates()->GetTemplate(made.templateItem.number)->OpenInner(1);
    EXPECT_EQ(Summary(templateRoot, made.templateItem), cases[1].summary);

    // The root: its own steps, and the end's lists in the root and in entry 20.
    HObject* root = GetDBRoot();
    EXPECT_EQ(storedtext::Text(root, "Version"), "8.0");
    EXPECT_EQ(root->GetProperty("StartTime").AsInt(), kInstallClock);
    EXPECT_EQ(root->GetProperty("RepairedAllCreateTimeIndex").AsInt(), 1);
    EXPECT_EQ(storedtext::Items(root->GetObject("BrokenDBs")), std::to_string(newer.number));
    EXPECT_EQ(root->GetObject("BrokenTemplates"), nullptr);
    EXPECT_TRUE(root->GetProperty("BrokenRoot").IsEmpty());
    EXPECT_EQ(GetAccess(GetFolder(made.folder))->HRecord::GetProperty("All").AsInt(), 15);
    EXPECT_EQ(GetAccessChild(AsCollection(root->GetObject("Databases"))->GetByID(newer.number), "EditAccess")
                  ->HRecord::GetProperty("All")
                  .AsInt(),
              3);

    const std::vector<int32_t> operations = RecordingConverter::LoggedOperations();
    ASSERT_EQ(operations, (std::vector<int32_t>{kSyslogConversionStarted, kSyslogConversionFinished}));
    HObject* syslog = process.system.GetDataStores().GetSyslogRoot();
    HObject* last = AsDWordMap(syslog->GetObject("Logs"))->Get(syslog->GetProperty("LastNumber"));
    EXPECT_EQ(storedtext::Items(last->GetObject("BrokenDBs")), std::to_string(newer.number));
    EXPECT_EQ(last->GetObject("BrokenTemplates"), nullptr);
    EXPECT_TRUE(last->GetProperty("BrokenRoot").IsEmpty());
}

// A main store and a template newer than the program: the template is listed apart from the
// libraries, the root is marked, and the last entry carries both.
TEST_F(ConverterInstallationTest, BrokenTemplateAndRootInTheLastEntry) {
    made = oldstores::WriteOldInstallation(process.system, "9", {"3"}, "9");
    process.system.Commit();
    RecordingConverter converter;
    EXPECT_EQ(converter.ConvertAll(0), 0);
    HObject* root = GetDBRoot();
    // A library's entry lives in the main store: with the root newer, every library is listed.
    EXPECT_EQ(storedtext::Items(root->GetObject("BrokenDBs")), std::to_string(made.libraries[0].number));
    EXPECT_EQ(storedtext::Items(root->GetObject("BrokenTemplates")), std::to_string(made.templateItem.number));
    EXPECT_EQ(root->GetProperty("BrokenRoot").AsInt(), 1);
    EXPECT_EQ(storedtext::Text(root, "Version"), "9");
    HObject* syslog = process.system.GetDataStores().GetSyslogRoot();
    HObject* last = AsDWordMap(syslog->GetObject("Logs"))->Get(syslog->GetProperty("LastNumber"));
    EXPECT_EQ(last->GetProperty("Operation").AsInt(), kSyslogConversionFinished);
    EXPECT_EQ(storedtext::Items(last->GetObject("BrokenTemplates")), std::to_string(made.templateItem.number));
    EXPECT_EQ(last->GetProperty("BrokenRoot").AsInt(), 1);
}

// The create rights of the "DB" root: the old switch on gives the users the rights and goes,
// off gives everybody them; a root of version 4 or later keeps what it has.
TEST_F(ConverterInstallationTest, RootCreateRights) {
    struct Case {
        const char* version;
        int32_t oldSwitch;
        const char* user;
        const char* all;
        const char* switchAfter;
    } cases[] = {
        {"", 1, "3", "", ""},
        {"3", 1, "3", "", ""},
        {"3", 0, "", "3", "0"},
        {"5", 1, "-", "-", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("version ") + c.version + " switch " + std::to_string(c.oldSwitch));
        HObject* root = GetDBRoot();
        oldstores::SetVersion(root, c.version);
        HObject* system = GetChildObject(root, "System", kKindTarget, "Object");
        system->RemoveObject("AccessCreate");
        system->SetProperty("CreateAccess", c.oldSwitch);
        GetLibraryConverter().ConvertRootObject(root);
        HDBCreateAccess* rights = GetCreateAccess(system);
        EXPECT_EQ(rights ? storedtext::Text(rights, "User") : "-", c.user);
        EXPECT_EQ(rights ? storedtext::Text(rights, "All") : "-", c.all);
        EXPECT_EQ(storedtext::Text(system, "CreateAccess"), c.switchAfter);
        EXPECT_EQ(storedtext::Text(root, "Version"), "8.0");
    }
}

}  // namespace
