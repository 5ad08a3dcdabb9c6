// The value viewers by field type, reading real records through the value getters: each viewer's
// exact bytes for a record of each type, "<br>" for undefined and empty-text values, the empty
// viewer's cases (an unreadable field, a relation without its related field, a calendar key
// naming "Creater"), the calculation error against a missing related record, the settings read
// from the field and the view column, and the named failures of the factory.
#include "records/value_viewers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "model/access.h"
#include "model/fields.h"
#include "model/records.h"
#include "objstore/object_lookups.h"
#include "query/calculators.h"
#include "script/script.h"
#include "tktools/collection.h"
#include "tests/model/model_fixture.h"
#include "tests/support/on_request.h"
#include "tests/records/sjis_words.h"
#include "tests/support/raised_code.h"

using namespace sjis;

namespace {

// A Relation field reads its related record's value once relations exist; until then the
// test reads the row's own value under the Relation field, so that the viewer's choice of type
// and settings shows.
class HRowValueGetter : public HDBFieldValueGetter {
public:
    explicit HRowValueGetter(HDBField& field) : HDBFieldValueGetter(field), m_id(static_cast<int32_t>(field.GetID())) {}
    const HValue& GetValue(HObject* row) override {
        HRecord* record = AsRecord(row);
        return record != nullptr ? record->GetValue(m_id) : HValue::Empty();
    }

private:
    int32_t m_id;
};

// The getter factory, noting each getter asked for by role and field id (or record-info kind).
class NotingGetters : public HDBValueGetterFactory {
public:
    HDBRecordInfoGetter* CreateRecordInfoGetter(RecordInfoKind kind) override {
        Note("info", static_cast<uint32_t>(kind));
        return HDBValueGetterFactory::CreateRecordInfoGetter(kind);
    }
    HDBFieldValueGetter* CreateFieldGetter(HDBField& field) override {
        Note("field", field.GetID());
        if (field.GetType() == FieldType::kRelation) return Adopt(std::make_unique<HRowValueGetter>(field));
        return HDBValueGetterFactory::CreateFieldGetter(field);
    }
    HDBURLValueGetter* CreateURLGetter(HDBField& field) override {
        Note("url", field.GetID());
        return HDBValueGetterFactory::CreateURLGetter(field);
    }
    HDBFieldValueGetter* CreateCalculateGetter(HDBField& field) override {
        Note("calc", field.GetID());
        return HDBValueGetterFactory::CreateCalculateGetter(field);
    }
    std::vector<std::string> asked;

private:
    void Note(const char* role, uint32_t id) { asked.push_back(std::string(role) + " " + std::to_string(id)); }
};

// Long and Text of the key-value helpers; a text with its bytes as given.
HValue StrValue(const std::string& s) {
    HValue v;
    v.SetString(s.c_str(), static_cast<int32_t>(s.size()));
    return v;
}
// A date, time or date-time value from its readable text ("da.2009/3/5", "dt.2009/3/5 13:07"),
// through the typed text form that separates every number by '.'.
HValue Typed(const char* text) {
    std::string dotted = text;
    for (size_t i = 3; i < dotted.size(); ++i)
        if (dotted[i] == '/' || dotted[i] == ':' || dotted[i] == ' ') dotted[i] = '.';
    HValue v;
    v.Parse(dotted.c_str(), static_cast<int32_t>(dotted.size()));
    return v;
}
HValue Double(double d) {
    HValue v;
    v.SetDouble(d);
    return v;
}

class ValueViewers : public OnRequest<ModelTest> {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        inner = StoredTarget("Database");
        record = StoredTarget("Record", "Record");
        GetScript().m_server = &server;
        GetScript().m_system = &system;
        request.GetResponse().BeginOutputBuffering(true, 0);
    }
    void TearDown() override {
        GetScript().m_server = nullptr;
        GetScript().m_system = nullptr;
        ModelTest::TearDown();
    }

    HDBField* Field(FieldType type, std::vector<std::pair<const char*, HValue>> settings = {}) {
        HDBField* field = CreateField(inner, type);
        for (auto& s : settings) field->SetProperty(s.first, s.second);
        return field;
    }

    // What the viewer writes for the row (the record by default) once the record holds the
    // value under every field and as every record-info column (an undefined value: none).
    std::string Shown(HDBRecordValueViewer* viewer, const HValue& value, bool plain = false) {
        return ShownFor(record, viewer, value, plain);
    }
    std::string ShownFor(HObject* row, HDBRecordValueViewer* viewer, const HValue& value, bool plain = false) {
        for (HDBField* field : ListFields(inner)) {
            const int32_t id = static_cast<int32_t>(field->GetID());
            value.GetType() == kValueUndef ? AsRecord(record)->RemoveValue(id) : AsRecord(record)->SetValue(id, value);
        }
        for (const char* info : {"RNumber", "CTime", "Creater", "MTime", "Modifier"})
            value.GetType() == kValueUndef ? record->RemoveProperty(info) : record->SetProperty(info, value);
        HResponse& page = request.GetResponse();
        page.ResetOutput();
        page.BeginOutputBuffering(true, 0);
        plain ? viewer->WritePlain(row) : viewer->Write(row);
        return page.GetPageText();
    }
    // The alias the record keeps for every field.
    void SetAlias(const std::string& alias) {
        for (HDBField* field : ListFields(inner)) SetHiddenValue(record, static_cast<int32_t>(field->GetID()), StrValue(alias));
    }
    // The TimeCalc field's definition: first plus second, by operand kind names.
    static void DefineTimeCalc(HDBField* field, const char* first, const char* second) {
        HObject* calculator = GetOrCreateTimeCalculator(field);
        calculator->SetProperty("CalcType", StrValue("Operation"));
        calculator->SetProperty("Operand1", StrValue(first));
        calculator->SetProperty("Operand2", StrValue(second));
        calculator->SetProperty("Operator", StrValue("plus"));
    }

    HTarget* inner = nullptr;
    NotingGetters getters;
    HDBRecordValueViewerFactory factory{getters};
    HObject* record = nullptr;
    static inline HDBCalculatorRegistrars* s_calculatorClasses = new HDBCalculatorRegistrars;
};

}  // namespace

TEST_F(ValueViewers, EachSimpleTypeWritesItsBytes) {
    const std::string lt = "<a>&'\"x\r\ny";
    struct Case {
        FieldType type;
        std::vector<std::pair<const char*, HValue>> settings;
        HValue value;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {FieldType::kRadio, {}, StrValue(lt), "&lt;a&gt;&amp;'&quot;x\ny"},
        {FieldType::kSelect, {}, Text("a<b"), "a&lt;b"},
        {FieldType::kUser, {}, Text("Sato & Co"), "Sato &amp; Co"},
        {FieldType::kNumbering, {}, Long(42), "42"},
        {FieldType::kString, {}, Text("one\r\ntwo  <b>"), "one<br>\ntwo&nbsp; &lt;b&gt;"},
        {FieldType::kText, {}, Text("see http://x.example/a"), "see <a href=\"http://x.example/a\">http://x.example/a</a>"},
        {FieldType::kNumber,
         {{"Minus", Text("triangle2")}, {"Unit", Text("\x81\x8F")}, {"UnitPos", Long(1)}, {"Decimal", Long(2)}, {"Comma", Long(1)}},
         Double(-1234.5), "\x81\x8F" + kBlack + "1,234.50"},
        {FieldType::kNumber, {{"Minus", Text("Parentheses")}, {"Unit", StrValue(kYen)}, {"Decimal", Long(2)}, {"Comma", Long(1)}},
         Double(-1234.5), "(1,234.50" + kYen + ")"},
        {FieldType::kNumber, {{"Unit", Text("<&>")}}, Text("12"), "12&lt;&amp;&gt;"},
        {FieldType::kNumber, {{"Decimal", Long(1)}}, Double(-0.01), "0.0"},
        {FieldType::kURL, {}, Text("http://x.example/?a=1&b='2'"),
         "<a href=\"http://x.example/?a=1&amp;b='2'\">http://x.example/?a=1&amp;b=&#39;2&#39;</a>"},
        {FieldType::kURL, {{"OtherWindow", Long(1)}}, Text("http://x.example/\"><script>"),
         "<a href=\"http://x.example/&quot;&gt;&lt;script&gt;\" target=\"_blank\">http://x.example/&quot;&gt;&lt;script&gt;</a>"},
        {FieldType::kBoolean, {}, Long(0), "<img src=\"/check20.gif\" alt=\"\x83\x60\x83\x46\x83\x62\x83\x4E\" />"},
        {FieldType::kDate, {{"ViewFormat", Text("emdjp")}}, Typed("da.2019/5/1"), kReiwa + kGan + kNen + "5" + kGatsu + "1" + kNichi},
        {FieldType::kTime, {{"ViewFormat", Text("12")}, {"Second", Long(1)}}, Typed("tm.0:05:09"), "12:05:09 AM"},
        {FieldType::kDateTime, {{"ViewFormat", Text("ymd")}, {"Second", Long(1)}}, Typed("dt.2009/3/5 13:07:09"), "2009/3/5"},
        {FieldType::kDateTime, {}, Typed("dt.2009/3/5 13:07:09"), "2009/3/5 13:07"},
        {FieldType::kTimeSpan,
         {{"UnitDay", Long(1)}, {"UnitHour", Long(1)}, {"UnitMinute", Long(1)}, {"UnitSecond", Long(1)}, {"ViewFormat", Text("jp")}},
         Long(93784), "1" + kNichi + "2" + kJikan + "3" + kFun + "4" + kByo},
        {FieldType::kTimeSpan, {{"UnitHour", Long(1)}, {"UnitMinute", Long(1)}}, Long(-5400), "-01:30"},
    };
    for (const Case& c : cases) {
        HDBField* field = Field(c.type, c.settings);
        HDBRecordValueViewer* viewer = factory.CreateViewer(*field, nullptr, 0);
        SCOPED_TRACE(FieldTypeName(c.type));
        EXPECT_EQ(Shown(viewer, c.value), c.expected);
        // Every viewer writes "<br>" alone for a missing value and for an empty text.
        EXPECT_EQ(Shown(viewer, HValue()), "<br>");
        EXPECT_EQ(Shown(viewer, Text("")), "<br>");
    }
}

// A link value whose scheme links may not use (stored before the editor checked it, or by a
// path without the check) is shown as text: no live link. The extra list is read, never made.
TEST_F(ValueViewers, URLsOfScriptSchemesAreNoLinks) {
    HDBRecordValueViewer* link = factory.CreateViewer(*Field(FieldType::kURL, {{"Alias", Long(1)}}), nullptr, 0);
    SetAlias("click me");
    struct Case {
        const char* value;
        std::string expected;
    } cases[] = {
        {"javascript:alert(1)", "javascript:alert(1)"},
        {" JavaScript:alert('x')", " JavaScript:alert(&#39;x&#39;)"},
        {"java\tscript:alert(1)", "java\tscript:alert(1)"},
        {"vbscript:msgbox", "vbscript:msgbox"},
        {"data:text/html,<script>alert(1)</script>", "data:text/html,&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"notes://server/db", "notes://server/db"},
        {"HTTPS://a.example/", "<a href=\"HTTPS://a.example/\">click me</a>"},
        {"page.html?a=b", "<a href=\"page.html?a=b\">click me</a>"},
    };
    for (const Case& c : cases) EXPECT_EQ(Shown(link, Text(c.value)), c.expected) << c.value;
    EXPECT_EQ(db->GetObject("System"), nullptr) << "showing a link made the extra list";

    // A scheme the administrator added links.
    HObject* list = GetChildObject(GetChildObject(db, "System", kKindTarget, "Object"), "ExtraWhiteList", kKindCollection, "List");
    HObject* item = store.CreateObject("Object");
    item->SetProperty("Name", "notes");
    ASSERT_TRUE(AsCollection(list)->Add(item));
    EXPECT_EQ(Shown(link, Text("notes://server/db")), "<a href=\"notes://server/db\">click me</a>");
}

TEST_F(ValueViewers, SettingsAndGettersByRole) {
    // The check image follows the template's image folder; its plain form is the digit.
    HValue path;
    path.SetString("/img");
    GetScript().SetTemplateVariable("IMG_PATH", path);
    HDBRecordValueViewer* check = factory.CreateViewer(*Field(FieldType::kBoolean), nullptr, 0);
    EXPECT_EQ(Shown(check, Text("x")), "<img src=\"/img/check20.gif\" alt=\"\x83\x60\x83\x46\x83\x62\x83\x4E\" />");
    EXPECT_EQ(Shown(check, Text("x"), true), "1<br>");
    EXPECT_EQ(Shown(check, HValue(), true), "0<br>");

    // The alias of a URL shows when the field asks for it and the record has one.
    HDBField* url = Field(FieldType::kURL, {{"Alias", Long(1)}});
    HDBRecordValueViewer* link = factory.CreateViewer(*url, nullptr, 0);
    EXPECT_EQ(Shown(link, Text("http://a.example/")), "<a href=\"http://a.example/\">http://a.example/</a>");
    SetAlias("Home's <page>");
    EXPECT_EQ(Shown(link, Text("http://a.example/")), "<a href=\"http://a.example/\">Home&#39;s &lt;page&gt;</a>");

    // The chop length of the view column's "Cell".
    HTarget* format = StoredTarget("Format");
    HTarget* cell = AsTarget(store.CreateObject("Object"));
    ASSERT_EQ(format->SetObject("Cell", cell), 1);
    struct Chop {
        int32_t length;
        std::string text, expected;
    };
    for (const Chop& c : std::vector<Chop>{{4, "0123456789", "0123..."},
                                           {4, "0123", "0123"},
                                           {0, "0123456789", "0123456789"},
                                           {-1, "0123456789", "0123456789"},
                                           {3, "ab\x82\xA0z", "ab\x82\xA0..."}}) {
        cell->SetProperty("Chop", Long(c.length));
        HDBRecordValueViewer* lines = factory.CreateViewer(*Field(FieldType::kText), format, 0);
        EXPECT_EQ(Shown(lines, StrValue(c.text)), c.expected) << c.length << " " << c.text;
    }

    // The date code is read on every write.
    HDBField* date = Field(FieldType::kDate, {{"ViewFormat", Text("emddt")}});
    HDBRecordValueViewer* dates = factory.CreateViewer(*date, nullptr, 0);
    EXPECT_EQ(Shown(dates, Typed("da.2009/3/5")), "H21.3.5");
    date->SetProperty("ViewFormat", Text("nmd"));
    EXPECT_EQ(Shown(dates, Typed("da.2009/3/5")), "3/5");

    // Getters by role: URL fields their URL getter, calculations their calculation getter.
    getters.asked.clear();
    factory.CreateViewer(*url, nullptr, 0);
    HDBField* calc = Field(FieldType::kCalc);
    factory.CreateViewer(*calc, nullptr, 0);
    EXPECT_EQ(getters.asked, (std::vector<std::string>{"url " + std::to_string(url->GetID()),
                                                       "calc " + std::to_string(calc->GetID())}));
}

// A Text field that keeps rich text shows the record's markup, filtered again, in its box; its
// plain text where the field keeps none, the record holds none or none that can be read, in the
// plain form and in a cut column.
TEST_F(ValueViewers, RichTextShowsItsFilteredMarkup) {
    HDBField* rich = Field(FieldType::kText, {{"RichEdit", Long(1)}});
    HDBRecordValueViewer* viewer = factory.CreateViewer(*rich, nullptr, 0);
    const struct {
        const char* markup;  // the record's hidden value; null for none
        std::string expected;
    } cases[] = {
        {"<p>d<b>bold</b></p>", "<div class=\"tv-richtext\"><p>d<b>bold</b></p></div>"},
        // stored by an older filter or another path: filtered as it is shown
        {"<b onclick=\"x()\">y</b><script>z</script><td>c", "<div class=\"tv-richtext\"><b>y</b>c</div>"},
        {"<a href=x title=a(1)>t</a>", "<div class=\"tv-richtext\"><a href=\"x\" title=\"a(1)\">t</a></div>"},
        {"<!-- open", "dbold"},
        {"<script>z</script>", "dbold"},
        {nullptr, "dbold"},
    };
    for (const auto& c : cases) {
        if (c.markup) SetAlias(c.markup);
        else RemoveHiddenValue(record, static_cast<int32_t>(rich->GetID()));
        EXPECT_EQ(Shown(viewer, Text("dbold")), c.expected) << (c.markup ? c.markup : "none");
    }
    SetAlias("<b>y</b>");
    EXPECT_EQ(Shown(viewer, Text("y"), true), "y");
    EXPECT_EQ(Shown(factory.CreateViewer(*Field(FieldType::kText), nullptr, 0), Text("y")), "y");
    HTarget* format = StoredTarget("Format");
    HTarget* cell = AsTarget(store.CreateObject("Object"));
    ASSERT_EQ(format->SetObject("Cell", cell), 1);
    cell->SetProperty("Chop", Long(2));
    SetAlias("<b>long</b>");
    EXPECT_EQ(Shown(factory.CreateViewer(*rich, format, 0), Text("long")), "lo...");
}

TEST_F(ValueViewers, CalculationsMarkAFailureButNotAMissingRecord) {
    const std::string error = "<span class=\"calc-error\">Error!!</span>";
    HDBField* calc = Field(FieldType::kCalc, {{"Decimal", Long(1)}, {"Comma", Long(1)}});
    HDBRecordValueViewer* number = factory.CreateViewer(*calc, nullptr, 0);
    EXPECT_EQ(Shown(number, Double(1234.56)), "1,234.6");
    EXPECT_EQ(ShownFor(nullptr, number, HValue()), "<br>") << "no related record: nothing to compute";
    EXPECT_EQ(Shown(number, HValue()), error) << "a record, no result: the calculation failed";

    struct Kind {
        const char* first;  // the definition: first plus second, by kind names
        const char* second;
        HValue value;
        std::string expected;
    };
    HDBField* timeCalc = Field(FieldType::kTimeCalc, {{"ViewFormat", Text("ymdjp")}, {"UnitMinute", Long(1)}});
    for (const Kind& k : std::vector<Kind>{{"date", "timespan", Typed("da.2009/3/5"), "2009" + kNen + "3" + kGatsu + "5" + kNichi},
                                           {"time", "timespan", Typed("tm.13:07"), "13:07"},
                                           {"datetime", "timespan", Typed("dt.2009/3/5 13:07"), "2009/3/5 13:07"},
                                           {"timespan", "timespan", Long(120), "02"},
                                           {"date", "date", Long(120), "<br>"}}) {  // no result kind
        DefineTimeCalc(timeCalc, k.first, k.second);
        HDBRecordValueViewer* viewer = factory.CreateViewer(*timeCalc, nullptr, 0);
        EXPECT_EQ(Shown(viewer, k.value), k.expected) << k.first << " " << k.second;
        EXPECT_EQ(ShownFor(nullptr, viewer, HValue()), "<br>");
        EXPECT_EQ(Shown(viewer, HValue()), error) << k.first << " " << k.second;
    }
}

TEST_F(ValueViewers, EmptyViewerCases) {
    // A field the user may not read.
    HDBField* secret = Field(FieldType::kString);
    SetObjectAccessEntry(secret, inner, Text("All"), false, false);
    users.current = 10;
    EXPECT_EQ(Shown(factory.CreateViewer(*secret, nullptr, 0), Text("hidden")), "<br>");

    // A relation whose related field is gone, or unreadable; a usable one shows the related
    // field's type with its settings, read through the relation field.
    HDBField* relation = Field(FieldType::kRelation);
    EXPECT_EQ(Shown(factory.CreateViewerFollowingRelation(*relation, nullptr, nullptr, 0), Text("x")), "<br>");
    EXPECT_EQ(Shown(factory.CreateViewerFollowingRelation(*relation, secret, nullptr, 0), Text("x")), "<br>");
    HDBField* related = Field(FieldType::kDate, {{"ViewFormat", Text("y")}});
    getters.asked.clear();
    EXPECT_EQ(Shown(factory.CreateViewerFollowingRelation(*relation, related, nullptr, 0), Typed("da.2009/3/5")), "2009");
    EXPECT_EQ(getters.asked, std::vector<std::string>{"field " + std::to_string(relation->GetID())});

    // Calendar keys: empty and "MTime" read the record-info dates; "Creater" shows nothing; a
    // field id of the library its field; a missing id nothing.
    HTarget* view = StoredTarget("View");
    HDBField* day = Field(FieldType::kDate);
    struct Key {
        HValue dateFid;
        std::string asked;  // the getter used; empty for the empty viewer
        std::string expected;
    };
    const std::string thursday = "3" + kGatsu + " 5" + kNichi + " (\x96\xD8)";  // 3月 5日 (木)
    for (const Key& k : std::vector<Key>{{HValue(), "info 2", thursday},
                                         {Text("mtime"), "info 4", thursday},
                                         {Text("CTime"), "info 2", thursday},
                                         {Text("Creater"), "", "<br>"},
                                         {Long(static_cast<int32_t>(day->GetID())), "field " + std::to_string(day->GetID()), thursday},
                                         {Long(99999), "", "<br>"}}) {
        view->SetProperty("DateFID", k.dateFid);
        getters.asked.clear();
        HDBRecordValueViewer* key = factory.CreateCalendarKeyViewer(view, inner);
        EXPECT_EQ(getters.asked, k.asked.empty() ? std::vector<std::string>{} : std::vector<std::string>{k.asked});
        EXPECT_EQ(Shown(key, Typed("dt.2009/3/5 10:00")), k.expected) << k.dateFid.AsString();
    }
    // Every valid date has its weekday, far outside the runtime's calendar too; a date that is
    // not valid has none.
    view->SetProperty("DateFID", HValue());
    HDBRecordValueViewer* key = factory.CreateCalendarKeyViewer(view, inner);
    EXPECT_EQ(Shown(key, Typed("da.1868/9/8")), "9" + kGatsu + " 8" + kNichi + " (\x89\xCE)");  // 火
    EXPECT_EQ(Shown(key, Typed("da.2100/12/31")), "12" + kGatsu + " 31" + kNichi + " (\x8B\xE0)");  // 金

}

TEST_F(ValueViewers, RecordInfoColumns) {
    HTarget* format = StoredTarget("Format");
    format->SetProperty("Type", Text("12ymdjp"));
    EXPECT_EQ(Shown(factory.CreateRecordInfoViewer(RecordInfoKind::kRNumber, nullptr), Long(1234567)), "1234567");
    EXPECT_EQ(Shown(factory.CreateRecordInfoViewer(RecordInfoKind::kCTime, format), Typed("dt.2009/3/5 13:07:09")),
              "2009" + kNen + "3" + kGatsu + "5" + kNichi + " " + kGogo + "1" + kJi + "07" + kFun);
    EXPECT_EQ(Shown(factory.CreateRecordInfoViewer(RecordInfoKind::kMTime, nullptr), Typed("dt.2009/3/5 13:07:09")),
              "2009/3/5 13:07");
    EXPECT_EQ(Shown(factory.CreateRecordInfoViewer(RecordInfoKind::kCreater, nullptr), Text("<Sato>")), "&lt;Sato&gt;");
}

TEST_F(ValueViewers, NamedFailures) {
    HDBField* field = Field(FieldType::kString);
    EXPECT_EQ(RaisedCode([&] { factory.CreateViewerOfType(FieldType::kRelation, *field, *field, nullptr, 0); }), 101);
    EXPECT_EQ(RaisedCode([&] { factory.CreateViewerOfType(FieldType::kNone, *field, *field, nullptr, 0); }), 101);
    EXPECT_EQ(RaisedCode([&] { factory.CreateRecordInfoViewer(RecordInfoKind::kLRCTime, nullptr); }), 101);
    EXPECT_EQ(RaisedCode([&] { factory.CreateRecordInfoViewer(RecordInfoKind::kNone, nullptr); }), 101);
    // A preview without preview getters is refused, never served by the live ones.
    const size_t made = factory.GetCount();
    EXPECT_EQ(RaisedCode([&] { factory.CreateViewer(*field, nullptr, 1); }), 101);
    EXPECT_EQ(factory.GetCount(), made);
    NotingGetters preview;
    HDBPreviewValueGetters::Install(&preview);
    getters.asked.clear();
    factory.CreateViewer(*field, nullptr, 1);
    HDBPreviewValueGetters::Install(nullptr);
    EXPECT_EQ(preview.asked.size(), 1u);
    EXPECT_TRUE(getters.asked.empty());
}

// The request's factory is made once, over the process's getters, and lives in the request's
// created objects; without the process's getters the wiring's slot is empty.
TEST_F(ValueViewers, RequestFactoryBelongsToTheRequest) {
    HDBField* field = Field(FieldType::kString);
    ASSERT_EQ(HDBValueGetterFactory::Slot::Get(), nullptr);
    EXPECT_EQ(RaisedCode([] { GetRequestViewerFactory(); }), 901);
    const size_t before = request.GetCreatedObjects().GetCount();
    HDBValueGetterFactory::Slot::Install(&getters);
    HDBRecordValueViewerFactory& first = GetRequestViewerFactory();
    EXPECT_EQ(&GetRequestViewerFactory(), &first);
    EXPECT_EQ(request.GetCreatedObjects().GetCount(), before + 1);
    getters.asked.clear();
    EXPECT_EQ(Shown(first.CreateViewer(*field, nullptr, 0), Text("a<b")), "a&lt;b");
    EXPECT_EQ(getters.asked.size(), 1u);
    HDBValueGetterFactory::Slot::Install(nullptr);
}

// Every viewer's output for a record of each type, hostile texts included, wrapped in a page:
// xmllint's HTML parser reports no error (it exits 0 even then, so its messages are read).
TEST_F(ValueViewers, PageOfEveryViewerParses) {
    // Stored texts keep a bare "&" (the system's escaping of stored text leaves it), which
    // xmllint reports as an entity error; the texts here hold entities instead.
    const std::string hostile = "<script>alert('x')</script> &amp; \"q\" http://x.example/?a=1&amp;b=<2>\r\nline 2\t";
    HValue images;
    images.SetString("/img\"><b>");
    GetScript().SetTemplateVariable("IMG_PATH", images);
    std::string body;
    // A picture's plain form is its full form, whose id is unique per field and record: a page
    // shows it once.
    auto add = [&](HDBRecordValueViewer* viewer, const HValue& value, bool plainToo = true) {
        body += "<td>" + Shown(viewer, value) + "</td>\n";
        if (plainToo) body += "<td>" + Shown(viewer, value, true) + "</td>\n";
        body += "<td>" + Shown(viewer, HValue()) + "</td>\n";
    };
    HTarget* view = StoredTarget("View");
    for (int32_t t = 0; t <= static_cast<int32_t>(FieldType::kTimeCalc); ++t) {
        const FieldType type = static_cast<FieldType>(t);
        HDBField* field = Field(type, {{"Unit", Text("<u>&")}, {"ViewFormat", Text("12emdjp")}, {"Alias", Long(1)},
                                       {"OtherWindow", Long(1)}, {"UnitHour", Long(1)}, {"Second", Long(1)}});
        SetAlias(hostile);
        if (type == FieldType::kTimeCalc) DefineTimeCalc(field, "datetime", "timespan");
        HDBRecordValueViewer* viewer = factory.CreateViewer(*field, nullptr, 0);
        const bool plainToo = type != FieldType::kImage;
        add(viewer, StrValue(hostile), plainToo);
        add(viewer, Typed("dt.2019/5/1 12:00:00"), plainToo);
        add(viewer, Double(-1234.5), plainToo);
        add(viewer, HValue(), plainToo);  // a failed calculation for Calc and TimeCalc
    }
    for (int32_t k = 1; k <= 5; ++k) add(factory.CreateRecordInfoViewer(static_cast<RecordInfoKind>(k), nullptr), StrValue(hostile));
    add(factory.CreateCalendarKeyViewer(view, inner), Typed("da.2009/3/5"));

    const std::string page = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<html><head>"
                             "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">"
                             "<title>v</title></head><body><table><tr>\n" +
                             body + "</tr></table></body></html>\n";
    const std::string path = folder.path().string() + "/viewers.html";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(page.data(), 1, page.size(), f);
    std::fclose(f);
    FILE* pipe = popen(("xmllint --html --noout " + path + " 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string messages;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) messages.append(buf, n);
    pclose(pipe);
    EXPECT_EQ(messages, "") << page;
    // The script, the bold tag and the underline of the texts were all escaped.
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_EQ(page.find("<u>"), std::string::npos);
}
