// Presets and page customisation: preset names and sort fields, "Deny" and "CheckAlive" against
// the library's views, queries and rights, the defaults of a new "Customize", the menu settings,
// and the page and icon settings with the addresses they may carry.
#include "model/presets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/access.h"
#include "model/library_entries.h"
#include "model/library_root.h"
#include "model/fields.h"
#include "model/views.h"
#include "objstore/object_lookups.h"
#include "server/cgi_args.h"
#include "tests/model/model_fixture.h"
#include "tests/support/raised_code.h"
#include "tktools/collection.h"
#include "tktools/property.h"

namespace {

// Exercises presets and page customisation on one library, addressed by its number. The helpers
// fetch their objects anew at each call, and presets, views and queries are passed around as ids,
// so a check sees what is stored now and not a pointer from before a change. Settings are read
// back from "Customize"; calls that must fail are checked by their error code and often by what
// they left unchanged.
class PresetsTest : public ModelTest {
protected:
    void SetUp() override {
        // The base comes first: MakeLibrary needs the program directory's folders and the "DB"
        // root that it sets up.
        ModelTest::SetUp();
        library = Number(MakeLibrary("Orders"));
    }
    HObject* Inner() { return GetDatabaseInner(library, false); }
    int32_t AddToList(const char* list) {
        HObject* owner = GetOrCreateChild(Inner(), list, "List");
        HObject* member = CreateObjectOfClass("Object", owner);
        EXPECT_TRUE(AsCollection(owner)->AddTail(member));
        return static_cast<int32_t>(member->GetID());
    }
    HObject* Member(const char* list, int32_t id) { return AsCollection(Inner()->GetObject(list))->GetByID(id); }
    // A query or view of 0 means none. The id is returned so that a test can look the preset up
    // again with Script(), which gives null once it is removed.
    int32_t Create(const char* name, int32_t query = 0, int32_t view = 0, const char* sort = "", int32_t order = 0) {
        return static_cast<int32_t>(CreateScript(library, name, query, view, sort, order)->GetID());
    }
    HDBScript* Script(int32_t id) { return GetScriptsOfDatabase(library)->GetScript(id); }
    // Nobody but the library's administrators may edit it.
    void RestrictEditing() {
        // User 10 may edit a library that has no "EditAccess" entry, and an editor is not held
        // back by the view rights, so a test of those rights needs this call.
        GetOrCreateAccessChild(GetDatabaseEntry(library), "EditAccess")->SetEntry(TextValue("All"), kRightRead);
    }
    HObject* Customize() { return GetCustomizeOfDatabase(library); }
    // This member hides the free function Text used in other model tests, so values here are made
    // with TextValue. Whether a setting is unset is checked on the value itself with IsEmpty.
    std::string Text(const char* key) { return Customize()->GetProperty(key).AsString(); }
    std::vector<std::string> Menus() {
        std::vector<std::string> items;
        HVector* menus = AsVector(Customize()->GetObject("Menus"));
        for (int32_t i = 0; menus != nullptr && i < menus->GetCount(); ++i) items.push_back(menus->GetAt(i).AsString());
        return items;
    }

    int32_t library = 0;
};

TEST_F(PresetsTest, NamesAndSortFieldsAreStoredAsTheFormGaveThem) {
    // The sort field arrives as text and its stored type follows from it: "12" becomes the number
    // 12, "m" stays text, and "" leaves it empty.
    const int32_t id = Create(" \x81\x40Monthly ", 3, 4, "12", 1);  // a full-width space in front
    HDBScript* script = Script(id);
    EXPECT_EQ(std::string(script->GetName().GetText()), "Monthly");
    EXPECT_EQ(script->GetQuery(), 3);
    EXPECT_EQ(script->GetView(), 4);
    EXPECT_EQ(script->GetSortField().GetType(), kValueLong);
    EXPECT_EQ(script->GetSortField().AsInt(), 12);
    EXPECT_EQ(script->GetOrder(), 1);

    // The preset keeps its own name, which does not count as taken; another preset's name does, as
    // with "Weekly" below. Order 0 is stored as empty.
    UpdateScript(library, id, "Monthly", 3, 4, "m", 0);
    EXPECT_EQ(Script(id)->GetSortField().GetType(), kValueString);
    EXPECT_EQ(std::string(Script(id)->GetSortField().AsString()), "m");
    EXPECT_TRUE(Script(id)->GetProperty("Order").IsEmpty());
    UpdateScript(library, id, "Monthly", 3, 4, "", 0);
    EXPECT_TRUE(Script(id)->GetSortField().IsEmpty());

    const int32_t other = Create("Weekly");
    EXPECT_EQ(RaisedCode([&] { Create("Monthly"); }), Code(HErrorCode::kPresetNameTaken));
    EXPECT_EQ(RaisedCode([&] { UpdateScript(library, other, "Monthly", 0, 0, "", 0); }),
              Code(HErrorCode::kPresetNameTaken));
    EXPECT_EQ(RaisedCode([&] { Create(" \x81\x40 "); }), Code(HErrorCode::kNameEmpty));
    EXPECT_EQ(RaisedCode([&] { UpdateScript(library, 9999, "Yearly", 0, 0, "", 0); }),
              Code(HErrorCode::kObjectMissing));
    // Refused names left no preset behind.
    EXPECT_EQ(GetScriptsOfDatabase(library)->GetCount(), 2);

    RemoveScript(library, id);
    // Removing an id that is not there is ignored, whereas UpdateScript raises for it.
    RemoveScript(library, 9999);
    EXPECT_EQ(Script(id), nullptr);
    EXPECT_EQ(GetScriptsOfDatabase(library)->GetCount(), 1);
}

TEST_F(PresetsTest, DenyAndCheckAliveFollowViewsQueriesAndRights) {
    const int32_t view = CreateView(library, "List");
    const int32_t query = AddToList("Queries");
    const int32_t both = Create("Both", query, view);
    const int32_t plain = Create("Plain");
    users.current = 10;
    EXPECT_EQ(Script(both)->GetProperty("CheckAlive").AsInt(), 1);
    EXPECT_TRUE(Script(both)->GetProperty("Deny").IsEmpty());

    // A query whose own rights deny the user.
    GetOrCreateAccess(Member("Queries", query))->SetEntry(TextValue("All"), kRightRead);
    // Reading alone is not enough to use a query, so the preset is denied, but it stays alive
    // because the query still exists.
    EXPECT_EQ(Script(both)->GetProperty("Deny").AsInt(), 1);
    EXPECT_EQ(Script(both)->GetProperty("CheckAlive").AsInt(), 1);

    // A deleted view.
    AsCollection(Inner()->GetObject("Views"))->RemoveByID(view);
    EXPECT_TRUE(Script(both)->GetProperty("CheckAlive").IsEmpty());
    EXPECT_EQ(Script(both)->GetProperty("Deny").AsInt(), 1);

    // Without a view and a query the library's view and query rights decide, for those who may
    // not edit the library.
    EXPECT_EQ(Script(plain)->IsDenied(), 0);
    // User 10 may still edit the library, so the narrowed view rights do not count until
    // RestrictEditing(). The preset names no view or query that could be missing, so it stays
    // alive.
    GetOrCreateAllAccess(Inner())->GetOrCreateViewAccess()->SetEntry(TextValue("All"), kRightRead);
    EXPECT_EQ(Script(plain)->IsDenied(), 0);
    RestrictEditing();
    EXPECT_EQ(Script(plain)->IsDenied(), 1);
    EXPECT_EQ(Script(plain)->CheckAlive(), 1);
}

// A view is denied whenever the view itself cannot be used, not only when its rights deny: a
// form-layout view whose form view is gone, or a calendar on a field the user may not read.
TEST_F(PresetsTest, DenyFollowsWhetherTheViewCanBeUsed) {
    const int32_t view = CreateView(library, "Layout");
    const int32_t preset = Create("Preset", 0, view);
    users.current = 10;
    EXPECT_EQ(Script(preset)->IsDenied(), 0);
    HObject* stored = Member("Views", view);
    stored->SetProperty("Type", LongValue(1));
    // 9999 names no form view. Below, the same view becomes usable once its type is 2: "FVID"
    // keeps the bad id, but "DateFID" is what counts then.
    stored->SetProperty("FVID", LongValue(9999));
    EXPECT_EQ(Script(preset)->IsDenied(), 1) << "the form view is missing";

    HDBField* date = CreateField(Inner(), FieldType::kDate);
    stored = Member("Views", view);
    stored->SetProperty("Type", LongValue(2));
    stored->SetProperty("DateFID", LongValue(static_cast<int32_t>(date->GetID())));
    EXPECT_EQ(Script(preset)->IsDenied(), 0);
    SetObjectAccessEntry(GetFieldById(Inner(), static_cast<int32_t>(date->GetID())), Inner(), TextValue("All"), false,
                         false);
    EXPECT_EQ(Script(preset)->IsDenied(), 1) << "the calendar's date field is unreadable";
    // The view still exists, and "CheckAlive" asks for no more than that; the field's rights
    // affect denial alone.
    EXPECT_EQ(Script(preset)->CheckAlive(), 1);
}

TEST_F(PresetsTest, ANewCustomizeHasTheDefaults) {
    for (const char* key : {"Header", "Footer"}) EXPECT_EQ(Text(key), "Icon") << key;
    for (const char* key : {"HeaderBg", "Logo", "bg"}) EXPECT_EQ(Text(key), "Default") << key;
    for (const char* key : {"Login", "DBList", "Help", "Memo", "LibDetail", "Location", "Count", "Query", "View",
                            "Totaling", "LinkList", "Search", "Detail", "Print", "FieldLayout"})
        EXPECT_EQ(Text(key), "on") << key;
    for (const char* key : {"TotalCount", "HeaderBgURL", "LogoURL", "LogoText", "LogoLink", "Color", "bgURL"})
        EXPECT_TRUE(Customize()->GetProperty(key).IsEmpty()) << key;
    // "xml" is not among the defaults, though IsMenuItemName accepts it, in capitals too. "print"
    // is refused below: it is a page switch, not a menu item.
    EXPECT_EQ(Menus(), (std::vector<std::string>{"csv", "replace", "delete", "lookup", "recordcopy", "feed", "portlet"}));
    EXPECT_EQ(Customize()->GetObject("Links"), nullptr);

    EXPECT_EQ(IsMenuItemName("XML"), 1);
    EXPECT_EQ(IsMenuItemName("Portlet"), 1);
    EXPECT_EQ(IsMenuItemName("print"), 0);
    EXPECT_EQ(IsMenuItemName(""), 0);
}

TEST_F(PresetsTest, MenuSettingsKeepEachEntryOnceAndTheLocationInModuleMode) {
    HDBMenuSettings args;
    args.values.AddNamed("Memo")->GetValue().SetString("on");
    for (const char* item : {"csv", "xml", "csv"}) args.menus.emplace_back().SetString(item);
    // With singleLogin off, "Location" is taken from the request like the other switches. It was
    // "on" by default and the request lacks it, so it ends up empty.
    services.singleLogin = false;
    // A time other than kModelNow, so the stamp checked below shows this change and not the
    // library's creation.
    SetRequestTime(kModelNow + 9);
    SetMenuCustomizeFromParams(library, args);
    EXPECT_EQ(Menus(), (std::vector<std::string>{"csv", "xml"}));
    EXPECT_EQ(Text("Memo"), "on");
    // A switch the request does not carry is stored empty, the location too.
    EXPECT_TRUE(Customize()->GetProperty("Print").IsEmpty());
    EXPECT_TRUE(Customize()->GetProperty("Location").IsEmpty());
    EXPECT_EQ(Inner()->GetProperty("MTime").AsInt(), kModelNow + 9);

    // A second request naming "csv" again still keeps one.
    SetMenuCustomizeFromParams(library, args);
    EXPECT_EQ(Menus(), (std::vector<std::string>{"csv", "xml"}));

    // The calls above cleared the location, so it is set again by hand. With singleLogin on, a
    // request without it leaves the stored value alone.
    Customize()->SetProperty("Location", "on");
    services.singleLogin = true;
    SetMenuCustomizeFromParams(library, args);
    EXPECT_EQ(Text("Location"), "on");
}

using Pairs = std::vector<std::pair<const char*, const char*>>;

void Fill(HProperties& values, const Pairs& pairs) {
    for (const auto& [name, text] : pairs) values.AddNamed(name)->GetValue().SetString(text);
}

TEST_F(PresetsTest, PageSettingsStoreImagesAndTexts) {
    HProperties values;
    Fill(values, {{"Header", "Text"}, {"Footer", "None"}, {"HeaderBg", "icon"},
                  {"HeaderBgURL", "https://example.test/bg.png"}, {"Logo", "Text"}, {"LogoText", "Sales"},
                  {"LogoLink", "/top"}, {"Login", "on"}});
    SetPageCustomizeFromParams(library, values);
    EXPECT_EQ(Text("Header"), "Text");
    EXPECT_EQ(Text("HeaderBgURL"), "https://example.test/bg.png");
    EXPECT_EQ(Text("LogoText"), "Sales");
    EXPECT_EQ(Text("LogoLink"), "/top");
    EXPECT_EQ(Text("Login"), "on");
    // "Help" was "on" by default; a switch missing from the values is emptied, not left as it was.
    EXPECT_TRUE(Customize()->GetProperty("Help").IsEmpty());

    // An image or a text logo needs its companion value: "HeaderBgURL" is missing here, "LogoText"
    // is empty below, and both give the same code.
    HProperties noImage;
    Fill(noImage, {{"HeaderBg", "Icon"}});
    EXPECT_EQ(RaisedCode([&] { SetPageCustomizeFromParams(library, noImage); }), Code(HErrorCode::kNameEmpty));
    HProperties noText;
    Fill(noText, {{"Logo", "Text"}, {"LogoText", ""}});
    EXPECT_EQ(RaisedCode([&] { SetPageCustomizeFromParams(library, noText); }), Code(HErrorCode::kNameEmpty));
}

TEST_F(PresetsTest, AddressesWithAForbiddenSchemeAreRefusedBeforeAnythingIsStored) {
    // Each case carries a harmless "Header" change beside the bad address, so a partial store
    // would show in the checks below. The second has a leading blank and capitals in its scheme;
    // the third fails only in its link, after a good image address.
    const Pairs cases[] = {
        {{"Header", "Changed"}, {"HeaderBg", "Icon"}, {"HeaderBgURL", "javascript:alert(1)"}},
        {{"Header", "Changed"}, {"Logo", "Icon"}, {"LogoURL", " JavaScript:alert(1)"}},
        {{"Header", "Changed"}, {"Logo", "Icon"}, {"LogoURL", "a.png"}, {"LogoLink", "vbscript:x"}},
        {{"Header", "Changed"}, {"Logo", "Text"}, {"LogoText", "t"}, {"LogoLink", "data:text/html,x"}},
    };
    for (const Pairs& c : cases) {
        HProperties values;
        Fill(values, c);
        EXPECT_EQ(RaisedCode([&] { SetPageCustomizeFromParams(library, values); }),
                  Code(HErrorCode::kUrlSchemeNotAllowed));
        EXPECT_EQ(Text("Header"), "Icon");
        EXPECT_EQ(Text("Logo"), "Default");
    }
    // Colour and icon are acceptable here and the address alone is refused. They belong to two
    // objects, "Customize" and the library's entry, and neither may have changed.
    EXPECT_EQ(RaisedCode([&] { SetDatabaseIcon(library, "red", "1", "2", "javascript:alert(1)"); }),
              Code(HErrorCode::kUrlSchemeNotAllowed));
    EXPECT_TRUE(Customize()->GetProperty("Color").IsEmpty());
    EXPECT_TRUE(GetDatabaseEntry(library)->GetProperty("IconType").IsEmpty());
}

TEST_F(PresetsTest, IconSettingsSetTheEntryAndTheBackground) {
    SetDatabaseIcon(library, "red", "3", "b", "img/wall.png");
    EXPECT_EQ(std::string(GetDatabaseEntry(library)->GetProperty("IconType").AsString()), "3");
    EXPECT_EQ(std::string(GetDatabaseEntry(library)->GetProperty("IconOption").AsString()), "b");
    EXPECT_EQ(Text("Color"), "red");
    EXPECT_EQ(Text("bg"), "Orig");
    EXPECT_EQ(Text("bgURL"), "img/wall.png");
    // Without an address "bg" goes from "Orig" back to "Default" and the old "bgURL" is cleared,
    // so no earlier image stays behind.
    SetDatabaseIcon(library, "blue", "3", "b", nullptr);
    EXPECT_EQ(Text("bg"), "Default");
    EXPECT_TRUE(Customize()->GetProperty("bgURL").IsEmpty());
}

}  // namespace
