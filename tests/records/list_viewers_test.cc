// The column viewers of record lists over real libraries: which columns a fill makes and in
// which order, the category and relation variants with their named failures, the class and id
// of a cell under condition formats, "View" with and without its plain argument and the
// relation links, the old browsers' layout hints, the request's three collections, a list
// template over every field type with hostile values parsed by xmllint, and the style sheets
// named by view and column.
#include "records/list_viewers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "model/access.h"
#include "model/condition_formats.h"
#include "model/fields.h"
#include "model/library_root.h"
#include "model/lookup.h"
#include "model/records.h"
#include "model/relations.h"
#include "model/views.h"
#include "query/search_conditions.h"
#include "query/value_getters.h"
#include "records/list_css.h"
#include "script/script.h"
#include "tests/model/model_fixture.h"
#include "tests/support/on_request.h"
#include "tests/support/raised_code.h"
#include "tktools/args.h"
#include "tktools/error_codes.h"
#include "tktools/exceptions.h"
#include "tktools/cfxfile.h"

namespace {

using T = FieldType;

HValue Object(HObject* object) {
    HValue value;
    value.SetPointer(object);
    return value;
}

// The rows of a list page, as a template walks them.
class Rows : public HObject, public HCollection, public HIterator {
public:
    void* QueryKind(int32_t kind) override { return kind == kKindCollection ? static_cast<HCollection*>(this) : nullptr; }
    HIterator* GetIterator() override {
        m_next = 0;
        return this;
    }
    bool HasMore() override { return m_next < rows.size(); }
    HObject* Next() override { return rows[m_next++]; }
    std::vector<HObject*> rows;

private:
    size_t m_next = 0;
};

// Two libraries on their own stores: "Orders" (the request's library) and "Customers", related
// by a customer code whose field has the same id in both (both libraries number their fields
// alike), so a column of either key could pass for the other.
class ListViewers : public OnRequest<ModelTest> {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        HDBValueGetterFactory::Slot::Install(&getters);
        HDBConditionFactory::Install(&conditions);
        GetScript().m_server = &server;
        GetScript().m_system = &system;
        server.SetProgramFileName("/cgi-bin/db");
        request.GetResponse().BeginOutputBuffering(true, 0);
        users.current = 10;
        orders = Number(MakeLibrary("Orders"));
        customers = Number(MakeLibrary("Customers"));
        request.GetArgs().Add("DID").GetValue() = orders;
        cCode = Make(C(), T::kString);
        cName = Make(C(), T::kString);
        oCust = Make(O(), T::kString);
        oName = Make(O(), T::kString);
        oAmount = Make(O(), T::kNumber);
        viewId = CreateView(orders, "List");
    }
    void TearDown() override {
        GetScript().m_server = nullptr;
        GetScript().m_system = nullptr;
        HDBConditionFactory::Install(nullptr);
        HDBValueGetterFactory::Slot::Install(nullptr);
        ModelTest::TearDown();
    }
    static int32_t Make(HObject* inner, T type) { return Number(CreateField(inner, type)); }
    HObject* O() { return GetDatabaseInner(orders, false); }
    HObject* C() { return GetDatabaseInner(customers, false); }
    HDBView* View() { return GetViewOrDefault(O(), viewId); }
    // Columns added in the order given: a long a field id, a text a record-info name.
    void AddColumns(std::initializer_list<HValue> columns) {
        for (const HValue& c : columns) AddViewColumn(O(), *View(), c);
    }
    static std::vector<std::string> Classes(HDBRecordViewers& viewers) {
        std::vector<std::string> out;
        for (size_t i = 0; i < static_cast<size_t>(viewers.GetCount()); ++i)
            out.push_back(dynamic_cast<HDBViewRecordViewer&>(*viewers.GetAt(i)).GetColumnCSSClass().GetText());
        return out;
    }
    static std::string Value(int32_t fid) { return "record-value-" + std::to_string(fid); }
    std::string Take() {
        std::string text = request.GetResponse().GetPageText();
        request.GetResponse().DropPage();
        return text;
    }
    // What the template method writes (and answers) for the arguments.
    std::string Call(HObject& viewer, const char* method, std::vector<HValue> arguments) {
        HArgs args;
        for (const HValue& a : arguments) args.Add(a);
        const HValue answer = viewer.Call(method, args);
        return Take() + (answer.IsEmpty() ? "" : "=" + std::string(answer.AsString()));
    }
    HRecord* Order(const char* cust, double amount = 0) {
        HRecord* r = CreateRecordInDatabase(O(), 0);
        if (*cust) r->SetValue(oCust, TextValue(cust));
        HValue a;
        a.SetDouble(amount);
        if (amount != 0) r->SetValue(oAmount, a);
        return r;
    }
    // The link WriteRelationLink writes, by hand.
    std::string Link(int32_t record, int32_t relation, const char* name, int32_t library = 0) {
        return "<a href=\"/cgi-bin/db?page=DBRecord&amp;did=" + std::to_string(library != 0 ? library : orders) + "&amp;rid=" +
               std::to_string(record) + "&amp;rlid=" + std::to_string(relation) + "\" target=\"_blank\"><img border=\"0\" src=\"/tv_relation20.gif\" "
               "align=\"absMiddle\"><span style=\"font-weight:normal;font-size:80%\">" + name + "</span></a>";
    }

    HDBValueGetterFactory getters;
    HDBSearchConditionFactory conditions;
    int32_t orders = 0, customers = 0, viewId = 0;
    int32_t cCode = 0, cName = 0, oCust = 0, oName = 0, oAmount = 0;
};

}  // namespace

TEST_F(ListViewers, ListColumnsRecordInfoFirstThenReadableFields) {
    HDBField* secret = GetFieldById(O(), oName);
    SetObjectAccessEntry(secret, O(), TextValue("All"), false, false);
    AddColumns({Long(oAmount), TextValue("Modifier"), Long(99999), Long(oName), TextValue("RNumber"), Long(oCust)});

    HDBViewRecordViewers& list = GetRequestListViewers();
    list.Fill(*View(), true, 0);
    const std::vector<std::string> checked = {"record-value-number", "record-value-modifier", Value(oAmount), Value(oCust)};
    EXPECT_EQ(Classes(list), checked);
    list.Fill(*View(), false, 0);
    EXPECT_EQ(Classes(list), (std::vector<std::string>{"record-value-number", "record-value-modifier", Value(oAmount),
                                                       Value(oName), Value(oCust)}));
    // The same collection for the whole request, emptied by every fill.
    RemoveViewColumn(O(), *View(), Long(oAmount));
    RemoveViewColumn(O(), *View(), TextValue("Modifier"));
    EXPECT_EQ(&FillRequestViewers(*View(), true, 0), &list);
    EXPECT_EQ(Classes(list), (std::vector<std::string>{"record-value-number", Value(oCust)}));

    // A template walks it as a collection, from the start on every walk; past the end is the
    // tools error 1.
    HCollection* collection = AsCollection(&list);
    ASSERT_NE(collection, nullptr);
    for (int pass = 0; pass < 2; ++pass) {
        HIterator* it = collection->GetIterator();
        int32_t n = 0;
        while (it->HasMore()) EXPECT_EQ(it->Next(), list.GetAt(static_cast<size_t>(n++)));
        EXPECT_EQ(n, 2);
        try {
            it->Next();
            ADD_FAILURE() << "past the end";
        } catch (const HToolsException& e) {
            EXPECT_EQ(e.GetCode(), 1);
        }
    }
    EXPECT_EQ(list.QueryKind(kKindRecord), nullptr);
    EXPECT_THROW(list.Add(std::unique_ptr<HDBRecordViewer>()), HToolsException);
}

TEST_F(ListViewers, CategoryFieldOnlyAsCategoryViewer) {
    AddColumns({TextValue("CTime"), Long(oCust), Long(oAmount)});
    HDBView* view = View();
    view->SetProperty("Type", Long(3));
    HDBCategoryViewRecordViewers& category = GetRequestCategoryViewers();
    struct Case {
        const char* what;
        HValue categoryFid;
        int32_t code;
    } cases[] = {
        {"none", HValue(), Code(HErrorCode::kCategoryFieldMissing)},
        {"a text", TextValue("CTime"), Code(HErrorCode::kCategoryFieldUnfit)},
        {"a deleted field", Long(99999), Code(HErrorCode::kCategoryFieldMissing)},
    };
    for (const Case& c : cases) {
        view->SetProperty("CategoryFID", c.categoryFid);
        EXPECT_EQ(RaisedCode([&] { category.Fill(*view, true, 0); }), c.code) << c.what;
        EXPECT_EQ(category.GetObject("CategoryViewer"), nullptr) << c.what;
    }

    view->SetProperty("CategoryFID", Long(oCust));
    EXPECT_EQ(&FillRequestViewers(*view, true, 0), static_cast<HDBViewRecordViewers*>(&category));
    EXPECT_EQ(Classes(category), (std::vector<std::string>{"record-value-create-time", Value(oAmount)}));
    auto* viewer = dynamic_cast<HDBViewFieldViewer*>(category.GetObject("categoryviewer"));
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->GetColumnCSSClass().GetText(), Value(oCust));
    EXPECT_EQ(category.GetObject("Other"), nullptr);

    // Unreadable: refused even when the columns are not checked.
    SetObjectAccessEntry(GetFieldById(O(), oCust), O(), TextValue("All"), false, false);
    EXPECT_EQ(RaisedCode([&] { category.Fill(*View(), false, 0); }), Code(HErrorCode::kCategoryFieldUnreadable));
    EXPECT_EQ(category.GetObject("CategoryViewer"), nullptr);
    EXPECT_EQ(category.GetCount(), 0);
}

// A category page opens a group wherever the category value changes along its sorted walk: an
// empty value is a group of its own, a value that returns after another opens a new group, and
// every fill starts over.
TEST_F(ListViewers, NewCategoryWhereTheValueChanges) {
    AddColumns({Long(oAmount)});
    View()->SetProperty("Type", Long(3));
    View()->SetProperty("CategoryFID", Long(oCust));
    HDBCategoryViewRecordViewers& category = GetRequestCategoryViewers();
    category.Fill(*View(), true, 0);
    HRecord* number = Order("12");
    number->SetValue(oCust, Long(12));  // the same text as "12", another type
    const struct {
        HRecord* record;
        bool opens;
    } walk[] = {
        {Order("a"), true},  {Order("a"), false}, {Order(""), true}, {Order(""), false},
        {Order("b"), true},  {Order("a"), true},  {Order("12"), true}, {number, true},
    };
    std::vector<bool> got, want;
    for (const auto& step : walk) {
        got.push_back(Call(category, "isnewcategory", {Object(step.record)}) == "=1");
        want.push_back(step.opens);
    }
    EXPECT_EQ(got, want);
    // Not a record: never a group, and the walk goes on from the last record.
    EXPECT_EQ(Call(category, "IsNewCategory", {TextValue("a")}), "");
    EXPECT_EQ(Call(category, "IsNewCategory", {Object(number)}), "");
    category.Fill(*View(), true, 0);
    EXPECT_EQ(Call(category, "IsNewCategory", {Object(number)}), "=1");
}

TEST_F(ListViewers, RelationListsKeyThenReadableLookups) {
    ASSERT_EQ(cCode, oCust) << "the fixture relies on the keys sharing their id";
    const int32_t relation = CreateFieldRelation("Customer", orders, oCust, customers, cCode, 0, 1, 0);
    HDBRelationRecordViewers& related = GetRequestRelationViewers();
    related.FillForRelation(customers, orders, relation, true);
    EXPECT_EQ(Classes(related), std::vector<std::string>{Value(cCode)}) << "no lookup fields: the key alone";

    const int32_t oPrice = Make(O(), T::kNumber), cPrice = Make(C(), T::kNumber);
    SetFieldLookup(orders, oName, relation, cName);
    SetFieldLookup(orders, oPrice, relation, cPrice);
    related.FillForRelation(customers, orders, relation, true);
    EXPECT_EQ(Classes(related), (std::vector<std::string>{Value(cCode), Value(cName), Value(cPrice)}));
    SetObjectAccessEntry(GetFieldById(O(), oName), O(), TextValue("All"), false, false);
    related.FillForRelation(customers, orders, relation, true);
    EXPECT_EQ(Classes(related), (std::vector<std::string>{Value(cCode), Value(cPrice)}));

    // The list view and category fills do nothing here.
    related.Fill(*View(), true, 0);
    EXPECT_EQ(related.GetCount(), 2);

    EXPECT_EQ(RaisedCode([&] { related.FillForRelation(customers, orders, 4242, true); }),
              Code(HErrorCode::kObjectMissing));
    EXPECT_EQ(related.GetCount(), 0);
    GetFieldRelationById(O(), relation)->SetProperty("RFID", Long(99999));
    EXPECT_EQ(RaisedCode([&] { related.FillForRelation(customers, orders, relation, true); }),
              Code(HErrorCode::kObjectMissing));
}

TEST_F(ListViewers, CellClassFromFirstMatchingConditionIdNever) {
    AddColumns({TextValue("RNumber"), Long(oAmount)});
    HDBConditionFormats* list = View()->GetOrCreateFieldFormatConditions(oAmount);
    std::vector<HDBConditionFormat*> formats;
    for (auto [expr, value] : std::vector<std::pair<const char*, HValue>>{
             {"LT", Long(0)}, {"GR", Long(10)}, {"NE", HValue()}}) {
        HDBConditionFormat* format = list->NewConditionFormat();
        format->SetFID(oAmount);
        format->SetExpr(expr);
        format->SetValue(value);
        formats.push_back(format);
    }
    HDBConditionFormat* low = View()->GetOrCreateRecordInfoFormatConditions(1)->NewConditionFormat();
    low->SetFIDName("RNumber");
    low->SetExpr("LT");
    low->SetValue(Long(2));

    HDBViewRecordViewers& columns = GetRequestListViewers();
    columns.Fill(*View(), true, 0);
    ASSERT_EQ(columns.GetCount(), 2);
    HObject& number = *columns.GetAt(0);
    HObject& amount = *columns.GetAt(1);
    HRecord* first = Order("a", 50);   // meets the second and third format
    HRecord* second = Order("b", 5);   // only the third
    HRecord* third = Order("c");       // none
    const std::string id = std::to_string(formats[1]->GetID()), idThird = std::to_string(formats[2]->GetID());
    const std::string amountClass = Value(oAmount);
    struct Case {
        HObject* viewer;
        HRecord* record;
        std::string cssClass, cssId;
    } cases[] = {
        {&amount, first, amountClass + "-" + id, amountClass + "-1"},
        {&amount, second, amountClass + "-" + idThird, amountClass + "-2"},
        {&amount, third, amountClass, amountClass + "-3"},
        {&number, first, "record-value-number-" + std::to_string(low->GetID()), "record-value-number-1"},
        {&number, second, "record-value-number", "record-value-number-2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Call(*c.viewer, "ViewCSSClass", {Object(c.record)}), c.cssClass);
        EXPECT_EQ(Call(*c.viewer, "viewcssid", {Object(c.record)}), c.cssId);
    }
    // Without an object, or with a null one, nothing is written.
    for (const HValue& bad : {HValue(), Long(1), Object(nullptr)}) {
        EXPECT_EQ(Call(amount, "ViewCSSClass", {bad}), "");
        EXPECT_EQ(Call(amount, "ViewCSSID", {bad}), "");
        EXPECT_EQ(Call(amount, "View", {bad}), "");
    }
    EXPECT_EQ(Call(amount, "NoSuchMethod", {Object(first)}), "");
}

TEST_F(ListViewers, ViewPlainFormAndRelationLinks) {
    ASSERT_EQ(cCode, oCust) << "the fixture relies on the keys sharing their id";
    const int32_t flag = Make(O(), T::kBoolean);
    const int32_t first = CreateFieldRelation("Customer", orders, oCust, customers, cCode, 0, 1, 0);
    const int32_t second = CreateFieldRelation("Second & <b>", orders, oCust, customers, cName, 0, 1, 0);
    CreateFieldRelation("Not on lists", orders, oCust, customers, cCode, 0, 0, 1);
    AddColumns({Long(flag), Long(oCust)});
    HDBViewRecordViewers& columns = GetRequestListViewers();
    columns.Fill(*View(), true, 0);
    HObject& check = *columns.GetAt(0);
    HObject& cust = *columns.GetAt(1);
    HRecord* record = Order("C-1");
    record->SetValue(flag, Long(1));
    HRecord* empty = Order("");

    const std::string image = "<img src=\"/check20.gif\" alt=\"\x83\x60\x83\x46\x83\x62\x83\x4E\" />";
    EXPECT_EQ(Call(check, "View", {Object(record)}), image);
    EXPECT_EQ(Call(check, "view", {Object(record), TextValue("")}), image);
    EXPECT_EQ(Call(check, "View", {Object(record), Long(1)}), "1<br>");

    // Links only while "LookupLinkPage" is set, and only under a value.
    EXPECT_EQ(Call(cust, "View", {Object(record)}), "C-1");
    GetScript().SetTemplateVariable("LookupLinkPage", Long(1));
    const std::string links = "C-1<br>\n" + Link(1, first, "Customer") + "&nbsp;" +
                              Link(1, second, "Second &amp; &lt;b&gt;") + "&nbsp;";
    EXPECT_EQ(Call(cust, "View", {Object(record)}), links);
    EXPECT_EQ(Call(cust, "View", {Object(record), Long(1)}), "C-1") << "the plain form has no links";
    EXPECT_EQ(Call(cust, "View", {Object(empty)}), "<br>");
    GetScript().SetTemplateVariable("LookupLinkPage", Long(0));
    EXPECT_EQ(Call(cust, "View", {Object(record)}), "C-1");

    // A related-record list shows the other library's key with that library's relations and
    // records: never the relations of this library whose key merely has the same id, which would
    // pair this library's relations with the other library's record numbers.
    GetScript().SetTemplateVariable("LookupLinkPage", Long(1));
    HDBRelationRecordViewers& related = GetRequestRelationViewers();
    related.FillForRelation(customers, orders, first, true);
    CreateRecordInDatabase(C(), 0);
    HRecord* customer = CreateRecordInDatabase(C(), 0);
    customer->SetValue(cCode, TextValue("C-1"));
    EXPECT_EQ(Call(*related.GetAt(0), "View", {Object(customer)}), "C-1");
    const int32_t back = CreateFieldRelation("Orders", customers, cCode, orders, oCust, 0, 1, 0);
    related.FillForRelation(customers, orders, first, true);
    EXPECT_EQ(Call(*related.GetAt(0), "View", {Object(customer)}),
              "C-1<br>\n" + Link(2, back, "Orders", customers) + "&nbsp;");
}

// The layout hints by browser. The browser tests keep their first answer for the process, so
// each agent is asked in a fresh run of this test program.
TEST_F(ListViewers, NoWrapAndTeleTypeOnlyForOldBrowsers) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    AddColumns({TextValue("RNumber"), TextValue("Creater"), Long(oAmount), Long(oName), Long(oCust)});
    GetOrCreateChild(View()->GetOrCreateFieldFormat(oName), "Cell", "Object")->SetProperty("NoWrap", Long(1));
    struct Case {
        const char* agent;
        const char* hints;  // per column: no-wrap, teletype
    } cases[] = {
        {"Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:120.0) Gecko/20100101 Firefox/120.0", "00 00 00 00 00"},
        {"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)", "00 00 00 00 00"},
        {"Mozilla/4.0 (compatible; MSIE 5.0; Windows 98)", "10 00 10 10 00"},
        {"Mozilla/4.78 [ja] (Windows NT 5.0; U)", "10 00 10 10 00"},
        {"Mozilla/4.7 [ja] (Macintosh; I; PPC)", "10 01 10 11 01"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                setenv("HTTP_USER_AGENT", c.agent, 1);
                HDBViewRecordViewers& columns = GetRequestListViewers();
                columns.Fill(*View(), true, 0);
                std::string hints;
                for (size_t i = 0; i < static_cast<size_t>(columns.GetCount()); ++i) {
                    if (i > 0) hints += ' ';
                    HArgs none;
                    hints += columns.GetAt(i)->Call("IsNoWrap", none).IsEmpty() ? '0' : '1';
                    hints += columns.GetAt(i)->Call("isteletype", none).IsEmpty() ? '0' : '1';
                }
                std::fputs(hints.c_str(), stderr);
                std::fflush(stderr);
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0), std::string("^") + c.hints + "$")
            << c.agent;
    }
    GTEST_FLAG_SET(death_test_style, style);
}

// A list page as a template writes it: the header from the columns, then one row per record,
// every cell's class, id and value from its column. Every field type, hostile texts included;
// xmllint's HTML parser reports nothing (its exit status is 0 either way, so the messages are
// read).
TEST_F(ListViewers, ListTemplateOverEveryTypeParses) {
    // The value viewers leave a stored "&" as it is (stored text may hold character
    // references), which an HTML parser reports as a bad entity; the texts carry "&amp;".
    const std::string hostile = "\"q' <script>alert(1)</script> &amp; \x93\xFA\x96\x7B\x8C\xEA \x83\x5C";  // 日本語 ソ
    std::vector<int32_t> fids;
    for (int32_t t = 0; t < kFieldTypeCount; ++t) {
        const int32_t fid = Make(O(), static_cast<T>(t));
        if (static_cast<T>(t) == T::kRelation) {
            const int32_t relation = CreateFieldRelation("R\"<i>", orders, oCust, customers, cCode, 0, 1, 0);
            SetFieldLookup(orders, fid, relation, cName);
        }
        fids.push_back(fid);
        AddViewColumn(O(), *View(), Long(fid));
        HDBConditionFormat* format = View()->GetOrCreateFieldFormatConditions(fid)->NewConditionFormat();
        format->SetFID(fid);
        format->SetExpr("NE");
    }
    AddColumns({TextValue("RNumber"), TextValue("CTime"), TextValue("Creater"), TextValue("MTime"), TextValue("Modifier"),
                Long(oCust)});
    Rows rows;
    for (int32_t i = 0; i < 3; ++i) {
        HRecord* record = Order(i == 0 ? "" : hostile.c_str(), -1234.5 * i);
        rows.rows.push_back(record);
        for (int32_t fid : fids) {
            if (i == 0) continue;
            if (fid == fids[static_cast<size_t>(T::kNumber)]) record->SetValue(fid, Long(42));
            else record->SetValue(fid, TextValue(hostile.c_str()));
        }
        record->SetProperty("Creater", hostile.c_str());
    }
    GetScript().SetTemplateVariable("LookupLinkPage", Long(1));

    const std::string page =
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n"
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\"><title>l</title>"
        "</head><body>\n<table>\n<tr>\n"
        "'for each $c in $Columns\n<th>x</th>\n'next\n</tr>\n"
        "'for each $r in $Rows\n<tr>\n"
        "'for each $c in $Columns\n"
        "<td class=\"\\\\\n'$c.ViewCSSClass $r\n\" id=\"\\\\\n'$c.ViewCSSID $r\n\">\\\\\n'$c.View $r\n</td>\n"
        "'next\n</tr>\n'next\n</table>\n</body></html>\n";
    const std::string templatePath = folder.path().string() + "/list.html";
    std::ofstream(templatePath, std::ios::binary) << page;

    HDBViewRecordViewers& columns = GetRequestListViewers();
    columns.Fill(*View(), true, 0);
    ASSERT_EQ(columns.GetCount(), kFieldTypeCount + 6);
    HScript& script = GetScript();
    script.SetObjectVariable("Columns", &columns);
    script.SetObjectVariable("Rows", &rows);
    request.GetResponse().DropPage();
    HStdioFile file;
    HFileException status;
    ASSERT_TRUE(file.Open(templatePath.c_str(), OpenRead | OpenText, &status));
    script.Load(file);
    file.Close();
    script.Run();
    const std::string html = Take();
    const std::string htmlPath = folder.path().string() + "/list-out.html";
    std::ofstream(htmlPath, std::ios::binary) << html;

    FILE* pipe = popen(("xmllint --html --noout " + htmlPath + " 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string messages;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) messages.append(buf, n);
    pclose(pipe);
    EXPECT_EQ(messages, "") << html;
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("<i>"), std::string::npos);
    // Three rows of every column, each with its class and id, the matched rows with the
    // condition class.
    const std::string text = Value(fids[0]);
    EXPECT_NE(html.find("<td class=\"" + text + "\" id=\"" + text + "-1\"><br></td>"), std::string::npos);
    EXPECT_NE(html.find("<td class=\"" + text + "-"), std::string::npos);
    EXPECT_NE(html.find("\" id=\"" + text + "-3\">"), std::string::npos);
    EXPECT_NE(html.find("\x93\xFA\x96\x7B\x8C\xEA"), std::string::npos);
}

// "View"."RecordListCSS" and its siblings name a column by field id or record-info name.
TEST_F(ListViewers, StyleSheetsByViewAndColumn) {
    HDBView* view = View();
    HResponse& out = request.GetResponse();
    out.DropPage();
    const std::string n = std::to_string(oAmount);
    const std::string number = ".record-value-" + n + "{text-align:right;white-space:nowrap;font-size:100%;}\n#fieldname-" +
                               n + "{font-weight:bold;text-align:center;background-color:#cccccc;white-space:nowrap;"
                               "font-size:100%;}\n#footer-" + n +
                               "{white-space:nowrap;background-color:#cccccc;color:#cccccc;}\n";
    const std::string creator = ".record-value-creator{font-family:monospace;font-size:100%;}\n"
                                "#fieldname-creator{font-weight:bold;text-align:center;white-space:nowrap;font-size:100%;}\n"
                                "#footer-creator{white-space:nowrap;background-color:#cccccc;color:#cccccc;}\n";
    HDBRecordListCSSViewer list(out);
    list.WriteColumnRules(O(), view, Long(oAmount), false);
    EXPECT_EQ(Take(), number);
    list.WriteColumnRules(O(), nullptr, Long(oAmount), false);
    EXPECT_EQ(Take(), number) << "no view: no formats";
    list.WriteColumnRules(O(), view, Long(99999), false);
    list.WriteColumnRules(O(), view, HValue(), false);
    EXPECT_EQ(Take(), "");
    // A record-info name ("Creator" is the second spelling of "Creater"), with its format; the
    // header without background.
    view->GetOrCreateRecordInfoFormat(3);
    list.WriteColumnRules(O(), view, TextValue("Creator"), true);
    EXPECT_EQ(Take(), creator);
    list.WriteColumnPart(O(), view, Long(oAmount), 2, false, nullptr);
    EXPECT_EQ(Take(), "white-space:nowrap;background-color:#cccccc;color:#cccccc;");
    list.WriteColumnPart(O(), view, Long(oAmount), 3, false, nullptr);
    EXPECT_EQ(Take(), "");

    // The category writers take fields only.
    HDBCategoryFieldCSSViewer category(out);
    category.WriteColumnRules(O(), view, TextValue("Creater"), false);
    HDBCategoryFieldPrintCSSViewer categoryPrint(out, 9, 1, 1);
    categoryPrint.WriteColumnRules(O(), view, TextValue("Creater"), false);
    EXPECT_EQ(Take(), "");
    categoryPrint.WriteColumnRules(O(), view, Long(oAmount), false);
    EXPECT_EQ(Take(), ".record-value-" + n + "{font-size:9pt;text-align:right;white-space:nowrap;}\n#fieldname-" + n +
                          "{font-weight:bold;text-align:left;font-size:9pt;background-color:#969696;}\n#footer-" + n +
                          "{white-space:nowrap;background-color:#969696;color:#cccccc;font-size:9pt;}\n");
}
