// Calculation and time-calculation definitions and their evaluation.
#include "query/calculators.h"

#include <algorithm>
#include <climits>

#include "model/field_codec.h"
#include "model/fields.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/time_kinds.h"
#include "objstore/record.h"
#include "objstore/stored_list.h"
#include "query/date_calc.h"
#include "tktools/exceptions.h"

namespace {

// The position of fid in the "Fields" list, -1 when it is no entry.
int32_t FieldPosition(HObject* fields, int32_t fid) {
    // An object that is no container list gives -1 like an absent id, and 0 is refused first
    // because it stands for "no field" here.
    auto* list = dynamic_cast<HContainerList*>(fields);
    if (list == nullptr || fid == 0) return -1;
    const int32_t count = list->GetCount();
    for (int32_t i = 0; i < count; ++i)
        if (list->GetIDAt(i) == static_cast<uint32_t>(fid)) return i;
    return -1;
}

// The order rule: an operand is usable only when it stands before the calculated field (a
// calculated field missing from the list stands after every entry).
bool IsFieldBefore(HObject* fields, int32_t operandFid, int32_t calcFid) {
    const int32_t operand = FieldPosition(fields, operandFid);
    // With the list 7, 9, 12 and calculated field 9, operand 7 is usable, while 12 and 9 itself
    // are not: the comparison is strict, so a field cannot be its own operand.
    if (operand < 0) return false;
    const int32_t calc = FieldPosition(fields, calcFid);
    return calc < 0 || operand < calc;
}

// Null covers every miss alike: no collection, fid 0, an unknown id, or an entry that is not an
// HDBField. Callers test for null or pass it on to CalcFieldValue, which turns it into an empty
// value.
HDBField* FieldOfList(HObject* fields, int32_t fid) {
    HCollection* list = AsCollection(fields);
    return list != nullptr && fid != 0 ? dynamic_cast<HDBField*>(list->GetByID(fid)) : nullptr;
}

const HValue& RecordValue(HObject* record, int32_t fid) {
    HRecord* values = AsRecord(record);
    return values != nullptr ? values->GetValue(fid) : HValue::Empty();
}

HValue DoubleValue(double x) {
    HValue value;
    value.SetDouble(x);
    return value;
}

// A Number field's value (empty counts as 0), a Calc field's stored value, else empty.
HValue CalcFieldValue(HObject* record, HDBField* field) {
    // The two usable types treat a missing value differently: an empty Number becomes 0 and the
    // calculation goes on, while an empty Calc field stays empty and makes the result that depends
    // on it empty too.
    if (field == nullptr) return HValue();
    const HValue& value = RecordValue(record, static_cast<int32_t>(field->GetID()));
    switch (field->GetType()) {
        case FieldType::kNumber: return value.IsEmpty() ? DoubleValue(0.0) : value;
        case FieldType::kCalc: return value;
        case FieldType::kNone:
        case FieldType::kString:
        case FieldType::kText:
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
        case FieldType::kTimeCalc:
        case FieldType::kRelation: return HValue();
    }
    return HValue();
}

// These three arrays are indexed with n - 1, so the operand number n must be 1 or 2 wherever it is
// passed.
const char* kOperandNames[] = {"Operand1", "Operand2"};
const char* kNumberNames[] = {"Number1", "Number2"};
const char* kConstNames[] = {"Const1", "Const2"};

// Returns 0 when the operand names no field. HDBCalculator then takes the constant in "Number1" or
// "Number2"; for HDBTimeCalculator a text operand is the name of a time kind, whose constant is in
// "Const1" or "Const2".
int32_t OperandFid(HObject* calculator, int32_t n) {
    const HValue& operand = calculator->GetProperty(kOperandNames[n - 1]);
    return operand.IsEmpty() || operand.GetType() == kValueString ? 0 : operand.AsInt();
}

// The ids of "SumFields", or false when there is no such list.
bool SumFieldIds(HObject* calculator, std::vector<int32_t>& ids) {
    // Ids are appended in list order and repeats are kept, so a field listed twice is added twice.
    // An empty list still returns true, which is not the same as no list: its sum is 0.
    HVector* list = AsVector(calculator->GetObject("SumFields"));
    if (list == nullptr) return false;
    for (int32_t i = 0; i < list->GetCount(); ++i) ids.push_back(list->GetAt(i).AsInt());
    return true;
}

// A null field is accepted and gives null, so the result of a field look-up can be passed in
// untested. A child of another class under that name also gives null.
template <class T>
T* ChildCalculator(HObject* field, const char* name) {
    return field != nullptr ? dynamic_cast<T*>(field->GetObject(name)) : nullptr;
}

// Never returns null: when no child of class T comes back under the name, it raises
// kObjectMissing.
template <class T>
T* CreatedCalculator(HObject* field, const char* name) {
    auto* calculator = dynamic_cast<T*>(GetOrCreateChild(field, name, T::kClassTag));
    if (calculator == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return calculator;
}

// a op b into result; false for no result (a division by zero, an unknown operator).
bool Operate(CalcOperator op, double a, double b, double& result) {
    switch (op) {
        case CalcOperator::kPlus: result = a + b; return true;
        case CalcOperator::kMinus: result = a - b; return true;
        case CalcOperator::kMulti: result = a * b; return true;
        case CalcOperator::kDiv:
            // Tested before dividing, since a floating-point division by zero would give an
            // infinity or NaN that would then be rounded and returned as a value. When false is
            // returned, result is left untouched.
            if (b == 0) return false;
            result = a / b;
            return true;
        default: return false;
    }
}

// For the callers that create a calculator: an unknown field id is an error there, whereas the
// plain look-ups answer null.
HObject* FieldOrRaise(HObject* inner, int32_t fid) {
    HObject* field = GetFieldById(inner, fid);
    if (field == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return field;
}

}  // namespace

// ---- HDBCalculator

const HValue& HDBCalculator::GetProperty(const char* name) {
    // Worked out from the definition at each read, so it follows changes to the operands or to the
    // calculators they lead to.
    if (IsName(name, "IsValid")) return m_answer.TrueOrEmpty(IsValid() != 0);
    return HTarget::GetProperty(name);
}

HObject* HDBCalculator::GetInner() {
    // Looked up on first need and kept from then on. A null answer is not kept, so a later call
    // tries again.
    if (m_inner == nullptr) m_inner = GetOwningInner(this);
    return m_inner;
}

HValue HDBCalculator::OperandValue(HObject* record, HObject* fields, int32_t n) {
    const int32_t fid = OperandFid(this, n);
    // The value comes back unrounded in both cases; Evaluate applies the rounding of the operand's
    // field.
    if (fid == 0) return HTarget::GetProperty(kNumberNames[n - 1]);
    return CalcFieldValue(record, FieldOfList(fields, fid));
}

HValue HDBCalculator::Evaluate(HObject* record, int32_t calcFid, HObject* fields) {
    // The calculated field must be in the list because its settings round the result at the end;
    // without it there is no result.
    HDBField* calcField = FieldOfList(fields, calcFid);
    if (calcField == nullptr) return HValue();
    const char* type = HTarget::GetProperty("CalcType").AsString();
    double result = 0;
    if (IsName(type, "Operation")) {
        double operands[2];
        for (int32_t n = 1; n <= 2; ++n) {
            const int32_t fid = OperandFid(this, n);
            // Checked before any value is read: an operand field that stands later in the list, or
            // is missing from it, leaves the whole calculation without a result. A constant has no
            // position and skips the test.
            if (fid != 0 && !IsFieldBefore(fields, fid, calcFid)) return HValue();
            HValue value = OperandValue(record, fields, n);
            if (value.IsEmpty()) return HValue();
            operands[n - 1] = value.AsDouble();
            // Operands are rounded before the operation, not only the result: if both fields
            // rounded to whole numbers, 2.6 + 2.6 would be 3 + 3 = 6, not 5.2. Constants are used
            // as they stand. The field cannot be null here, because a missing one gave an empty
            // value and returned above.
            if (fid != 0) operands[n - 1] = RoundForField(operands[n - 1], *FieldOfList(fields, fid));
        }
        if (!Operate(CalcOperatorFromName(HTarget::GetProperty("Operator").AsString()), operands[0], operands[1], result))
            return HValue();
    } else if (IsName(type, "Sum")) {
        std::vector<int32_t> ids;
        // A missing list raises an error, while the other reasons for having no result in this
        // method return the empty value. CheckEvaluable and HPreparedCalculation keep to the same
        // distinction.
        if (!SumFieldIds(this, ids)) throw HServerException(HErrorCode::kCalcSumFieldsMissing);
        for (int32_t fid : ids) {
            if (!IsFieldBefore(fields, fid, calcFid)) return HValue();
            HDBField* field = FieldOfList(fields, fid);
            HValue value = CalcFieldValue(record, field);
            // One empty Calc field empties the whole sum, while an empty Number field has already
            // arrived as 0. This test also covers a null field, which is dereferenced on the next
            // line.
            if (value.IsEmpty()) return HValue();
            result += RoundForField(value.AsDouble(), *field);
        }
    } else {
        return HValue();
    }
    // The last rounding follows the calculated field's own settings, on top of the rounding of
    // each operand. A sum over an empty list arrives here as 0.
    return DoubleValue(RoundForField(result, *calcField));
}

int32_t HDBCalculator::IsValid() {
    // Starts with an empty path; the recursion through IsUsableOperandField fills it with the
    // calculators being judged.
    std::vector<uint32_t> visited;
    return IsValid(visited);
}

// Judges the definition alone, without a record. Neither the order of the fields nor the operator
// is looked at, so a definition that is valid here can still evaluate to the empty value.
int32_t HDBCalculator::IsValid(std::vector<uint32_t>& visited) {
    const char* type = HTarget::GetProperty("CalcType").AsString();
    if (IsName(type, "Operation")) {
        for (int32_t n = 1; n <= 2; ++n) {
            const int32_t fid = OperandFid(this, n);
            // An operand without a field needs a constant that is not empty; one with a field
            // needs a Number field or a Calc field that is valid in turn.
            if (fid == 0 ? HTarget::GetProperty(kNumberNames[n - 1]).IsEmpty() : !IsUsableOperandField(fid, visited))
                return 0;
        }
        return 1;
    }
    if (IsName(type, "Sum")) {
        std::vector<int32_t> ids;
        if (!SumFieldIds(this, ids)) return 0;
        for (int32_t fid : ids)
            if (!IsUsableOperandField(fid, visited)) return 0;
        return 1;
    }
    return 0;
}

// A Number field ends the recursion at once; a Calc field is only as good as its own calculator,
// which is asked with the same path.
int32_t HDBCalculator::IsUsableOperandField(int32_t fid, std::vector<uint32_t>& visited) {
    HDBField* field = GetFieldById(GetInner(), fid);
    if (field == nullptr) return 0;
    if (field->GetType() == FieldType::kNumber) return 1;
    if (field->GetType() != FieldType::kCalc) return 0;
    HDBCalculator* calculator = GetCalculator(field);
    if (calculator == nullptr) return 0;
    // Definitions that name each other in a circle can never compute.
    if (calculator == this || std::find(visited.begin(), visited.end(), calculator->GetID()) != visited.end())
        return 0;
    // The path holds the calculators above the one being asked. If A names B and B names A, A is
    // pushed before B is judged; B then finds A on the path and answers 0, so the recursion ends.
    visited.push_back(GetID());
    const int32_t valid = calculator->IsValid(visited);
    // Taken off again so that only the current path counts: two operands that both lead to the
    // same Calc field are no circle and stay valid.
    visited.pop_back();
    return valid;
}

// Raises, without needing a record, the same error Evaluate would raise for a sum with no list.
// Other incomplete definitions pass, since they only give an empty result.
void HDBCalculator::CheckEvaluable() {
    std::vector<int32_t> ids;
    if (IsName(HTarget::GetProperty("CalcType").AsString(), "Sum") && !SumFieldIds(this, ids))
        throw HServerException(HErrorCode::kCalcSumFieldsMissing);
}

// ---- HDBTimeCalculator

const HValue& HDBTimeCalculator::GetProperty(const char* name) {
    if (IsName(name, "IsValid")) return m_answer.TrueOrEmpty(IsValid() != 0);
    return HTarget::GetProperty(name);
}

int32_t HDBTimeCalculator::IsValid() { return GetCalculatorTimeKind(GetOwningInner(this), this) != TimeKind::kNone; }

TimeKind HDBTimeCalculator::GetOperandKind(HObject* inner, int32_t n) {
    return GetOperandTimeKind(inner, HTarget::GetProperty(kOperandNames[n - 1]));
}

HValue HDBTimeCalculator::OperandValue(HObject* inner, HObject* record, int32_t n) {
    const HValue& operand = HTarget::GetProperty(kOperandNames[n - 1]);
    // A text operand names the kind of a constant, and the constant itself is in "Const1" or
    // "Const2". A name that is no time kind gives no value; anything but text is taken as a field
    // id.
    if (operand.GetType() == kValueString)
        return TimeKindFromName(operand.AsString()) != TimeKind::kNone ? HTarget::GetProperty(kConstNames[n - 1]) : HValue();
    HDBField* field = GetFieldById(inner, operand.AsInt());
    if (field == nullptr) return HValue();
    const HValue& value = RecordValue(record, static_cast<int32_t>(field->GetID()));
    switch (field->GetType()) {
        // An empty time span counts as 0 seconds, so a date plus an empty span still has a result.
        // Empty dates and times stay empty, and Evaluate then returns nothing.
        case FieldType::kTimeSpan: return value.IsEmpty() ? LongValue(0) : value;
        case FieldType::kDate:
        case FieldType::kTime:
        case FieldType::kDateTime:
        case FieldType::kTimeCalc: return value;
        case FieldType::kNone:
        case FieldType::kString:
        case FieldType::kText:
        case FieldType::kNumber:
        case FieldType::kURL:
        case FieldType::kBoolean:
        case FieldType::kRadio:
        case FieldType::kSelect:
        case FieldType::kUser:
        case FieldType::kFile:
        case FieldType::kImage:
        case FieldType::kCalc:
        case FieldType::kNumbering:
        case FieldType::kRelation: return HValue();
    }
    return HValue();
}

HValue HDBTimeCalculator::Sum(HObject* inner, HObject* record, int32_t fid) {
    std::vector<int32_t> ids;
    if (!SumFieldIds(this, ids)) return HValue();
    HObject* fields = inner->GetObject("Fields");
    // Every id is checked before the first value is read: one unknown or badly placed field leaves
    // the sum without a result.
    for (int32_t id : ids)
        if (GetFieldById(inner, id) == nullptr || !IsFieldBefore(fields, id, fid)) return HValue();
    // In 64 bits: a total that leaves the long is no result rather than a wrapped one.
    int64_t total = 0;
    for (int32_t id : ids) {
        const HValue& value = RecordValue(record, id);
        // Values are read straight from the record, not through OperandValue, so an empty time
        // span empties the sum here instead of counting as 0 as it does in an operation.
        if (value.IsEmpty()) return HValue();
        total += value.AsInt();
    }
    return SecondsValue(total);
}

HValue HDBTimeCalculator::Evaluate(HObject* inner, HObject* record, int32_t fid) {
    // The field must exist and its definition must yield a time kind before anything is
    // calculated; otherwise the answer is empty, and the error for an unknown type below is not
    // reached.
    if (GetFieldById(inner, fid) == nullptr || GetTimeCalcKindById(inner, fid) == TimeKind::kNone) return HValue();
    const char* type = HTarget::GetProperty("CalcType").AsString();
    if (IsName(type, "Sum")) return Sum(inner, record, fid);
    if (!IsName(type, "Operation")) throw HServerException(HErrorCode::kInvalidArgument);

    HObject* fields = inner->GetObject("Fields");
    HValue values[2];
    TimeKind kinds[2];
    for (int32_t n = 1; n <= 2; ++n) {
        const int32_t operandFid = OperandFid(this, n);
        // Constants have fid 0 and no place in the list, so only field operands are held to the
        // order rule.
        if (operandFid != 0 && !IsFieldBefore(fields, operandFid, fid)) return HValue();
        values[n - 1] = OperandValue(inner, record, n);
        if (values[n - 1].IsEmpty()) return HValue();
        // The kind comes from the definition, not from the value, and the pairs below rely on it
        // to choose between AsDate, AsTime, AsInt and AsString.
        kinds[n - 1] = GetOperandKind(inner, n);
    }
    const HValue& a = values[0];
    const HValue& b = values[1];
    using K = TimeKind;
    const K ka = kinds[0], kb = kinds[1];
    const HTime midnight{0, 0, 0, 0};
    // The date span functions move a date only, so for a date with time the time of day is set
    // aside and joined to the moved date unchanged. An empty moved date stays empty rather than
    // becoming a time on no date.
    auto withDate = [](const HValue& moved, HTime time) {
        if (moved.IsEmpty()) return HValue();
        HValue value;
        value.SetDateTime({moved.AsDate(), time});
        return value;
    };
    // The pairs are ordered, left operand first: date plus time span has a result, time span plus
    // date does not. Time spans are read as a number of seconds, date spans as text. A pair not
    // named here gives the empty value.
    switch (CalcOperatorFromName(HTarget::GetProperty("Operator").AsString())) {
        case CalcOperator::kPlus:
            if (ka == K::kDate && kb == K::kTimeSpan) return DateAddSeconds(a.AsDate(), b.AsInt());
            if (ka == K::kTime && kb == K::kTimeSpan) return TimeAddSeconds(a.AsTime(), b.AsInt());
            if (ka == K::kDateTime && kb == K::kTimeSpan) return DateTimeAddSeconds(a.AsDateTime(), b.AsInt());
            // Widened before adding: two spans of 2000000000 seconds make 4000000000, which a
            // 32-bit int cannot hold.
            if (ka == K::kTimeSpan && kb == K::kTimeSpan) return SecondsValue(int64_t{a.AsInt()} + b.AsInt());
            if (ka == K::kDate && kb == K::kDateSpan) return DateAddSpan(a.AsDate(), b.AsString());
            if (ka == K::kDateTime && kb == K::kDateSpan) {
                HDateTime at = a.AsDateTime();
                return withDate(DateAddSpan(at.date, b.AsString()), at.time);
            }
            return HValue();
        case CalcOperator::kMinus:
            // A plain date counts as its midnight, so it can be compared with a date and time:
            // 06:00 on a day lies six hours after that day's date.
            if (ka == K::kDate && kb == K::kDate) return DateTimeDifference({a.AsDate(), midnight}, {b.AsDate(), midnight});
            if (ka == K::kDate && kb == K::kDateTime) return DateTimeDifference({a.AsDate(), midnight}, b.AsDateTime());
            if (ka == K::kDate && kb == K::kTimeSpan) return DateSubtractSeconds(a.AsDate(), b.AsInt());
            if (ka == K::kDate && kb == K::kDateSpan) return DateSubtractSpan(a.AsDate(), b.AsString());
            if (ka == K::kTime && kb == K::kTime) return TimeDifference(a.AsTime(), b.AsTime());
            if (ka == K::kTime && kb == K::kTimeSpan) return TimeSubtractSeconds(a.AsTime(), b.AsInt());
            if (ka == K::kDateTime && kb == K::kDate) return DateTimeDifference(a.AsDateTime(), {b.AsDate(), midnight});
            if (ka == K::kDateTime && kb == K::kDateTime) return DateTimeDifference(a.AsDateTime(), b.AsDateTime());
            if (ka == K::kDateTime && kb == K::kTimeSpan) return DateTimeSubtractSeconds(a.AsDateTime(), b.AsInt());
            if (ka == K::kDateTime && kb == K::kDateSpan) {
                HDateTime at = a.AsDateTime();
                return withDate(DateSubtractSpan(at.date, b.AsString()), at.time);
            }
            if (ka == K::kTimeSpan && kb == K::kTimeSpan) return SecondsValue(int64_t{a.AsInt()} - b.AsInt());
            return HValue();
        default: return HValue();
    }
}

// ---- Look-ups

HDBCalculator* GetCalculator(HObject* field) { return ChildCalculator<HDBCalculator>(field, "Calc"); }

HDBCalculator* GetOrCreateCalculator(HObject* field) {
    // An existing calculator is returned as it is, so its definition is kept; one is created only
    // when the field has none.
    if (HDBCalculator* calculator = GetCalculator(field)) return calculator;
    return CreatedCalculator<HDBCalculator>(field, "Calc");
}

// An unknown id gives a null field, which GetCalculator answers with null in turn.
HDBCalculator* GetCalculatorById(HObject* inner, int32_t fid) { return GetCalculator(GetFieldById(inner, fid)); }

HDBCalculator* GetOrCreateCalculatorById(HObject* inner, int32_t fid) {
    return GetOrCreateCalculator(FieldOrRaise(inner, fid));
}

HDBTimeCalculator* GetTimeCalculator(HObject* field) { return ChildCalculator<HDBTimeCalculator>(field, "TimeCalc"); }

HDBTimeCalculator* GetOrCreateTimeCalculator(HObject* field) {
    if (HDBTimeCalculator* calculator = GetTimeCalculator(field)) return calculator;
    return CreatedCalculator<HDBTimeCalculator>(field, "TimeCalc");
}

HDBTimeCalculator* GetTimeCalculatorById(HObject* inner, int32_t fid) {
    return GetTimeCalculator(GetFieldById(inner, fid));
}

HDBTimeCalculator* GetOrCreateTimeCalculatorById(HObject* inner, int32_t fid) {
    // Raises for an unknown field before anything is created.
    return GetOrCreateTimeCalculator(FieldOrRaise(inner, fid));
}

// ---- A Calc field prepared for many records

namespace {

// What HDBCalculator::Evaluate reads from the definitions, read once: each record then costs its
// operands' values, the rounding and the operation. The checks keep Evaluate's answers: where
// the definition alone makes the result empty, it is empty for every record.
class HPreparedCalculation final : public HDBPreparedCalc {
public:
    // m_kind stays kEmpty until the definition has been read to the end, so each early return
    // means "empty for every record". Operands collected before such a return are never used,
    // because Evaluate looks at m_kind first.
    HPreparedCalculation(HObject* inner, int32_t calcFid) {
        HDBCalculator* calculator = GetCalculatorById(inner, calcFid);
        if (calculator == nullptr) return;
        HObject* fields = inner->GetObject("Fields");
        HDBField* calcField = FieldOfList(fields, calcFid);
        if (calcField == nullptr) return;
        m_result = RoundingOfField(*calcField);
        const char* type = calculator->HTarget::GetProperty("CalcType").AsString();
        if (IsName(type, "Operation")) {
            for (int32_t n = 1; n <= 2; ++n) {
                const int32_t fid = OperandFid(calculator, n);
                if (fid != 0 && !IsFieldBefore(fields, fid, calcFid)) return;
                Operand operand;
                if (fid == 0)
                    operand.constant = calculator->HTarget::GetProperty(kNumberNames[n - 1]);
                else if (!ReadOperandField(FieldOfList(fields, fid), operand))
                    return;
                // The first entry is the left operand and the second the right one. m_kind becomes
                // kOperation only after both are in place, which lets Evaluate index 0 and 1
                // without a test.
                m_operands.push_back(operand);
            }
            m_operator = CalcOperatorFromName(calculator->HTarget::GetProperty("Operator").AsString());
            // A missing operator is settled here for all records; a division by zero depends on
            // the record's values and is left to Evaluate.
            if (m_operator == CalcOperator::kNone) return;
            m_kind = Kind::kOperation;
        } else if (IsName(type, "Sum")) {
            std::vector<int32_t> ids;
            if (!SumFieldIds(calculator, ids)) {
                // Only noted here, not raised: preparing succeeds and the error comes with the
                // first record evaluated, as it does from HDBCalculator::Evaluate.
                m_kind = Kind::kSumFieldsMissing;
                return;
            }
            for (int32_t fid : ids) {
                Operand operand;
                if (!IsFieldBefore(fields, fid, calcFid) || !ReadOperandField(FieldOfList(fields, fid), operand)) return;
                m_operands.push_back(operand);
            }
            m_kind = Kind::kSum;
        }
    }

    HValue Evaluate(HObject* record) override {
        double result = 0;
        switch (m_kind) {
            case Kind::kEmpty: return HValue();
            case Kind::kSumFieldsMissing: throw HServerException(HErrorCode::kCalcSumFieldsMissing);
            case Kind::kOperation: {
                double operands[2];
                // Stops at the first operand without a number, so the operation never sees an
                // unset one.
                for (size_t n = 0; n < 2; ++n)
                    if (!OperandNumber(record, m_operands[n], operands[n])) return HValue();
                if (!Operate(m_operator, operands[0], operands[1], result)) return HValue();
                break;
            }
            case Kind::kSum:
                for (const Operand& operand : m_operands) {
                    double x = 0;
                    if (!OperandNumber(record, operand, x)) return HValue();
                    result += x;
                }
                break;
        }
        // Both kinds of calculation meet here for the calculated field's rounding; the operands
        // were already rounded in OperandNumber.
        return DoubleValue(m_result.Apply(result));
    }

private:
    enum class Kind { kEmpty, kOperation, kSum, kSumFieldsMissing };
    // A field operand (fid non-zero) or an "Operation"'s constant.
    struct Operand {
        // 0 marks a constant. The mark is unambiguous because ReadOperandField is given fields
        // from FieldOfList, which finds none for id 0.
        int32_t fid = 0;
        // True for Number fields only; it carries CalcFieldValue's rule for empty values into the
        // prepared form.
        bool emptyIsZero = false;
        HFieldRounding rounding;
        HValue constant;
    };

    // A field usable as an operand: a Number field (empty counts as 0) or a Calc field; any
    // other, or none, gives no value for any record.
    static bool ReadOperandField(HDBField* field, Operand& operand) {
        if (field == nullptr) return false;
        const FieldType type = field->GetType();
        if (type != FieldType::kNumber && type != FieldType::kCalc) return false;
        operand.fid = static_cast<int32_t>(field->GetID());
        operand.emptyIsZero = type == FieldType::kNumber;
        operand.rounding = RoundingOfField(*field);
        return true;
    }

    // The operand's number for the record, rounded as its field is; false when it has none.
    static bool OperandNumber(HObject* record, const Operand& operand, double& out) {
        // A constant is not rounded, just as HDBCalculator::Evaluate rounds only operands that
        // come from a field. An empty constant leaves each record without a result.
        if (operand.fid == 0) {
            if (operand.constant.IsEmpty()) return false;
            out = operand.constant.AsDouble();
            return true;
        }
        const HValue& value = RecordValue(record, operand.fid);
        if (value.IsEmpty()) {
            if (!operand.emptyIsZero) return false;
            // The zero goes through the field's rounding like any other value, so the answer
            // matches HDBCalculator::Evaluate, which rounds after replacing the empty value.
            out = operand.rounding.Apply(0.0);
            return true;
        }
        out = operand.rounding.Apply(value.AsDouble());
        return true;
    }

    Kind m_kind = Kind::kEmpty;
    std::vector<Operand> m_operands;
    CalcOperator m_operator = CalcOperator::kNone;
    // The rounding of the calculated field, not a calculated value.
    HFieldRounding m_result;
};

}  // namespace

// ---- The model's interface

HValue HDBQueryCalculators::EvaluateCalc(HObject* inner, HObject* record, int32_t fid) {
    HDBCalculator* calculator = GetCalculatorById(inner, fid);
    // A field without a calculator has no result rather than an error. The calculator gets the
    // "Fields" list because both the operand look-up and the order rule work on it.
    return calculator != nullptr ? calculator->Evaluate(record, fid, inner->GetObject("Fields")) : HValue();
}

HValue HDBQueryCalculators::EvaluateTimeCalc(HObject* inner, HObject* record, int32_t fid) {
    HDBTimeCalculator* calculator = GetTimeCalculatorById(inner, fid);
    return calculator != nullptr ? calculator->Evaluate(inner, record, fid) : HValue();
}

std::unique_ptr<HDBPreparedCalc> HDBQueryCalculators::Prepare(HObject* inner, HDBField& field) {
    // Only Calc fields have a prepared form here; other types go to the base class. The prepared
    // object reads the definition once, so a definition changed afterwards needs a new Prepare to
    // take effect.
    if (field.GetType() != FieldType::kCalc) return HDBCalculators::Prepare(inner, field);
    return std::make_unique<HPreparedCalculation>(inner, static_cast<int32_t>(field.GetID()));
}

void HDBQueryCalculators::CheckEvaluable(HObject* inner, HDBField& field) {
    if (field.GetType() != FieldType::kCalc) return;
    // A Calc field without a calculator passes, since EvaluateCalc answers it with the empty value
    // and raises nothing.
    if (HDBCalculator* calculator = GetCalculator(&field)) calculator->CheckEvaluable();
}
