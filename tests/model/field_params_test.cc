// Field settings from the field form: every check of the form's arguments from a table of
// argument sets, in the order the form lists them, with nothing stored when one fails; the
// numbering restart rules, time-span units and what a passing set stores.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "model/field_params.h"
#include "model/fields.h"
#include "model/lookup.h"
#include "model/relations.h"
#include "pages/field_form.h"
#include "query/calculators.h"
#include "server/cgi_args.h"
#include "tests/model/model_fixture.h"
#include "tests/support/raised_code.h"

namespace {

using T = FieldType;
using Args = std::vector<std::pair<const char*, std::string>>;

}  // namespace

// Fixture with two libraries, "Main" and "Related", joined by a relation through one String key
// field on each side. Tests make fields in "Main", push form arguments at them through Set and
// look at the error code and at what the field then holds.
class FieldParamsTest : public ModelTest {
protected:
    // The base class is set up first because everything after it creates objects in its model. The
    // relation comes last, since it takes the numbers of both libraries and of both key fields.
    void SetUp() override {
        ModelTest::SetUp();
        users.current = 10;
        related = Number(MakeLibrary("Related"));
        library = Number(MakeLibrary("Main"));
        relKey = Number(CreateField(GetDatabaseInner(related, false), T::kString));
        relDate = Number(CreateField(GetDatabaseInner(related, false), T::kDate));
        // A Relation field in the related library, which the "relation source type" case names as
        // its source and expects to be refused.
        relRelation = Number(CreateField(GetDatabaseInner(related, false), T::kRelation));
        ownKey = Number(CreateField(Inner(), T::kString));
        relation = CreateFieldRelation("R", library, ownKey, related, relKey, 0, 0, 0);
    }
    HObject* Inner() { return GetDatabaseInner(library, false); }
    // Writes the name straight into the property, past the form's checks, so several fields of the
    // library can be called "Old" at once. A test can then tell an untouched field by that name,
    // and by having none of the other settings.
    HDBField* NewField(T type) {
        HDBField* field = CreateField(Inner(), type);
        field->SetProperty("Name", "Old");
        return field;
    }
    // Puts each value in as plain text without parsing it. A name that occurs twice is added
    // twice, which is how a set passes two "OFID" fields.
    static void Fill(HCGIArgs& args, const Args& values) {
        for (const auto& [name, value] : values) args.Add(name).SetValue(TextValue(value.c_str()));
    }
    // Returns the code of the error raised, or 0 when the arguments pass. Reading the settings
    // happens inside the guarded call too, so an error raised there is reported the same way as
    // one from the checks.
    int32_t Set(HDBField* field, T type, const Args& values, bool store = true) {
        HCGIArgs args;
        Fill(args, values);
        return RaisedCode([&] {
            // Both branches take the same arguments. The checking one is for Calc fields, whose
            // accepted settings are not stored through this path.
            if (store)
                SetFieldFromParams(library, Inner()->GetObject("Fields"), *field, static_cast<int32_t>(type),
                                   ReadFieldSettings(args));
            else
                CheckFieldFromParams(library, Inner()->GetObject("Fields"), *field, static_cast<int32_t>(type),
                                     ReadFieldSettings(args));
        });
    }
    std::string R(int32_t fid) { return std::to_string(fid); }

    // Object numbers rather than pointers, because the form arguments and the relation refer to
    // fields and libraries by number. They are 0 until SetUp fills them.
    int32_t related = 0, library = 0, relKey = 0, relDate = 0, relRelation = 0, ownKey = 0, relation = 0;
};

// Several sets hold a second fault further down the form, so the expected code also proves the
// order. With Size "x" and MaxLength "y" the size error must win, and with Min "5", Max "4" and
// Default "x" the reversed range is reported before the bad default.
TEST_F(FieldParamsTest, EveryCheckInTheFormsOrderAndNothingStoredOnFailure) {
    const std::string rl = std::to_string(relation);
    // Some values sit right at a limit. Decimal "11" is refused while "10" passes in the next
    // test; Min "1.005" has three decimals where Decimal allows two; Min, Max and Default all "5"
    // pass, so both ends belong to the range. A Calc operation that names only Operand2 needs a
    // constant for the first operand, hence the missing-constant error.
    struct Case {
        // Labels the case in failure output and also replaces the name "N", so it must differ
        // between passing cases and must not be "Old".
        const char* what;
        T type;
        Args args;
        // The expected error code, where 0 means that the set passes and is stored.
        int32_t code;
    } cases[] = {
        {"empty name", T::kString, {{"Name", " "}}, Code(HErrorCode::kNameEmpty)},
        {"name taken", T::kString, {{"Name", "Old"}}, Code(HErrorCode::kFieldNameTaken)},
        {"size", T::kString, {{"Name", "N"}, {"Size", "x"}, {"MaxLength", "y"}}, Code(HErrorCode::kFieldSizeInvalid)},
        {"max length", T::kString, {{"Name", "N"}, {"Size", "20"}, {"MaxLength", "1.5"}},
         Code(HErrorCode::kFieldMaxLengthInvalid)},
        {"String ok", T::kString, {{"Name", "N"}, {"Size", ""}, {"MaxLength", "-3"}}, 0},
        {"decimal", T::kNumber, {{"Name", "N"}, {"Decimal", "11"}, {"Min", "x"}}, Code(HErrorCode::kDecimalOutOfRange)},
        {"min decimals", T::kNumber, {{"Name", "N"}, {"Decimal", "2"}, {"Min", "1.005"}}, Code(HErrorCode::kNumberMinInvalid)},
        {"max", T::kNumber, {{"Name", "N"}, {"Decimal", "2"}, {"Min", "1.01"}, {"Max", "abc"}},
         Code(HErrorCode::kNumberMaxInvalid)},
        {"min above max", T::kNumber, {{"Name", "N"}, {"Min", "5"}, {"Max", "4"}, {"Default", "x"}},
         Code(HErrorCode::kNumberMinAboveMax)},
        {"default below min", T::kNumber, {{"Name", "N"}, {"Min", "5"}, {"Max", "9"}, {"Default", "4"}},
         Code(HErrorCode::kNumberDefaultInvalid)},
        {"default no number", T::kNumber, {{"Name", "N"}, {"Default", "1e3"}}, Code(HErrorCode::kNumberDefaultInvalid)},
        {"default at both ends", T::kNumber, {{"Name", "N"}, {"Min", "5"}, {"Max", "5"}, {"Default", "5"}}, 0},
        {"URL default", T::kURL, {{"Name", "N"}, {"Default", "javascript:alert(1)"}, {"Size", "x"}},
         Code(HErrorCode::kUrlDefaultNotAllowed)},
        {"choice default", T::kRadio, {{"Name", "N"}, {"Options", "a\r\n\r\nb\n"}, {"Default", "c"}},
         Code(HErrorCode::kChoiceDefaultNotOption)},
        {"choice empty default", T::kSelect, {{"Name", "N"}, {"Options", "a\r\n\r\nb\n"}, {"Default", ""}}, 0},
        {"thumbnail width", T::kFile, {{"Name", "N"}, {"Thumbnail", "1"}, {"Width", "0"}, {"Height", "5"}},
         Code(HErrorCode::kThumbnailSizeInvalid)},
        {"thumbnail height", T::kImage, {{"Name", "N"}, {"Thumbnail", "1"}, {"Width", "5"}, {"Height", "x"}},
         Code(HErrorCode::kThumbnailSizeInvalid)},
        {"calc decimal", T::kCalc, {{"Name", "N"}, {"Decimal", "-1"}, {"CalcType", "Other"}},
         Code(HErrorCode::kDecimalOutOfRange)},
        {"calc constant missing", T::kCalc, {{"Name", "N"}, {"CalcType", "Operation"}, {"Operand2", "7"}},
         Code(HErrorCode::kCalcConstantMissing)},
        {"calc constant no number", T::kCalc, {{"Name", "N"}, {"CalcType", "Operation"}, {"Number1", "x"}},
         Code(HErrorCode::kCalcConstantInvalid)},
        {"calc division by zero", T::kCalc,
         {{"Name", "N"}, {"CalcType", "Operation"}, {"Operand1", "7"}, {"Number2", "0"}, {"Operator", "Div"}},
         Code(HErrorCode::kCalcDivisionByZero)},
        {"calc sum without fields", T::kCalc, {{"Name", "N"}, {"CalcType", "Sum"}}, Code(HErrorCode::kCalcSumFieldsNone)},
        {"calc type", T::kCalc, {{"Name", "N"}, {"CalcType", "Other"}}, Code(HErrorCode::kInvalidArgument)},
        {"numbering start", T::kNumbering, {{"Name", "N"}, {"Start", "0"}}, Code(HErrorCode::kNumberingStartInvalid)},
        {"numbering start text", T::kNumbering, {{"Name", "N"}, {"Start", "abc"}}, Code(HErrorCode::kNumberingStartInvalid)},
        {"numbering start too large", T::kNumbering, {{"Name", "N"}, {"Start", "1000000000"}},
         Code(HErrorCode::kNumberingStartInvalid)},
        {"no unit", T::kTimeSpan, {{"Name", "N"}, {"Unit", "x"}}, Code(HErrorCode::kTimeSpanNoUnit)},
        {"relation definition", T::kRelation, {{"Name", "N"}, {"RLID", "4242"}, {"RFID", R(relKey)}},
         Code(HErrorCode::kObjectMissing)},
        {"relation source", T::kRelation, {{"Name", "N"}, {"RLID", rl}, {"RFID", "4242"}},
         Code(HErrorCode::kRelationFieldSourceMissing)},
        {"relation source type", T::kRelation, {{"Name", "N"}, {"RLID", rl}, {"RFID", R(relRelation)}},
         Code(HErrorCode::kRelationFieldSourceType)},
        {"lookup source type", T::kNumber, {{"Name", "N"}, {"LU", ""}, {"RLID", rl}, {"RFID", R(relDate)}},
         Code(HErrorCode::kLookupSourceType)},
        {"lookup source", T::kString, {{"Name", "N"}, {"LU", ""}, {"RLID", rl}, {"RFID", "4242"}},
         Code(HErrorCode::kLookupSourceMissing)},
        {"type", static_cast<T>(18), {{"Name", "N"}}, Code(HErrorCode::kFieldTypeUnknown)},
    };
    // All cases share one library and their fields stay in it. The "name taken" case depends on
    // this: a field may keep its own name, so the clash comes from the "Old" field that the case
    // before it left behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 18 is no type a field can be created with here, so that case makes a String field and
        // passes 18 only as the requested type.
        HDBField* field = NewField(c.type == static_cast<T>(18) ? T::kString : c.type);
        // Calculators are stored by the calculation library; their settings are checked here.
        const bool store = c.type != T::kCalc;
        // A copy, because the table entry is const and the name is rewritten below. Only the exact
        // value "N" is replaced, so the blank name and "Old" reach the check as written.
        Args args = c.args;
        // Each passing case keeps its own name, so that the next one's name is free.
        for (auto& [name, value] : args)
            if (std::string(name) == "Name" && value == "N") value = c.what;
        // EXPECT rather than ASSERT, so that one wrong case does not hide the results of those
        // after it.
        EXPECT_EQ(Set(field, c.type, args, store), c.code);
        // A passing set has changed the field, so the checks for an untouched field below apply to
        // refused sets alone.
        if (c.code == 0) continue;
        // The name is the first setting checked, so a function that stored each value as soon as
        // it passed would already have overwritten "Old" when a later check failed.
        EXPECT_STREQ(field->GetProperty("Name").AsString(), "Old") << "nothing stored";
        // NewField sets nothing but the name, so a value found in one of these could only come
        // from the refused call. For the Calc cases this shows that checking alone writes nothing.
        for (const char* name : {"Size", "Decimal", "Options", "Default", "Start", "RFID"})
            EXPECT_TRUE(field->GetProperty(name).IsEmpty()) << name;
        // The thumbnail and the lookup relation are held as objects rather than plain values, so
        // they are looked for separately.
        EXPECT_EQ(field->GetObject("Thumbnail"), nullptr);
        EXPECT_EQ(field->GetLookupRelation(), nullptr);
    }
}

TEST_F(FieldParamsTest, WhatPassingSetsStore) {
    HDBField* number = NewField(T::kNumber);
    ASSERT_EQ(Set(number, T::kNumber,
                  {{"Name", " Price "}, {"Comment", "c"}, {"Decimal", "2"}, {"Min", "1.01"}, {"Max", ""},
                   {"Default", "1.01"}, {"Unit", ""}, {"UnitText", "yen"}, {"Necessary", "1"}}),
              0);
    // The blanks around " Price " are cut off before the name is stored.
    EXPECT_STREQ(number->GetProperty("Name").AsString(), "Price");
    // Min and Default are both 1.01, which fits the two decimals allowed and again shows that a
    // default may equal the minimum.
    EXPECT_EQ(number->GetProperty("Min").AsDouble(), 1.01);
    EXPECT_TRUE(number->GetProperty("Max").IsEmpty());
    // The text typed in "UnitText" is stored under "Unit"; the field keeps the unit itself, not
    // which input it came from.
    EXPECT_STREQ(number->GetProperty("Unit").AsString(), "yen");
    EXPECT_EQ(number->GetProperty("Necessary").AsInt(), 1);

    HDBField* radio = NewField(T::kRadio);
    ASSERT_EQ(Set(radio, T::kRadio, {{"Name", "Choice"}, {"Options", "a\r\n\r\nb\n"}, {"Default", "b"}}), 0);
    HVector* options = AsVector(radio->GetObject("Options"));
    // Stops the test here if no list was stored, since the next lines use the pointer.
    ASSERT_NE(options, nullptr);
    // The option text has a blank line between "a" and "b" and a line break at the end. Neither
    // yields an option, and both CR LF and a lone LF end a line, so two remain.
    ASSERT_EQ(options->GetCount(), 2);
    EXPECT_STREQ(options->GetAt(1).AsString(), "b");

    HDBField* span = NewField(T::kTimeSpan);
    // Set beforehand to show that saving replaces the units as a whole: "hm" turns on hours and
    // minutes and must also clear the day left from earlier settings.
    span->SetProperty("UnitDay", Long(1));
    ASSERT_EQ(Set(span, T::kTimeSpan,
                  {{"Name", "Span"}, {"Unit", "hm"}, {"DefaultMinute", "2"}, {"DefaultHour", "1"}, {"DefaultDay", ""}}),
              0);
    EXPECT_EQ(span->GetProperty("UnitHour").AsInt(), 1);
    EXPECT_EQ(span->GetProperty("UnitMinute").AsInt(), 1);
    EXPECT_TRUE(span->GetProperty("UnitDay").IsEmpty());
    EXPECT_TRUE(span->GetProperty("UnitSecond").IsEmpty());
    // The default is stored as one number of seconds: 1 hour is 3600 and 2 minutes are 120, which
    // makes 3720. The order of the arguments does not matter, as minutes are given before hours
    // here.
    EXPECT_EQ(span->GetProperty("Default").AsInt(), 3720);

    HDBField* file = NewField(T::kFile);
    ASSERT_EQ(Set(file, T::kFile, {{"Name", "File"}, {"Thumbnail", "1"}, {"Width", "80"}, {"Height", "60"}}), 0);
    ASSERT_NE(file->GetObject("Thumbnail"), nullptr);
    EXPECT_EQ(file->GetObject("Thumbnail")->GetProperty("Height").AsInt(), 60);
    // Saving the same name again on the same field is no clash. Without the thumbnail switched on,
    // the stored thumbnail object is removed, not just left unused.
    ASSERT_EQ(Set(file, T::kFile, {{"Name", "File"}, {"Thumbnail", ""}}), 0);
    EXPECT_EQ(file->GetObject("Thumbnail"), nullptr);

    HDBField* lookup = NewField(T::kString);
    // A String field may look up a Date field, whereas the table above has a Number field refused
    // for the same source. What is allowed depends on the pair of types.
    ASSERT_EQ(Set(lookup, T::kString,
                  {{"Name", "Looked up"}, {"LU", ""}, {"RLID", std::to_string(relation)}, {"RFID", R(relDate)}}),
              0);
    EXPECT_EQ(lookup->GetProperty("RFID").AsInt(), relDate);
    EXPECT_NE(lookup->GetLookupRelation(), nullptr);
    // The same field is saved again without the lookup arguments, which must undo the relation
    // stored just before.
    ASSERT_EQ(Set(lookup, T::kString, {{"Name", "Looked up"}}), 0);
    EXPECT_EQ(lookup->GetLookupRelation(), nullptr) << "without LU the lookup is off";

    HDBField* boolean = NewField(T::kBoolean);
    // "Necessary" is sent but not kept for a Boolean field, while "NotReuse" from the same set is,
    // so the type decides which of the common settings apply.
    ASSERT_EQ(Set(boolean, T::kBoolean, {{"Name", "Flag"}, {"Necessary", "1"}, {"NotReuse", "1"}}), 0);
    EXPECT_TRUE(boolean->GetProperty("Necessary").IsEmpty());
    EXPECT_EQ(boolean->GetProperty("NotReuse").AsInt(), 1);

    // Calculations: accepted sets, checked only.
    HDBField* calc = NewField(T::kCalc);
    // The constant 0 is accepted here because the operator is Plus; only Div refuses it. The last
    // set uses the highest Decimal, 10, with a constant of exactly ten decimals. One field and the
    // name "C" serve for all three, as nothing is stored.
    for (const Args& args : std::vector<Args>{
             {{"Name", "C"}, {"CalcType", "Operation"}, {"Operand1", "7"}, {"Number2", "0"}, {"Operator", "Plus"}},
             {{"Name", "C"}, {"CalcType", "Sum"}, {"OFID", "7"}, {"OFID", "8"}},
             {{"Name", "C"}, {"Decimal", "10"}, {"CalcType", "Operation"}, {"Number1", "0.0000000001"}, {"Operand2", "7"}}})
        EXPECT_EQ(Set(calc, T::kCalc, args, false), 0);
}

// TimeCalc: the operands must give a result kind, each constant is read as the typed value the
// request's intake (and so the template variables) hold, a sum takes only time spans, and the
// display settings follow the result kind.
TEST_F(FieldParamsTest, TimeCalcOperandsConstantsAndSums) {
    // Created on the first run of this test and never deleted, so what it sets up lasts until the
    // process ends and is not set up twice.
    static auto* calculatorClasses = new HDBCalculatorRegistrars;
    (void)calculatorClasses;
    // Only the numbers are kept, since operands name a field by its number; the field is fetched
    // again by that number to rename it.
    const int32_t day = Number(NewField(T::kDate));
    GetFieldById(Inner(), day)->SetProperty("Name", "Day");
    const int32_t span = Number(NewField(T::kTimeSpan));
    GetFieldById(Inner(), span)->SetProperty("Name", "Span");
    // Typed as the request's intake types them: "da." dates, "tm." times, integers as longs.
    auto set = [&](HDBField* field, const Args& values) {
        // The fixture's own Set would not do here: it fills in plain text, while a constant has to
        // carry its date or time type when the settings are read.
        HCGIArgs args;
        // Parse turns "da.2024.1.1" into a date value, while "2024/01/02" is not taken as one,
        // which is what the untyped-text case relies on.
        for (const auto& [name, text] : values)
            args.Add(name).GetValue().Parse(text.c_str(), static_cast<int32_t>(text.size()));
        return RaisedCode([&] {
            SetFieldFromParams(library, Inner()->GetObject("Fields"), *field, static_cast<int32_t>(T::kTimeCalc),
                               ReadFieldSettings(args));
        });
    };
    const std::string d = R(day), s = R(span);
    // An "Operation" set named name.
    auto with = [&](Args more, const char* name = "TC") {
        // The two common arguments come first and the caller's follow. The default name "TC" can
        // be shared by all refused sets because none of them is stored, but a set that passes
        // needs a name of its own.
        Args all = {{"Name", name}, {"CalcType", "Operation"}};
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // The span limit is that of a 32-bit number of seconds: 24856 days are 2,147,558,400 seconds,
    // above 2,147,483,647, while 24855 days would still fit. The digit in a constant's name picks
    // the operand, so "ConstDay2" does not help a time span that stands first. Date minus date is
    // a valid pair giving a time span, so that case gets past the operands and fails on its unit.
    struct Case {
        const char* what;
        Args args;
        int32_t code;
    } cases[] = {
        {"date plus date", with({{"Operand1", d}, {"Operand2", d}, {"Operator", "Plus"}}),
         Code(HErrorCode::kTimeCalcOperandsNoKind)},
        {"no kind of that name", with({{"Operand1", "week"}, {"Operand2", "timespan"}, {"Operator", "Plus"}}),
         Code(HErrorCode::kTimeCalcOperandsNoKind)},
        {"date span first", with({{"Operand1", "datespan"}, {"Operand2", d}, {"Operator", "Plus"}}),
         Code(HErrorCode::kTimeCalcOperandsNoKind)},
        {"no such day", with({{"Operand1", "date"}, {"Const1", "da.2023.2.29"}, {"Operand2", "timespan"},
                              {"ConstHour2", "1"}, {"Operator", "Plus"}}),
         Code(HErrorCode::kTimeCalcConstantInvalid)},
        {"a date as untyped text", with({{"Operand1", "date"}, {"Const1", "2024/01/02"}, {"Operand2", "timespan"},
                                         {"ConstHour2", "1"}, {"Operator", "Plus"}}),
         Code(HErrorCode::kTimeCalcConstantInvalid)},
        {"a date for a time", with({{"Operand1", "time"}, {"Const1", "da.2024.1.2"}, {"Operand2", "timespan"},
                                    {"ConstHour2", "1"}, {"Operator", "Plus"}}),
         Code(HErrorCode::kTimeCalcConstantInvalid)},
        {"span part no integer", with({{"Operand1", d}, {"Operand2", "timespan"}, {"ConstHour2", "1.5"}, {"Operator", "Plus"}}),
         Code(HErrorCode::kTimeCalcSpanConstantInvalid)},
        {"span parts all empty", with({{"Operand1", d}, {"Operand2", "timespan"}, {"ConstHour2", ""}, {"Operator", "Plus"}}),
         Code(HErrorCode::kTimeCalcSpanConstantInvalid)},
        {"span of the first operand", with({{"Operand1", "timespan"}, {"ConstDay2", "1"}, {"Operand2", s},
                                            {"Operator", "Plus"}, {"Unit", "d"}}),
         Code(HErrorCode::kTimeCalcSpanConstantInvalid)},
        {"span beyond a long", with({{"Operand1", d}, {"Operand2", "timespan"}, {"ConstDay2", "24856"}, {"Operator", "Plus"}}),
         Code(HErrorCode::kTimeCalcSpanConstantInvalid)},
        {"negative months", with({{"Operand1", d}, {"Operand2", "datespan"}, {"ConstMonth2", "-1"}, {"Operator", "Plus"}}),
         Code(HErrorCode::kTimeCalcDateSpanInvalid)},
        {"span result without unit", with({{"Operand1", d}, {"Operand2", d}, {"Operator", "Minus"}, {"Unit", "x"}}),
         Code(HErrorCode::kTimeSpanNoUnit)},
        {"sum of a missing field", {{"Name", "TC"}, {"CalcType", "Sum"}, {"OFID", "4242"}, {"Unit", "s"}},
         Code(HErrorCode::kObjectMissing)},
        {"sum of a date", {{"Name", "TC"}, {"CalcType", "Sum"}, {"OFID", s}, {"OFID", d}, {"Unit", "s"}},
         Code(HErrorCode::kTimeCalcSumFieldNotSpan)},
        {"sum of nothing", {{"Name", "TC"}, {"CalcType", "Sum"}, {"Unit", "s"}}, Code(HErrorCode::kCalcSumFieldsNone)},
        {"calc type", {{"Name", "TC"}, {"CalcType", "Other"}}, Code(HErrorCode::kInvalidArgument)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new field for each case, so that nothing from an earlier case can be mistaken for
        // something this one stored.
        HDBField* field = NewField(T::kTimeCalc);
        EXPECT_EQ(set(field, c.args), c.code);
        EXPECT_STREQ(field->GetProperty("Name").AsString(), "Old") << "nothing stored";
        EXPECT_EQ(field->GetObject("TimeCalc"), nullptr);
    }

    // A date plus a date span: the day keeps no constant, the span's text is stored, and a
    // date result keeps neither seconds nor units.
    HDBField* due = NewField(T::kTimeCalc);
    // Planted so that the check below can tell a cleared unit from one that was never set.
    due->SetProperty("UnitDay", Long(1));
    ASSERT_EQ(set(due, with({{"Operand1", d}, {"Const1", "da.2024.1.1"}, {"Operand2", "datespan"},
                             {"ConstYear2", ""}, {"ConstMonth2", "1"}, {"ConstDay2", "15"}, {"Operator", "Plus"},
                             {"Second", "1"}, {"ViewFormat", "2"}}, "Due")),
              0);
    HObject* calc = due->GetObject("TimeCalc");
    ASSERT_NE(calc, nullptr);
    // "Operand1" and "Operand2" hold either a field number or the name of a kind such as
    // "datespan"; the kind means that the value is in the constant of the same digit.
    EXPECT_EQ(calc->GetProperty("Operand1").AsInt(), day);
    EXPECT_TRUE(calc->GetProperty("Const1").IsEmpty());
    EXPECT_STREQ(calc->GetProperty("Operand2").AsString(), "datespan");
    // Years, months and days in that order, joined by commas. They stay apart because a month has
    // no fixed length and cannot be turned into days or seconds. The year that was not filled in
    // counts as 0.
    EXPECT_STREQ(calc->GetProperty("Const2").AsString(), "0,1,15");
    EXPECT_TRUE(due->GetProperty("Second").IsEmpty());
    EXPECT_TRUE(due->GetProperty("UnitDay").IsEmpty());
    EXPECT_EQ(due->GetProperty("ViewFormat").AsInt(), 2);

    // A typed time constant plus minutes: a time result keeps "Second".
    HDBField* end = NewField(T::kTimeCalc);
    ASSERT_EQ(set(end, with({{"Operand1", "time"}, {"Const1", "tm.9.30.0"}, {"Operand2", "timespan"},
                             {"ConstMinute2", "90"}, {"ConstSecond2", ""}, {"Operator", "Plus"}, {"Second", "1"}}, "End")),
              0);
    calc = end->GetObject("TimeCalc");
    // The constant keeps its time type in storage and is not turned into text or a count of
    // seconds.
    EXPECT_EQ(calc->GetProperty("Const1").GetType(), kValueTime);
    EXPECT_EQ(calc->GetProperty("Const1").AsTime().hour, 9);
    // A time span constant is stored as seconds: 90 minutes times 60 is 5400. A part may exceed
    // its usual range, so 90 minutes need not be written as 1 hour 30.
    EXPECT_EQ(calc->GetProperty("Const2").AsInt(), 5400);
    EXPECT_EQ(end->GetProperty("Second").AsInt(), 1);

    // A day minus a fixed date gives a time span, shown in hours and minutes; it may then be
    // summed with a TimeSpan field, and the sum drops the operation's settings.
    HDBField* age = NewField(T::kTimeCalc);
    // Planted to show that a time span result clears the setting, which only results with a time
    // of day keep.
    age->SetProperty("Second", Long(1));
    ASSERT_EQ(set(age, with({{"Operand1", d}, {"Operand2", "date"}, {"Const2", "da.2024.1.1"},
                             {"Operator", "Minus"}, {"Unit", "hm"}}, "Age")),
              0);
    EXPECT_EQ(age->GetObject("TimeCalc")->GetProperty("Const2").GetType(), kValueDate);
    EXPECT_EQ(age->GetProperty("UnitHour").AsInt(), 1);
    EXPECT_TRUE(age->GetProperty("UnitDay").IsEmpty());
    EXPECT_TRUE(age->GetProperty("Second").IsEmpty());
    // The field form's select lists send a constant as its parts, which count as the constant
    // itself: a date from year, month and day (the time lists left empty), a time from hour
    // and minute; parts that make no valid value are refused.
    struct PartsCase {
        // Names one expected outcome for a constant sent in parts. The type is read only when the
        // code is 0, so the refused cases give kValueUndef as a filler.
        const char* what;
        Args args;
        int32_t code;
        HValueType type;
    } parts[] = {
        {"date from its lists",
         with({{"Operand1", d}, {"Operand2", "date"}, {"Const2.Year", "2024"}, {"Const2.Month", "4"}, {"Const2.Day", "9"},
               {"Const2.Hour", ""}, {"Const2.Minute", ""}, {"Operator", "Minus"}, {"Unit", "d"}}, "P1"),
         0, kValueDate},
        {"time from its lists",
         with({{"Operand1", "time"}, {"Const1.Year", ""}, {"Const1.Hour", "9"}, {"Const1.Minute", "30"},
               {"Operand2", "timespan"}, {"ConstMinute2", "5"}, {"Operator", "Plus"}}, "P2"),
         0, kValueTime},
        {"date-time from its lists",
         with({{"Operand1", "datetime"}, {"Const1.Year", "2024"}, {"Const1.Month", "4"}, {"Const1.Day", "9"},
               {"Const1.Hour", "9"}, {"Const1.Minute", "30"}, {"Operand2", "timespan"}, {"ConstMinute2", "5"},
               {"Operator", "Plus"}}, "P3"),
         0, kValueDateTime},
        {"no such month", with({{"Operand1", d}, {"Operand2", "date"}, {"Const2.Year", "2024"}, {"Const2.Month", "13"},
                                {"Const2.Day", "9"}, {"Operator", "Minus"}, {"Unit", "d"}}),
         Code(HErrorCode::kTimeCalcConstantInvalid), kValueUndef},
        {"lists left empty", with({{"Operand1", d}, {"Operand2", "date"}, {"Const2.Year", ""}, {"Const2.Month", ""},
                                   {"Const2.Day", ""}, {"Operator", "Minus"}, {"Unit", "d"}}),
         Code(HErrorCode::kTimeCalcConstantInvalid), kValueUndef},
    };
    for (const PartsCase& c : parts) {
        SCOPED_TRACE(c.what);
        HDBField* field = NewField(T::kTimeCalc);
        // The passing sets are stored one after another in the same library and therefore carry
        // the names "P1" to "P3". ASSERT ends the test on a wrong code, as the lines below need
        // the stored object.
        ASSERT_EQ(set(field, c.args), c.code);
        if (c.code != 0) continue;
        // Which constant to look at is derived from the type: the date case has its constant
        // second, the time and date-time cases first. A new case must keep to this or change the
        // choice here.
        const HValue& constant = field->GetObject("TimeCalc")->GetProperty(c.type == kValueDate ? "Const2" : "Const1");
        EXPECT_EQ(constant.GetType(), c.type);
        // A date-time goes through both this check and the next, so its day 9 and its minute 30
        // are each confirmed; a plain date or time has just one of them.
        if (c.type != kValueTime) {
            EXPECT_EQ(constant.AsDate().day, 9);
        }
        if (c.type != kValueDate) {
            EXPECT_EQ(constant.AsTime().minute, 30);
        }
    }

    // "End" yields a time of day, so it cannot be summed even though it is a TimeCalc field like
    // "Age". The refusal must leave "Age" as it was, because the total below needs it to still
    // give a time span.
    ASSERT_EQ(set(age, {{"Name", "Age"}, {"CalcType", "Sum"}, {"OFID", s}, {"OFID", R(Number(end))}, {"Unit", "s"}}),
              Code(HErrorCode::kTimeCalcSumFieldNotSpan))
        << "a time is no span";
    HDBField* total = NewField(T::kTimeCalc);
    ASSERT_EQ(set(total, {{"Name", "Total"}, {"CalcType", "Sum"}, {"OFID", s}, {"OFID", R(Number(age))}, {"Unit", "s"}}), 0);
    calc = total->GetObject("TimeCalc");
    HVector* sum = AsVector(calc->GetObject("SumFields"));
    ASSERT_NE(sum, nullptr);
    ASSERT_EQ(sum->GetCount(), 2);
    // The sum keeps the fields as numbers in the order they were sent, so "Age" is the second
    // entry.
    EXPECT_EQ(sum->GetAt(1).AsInt(), Number(age));
    EXPECT_EQ(total->GetProperty("UnitSecond").AsInt(), 1);
    ASSERT_EQ(set(age, {{"Name", "Age"}, {"CalcType", "Sum"}, {"OFID", s}, {"Unit", "d"}}), 0);
    // Fetched again, as the pointer still refers to the calculation of "Total".
    calc = age->GetObject("TimeCalc");
    // "Age" held both operands, the operator and "Const2" from its time as a subtraction, and none
    // may survive the change to a sum. "Const1" was not stored for it and must stay absent.
    for (const char* name : {"Operand1", "Operand2", "Operator", "Const1", "Const2"})
        EXPECT_TRUE(calc->GetProperty(name).IsEmpty()) << name;
}

// A numbering that has started may only move on; one that has not takes a new start.
TEST_F(FieldParamsTest, NumberingRestartRules) {
    HDBField* field = NewField(T::kNumbering);
    ASSERT_EQ(Set(field, T::kNumbering, {{"Name", "No"}, {"Start", "100"}}), 0);
    // Until numbering has started, saving a start also sets the next number to it.
    EXPECT_EQ(field->GetProperty("NextNumber").AsInt(), 100);
    // No records yet: the start may change freely.
    ASSERT_EQ(Set(field, T::kNumbering, {{"Name", "No"}, {"Start", "50"}}), 0);
    EXPECT_EQ(field->GetProperty("Start").AsInt(), 50);
    // A last number on the library is what makes the numbering count as started; no record has to
    // be created. Three numbers from a start of 50 are 50, 51 and 52, so the next one is 53.
    Inner()->SetProperty("LastNumber", Long(3));
    field->SetProperty("NextNumber", Long(53));
    // "stored" is the next number the field must hold afterwards, which for a refused value is the
    // 53 from before.
    struct Case {
        const char* next;
        int32_t code;
        int32_t stored;
    } cases[] = {
        {"52", Code(HErrorCode::kNumberingNextInvalid), 53},
        {"", Code(HErrorCode::kNumberingStartInvalid), 53},
        {"x", Code(HErrorCode::kNumberingStartInvalid), 53},
        {"1000000000", Code(HErrorCode::kNumberingStartInvalid), 53},  // ten digits: no integer value
        {"53", 0, 53},
        {"999999999", 0, 999999999},
    };
    // The cases run on one field, so their order counts: 999999999 has to be last, because after
    // it 53 would be a step back. Repeating the current 53 is allowed, 52 is not.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.next);
        EXPECT_EQ(Set(field, T::kNumbering, {{"Name", "No"}, {"Start", "1"}, {"NextNumber", c.next}}), c.code);
        EXPECT_EQ(field->GetProperty("NextNumber").AsInt(), c.stored);
        // Each case also sends a start of 1, which must be ignored once numbering has started,
        // even when the next number itself is accepted.
        EXPECT_EQ(field->GetProperty("Start").AsInt(), 50);
    }
}
