// "Field" through templates: the field form's draft, the methods that answer the field pages,
// the field rights, the seams of the model's field operations, and the relation lookup buttons
// and links of the record forms (each of which xmllint's HTML parser reads without an error).
#include <string>
#include <vector>

#include "model/access.h"
#include "model/form_views.h"
#include "model/lookup.h"
#include "model/relations.h"
#include "query/calculators.h"
#include "tests/pages/field_fixture.h"

namespace {

using fieldtest::FieldPageTest;
using fieldtest::Object;
using fieldtest::Settings;
using fieldtest::WithId;
using pagetest::Arguments;
using T = FieldType;


// The helpers split a check in two: UpdateDraft runs the command and returns its error code, then
// DraftText and Items read what it left in the draft. The draft lives on between the calls of one
// test, so the order of the calls matters.
class FieldCommandTest : public FieldPageTest {
protected:
    // UpdateDraft with the draft key and these arguments; the code it raised.
    int32_t UpdateDraft(Arguments args) {
        // The arguments are taken by value, so the key is added to a copy. A test of the missing
        // key has to use CallField directly.
        args.push_back({"SSID", TextValue("abc")});
        return CallField("UpdateDraft", args).error;
    }
    // An absent value reads as "<empty>", which keeps joined expectations such as "60<empty>"
    // readable. A null owner stands for the draft itself.
    std::string DraftText(const char* name, HObject* owner = nullptr) {
        HValue value = (owner != nullptr ? owner : Draft())->GetProperty(name);
        return value.IsEmpty() ? "<empty>" : value.AsString();
    }
    std::string Items(HObject* owner, const char* name) {
        HVector* list = owner != nullptr ? AsVector(owner->GetObject(name)) : nullptr;
        if (list == nullptr) return "<none>";
        std::string out;
        for (int32_t i = 0; i < list->GetCount(); ++i) out += (i ? "," : "") + std::string(list->GetAt(i).AsString());
        return out;
    }
    // Stores the method's answer in a template variable and prints it between brackets, so an
    // empty answer is seen as "[]" and not mistaken for a page that printed nothing else. The
    // library's ID is added to the arguments of each call.
    std::string Answer(const std::string& call, Arguments args = {}) {
        pagetest::PageResult r = Run("'$a = $Command.Field." + call + "\n[$a]", [&] {
            args.push_back({"DID", LongValue(library)});
            return args;
        }());
        EXPECT_EQ(r.error, 0) << call;
        return r.page;
    }
};

TEST_F(FieldCommandTest, UpdateDraftCopiesTheSettingsOfTheType) {
    // The lower-case type name is accepted. "Rows" is sent along to show that the type, not the
    // form, decides which settings are copied.
    EXPECT_EQ(UpdateDraft({{"Type", TextValue("string")}, {"Name", TextValue("N")}, {"Size", TextValue("20")},
                           {"LU", TextValue("1")}, {"Rows", TextValue("9")}}),
              0);
    EXPECT_EQ(DraftText("Name"), "N");
    EXPECT_EQ(DraftText("Size"), "20");
    EXPECT_EQ(DraftText("LU"), "1");
    EXPECT_EQ(DraftText("Rows"), "<empty>") << "not a String setting";
    EXPECT_EQ(DraftText("Comment"), "<empty>");

    // A setting the form does not send is cleared, not kept.
    EXPECT_EQ(UpdateDraft({{"Type", TextValue("String")}, {"Name", TextValue("N")}}), 0);
    EXPECT_EQ(DraftText("Size"), "<empty>");
    EXPECT_EQ(DraftText("LU"), "<empty>");

    // URL: the String settings and its own.
    EXPECT_EQ(UpdateDraft({{"Type", TextValue("URL")}, {"MaxLength", TextValue("9")}, {"Alias", TextValue("1")},
                           {"RLID", TextValue("4")}}),
              0);
    EXPECT_EQ(DraftText("MaxLength"), "9");
    EXPECT_EQ(DraftText("Alias"), "1");
    EXPECT_EQ(DraftText("RLID"), "4");

    // Radio: the options from the lines, empty lines dropped.
    EXPECT_EQ(UpdateDraft({{"Type", TextValue("Radio")}, {"Options", TextValue("red\r\n\r\ngreen\n")}}), 0);
    // The carriage returns go as well as the empty line: "red\r\n\r\ngreen\n" leaves two items.
    EXPECT_EQ(Items(Draft(), "Options"), "red,green");

    // TimeSpan: "hm" sets the hour and minute flags and removes the others.
    Draft()->SetProperty("UnitDay", LongValue(1));
    // UnitDay was set by hand just before; without that, its absence afterwards would not show
    // that the command removes flags missing from "Unit".
    EXPECT_EQ(UpdateDraft({{"Type", TextValue("TimeSpan")}, {"Unit", TextValue("hm")}, {"DefaultHour", TextValue("3")}}), 0);
    EXPECT_EQ(DraftText("UnitHour") + DraftText("UnitMinute") + DraftText("UnitDay") + DraftText("UnitSecond"),
              "11<empty><empty>");
    EXPECT_EQ(DraftText("DefaultHour"), "3");

    // Image: the thumbnail child follows "Thumbnail".
    EXPECT_EQ(UpdateDraft({{"Type", TextValue("Image")}, {"Thumbnail", TextValue("1")}, {"Width", TextValue("64")},
                           {"Ext", TextValue("png")}}),
              0);
    // The width is stored on the thumbnail child, while the extension stays on the draft itself.
    EXPECT_EQ(DraftText("Width", Draft()->GetObject("Thumbnail")), "64");
    EXPECT_EQ(DraftText("Ext"), "png");
    // Leaving "Thumbnail" out is enough to remove the child that the previous call made.
    EXPECT_EQ(UpdateDraft({{"Type", TextValue("Image")}}), 0);
    EXPECT_EQ(Draft()->GetObject("Thumbnail"), nullptr);

    // File and Numbering: only the name and comment.
    EXPECT_EQ(UpdateDraft({{"Type", TextValue("Numbering")}, {"Comment", TextValue("c")}, {"Sort", TextValue("1")}}), 0);
    EXPECT_EQ(DraftText("Comment") + DraftText("Sort"), "c<empty>");
}

TEST_F(FieldCommandTest, UpdateDraftUserAndSumLists) {
    auto users = [&] { return Items(Draft(), "Items"); };
    // A user sent twice is kept once, at the first position: 7, 8, 7 gives 7, 8.
    EXPECT_EQ(UpdateDraft({{"Type", TextValue("User")}, {"UID", TextValue("7")}, {"UID", TextValue("8")},
                           {"UID", TextValue("7")}}),
              0);
    EXPECT_EQ(users(), "7,8");
    // "UserAdd" and "UserRemove" both sent: only the addition.
    EXPECT_EQ(UpdateDraft({{"Type", TextValue("User")}, {"UserAdd", TextValue("Add")}, {"UserRemove", TextValue("x")},
                           {"AID", TextValue("9")}, {"AID", TextValue("8")}, {"RID", TextValue("7")}}),
              0);
    // The call sent no "UID", so it worked on the 7,8 already in the draft: 9 was appended, 8 was
    // there already, and 7 stayed although "RID" named it, because the removal was ignored.
    EXPECT_EQ(users(), "7,8,9");
    EXPECT_EQ(UpdateDraft({{"Type", TextValue("User")}, {"UserRemove", TextValue("x")}, {"RID", TextValue("8")}}), 0);
    EXPECT_EQ(users(), "7,9");
    // "Top" is sent with an empty value and does not count as a move; if it did, 7 would stay
    // first.
    EXPECT_EQ(UpdateDraft({{"Type", TextValue("User")}, {"Top", TextValue("")}, {"Down", TextValue("1")},
                           {"Bottom", TextValue("1")}, {"RID", TextValue("7")}}),
              0);
    EXPECT_EQ(users(), "9,7") << "the first move sent wins";
    EXPECT_EQ(UpdateDraft({{"Type", TextValue("User")}, {"Top", TextValue("1")}, {"RID", TextValue("7")}}), 0);
    EXPECT_EQ(users(), "7,9");

    // "OFID" carries the fields already listed and "AFID" those to add. The empty "AFID" is
    // skipped, so 3 and 4 remain.
    EXPECT_EQ(UpdateDraft({{"Type", TextValue("Calc")}, {"CalcType", TextValue("Sum")}, {"OFID", TextValue("3")},
                           {"FieldAdd", TextValue("1")}, {"AFID", TextValue("")}, {"AFID", TextValue("4")}}),
              0);
    HObject* calc = Draft()->GetObject("Calc");
    EXPECT_EQ(DraftText("CalcType", calc), "Sum");
    EXPECT_EQ(Items(calc, "SumFields"), "3,4");
    // No "OFID" this time: the removal works on the 3,4 left by the previous call.
    EXPECT_EQ(UpdateDraft({{"Type", TextValue("Calc")}, {"FieldRemove", TextValue("1")}, {"RFID", TextValue("3")}}), 0);
    // The child is fetched again, so the check does not depend on the call having kept the earlier
    // object.
    EXPECT_EQ(Items(Draft()->GetObject("Calc"), "SumFields"), "4");

    // TimeCalc: the constants keep their type.
    HValue date;
    date.SetDate(HDate{2024, 1, 2});
    // The first constant goes in as a date value and must still be one when read back, not its
    // text. "Unit" ends up as a flag on the draft, not on the TimeCalc child.
    EXPECT_EQ(UpdateDraft({{"Type", TextValue("TimeCalc")}, {"Const1", date}, {"ConstDay2", TextValue("5")},
                           {"Unit", TextValue("s")}}),
              0);
    HObject* timeCalc = Draft()->GetObject("TimeCalc");
    EXPECT_EQ(timeCalc->GetProperty("Const1").GetType(), kValueDate);
    EXPECT_EQ(DraftText("ConstDay2", timeCalc), "5");
    EXPECT_EQ(DraftText("UnitSecond"), "1");
}

TEST_F(FieldCommandTest, UpdateDraftTypeOfTheFieldAndFailures) {
    // With "FID" and no "Type", the settings are chosen by the existing field's type: Text has
    // "Cols" but not "Size".
    HDBField* field = Field(T::kText);
    EXPECT_EQ(UpdateDraft({{"FID", LongValue(static_cast<int32_t>(field->GetID()))}, {"Cols", TextValue("60")},
                           {"Size", TextValue("3")}}),
              0);
    EXPECT_EQ(DraftText("Cols") + DraftText("Size"), "60<empty>") << "the type of the field";
    Draft()->SetProperty("Name", "kept");
    // The call still reports success, so the only sign that nothing happened is the name planted
    // just before.
    EXPECT_EQ(UpdateDraft({{"FID", LongValue(9999)}, {"Name", TextValue("x")}}), 0);
    EXPECT_EQ(DraftText("Name"), "kept") << "neither a type nor a field: nothing changes";
    // An unknown type is treated differently from a missing one: the name is still copied, but no
    // settings are.
    EXPECT_EQ(UpdateDraft({{"Type", TextValue("NoSuchType")}, {"Name", TextValue("y")}, {"Sort", TextValue("1")}}), 0);
    EXPECT_EQ(DraftText("Name") + DraftText("Sort"), "y<empty>");
    EXPECT_EQ(CallField("UpdateDraft", {{"Type", TextValue("String")}}).error, 501) << "no draft key";
}

TEST_F(FieldCommandTest, ViewNumber) {
    struct Case {
        std::string call;
        std::string expected;
    };
    // After the number come the decimals, the switch for thousands separators and the style of
    // negative numbers, whose name is matched without regard to case. The double -1234.5 is padded
    // to "1,234.50", while the text "-1234.5" keeps its one decimal. Text that is no number is
    // returned unchanged, and too many arguments give an empty answer. The expected literals are
    // split after "\xA3" and "\xA2" because a hex escape would otherwise swallow the digit that
    // follows.
    const std::vector<Case> cases = {
        {"ViewNumber $n 2 1 \"Parentheses\"", "(1,234.50)"},
        {"ViewNumber $n 2 1 \"triangle2\"", "\x81\xA3" "1,234.50"},
        {"ViewNumber $n 2 1 \"Triangle1\"", "\x81\xA2" "1,234.50"},
        {"ViewNumber $n 2 1 \"Other\"", "-1,234.50"},
        {"ViewNumber $n 2 \"\" \"Parentheses\"", "(1234.50)"},
        {"ViewNumber \"-1234.5\" 2 1 \"Parentheses\"", "(1,234.5)"},
        {"ViewNumber 1234567 0 1", "1,234,567"},
        {"ViewNumber \"abc\" 2 1", "abc"},
        {"ViewNumber \"\" 2 1 \"Parentheses\"", ""},
        {"ViewNumber 1 2 3 4 5", ""},
    };
    // The value of a Number record: a double.
    for (const Case& c : cases) EXPECT_EQ(Answer(c.call, {{"n", fieldtest::Double(-1234.5)}}), "[" + c.expected + "]") << c.call;
}

TEST_F(FieldCommandTest, TimeCalcQuestionsMenusDateSpansAndUsers) {
    HDBField* day = Field(T::kDate);
    HDBField* span = Field(T::kTimeSpan);
    HDBField* text = Field(T::kText);
    HDBField* calc = Field(T::kTimeCalc);
    // Sets the calculator up as day + timespan, so the result type should be Date. An operand is
    // either a field ID or the name of a value type.
    HDBTimeCalculator* c = GetOrCreateTimeCalculator(calc);
    c->SetProperty("CalcType", "Operation");
    c->SetProperty("Operand1", LongValue(static_cast<int32_t>(day->GetID())));
    c->SetProperty("Operand2", "timespan");
    c->SetProperty("Operator", "Plus");
    const std::string d = std::to_string(day->GetID()), s = std::to_string(span->GetID()),
                      t = std::to_string(text->GetID()), lib = std::to_string(library);
    // "$d" passes the field ID as text, to show that an operand may come from a variable and need
    // not be a number.
    const Arguments f = {{"f", Object(calc)}, {"x", Object(text)}, {"d", TextValue(d.c_str())}};
    struct Case {
        std::string call;
        std::string expected;
    };
    // TimeCalcResultType takes a field, a library and a field ID, or a library with two operands
    // and an operator. Date minus date is a TimeSpan and date plus timespan a Date; a text operand
    // or two datespans give an empty answer. Missing arguments, a missing third part in "1,2" and
    // even an unknown method also answer with nothing and raise no error, which Answer checks.
    const std::vector<Case> cases = {
        {"TimeCalcResultType $f", "Date"},
        {"TimeCalcResultType $x", ""},
        {"TimeCalcResultType " + lib + " " + std::to_string(calc->GetID()), "Date"},
        {"TimeCalcResultType " + lib + " " + d + " \"timespan\" \"Plus\"", "Date"},
        {"TimeCalcResultType " + lib + " $d " + s + " \"Minus\"", "Date"},
        {"TimeCalcResultType " + lib + " " + d + " " + d + " \"Minus\"", "TimeSpan"},
        {"TimeCalcResultType " + lib + " \"date\" \"date\" \"Minus\"", "TimeSpan"},
        {"TimeCalcResultType " + lib + " \"datespan\" \"datespan\" \"Plus\"", ""},
        {"TimeCalcResultType " + lib + " " + t + " " + d + " \"Plus\"", ""},
        {"EnableTimeCalcOperation " + d + " " + s + " \"Plus\"", "1"},
        {"EnableTimeCalcOperation $d \"time\" \"Plus\"", ""},
        {"EnableTimeCalcOperation " + t + " " + s + " \"Plus\"", ""},
        {"GetDateSpanYear \"1,2,3\"", "1"},
        {"GetDateSpanMonth \"1,2,3\"", "2"},
        {"GetDateSpanDay \"1,2,3\"", "3"},
        {"GetDateSpanDay \"1,2\"", ""},
        {"GetDateSpanDay", ""},
        {"IsUserValid $f", "1"},
        {"IsUserValid \"x\"", "0"},
        {"IsUserValid", ""},
        {"ContainsMenu $x \"a\"", ""},
        {"ContainsUserMenu \"x\" \"Ann\"", ""},
        {"ContainsUserMenu $x \"\"", ""},
        {"NoSuchMethod 1", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Answer(c.call, f), "[" + c.expected + "]") << c.call;

    // A list's items, compared byte for byte.
    HDBField* radio = Field(T::kRadio);
    HVector* options = AsVector(GetOrCreateChild(radio, "Options", "Items"));
    options->Add(TextValue("red"));
    options->Add(TextValue("Green"));
    // The list's owner is passed here, not the field; given a field, as in the table above,
    // ContainsMenu answers with nothing.
    const Arguments o = {{"o", Object(radio->GetObject("Options"))}};
    EXPECT_EQ(Answer("ContainsMenu $o \"Green\"", o), "[1]");
    EXPECT_EQ(Answer("ContainsMenu $o \"green\"", o), "[]");
}

TEST_F(FieldCommandTest, FieldIteratorsRelationWizardSeamsAndRights) {
    HDBField* first = Field(T::kString, {{"Name", TextValue("First")}});
    HDBField* hidden = Field(T::kString, {{"Name", TextValue("Hidden")}});
    // A value of 2 under "All" makes the field unreadable, so it should be left out of the plain
    // listing.
    GetOrCreateAccess(hidden)->SetProperty("All", LongValue(2));
    // Loops over the iterator in a template and prints each name with a comma and a line break;
    // the expected texts therefore show the order as well as the names.
    auto names = [&](const std::string& args) {
        pagetest::PageResult r = Run("'set $i = $Command.Field.ViewFieldIterator " + args +
                                         "\n'for each $f in $i\n$f.Name,\n'next\n",
                                     {{"DID", LongValue(library)}});
        EXPECT_EQ(r.error, 0) << args;
        return r.page;
    };
    EXPECT_EQ(names("\"all\" 0"), "First,\n");
    // The second argument, 1, brings in fields the user may not read. The word "all" is matched in
    // either case.
    EXPECT_EQ(names("\"ALL\" 1"), "First,\nHidden,\n");
    // Anything other than "all" is looked up as a form view's ID.
    EXPECT_EQ(CallField("ViewFieldIterator 9999 0").error, 501) << "no such form view";

    // The relation wizard makes a Relation field with only a name and a comment.
    pagetest::PageResult r = Run("'$a = $Command.Field.AddFromRelationWizard\n[$a]",
                                 {{"DID", LongValue(library)}, {"Type", TextValue("relation")},
                                  {"Name", TextValue("  Link  ")}, {"Comment", TextValue("c")}, {"Sort", TextValue("1")}});
    EXPECT_EQ(r.error, 0);
    // A new field goes to the end of the list, so the last one is the one just made; its ID must
    // equal the printed answer.
    HDBField* made = ListFields(inner).back();
    EXPECT_EQ(r.page, "[" + std::to_string(made->GetID()) + "]");
    EXPECT_EQ(made->GetType(), T::kRelation);
    // The spaces around the name are trimmed. The "Sort" that was also sent must not reach the
    // field.
    EXPECT_STREQ(made->GetProperty("Name").AsString(), "Link");
    EXPECT_STREQ(made->GetProperty("Comment").AsString(), "c");
    EXPECT_TRUE(made->GetProperty("Sort").IsEmpty());
    // The name is already used by the first field of this test, which gives 13717. In the next
    // call the name is empty once trimmed, which gives 10204.
    EXPECT_EQ(CallField("AddFromRelationWizard", {{"Type", TextValue("Relation")}, {"Name", TextValue("First")}}).error,
              13717);
    EXPECT_EQ(CallField("AddFromRelationWizard", {{"Type", TextValue("Relation")}, {"Name", TextValue(" ")}}).error,
              10204);
    // "Copy" answers the duplicate's id: the last field, named after the source.
    pagetest::PageResult copied = Run("'$c = $Command.Field.Copy " + std::to_string(first->GetID()) + "\n[$c]",
                                      {{"DID", LongValue(library)}});
    EXPECT_EQ(copied.error, 0);
    HDBField* duplicate = ListFields(GetDatabaseInner(library, false)).back();
    EXPECT_EQ(copied.page, "[" + std::to_string(duplicate->GetID()) + "]");
    EXPECT_STREQ(duplicate->GetProperty("Name").AsString(), "First - 1");
    EXPECT_EQ(CallField("Copy 9999").error, 501) << "no such field";

    // The field's rights: set from "Read" and "Write", given to every "UID", removed.
    const std::string where = std::to_string(library) + " " + std::to_string(first->GetID());
    // Read without write is stored as 1, the value LookupTest also uses for a field that may be
    // read but not written.
    EXPECT_EQ(CallField("SetAccess " + where + " \"All\"", {{"Read", LongValue(1)}, {"Write", LongValue(0)}}).error, 0);
    EXPECT_EQ(GetAccess(first)->GetProperty("All").AsInt(), 1);
    EXPECT_EQ(CallField("AddAccess " + where, {{"UID", LongValue(7)}}).error, 0);
    // AddAccess was sent neither "Read" nor "Write", and the user then gets 3.
    EXPECT_EQ(GetAccess(first)->GetValue(7).AsInt(), 3);
    EXPECT_EQ(CallField("DeleteAccess " + where + " 7").error, 0);
    EXPECT_TRUE(GetAccess(first)->GetValue(7).IsEmpty());
    EXPECT_EQ(CallField("SetAccess " + std::to_string(library) + " 9999 \"All\"").error, 501);
}

TEST_F(FieldCommandTest, AddModifyAndDeleteThroughTheModel) {
    // Made first so that the refused case below has a name to collide with.
    Field(T::kString, {{"Name", TextValue("Taken")}});
    // Returns the error code together with the printed page, since the accepted case needs the new
    // ID and the refused ones the code.
    auto add = [&](Arguments args) {
        pagetest::PageResult r = Run("'$a = $Command.Field.Add\n[$a]", [&] {
            args.push_back({"DID", LongValue(library)});
            return args;
        }());
        return std::make_pair(r.error, r.page);
    };
    auto [code, page] = add({{"Type", TextValue("string")}, {"Name", TextValue(" New ")}, {"Size", TextValue("12")}});
    // The test stops if the field was not added, because everything after it works on that field.
    ASSERT_EQ(code, 0);
    HDBField* made = ListFields(inner).back();
    EXPECT_EQ(page, "[" + std::to_string(made->GetID()) + "]");
    EXPECT_STREQ(made->GetProperty("Name").AsString(), "New");
    EXPECT_EQ(made->GetProperty("Size").AsInt(), 12);
    struct Case {
        const char* what;
        Arguments args;
        int32_t code;
    };
    // Each row breaks one rule and is valid otherwise, so the code can be traced to that rule. The
    // name of two spaces counts as empty because names are trimmed.
    const std::vector<Case> refused = {
        {"an unknown type", {{"Type", TextValue("Nope")}, {"Name", TextValue("X")}}, 13702},
        {"an empty name", {{"Type", TextValue("String")}, {"Name", TextValue("  ")}}, 10204},
        {"a name taken", {{"Type", TextValue("String")}, {"Name", TextValue("Taken")}}, 13717},
    };
    for (const Case& c : refused) EXPECT_EQ(add(c.args).first, c.code) << c.what;
    // Through the relation wizard, any other type goes as "Add" does.
    pagetest::PageResult wizard = CallField("AddFromRelationWizard", {{"Type", TextValue("Text")}, {"Name", TextValue("Memo")}});
    EXPECT_EQ(wizard.error, 0);
    EXPECT_EQ(ListFields(inner).back()->GetType(), T::kText);

    // Shared by Modify and both Delete calls. Modify gets a copy, so its extra arguments do not
    // reach Delete.
    const Arguments fid = {{"FID", LongValue(static_cast<int32_t>(made->GetID()))}};
    Arguments modify = fid;
    modify.push_back({"Name", TextValue("Renamed")});
    modify.push_back({"Size", TextValue("7")});
    EXPECT_EQ(CallField("Modify", modify).error, 0);
    // Read through the pointer taken before the call: Modify changes the field in place and does
    // not replace it.
    EXPECT_STREQ(made->GetProperty("Name").AsString(), "Renamed");
    EXPECT_EQ(made->GetProperty("Size").AsInt(), 7);
    EXPECT_EQ(CallField("Modify", {{"FID", LongValue(9999)}, {"Name", TextValue("Y")}}).error, 501);
    // The ID is saved before the deletion, since the field object must not be used after it.
    const uint32_t id = made->GetID();
    EXPECT_EQ(CallField("Delete", fid).error, 0);
    EXPECT_EQ(GetFieldById(inner, static_cast<int32_t>(id)), nullptr);
    // The same request a second time finds no field and fails like any unknown ID.
    EXPECT_EQ(CallField("Delete", fid).error, 501);
}

// ---- Relation lookup buttons and links ----

// This library ("Orders") looks customers up in a second library ("Customers").
class LookupTest : public FieldCommandTest {
protected:
    // The base SetUp has to run first, as it prepares the library that the relations start from.
    // The second library gets four fields to look up by or to read from, and just their IDs are
    // kept. The program name set last is what the expected links begin with.
    void SetUp() override {
        FieldCommandTest::SetUp();
        HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
        entry->SetProperty("Name", "Customers");
        customers = static_cast<int32_t>(entry->GetID());
        HObject* c = CreateDatabaseInner(entry);
        cCode = Id(Field(T::kString, {}, c));
        cName = Id(Field(T::kString, {}, c));
        cDay = Id(Field(T::kDate, {}, c));
        cSpan = Id(Field(T::kTimeSpan, {}, c));
        process.server.SetProgramFileName("/cgi-bin/db");
    }
    static int32_t Id(HObject* o) { return static_cast<int32_t>(o->GetID()); }
    // A key field of this library, a relation on it and lookup fields of the types reading rfid.
    int32_t Relate(HDBField* key, int32_t rfid, const char* name, int32_t searchLookup, std::vector<HDBField*> lookups,
                   int32_t lookupSource) {
        // The relation comes first because each lookup field is tied to its ID. searchLookup
        // chooses between the plain button (0) and the search button (1). The last two flags, both
        // 1 here, are told apart in LinksOnRecordPagesAndLists.
        const int32_t id = CreateFieldRelation(name, library, Id(key), customers, rfid, searchLookup, 1, 1);
        for (HDBField* l : lookups) SetFieldLookup(library, Id(l), id, lookupSource);
        return id;
    }
    // The rest is pasted directly after "$k", so it must begin with a space. Besides returning the
    // page, this checks that the call raised no error and that the HTML parses cleanly.
    std::string Buttons(HDBField* key, const std::string& rest = "") {
        pagetest::PageResult r = CallField("ViewLookupButton $k" + rest, {{"k", Object(key)}});
        EXPECT_EQ(r.error, 0);
        EXPECT_EQ(fieldtest::ParserErrors(r.page, program), "") << r.page;
        return r.page;
    }
    int32_t customers = 0, cCode = 0, cName = 0, cDay = 0, cSpan = 0;
};

// What the key field says of its lookup, after its buttons: the search window's choice fills
// the form, or the button after a typed key; saving with a typed key fills nothing.
// （検索）で選んだレコードから値が入ります。キーを入力して保存するだけでは入りません。
const std::string kSearchHint = std::string("<span class=\"tv-lookuphint\">") +
                                "\x81\x69\x8C\x9F\x8D\xF5\x81\x6A\x82\xC5\x91\x49\x82\xF1\x82\xBE\x83\x8C\x83\x52\x81\x5B\x83\x68\x82\xA9\x82\xE7" "\x92\x6C\x82\xAA\x93\xFC\x82\xE8\x82\xDC\x82\xB7\x81\x42\x83\x4C\x81\x5B\x82\xF0\x93\xFC\x97\xCD\x82\xB5\x82\xC4" "\x95\xDB\x91\xB6\x82\xB7\x82\xE9\x82\xBE\x82\xAF\x82\xC5\x82\xCD\x93\xFC\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81\x42" + "</span>";
// キーを入力してボタンを押すと値が入ります。キーを入力して保存するだけでは入りません。
const std::string kButtonHint = std::string("<span class=\"tv-lookuphint\">") +
                                "\x83\x4C\x81\x5B\x82\xF0\x93\xFC\x97\xCD\x82\xB5\x82\xC4\x83\x7B\x83\x5E\x83\x93\x82\xF0\x89\x9F\x82\xB7\x82\xC6" "\x92\x6C\x82\xAA\x93\xFC\x82\xE8\x82\xDC\x82\xB7\x81\x42\x83\x4C\x81\x5B\x82\xF0\x93\xFC\x97\xCD\x82\xB5\x82\xC4" "\x95\xDB\x91\xB6\x82\xB7\x82\xE9\x82\xBE\x82\xAF\x82\xC5\x82\xCD\x93\xFC\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81\x42" + "</span>";

TEST_F(LookupTest, ButtonsByRelationKindRightsAndFormView) {
    HDBField* key = Field(T::kString);
    HDBField* name = Field(T::kString);
    // The relation's name holds a quote and angle brackets, which must arrive escaped in the
    // button's value.
    const int32_t plain = Relate(key, cCode, "Cust<\"omer\">", 0, {name}, cName);
    const std::string c = std::to_string(customers), k = std::to_string(key->GetID()), p = std::to_string(plain);
    const std::string submit =
        "&nbsp;<input type=\"submit\" Name=\"RL" + p + "\" value=\"Cust&lt;&quot;omer&quot;&gt;\">" + kButtonHint;
    EXPECT_EQ(Buttons(key), submit);
    // "all" in place of a form view ID means the same as leaving it out.
    EXPECT_EQ(Buttons(key, " \"all\""), submit);
    // A second argument of "plain" changes the input's type from submit to button and leaves the
    // rest alone.
    EXPECT_EQ(Buttons(key, " \"\" \"plain\""),
              "&nbsp;<input type=\"button\" Name=\"RL" + p + "\" value=\"Cust&lt;&quot;omer&quot;&gt;\">" + kButtonHint);
    EXPECT_EQ(Buttons(name), "") << "a lookup field is no key";
    // A plain text where the field belongs gives an empty page.
    EXPECT_EQ(CallField("ViewLookupButton \"x\"").page, "");

    // With a form view: only its lookup fields count.
    HDBFormView* view = GetOrCreateFormViews(inner)->NewFormView();
    // The view starts with the key field alone, so the relation has no lookup field in it until
    // the name field is added further down.
    GetFieldIDList(view)->Add(LongValue(Id(key)));
    const std::string v = std::to_string(view->GetID());
    EXPECT_EQ(Buttons(key, " " + v), "") << "the lookup field lies outside the form view";
    GetFieldIDList(view)->Add(LongValue(Id(name)));
    EXPECT_EQ(Buttons(key, " " + v), submit);
    EXPECT_EQ(CallField("ViewLookupButton $k 9999", {{"k", Object(key)}}).error, 501);

    // Lookup fields the user may read but not write: neither a button nor a link.
    GetOrCreateAccess(name)->SetProperty("All", LongValue(1));
    EXPECT_EQ(Buttons(key), "");
    // A Relation lookup field among them: the link to the related library.
    HDBField* reference = Field(T::kRelation);
    SetFieldLookup(library, Id(reference), plain, cName);
    // The link goes to the related library, not to this one, and stands without a button or hint
    // because the name field is still read-only.
    EXPECT_EQ(Buttons(key), "&nbsp;<a href=\"/cgi-bin/db?page=DBView&amp;DID=" + c + "\" target=\"_blank\">[\x8E\x51\x8F\xC6]</a>");
    // A writable lookup field after it still gives the button.
    HDBField* later = Field(T::kString);
    SetFieldLookup(library, Id(later), plain, cName);
    // One writable lookup field is enough: the button replaces the link, although the read-only
    // and the Relation field are still there.
    EXPECT_EQ(Buttons(key), submit);
    // An unreadable source field does not count.
    GetOrCreateAccess(GetFieldById(GetDatabaseInner(customers, true), cName))->SetProperty("All", LongValue(2));
    EXPECT_EQ(Buttons(key), "");
}

TEST_F(LookupTest, SearchLookupKindsByKeyType) {
    struct Case {
        T type;
        Settings settings;
        int32_t rfid;
        const char* kind;
    };
    // The last column is the word handed to openSearchLookup. It depends on how the key is entered
    // as well as on its type: a date typed as text gives "text", the same date in lists gives
    // "datetime".
    const std::vector<Case> cases = {
        {T::kString, {}, cCode, "value"},
        {T::kTimeSpan, {}, cSpan, "timespan"},
        {T::kDate, {{"Text", LongValue(1)}}, cDay, "text"},
        {T::kDate, {}, cDay, "datetime"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets a key of its own, so the output holds one button and not those of earlier
        // relations.
        HDBField* key = Field(c.type, c.settings);
        HDBField* lookup = Field(T::kString);
        // The counter gives each relation its own name, S1 to S4, which is also the label on the
        // button.
        const int32_t id = Relate(key, c.rfid, ("S" + std::to_string(++n)).c_str(), 1, {lookup}, cName);
        // The search button is named with "SL" instead of "RL", has no space before it and carries
        // the other hint. Its call passes the related library, the relation, the key field and the
        // kind, in that order.
        EXPECT_EQ(Buttons(key), "<input type=\"button\" Name=\"SL" + std::to_string(id) + "\" value=\"S" +
                                    std::to_string(n) + "(\x8C\x9F\x8D\xF5)\" onclick=\"javascript:openSearchLookup( " +
                                    std::to_string(customers) + ", " + std::to_string(id) + ", " +
                                    std::to_string(key->GetID()) + ", '" + c.kind + "' );\">" + kSearchHint)
            << c.kind;
    }
}

TEST_F(LookupTest, LinksOnRecordPagesAndLists) {
    HDBField* key = Field(T::kString);
    // The last two flags differ between the relations: 1, 0 shows the link on the record page, 0,
    // 1 in lists. Both share a key, so each call below must pick out one of them.
    const int32_t onPage = CreateFieldRelation("Page", library, Id(key), customers, cCode, 0, 1, 0);
    const int32_t inList = CreateFieldRelation("List", library, Id(key), customers, cCode, 1, 0, 1);
    // Builds the expected link. It carries this library, record 12 and the relation; the target
    // page is DBRecord or DBSearchResult depending on where the link stands.
    auto link = [&](const char* page, int32_t relation, const char* name) {
        return "&nbsp;<a href=\"/cgi-bin/db?page=" + std::string(page) + "&amp;did=" + std::to_string(library) +
               "&amp;rid=12&amp;rlid=" + std::to_string(relation) +
               "\" target=\"_blank\"><img border=\"0\" src=\"/img/tv_relation20.gif\" align=\"absMiddle\"><span "
               "style=\"font-weight:normal;font-size:80%\">" +
               name + "</span></a>";
    };
    // "IMG_PATH" supplies the start of the image's address, "/img" in the expected link.
    auto links = [&](const std::string& rest) {
        pagetest::PageResult r =
            CallField("ViewLookupLink $k 12" + rest, {{"k", Object(key)}, {"IMG_PATH", TextValue("/img")}});
        EXPECT_EQ(r.error, 0);
        EXPECT_EQ(fieldtest::ParserErrors(r.page, program), "") << r.page;
        return r.page;
    };
    // The argument after the record ID tells where the link is shown: 0 for a record page, 1 for a
    // list.
    EXPECT_EQ(links(" 0"), link("DBRecord", onPage, "Page"));
    EXPECT_EQ(links(" 1"), link("DBSearchResult", inList, "List"));
    // A further, non-empty argument turns the link off even though the relation would show it.
    EXPECT_EQ(links(" 1 \"x\""), "") << "suppressed";
    // As with the buttons, a text in place of the field gives an empty page.
    EXPECT_EQ(CallField("ViewLookupLink \"k\" 12 0").page, "");
}

}  // namespace
