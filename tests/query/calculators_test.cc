// Calculation and time-calculation fields: evaluation by the definitions' rules (order of
// fields, empty operands, rounding against python3's decimal), validity with definitions that
// name each other, the operator names, and date and time results by operand kinds.
#include "query/calculators.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "model/time_kinds.h"
#include "query/base_defs.h"
#include "tests/query/calc_library.h"
#include "tests/support/python_oracle.h"
#include "tests/support/raised_code.h"

namespace {

// A value as the tests write it: "-" empty, a double with %.10g, dates and times by parts.
std::string Show(const HValue& value) {
    char buf[64];
    switch (value.GetType()) {
        // Ten digits keep the expected strings short but hide the last bits; EvaluatedBothWays
        // compares those separately.
        case kValueDouble: std::snprintf(buf, sizeof buf, "%.10g", value.AsDouble()); return buf;
        case kValueLong: return std::to_string(value.AsInt());
        case kValueDate: {
            HDate d = value.AsDate();
            std::snprintf(buf, sizeof buf, "%d-%d-%d", d.year, d.month, d.day);
            return buf;
        }
        case kValueTime: {
            HTime t = value.AsTime();
            std::snprintf(buf, sizeof buf, "%d:%02d:%02d", t.hour, t.minute, t.second);
            return buf;
        }
        case kValueDateTime: {
            HDateTime dt = value.AsDateTime();
            std::snprintf(buf, sizeof buf, "%d-%d-%d %d:%02d:%02d", dt.date.year, dt.date.month, dt.date.day,
                          dt.time.hour, dt.time.minute, dt.time.second);
            return buf;
        }
        // A value of an unforeseen type shows as "?", so it cannot pass for the empty value in a
        // test that expects "-".
        default: return value.IsEmpty() ? "-" : "?";
    }
}

HValue TimeOf(int h, int m, int s) {
    HValue value;
    // The casts are needed because a braced list refuses to narrow an int to int8_t.
    value.SetTime({static_cast<int8_t>(h), static_cast<int8_t>(m), static_cast<int8_t>(s), 0});
    return value;
}

HValue DateTimeOf(int y, int mo, int d, int h, int mi, int s) {
    HValue value;
    HDateTime dt{};
    dt.date.Set(y, mo, d);
    dt.time = {static_cast<int8_t>(h), static_cast<int8_t>(mi), static_cast<int8_t>(s), 0};
    value.SetDateTime(dt);
    return value;
}

const HValue kNone;  // no operand and no constant

}  // namespace

// Price (2 decimals), Count (0 decimals), an operand Calc field, the Calc field under test, and
// a Number field standing after it.
class CalcFieldTest : public CalcLibrary {
protected:
    // The order of these calls is part of the tests: a field can use as operands the fields that
    // stand before it, so price, count and inner come before result, and later comes after it.
    void SetUp() override {
        CalcLibrary::SetUp();
        price = AddField(FieldType::kNumber, 2);
        count = AddField(FieldType::kNumber, 0);
        inner = AddField(FieldType::kCalc, 1);
        // The definition of inner is left without a kind of calculation. The tests store its value
        // in the record directly, and the rounding test needs the definition object to exist so
        // that it can set "RoundDown" on it.
        GetOrCreateCalculatorById(Inner(), inner);
        result = AddField(FieldType::kCalc, 2);
        later = AddField(FieldType::kNumber, 0);
        record = NewRecord();
    }
    std::string Evaluate() { return Show(EvaluatedBothWays(result)); }
    // EvaluateCalc's answer, held against the field's calculation prepared once for many
    // records: the same bits, or the same code raised (and raised again here).
    HValue EvaluatedBothWays(int32_t fid) {
        HValue direct, prepared;
        // A code of 0 means that nothing was raised. When a code is raised, direct stays empty,
        // and the type comparison below then expects prepared to be empty as well.
        const int32_t directCode = RaisedCode([&] { direct = calculators.EvaluateCalc(Inner(), record, fid); });
        // Prepare stands outside RaisedCode, so a code raised here leaves the method at once,
        // before the two answers are compared.
        const auto calculation = calculators.Prepare(Inner(), *Field(fid));
        const int32_t preparedCode = RaisedCode([&] { prepared = calculation->Evaluate(record); });
        EXPECT_EQ(preparedCode, directCode);
        EXPECT_EQ(prepared.GetType(), direct.GetType());
        if (direct.GetType() == kValueDouble && prepared.GetType() == kValueDouble) {
            const double a = direct.AsDouble(), b = prepared.AsDouble();
            // Comparing the bytes is stricter than ==, which would let 0.0 pass for -0.0.
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << a << " prepared " << b;
        }
        // Raised again so that a caller's own RaisedCode sees the code; otherwise a failed
        // evaluation would look like an empty result.
        if (directCode != 0) throw HServerException(directCode);
        return direct;
    }

    int32_t price = 0, count = 0, inner = 0, result = 0, later = 0;
    HRecord* record = nullptr;
};

TEST_F(CalcFieldTest, OperationsByTheRules) {
    // Operands are rounded to their own field's decimals before the operator applies. 2.25 at one
    // decimal is 2.2, and adding 1 gives 3.2. In the product, 1.005 at two decimals is 1 (its
    // binary value lies just below the half) and 2.5 at none is 2, hence 2. A count of 0.4 rounds
    // to 0, and so the division has no result.
    struct Case {
        const char* what;
        HValue first, second;
        const char* op;
        HValue priceValue, countValue, innerValue, laterValue;
        const char* expected;
    } cases[] = {
        {"an empty Number counts as 0", Long(price), Real(5), "Plus", {}, {}, {}, {}, "5"},
        {"an empty Calc operand has no result", Long(inner), Real(5), "Plus", {}, {}, {}, {}, "-"},
        {"a stored Calc operand is rounded to its decimals", Long(inner), Real(1), "Plus", {}, {}, Real(2.25), {}, "3.2"},
        {"an operand after the field has none", Long(later), Real(5), "Plus", {}, {}, {}, Long(7), "-"},
        {"the second operand after it neither", Real(5), Long(later), "Minus", {}, {}, {}, Long(7), "-"},
        {"a divisor that rounds to 0", Real(10), Long(count), "Div", {}, Real(0.4), {}, {}, "-"},
        {"a divisor of 0", Long(price), Real(0), "Div", Real(3), {}, {}, {}, "-"},
        {"operator names in any case", Real(10), Long(count), "div", {}, Real(4), {}, {}, "2.5"},
        {"an unknown operator", Real(10), Long(count), "Divide", {}, Real(4), {}, {}, "-"},
        {"operands rounded to their fields", Long(price), Long(count), "Multi", Real(1.005), Real(2.5), {}, {}, "2"},
        {"the result rounded to the field", Real(1), Real(3), "Div", {}, {}, {}, {}, "0.33"},
        {"a missing constant", Long(price), kNone, "Plus", Real(1), {}, {}, {}, "-"},
        {"a number stored as text", Long(price), Real(1), "Minus", Text("2.5"), {}, {}, {}, "1.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Operation(result, c.first, c.second, c.op);
        const std::pair<int32_t, const HValue*> values[] = {
            {price, &c.priceValue}, {count, &c.countValue}, {inner, &c.innerValue}, {later, &c.laterValue}};
        // All four fields are set for each case, the unused ones to empty, so that no value is
        // left over from the case before.
        for (const auto& [fid, value] : values) record->SetValue(fid, *value);
        EXPECT_EQ(Evaluate(), c.expected);
    }
    // The operands and operator of the last case stay in place, and with them the field gave 1.5;
    // the changed kind alone empties the result.
    GetOrCreateCalculatorById(Inner(), result)->SetProperty("CalcType", "Product");
    EXPECT_EQ(Evaluate(), "-") << "an unknown kind of calculation";
    EXPECT_EQ(Show(EvaluatedBothWays(later)), "-") << "a field of another type";
    EXPECT_EQ(Show(EvaluatedBothWays(AddField(FieldType::kCalc))), "-") << "a Calc field without a definition";
}

TEST_F(CalcFieldTest, SumsAddRoundedTermsOrNothing) {
    HDBCalculator* calc = GetOrCreateCalculatorById(Inner(), result);
    record->SetValue(price, Real(1.234));
    record->SetValue(count, Real(2.5));
    SetSum(calc, {price, count});
    EXPECT_EQ(Evaluate(), "3.23") << "1.23 + 2 (2.5 rounded half to even)";
    // An empty Number term would count as 0, but inner is a Calc field and has no value in the
    // record yet.
    SetSum(calc, {price, count, inner});
    EXPECT_EQ(Evaluate(), "-") << "one Calc term without a value empties the whole sum";
    record->SetValue(inner, Real(0.55));
    EXPECT_EQ(Evaluate(), "3.83") << "0.55 at one decimal is 0.6 (its binary value lies above the half)";
    // later stands after result in "Fields", which empties a sum just as it empties an operation.
    SetSum(calc, {price, later});
    EXPECT_EQ(Evaluate(), "-") << "a term after the field";
    // An empty list is a sum of nothing and gives 0, while a list that is absent raises a code, as
    // the next step shows.
    SetSum(calc, {});
    EXPECT_EQ(Evaluate(), "0");
    calc->RemoveObject("SumFields");
    EXPECT_EQ(RaisedCode([&] { Evaluate(); }), ToInt(HErrorCode::kCalcSumFieldsMissing));
    // CheckEvaluable reports the same code without being given a record, so the fault can be found
    // before records are evaluated.
    EXPECT_EQ(RaisedCode([&] { calculators.CheckEvaluable(Inner(), *Field(result)); }),
              ToInt(HErrorCode::kCalcSumFieldsMissing));
}

// Operand A of a Number field, operand B of a Calc field (truncating or not), the result rounded
// or truncated: every step against python3's decimal (tools/calc_rounding_cases.py).
TEST_F(CalcFieldTest, RoundingAgreesWithPythonDecimal) {
    std::vector<oracle::Row> rows = oracle::Rows(oracle::Tool("calc_rounding_cases.py"));
    // If the tool gave no rows, the loop below would check nothing and the test would pass, so a
    // minimum is demanded first.
    ASSERT_GT(rows.size(), 500u);
    HObject* innerCalc = GetCalculatorById(Inner(), inner);
    // The columns of a row: 0 the price value and 1 its decimals; 2 the inner value, 3 its
    // decimals and 4 its truncation flag; 5 the operator; 6 the decimals of the result and 7 its
    // truncation flag; 8 the expected value, or "-" for none.
    for (const oracle::Row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r));
        ASSERT_EQ(r.size(), 9u);
        Field(price)->SetProperty("Decimal", Long(std::atoi(r[1].c_str())));
        Field(inner)->SetProperty("Decimal", Long(std::atoi(r[3].c_str())));
        // Plain rounding is tested with the property absent, so it must be removed again after a
        // row that truncates.
        if (r[4] == "1")
            innerCalc->SetProperty("RoundDown", Long(1));
        else
            innerCalc->RemoveProperty("RoundDown");
        Field(result)->SetProperty("Decimal", Long(std::atoi(r[6].c_str())));
        HDBCalculator* calc = Operation(result, Long(price), Long(inner), r[5].c_str());
        if (r[7] == "1")
            calc->SetProperty("RoundDown", Long(1));
        else
            calc->RemoveProperty("RoundDown");
        record->SetValue(price, Real(std::strtod(r[0].c_str(), nullptr)));
        record->SetValue(inner, Real(std::strtod(r[2].c_str(), nullptr)));
        HValue value = EvaluatedBothWays(result);
        if (r[8] == "-") {
            EXPECT_TRUE(value.IsEmpty());
        } else {
            ASSERT_EQ(value.GetType(), kValueDouble);
            // The comparison is exact, without a tolerance: the expected text is parsed to the
            // nearest double, and the result has to be that same double.
            EXPECT_EQ(value.AsDouble(), std::strtod(r[8].c_str(), nullptr));
        }
    }
}

TEST_F(CalcFieldTest, ValidityFollowsOperandsAndEndsOnCycles) {
    // These three fields stand after result. That would empty an evaluation but does not matter
    // here, since validity looks at what the operands are and not at where they stand.
    const int32_t text = AddField(FieldType::kString);
    const int32_t a = AddField(FieldType::kCalc), b = AddField(FieldType::kCalc);
    HDBCalculator* calc = GetOrCreateCalculatorById(Inner(), result);
    struct Case {
        const char* what;
        HValue first, second;
        int32_t valid;
    } cases[] = {
        {"two constants", Real(1), Real(2), 1},
        {"a Number field and a constant", Long(price), Real(2), 1},
        {"a missing constant", Long(price), kNone, 0},
        {"a String operand", Long(text), Real(1), 0},
        {"a field that does not exist", Long(9999), Real(1), 0},
        {"a Calc operand without a definition", Long(a), Real(1), 0},
        // The order of fields is not part of validity.
        {"a Number field after it", Long(later), Real(1), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Operation(result, c.first, c.second, "Plus");
        EXPECT_EQ(calc->IsValid(), c.valid);
        // The same answer read as a property: 1 when valid, but the empty value and not 0 when
        // invalid.
        EXPECT_EQ(Show(calc->GetProperty("isvalid")), c.valid ? "1" : "-");
    }
    // a = b + 1 and b = a + 1 name each other; result = a + 1 must answer, invalid.
    Operation(a, Long(b), Real(1), "Plus");
    // From here a check of result goes to a, then to b, then back to a; without a stop on fields
    // already being checked it would not end.
    Operation(b, Long(a), Real(1), "Plus");
    Operation(result, Long(a), Real(1), "Plus");
    EXPECT_EQ(calc->IsValid(), 0);
    Operation(a, Long(a), Real(1), "Plus");
    EXPECT_EQ(GetCalculatorById(Inner(), a)->IsValid(), 0) << "a field that names itself";
    Operation(b, Long(price), Real(1), "Plus");
    // Both operands of a are b, and b is price + 1. Meeting b a second time is not a cycle, so a
    // check that rejects a field merely because it was seen before would fail here.
    Operation(a, Long(b), Long(b), "Plus");
    EXPECT_EQ(calc->IsValid(), 1) << "a Calc operand whose definition is valid, met twice";
    SetSum(calc, {price, a});
    EXPECT_EQ(calc->IsValid(), 1);
    SetSum(calc, {});
    EXPECT_EQ(calc->IsValid(), 1) << "an empty list";
    // The operands set earlier are still in the definition and still valid; the String term makes
    // it invalid because a "Sum" is judged by its list.
    SetSum(calc, {price, text});
    EXPECT_EQ(calc->IsValid(), 0);
    calc->RemoveObject("SumFields");
    EXPECT_EQ(calc->IsValid(), 0) << "a Sum without its list";
    calc->SetProperty("CalcType", "Average");
    EXPECT_EQ(calc->IsValid(), 0);
}

TEST_F(CalcFieldTest, DefinitionsByField) {
    // The plain lookup answers null both for a field without a definition and for a field that
    // does not exist; the creating one raises a code for the missing field, having nothing to
    // attach a definition to.
    EXPECT_EQ(GetCalculatorById(Inner(), later), nullptr);
    EXPECT_EQ(GetCalculatorById(Inner(), 9999), nullptr);
    EXPECT_EQ(RaisedCode([&] { GetOrCreateCalculatorById(Inner(), 9999); }), ToInt(HErrorCode::kObjectMissing));
    HDBCalculator* made = GetOrCreateCalculatorById(Inner(), result);
    EXPECT_EQ(GetOrCreateCalculator(Field(result)), made) << "made once";
    EXPECT_STREQ(made->GetClassTag(), "DBCalculator");
    // A child "Calc" of another class is no definition.
    Field(later)->SetObject("Calc", lib.CreateObject("Object"));
    EXPECT_EQ(GetCalculatorById(Inner(), later), nullptr);
    // Stored and loaded again by its tag.
    made->SetProperty("Operator", "Multi");
    ASSERT_EQ(lib.Commit(0), 1);
    lib.Reload();
    // The definition is looked up again after the reload instead of going on with made, so the
    // operator checked below is the one that was stored.
    HDBCalculator* loaded = GetCalculatorById(Inner(), result);
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(loaded->GetProperty("Operator").AsString(), "Multi");
}

TEST(CalcOperators, NamesSymbolsAndTheTemplateList) {
    // Names match in any case but as a whole: "div" is found, while "Divide" is not, although it
    // begins with a known name. An empty or null name gives kNone and no symbol.
    struct Case {
        const char* name;
        CalcOperator op;
        const char* symbol;
    } cases[] = {
        {"Plus", CalcOperator::kPlus, "\x81\x7b"},    // ＋
        {"MINUS", CalcOperator::kMinus, "\x81\x7c"},  // －
        {"Multi", CalcOperator::kMulti, "\x81\x7e"},  // ×
        {"div", CalcOperator::kDiv, "\x81\x80"},      // ÷
        {"Divide", CalcOperator::kNone, nullptr},
        {"", CalcOperator::kNone, nullptr},
        {nullptr, CalcOperator::kNone, nullptr},
    };
    for (const Case& c : cases) {
        // The trace needs a printable text in place of the null name.
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(CalcOperatorFromName(c.name), c.op);
        if (c.symbol == nullptr)
            EXPECT_EQ(CalcOperatorSymbol(c.name), nullptr);
        else
            EXPECT_STREQ(CalcOperatorSymbol(c.name), c.symbol);
    }
    HDBOperatorDefs defs;
    // The cast yields the address of the HVector base within defs, which is the pointer QueryKind
    // has to hand out.
    EXPECT_EQ(defs.QueryKind(kKindVector), static_cast<HVector*>(&defs));
    EXPECT_EQ(defs.GetCount(), 4);
    std::string names;
    for (HVectorIterator* it = defs.GetIterator(); it->HasMore();) names += std::string(it->Next().AsString()) + ",";
    EXPECT_EQ(names, "Plus,Minus,Multi,Div,");
    // The walk above went through the iterator, yet defs itself is expected to be at the end: the
    // two share one position. GetIterator sets it back, so two walks over the same object cannot
    // run side by side.
    EXPECT_TRUE(defs.Next().IsEmpty()) << "past the end";
    EXPECT_STREQ(defs.GetIterator()->Next().AsString(), "Plus") << "a new walk starts again";
    // Valid positions are 0 to 3; 4 and -1 are the nearest ones outside on either side.
    EXPECT_EQ(defs.GetNameAt(4), nullptr);
    EXPECT_EQ(defs.GetNameAt(-1), nullptr);
    EXPECT_TRUE(defs.GetAt(4).IsEmpty());
}

// Date, Time, DateTime and TimeSpan operands before the TimeCalc field under test.
class TimeCalcFieldTest : public CalcLibrary {
protected:
    // As with the Calc fields, the order matters: the operands come before result, and later comes
    // after it. span2 gets no value here, so a test that needs one sets it.
    void SetUp() override {
        CalcLibrary::SetUp();
        date = AddField(FieldType::kDate);
        time = AddField(FieldType::kTime);
        dateTime = AddField(FieldType::kDateTime);
        span = AddField(FieldType::kTimeSpan);
        span2 = AddField(FieldType::kTimeSpan);
        result = AddField(FieldType::kTimeCalc);
        later = AddField(FieldType::kTimeSpan);
        calc = GetOrCreateTimeCalculatorById(Inner(), result);
        record = NewRecord();
        record->SetValue(date, Day(2020, 3, 10));
        record->SetValue(time, TimeOf(23, 30, 0));
        record->SetValue(dateTime, DateTimeOf(2020, 2, 28, 23, 0, 0));
        record->SetValue(span, Long(7200));
    }
    // An operand: a field id, or a kind name with its constant.
    struct Operand {
        // The kind decides how an operand is read: when it is set, fid is ignored and the constant
        // is used.
        int32_t fid = 0;
        const char* kind = nullptr;
        HValue constant{};
    };
    void Set(const Operand& first, const char* op, const Operand& second) {
        calc->SetProperty("CalcType", "Operation");
        const Operand* operands[] = {&first, &second};
        for (int32_t n = 1; n <= 2; ++n) {
            const std::string index = std::to_string(n);
            const Operand& o = *operands[n - 1];
            if (o.kind != nullptr) {
                // "Operand<n>" holds either a field id as a number or the name of a kind as text;
                // a named kind takes its value from "Const<n>".
                calc->SetProperty(("Operand" + index).c_str(), o.kind);
                calc->SetProperty(("Const" + index).c_str(), o.constant);
            } else {
                calc->SetProperty(("Operand" + index).c_str(), Long(o.fid));
                // A constant left from an earlier call is removed, so the operand is described by
                // its field id alone.
                calc->RemoveProperty(("Const" + index).c_str());
            }
        }
        calc->SetProperty("Operator", op);
    }
    std::string Evaluate() { return Show(calculators.EvaluateTimeCalc(Inner(), record, result)); }

    int32_t date = 0, time = 0, dateTime = 0, span = 0, span2 = 0, result = 0, later = 0;
    HDBTimeCalculator* calc = nullptr;
    HRecord* record = nullptr;
};

// One case for every row of the operation table, with date 2020-03-10, time 23:30:00,
// date-time 2020-02-28 23:00:00 and span 7200 seconds.
TEST_F(TimeCalcFieldTest, EveryOperationOfTheTable) {
    const Operand d{date}, t{time}, dt{dateTime}, s{span};
    // A time wraps at midnight: 23:30 plus 7200 seconds is 1:30. A date counts from its midnight,
    // so adding two hours keeps the day and taking them off gives the day before. The text of a
    // date span is years, months, days: "1,0,1" takes 2020-2-28 to 2021-2-28 and then to 2021-3-1.
    struct Case {
        Operand first;
        const char* op;
        Operand second;
        // Differences are in seconds. From 2020-2-28 23:00 to midnight of 2020-3-10 it is one hour
        // and ten days, 3600 + 864000 = 867600; a first operand that is earlier gives a negative
        // count.
        const char* expected;
    } cases[] = {
        {d, "Plus", s, "2020-3-10"},
        {t, "Plus", s, "1:30:00"},
        {dt, "Plus", s, "2020-2-29 1:00:00"},
        {s, "Plus", s, "14400"},
        {d, "Plus", {0, "datespan", Text("0,1,0")}, "2020-4-10"},
        {dt, "Plus", {0, "DateSpan", Text("1,0,1")}, "2021-3-1 23:00:00"},
        {d, "Minus", {0, "date", Day(2020, 1, 1)}, "5961600"},
        {d, "Minus", dt, "867600"},
        {d, "Minus", s, "2020-3-9"},
        {d, "Minus", {0, "datespan", Text("0,1,0")}, "2020-2-10"},
        {t, "Minus", {0, "time", TimeOf(9, 0, 0)}, "52200"},
        {t, "Minus", s, "21:30:00"},
        {dt, "Minus", {0, "date", Day(2020, 2, 28)}, "82800"},
        {dt, "Minus", {0, "datetime", DateTimeOf(2020, 3, 1, 0, 0, 0)}, "-90000"},
        {dt, "Minus", s, "2020-2-28 21:00:00"},
        {dt, "Minus", {0, "datespan", Text("0,0,29")}, "2020-1-30 23:00:00"},
        {s, "Minus", {0, "timespan", Long(10000)}, "-2800"},
        // Combinations outside the table, and operators other than the two.
        {s, "Plus", d, "-"},
        {t, "Plus", {0, "datespan", Text("0,1,0")}, "-"},
        {{0, "datespan", Text("0,1,0")}, "Plus", d, "-"},
        {d, "Multi", s, "-"},
        {d, "Plus", {0, "week", Long(1)}, "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first.fid << (c.first.kind ? c.first.kind : "") << " " << c.op << " "
                                        << c.second.fid << (c.second.kind ? c.second.kind : ""));
        Set(c.first, c.op, c.second);
        EXPECT_EQ(Evaluate(), c.expected);
        // Looking at the second character tells the bare "-" of an empty result from negative
        // numbers such as "-90000", which are valid. Validity and result can be held together here
        // because the fields used all have values.
        EXPECT_EQ(calc->IsValid(), c.expected[0] != '-' || c.expected[1] != '\0' ? 1 : 0);
    }
}

TEST_F(TimeCalcFieldTest, EmptyOperandsOrderAndSpanText) {
    record->SetValue(span2, HValue());
    Set({date}, "Plus", {span2});
    EXPECT_EQ(Evaluate(), "2020-3-10") << "a TimeSpan field without a value counts 0 seconds";
    // Unlike a span, an absent date has no neutral value to stand in for it, so the whole result
    // is empty.
    record->SetValue(date, HValue());
    EXPECT_EQ(Evaluate(), "-") << "a Date operand without a value";
    record->SetValue(date, Day(2020, 3, 10));
    Set({date}, "Plus", {0, "datespan", Text("1,2")});
    EXPECT_EQ(Evaluate(), "-") << "a date span without two commas";
    Set({date}, "Plus", {later});
    EXPECT_EQ(Evaluate(), "-") << "an operand after the field";
    // An empty constant is not read as 0 seconds, although an empty TimeSpan field is.
    Set({date}, "Plus", {0, "timespan", HValue()});
    EXPECT_EQ(Evaluate(), "-") << "an empty constant";
    // The first operand and the operator remain from the call above; just the second operand now
    // points to a field id that does not exist.
    calc->SetProperty("Operand2", Long(9999));
    EXPECT_EQ(Evaluate(), "-") << "a missing field";
    EXPECT_EQ(Show(calculators.EvaluateTimeCalc(Inner(), record, later)), "-") << "no definition";
}

// Spans are added in 64 bits: whatever leaves the long is the empty value, never a wrapped one.
TEST_F(TimeCalcFieldTest, SpansBeyondTheLongAreEmpty) {
    // The cases sit on both edges of the 32-bit range. 0 minus INT32_MIN is 2147483648, one too
    // many, so it is empty; -1 minus INT32_MIN is 2147483647 and just fits.
    struct Case {
        int32_t a;
        const char* op;
        int32_t b;
        const char* expected;
    } cases[] = {
        {INT32_MAX, "Plus", 1, "-"},
        {INT32_MAX, "Plus", 0, "2147483647"},
        {INT32_MIN, "Minus", 1, "-"},
        {0, "Minus", INT32_MIN, "-"},  // the negation of the most negative count
        {-1, "Minus", INT32_MIN, "2147483647"},
        {INT32_MIN, "Plus", -1, "-"},
        {INT32_MIN, "Plus", 0, "-2147483648"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.op << " " << c.b);
        record->SetValue(span, Long(c.a));
        record->SetValue(span2, Long(c.b));
        Set({span}, c.op, {span2});
        EXPECT_EQ(Evaluate(), c.expected);
    }
    // A difference of more than 68 years.
    record->SetValue(dateTime, DateTimeOf(2100, 1, 1, 0, 0, 0));
    Set({dateTime}, "Minus", {0, "date", Day(1900, 1, 1)});
    EXPECT_EQ(Evaluate(), "-");
    // From 2032-1-1 to 2100-1-1 there are 24837 days, or 2145916800 seconds, which is some 18 days
    // short of the limit.
    Set({dateTime}, "Minus", {0, "date", Day(2032, 1, 1)});
    EXPECT_EQ(Evaluate(), "2145916800");
}

TEST_F(TimeCalcFieldTest, SumsOfSpans) {
    SetSum(calc, {span, span2});
    record->SetValue(span2, Long(60));
    EXPECT_EQ(Evaluate(), "7260");
    // INT32_MAX plus the 60 seconds in span2 leaves the range.
    record->SetValue(span, Long(INT32_MAX));
    EXPECT_EQ(Evaluate(), "-") << "a total beyond the long";
    // An empty TimeSpan field counts 0 seconds as an operand of an operation, but as a term of a
    // sum it empties the total.
    record->SetValue(span2, HValue());
    EXPECT_EQ(Evaluate(), "-") << "an empty term";
    // A negative term brings the total back into range: 2147483647 - 5 = 2147483642.
    record->SetValue(span2, Long(-5));
    EXPECT_EQ(Evaluate(), "2147483642");
    SetSum(calc, {span, later});
    // The field is given a value so that its place after result is what empties the sum, not a
    // missing value.
    record->SetValue(later, Long(1));
    EXPECT_EQ(Evaluate(), "-") << "a term after the field";
    SetSum(calc, {span, 9999});
    EXPECT_EQ(Evaluate(), "-") << "a missing field";
    SetSum(calc, {});
    EXPECT_EQ(Evaluate(), "0");
    // A Calc field raises kCalcSumFieldsMissing in this state; a TimeCalc field just evaluates to
    // empty.
    calc->RemoveObject("SumFields");
    EXPECT_EQ(Evaluate(), "-") << "a Sum without its list";
    EXPECT_EQ(calc->IsValid(), 1) << "its kind is a span all the same";
    // The kind of result follows from the definition being a "Sum" and does not depend on the
    // list.
    EXPECT_EQ(GetFieldTimeCalcKind(*Field(result)), TimeKind::kTimeSpan);
}
