// The operator names of calculation definitions.
#include "model/calculators.h"

#include "model/fields.h"
#include "objstore/dispatch.h"

// Entry i belongs to the CalcOperator of value i, because CalcOperatorSymbol uses the enum value
// as the index; reordering one side alone would show the wrong sign.
const char* const kCalcOperatorSymbols[4] = {
    "\x81\x7b",  // ＋
    "\x81\x7c",  // －
    "\x81\x7e",  // ×
    "\x81\x80",  // ÷
};

CalcOperator CalcOperatorFromName(const char* name) {
    // The matching position becomes the enum value: "Minus" matches at i = 1 and gives kMinus. A
    // new operator needs this bound, both arrays and the enum extended together.
    for (int32_t i = 0; i < 4; ++i)
        if (IsName(name, kCalcOperatorNames[i])) return static_cast<CalcOperator>(i);
    return CalcOperator::kNone;
}

const char* CalcOperatorSymbol(const char* name) {
    CalcOperator op = CalcOperatorFromName(name);
    // kNone is -1, so it must be ruled out before indexing; "Multi" gives 2 and so the third
    // symbol.
    return op == CalcOperator::kNone ? nullptr : kCalcOperatorSymbols[static_cast<int32_t>(op)];
}

namespace {

// Evaluates through the calculators for each record, for an implementation without a faster way.
class HEvaluatedEachTime final : public HDBPreparedCalc {
public:
    // Keeps the calculators by reference and inner by pointer without owning them, so both must
    // outlive this object.
    HEvaluatedEachTime(HDBCalculators& calculators, HObject* inner, FieldType type, int32_t fid)
        : m_calculators(calculators), m_inner(inner), m_type(type), m_fid(fid) {}
    HValue Evaluate(HObject* record) override {
        // There is no default case, so a compiler that checks enum switches can point out a newly
        // added FieldType.
        switch (m_type) {
            case FieldType::kCalc: return m_calculators.EvaluateCalc(m_inner, record, m_fid);
            case FieldType::kTimeCalc: return m_calculators.EvaluateTimeCalc(m_inner, record, m_fid);
            case FieldType::kNone:
            case FieldType::kString:
            case FieldType::kText:
            case FieldType::kNumber:
            case FieldType::kURL:
            case FieldType::kBoolean:
            case FieldType::kRadio:
            case FieldType::kSelect:
            case FieldType::kUser:
            case FieldType::kDate:
            case FieldType::kTime:
            case FieldType::kDateTime:
            case FieldType::kFile:
            case FieldType::kImage:
            case FieldType::kNumbering:
            case FieldType::kTimeSpan:
            case FieldType::kRelation: return HValue();
        }
        return HValue();
    }

private:
    HDBCalculators& m_calculators;
    HObject* m_inner;
    FieldType m_type;
    int32_t m_fid;
};

}  // namespace

std::unique_ptr<HDBPreparedCalc> HDBCalculators::Prepare(HObject* inner, HDBField& field) {
    // Passing *this lets Evaluate reach the derived class's overrides. Type and id are copied
    // here, so a later change of the field's type goes unnoticed.
    return std::make_unique<HEvaluatedEachTime>(*this, inner, field.GetType(), static_cast<int32_t>(field.GetID()));
}
