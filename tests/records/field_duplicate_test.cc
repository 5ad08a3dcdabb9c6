// Duplicating a field on a real library store with the calculators installed: the settings each
// type's copier carries over, the name, the flags, the places in views and form views, the
// refusals, a Relation field's link, and a calculated duplicate computed for the records already
// there.
#include "records/field_duplicate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "model/access.h"
#include "model/fields.h"
#include "model/form_views.h"
#include "model/index_rebuild.h"
#include "model/library_root.h"
#include "model/lookup.h"
#include "model/records.h"
#include "model/relations.h"
#include "model/views.h"
#include "query/calculators.h"
#include "tests/records/replace_fixture.h"
#include "tests/support/raised_code.h"

namespace {

using Settings = std::vector<std::pair<const char*, HValue>>;

// The tests share one path: a source field is built through AddField, DuplicateField is called
// with the library id and the field id, and the copy is looked up again by the id that call
// returns. Ids are kept instead of pointers, so each check reads what the library holds at that
// moment.
class FieldDuplicateTest : public ReplaceTest {
protected:
    // The settings are written without regard to the type, which lets a test put "Cols" on a
    // String field and then check that the copier leaves it behind. They are applied after the
    // name, so a "Name" pair among them would replace the name argument.
    int32_t AddField(FieldType type, const char* name, const Settings& settings = {}) {
        HDBField* field = CreateField(Inner(), type);
        field->SetProperty("Name", name);
        for (const auto& s : settings) field->SetProperty(s.first, s.second);
        return Number(field);
    }
    // Views and form views both keep their field ids in the child list "FIDs", so one helper reads
    // either kind of owner, and list order survives for the position checks.
    std::vector<int32_t> Ids(HObject* owner) { return Ints(owner->GetObject("FIDs")); }
    static std::vector<int32_t> Ints(HObject* values) {
        std::vector<int32_t> out;
        // When AsVector gives null the result is an empty vector instead of a failure, so a
        // comparison with a non-empty list still reports a missing child.
        if (HVector* list = AsVector(values))
            for (int32_t i = 0; i < list->GetCount(); ++i) out.push_back(list->GetAt(i).AsInt());
        return out;
    }

    // A TimeCalc field summing the fields ids.
    int32_t TimeSum(const char* name, const std::vector<int32_t>& ids, const Settings& settings = {}) {
        // The settings belong to the field itself, while "CalcType" and "SumFields" belong to the
        // calculator child hanging from it. The ids are not checked here, which is what lets the
        // refusal test pass a String field or an id that no field has.
        const int32_t fid = AddField(FieldType::kTimeCalc, name, settings);
        HDBTimeCalculator* sum = GetOrCreateTimeCalculator(FieldOf(fid));
        sum->SetProperty("CalcType", "Sum");
        HVector* list = AsVector(GetOrCreateChild(sum, "SumFields", "Items"));
        for (int32_t id : ids) list->Add(Long(id));
        return fid;
    }
};

// One row of the settings table. A property in the source list should also stand in one of the two
// name lists, because a property named in neither goes unchecked: copied names must hold the
// source's value, left names must be empty on the copy.
struct CopiedSettings {
    FieldType type;
    Settings source;
    std::vector<const char*> copied;
    std::vector<const char*> left;
};

TEST_F(FieldDuplicateTest, EachTypeCarriesItsOwnSettings) {
    using T = FieldType;
    // The left-behind property is usually one that another type does carry, such as "Size" on a
    // Text field or "Second" on a Date field, so a copier that took everything would fail. The two
    // URL rows differ by a condition instead: "DefaultAlias" goes along when "Alias" is 1 and is
    // dropped when "Alias" is not set.
    const CopiedSettings cases[] = {
        {T::kString, {{"Size", Long(20)}, {"MaxLength", Long(8)}, {"Default", Text("d")}, {"Cols", Long(3)}},
         {"Size", "MaxLength", "Default"}, {"Cols"}},
        {T::kText, {{"Cols", Long(3)}, {"Rows", Long(4)}, {"Default", Text("d")}, {"RichEdit", Long(1)}, {"Size", Long(2)}},
         {"Cols", "Rows", "Default", "RichEdit"}, {"Size"}},
        {T::kNumber,
         {{"Decimal", Long(2)}, {"Min", Long(1)}, {"Max", Long(9)}, {"Default", Long(5)}, {"Unit", Text("kg")},
          {"UnitPos", Long(1)}, {"Comma", Long(1)}, {"Minus", Text("Triangle1")}, {"Size", Long(2)}},
         {"Decimal", "Min", "Max", "Default", "Unit", "UnitPos", "Comma", "Minus"}, {"Size"}},
        {T::kURL,
         {{"Size", Long(20)}, {"Default", Text("http://a/")}, {"Alias", Long(1)}, {"DefaultAlias", Text("home")},
          {"OtherWindow", Long(1)}, {"Rows", Long(2)}},
         {"Size", "Default", "Alias", "DefaultAlias", "OtherWindow"}, {"Rows"}},
        {T::kURL, {{"DefaultAlias", Text("home")}}, {}, {"DefaultAlias"}},
        {T::kBoolean, {{"Default", Long(1)}, {"Size", Long(2)}}, {"Default"}, {"Size"}},
        {T::kDate, {{"Current", Long(1)}, {"Text", Long(1)}, {"ViewFormat", Text("f")}, {"Second", Long(1)}},
         {"Current", "Text", "ViewFormat"}, {"Second"}},
        {T::kTime, {{"Second", Long(1)}, {"Current", Long(1)}, {"ViewFormat", Text("f")}, {"Text", Long(1)}, {"Size", Long(2)}},
         {"Second", "Current", "ViewFormat", "Text"}, {"Size"}},
        {T::kDateTime,
         {{"Second", Long(1)}, {"Current", Long(1)}, {"Text", Long(1)}, {"ViewFormat", Text("f")}, {"Size", Long(2)}},
         {"Second", "Current", "Text", "ViewFormat"}, {"Size"}},
        {T::kFile, {{"Ext", Text("pdf")}, {"Inline", Long(1)}, {"Size", Long(2)}}, {"Ext", "Inline"}, {"Size"}},
        {T::kImage, {{"Size", Long(20)}, {"Ext", Text("png")}, {"Inline", Long(1)}}, {"Size", "Ext"}, {"Inline"}},
        {T::kCalc,
         {{"Decimal", Long(2)}, {"Unit", Text("yen")}, {"UnitPos", Long(1)}, {"Comma", Long(1)}, {"Minus", Text("m")},
          {"Min", Long(1)}},
         {"Decimal", "Unit", "UnitPos", "Comma", "Minus"}, {"Min"}},
        {T::kNumbering,
         {{"Prefix", Text("A-")}, {"Suffix", Text("-Z")}, {"ZeroSuppress", Long(1)}, {"Start", Long(7)},
          {"Decimal", Long(2)}},
         {"Prefix", "Suffix", "ZeroSuppress", "Start"}, {"Decimal"}},
        {T::kTimeSpan,
         {{"UnitDay", Long(1)}, {"UnitHour", Long(1)}, {"UnitMinute", Long(1)}, {"UnitSecond", Long(1)},
          {"Default", Long(60)}, {"ViewFormat", Text("f")}, {"Second", Long(1)}},
         {"UnitDay", "UnitHour", "UnitMinute", "UnitSecond", "Default", "ViewFormat"}, {"Second"}},
    };
    // The fields of earlier rows stay in the library and the sources all share the name "Source",
    // so the rows can only be told apart by id.
    for (const CopiedSettings& c : cases) {
        const int32_t source = AddField(c.type, "Source", c.source);
        const int32_t copy = DuplicateField(library, source);
        HDBField* made = FieldOf(copy);
        // The checks below dereference the copy, so a missing one has to end the test here.
        ASSERT_NE(made, nullptr);
        // The type name alone would not tell the two URL rows apart, hence the copy's id in the
        // label.
        const std::string label = std::string(FieldTypeName(c.type)) + " " + std::to_string(copy);
        EXPECT_EQ(made->GetType(), c.type) << label;
        // The expected value is read from the source field and not from the row, so the row needs
        // to give each value just once.
        for (const char* name : c.copied)
            EXPECT_EQ(made->GetProperty(name), FieldOf(source)->GetProperty(name)) << label << " " << name;
        for (const char* name : c.left) EXPECT_TRUE(made->GetProperty(name).IsEmpty()) << label << " " << name;
    }
}

TEST_F(FieldDuplicateTest, NameCommentFlagsAndRights) {
    const int32_t price = AddField(FieldType::kString, "Price", {{"Comment", Text("c")}, {"NotReuse", Long(1)}});
    const int32_t price1 = AddField(FieldType::kString, "Price - 1");
    // The order of these calls matters. "Price" and "Price - 1" exist, so the first free number is
    // 2. The next call starts from "Price - 1", cuts it back to "Price", finds 1 and 2 taken and
    // ends at 3.
    EXPECT_STREQ(FieldOf(DuplicateField(library, price))->GetProperty("Name").AsString(), "Price - 2");
    EXPECT_STREQ(FieldOf(DuplicateField(library, price1))->GetProperty("Name").AsString(), "Price - 3")
        << "the trailing number is dropped first, then the first free one taken";
    // A String field carries both the comment and the reuse flag, which makes it the counterpart
    // to the Boolean and calculated fields below.
    const int32_t copy = DuplicateField(library, price);
    EXPECT_STREQ(FieldOf(copy)->GetProperty("Comment").AsString(), "c");
    EXPECT_EQ(FieldOf(copy)->GetProperty("NotReuse").AsInt(), 1);

    // Required and reuse flags per type: a Boolean keeps "NotReuse" but never "Necessary", a
    // calculated field neither.
    const int32_t flag = AddField(FieldType::kBoolean, "Flag", {{"Necessary", Long(1)}, {"NotReuse", Long(1)}});
    const int32_t flagCopy = DuplicateField(library, flag);
    EXPECT_TRUE(FieldOf(flagCopy)->GetProperty("Necessary").IsEmpty());
    EXPECT_EQ(FieldOf(flagCopy)->GetProperty("NotReuse").AsInt(), 1);
    const int32_t calc = AddField(FieldType::kCalc, "Calc", {{"Necessary", Long(1)}, {"NotReuse", Long(1)}});
    const int32_t calcCopy = DuplicateField(library, calc);
    EXPECT_TRUE(FieldOf(calcCopy)->GetProperty("Necessary").IsEmpty());
    EXPECT_TRUE(FieldOf(calcCopy)->GetProperty("NotReuse").IsEmpty());

    // The rights travel with the field; the content root is stamped.
    GetOrCreateAccess(FieldOf(price))->SetProperty("All", Long(1));
    // The earlier duplications may already have stamped the root, so the time is set back to 1
    // first. Finding kModelNow afterwards then proves that this one call wrote it.
    Inner()->SetProperty("MTime", Stamp(1));
    const int32_t guarded = DuplicateField(library, price);
    // The copy must have an access object of its own before its "All" right can be read.
    ASSERT_NE(GetAccess(FieldOf(guarded)), nullptr);
    EXPECT_EQ(GetAccess(FieldOf(guarded))->GetProperty("All").AsInt(), 1);
    EXPECT_EQ(Inner()->GetProperty("MTime"), Stamp(kModelNow));
}

TEST_F(FieldDuplicateTest, ListsNumberingUserUrlAndThumbnail) {
    // The choices of a Select field sit in a child list and not in properties, so the copier has
    // to rebuild that list on the duplicate.
    const int32_t select = AddField(FieldType::kSelect, "Pick", {{"Default", Text("b")}});
    HVector* options = AsVector(GetOrCreateChild(FieldOf(select), "Options", "Items"));
    for (const char* o : {"a", "b", "c"}) options->Add(Text(o));
    HVector* copied = AsVector(FieldOf(DuplicateField(library, select))->GetObject("Options"));
    ASSERT_NE(copied, nullptr);
    // The count guards the index below, and count and last entry together show that the list came
    // over whole with "c" still at the end.
    ASSERT_EQ(copied->GetCount(), 3);
    EXPECT_STREQ(copied->GetAt(2).AsString(), "c");

    // The duplicate numbers from the start again, not from the source's counter.
    const int32_t counter = AddField(FieldType::kNumbering, "No", {{"Start", Long(1)}, {"NextNumber", Long(120)}});
    EXPECT_EQ(FieldOf(DuplicateField(library, counter))->GetProperty("NextNumber").AsInt(), 1);

    // A User field older than the last directory connection keeps no users; its default only
    // when it is the logged-in user.
    db->SetProperty("ConnectTime", Stamp(5000));
    // The connection time is 5000 and these fields are stamped 10, so both count as older. "LOGIN"
    // stands for whoever is logged in and survives, while the fixed user id "10" is dropped along
    // with the user list.
    for (const auto& [defaultText, kept] : std::vector<std::pair<const char*, bool>>{{"LOGIN", true}, {"10", false}}) {
        const int32_t user = AddField(FieldType::kUser, "Who", {{"Default", Text(defaultText)}, {"MTime", Stamp(10)}});
        AsVector(GetOrCreateChild(FieldOf(user), "UIDs", "Items"))->Add(Long(10));
        HDBField* made = FieldOf(DuplicateField(library, user));
        // The child list is expected to be absent altogether, not present and empty.
        EXPECT_EQ(made->GetObject("UIDs"), nullptr) << defaultText;
        EXPECT_EQ(!made->GetProperty("Default").IsEmpty(), kept) << defaultText;
        // The duplicate gets the current time and does not inherit the source's stamp of 10.
        EXPECT_EQ(made->GetProperty("MTime"), Stamp(kModelNow));
    }
    // The stamp 9000 lies after the connection time 5000, so this field counts as current. The
    // same default "10" that was dropped in the loop above is now kept, and so is the user list.
    const int32_t current = AddField(FieldType::kUser, "Now", {{"Default", Text("10")}, {"MTime", Stamp(9000)}});
    AsVector(GetOrCreateChild(FieldOf(current), "UIDs", "Items"))->Add(Long(11));
    HDBField* madeCurrent = FieldOf(DuplicateField(library, current));
    ASSERT_NE(AsVector(madeCurrent->GetObject("UIDs")), nullptr);
    EXPECT_EQ(AsVector(madeCurrent->GetObject("UIDs"))->GetAt(0).AsInt(), 11);
    EXPECT_STREQ(madeCurrent->GetProperty("Default").AsString(), "10");

    // A default link whose scheme is not allowed is not carried over.
    const int32_t url = AddField(FieldType::kURL, "Link", {{"Default", Text("javascript:alert(1)")}});
    EXPECT_TRUE(FieldOf(DuplicateField(library, url))->GetProperty("Default").IsEmpty());

    const int32_t image = AddField(FieldType::kImage, "Pic");
    // The thumbnail size is held in a child object, so a copier that went through the image
    // field's own properties alone would lose it.
    HObject* thumbnail = GetOrCreateChild(FieldOf(image), "Thumbnail", "Object");
    thumbnail->SetProperty("Width", Long(64));
    thumbnail->SetProperty("Height", Long(48));
    HObject* copiedThumbnail = FieldOf(DuplicateField(library, image))->GetObject("Thumbnail");
    ASSERT_NE(copiedThumbnail, nullptr);
    EXPECT_EQ(copiedThumbnail->GetProperty("Width").AsInt(), 64);
    EXPECT_EQ(copiedThumbnail->GetProperty("Height").AsInt(), 48);
}

TEST_F(FieldDuplicateTest, JoinsTheViewsAndFormViewsOfItsSource) {
    const int32_t name = AddField(FieldType::kString, "Name");
    const int32_t other = AddField(FieldType::kString, "Other");
    // One view and two form views show the source, while one of each does not. That gives both
    // outcomes for each kind of list: the copy joins where its source is and stays out elsewhere.
    const int32_t shows = CreateView(library, "Shows");
    const int32_t lacks = CreateView(library, "Lacks");
    AddViewColumnById(library, shows, Long(name));
    AddViewColumnById(library, shows, Long(other));
    AddViewColumnById(library, lacks, Long(other));
    const int32_t plain = CreateFormView(library, "Plain");
    const int32_t laidOut = CreateFormView(library, "LaidOut");
    const int32_t without = CreateFormView(library, "Without");
    AddFormViewFields(library, plain, {name});
    AddFormViewFields(library, laidOut, {name});
    AddFormViewFields(library, without, {other});
    // The layout is what sets this form view apart from the plain one. Both hold the same source
    // field, yet a format object for the copy is expected here alone.
    GetFormViewOrThrow(Inner(), laidOut)->SetLayout(1);

    const int32_t copy = DuplicateField(library, name);
    HDBViews* views = GetViews(Inner());
    // The copy goes to the end of the list, after the unrelated field, and not next to its source.
    EXPECT_EQ(Ids(views->GetView(shows)), (std::vector<int32_t>{name, other, copy}));
    EXPECT_EQ(Ids(views->GetView(lacks)), (std::vector<int32_t>{other}));
    EXPECT_EQ(Ids(GetFormViewOrThrow(Inner(), plain)), (std::vector<int32_t>{name, copy}));
    EXPECT_EQ(Ids(GetFormViewOrThrow(Inner(), without)), (std::vector<int32_t>{other}));
    // Without a layout the copy is listed in the form view but gets no format object.
    EXPECT_EQ(GetFormViewOrThrow(Inner(), plain)->GetFieldFormat(copy), nullptr);
    HObject* format = GetFormViewOrThrow(Inner(), laidOut)->GetFieldFormat(copy);
    ASSERT_NE(format, nullptr);
    // The format made for the copy starts with its name part set not to wrap.
    EXPECT_EQ(GetFieldNameFormatObject(format)->GetProperty("NoWrap").AsInt(), 1);

    // A required duplicate stays required and is in every form view, even one without its source.
    const int32_t required = AddField(FieldType::kString, "Must", {{"Necessary", Long(1)}});
    const int32_t requiredCopy = DuplicateField(library, required);
    EXPECT_EQ(FieldOf(requiredCopy)->GetProperty("Necessary").AsInt(), 1);
    for (int32_t formView : {plain, laidOut, without}) {
        const std::vector<int32_t> ids = Ids(GetFormViewOrThrow(Inner(), formView));
        // An exact count of one also catches a duplicate that is added twice, once for being
        // required and once for following its source.
        EXPECT_EQ(std::count(ids.begin(), ids.end(), requiredCopy), 1) << formView;
    }
}

TEST_F(FieldDuplicateTest, RefusesWhatCannotBeCopied) {
    const int32_t span = AddField(FieldType::kTimeSpan, "Span");
    const int32_t text = AddField(FieldType::kString, "Words");
    const int32_t broken = AddField(FieldType::kString, "Broken");
    // CreateField needs a real type, so the unknown type name is written over the stored one
    // afterwards.
    FieldOf(broken)->SetProperty("Type", "NoSuchType");
    const int32_t calc = AddField(FieldType::kCalc, "Calc");
    // "Average" is a calculation that neither the Calc nor the TimeCalc copier accepts, so both
    // fields are refused with the same code.
    GetOrCreateCalculator(FieldOf(calc))->SetProperty("CalcType", "Average");
    const int32_t timeCalcType = AddField(FieldType::kTimeCalc, "TC1");
    GetOrCreateTimeCalculator(FieldOf(timeCalcType))->SetProperty("CalcType", "Average");
    const int32_t noKind = AddField(FieldType::kTimeCalc, "TC2");
    // A String field plus a span has no time kind as its result, which makes the operands
    // themselves the reason for the refusal.
    HDBTimeCalculator* operation = GetOrCreateTimeCalculator(FieldOf(noKind));
    operation->SetProperty("CalcType", "Operation");
    operation->SetProperty("Operand1", Long(text));
    operation->SetProperty("Operand2", Long(span));
    operation->SetProperty("Operator", "Plus");
    // The valid span stands first and the String field second, so the check has to go past the
    // first entry to refuse this sum.
    const int32_t notSpan = TimeSum("TC3", {span, text});
    // No field has the id 9999. A sum that names it is refused with the same code as a request to
    // duplicate field 9999 itself.
    const int32_t gone = TimeSum("TC4", {9999});
    // SetFieldLookup is not called for this field, so it has no relation that a duplicate could
    // follow.
    const int32_t relation = AddField(FieldType::kRelation, "Rel");

    const std::pair<int32_t, HErrorCode> cases[] = {
        {9999, HErrorCode::kObjectMissing},
        {broken, HErrorCode::kFieldTypeUnknown},
        {calc, HErrorCode::kInvalidArgument},
        {timeCalcType, HErrorCode::kInvalidArgument},
        {noKind, HErrorCode::kTimeCalcOperandsNoKind},
        {notSpan, HErrorCode::kTimeCalcSumFieldNotSpan},
        {gone, HErrorCode::kObjectMissing},
        {relation, HErrorCode::kObjectMissing},
    };
    // RaisedCode runs the call and returns the code it raised, so one loop can compare each
    // refusal with its expected code. The field id in the message tells which one failed.
    for (const auto& [fid, code] : cases)
        EXPECT_EQ(RaisedCode([&] { DuplicateField(library, fid); }), Code(code)) << fid;
}

TEST_F(FieldDuplicateTest, CalculatedDuplicateHoldsTheRecomputedValues) {
    const int32_t amount = AddField(FieldType::kNumber, "Num", {{"Decimal", Long(1)}});
    const int32_t doubled = AddField(FieldType::kCalc, "Twice", {{"Decimal", Long(2)}, {"Sort", Long(1)}});
    HDBCalculator* calc = GetOrCreateCalculator(FieldOf(doubled));
    calc->SetProperty("CalcType", "Operation");
    // The definition multiplies a field by a constant: the first operand is a field id, and the
    // second is given in "Number2" with "Operand2" left unset.
    calc->SetProperty("Operand1", Long(amount));
    calc->SetProperty("Number2", Real(2));
    calc->SetProperty("Operator", "Multi");
    // The five records get 1.5, 3.0, 4.5, 6.0 and 7.5, and they exist before the duplication. The
    // copy's values must therefore come from DuplicateField itself, not from a later save of the
    // record.
    for (int32_t i = 1; i <= 5; ++i) CreateRecordInDatabase(Inner(), 0)->SetValue(amount, Real(i * 1.5));

    const int32_t copy = DuplicateField(library, doubled);
    HDBCalculator* copiedCalc = GetCalculator(FieldOf(copy));
    ASSERT_NE(copiedCalc, nullptr);
    // The copied operand still names the original number field, since duplicating a calculated
    // field does not duplicate its inputs.
    EXPECT_EQ(copiedCalc->GetProperty("Operand1").AsInt(), amount);
    EXPECT_EQ(copiedCalc->GetProperty("Number2").AsDouble(), 2.0);
    EXPECT_TRUE(copiedCalc->GetProperty("Operand2").IsEmpty());
    // The records are fetched by number, 1 to 5, in the order in which they were created.
    for (int32_t number = 1; number <= 5; ++number) {
        HObject* record = GetRecord(Inner(), number);
        ASSERT_NE(record, nullptr) << number;
        // The copy's stored value is held against a fresh evaluation of the source's definition,
        // and then against the arithmetic. Record 2 holds 3.0, so its copy must read 2 * 3.0 =
        // 6.0.
        EXPECT_EQ(AsRecord(record)->GetValue(copy),
                  calculators.EvaluateCalc(Inner(), record, doubled)) << number;
        EXPECT_EQ(AsRecord(record)->GetValue(copy).AsDouble(), number * 3.0) << number;
    }
    EXPECT_EQ(FieldOf(copy)->GetProperty("Sort").AsInt(), 1);
    // The copy takes over "Sort", so its index has to cover the five existing records as soon as
    // the duplication returns.
    EXPECT_EQ(IsFieldIndexComplete(Inner(), FieldOf(copy)), 1);
}

TEST_F(FieldDuplicateTest, CalculatorsCarryTheirDefinitions) {
    const int32_t day = AddField(FieldType::kDate, "Day");
    const int32_t span = AddField(FieldType::kTimeSpan, "Span");
    const int32_t a = AddField(FieldType::kNumber, "A");
    const int32_t b = AddField(FieldType::kNumber, "B");

    const int32_t total = AddField(FieldType::kCalc, "Total");
    HDBCalculator* calc = GetOrCreateCalculator(FieldOf(total));
    calc->SetProperty("CalcType", "Sum");
    calc->SetProperty("RoundDown", Long(1));
    HVector* fields = AsVector(GetOrCreateChild(calc, "SumFields", "Items"));
    // The ids are added against their order of creation, so the check for {b, a} would notice a
    // copier that sorted the list.
    fields->Add(Long(b));
    fields->Add(Long(a));
    HDBCalculator* copiedSum = GetCalculator(FieldOf(DuplicateField(library, total)));
    ASSERT_NE(copiedSum, nullptr);
    EXPECT_EQ(copiedSum->GetProperty("RoundDown").AsInt(), 1);
    EXPECT_EQ(Ints(copiedSum->GetObject("SumFields")), (std::vector<int32_t>{b, a}));

    // A date plus a constant span: the constant and the view format go along, "Second" only
    // for a time result and the span units only for a span result.
    Settings timeSettings = {{"ViewFormat", Text("f")}, {"Second", Long(1)}, {"UnitDay", Long(1)}};
    // The same settings are used again for the span sum and the field without a calculator below,
    // so what differs between the copies comes from the kind of result and not from the input.
    const int32_t due = AddField(FieldType::kTimeCalc, "Due", timeSettings);
    HDBTimeCalculator* operation = GetOrCreateTimeCalculator(FieldOf(due));
    operation->SetProperty("CalcType", "Operation");
    operation->SetProperty("Operand1", Long(day));
    // The word "timespan" in place of a field id says that the operand is a constant, here the
    // 3600 in "Const2". "Const1" is filled as well although the first operand is a field, to show
    // that the copier drops a constant that is not in use.
    operation->SetProperty("Operand2", Text("timespan"));
    operation->SetProperty("Const2", Long(3600));
    operation->SetProperty("Const1", Long(7));
    operation->SetProperty("Operator", "Plus");
    HDBField* dueCopy = FieldOf(DuplicateField(library, due));
    HDBTimeCalculator* copiedOperation = GetTimeCalculator(dueCopy);
    ASSERT_NE(copiedOperation, nullptr);
    EXPECT_EQ(copiedOperation->GetProperty("Operand1").AsInt(), day);
    EXPECT_STREQ(copiedOperation->GetProperty("Operand2").AsString(), "timespan");
    EXPECT_EQ(copiedOperation->GetProperty("Const2").AsInt(), 3600);
    EXPECT_TRUE(copiedOperation->GetProperty("Const1").IsEmpty()) << "the first operand is a field";
    EXPECT_STREQ(dueCopy->GetProperty("ViewFormat").AsString(), "f");
    // A date plus a span gives a date, so neither the time setting nor the span unit applies to
    // this copy.
    EXPECT_TRUE(dueCopy->GetProperty("Second").IsEmpty());
    EXPECT_TRUE(dueCopy->GetProperty("UnitDay").IsEmpty());

    // Summing a span field gives a span, so this field can serve as an input to the next sum.
    const int32_t spent = TimeSum("Spent", {span}, timeSettings);
    // A TimeCalc field whose result is a span may be summed as well.
    const int32_t spentTwice = TimeSum("Spent2", {spent, span});
    HDBField* spentCopy = FieldOf(DuplicateField(library, spentTwice));
    EXPECT_EQ(Ints(GetTimeCalculator(spentCopy)->GetObject("SumFields")), (std::vector<int32_t>{spent, span}));
    HDBField* spanCopy = FieldOf(DuplicateField(library, spent));
    // With a span as the result, "UnitDay" is carried over where the date result above had dropped
    // it, while "Second" is still left out.
    EXPECT_EQ(spanCopy->GetProperty("UnitDay").AsInt(), 1);
    EXPECT_TRUE(spanCopy->GetProperty("Second").IsEmpty());

    // Without its calculator a TimeCalc duplicate takes nothing of the type, not even the format.
    const int32_t bare = AddField(FieldType::kTimeCalc, "Bare", timeSettings);
    EXPECT_TRUE(FieldOf(DuplicateField(library, bare))->GetProperty("ViewFormat").IsEmpty());
}

TEST_F(FieldDuplicateTest, LookupsFollowTheSourceRelation) {
    // The relation needs a second library: "Customer" here is matched with the related code field,
    // and the related name field is what the lookups show.
    const int32_t customers = Number(MakeLibrary("Customers"));
    HObject* related = GetDatabaseInner(customers, false);
    const int32_t code = Number(CreateField(related, FieldType::kString));
    const int32_t name = Number(CreateField(related, FieldType::kString));
    const int32_t key = AddField(FieldType::kString, "Customer");
    const int32_t shown = AddField(FieldType::kString, "CustomerName");
    const int32_t relation = CreateFieldRelation("Customer", library, key, customers, code, 0, 1, 0);
    SetFieldLookup(library, shown, relation, name);

    HDBField* copy = FieldOf(DuplicateField(library, shown));
    ASSERT_NE(copy->GetLookupRelation(), nullptr);
    // The copy has to point at the very same relation, so ids are compared. "RFID" names the field
    // in the related library, not one in this library.
    EXPECT_EQ(Number(copy->GetLookupRelation()), relation);
    EXPECT_EQ(copy->GetProperty("RFID").AsInt(), name);
    // The key field is one side of the relation but shows nothing through it, so its duplicate
    // must not gain a lookup.
    EXPECT_EQ(FieldOf(DuplicateField(library, key))->GetLookupRelation(), nullptr) << "no lookup to copy";

    // A Relation field: its duplicate shows the same related field through the same relation,
    // linked once, and takes neither the required nor the reuse flag.
    const int32_t shows = AddField(FieldType::kRelation, "Orders", {{"Necessary", Long(1)}, {"NotReuse", Long(1)}});
    SetFieldLookup(library, shows, relation, name);
    const int32_t showsCopy = DuplicateField(library, shows);
    HDBField* relationCopy = FieldOf(showsCopy);
    EXPECT_EQ(relationCopy->GetType(), FieldType::kRelation);
    ASSERT_NE(relationCopy->GetLookupRelation(), nullptr);
    EXPECT_EQ(Number(relationCopy->GetLookupRelation()), relation);
    EXPECT_EQ(relationCopy->GetProperty("RFID").AsInt(), name);
    EXPECT_TRUE(relationCopy->GetProperty("Necessary").IsEmpty());
    EXPECT_TRUE(relationCopy->GetProperty("NotReuse").IsEmpty());
    std::vector<int32_t> linked;
    // The link is also read from the relation's side, because the field and the relation's own
    // list must agree.
    for (HDBField* field : GetFieldRelationById(Inner(), relation)->ListLookupFields()) linked.push_back(Number(field));
    EXPECT_EQ(std::count(linked.begin(), linked.end(), showsCopy), 1) << "the relation lists the duplicate once";
    // The source must still be listed, so the duplicate was added beside it and did not take its
    // place.
    EXPECT_EQ(std::count(linked.begin(), linked.end(), shows), 1);
}

}  // namespace
