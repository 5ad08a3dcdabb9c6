// "FormView" and "FieldFormat" in `db` run as a CGI program over real stores: which layout a
// record page may use for users with different rights, the class of a value cell under condition
// formats, the no-wrap answers per browser (one browser per process), the style rules each
// method hands its writer, form views changed between requests (a refused request leaves the
// store as it was), the divider memo through the HTML filter, and views turned into form views
// and back.
// These test the methods below the pages, so their libraries are laid out with the model.
#include <cctype>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "app/wiring.h"
#include "model/access.h"
#include "model/condition_formats.h"
#include "model/default_settings.h"
#include "model/field_formats.h"
#include "model/library_entries.h"
#include "model/form_views.h"
#include "model/views.h"
#include "tests/e2e/program_dir.h"
#include "tests/e2e/cgi_session.h"
#include "tests/e2e/stores.h"
#include "tests/pages/relation_libraries.h"
#include "tktools/collection.h"

namespace {

using e2e::CgiEnv;
using FormLibs = HRelationLibraries;

constexpr const char* kNetscape4 = "Mozilla/4.78 [en] (Windows NT 5.0; U)";
constexpr const char* kMsie50 = "Mozilla/4.0 (compatible; MSIE 5.0; Windows 98)";
constexpr const char* kModern = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36";

// The stored keys of an object that are set, as "key=value;" in the order asked.
std::string Props(HObject* object, std::initializer_list<const char*> keys) {
    if (object == nullptr) return "none";
    std::string out;
    for (const char* key : keys) {
        const HValue& value = object->GetProperty(key);
        if (!value.IsEmpty()) out += std::string(key) + "=" + value.AsString() + ";";
    }
    return out;
}

std::string Ids(HVector* list) {
    std::string out;
    for (int32_t i = 0; list != nullptr && i < list->GetCount(); ++i)
        out += (i > 0 ? "," : "") + std::string(list->GetAt(i).AsString());
    return out;
}

std::string ConditionNames(HDBConditionFormats* list) {
    if (list == nullptr) return "none";
    std::string out;
    for (HIterator* walk = list->GetIterator(); walk->HasMore();)
        if (auto* condition = dynamic_cast<HDBConditionFormat*>(walk->Next())) out += std::string(condition->GetName()) + ";";
    return out;
}

class FormViewCgi : public ::testing::Test {
protected:
    void SetUp() override {
        const std::vector<uint32_t> ids =
            e2e::MakeUsers(dir.Root(), {{"boss", "pw"}, {"ann", "pw"}, {"bob", "pw"}, {"cat", "pw"}});
        for (size_t i = 0; i < ids.size(); ++i) users[kAccounts[i]] = static_cast<int32_t>(ids[i]);
        e2e::LayOutWithModel(dir.Root(), [&] {
            staff = FormLibs::MakeLibrary("Staff");
            notes = FormLibs::MakeLibrary("Notes");
            HDBField* necessary = CreateField(FormLibs::Inner(staff), FieldType::kString);
            necessary->SetProperty("Necessary", LongValue(1));
            name = static_cast<int32_t>(necessary->GetID());
            note = FormLibs::AddField(staff, FieldType::kText);
            count = FormLibs::AddField(staff, FieldType::kNumber);
            photo = FormLibs::AddField(staff, FieldType::kImage);
            left = FormLibs::AddField(notes, FieldType::kText);
            right = FormLibs::AddField(notes, FieldType::kString);
            for (int32_t value : {50, 0}) {
                HRecord* record = CreateRecordInDatabase(FormLibs::Inner(staff), 0);
                record->SetValue(name, TextValue("n"));
                record->SetValue(count, LongValue(value));
            }
            // Only boss manages "Staff"; besides him ann may use the plain layout.
            GetOrCreateAccessChild(GetDatabaseEntry(staff), "EditAccess")->SetEntry(LongValue(users["boss"]), 15);
            GetOrCreateAllAccess(FormLibs::Inner(staff))->GetOrCreateFieldLayoutAccess()->SetEntry(LongValue(users["ann"]), 15);
            const std::vector<std::pair<const char*, std::vector<const char*>>> specs = {
                {"First", {"boss", "ann"}}, {"Second", {"boss", "ann", "bob"}}, {"Third", {"boss", "ann", "bob"}}};
            for (const auto& [title, allowed] : specs) {
                const int32_t id = CreateFormView(staff, title);
                SetFormViewFieldList(staff, id, {LongValue(name), LongValue(note), LongValue(count)});
                SetFormViewApposedFields(staff, id, {count});
                for (const char* account : allowed)
                    GetOrCreateAccess(FormView(staff, id))->SetEntry(LongValue(users[account]), 15);
                formViews.push_back(id);
            }
            HDBFormView* first = FormView(staff, formViews[0]);
            HObject* noteFormat = first->GetOrCreateFieldFormat(note);
            noteFormat->SetProperty("NoWrap", LongValue(1));
            noteFormat->SetProperty("BgColor", TextValue("#ffee00"));
            noteFormat->SetProperty("Color", TextValue("red"));
            GetFieldNameFormatObject(noteFormat)->SetProperty("NoWrap", LongValue(1));
            first->GetOrCreateRecordInfoFormat(3)->SetProperty("NoWrap", LongValue(1));
            // Three conditions on the count: the record of 50 meets the second and the third.
            HDBConditionFormats* conditions = first->GetOrCreateFieldFormatConditions(count);
            for (int32_t above : {100, 10, 1}) {
                HDBConditionFormat* condition = conditions->NewConditionFormat();
                condition->SetName(("Above " + std::to_string(above)).c_str());
                condition->SetFID(count);
                condition->SetExpr("GR");
                condition->SetValue(LongValue(above));
                conditionIds.push_back(static_cast<int32_t>(condition->GetID()));
            }
            pair = CreateFormView(notes, "Pair");
            SetFormViewFieldList(notes, pair, {LongValue(left), LongValue(right)});
            SetFormViewApposedFields(notes, pair, {right});
            MakeListView();
        });
        // One page per posted method ("FV<name>", "FF<name>"). A POST answers with its redirect:
        // the answer rides in the target.
        for (const char* method : {"Add", "SetName", "Copy", "Delete", "Modify", "AddField", "RemoveField", "Format",
                                   "SetFormats", "SetDivider", "SetFormatsFlag", "AddCondFormat", "ModifyCondFormat",
                                   "DeleteCondFormat", "CopyCondFormat", "NoSuchMethod"})
            Page(std::string("FV") + method,
                 std::string("'$r = $Command.FormView.") + method + "\n'$System.Redirect \"answer?r=[$r]\"\n");
        for (const char* method : {"RtoF", "FtoR", "Other"})
            Page(std::string("FF") + method,
                 std::string("'$r = $Command.FieldFormat.") + method + "\n'$System.Redirect \"answer?r=[$r]\"\n");
        Page("Key", "[$System.MakeCSRFKey]\n");
    }

    static HDBFormView* FormView(int32_t library, int32_t id) { return GetFormViewOrThrow(FormLibs::Inner(library), id); }

    // "List" of "Staff": the count and the note (not the necessary name), the creator and the
    // modify time, with formats, a condition format and rights.
    void MakeListView() {
        view = CreateView(staff, "List");
        HDBView* list = GetViewsOfDatabase(staff)->GetView(view);
        for (int32_t fid : {count, note}) AddViewColumn(FormLibs::Inner(staff), *list, LongValue(fid));
        for (const char* info : {"Creater", "MTime"}) AddViewColumn(FormLibs::Inner(staff), *list, TextValue(info));
        HObject* format = list->GetOrCreateFieldFormat(count);
        SetCellFormat(format, 120, "#eeeeee", "right", "top", 1, 10);
        SetFontFormat(format, 2, "blue");
        SetStyleFormat(format, 1, 0, 1);
        SetFieldNameFormat(format, "#cccccc", 1, "green", 1);
        HDBConditionFormat* big = list->GetOrCreateFieldFormatConditions(count)->NewConditionFormat();
        big->SetName("Big");
        big->SetFID(count);
        big->SetExpr("GR");
        big->SetValue(LongValue(10));
        int32_t changed = 0;
        SetFormatTextIfChanged(list->GetOrCreateRecordInfoFormat(4), nullptr, nullptr, "Type", "ymd", changed);
        GetOrCreateAccess(list)->SetEntry(LongValue(users["ann"]), 15);
    }

    void Page(const std::string& page, const std::string& text) {
        std::ofstream(dir.Pages() + "/" + page + ".html", std::ios::binary) << text;
    }

    static std::string Shown(const e2e::Result& r) { return e2e::BracketedAnswer(r); }
    // A guest's request; agent: the browser.
    std::string Ask(const std::string& query, const std::string& agent = "") {
        auto env = CgiEnv("GET", query);
        if (!agent.empty()) env["HTTP_USER_AGENT"] = agent;
        return Shown(e2e::Run(dir.Program(), {}, env));
    }
    // A posted form (its body is URL-decoded, unlike a query string), by the library's manager
    // with the form key of his session.
    std::string Post(const std::string& form) {
        if (m_manager.empty()) {
            m_manager = LoggedIn("boss");
            m_ticket = Shown(Send(m_manager, "GET", "page=Key"));
        }
        return Shown(Send(m_manager, "POST", "", form + "&CSRFTicket=" + m_ticket));
    }
    // The method "M" of the form posted to its page with prefix on a library.
    std::string PostMethod(const char* prefix, int32_t library, const std::string& form) {
        const size_t at = form.find("&M=") + 3;
        const std::string method = form.substr(at, form.find('&', at) - at);
        return Post("page=" + std::string(prefix) + method + "&rw=in" + Did(library) + form);
    }
    // A "FormView" method posted on a library ("Staff" for Change).
    std::string ChangeOf(int32_t library, const std::string& form) { return PostMethod("FV", library, form); }
    std::string Change(const std::string& form) { return ChangeOf(staff, form); }
    static std::string Did(int32_t library) { return "&DID=" + std::to_string(library); }
    static std::string Arg(const char* key, int32_t value) { return std::string("&") + key + "=" + std::to_string(value); }

    using Jar = e2e::CookieJar;
    e2e::Result Send(Jar& jar, const std::string& method, const std::string& query, const std::string& body = "") {
        return e2e::SendWithCookies(dir.Program(), jar, method, query, body);
    }
    Jar LoggedIn(const std::string& account) {
        Jar jar;
        const std::string ticket = Shown(Send(jar, "GET", "page=Key"));
        Send(jar, "POST", "page=Key",
             "_System=Login&_Login=1&CSRFTicket=" + ticket + "&_Account=" + account + "&Password=pw");
        return jar;
    }

    // Reads the stores as `db` left them / changes them with the model.
    template <class Fn>
    void Read(Fn fn) { e2e::WithModel(dir.Root(), false, fn); }
    template <class Fn>
    void Write(Fn fn) { e2e::WithModel(dir.Root(), true, fn); }
    // "FIDs|ApposeFIDs" of a form view.
    std::string Layout(int32_t library, int32_t id) {
        std::string out;
        Read([&] {
            HDBFormView* formView = FormView(library, id);
            out = Ids(GetFieldIDList(formView)) + "|" + Ids(GetApposeFieldIDList(formView));
        });
        return out;
    }
    std::string FormViewNames(int32_t library) {
        std::string out;
        Read([&] {
            for (HIterator* walk = GetFormViews(FormLibs::Inner(library))->GetIterator(); walk->HasMore();)
                if (HObject* formView = walk->Next()) out += std::string(formView->GetProperty("Name").AsString()) + ";";
        });
        return out;
    }
    std::string ViewNames() {
        std::string out;
        Read([&] {
            for (HIterator* walk = GetViewsOfDatabase(staff)->GetIterator(); walk->HasMore();)
                if (HObject* each = walk->Next()) out += std::string(each->GetProperty("Name").AsString()) + ";";
        });
        return out;
    }

    static constexpr const char* kAccounts[] = {"boss", "ann", "bob", "cat"};
    e2e::ProgramDir dir;
    std::map<std::string, int32_t> users;
    int32_t staff = 0, notes = 0, name = 0, note = 0, count = 0, photo = 0, left = 0, right = 0;
    int32_t pair = 0, view = 0;
    std::vector<int32_t> formViews, conditionIds;

private:
    Jar m_manager;
    std::string m_ticket;
};

// Which layout a record page uses: one table over the users' rights (boss manages the library,
// ann may use the plain layout and every form view, bob the second and third only, cat nothing)
// and the form view asked for, with "First" as everybody's default and without a default.
TEST_F(FormViewCgi, CheckFieldLayoutIdDecisionTable) {
    const std::string first = std::to_string(formViews[0]), second = std::to_string(formViews[1]);
    struct Case {
        const char* account;
        std::string asked;
        std::string withDefault, withoutDefault;
    };
    const std::vector<Case> cases = {
        {"boss", "", first, "all"},
        {"ann", "", first, "all"},
        // The default is denied and the plain layout too: the first usable form view.
        {"bob", "", second, second},
        {"cat", "", "E13853", "E13853"},
        {"boss", "all", "all", "all"},
        {"ann", "ALL", "all", "all"},
        {"bob", "all", "E13852", "E13852"},
        {"cat", "All", "E13852", "E13852"},
        {"bob", second, second, second},
        {"bob", first, "E13852", "E13852"},
        {"cat", second, "E13852", "E13852"},
        {"boss", "9999", "E501", "E501"},
        {"boss", "0", "E501", "E501"},
    };
    Page("Check", "'$r = $Command.FormView.CheckFieldLayoutID $F\n[$r]\n");
    std::map<std::string, Jar> jars;
    for (const char* account : kAccounts) jars[account] = LoggedIn(account);
    auto run = [&](const Case& c) { return Shown(Send(jars[c.account], "GET", "page=Check" + Did(staff) + "&F=" + c.asked)); };
    Write([&] { GetOrCreateDefault(FormLibs::Inner(staff))->SetFVID("", formViews[0]); });
    for (const Case& c : cases) EXPECT_EQ(run(c), c.withDefault) << c.account << " " << c.asked;
    Write([&] { GetOrCreateDefault(FormLibs::Inner(staff))->SetFVID("", 0); });
    for (const Case& c : cases) EXPECT_EQ(run(c), c.withoutDefault) << "no default: " << c.account << " " << c.asked;
}

// The class of a value cell: the first condition of the form view that the record meets, even
// when a later one matches too; the plain class without a form view or a match.
TEST_F(FormViewCgi, TagClassNameTakesTheFirstMatchingCondition) {
    Page("Tag", "'set $fv = $System.DB.Databases.$DID.InnerRead.FormViews.$FVID\n"
                "'set $rs = $Command.Record.GetRowSet $DID\n[\n'for each $r in $rs\n"
                "'$c = $Command.FormView.GetTagClassName $r $I $fv\n'$p = $Command.FormView.GetTagClassName $r $I $none\n"
                "$c/$p;\n'next\n'$x = $Command.FormView.GetTagClassName \"text\" $I $fv\n$x]\n");
    const std::string f = std::to_string(count), plain = "record-value-" + f;
    const std::string second = plain + "-" + std::to_string(conditionIds[1]);
    struct Case {
        std::string item, shown;
    };
    for (const Case& c : std::vector<Case>{
             // The record of 50 meets the second and the third condition; the record of 0 none.
             {f, second + "/" + plain + ";" + plain + "/" + plain + ";"},
             {std::to_string(note), "record-value-" + std::to_string(note) + "/record-value-" + std::to_string(note) +
                                        ";record-value-" + std::to_string(note) + "/record-value-" +
                                        std::to_string(note) + ";"},
             {"CTime", "record-value-create-time/record-value-create-time;record-value-create-time/record-value-create-time;"},
             {"Creater", "record-value-creator/record-value-creator;record-value-creator/record-value-creator;"},
             {"Creator", "record-value-creator/record-value-creator;record-value-creator/record-value-creator;"},
             {"9999", "/;/;"},
             {"Nothing", "/;/;"},
         })
        EXPECT_EQ(Ask("page=Tag" + Did(staff) + Arg("FVID", formViews[0]) + "&I=" + c.item), c.shown) << c.item;
}

// The no-wrap answers, one browser per process: only Netscape 4 and MSIE 5.0 get them.
TEST_F(FormViewCgi, NoWrapAnswersPerBrowser) {
    Page("Wrap", "'$a = $Command.FormView.IsNoWrapValue $FV $I\n'$b = $Command.FormView.IsNoWrapFieldName $FV $I\n[$a|$b]\n");
    const std::string fv = std::to_string(formViews[0]), second = std::to_string(formViews[1]);
    struct Case {
        std::string formView, item, shown;
    };
    const std::vector<Case> cases = {
        // Number and Image always keep their value on a line; the note by its format.
        {fv, std::to_string(count), "1|"},
        {fv, std::to_string(photo), "1|"},
        {fv, std::to_string(note), "1|1"},
        {second, std::to_string(note), "|"},
        {"all", std::to_string(note), "|1"},
        {"", std::to_string(name), "|1"},
        {fv, std::to_string(name), "|"},
        {fv, "9999", "|"},
        {fv, "RNumber", "1|"},
        {fv, "MTime", "1|"},
        {fv, "Creator", "1|"},
        {fv, "Creater", "1|"},
        {second, "Creator", "|"},
        {fv, "Modifier", "|"},
        {fv, "Other", "|"},
        {"9999", std::to_string(note), "|"},
    };
    for (const char* agent : {kNetscape4, kMsie50})
        for (const Case& c : cases)
            EXPECT_EQ(Ask("page=Wrap" + Did(staff) + "&FV=" + c.formView + "&I=" + c.item, agent), c.shown)
                << agent << " " << c.formView << " " << c.item;
    for (const Case& c : cases)
        EXPECT_EQ(Ask("page=Wrap" + Did(staff) + "&FV=" + c.formView + "&I=" + c.item, kModern), "|") << c.item;
    EXPECT_EQ(Ask("page=Wrap" + Did(staff) + "&FV=" + fv + "&I=" + std::to_string(count)), "|") << "no browser named";
}

// The record page's rules of one item over the form view "FVID": its formats and condition
// classes with the form view, the defaults without; an unknown item writes nothing.
TEST_F(FormViewCgi, RecordViewCssHandsTheFormViewToItsWriter) {
    Page("Css", "[\n'$r = $Command.FormView.RecordViewCSS 0 $I\n]\n");
    const std::string n = std::to_string(note), c = std::to_string(count);
    const std::string with = Ask("page=Css" + Did(staff) + Arg("FVID", formViews[0]) + "&I=" + n);
    EXPECT_NE(with.find(".record-value-" + n + "{"), std::string::npos) << with;
    EXPECT_NE(with.find("#ffee00"), std::string::npos) << with;
    const std::string without = Ask("page=Css" + Did(staff) + Arg("FVID", 9999) + "&I=" + n);
    EXPECT_NE(without.find(".record-value-" + n + "{"), std::string::npos) << without;
    EXPECT_EQ(without.find("#ffee00"), std::string::npos) << without;
    const std::string conditions = Ask("page=Css" + Did(staff) + Arg("FVID", formViews[0]) + "&I=" + c);
    for (int32_t id : conditionIds)
        EXPECT_NE(conditions.find(".record-value-" + c + "-" + std::to_string(id) + "{"), std::string::npos) << conditions;
    EXPECT_NE(Ask("page=Css" + Did(staff) + Arg("FVID", formViews[0]) + "&I=CTime").find(".record-value-create-time{"),
              std::string::npos);
    EXPECT_EQ(Ask("page=Css" + Did(staff) + Arg("FVID", formViews[0]) + "&I=9999"), "");
    EXPECT_EQ(Ask("page=Css" + Did(staff) + Arg("FVID", formViews[0]) + "&I=Other"), "");
}

// The print rules get the point size and the colour mode in the order the page passes them.
TEST_F(FormViewCgi, RecordViewPrintCssPassesThePrintSettings) {
    Page("Print", "[\n'$r = $Command.FormView.RecordViewPrintCSS 0 $I $P $C $M\n]\n");
    const std::string query = "page=Print" + Did(staff) + Arg("FVID", formViews[0]) + Arg("I", note) + "&P=13";
    const std::string colour = Ask(query + "&C=1&M=0"), plain = Ask(query + "&C=0&M=0");
    EXPECT_NE(colour.find("13pt"), std::string::npos) << colour;
    EXPECT_NE(colour.find("red"), std::string::npos) << colour;
    EXPECT_NE(plain.find("13pt"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("red"), std::string::npos) << plain;
    EXPECT_NE(Ask(query + "&C=0&M=0").find(".record-value-" + std::to_string(note) + "{"), std::string::npos);
    EXPECT_EQ(Ask("page=Print" + Did(staff) + Arg("FVID", formViews[0]) + "&I=9999&P=13&C=1&M=0"), "");
}

// The edit form's rules of a field: the header no-wrap of the form view's format reaches them;
// a record-info item is no field of the form.
TEST_F(FormViewCgi, RecordEditCssWritesFieldsOnly) {
    Page("Edit", "[\n'$r = $Command.FormView.RecordEditCSS 0 $I\n]\n");
    const std::string n = std::to_string(note);
    const std::string with = Ask("page=Edit" + Did(staff) + Arg("FVID", formViews[0]) + "&I=" + n);
    const std::string without = Ask("page=Edit" + Did(staff) + Arg("FVID", formViews[1]) + "&I=" + n);
    const std::string header = "#fieldname-" + n + "{";
    ASSERT_NE(with.find(header), std::string::npos) << with;
    ASSERT_NE(without.find(header), std::string::npos) << without;
    auto headerRule = [&](const std::string& css) {
        const size_t at = css.find(header);
        return css.substr(at, css.find('}', at) - at);
    };
    EXPECT_NE(headerRule(with).find("nowrap"), std::string::npos) << with;
    EXPECT_EQ(headerRule(without).find("nowrap"), std::string::npos) << without;
    EXPECT_NE(with.find(".comment-" + n + "{"), std::string::npos) << with;
    EXPECT_EQ(Ask("page=Edit" + Did(staff) + Arg("FVID", formViews[0]) + "&I=CTime"), "");
    EXPECT_EQ(Ask("page=Edit" + Did(staff) + Arg("FVID", formViews[0]) + "&I=9999"), "");
}

// Form views made, renamed, copied and deleted between requests; a refusal changes nothing.
TEST_F(FormViewCgi, AddRenameCopyDelete) {
    EXPECT_EQ(Change("&M=Add&Name=%20%20"), "E10204");
    EXPECT_EQ(Change("&M=Add&Name=%20Second%20"), "E13850");
    const std::string added = Change("&M=Add&Name=%20Fourth%20");
    ASSERT_FALSE(added.empty() || added[0] == 'E' || added[0] == '?') << added;
    EXPECT_EQ(FormViewNames(staff), "First;Second;Third;Fourth;");
    // A new form view holds the necessary fields only.
    EXPECT_EQ(Layout(staff, std::stoi(added)), std::to_string(name) + "|");

    EXPECT_EQ(Change("&M=SetName&FVID=" + added + "&Name=Third"), "E13850");
    EXPECT_EQ(Change("&M=SetName&FVID=" + added + "&Name=Fifth"), "");
    EXPECT_EQ(Change("&M=SetName&FVID=9999&Name=Sixth"), "E501");
    const std::string copy = Change("&M=Copy" + Arg("FVID", formViews[0]));
    EXPECT_EQ(Change("&M=Copy&FVID=0"), "0");
    EXPECT_EQ(Change("&M=Copy&FVID=9999"), "E501");
    EXPECT_EQ(FormViewNames(staff), "First;Second;Third;Fifth;First - 1;");
    EXPECT_EQ(Layout(staff, std::stoi(copy)), Layout(staff, formViews[0]));
    EXPECT_EQ(Change("&M=Delete&FVID=" + added), "");
    EXPECT_EQ(Change("&M=Delete&FVID=9999"), "") << "nothing to remove";
    EXPECT_EQ(FormViewNames(staff), "First;Second;Third;First - 1;");
    EXPECT_EQ(ChangeOf(9999, "&M=Delete&FVID=1"), "E501");
}

// "Modify" rebuilds the entries, the record-info switches, the apposed fields and the layout.
TEST_F(FormViewCgi, ModifyRebuildsTheLayout) {
    const std::string l = std::to_string(left), r = std::to_string(right);
    auto modify = [&](const std::string& form) { return ChangeOf(notes, "&M=Modify" + Arg("FVID", pair) + form); };
    // Without any "AID" the entries go, the apposed fields stay.
    EXPECT_EQ(modify(""), "");
    EXPECT_EQ(Layout(notes, pair), "|" + r);
    // A necessary field may not go: refused, nothing stored.
    EXPECT_EQ(Change("&M=Modify" + Arg("FVID", formViews[0]) + Arg("AID", note)), "E13851");
    EXPECT_EQ(Layout(staff, formViews[0]), std::to_string(name) + "," + std::to_string(note) + "," +
                                               std::to_string(count) + "|" + std::to_string(count));

    // A divider between the two, the right one apposed to the left one only when it follows it.
    EXPECT_EQ(modify("&AID=" + l + "&AID=d&AID=" + r + "&Appose=" + r + "&RItem=MTime&RItem=Creater&Layout=1"), "");
    std::string divider;
    Read([&] {
        HDBFormView* formView = FormView(notes, pair);
        HVector* entries = GetFieldIDList(formView);
        ASSERT_EQ(entries->GetCount(), 3);
        divider = entries->GetAt(1).AsString();
        EXPECT_NE(formView->GetDividers()->GetByID(std::stoi(divider)), nullptr);
        EXPECT_EQ(Props(formView, {"RNumber", "CTime", "Creator", "MTime", "Modifier", "Layout"}),
                  "RNumber=1;CTime=1;Modifier=1;Layout=1;");
        EXPECT_EQ(Props(GetFieldNameFormatObject(formView->GetOrCreateFieldFormat(left)), {"NoWrap"}), "NoWrap=1;");
    });
    EXPECT_EQ(Layout(notes, pair), l + "," + divider + "," + r + "|");
    EXPECT_EQ(modify("&AID=" + l + "&AID=" + r + "&Appose=" + r + "&AItem=creator&Layout=0"), "");
    EXPECT_EQ(Layout(notes, pair), l + "," + r + "|" + r) << "the dropped divider is gone";
    Read([&] {
        HDBFormView* formView = FormView(notes, pair);
        EXPECT_EQ(formView->GetDividers()->GetCount(), 0);
        EXPECT_EQ(Props(formView, {"Creator", "MTime", "Layout"}), "Creator=1;Layout=0;");
    });
    EXPECT_EQ(ChangeOf(notes, "&M=Modify&FVID=9999&AID=" + l), "E501");
    EXPECT_EQ(ChangeOf(notes, "&M=Modify&FVID=9999"), "E501");
}

// The table a record page lays out: columns of the widest row, where each field ends its row.
TEST_F(FormViewCgi, CellsAndRowEnds) {
    Page("Cells", "'$m = $Command.FormView.MaxCellSize $L $FV\n'$a = $Command.FormView.IsRightmostField $L $F $FV 0\n[$m|$a]\n");
    const std::string fv = std::to_string(formViews[0]);
    auto ask = [&](int32_t library, const std::string& formView, int32_t fid) {
        return Ask("page=Cells" + Arg("L", library) + "&FV=" + formView + Arg("F", fid));
    };
    EXPECT_EQ(ask(9999, "all", 9999), "2|1") << "\"all\" without looking at the library";
    EXPECT_EQ(ask(staff, "ALL", note), "2|1");
    EXPECT_EQ(ask(staff, fv, name), "4|1");
    EXPECT_EQ(ask(staff, fv, note), "4|") << "the count stands beside the note";
    EXPECT_EQ(ask(staff, fv, count), "4|1");
    EXPECT_EQ(ask(staff, fv, photo), "E501") << "not in the form view";
}

// Fields added to and removed from several form views at once.
TEST_F(FormViewCgi, AddAndRemoveFieldAcrossFormViews) {
    const std::string first = std::to_string(formViews[0]), second = std::to_string(formViews[1]);
    EXPECT_EQ(Change("&M=AddField" + Arg("FID", photo) + "&AFVID=" + first + "&AFVID=0&AFVID=" + second), "");
    EXPECT_NE(Layout(staff, formViews[0]).find(std::to_string(photo)), std::string::npos);
    EXPECT_NE(Layout(staff, formViews[1]).find(std::to_string(photo)), std::string::npos);
    EXPECT_EQ(Layout(staff, formViews[2]).find(std::to_string(photo)), std::string::npos);
    EXPECT_EQ(Change("&M=AddField" + Arg("FID", photo) + "&AFVID=9999"), "E501");
    EXPECT_EQ(Change("&M=RemoveField" + Arg("FID", photo) + "&RFVID=" + first), "");
    EXPECT_EQ(Layout(staff, formViews[0]).find(std::to_string(photo)), std::string::npos);
    EXPECT_EQ(Change("&M=RemoveField" + Arg("FID", name) + "&RFVID=" + second), "E13851");
}

// The format form onto one item or several; an unknown form view or field refuses the whole.
TEST_F(FormViewCgi, FormatsOfItems) {
    const std::string form = "&BgColor=%23123456&Align=center&Wrap=1&Size=1&Bold=1&FieldNameWrap=";
    EXPECT_EQ(Change("&M=Format" + Arg("FVID", formViews[1]) + Arg("FID", photo) + form), "");
    EXPECT_EQ(Change("&M=SetFormats" + Arg("FVID", formViews[2]) + Arg("FIDS", note) + "&FIDS=MTime" + form), "");
    EXPECT_EQ(Change("&M=SetFormats" + Arg("FVID", formViews[2]) + Arg("FIDS", count) + "&FIDS=9999" + form), "E501");
    EXPECT_EQ(Change("&M=Format&FVID=9999" + Arg("FID", note) + form), "E501");
    Read([&] {
        const char* keys[] = {"BgColor", "Align", "NoWrap", "Size", "Bold"};
        auto shown = [&](HObject* format) {
            return Props(format, {keys[0], keys[1], keys[2], keys[3], keys[4]}) + "/" +
                   Props(format != nullptr ? format->GetObject("FieldName") : nullptr, {"NoWrap"});
        };
        EXPECT_EQ(shown(FormView(staff, formViews[1])->GetFieldFormat(photo)),
                  "BgColor=#123456;Align=center;Size=1;Bold=1;/NoWrap=1;");
        EXPECT_EQ(shown(FormView(staff, formViews[2])->GetFieldFormat(note)), shown(FormView(staff, formViews[1])->GetFieldFormat(photo)));
        EXPECT_EQ(shown(FormView(staff, formViews[2])->GetRecordInfoFormat(4)), shown(FormView(staff, formViews[1])->GetFieldFormat(photo)));
        EXPECT_EQ(FormView(staff, formViews[2])->GetFieldFormat(count), nullptr) << "the refused request stored nothing";
    });
}

// The divider memo is shown as stored: only what the HTML filter gives back is kept, a memo it
// refuses or none sent removes the stored one.
TEST_F(FormViewCgi, DividerMemoPassesTheHtmlFilter) {
    const std::string l = std::to_string(left), r = std::to_string(right);
    EXPECT_EQ(ChangeOf(notes, "&M=Modify" + Arg("FVID", pair) + "&AID=" + l + "&AID=d&AID=" + r), "");
    int32_t divider = 0;
    Read([&] { divider = GetFieldIDList(FormView(notes, pair))->GetAt(1).AsInt(); });
    auto set = [&](const std::string& form) {
        return ChangeOf(notes, "&M=SetDivider" + Arg("FVID", pair) + Arg("FID", divider) + form);
    };
    auto stored = [&] {
        std::string out;
        Read([&] {
            out = Props(FormView(notes, pair)->GetDividers()->GetByID(divider), {"DividerType", "Memo", "MemoHtml"});
        });
        return out;
    };
    EXPECT_EQ(set("&DividerType=2&Memo=plain&MemoHtml=%3Cb%3Ebold%3C%2Fb%3E%3Cscript%3Ealert(1)%3C%2Fscript%3E"), "");
    EXPECT_EQ(stored(), "DividerType=2;Memo=plain;MemoHtml=<b>bold</b>;");
    EXPECT_EQ(set("&DividerType=2&Memo=plain&MemoHtml=%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E"), "");
    EXPECT_EQ(stored().find("onerror"), std::string::npos) << stored();
    EXPECT_EQ(set("&DividerType=2&Memo=again&MemoHtml="), "");
    EXPECT_EQ(stored(), "DividerType=2;Memo=again;") << "an empty memo is removed";
    EXPECT_EQ(set("&DividerType=1&Memo=kept&MemoHtml=%3Ci%3Eyes%3C%2Fi%3E"), "");
    EXPECT_EQ(set("&DividerType=1&Memo=none"), "");
    EXPECT_EQ(stored(), "DividerType=1;Memo=none;") << "no memo sent removes it";
    EXPECT_EQ(set("&DividerType=0&Memo=x&MemoHtml=y"), "");
    EXPECT_EQ(stored(), "DividerType=0;Memo=none;") << "a hidden divider keeps its texts";
    EXPECT_EQ(ChangeOf(notes, "&M=SetDivider" + Arg("FVID", pair) + "&FID=9999&DividerType=1"), "E501");
    EXPECT_EQ(ChangeOf(notes, "&M=SetDivider&FVID=9999" + Arg("FID", divider)), "E501");
}

// The format form's flags over a form view's items, a record-info item counting as its type
// (RNumber a number, CTime and MTime date-times, Creator and Modifier strings); a field the
// library lacks is skipped, and with nothing counted nothing is written.
TEST_F(FormViewCgi, FormatFlagsPerItemKind) {
    std::string page = "'$r = $Command.FormView.SetFormatsFlag\n[";
    for (const char* flag : {"SetComment", "SetDateTimeFormat", "SetWrap", "SetFontSize", "SetFontStyle", "SetFontColor",
                             "SetFontUnderLine", "SetThumbnail"})
        page += std::string("$") + flag + "|";
    Page("Flags", page + "]\n");
    const struct {
        std::string items;
        const char* flags;
    } cases[] = {
        {Arg("FIDS", photo), "2|1|1|1|1|1|1|2|"},
        {Arg("FIDS", note) + "&FIDS=CTime", "3|3|3|2|2|2|2|1|"},
        {Arg("FIDS", count) + "&FIDS=Creator", "3|1|3|2|2|2|2|1|"},
        {"&FIDS=RNumber&FIDS=MTime", "1|3|1|2|2|2|2|1|"},
        {"&FIDS=9999" + Arg("FIDS", photo), "2|1|1|1|1|1|1|2|"},
        {"&FIDS=9999", "||||||||"},
        {"", "||||||||"},
    };
    for (const auto& c : cases) EXPECT_EQ(Ask("page=Flags" + Did(staff) + c.items), c.flags) << c.items;
}

// A form view's condition formats of one item: added (the item's format and list made on the
// way), changed, copied under the next free name, deleted; a record-info item keeps them under
// the form view's spelling. A missing form view, list, condition or item is refused with 501
// and nothing changes.
TEST_F(FormViewCgi, ConditionFormatsOfItems) {
    for (const char* method : {"AddCondFormat", "ModifyCondFormat", "DeleteCondFormat", "CopyCondFormat"})
        Page(std::string("FVA") + method,
             std::string("'$r = $Command.FormView.") + method + " $A\n'$System.Redirect \"answer?r=[$r]\"\n");
    const std::string item = Arg("FVID", formViews[1]) + Arg("FID", note);
    auto names = [&](int32_t kind) {
        std::string out;
        Read([&] {
            HDBFormView* formView = FormView(staff, formViews[1]);
            out = ConditionNames(kind == 0 ? formView->GetFieldFormatConditions(note)
                                           : formView->GetRecordInfoFormatConditions(kind));
        });
        return out;
    };
    EXPECT_EQ(names(0), "none");
    const std::string first = Change("&M=AddCondFormat" + item + "&Name=Long&Expr=CO&Value=x");
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(names(0), "Long;");
    EXPECT_EQ(PostMethod("FVA", staff, "&M=ModifyCondFormat&A=" + first + item + "&Name=Short&Expr=CO&Value=y"), "");
    const std::string copy = PostMethod("FVA", staff, "&M=CopyCondFormat&A=" + first + item);
    EXPECT_NE(copy, first);
    EXPECT_EQ(names(0), "Short;Short - 1;");
    EXPECT_EQ(PostMethod("FVA", staff, "&M=DeleteCondFormat&A=" + first + item), "");
    EXPECT_EQ(names(0), "Short - 1;");
    EXPECT_FALSE(Change("&M=AddCondFormat" + Arg("FVID", formViews[1]) + "&FID=creater&Name=Mine&Expr=CO&Value=b").empty());
    EXPECT_EQ(names(3), "Mine;");
    // Either spelling of the creator keeps the value typed (the item is stored as "Creator").
    EXPECT_FALSE(Change("&M=AddCondFormat" + Arg("FVID", formViews[1]) + "&FID=Creator&Name=Theirs&Expr=CO&Value=c").empty());
    Read([&] {
        std::string values;
        for (HIterator* walk = FormView(staff, formViews[1])->GetRecordInfoFormatConditions(3)->GetIterator(); walk->HasMore();)
            if (auto* condition = dynamic_cast<HDBConditionFormat*>(walk->Next()))
                values += std::string(condition->GetName()) + "=" + (condition->GetValue().IsEmpty() ? "" : condition->GetValue().AsString()) + ";";
        EXPECT_EQ(values, "Mine=b;Theirs=c;");
    });

    for (const std::string& form : {"&M=AddCondFormat&FVID=9999" + Arg("FID", note) + "&Name=X&Expr=CO&Value=x",
                                    "&M=AddCondFormat" + Arg("FVID", formViews[1]) + "&FID=Bogus&Name=X&Expr=CO&Value=x",
                                    "&M=AddCondFormat" + Arg("FVID", formViews[1]) + "&FID=9999&Name=X&Expr=CO&Value=x",
                                    "&M=ModifyCondFormat&A=9999" + item + "&Name=X&Expr=CO&Value=x",
                                    "&M=DeleteCondFormat&A=" + first + item,
                                    "&M=CopyCondFormat&A=" + copy + Arg("FVID", formViews[1]) + Arg("FID", count)})
        EXPECT_EQ(PostMethod("FVA", staff, form), "E501") << form;
    EXPECT_EQ(names(0), "Short - 1;");
    EXPECT_EQ(Change("&M=NoSuchMethod"), "");
}

// A view turned into a form view keeps its shown fields in order after the necessary field it
// does not show, only its record-info columns, every format but the cell width and chop, its
// condition formats and its rights; turned back the same, without dividers.
TEST_F(FormViewCgi, ViewToFormViewAndBack) {
    auto convert = [&](const std::string& form) { return PostMethod("FF", staff, form); };
    EXPECT_EQ(convert("&M=RtoF&Name=First" + Arg("VID", view)), "E13850");
    EXPECT_EQ(convert("&M=RtoF&Name=%20" + Arg("VID", view)), "E10204");
    EXPECT_EQ(convert("&M=RtoF&Name=Ghost&VID=9999"), "E501");
    EXPECT_EQ(convert("&M=FtoR&Name=List" + Arg("FVID", formViews[0])), "E13750");
    EXPECT_EQ(convert("&M=FtoR&Name=Ghost&FVID=9999"), "E501");
    EXPECT_EQ(FormViewNames(staff), "First;Second;Third;") << "refusals store nothing";
    EXPECT_EQ(ViewNames(), "List;");
    EXPECT_EQ(convert("&M=Other"), "");

    const std::string made = convert("&M=RtoF&Name=Converted" + Arg("VID", view));
    ASSERT_FALSE(made.empty() || made[0] == 'E' || made[0] == '?') << made;
    const int32_t formViewId = std::stoi(made);
    const std::string c = std::to_string(count), n = std::to_string(note);
    EXPECT_EQ(Layout(staff, formViewId), std::to_string(name) + "," + c + "," + n + "|");
    Read([&] {
        HDBFormView* formView = FormView(staff, formViewId);
        EXPECT_EQ(Props(formView, {"RNumber", "CTime", "Creator", "MTime", "Modifier"}), "Creator=1;MTime=1;");
        HObject* format = formView->GetFieldFormat(count);
        EXPECT_EQ(Props(format, {"BgColor", "Align", "VAlign", "NoWrap", "Size", "Color", "Bold", "Italic", "Underline",
                                 "Width", "Chop", "DateTimeType"}),
                  "BgColor=#eeeeee;Align=right;VAlign=top;NoWrap=1;Size=2;Color=blue;Bold=1;Underline=1;");
        EXPECT_EQ(Props(format->GetObject("FieldName"), {"BgColor", "Size", "Color", "NoWrap"}),
                  "BgColor=#cccccc;Size=1;Color=green;NoWrap=1;");
        EXPECT_EQ(ConditionNames(formView->GetFieldFormatConditions(count)), "Big;");
        EXPECT_EQ(Props(formView->GetRecordInfoFormat(4), {"DateTimeType"}), "DateTimeType=ymd;");
        HDBAccess* access = GetAccess(formView);
        ASSERT_NE(access, nullptr);
        EXPECT_EQ(access->GetEntryIds(), std::vector<int32_t>{users["ann"]});
    });

    // A divider in the form view has no place in a list.
    EXPECT_EQ(Change("&M=Modify" + Arg("FVID", formViewId) + Arg("AID", name) + "&AID=d" + Arg("AID", count) +
                     Arg("AID", note) + "&Layout=0"),
              "");
    const std::string back = convert("&M=FtoR&Name=Back" + Arg("FVID", formViewId));
    ASSERT_FALSE(back.empty() || back[0] == 'E' || back[0] == '?') << back;
    Read([&] {
        HDBView* list = GetViewsOfDatabase(staff)->GetView(std::stoi(back));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(Ids(AsVector(list->GetObject("FIDs"))), std::to_string(name) + "," + c + "," + n);
        EXPECT_EQ(Ids(AsVector(list->GetObject("RIs"))), "Creater,MTime");
        HObject* format = list->GetFieldFormat(count);
        EXPECT_EQ(Props(format->GetObject("Cell"), {"Width", "BgColor", "Align", "VAlign", "NoWrap", "Chop"}),
                  "BgColor=#eeeeee;Align=right;VAlign=top;NoWrap=1;");
        EXPECT_EQ(Props(format->GetObject("Font"), {"Size", "Color"}), "Size=2;Color=blue;");
        EXPECT_EQ(Props(format->GetObject("Style"), {"Bold", "Italic", "Underline"}), "Bold=1;Underline=1;");
        EXPECT_EQ(Props(format->GetObject("FieldName"), {"BgColor", "Size", "Color", "NoWrap"}),
                  "BgColor=#cccccc;Size=1;Color=green;NoWrap=1;");
        EXPECT_EQ(ConditionNames(list->GetFieldFormatConditions(count)), "Big;");
        EXPECT_EQ(Props(list->GetRecordInfoFormat(4), {"Type"}), "Type=ymd;");
        HDBAccess* access = GetAccess(list);
        ASSERT_NE(access, nullptr);
        EXPECT_EQ(access->GetEntryIds(), std::vector<int32_t>{users["ann"]});
    });
}

}  // namespace
