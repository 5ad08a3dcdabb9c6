// "Command"."PlmPortlet" from templates: the portlet form's settings (the row count held within
// its bounds, unique names, copies), the key (unguessable, distinct within one second, found
// without case) and what it turns into request arguments, the validity of a portlet as the
// library changes, the addresses written into the page, and who a portlet lets in.
#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <set>
#include <string>

#include "admin/portlets.h"
#include "model/access.h"
#include "model/fields.h"
#include "model/folders.h"
#include "model/library_store.h"
#include "model/views.h"
#include "query/stored_queries.h"
#include "query/totalings.h"
#include "tests/pages/users_fixture.h"
#include "tests/server/test_env.h"

namespace {

using pagetest::Arguments;

class PortletTest : public pagetest::UsersPageTest {
protected:
    void SetUp() override {
        UsersPageTest::SetUp();
        MakeUsersStore({{"Sato", "sato", "pw", ""}, {"Ito", "ito", "pw", ""}});
        process.system.OpenForWriting(StoreWriteSlot::Libraries);
        HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
        entry->SetProperty("Name", "Orders");
        library = static_cast<int32_t>(entry->GetID());
        inner = CreateDatabaseInner(entry);
        field = static_cast<int32_t>(CreateFieldInDatabase(library, FieldType::kString)->GetID());
    }
    // The answer of "$Command.PlmPortlet.<call>" between brackets, or "E<code>"; "DID" is the
    // library's unless the arguments name one.
    std::string Portlet(const std::string& call, Arguments args = {}) {
        args.push_back({"DID", LongValue(library)});
        auto r = Run("'$a = $Command.PlmPortlet." + call + "\n[$a]", args);
        return r.error != 0 ? "E" + std::to_string(r.error) : r.page;
    }
    // The page that "$Command.PlmPortlet.<call>" writes, or "E<code>".
    std::string Written(const std::string& call) {
        auto r = Run("'$Command.PlmPortlet." + call + "\n", {{"DID", LongValue(library)}});
        return r.error != 0 ? "E" + std::to_string(r.error) : r.page;
    }
    int32_t Add(const char* name, Arguments more = {}) {
        more.push_back({"Name", TextValue(name)});
        bool hasType = false;
        for (const auto& [n, v] : more) hasType = hasType || n == "Type";
        if (!hasType) more.push_back({"Type", TextValue("view")});
        const std::string answer = Portlet("Add", more);
        EXPECT_EQ(answer.front(), '[') << answer;
        return answer.front() == '[' ? std::stoi(answer.substr(1)) : 0;
    }
    HDBPlmPortlet* Get(int32_t id) {
        HDBPlmPortlets* list = GetPortlets(inner);
        return list != nullptr ? list->GetPortlet(id) : nullptr;
    }
    std::string Prop(int32_t id, const char* name) { return UsersPageTest::Prop(Get(id), name); }
    int32_t Count() {
        HDBPlmPortlets* list = GetPortlets(inner);
        return list != nullptr ? list->GetCount() : 0;
    }
    void As(const char* name) { process.system.SetLoginUser(User(name), Digest("pw")); }

    int32_t library = 0;
    HObject* inner = nullptr;
    int32_t field = 0;
};

TEST_F(PortletTest, FormSettingsWithTheRowsHeldWithinBounds) {
    ScopedCgiEnv cgi{{"SERVER_NAME", "gw.example"}, {"SERVER_PORT", "8080"}, {"SCRIPT_NAME", "/cgi-bin/db"}};
    const struct {
        const char* given;
        int32_t stored;
    } rows[] = {{"0", 5}, {"4", 5}, {"5", 5}, {"50", 50}, {"100", 100}, {"1000", 100}, {"", 5}};
    int32_t n = 0;
    for (const auto& c : rows) {
        const std::string name = "P" + std::to_string(++n);
        const int32_t id = Add(name.c_str(), {{"Rows", TextValue(c.given)}});
        EXPECT_EQ(Get(id)->GetProperty("Rows").AsInt(), c.stored) << c.given;
    }

    const int32_t id = Add("  Sales  ", {{"Type", TextValue("Totaling")}, {"TID", TextValue("7")}, {"QID", LongValue(3)},
                                         {"Order", TextValue("asc")}, {"Rows", LongValue(20)}, {"Add", LongValue(42)}});
    EXPECT_EQ(Prop(id, "Name"), "Sales");
    EXPECT_EQ(Prop(id, "Type"), "Totaling");
    EXPECT_EQ(Get(id)->GetProperty("TID").AsInt(), 7);
    EXPECT_EQ(Get(id)->GetProperty("QID").AsInt(), 3);
    EXPECT_EQ(Get(id)->GetProperty("Add").AsInt(), 42);
    EXPECT_EQ(Prop(id, "RHost"), "http://gw.example:8080");
    EXPECT_EQ(Prop(id, "RPath"), "/cgi-bin/db");
    const std::string key = Prop(id, "Key");

    // A modification rewrites every setting (an absent one reads as none) and the address it
    // came by; the key stays.
    ScopedCgiEnv other{{"SERVER_NAME", "db.example"}, {"SERVER_PORT", "443"}, {"SCRIPT_NAME", "/app/db"}};
    EXPECT_EQ(Portlet("Modify", {{"GPID", LongValue(id)}, {"Name", TextValue("Sales")}, {"Type", TextValue("view")},
                                 {"Rows", LongValue(1000)}}),
              "[]");
    EXPECT_EQ(Prop(id, "Type"), "view");
    EXPECT_EQ(Get(id)->GetProperty("QID").AsInt(), 0);
    EXPECT_EQ(Get(id)->GetProperty("Rows").AsInt(), 100);
    EXPECT_EQ(Prop(id, "RHost"), "https://db.example");
    EXPECT_EQ(Prop(id, "RPath"), "/app/db");
    EXPECT_EQ(Prop(id, "Key"), key);
}

TEST_F(PortletTest, NamesAreUniqueAndCopiesNumbered) {
    const int32_t a = Add("Board");
    const int32_t b = Add("Other");
    const int32_t before = Count();
    // A taken or blank name changes nothing: no portlet is added, none renamed.
    EXPECT_EQ(Portlet("Add", {{"Name", TextValue("Board")}, {"Type", TextValue("view")}}), "E13600");
    EXPECT_EQ(Portlet("Add", {{"Name", TextValue(" \x81\x40 ")}, {"Type", TextValue("view")}}), "E10204");
    EXPECT_EQ(Portlet("Modify", {{"GPID", LongValue(b)}, {"Name", TextValue("Board")}}), "E13600");
    EXPECT_EQ(Count(), before);
    EXPECT_EQ(Prop(b, "Name"), "Other");
    // Renaming a portlet to its own name is no clash.
    EXPECT_EQ(Portlet("Modify", {{"GPID", LongValue(a)}, {"Name", TextValue("Board")}, {"Type", TextValue("view")}}), "[]");

    SetObjectAccessEntry(Get(a), TextValue("Guest"), false, false);
    const std::string first = Portlet("Copy", {{"GPID", LongValue(a)}});
    const int32_t copy1 = std::stoi(first.substr(1));
    EXPECT_EQ(Prop(copy1, "Name"), "Board - 1");
    EXPECT_EQ(Prop(copy1, "Type"), "view");
    EXPECT_NE(Prop(copy1, "Key"), Prop(a, "Key"));
    ASSERT_NE(GetAccess(Get(copy1)), nullptr) << "the rights are copied";
    const int32_t copy2 = std::stoi(Portlet("Copy", {{"GPID", LongValue(copy1)}}).substr(1));
    EXPECT_EQ(Prop(copy2, "Name"), "Board - 2");

    // The proposed name is the library's, numbered once a portlet has it.
    EXPECT_EQ(Portlet("GetInitialName"), "[Orders]");
    Add("Orders");
    EXPECT_EQ(Portlet("GetInitialName"), "[Orders - 1]");

    // Missing portlets and lists.
    EXPECT_EQ(Portlet("Copy", {{"GPID", LongValue(9999)}}), "E501");
    EXPECT_EQ(Portlet("Modify", {{"GPID", LongValue(9999)}, {"Name", TextValue("X")}}), "E501");
    EXPECT_EQ(Portlet("IsValidPlmPortlet $DID 9999"), "E501");
    const int32_t count = Count();
    EXPECT_EQ(Portlet("Delete", {{"GPID", LongValue(9999)}}), "[]");
    EXPECT_EQ(Count(), count);
    EXPECT_EQ(Portlet("Delete", {{"GPID", LongValue(copy2)}}), "[]");
    EXPECT_EQ(Get(copy2), nullptr);
    EXPECT_EQ(Count(), count - 1);

    HDBDatabase* bare = CreateDatabaseEntry(GetRootFolder());
    CreateDatabaseInner(bare);
    const int32_t none = static_cast<int32_t>(bare->GetID());
    for (const char* call : {"Delete", "Copy", "Modify"})
        EXPECT_EQ(Portlet(call, {{"DID", LongValue(none)}, {"GPID", LongValue(a)}}), "E501") << call;
    EXPECT_EQ(Portlet("SetAccess", {{"DID", LongValue(none)}, {"GPID", LongValue(a)}}), "[]");
    EXPECT_EQ(Portlet("CheckKey \"" + Prop(a, "Key") + "\"", {{"DID", LongValue(none)}}), "E501");
}

// Every key is fresh from the operating system: a thousand portlets made in the same second all
// differ, and each key opens its own portlet, in whatever case it is typed.
TEST_F(PortletTest, KeysOfOneSecondAreDistinctAndFoundWithoutCase) {
    process.system.SetRequestTime(1473760862);
    HDBPlmPortlets* list = GetOrCreatePortlets(inner);
    std::set<std::string> keys;
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < 1000; ++i) {
        HDBPlmPortlet* portlet = list->NewPortlet();
        portlet->SetProperty("Type", "view");
        const std::string key = portlet->GetProperty("Key").AsString();
        EXPECT_TRUE(std::regex_match(key, std::regex("[0-9a-z]{33}"))) << key;
        keys.insert(key);
        ids.push_back(static_cast<int32_t>(portlet->GetID()));
    }
    EXPECT_EQ(keys.size(), 1000u);
    for (size_t i : {size_t{0}, size_t{499}, size_t{999}}) {
        std::string upper = Prop(ids[i], "Key");
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(Portlet("CheckKey \"" + upper + "\""), "[" + std::to_string(ids[i]) + "]") << i;
    }
    // A key made by the old clock-seeded recipe, a cut key and no key open nothing.
    const std::string key = Prop(ids[0], "Key");
    for (const std::string& wrong : {key.substr(0, 32), key + "0", std::string(), std::string(33, '0')})
        EXPECT_EQ(Portlet("CheckKey \"" + wrong + "\""), "E501") << wrong;
    Get(ids[1])->RemoveProperty("Key");
    EXPECT_EQ(Portlet("CheckKey \"\""), "E501") << "a portlet that lost its key opens for nobody";
}

// The key turns the portlet's settings into the request's arguments: what it shows always from
// the portlet, the rest only where the request carries nothing of that name.
TEST_F(PortletTest, CheckKeyFillsTheRequest) {
    const int32_t view = Add("V", {{"VID", LongValue(4)}, {"SID", LongValue(field)}, {"QID", LongValue(2)},
                                   {"Order", TextValue("ASC")}, {"Rows", LongValue(30)}, {"Add", LongValue(9)}});
    const int32_t total = Add("T", {{"Type", TextValue("totaling")}, {"TID", LongValue(6)}, {"Order", TextValue("desc")}});
    auto check = [&](int32_t id, Arguments carried) {
        carried.push_back({"DID", LongValue(library)});
        return Run("'$a = $Command.PlmPortlet.CheckKey \"" + Prop(id, "Key") + "\"\n", carried).error;
    };
    ASSERT_EQ(check(view, {}), 0);
    const struct {
        const char* name;
        const char* text;
    } viewArgs[] = {{"VID", "4"}, {"Rev", "1"}, {"QID", "2"}, {"Rows", "30"}, {"Add", "9"}, {"TID", "<none>"}};
    for (const auto& c : viewArgs) EXPECT_EQ(Arg(c.name), c.text) << c.name;
    EXPECT_EQ(Arg("SID"), std::to_string(field));

    // Carried rows, order and extra number stay; a carried view, query or sort field does not
    // open another part of the library.
    ASSERT_EQ(check(view, {{"Rows", LongValue(8)}, {"Rev", TextValue("")}, {"Add", LongValue(1)}, {"VID", LongValue(99)},
                           {"QID", TextValue("all")}, {"SID", LongValue(0)}}),
              0);
    EXPECT_EQ(Arg("Rows"), "8");
    EXPECT_EQ(Arg("Rev"), "");
    EXPECT_EQ(Arg("Add"), "1");
    EXPECT_EQ(Arg("VID"), "4");
    EXPECT_EQ(Arg("QID"), "2");
    EXPECT_EQ(Arg("SID"), std::to_string(field));

    ASSERT_EQ(check(total, {{"TID", LongValue(1)}}), 0);
    EXPECT_EQ(Arg("TID"), "6");
    EXPECT_EQ(Arg("Rev"), "<none>");
    EXPECT_EQ(Arg("VID"), "<none>");
    EXPECT_EQ(Arg("Rows"), "5");

    // A type that is neither is refused when its key is used.
    Get(view)->SetProperty("Type", "calendar");
    EXPECT_EQ(check(view, {}), ToInt(HErrorCode::kInvalidArgument));

    // While the users come from the Ombrel data no key opens anything.
    process.system.GetDataStores().GetMainRoot()->SetProperty("ConnectOmbrel", 1);
    EXPECT_EQ(check(total, {}), 13610);
}

TEST_F(PortletTest, ValidityFollowsTheLibrary) {
    HDBQuery* query = GetOrCreateQueries(inner)->NewQuery();
    const int32_t qid = static_cast<int32_t>(query->GetID());
    const int32_t tid = static_cast<int32_t>(GetOrCreateTotalings(inner)->NewTotaling()->GetID());
    const int32_t list = CreateView(library, "List");
    const int32_t calendar = CreateView(library, "Calendar");
    GetViews(inner)->GetView(calendar)->SetProperty("Type", 2);
    const struct {
        const char* type;
        int32_t vid, tid, qid, sid;
        const char* valid;
    } cases[] = {
        {"view", 0, 0, 0, 0, "[1]"},
        {"VIEW", list, 0, qid, field, "[1]"},
        {"view", calendar, 0, 0, 0, "[]"},
        {"view", 9999, 0, 0, 0, "[]"},
        {"view", 0, 0, 9999, 0, "[]"},
        {"view", 0, 0, 0, 9999, "[]"},
        {"totaling", 0, tid, qid, 0, "[1]"},
        {"totaling", 0, 0, 0, 0, "[]"},
        {"totaling", 0, 9999, 0, 0, "[]"},
        {"Totaling", 0, tid, 9999, 0, "[]"},
        {"calendar", 0, 0, 0, 0, "[]"},
        {"", 0, 0, 0, 0, "[]"},
    };
    int32_t n = 0;
    for (const auto& c : cases) {
        const std::string name = "P" + std::to_string(++n);
        const int32_t id = Add(name.c_str(), {{"Type", TextValue(c.type)}, {"VID", LongValue(c.vid)}, {"TID", LongValue(c.tid)},
                                              {"QID", LongValue(c.qid)}, {"SID", LongValue(c.sid)}});
        EXPECT_EQ(Portlet("IsValidPlmPortlet $DID " + std::to_string(id)), c.valid)
            << c.type << " vid " << c.vid << " tid " << c.tid << " qid " << c.qid << " sid " << c.sid;
    }
    // A list view that became a calendar makes its portlet invalid.
    const int32_t second = Add("Second", {{"VID", LongValue(list)}});
    EXPECT_EQ(Portlet("IsValidPlmPortlet $DID " + std::to_string(second)), "[1]");
    GetViews(inner)->GetView(list)->SetProperty("Type", 2);
    EXPECT_EQ(Portlet("IsValidPlmPortlet $DID " + std::to_string(second)), "[]");
}

TEST_F(PortletTest, AddressesAgainstGoldenText) {
    ScopedCgiEnv cgi{{"SERVER_NAME", "h"}, {"SERVER_PORT", "8080"}, {"SCRIPT_NAME", "/cgi-bin/db"}};
    const int32_t view = Add("V");
    const int32_t total = Add("T", {{"Type", TextValue("totaling")}});
    const std::string d = std::to_string(library);
    const std::string access = "page=PLMView&amp;did=" + d + "&amp;key=" + Prop(view, "Key");
    EXPECT_EQ(Written("ViewAccessString $DID " + std::to_string(view)), access);
    EXPECT_EQ(Written("ViewAccessString $DID " + std::to_string(total)),
              "page=PLMTotalingView&amp;did=" + d + "&amp;key=" + Prop(total, "Key"));
    EXPECT_EQ(Written("ViewPreviewURL $DID " + std::to_string(view)), "http://h:8080/cgi-bin/db?" + access + "&amp;preview=1");
    // A portlet that does not exist writes nothing and does not fail; the preview keeps its frame.
    EXPECT_EQ(Written("ViewAccessString $DID 9999"), "");
    EXPECT_EQ(Written("ViewPreviewURL $DID 9999"), "http://h:8080/cgi-bin/db?&amp;preview=1");
    Get(view)->SetProperty("Type", "other");
    EXPECT_EQ(Written("ViewAccessString $DID " + std::to_string(view)), "E101");
    EXPECT_EQ(Written("ViewPreviewURL $DID " + std::to_string(view)), "E101");
}

// A library offers portlets to a user when some valid portlet does not deny him.
TEST_F(PortletTest, EnableAccessWeighsRightsAndValidity) {
    EXPECT_EQ(Portlet("EnableAccess"), "[]") << "no portlets";
    const int32_t broken = Add("Broken", {{"VID", LongValue(9999)}});
    EXPECT_EQ(Portlet("EnableAccess"), "[]") << "only an invalid one";
    const int32_t good = Add("Good");
    EXPECT_EQ(Portlet("EnableAccess"), "[1]") << "a valid one without rights";
    // Only Ito may use the good one (the form's boxes: everybody off, his id on).
    As("Ito");
    EXPECT_EQ(Portlet("SetAccess", {{"GPID", LongValue(good)}, {std::to_string(ids["Ito"]), LongValue(15)}}), "[]");
    EXPECT_EQ(Portlet("EnableAccess"), "[1]");
    As("Sato");
    EXPECT_EQ(Portlet("EnableAccess"), "[]");
    process.system.SetLoginUser(nullptr, std::string());
    EXPECT_EQ(Portlet("EnableAccess"), "[]") << "a guest";
    EXPECT_EQ(Portlet("SetAccess", {{"GPID", LongValue(broken)}, {"Guest", LongValue(15)}}), "[]");
    EXPECT_EQ(Portlet("EnableAccess"), "[]") << "let in, but invalid";
    EXPECT_EQ(Portlet("SetAccess", {{"GPID", LongValue(good)}, {"All", LongValue(15)}}), "[]");
    EXPECT_EQ(Portlet("EnableAccess"), "[1]");
    EXPECT_EQ(Portlet("NoSuchMethod"), "[]");
}

}  // namespace
