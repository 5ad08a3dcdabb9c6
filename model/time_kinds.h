// The result kinds of date and time calculation: which kind a TimeCalc field or operand yields,
// and which operand kinds and operators combine. Read by the time calculator, the conditions and
// value getters of the searches, the totalings and the viewers.
#pragma once

#include <cstdint>

#include "model/field_codec.h"

class HObject;
class HDBField;

// The kind a constant operand names: "date", "time", "datetime", "timespan", "datespan", ASCII
// case ignored; kNone for any other text and for null.
TimeKind TimeKindFromName(const char* name);

// The result of first op second, op the operator position (0 Plus, 1 Minus); kNone for a
// combination the calculation does not allow and for every other operator.
TimeKind TimeCalcResultKind(TimeKind first, TimeKind second, int32_t op);

// Date, Time, DateTime and TimeSpan fields give their kinds; a TimeCalc field the kind of its
// calculator "TimeCalc" (kNone without one); every other type kNone.
TimeKind GetFieldTimeKind(HObject* inner, HDBField& field);
// The same by identifier in inner's "Fields"; kNone for no such field.
TimeKind GetFieldTimeKindById(HObject* inner, int32_t fid);
// GetFieldTimeKind for a TimeCalc field, kNone for any other type.
TimeKind GetTimeCalcKind(HObject* inner, HDBField& field);
TimeKind GetTimeCalcKindById(HObject* inner, int32_t fid);
// GetTimeCalcKind with the content root of the store that holds the field.
TimeKind GetFieldTimeCalcKind(HDBField& field);

// "CalcType" "Operation": the kind of its operands and "Operator"; "Sum": kTimeSpan; else kNone.
TimeKind GetCalculatorTimeKind(HObject* inner, HObject* calculator);
// A text operand is a kind name; any other value a field identifier of inner.
TimeKind GetOperandTimeKind(HObject* inner, const HValue& operand);
// The result kind of two operand values and an operator position; kNone when not allowed.
TimeKind GetTimeCalcResultKind(HObject* inner, const HValue& first, const HValue& second, int32_t op);
// 1 when the operands and operator of the library's content root give a result, else 0.
int32_t CheckTimeCalcOperands(int32_t library, const HValue& first, const HValue& second, int32_t op);
