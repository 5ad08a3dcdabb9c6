// The tag viewers against bytes written out by hand: the cell of field 5 and record 3, the plain
// form without relation links, the full form with them, the template methods, condition formats
// picking the class but never the id, the columns of a view, of "all" and of a calendar view
// (its key first and never repeated, also when "DateFID" names a deleted field), the request's
// two collections, and the no-wrap and teletype hints of Netscape 4 on a Mac.
#include "records/tag_viewers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/access.h"
#include "model/condition_formats.h"
#include "model/fields.h"
#include "model/library_root.h"
#include "model/records.h"
#include "model/relations.h"
#include "model/views.h"
#include "query/search_conditions.h"
#include "query/value_getters.h"
#include "records/value_viewers.h"
#include "script/script.h"
#include "tests/model/model_fixture.h"
#include "tests/support/on_request.h"
#include "tests/script/fresh_run.h"
#include "tests/support/raised_code.h"
#include "tktools/args.h"

namespace {

// Fills the request's viewer collections from fields and views made for each test, writes cells
// directly or through the template methods, and compares the buffered page text with cells spelled
// out here. Page() takes the output of one step and empties the buffer for the next. The fixture
// puts addresses of its own members into shared slots and into the script, so TearDown has to take
// them out before those members are destroyed.
class TagViewers : public OnRequest<ModelTest> {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        HDBValueGetterFactory::Slot::Install(&getters);
        HDBConditionFactory::Install(&conditions);
        GetScript().m_server = &server;
        GetScript().m_system = &system;
        server.SetProgramFileName("db");
        request.GetResponse().BeginOutputBuffering(true, 0);
        users.current = 10;
        library = Number(MakeLibrary("Orders"));
    }
    void TearDown() override {
        // Cleared here and not at the end of the test that sets it, because TearDown also runs
        // when an ASSERT has ended the test early.
        GetScript().SetTemplateVariable("LookupLinkPage", HValue());
        GetScript().m_server = nullptr;
        GetScript().m_system = nullptr;
        HDBConditionFactory::Install(nullptr);
        HDBValueGetterFactory::Slot::Install(nullptr);
        ModelTest::TearDown();
    }
    HObject* Inner() { return GetDatabaseInner(library, false); }
    HDBField* Field(FieldType type) { return CreateField(Inner(), type); }
    // The running number gives the views of one test different names. Columns are added in the
    // order given, which is not the order a fill returns them in.
    HDBView* View(std::vector<HValue> columns) {
        HDBView* view = GetViewOrDefault(Inner(), CreateView(library, ("v" + std::to_string(++views)).c_str()));
        for (const HValue& column : columns) AddViewColumn(Inner(), *view, column);
        return view;
    }
    HRecord* Row() { return CreateRecordInDatabase(Inner(), 0); }
    // Copies the text before the reset drops it, then starts buffering again so that later cells
    // are caught too. Output left unread would turn up in the next comparison.
    std::string Page() {
        std::string text = request.GetResponse().GetPageText();
        request.GetResponse().ResetOutput();
        request.GetResponse().BeginOutputBuffering(true, 0);
        return text;
    }
    // Calls the template method of the object with the arguments.
    static HValue Call(HObject& object, const char* name, std::vector<HValue> values) {
        HArgs args;
        for (const HValue& v : values) args.Add(v);
        return object.Call(name, args);
    }
    // A null object is wrapped as well; the first test passes it as "no record".
    static HValue Object(HObject* object) {
        HValue v;
        v.SetPointer(object);
        return v;
    }
    // The columns of a collection by "FieldID": field ids as numbers, record-info names as text.
    static std::vector<std::string> Columns(HDBRecordTagViewers& viewers) {
        // Uses the iterator and "FieldID", the way a template would, instead of GetAt. The tests
        // list one collection repeatedly, so GetIterator must start at the first column each time.
        std::vector<std::string> out;
        for (HIterator* it = viewers.GetIterator(); it->HasMore();) {
            HArgs none;
            out.push_back(it->Next()->Call("FieldID", none).AsString());
        }
        return out;
    }
    static std::string Id(HObject* object) { return std::to_string(object->GetID()); }

    HDBValueGetterFactory getters;
    HDBSearchConditionFactory conditions;
    int32_t library = 0;
    int32_t views = 0;
};

}  // namespace

TEST_F(TagViewers, CellOfField5Record3AndTheTemplateMethods) {
    // The library hands out the ids, so fields are created until one gets 5; the assert stops the
    // test if the ids have gone past it.
    HDBField* field = Field(FieldType::kString);
    while (field->GetID() < 5) field = Field(FieldType::kString);
    ASSERT_EQ(field->GetID(), 5u);
    // Two rows first, so that the record under test gets number 3, which ends the id of its cell.
    Row();
    Row();
    HRecord* record = Row();
    ASSERT_EQ(record->GetProperty("RNumber").AsInt(), 3);
    record->SetValue(5, TextValue("Ann <b>"));

    HObject* fields = Inner()->GetObject("Fields");
    HDBRecordTagViewers& viewers = GetRequestTagViewers();
    viewers.FillFromFields(fields, 1);
    HDBRecordTagViewer* cell = nullptr;
    // Searched by field id, since fields created on the way to 5 have columns of their own.
    for (size_t i = 0; i < static_cast<size_t>(viewers.GetCount()); ++i)
        if (viewers.GetAt(i)->GetFieldID().AsInt() == 5) cell = viewers.GetAt(i);
    ASSERT_NE(cell, nullptr);

    const std::string full = "<td class=\"record-value-5\" id=\"record-value-5-3\">Ann &lt;b&gt;</td>\n";
    // Method names match in any letter case, "view" here and "View" below. The cell goes to the
    // page; the call itself answers an empty value.
    EXPECT_TRUE(Call(*cell, "view", {Object(record)}).IsEmpty());
    EXPECT_EQ(Page(), full);
    Call(*cell, "View", {Object(record), HValue()});
    EXPECT_EQ(Page(), full) << "an empty second argument is the full form";
    // The escaped value alone, without the td around it or the line end.
    Call(*cell, "ViewValue", {Object(record)});
    EXPECT_EQ(Page(), "Ann &lt;b&gt;");
    // No record, no cell.
    Call(*cell, "View", {Object(nullptr)});
    // The text "3" is not looked up as a record number; only a record object gets a cell.
    Call(*cell, "View", {TextValue("3")});
    Call(*cell, "View", {});
    EXPECT_EQ(Page(), "");
    const HValue id = Call(*cell, "FieldID", {});
    EXPECT_EQ(id.GetType(), kValueLong);
    EXPECT_EQ(id.AsInt(), 5);
    // An unknown method answers an empty value instead of raising.
    EXPECT_TRUE(Call(*cell, "Other", {}).IsEmpty());
    EXPECT_TRUE(Call(*cell, "SetOpt", {TextValue("RServer"), TextValue("x")}).IsEmpty());

    // Relation links follow the value of the full form only, when the template asks for them.
    HDBField* key = Field(FieldType::kString);
    const int32_t customers = Number(MakeLibrary("Customers"));
    HDBField* code = CreateField(GetDatabaseInner(customers, false), FieldType::kString);
    // The name holds characters that HTML must escape, so the link text below checks that too.
    const int32_t relation = CreateFieldRelation("Customer <&>", library, Number(key), customers, Number(code), 0, 1, 0);
    record->SetValue(Number(key), TextValue("C1"));
    // Filled again because the key field was created after the first fill. As the newest field it
    // comes last, which the assert confirms. The viewer in cell belongs to the earlier fill and is
    // not used from here on.
    viewers.FillFromFields(Inner()->GetObject("Fields"), 1);
    HDBRecordTagViewer* linked = viewers.GetAt(static_cast<size_t>(viewers.GetCount() - 1));
    ASSERT_EQ(linked->GetFieldID().AsInt(), Number(key));
    const std::string k = Id(key);
    const std::string open = "<td class=\"record-value-" + k + "\" id=\"record-value-" + k + "-3\">";
    linked->WriteCell(record);
    EXPECT_EQ(Page(), open + "C1</td>\n") << "without \"LookupLinkPage\"";
    // Takes effect without a refill: the variable is read when the cell is written.
    GetScript().SetTemplateVariable("LookupLinkPage", TextValue("1"));
    Call(*linked, "View", {Object(record)});
    // The link names this library, record 3 and the relation, not a related record. Customers has
    // no record with "C1", so the link depends on the value being filled in, not on a match being
    // found.
    EXPECT_EQ(Page(), open + "C1<br>\n<a href=\"db?page=DBRecord&amp;did=" + std::to_string(library) +
                          "&amp;rid=3&amp;rlid=" + std::to_string(relation) +
                          "\" target=\"_blank\"><img border=\"0\" src=\"/tv_relation20.gif\" align=\"absMiddle\">"
                          "<span style=\"font-weight:normal;font-size:80%\">Customer &lt;&amp;&gt;</span></a>&nbsp;"
                          "</td>\n");
    // The second argument 1 suppresses the links although the variable is still set.
    Call(*linked, "View", {Object(record), Long(1)});
    EXPECT_EQ(Page(), open + "C1</td>\n") << "the plain form";
    record->SetValue(Number(key), TextValue(""));
    Call(*linked, "View", {Object(record)});
    EXPECT_EQ(Page(), open + "<br></td>\n") << "an empty value has nothing to link";
}

// Three formats on one field show that the first match in list order wins: 50 misses the format
// with 100 and meets those with 10 and 1, so the class takes the id of the one with 10. The value
// 0 meets none of them.
TEST_F(TagViewers, ConditionFormatsPickTheClassNeverTheId) {
    HDBField* number = Field(FieldType::kNumber);
    HDBView* view = View({Long(Number(number)), TextValue("CTime")});
    HDBConditionFormats* list = view->GetOrCreateFieldFormatConditions(number->GetID());
    HDBConditionFormat* big = list->NewConditionFormat();
    big->SetFID(Number(number));
    big->SetExpr("GR");
    big->SetValue(Long(100));
    HDBConditionFormat* some = list->NewConditionFormat();
    some->SetFID(Number(number));
    some->SetExpr("GR");
    some->SetValue(Long(10));
    HDBConditionFormat* any = list->NewConditionFormat();
    any->SetFID(Number(number));
    any->SetExpr("GR");
    any->SetValue(Long(1));
    HRecord* record = Row();
    record->SetValue(Number(number), Long(50));

    HDBRecordTagViewers& viewers = GetRequestTagViewers();
    viewers.Fill(*view, 1, 0);
    // The record-info column moves ahead of the field, though the view adds it second; the
    // number's viewer is therefore at index 1.
    ASSERT_EQ(Columns(viewers), (std::vector<std::string>{"CTime", Id(number)}));
    HDBRecordTagViewer& cell = *viewers.GetAt(1);
    const std::string n = Id(number);
    cell.WriteCell(record);
    // The format's id follows the field id in the class, while the element id keeps field and
    // record only, so it stays the same whichever format matches.
    EXPECT_EQ(Page(), "<td class=\"record-value-" + n + "-" + Id(some) + "\" id=\"record-value-" + n + "-1\">50</td>\n");
    EXPECT_EQ(Call(cell, "HitConditionFormat", {Object(record)}).GetPointer(), some);
    // The viewer is kept and only the value changes: the format must be chosen anew for each
    // record written, not at the fill.
    record->SetValue(Number(number), Long(0));
    // No match is a pointer value holding null, whereas an argument that is no record gives an
    // empty value, so a template can tell the two apart.
    const HValue none = Call(cell, "HitConditionFormat", {Object(record)});
    EXPECT_EQ(none.GetType(), kValuePointer);
    EXPECT_EQ(none.GetPointer(), nullptr);
    EXPECT_TRUE(Call(cell, "HitConditionFormat", {TextValue("x")}).IsEmpty());
    cell.WriteCell(record);
    EXPECT_EQ(Page(), "<td class=\"record-value-" + n + "\" id=\"record-value-" + n + "-1\">0</td>\n");
    EXPECT_EQ(Call(*viewers.GetAt(0), "FieldID", {}).AsString(), std::string("CTime"));
}

TEST_F(TagViewers, ColumnsOfAViewAndOfAllFields) {
    HDBField* first = Field(FieldType::kString);
    HDBField* hidden = Field(FieldType::kNumber);
    // Makes the field unreadable for the current user. Fills with the access flag 1 must drop it,
    // and those with 0 must keep it.
    SetObjectAccessEntry(hidden, Inner(), TextValue("All"), false, false);
    HDBField* gone = Field(FieldType::kDate);
    HDBField* last = Field(FieldType::kText);
    HDBView* view = View({TextValue("Modifier"), Long(Number(last)), Long(Number(gone)), TextValue("RNumber"),
                          Long(Number(hidden)), Long(Number(first))});
    // Removed only after the view has taken it as a column, so the view still names a field that
    // no longer exists. Both fills below must skip it, with or without the access check.
    AsCollection(Inner()->GetObject("Fields"))->RemoveByID(Number(gone));

    HDBRecordTagViewers& viewers = GetRequestTagViewers();
    viewers.Fill(*view, 1, 0);
    // Record-info columns come first in an order of their own, RNumber before Modifier although
    // the view adds them the other way round. The fields follow in the view's order, last before
    // first.
    EXPECT_EQ(Columns(viewers), (std::vector<std::string>{"RNumber", "Modifier", Id(last), Id(first)}));
    viewers.Fill(*view, 0, 0);
    EXPECT_EQ(Columns(viewers), (std::vector<std::string>{"RNumber", "Modifier", Id(last), Id(hidden), Id(first)}));
    // Past the end the walk refuses.
    HIterator* it = viewers.GetIterator();
    while (it->HasMore()) it->Next();
    // HasMore is already false here; one more Next must raise the tools exception with code 1
    // rather than return.
    try {
        it->Next();
        ADD_FAILURE() << "no refusal";
    } catch (const HToolsException& e) {
        EXPECT_EQ(e.GetCode(), 1);
    }

    // "all": every field in field order, no record-info column; the unreadable one only
    // without the access check.
    EXPECT_EQ(FillRequestTagViewers(Inner(), TextValue("ALL"), 0, 1), &viewers);
    // "ALL" is accepted in capitals. The order is now that of the library's fields, first before
    // last, the reverse of the view's.
    EXPECT_EQ(Columns(viewers), (std::vector<std::string>{Id(first), Id(last)}));
    // An empty view id means all fields as well; with the access flag 0 the hidden field returns
    // to its place between the other two.
    EXPECT_EQ(FillRequestTagViewers(Inner(), HValue(), 0, 0), &viewers);
    EXPECT_EQ(Columns(viewers), (std::vector<std::string>{Id(first), Id(hidden), Id(last)}));
    // A view id of the library; a missing one answers null and keeps the columns.
    EXPECT_EQ(FillRequestTagViewers(Inner(), Long(Number(view)), 0, 1), &viewers);
    // RNumber, Modifier, last and first: the hidden and the removed field are left out. The same
    // count after the failed call shows that the columns were not cleared.
    EXPECT_EQ(Columns(viewers).size(), 4u);
    EXPECT_EQ(FillRequestTagViewers(Inner(), Long(99999), 0, 1), nullptr);
    EXPECT_EQ(Columns(viewers).size(), 4u);
    // The collection is the request's: asked again, the same object.
    EXPECT_EQ(&GetRequestTagViewers(), &viewers);
    EXPECT_NE(static_cast<void*>(&GetRequestCalendarTagViewers()), static_cast<void*>(&viewers));
    // Compared with the HCollection base, whose address need not be that of the whole object.
    EXPECT_EQ(viewers.QueryKind(kKindCollection), static_cast<HCollection*>(&viewers));
}

// Each case changes only "DateFID" on the same view and fills again. The column it selects must
// move to the front and be missing from its usual place; the others keep their order.
TEST_F(TagViewers, CalendarKeyFirstAndNeverRepeated) {
    HDBField* day = Field(FieldType::kDate);
    HDBField* title = Field(FieldType::kString);
    HDBField* deleted = Field(FieldType::kDate);
    HDBView* view = View({TextValue("CTime"), TextValue("RNumber"), Long(Number(day)), Long(Number(title))});
    // Type 2 makes this a calendar view, for which FillRequestTagViewers fills and answers the
    // calendar collection instead of the plain one.
    view->SetProperty("Type", Long(2));
    HRecord* record = Row();
    HDate date{};
    date.Set(2009, 3, 5);
    HValue dayValue;
    dayValue.SetDate(date);
    record->SetValue(Number(day), dayValue);
    // A date used as calendar key is shown as month, day and weekday, without the year; 5 March
    // 2009 was a Thursday.
    const std::string thursday = "3\x8C\x8E 5\x93\xFA (\x96\xD8)";  // 3月 5日 (木)
    // firstCell is compared as a prefix. The first two cases give only the opening tag, since the
    // creation time differs from run to run; the others give the whole cell.
    struct Case {
        const char* what;
        HValue dateFid;
        std::vector<std::string> columns;
        std::string firstCell;
    } cases[] = {
        {"empty: CTime", HValue(), {"CTime", "RNumber", Id(day), Id(title)},
         "<td class=\"record-value-create-time\" id=\"record-value-create-time-1\">"},
        {"an empty text: CTime", TextValue(""), {"CTime", "RNumber", Id(day), Id(title)},
         "<td class=\"record-value-create-time\" id=\"record-value-create-time-1\">"},
        {"a field", Long(Number(day)), {Id(day), "RNumber", "CTime", Id(title)},
         "<td class=\"record-value-" + Id(day) + "\" id=\"record-value-" + Id(day) + "-1\">" + thursday + "</td>\n"},
        {"a deleted field: CTime", Long(Number(deleted)), {"CTime", "RNumber", Id(day), Id(title)},
         "<td class=\"record-value-create-time\" id=\"record-value-create-time-1\"><br></td>\n"},
        {"another record-info column", TextValue("rnumber"), {"RNumber", "CTime", Id(day), Id(title)},
         "<td class=\"record-value-number\" id=\"record-value-number-1\"><br></td>\n"},
        {"an unknown name", TextValue("Nothing"), {"", "RNumber", "CTime", Id(day), Id(title)},
         "<td class=\"\" id=\"-1\"><br></td>\n"},
    };
    // Removed after the table above has taken the field's id, so that "DateFID" can name a field
    // that is gone.
    AsCollection(Inner()->GetObject("Fields"))->RemoveByID(Number(deleted));
    HDBCalendarRecordTagViewers& calendar = GetRequestCalendarTagViewers();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view->SetProperty("DateFID", c.dateFid);
        ASSERT_EQ(FillRequestTagViewers(Inner(), Long(Number(view)), 0, 1), &calendar);
        EXPECT_EQ(Columns(calendar), c.columns);
        // The last three cases expect an empty cell, even for "rnumber" on record 1. An unknown
        // name keeps the front place with an empty class, and its id "-1" is the empty name, a
        // hyphen and the record number.
        calendar.GetAt(0)->WriteCell(record);
        const std::string cell = Page();
        EXPECT_EQ(cell.substr(0, c.firstCell.size()), c.firstCell) << cell;
    }
    // A calendar has a view: filling it from fields changes nothing.
    const size_t before = static_cast<size_t>(calendar.GetCount());
    calendar.FillFromFields(Inner()->GetObject("Fields"), 1);
    EXPECT_EQ(static_cast<size_t>(calendar.GetCount()), before);
}

TEST_F(TagViewers, Netscape4OnAMacGetsTeletypeAndNoWrap) {
    // The first run only starts this test again in a new process and expects exit code 0; the
    // checks below run there, where no earlier test can have settled the browser's answer.
    if (!IsFreshRun()) {
        EXPECT_EQ(RunTestFreshly({}), 0);
        return;
    }
    // The browser tests keep their first answer for the process: asked here first.
    setenv("HTTP_USER_AGENT", "Mozilla/4.7 [ja] (Macintosh; I; PPC)", 1);
    HDBField* text = Field(FieldType::kString);
    HDBField* number = Field(FieldType::kNumber);
    HDBField* flag = Field(FieldType::kBoolean);
    // The flag field gets no value, so its cell shows how an empty column of that type is written.
    HDBView* view = View({TextValue("Creater"), TextValue("RNumber"), Long(Number(text)), Long(Number(number)),
                          Long(Number(flag))});
    HRecord* record = Row();
    record->SetValue(Number(text), TextValue("a"));
    record->SetValue(Number(number), Long(7));
    record->SetProperty("Creater", TextValue("sato"));
    HDBRecordTagViewers& viewers = GetRequestTagViewers();
    viewers.Fill(*view, 1, 0);
    for (size_t i = 0; i < static_cast<size_t>(viewers.GetCount()); ++i) viewers.GetAt(i)->WriteCell(record);
    const std::string t = Id(text), n = Id(number), f = Id(flag);
    // The number columns get nowrap and the text columns get tt around the value; the empty flag
    // gets neither. The record-info columns follow the same rule as the fields.
    EXPECT_EQ(Page(), std::string("<td class=\"record-value-number\" id=\"record-value-number-1\" nowrap>1</td>\n") +
                          "<td class=\"record-value-creator\" id=\"record-value-creator-1\"><tt>sato</tt></td>\n"
                          "<td class=\"record-value-" + t + "\" id=\"record-value-" + t + "-1\"><tt>a</tt></td>\n"
                          "<td class=\"record-value-" + n + "\" id=\"record-value-" + n + "-1\" nowrap>7</td>\n"
                          "<td class=\"record-value-" + f + "\" id=\"record-value-" + f + "-1\"><br></td>\n");
}
