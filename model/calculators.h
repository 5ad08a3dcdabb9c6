// The calculated fields (Calc, TimeCalc) as the library model sees them: the operator names of
// their definitions, and the evaluation of a field's calculator for a record.
// Direction: the queries library (query/) implements HDBCalculators and app/ installs it in the
// process wiring; the model's recomputation and type changes raise kNotWired without it.
#pragma once

#include <cstdint>
#include <memory>

#include "model/upward_slot.h"
#include "tktools/value.h"

class HObject;
class HDBField;

// The position of a calculation operator in its "Operator" name.
enum class CalcOperator : int32_t { kNone = -1, kPlus = 0, kMinus = 1, kMulti = 2, kDiv = 3 };

// The stored names of the operators in the order of the positions (the system object's list
// "OperatorDefs", which the process wiring fills), and their display symbols in the same order.
inline constexpr const char* kCalcOperatorNames[] = {"Plus", "Minus", "Multi", "Div"};
extern const char* const kCalcOperatorSymbols[4];
// The position of a name, ASCII case ignored; kNone for any other text and for null.
CalcOperator CalcOperatorFromName(const char* name);
// The display symbol of a name, ASCII case ignored; null for any other text.
const char* CalcOperatorSymbol(const char* name);

// A field's calculation read once for many records of one library, so that each record costs
// only its own values. It holds pointers into the library's objects: it serves only while the
// library's fields and their definitions stay as they are and loaded, and is let go before the
// store drops its objects (the commit between batches does).
class HDBPreparedCalc {
public:
    virtual ~HDBPreparedCalc() = default;
    // What EvaluateCalc or EvaluateTimeCalc (by the field's type) answers and raises for the
    // record. The record is left unchanged.
    virtual HValue Evaluate(HObject* record) = 0;
};

class HDBCalculators {
public:
    virtual ~HDBCalculators() = default;
    // The Calc or TimeCalc field (by its type) of inner prepared for many records; a field of
    // another type answers the empty value for every record. Raises nothing that evaluating would
    // not raise for a record. This default evaluates anew for each record.
    virtual std::unique_ptr<HDBPreparedCalc> Prepare(HObject* inner, HDBField& field);
    // The value of the Calc field fid of inner for the record: a double, or the empty value when
    // the field or its calculator is missing or the calculation has no result. Raises
    // kCalcSumFieldsMissing for a "Sum" without "SumFields". The record is left unchanged.
    virtual HValue EvaluateCalc(HObject* inner, HObject* record, int32_t fid) = 0;
    // The value of the TimeCalc field fid: a date, time, date-time, a long of seconds, or the
    // empty value. Raises kInvalidArgument for a "CalcType" that is neither "Operation" nor
    // "Sum" when the field's result kind is known. The record is left unchanged.
    virtual HValue EvaluateTimeCalc(HObject* inner, HObject* record, int32_t fid) = 0;
    // Raises, without a record, what evaluating the field's calculator would raise for every
    // record; nothing for a field of another type or without a calculator. Changes nothing.
    virtual void CheckEvaluable(HObject* inner, HDBField& field) = 0;
};

using HDBCalculatorSlot = HUpwardSlot<HDBCalculators>;
