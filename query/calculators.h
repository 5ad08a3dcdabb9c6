// The definitions of calculated fields and their evaluation: "DBCalculator" (the child "Calc"
// of a Calc field: two operands and an operator, or a sum) and "DBTimeCalculator" (the child
// "TimeCalc" of a TimeCalc field: date and time arithmetic, or a sum of time spans). Implements
// the library model's HDBCalculators (model/calculators.h); app/ installs it.
#pragma once

#include <cstdint>
#include <vector>

#include "model/calculators.h"
#include "model/field_codec.h"
#include "objstore/class_registry.h"
#include "objstore/dispatch.h"
#include "objstore/target.h"

class HDBField;

// A Calc field's definition. "CalcType" "Operation" ("Operand1"/"Operand2" field ids, or the
// constants "Number1"/"Number2", and "Operator") or "Sum" ("SumFields", a value list of field
// ids); a non-empty "RoundDown" truncates instead of rounding.
class HDBCalculator : public HTarget {
public:
    static constexpr const char* kClassTag = "DBCalculator";
    explicit HDBCalculator(HDatabase* store) : HTarget(store) {}
    const char* GetClassTag() override { return kClassTag; }

    // "IsValid" answers 1 or the empty value; every other name the stored property.
    const HValue& GetProperty(const char* name) override;

    // The value of the Calc field calcFid for the record, as a double rounded to the field's
    // decimals, or the empty value: a missing or later operand field, an empty Calc operand or
    // constant, a division by zero, an unknown operator or "CalcType". fields is the library's
    // "Fields" list, whose order decides which operands may be used. Raises
    // kCalcSumFieldsMissing for a "Sum" without "SumFields".
    HValue Evaluate(HObject* record, int32_t calcFid, HObject* fields);
    // 1 when every operand is a constant, a Number field or a Calc field whose own definition is
    // valid (a definition met again on the way is invalid); the field order is not checked.
    int32_t IsValid();
    // Raises kCalcSumFieldsMissing when Evaluate would for every record.
    void CheckEvaluable();

protected:
    ~HDBCalculator() override = default;

private:
    int32_t IsValid(std::vector<uint32_t>& visited);
    int32_t IsUsableOperandField(int32_t fid, std::vector<uint32_t>& visited);
    HValue OperandValue(HObject* record, HObject* fields, int32_t n);
    HObject* GetInner();

    HObject* m_inner = nullptr;
    HAnswer m_answer;
};

// A TimeCalc field's definition. "CalcType" "Operation" ("Operand1"/"Operand2" field ids or
// kind names with "Const1"/"Const2", "Operator" "Plus" or "Minus") or "Sum" ("SumFields").
class HDBTimeCalculator : public HTarget {
public:
    static constexpr const char* kClassTag = "DBTimeCalculator";
    explicit HDBTimeCalculator(HDatabase* store) : HTarget(store) {}
    const char* GetClassTag() override { return kClassTag; }

    // "IsValid" answers 1 or the empty value; every other name the stored property.
    const HValue& GetProperty(const char* name) override;

    // The value of the TimeCalc field fid of inner for the record: a date, a time, a date-time
    // (hundredths 0), a long of seconds, or the empty value (an unknown result kind, a missing,
    // empty, later or unusable operand, an invalid date or time, a rejected date span, a span
    // beyond a long). Raises kInvalidArgument for a "CalcType" other than "Operation" and
    // "Sum" when the kind is known.
    HValue Evaluate(HObject* inner, HObject* record, int32_t fid);
    // 1 when the definition's result kind in the library that holds it is not kNone.
    int32_t IsValid();
    // The kind of operand n (1 or 2): a kind name's kind, a field's time kind, else kNone.
    TimeKind GetOperandKind(HObject* inner, int32_t n);

protected:
    ~HDBTimeCalculator() override = default;

private:
    HValue OperandValue(HObject* inner, HObject* record, int32_t n);
    HValue Sum(HObject* inner, HObject* record, int32_t fid);

    HAnswer m_answer;
};

// The field's child "Calc" when it is a "DBCalculator", else null (also for a null field).
HDBCalculator* GetCalculator(HObject* field);
// GetCalculator, or a new child "Calc" (502 when it cannot be made).
HDBCalculator* GetOrCreateCalculator(HObject* field);
// By field id in inner's "Fields": null for no such field; the creating form raises 501 then.
HDBCalculator* GetCalculatorById(HObject* inner, int32_t fid);
HDBCalculator* GetOrCreateCalculatorById(HObject* inner, int32_t fid);

HDBTimeCalculator* GetTimeCalculator(HObject* field);
HDBTimeCalculator* GetOrCreateTimeCalculator(HObject* field);
HDBTimeCalculator* GetTimeCalculatorById(HObject* inner, int32_t fid);
HDBTimeCalculator* GetOrCreateTimeCalculatorById(HObject* inner, int32_t fid);

// The calculators as the library model reaches them.
class HDBQueryCalculators : public HDBCalculators {
public:
    HValue EvaluateCalc(HObject* inner, HObject* record, int32_t fid) override;
    HValue EvaluateTimeCalc(HObject* inner, HObject* record, int32_t fid) override;
    void CheckEvaluable(HObject* inner, HDBField& field) override;
    // A Calc field's definition read once; a TimeCalc field is evaluated anew for each record.
    std::unique_ptr<HDBPreparedCalc> Prepare(HObject* inner, HDBField& field) override;
};

struct HDBCalculatorRegistrars {
    HObjectRegister<HDBCalculator> calculator;
    HObjectRegister<HDBTimeCalculator> timeCalculator;
};
